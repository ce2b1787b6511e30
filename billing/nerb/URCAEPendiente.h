#pragma once
// TREmisionPendiente: the invoice printed while its voucher waits for AFIP's CAE. An invoice
// without a voucher row prints and previews as the plain invoice (TREmisionFactura); the
// voucher is the invoice's "Nerb" child, which binding the invoice makes.

#include "billing/facturas/URFactura.h"

class TREmisionPendiente : public TREmisionFactura {
    Q_OBJECT
    QX_REPORT_CLASS(TREmisionPendiente, TREmisionFactura)
public:
    static double Version() { return Inherited::Version() + 0.1; }

    void SetEntity(TDataEntity* Value) override;
    bool Imprimir(const QString& Paginas = {}, int Copias = 1) override;
    void Mostrar() override;

    // The invoice's voucher entity; nullptr without one.
    TDataEntity* Nerb();
    // The report class that prints (Imprimir) or previews the bound invoice instead of this
    // layout; nullptr for this one.
    virtual const ReportClass* ClaseParaImprimir();
    virtual const ReportClass* ClaseParaMostrar();

protected:
    void initialize() override;
    // The voucher entity holds its current row.
    bool conFila();

private:
    // Prints or previews the bound invoice through a report of Clase, then frees it.
    bool delegar(const ReportClass* Clase, bool Imprimir, const QString& Paginas, int Copias);
};
