#pragma once
// TREmisionFacturaPaciente: the invoice the invoices module registers, newer than the base
// report; it prints the base report's layout.

#include "billing/facturas/URFactura.h"

class TREmisionFacturaPaciente : public TREmisionFactura {
    Q_OBJECT
    QX_REPORT_CLASS(TREmisionFacturaPaciente, TREmisionFactura)
public:
    static double Version() { return Inherited::Version() + 0.1; }
};
