#pragma once
// TEntidadRecibo: payments received from patients (table Recibo), numbered from the generator
// scRecibo: the payment date, the amount received, the payment method and its discount or
// surcharge (the total), the provider, the patient's insurer and a free concept; the total is
// also kept in words. A saved receipt keeps its date, method and amounts: its statement writes
// only concept, issue time, insurer, patient and provider, and the amount cannot be typed once
// the receipt exists.
//
// The cascades keep receipts pointing at insurers, payment methods, patients, providers and a
// patient's insurer links that change or go.

#include "framework/views/UValidatedDataEntity.h"

#include <QString>
#include <memory>

class TEntidadRecibo : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadRecibo, TValidatedDataEntity)

public:
    TEntidadRecibo();
    ~TEntidadRecibo() override;

    static QString Clase() { return QStringLiteral("Recibo"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Recibos") : QStringLiteral("Recibos"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 4; }
    static int ValidParentCount() { return 5; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Validate() override;
    void Open() override;
    void SourceStateChange() override;

    // The signed fraction of the payment method's discount or surcharge (-0.1 for a 10 %
    // discount); 0 without a percentage; Null without a method or when it cannot be read.
    qx::Variant DescuentoRecargo();

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    virtual void QueryCalcFields(qx::DataSet& DataSet);
    void QueryMontoChange(qx::Field& Sender);
    void QueryFPAGOChange(qx::Field& Sender);
    void QueryFPAGOValidate(qx::Field& Sender);

    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;
    static const char* const kFormaDePagoInvalida;

protected:
    void initialize() override;
    // The payment methods' entity of lookup 3, opened; nullptr while no module gives them.
    TDataEntity* formasDePago();
};
