#pragma once
// TEntidadObraSocialPrestador: the insurers a provider works with (table ROSM) and the
// co-payment. A child of the provider, filtered by the provider only; the insurer is a
// parent for its cascades (deleting an insurer deletes its links, renumbering it carries the
// new code into them).

#include "framework/views/UValidatedDataEntity.h"

class TEntidadObraSocialPrestador : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocialPrestador, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("ObraSocialPrestador"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Obras Sociales Prestador") : QStringLiteral("Obras Sociales Prestador");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 2; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void Validate() override;
    void QueryCalcFields(qx::DataSet& DataSet);

protected:
    void initialize() override;
};
