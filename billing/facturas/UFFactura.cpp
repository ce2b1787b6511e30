/*
 * Binds invoices and their items to their windows and leads a new invoice from its header to its
 * lines. SetDataEntity fetches the items entity for the panel and chains a handler into the
 * dataset's AfterInsert, which in turn hooks AfterPost and AfterCancel for that one row. If the
 * posted invoice has no items, the items window is opened, and its showEvent starts the first line
 * when continuous entry is on. The replaced handlers are held by the window and go back before it
 * is bound elsewhere or destroyed.
 */
#include "billing/facturas/UFFactura.h"

#include "billing/facturas/UEFactura.h"
#include "billing/facturas/UEItemFactura.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/frames/UDEDBEditFrame.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace qx;

QX_DEFINE_FORM_CLASS(TFacturaForm)
QX_DEFINE_FORM_CLASS(TItemFacturaForm)

namespace {

// Edit-area children are ordered by this property; the items panel goes after every frame.
const char* const kTag = "Tag";
constexpr int kUltimo = 1000000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Invoices

TFacturaForm::TFacturaForm() = default;

TFacturaForm::~TFacturaForm()
{
    // The dataset can outlive this window, so its former handlers are put back before the window
    // goes.
    unhook();
    releaseDetalle();
}

void TFacturaForm::initialize()
{
    TDEBaseModificableForm::initialize();
    setWindowTitle(QStringLiteral("Facturas"));
    DEGrid1->AddColumn(QStringLiteral("numero")).SetTitleCaption(QString::fromUtf8("Número"));
    DEGrid1->AddColumn(QStringLiteral("fecha")).SetTitleCaption(QStringLiteral("Fecha"));
    DEGrid1->AddColumn(QStringLiteral("NombreCliente")).SetTitleCaption(QStringLiteral("Cliente"));

    PArticulos = new QGroupBox(QString::fromUtf8("Artículos"), EditArea());
    PArticulos->setObjectName(QStringLiteral("PArticulos"));
    PArticulos->setProperty(kTag, kUltimo);
    PArticulos->resize(EditArea()->width(), 160);
    auto* lay = new QVBoxLayout(PArticulos);
    lay->setContentsMargins(4, 4, 4, 4);
    DEGridItems = new TDEGrid(PArticulos);
    DEGridItems->setObjectName(QStringLiteral("DEGridItems"));
    lay->addWidget(DEGridItems);
    const struct {
        const char* campo;
        const char* titulo;
        Qt::Alignment alineacion;
    } columnas[] = {{"numero", "Número", Qt::AlignLeft | Qt::AlignVCenter},
                    {"cantidad", "Cantidad", Qt::AlignHCenter | Qt::AlignVCenter},
                    {"articulo", "Artículo", Qt::AlignLeft | Qt::AlignVCenter},
                    {"precio", "Precio", Qt::AlignRight | Qt::AlignVCenter},
                    {"monto", "Monto", Qt::AlignRight | Qt::AlignVCenter}};
    // Field names are plain ASCII, while captions hold accents in UTF-8; reading "Número" as
    // Latin-1 would turn its ú into two characters.
    for (const auto& c : columnas) {
        TColumn& col = DEGridItems->AddColumn(QString::fromLatin1(c.campo));
        col.SetTitleCaption(QString::fromUtf8(c.titulo));
        col.SetAlignment(c.alineacion);
    }
    DEGridItems->OnDblClick = [this](TDBGrid&) { MostrarItems(); };
    AlignLayout::SetAlign(PArticulos, TAlign::alBottom);
    // Resizes of the edit area are delivered to that widget, not to this form, so they are watched
    // through eventFilter.
    EditArea()->installEventFilter(this);

    AEmitir = new TAction(this, QStringLiteral("AEmitir"), ActionList1);
    AEmitir->setCaption(QStringLiteral("&Emitir"));
    AEmitir->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_E));
    AEmitir->OnExecute = [this](TAction*) { AEmitirExecute(); };
    AEmitir->OnUpdate = [this](TAction*) { AEmitirUpdate(); };
    MainMenu1->addSeparator();
    MainMenu1->addAction(AEmitir);
}

void TFacturaForm::placeArticulos()
{
    // Bottom-aligned: below the frames, a client-aligned memo included.
    AlignLayout::Of(EditArea())->Realign();
}

// The panel is realigned last, once the inherited code has arranged the frames it sits below.
void TFacturaForm::ArrangeControls()
{
    TDEBaseModificableForm::ArrangeControls();
    placeArticulos();
}

// The event is only observed: it goes on to the inherited filter whether or not the panel was
// realigned.
bool TFacturaForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditArea() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeArticulos();
    return TDEBaseModificableForm::eventFilter(watched, event);
}

void TFacturaForm::releaseDetalle()
{
    // The grid lets go of the entity before the broker releases it, so it is not left showing a
    // released one.
    DEGridItems->SetDataEntity(nullptr);
    if (TEntidadItemFactura* d = FDetalle) {
        // Cleared before the release, so code reached from releaseEntity already sees no detail.
        FDetalle = nullptr;
        if (TEntityBroker* broker = d->MyEntityBroker()) broker->releaseEntity(d);
    }
}

