#pragma once
// TEntidadResultadoEstudio: the results of a requested study (table ResultadoEstudioHC), one
// per catalogue element, made empty when the study is requested. They go with their request.

#include "framework/views/UValidatedDataEntity.h"

#include "platform/db/SqlStatement.h"

#include <QPointer>
#include <memory>

class TEntidadResultadoEstudio : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadResultadoEstudio, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("ResultadoEstudioHistoriaClinica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Resultados Estudio") : QStringLiteral("Resultados Estudio");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 2; }
    static int ValidParentCount() { return 7; }
    static QString ValidParent(int i);

    // Empties every result of the current row's request, committed at once.
    virtual void Limpiar();

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    void DataModuleCreate() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    // The element's name and kind are looked up among every level of the catalogue.
    void SetLookupData() override;

    std::unique_ptr<qx::SqlStatement> IBLimpiar;

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;

private:
    QPointer<TDataEntity> FCatalogo;  // the broker owns the instance
};
