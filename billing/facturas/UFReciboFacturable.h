#pragma once
// TReciboFacturableForm: the receipts' window of the invoices module. "&Facturar" (Ctrl+F)
// makes an invoice from the current receipt and shows it in the invoices' window.

#include "billing/recibos/UFRecibo.h"

#include <QPointer>
#include <memory>

class TReciboFacturableForm : public TReciboForm {
    Q_OBJECT
    QX_FORM_CLASS(TReciboFacturableForm, TReciboForm)

public:
    TReciboFacturableForm();
    ~TReciboFacturableForm() override;

    static double Version() { return Inherited::Version() + 0.1; }

    // The invoices' window this window opened, nullptr before the first invoice.
    TDEBaseForm* FormFactura() const { return FFormFactura.get(); }

    qx::TAction* AFacturar = nullptr;

    static const char* const kNoFacturado;

protected:
    void initialize() override;

private:
    void AFacturarExecute();
    void mostrarFactura(int Numero);

    std::unique_ptr<TDEBaseForm> FFormFactura;
    QPointer<TDataEntity> FFactura;
};