void TFacturaForm::unhook()
{
    // FFactura becomes null by itself when the invoice entity is destroyed. Its dataset is then
    // out of reach, so only the flags are reset.
    if (!FFactura) {
        FInsertHooked = FRowHooked = false;
        return;
    }
    DataSet& q = *FFactura->Query;
    if (FRowHooked) {
        q.AfterPost = FOldAfterPost;
        q.AfterCancel = FOldAfterCancel;
        FRowHooked = false;
    }
    if (FInsertHooked) {
        q.AfterInsert = FOldAfterInsert;
        FInsertHooked = false;
    }
}

// Binding the same entity again does nothing. Otherwise the old handlers and items are let go
// while FFactura still points to the old invoice, since unhook needs its dataset.
void TFacturaForm::SetDataEntity(TDataEntity* Value)
{
    if (Value == DataEntity()) return;
    unhook();
    releaseDetalle();
    FFactura = nullptr;
    TDEBaseModificableForm::SetDataEntity(Value);
    auto* factura = dynamic_cast<TEntidadFactura*>(Value);
    // Goes on only if the inherited code accepted the entity and it is an invoice by both type and
    // class name; otherwise the panel stays unbound.
    if (!factura || DataEntity() != Value || Value->ClaseEntidad() != TEntidadFactura::Clase()) return;
    FFactura = factura;
    if (TEntityBroker* broker = factura->MyEntityBroker()) {
        auto* items = dynamic_cast<TEntidadItemFactura*>(
            broker->getEntity(QStringLiteral("ItemFactura"), TEntityType::etOther, factura, nullptr));
        if (items) {
            FDetalle = items;
            items->SetFilterParent(factura);
            // Group 0 sorts by numero, the line number.
            items->SetSortGroup(0);
            DEGridItems->SetDataEntity(items);
            // A hidden window does not open the items; showEvent does that later.
            if (isVisible() && !items->Active()) items->Open();
        } else if (TDataEntity* otro = broker->getEntity(QStringLiteral("ItemFactura"), TEntityType::etOther)) {
            broker->releaseEntity(otro);
        }
    }
    DataSet& q = *factura->Query;
    FOldAfterInsert = q.AfterInsert;
    QPointer<TFacturaForm> self(this);
    // The previous handler is copied into the closure and runs first. The QPointer makes the
    // window's own part a no-op once the window is gone.
    q.AfterInsert = [self, previo = FOldAfterInsert](DataSet& ds) {
        if (previo) previo(ds);
        if (self) self->QueryAfterInsert(ds);
    };
    FInsertHooked = true;
}

void TFacturaForm::showEvent(QShowEvent* e)
{
    TDEBaseModificableForm::showEvent(e);
    // Opens the items whose opening was put off while the window was hidden, provided the invoice
    // itself is open.
    if (FDetalle && !FDetalle->Active() && FFactura && FFactura->Active()) FDetalle->Open();
    placeArticulos();
}

void TFacturaForm::QueryAfterInsert(DataSet& DataSet)
{
    // A second insert before the post or cancel must not hook again: the saved handlers would then
    // be this window's own closures, and restoring them would never bring back the originals.
    if (FRowHooked) return;
    FOldAfterPost = DataSet.AfterPost;
    FOldAfterCancel = DataSet.AfterCancel;
    QPointer<TFacturaForm> self(this);
    DataSet.AfterPost = [self](qx::DataSet& ds) {
        if (self) self->QueryAfterPost(ds);
    };
    DataSet.AfterCancel = [self](qx::DataSet& ds) {
        if (self) self->QueryAfterCancel(ds);
    };
    FRowHooked = true;
}

void TFacturaForm::QueryAfterPost(DataSet& DataSet)
{
    // Only locals from here on: putting the former handlers back frees the running closure.
    const qx::DataSet::NotifyEvent previo = FOldAfterPost;
    // The hooks serve one new row. With them removed here, posting a later edit of an existing
    // invoice does not open the items window.
    DataSet.AfterPost = FOldAfterPost;
    DataSet.AfterCancel = FOldAfterCancel;
    FRowHooked = false;
    if (previo) previo(DataSet);
    // An invoice that was not stored has nothing to attach lines to.
    if (!FFactura || FFactura->LastApplyFailed()) return;
    if (FDetalle) {
        if (!FDetalle->Active()) FDetalle->Open();
        // The items must be open for this test to mean anything. An invoice that already has lines
        // needs no prompting.
        if (!FDetalle->Query->IsEmpty()) return;
    }
    // Continuous entry is set on the child window's entity, not on the panel's, and before the
    // window is shown, because TItemFacturaForm::showEvent reads it there.
    if (auto* items = dynamic_cast<TEntidadItemFactura*>(
            getChildForm(QStringLiteral("ItemFactura")) ? getChildForm(QStringLiteral("ItemFactura"))->DataEntity() : nullptr))
        items->SetMultInsert(true);
    MostrarItems();
}

