#pragma once
// TEntidadPrestacionOdontograma: the services planned and performed on an odontogram (table
// OpOdontograma), one row per service and tooth, filtered by its odontogram. A new row takes
// its patient, provider and insurer from the odontogram; choosing a service copies the
// catalogue's drawing into the row; every row offers the operation it draws on a chart (the
// calculated Representacion). Posting or deleting a row refreshes the odontogram in place.
//
// A catalogue service or an insurer that service rows name cannot be deleted: the rows are a
// patient's clinical record.

#include "framework/views/UValidatedDataEntity.h"

#include "dental/charts/Operacion.h"

#include <QPointer>
#include <QSet>
#include <memory>

class TEntidadPrestacionOdontograma : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPrestacionOdontograma, TValidatedDataEntity)

public:
    TEntidadPrestacionOdontograma();
    ~TEntidadPrestacionOdontograma() override;

    static QString Clase() { return QStringLiteral("PrestacionOdontograma"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("Pr&estaciones Odontograma") : QStringLiteral("Prestaciones Odontograma");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 5; }
    static int ValidParentCount() { return 6; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Validate() override;
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    void BeforeDestruction() override;

    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    virtual void QueryOPERACIONValidate(qx::Field& Sender);
    virtual void QueryDIENTEValidate(qx::Field& Sender);
    virtual void QueryRealizadaGetText(qx::Field& Sender, QString& Text, bool DisplayText);
    virtual void QueryRealizadaSetText(qx::Field& Sender, const QString& Text);
    virtual void QueryCalcFields(qx::DataSet& DataSet);

    // Builds the current row's operation (the done one when Done) into Operacion(); false
    // when the row has no representation. A record that does not parse raises EConvertError.
    bool ArmarOperacion(bool Done);
    TOperacion& Operacion() { return *FDBOp; }
    // Same service on the same teeth and faces: type, custom members, tooth count and faces;
    // for a bridge its last tooth; for a text operation its text.
    static bool MismaOperacion(const TOperacion& A, const TOperacion& B);

    // The catalogue entity, asked from this entity's broker on first need; nil without one.
    TDataEntity* Prestacion();

    // Storing or deleting a row while its odontogram is browsed offers to put the change on
    // the chart, once the row is stored.
    void QueryUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;
    // While the odontogram brings the rows in step with its chart: no chart question, and the
    // odontogram is refreshed once at the end.
    void BeginLote() { FEnLote = true; }
    void EndLote();
    bool EnLote() const { return FEnLote; }

protected:
    void initialize() override;

private:
    TRelatedDataEntity* odontograma() const;
    QString parentClassOf(const qx::DataSet& DataSet) const;
    bool rowsWith(const char* column, const qx::Variant& value);
    void refreshOdontograma();
    void aplicarAlOdontograma(const TOperacion& Op, qx::UpdateKind Kind, int Diente);

    std::unique_ptr<TOperacion> FDBOp;
    QPointer<TDataEntity> FPrestacion;
    std::unique_ptr<TFieldMatchList> FPLD;
    std::unique_ptr<TFieldMatchList> FPLR;
    QSet<QString> FLoggedBad;  // representations already logged as unreadable
    bool FEnLote = false;
    bool FRefreshHeld = false;
};
