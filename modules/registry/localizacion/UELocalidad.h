#pragma once
// TEntidadLocalidad: the localities of a department (table localidad), numbered from the
// generator scLocalidad. Always opened under a department, whose deletion takes its localities
// with it; a new database gets the province's localities.

#include "framework/decor/UEDecorableEntity.h"

class TEntidadLocalidad : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadLocalidad, TDecorableDataEntity)

public:
    static QString Clase() { return QStringLiteral("Localidad"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Localidad") : QStringLiteral("Localidad");
    }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Departamento") : QString(); }
    static bool RequierePadre() { return true; }
    static void getCreateSQL(QStringList& Lista);

    bool ValidFilterParent(const EntityClass* Clazz) override;
    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;
    // Lets a department with localities go: the cascade deletes them first.
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

protected:
    void initialize() override;
};