void TFacturaForm::QueryAfterCancel(DataSet& DataSet)
{
    // Both handlers are copied to locals because assigning AfterCancel below destroys the closure
    // this call came from.
    const qx::DataSet::NotifyEvent previo = FOldAfterCancel;
    const qx::DataSet::NotifyEvent post = FOldAfterPost;
    if (previo) previo(DataSet);
    DataSet.AfterPost = post;
    DataSet.AfterCancel = previo;
    FRowHooked = false;
}

void TFacturaForm::MostrarItems()
{
    // Does nothing when the form has no action for the items window.
    if (TAction* a = getChildFormAction(QStringLiteral("ItemFactura"))) a->Execute();
}

void TFacturaForm::AEmitirUpdate()
{
    // The tests run left to right, so the invoice is asked whether it is issued only when a row is
    // loaded and not being edited.
    AEmitir->setEnabled(FFactura && FFactura->Active() && !FFactura->Query->IsEmpty() &&
                        FFactura->Query->State() == DataSetState::Browse && !FFactura->emitida());
}

void TFacturaForm::AEmitirExecute()
{
    if (FFactura) FFactura->emitir();
}

// ---------------------------------------------------------------------------------------------
// Items

TItemFacturaForm::TItemFacturaForm() = default;
TItemFacturaForm::~TItemFacturaForm() = default;

void TItemFacturaForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QString::fromUtf8("Artículos Factura"));
    for (const char* c : {"numero", "articulo", "cantidad", "monto"}) DEGrid1->AddColumn(QString::fromLatin1(c));

    PCabecera = new QWidget(EditArea());
    PCabecera->setObjectName(QStringLiteral("PCabecera"));
    // The mirror of the panel in the invoices' window: the negative value sorts this header before
    // the frames.
    PCabecera->setProperty(kTag, -kUltimo);
    auto* lay = new QVBoxLayout(PCabecera);
    lay->setContentsMargins(4, 4, 4, 4);
    // Builds one row of caption and bold data text, and hands both widgets back through the
    // reference parameters. Each row has its own container widget, which lets SetDataEntity hide
    // caption and text together.
    const auto fila = [&](const char* nombre, const char* rotulo, QLabel*& label, TDBText*& texto, const char* campo) {
        auto* w = new QWidget(PCabecera);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(QString::fromUtf8(rotulo), w);
        label->setObjectName(QStringLiteral("L") + QString::fromLatin1(nombre));
        texto = new TDBText(w);
        texto->setObjectName(QStringLiteral("DB") + QString::fromLatin1(nombre));
        texto->SetDataField(QString::fromLatin1(campo));
        QFont bold = texto->font();
        bold.setBold(true);
        texto->setFont(bold);
        h->addWidget(label);
        h->addWidget(texto, 1);
        lay->addWidget(w);
    };
    fila("Total", "Total:", LTotal, DBTotal, "total");
    fila("Cliente", "Cliente:", LCliente, DBCliente, "NombreCliente");
    PCabecera->resize(EditArea()->width(), PCabecera->sizeHint().height());
    PCabecera->move(0, -1);
    AlignLayout::SetAlign(PCabecera, TAlign::alTop);

    DEFMonto = new TDEDBEditFrame(EditArea());
    DEFMonto->setObjectName(QStringLiteral("DEFMonto"));
    DEFMonto->Label1->setText(QStringLiteral("Monto"));
    DEFMonto->SetDataField(0, QStringLiteral("monto"));
    AlignLayout::SetAlign(DEFMonto, TAlign::alTop);
}

void TItemFacturaForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    // Asks DataEntity() and not Value, so the header follows what the inherited code really bound.
    // With no entity or no parent invoice, both texts get a null source.
    auto* items = dynamic_cast<TRelatedDataEntity*>(DataEntity());
    TRelatedDataEntity* factura = items ? items->ParentEntity() : nullptr;
    DataSource* fuente = factura ? factura->Source.get() : nullptr;
    DBTotal->SetDataSource(fuente);
    DBCliente->SetDataSource(fuente);
    // The entity's own broker is preferred, with the global one as fallback.
    TEntityBroker* broker = items && items->MyEntityBroker() ? items->MyEntityBroker() : EntityBroker();
    const bool conClientes = broker && broker->EntityExists(QStringLiteral("Cliente"));
    // The label's parent is the row container, so the whole customer row disappears when there is
    // no Cliente entity.
    LCliente->parentWidget()->setVisible(conClientes);
}

void TItemFacturaForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    auto* items = dynamic_cast<TEntidadItemFactura*>(DataEntity());
    // Outside continuous entry, showing the window starts no row.
    if (!items || !items->MultInsert()) return;
    items->setShowLookups(true);
    if (!items->Active()) items->Open();
    // Only a dataset at rest gets a new row, so showing the window again does not disturb a line
    // being typed. The lines after this first one are started by
    // TEntidadItemFactura::QueryAfterPost.
    if (items->Query->State() == DataSetState::Browse) items->Query->Insert();
}
