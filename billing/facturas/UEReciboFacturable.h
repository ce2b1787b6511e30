#pragma once
// TEntidadReciboFacturable: the receipt the invoices module registers (newer than the receipts
// module's): it knows the customer an invoice made from it goes to. That is the customer made
// from the receipt's patient when there is one, else the patient's final-consumer entry among
// the customers (-DNI), else none (0).

#include "billing/recibos/UERecibo.h"

#include <QHash>

class TEntidadReciboFacturable : public TEntidadRecibo {
    QX_ENTITY_CLASS(TEntidadReciboFacturable, TEntidadRecibo)

public:
    static double Version() { return Inherited::Version() + 0.1; }

    void QueryCalcFields(qx::DataSet& DataSet) override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;

protected:
    void initialize() override;

private:
    // Patient DNI to the number of the customer made from that patient, read once per opening.
    void leerClientes();
    QHash<int, int> FClientes;
};
