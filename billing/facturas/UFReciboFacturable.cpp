/*
 * Adds invoicing to the receipts' window. The action's handler borrows an invoice entity from the
 * broker, has it build an invoice from the current receipt, and gives it back before showing the
 * result. To show it, a child form action is used when the window has one; otherwise one invoice
 * window with a second entity of its own is made and reused for later invoices. That second entity
 * is held until the destructor.
 */
#include "billing/facturas/UFReciboFacturable.h"

#include "billing/facturas/UEFactura.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"

#include <QMenu>

using namespace qx;

QX_DEFINE_FORM_CLASS(TReciboFacturableForm)

const char* const TReciboFacturableForm::kNoFacturado = "No ha podido generarse la factura correspondiente al recibo.";

TReciboFacturableForm::TReciboFacturableForm() = default;

TReciboFacturableForm::~TReciboFacturableForm()
{
    // The window goes first because it was given FFactura as its data entity; only then is the
    // entity returned to its broker. FFactura is a QPointer, so an entity already destroyed reads
    // as null and is not released again.
    FFormFactura.reset();
    if (FFactura)
        if (TEntityBroker* broker = FFactura->MyEntityBroker() ? FFactura->MyEntityBroker() : EntityBroker())
            broker->releaseEntity(FFactura);
}

void TReciboFacturableForm::initialize()
{
    TReciboForm::initialize();
    setWindowTitle(QStringLiteral("Recibos"));
    AFacturar = new TAction(this, QStringLiteral("AFacturar"), ActionList1);
    AFacturar->setCaption(QStringLiteral("&Facturar"));
    AFacturar->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_F));
    AFacturar->Category = QStringLiteral("PopUp");
    AFacturar->OnExecute = [this](TAction*) { AFacturarExecute(); };
    AFacturar->OnUpdate = [this](TAction* a) {
        TDataEntity* e = DataEntity();
        a->setEnabled(e && e->Active() && !e->Query->IsEmpty());
    };
    PMFilBus->addSeparator();
    PMFilBus->addAction(AFacturar);
}

void TReciboFacturableForm::AFacturarExecute()
{
    TDataEntity* recibo = DataEntity();
    if (!recibo) return;
    TEntityBroker* broker = recibo->MyEntityBroker() ? recibo->MyEntityBroker() : EntityBroker();
    auto* factura = broker ? dynamic_cast<TEntidadFactura*>(broker->getEntity(QStringLiteral("Factura"), TEntityType::etMain))
                           : nullptr;
    bool hecha = false;
    int numero = 0;
    if (factura) {
        try {
            if (!factura->Active()) factura->Open();
            hecha = factura->facturarEntidad(recibo);
            // The number is copied out here because the entity is released before the invoice is
            // shown.
            if (hecha) numero = factura->Query->FieldByName(QStringLiteral("numero")).AsInteger();
        } catch (...) {
            // The throw skips the release below, so the entity is given back here first.
            broker->releaseEntity(factura);
            throw;
        }
        broker->releaseEntity(factura);
    }
    if (hecha)
        mostrarFactura(numero);
    else
        MessageDlg(QString::fromUtf8(kNoFacturado), TMsgDlgType::mtError, mbOK);
}

void TReciboFacturableForm::mostrarFactura(int Numero)
{
    if (TAction* hijo = getChildFormAction(QStringLiteral("Factura"))) {
        hijo->Execute();
        return;
    }
    if (!FFormFactura) {
        TEntityBroker* broker = EntityBroker();
        TDEFormBroker* forms = FormBroker();
        if (!broker || !forms) return;
        TDataEntity* factura = broker->getEntity(QStringLiteral("Factura"), TEntityType::etMain);
        if (!factura) return;
        std::unique_ptr<TDEBaseForm> form = forms->getForm(QStringLiteral("Factura"), TEntityType::etMain);
        if (!form) {
            // Both members are set only once entity and window exist, so a failed attempt leaves
            // nothing behind and the next invoice tries again.
            broker->releaseEntity(factura);
            return;
        }
        form->SetPrefSave(PrefStore());
        form->SetDataEntity(factura);
        FFactura = factura;
        FFormFactura = std::move(form);
    }
    if (FFactura) {
        if (!FFactura->Active())
            FFactura->Open();
        else if (!FFactura->Query->Locate(QStringLiteral("numero"), Numero)) {
            // The new invoice was stored through another entity, so rows read earlier may lack it;
            // closing and opening reads them again.
            FFactura->Query->Close();
            FFactura->Open();
        }
        FFactura->Query->Locate(QStringLiteral("numero"), Numero);
    }
    FFormFactura->show();
    FFormFactura->raise();
}
