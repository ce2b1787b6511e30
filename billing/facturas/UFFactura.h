#pragma once
// TFacturaForm: the invoices' window. The grid lists number, date and customer; below the edit
// area the panel "Artículos" lists the current invoice's items. A new invoice posted without
// items opens the items window in continuous entry. "&Emitir" (Ctrl+E) issues the current
// invoice through the invoicing package's generators while it is not issued.
//
// TItemFacturaForm: the items' window, with the invoice's total and customer above the list.

#include "billing/facturas/UEFactura.h"
#include "billing/facturas/UEItemFactura.h"

#include "framework/decor/UDEModificableForm.h"

#include "platform/db/DataSet.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class TDEGrid;
class TDEDBEditFrame;


namespace qx {
class TDBText;
}

class TFacturaForm : public TDEBaseModificableForm {
    Q_OBJECT
    QX_FORM_CLASS(TFacturaForm, TDEBaseModificableForm)

public:
    TFacturaForm();
    ~TFacturaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Factura"); }

    void SetDataEntity(TDataEntity* Value) override;
    void ArrangeControls() override;

    // The items of the current invoice that the panel shows; nullptr while unbound.
    TEntidadItemFactura* Detalle() const { return FDetalle; }
    // Shows the items window (the child window of "ItemFactura").
    void MostrarItems();

    QGroupBox* PArticulos = nullptr;
    TDEGrid* DEGridItems = nullptr;
    qx::TAction* AEmitir = nullptr;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AEmitirUpdate();
    void AEmitirExecute();
    void QueryAfterInsert(qx::DataSet& DataSet);
    void QueryAfterPost(qx::DataSet& DataSet);
    void QueryAfterCancel(qx::DataSet& DataSet);
    // Puts back every handler this window chained into the invoice's dataset.
    void unhook();
    void releaseDetalle();
    void placeArticulos();

    QPointer<TEntidadFactura> FFactura;
    QPointer<TEntidadItemFactura> FDetalle;
    qx::DataSet::NotifyEvent FOldAfterInsert;
    qx::DataSet::NotifyEvent FOldAfterPost;
    qx::DataSet::NotifyEvent FOldAfterCancel;
    bool FInsertHooked = false;
    bool FRowHooked = false;
};

class TItemFacturaForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TItemFacturaForm, TDEBaseForm)

public:
    TItemFacturaForm();
    ~TItemFacturaForm() override;

    static QString ClaseEntidad() { return QStringLiteral("ItemFactura"); }

    void SetDataEntity(TDataEntity* Value) override;

    QWidget* PCabecera = nullptr;
    QLabel* LTotal = nullptr;
    qx::TDBText* DBTotal = nullptr;
    QLabel* LCliente = nullptr;
    qx::TDBText* DBCliente = nullptr;
    TDEDBEditFrame* DEFMonto = nullptr;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
};
