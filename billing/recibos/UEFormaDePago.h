#pragma once
// TEntidadFormaDePago: the payment methods (table FPago): a code typed by the user, a name,
// whether the method may be used ("S"/"N"), a discount (-1) or surcharge (1) and its
// percentage, and notes. A new method starts valid and as a discount.

#include "framework/views/UValidatedDataEntity.h"

class TEntidadFormaDePago : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadFormaDePago, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("FormaDePago"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Formas de Pago") : QStringLiteral("Formas de Pago");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void Validate() override;
    void QueryAfterInsert(qx::DataSet& DataSet) override;

protected:
    void initialize() override;
};
