#pragma once
// TEntidadEstudioHC: the studies requested in a clinical-history entry (table EstudioHC), one
// row per study of the catalogue, with the diagnosis, the date requested for and the
// patient's insurer. A later entry receives the study: Recibido takes that entry's date. An
// entry lists the studies requested in it ("Solicitado") and those received in it
// ("Recibido").
//
// Deletes that would take clinical data with them are refused: an entry that requested or
// received studies, and a catalogue study, element or grouped element that a request, a
// print line or a result names.

#include "framework/views/UValidatedDataEntity.h"

#include <QPointer>
#include <initializer_list>
#include <utility>

namespace qx {
class Database;
}

namespace qx::estudios {
// Whether a table lacks any of these columns (upper-case names); true when it cannot be read.
bool ColumnasFaltantes(Database* db, const char* tabla, std::initializer_list<const char*> columnas);
// Adds each missing column (name, type) in a transaction of its own; failures are logged.
void AgregarColumnas(Database* db, const QString& clase, const char* tabla,
                     std::initializer_list<std::pair<const char*, const char*>> columnas);
}  // namespace qx::estudios

class TEntidadEstudioHC : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadEstudioHC, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("EstudioHistoriaClinica"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Estudios") : QStringLiteral("Estudios"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 4; }
    static int ValidParentCount() { return 5; }
    static QString ValidParent(int i);

    // The print lines of the current request: the entity's own child of that class, or one
    // asked of the broker and bound to this entity; kept for the entity's life.
    TRelatedDataEntity* Solicitados();
    // The results of the current request, found or asked the same way.
    TRelatedDataEntity* Resultados();

    // Whether a request, print line or result names the catalogue row Numero, or an element
    // directly under it (the rows a delete of it would take along).
    static bool EstudioNombrado(TDataEntity* Entity, const qx::Variant& Numero);
    // The refusal of a catalogue delete that EstudioNombrado finds named; true when refused.
    static bool RehusarBorradoCatalogo(TRelatedDataEntity* Entity, qx::DataSet& DataSet, qx::UpdateKind UpdateKind,
                                       qx::UpdateAction& UpdateAction);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    void DataModuleCreate() override;
    void EntityChanged() override;
    bool TableDifferent() override;
    void AlterTable() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterCancel(qx::DataSet& DataSet) override;
    virtual void QueryAfterScroll(qx::DataSet& DataSet);
    virtual void QueryCalcFields(qx::DataSet& DataSet);

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;
    // The class of the parent the entity is bound to; empty without one.
    QString claseDelPadre() const;
    TRelatedDataEntity* hijo(QPointer<TRelatedDataEntity>& Cache, const QString& Clase);
    // Whether the entry being written requested or received studies.
    bool entradaConEstudios(qx::DataSet& Entrada);

    QPointer<TRelatedDataEntity> FResultados;
    QPointer<TRelatedDataEntity> FSolicitados;
};
