#pragma once
// TEntidadObraSocialPaciente: the insurers a patient belongs to (table ROSP), with the member
// number and plan. A child of the patient, filtered by the patient only; the insurer is a
// parent for its cascades (deleting an insurer deletes its links, renumbering it carries the
// new code into them).

#include "framework/views/UValidatedDataEntity.h"

class TEntidadObraSocialPaciente : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocialPaciente, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("ObraSocialPaciente"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Obras Sociales Paciente") : QStringLiteral("Obras Sociales Paciente");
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
