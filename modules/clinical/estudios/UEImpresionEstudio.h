#pragma once
// TEntidadImpresionEstudio: the lines printed on a study request (table EstudioHCImprime): the
// catalogue rows chosen for the form, each with its level, its name and its parent's name as
// they were when requested, in form order. The lines go with their request.

#include "framework/views/UValidatedDataEntity.h"

#include <QPointer>
#include <memory>

// The level of a printed line.
enum class TTipoImpresionEstudio { tiePrincipal = 0, tieHijo = 1, tieHijoAgrupador = 2, tieNieto = 3 };

class TEntidadImpresionEstudio : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadImpresionEstudio, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("ImpresionEstudioHistoriaClinica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("Impresión &Solicitud") : QStringLiteral("Impresión Solicitud");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int ValidParentCount() { return 7; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    bool TableDifferent() override;
    void AlterTable() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

    // Fills Nombre, Cuantitativo and Padre from the catalogue row chosen.
    void QueryImprimirChange(qx::Field& Sender);
    virtual void QueryCalcFields(qx::DataSet& DataSet);

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;

private:
    // The whole catalogue (every level), opened once; the broker owns the instance.
    TDataEntity* Estudios();
    // Values of the catalogue row Numero: nombre, tipo, padre; false when it is not there.
    bool catalogo(const qx::Variant& Numero, QString& Nombre, int& Tipo, qx::Variant& Padre);
    QPointer<TDataEntity> FEstudios;
};
