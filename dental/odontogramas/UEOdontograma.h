#pragma once
// TEntidadOdontograma: a patient's dated dental charts (table Odontograma), each with the
// provider, the patient's insurer, notes and the chart blob. A child of the patient; providers
// and insurers are parents for their cascades only. A patient who still has charts cannot be
// deleted; deleting a provider or an insurer keeps the charts and empties their reference.
//
// The add action starts the new chart from the current one with every planned operation made
// done, when the user agrees.

#include "framework/views/UValidatedDataEntity.h"

class TEntidadOdontograma : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadOdontograma, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("Odontograma"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("O&dontograma") : QStringLiteral("Odontograma");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 3; }
    static int ValidParentCount() { return 3; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

    void QueryAfterInsert(qx::DataSet& DataSet) override;
    // The add action: a new row, based on the current chart when the user says so.
    virtual void AAgregarExecute(qx::TAction* Sender);

protected:
    void initialize() override;

private:
    qx::DataSet* masterDataSet() const;
};
