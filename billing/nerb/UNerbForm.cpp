/*
 * Builds and drives the window in which an electronic voucher is edited. initialize makes the
 * frames and gives each block of the edit area an order number; SetDataEntity binds a voucher and
 * chains handlers into its dataset, which unhook takes out again. On show, the combos are filled
 * from the service's lists and set from the bound fields, and the concept and type combos then
 * decide which fields are visible and how the amounts are ordered. Completar runs the same window
 * modally for one voucher and tells whether it was posted.
 */
#include "billing/nerb/UNerbForm.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/nerb/UEFE.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/UDBComboSelectFrame.h"
#include "framework/frames/UDBDateTimePickerFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>

using namespace qx;

QX_DEFINE_FORM_CLASS(TNerbForm)

namespace {

// The edit area orders its children by this property; the design's go before generated ones.
const char* const kTag = "Tag";
constexpr int kPrimero = -1000;

bool editando(const DataSet& ds) { return ds.State() == DataSetState::Insert || ds.State() == DataSetState::Edit; }

// Failures while filling or reading the combos go to the log and not to a dialog, so one bad list
// or field does not keep the window from opening.
void registrar(const QString& que, const std::exception& e)
{
    TDMwsaa::LogEvent(QStringLiteral("Factura electrónica, ventana: ") + que + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

// The wait cursor lasts as long as this object's scope and comes off even when the work throws. Qt
// stacks override cursors, so each set needs its restore.
struct Reloj {
    Reloj() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Reloj() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

TNerbForm::TNerbForm() = default;

TNerbForm::~TNerbForm() { unhook(); }

void TNerbForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QString::fromUtf8("Factura Electrónica"));
    setProperty("HelpContext", HelpContext());
    DEGrid1->AddColumn(QStringLiteral("fechaemision")).SetTitleCaption(QStringLiteral("Fecha"));
    DEGrid1->AddColumn(QStringLiteral("cae")).SetTitleCaption(QStringLiteral("CAE"));

    QWidget* area = EditArea();
    int orden = kPrimero;
    // Order number and vertical position both grow with each call: the first block gets Tag -1000
    // and y 30, the second -999 and y 60. The order of the calls below is therefore the order on
    // screen, until the type handler renumbers the amounts.
    const auto arriba = [&](QWidget* w, const char* nombre) {
        w->setObjectName(QString::fromLatin1(nombre));
        w->setProperty(kTag, orden++);
        w->move(0, (orden - kPrimero) * 30);
        AlignLayout::SetAlign(w, TAlign::alTop);
    };
    const auto ligar = [](auto* f, const char* nombre, const char* campo) {
        f->setObjectName(QString::fromLatin1(nombre));
        f->SetDataField(0, QString::fromLatin1(campo));
        return f;
    };
    const auto combo = [&](QWidget* parent, const char* nombre, const char* campo) {
        return ligar(new TDEDBComboValueFrame(parent), nombre, campo);
    };
    const auto edit = [&](QWidget* parent, const char* nombre, const char* campo) {
        return ligar(new TDEDBEditFrame(parent), nombre, campo);
    };
    const auto fecha = [&](QWidget* parent, const char* nombre, const char* campo) {
        return ligar(new TDEDateTimeFrame(parent), nombre, campo);
    };
    // A titled group whose frames stand one under the other.
    const auto grupo = [&](const QString& titulo) {
        auto* g = new QGroupBox(titulo, area);
        auto* l = new QVBoxLayout(g);
        l->setContentsMargins(4, 2, 4, 4);
        l->setSpacing(0);
        return g;
    };

    DEDBComboValueFrame2 = combo(area, "DEDBComboValueFrame2", "tipo");
    arriba(DEDBComboValueFrame2, "DEDBComboValueFrame2");
    DEDBComboValueFrame1 = combo(area, "DEDBComboValueFrame1", "tipovendido");
    arriba(DEDBComboValueFrame1, "DEDBComboValueFrame1");

    Panel3 = new QWidget(area);
    auto* p3 = new QHBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    p3->setSpacing(4);
    DEDBComboValueFrame3 = combo(Panel3, "DEDBComboValueFrame3", "puntodeventa");
    DEDBEditFrame3 = edit(Panel3, "DEDBEditFrame3", "numero");
    p3->addWidget(DEDBComboValueFrame3, 1);
    p3->addWidget(DEDBEditFrame3, 1);
    arriba(Panel3, "Panel3");

    GroupBox1 = grupo(QString::fromUtf8("Período facturado"));
    DEDateTimeFrame1 = fecha(GroupBox1, "DEDateTimeFrame1", "fechadesde");
    DEDateTimeFrame3 = fecha(GroupBox1, "DEDateTimeFrame3", "fechahasta");
    GroupBox1->layout()->addWidget(DEDateTimeFrame1);
    GroupBox1->layout()->addWidget(DEDateTimeFrame3);
    arriba(GroupBox1, "GroupBox1");

    DEDateTimeFrame2 = fecha(area, "DEDateTimeFrame2", "vencimientopago");
    arriba(DEDateTimeFrame2, "DEDateTimeFrame2");

    GroupBox2 = grupo(QStringLiteral("Cliente"));
    DEDBComboValueFrame4 = combo(GroupBox2, "DEDBComboValueFrame4", "tipodocumento");
    DEDBEditFrame4 = edit(GroupBox2, "DEDBEditFrame4", "numerodocumento");
    GroupBox2->layout()->addWidget(DEDBComboValueFrame4);
    GroupBox2->layout()->addWidget(DEDBEditFrame4);
    arriba(GroupBox2, "GroupBox2");

    DEDBEditFrame1 = edit(area, "DEDBEditFrame1", "cae");
    DEDBEditFrame1->DBEdit1->SetReadOnly(true);
    arriba(DEDBEditFrame1, "DEDBEditFrame1");
    DEDBEditFrame2 = edit(area, "DEDBEditFrame2", "vtocae");
    DEDBEditFrame2->DBEdit1->SetReadOnly(true);
    arriba(DEDBEditFrame2, "DEDBEditFrame2");
    DEDBEditFrame7 = edit(area, "DEDBEditFrame7", "opexentas");
    arriba(DEDBEditFrame7, "DEDBEditFrame7");
    DEDBEditFrame6 = edit(area, "DEDBEditFrame6", "tributos");
    arriba(DEDBEditFrame6, "DEDBEditFrame6");
    DEDBEditFrame9 = edit(area, "DEDBEditFrame9", "subtotal");
    arriba(DEDBEditFrame9, "DEDBEditFrame9");
    DEDBEditFrame8 = edit(area, "DEDBEditFrame8", "total");
    arriba(DEDBEditFrame8, "DEDBEditFrame8");
    DEDBEditFrame5 = edit(area, "DEDBEditFrame5", "iva");
    arriba(DEDBEditFrame5, "DEDBEditFrame5");

    for (TDEDBComboValueFrame* f : {DEDBComboValueFrame1, DEDBComboValueFrame2, DEDBComboValueFrame3, DEDBComboValueFrame4})
        f->DBIndirectComboBox1->setEditable(false);  // a drop-down list
    // currentIndexChanged fires for changes made by code as well as by the user, which is why
    // seleccionar blocks signals before it runs these handlers itself.
    connect(DEDBComboValueFrame1->DBIndirectComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { DEDBComboValueFrame1DBIndirectComboBox1Change(); });
    connect(DEDBComboValueFrame2->DBIndirectComboBox1, &QComboBox::currentIndexChanged, this,
            [this] { DEDBComboValueFrame2DBIndirectComboBox1Change(); });

    AEmitidos = new TAction(this, QStringLiteral("AEmitidos"), ActionList1);
    AEmitidos->setCaption(QStringLiteral("Recuperar E&mitidos"));
    AEmitidos->Category = QStringLiteral("Window");
    AEmitidos->OnExecute = [this](TAction*) { AEmitidosExecute(); };
    N1 = PMFilBus->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    PMFilBus->addAction(AEmitidos);
    RecuperarEmitidos1 = AEmitidos;
    ajustarGrupos();
}

void TNerbForm::ArrangeControls()
{
    ajustarGrupos();
    TDEBaseForm::ArrangeControls();
}

void TNerbForm::ajustarGrupos()
{
    // The groups are as high as their frames at the window's font; frames keep the height
    // they give themselves.
    for (QWidget* w : {Panel3, static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox2)}) {
        // The present height becomes the minimum; without it the layout could squeeze the frames
        // when the group is sized to its minimum.
        for (TDEFrame* f : w->findChildren<TDEFrame*>(Qt::FindDirectChildrenOnly)) f->setMinimumHeight(f->height());
        w->layout()->invalidate();
        w->layout()->activate();
        w->resize(w->width(), w->layout()->totalMinimumSize().height());
    }
}

// Returns false without showing anything when there is no form broker, no entity or no window for
// the class. Otherwise the entity stays bound only while the window is open, and the result comes
// from AfterPost, not from how the window was closed: closing it without a post gives false.
bool TNerbForm::Completar(TEntidadFacturaE* Entidad)
{
    TDEFormBroker* forms = FormBroker();
    std::unique_ptr<TDEBaseForm> f = forms && Entidad ? forms->getForm(TEntidadFacturaE::Clase(), TEntityType::etMain) : nullptr;
    if (!f) return false;
    // Seen through the window's chain, which runs the handler it found when bound.
    DataSet& q = *Entidad->Query;
    const DataSet::NotifyEvent previo = q.AfterPost;
    bool posteado = false;
    q.AfterPost = [&posteado, previo](DataSet& ds) {
        if (previo) previo(ds);
        posteado = true;
    };
    f->SetDataEntity(Entidad);
    f->ShowModal();
    // Unbinding makes unhook restore the handler set above; only then can the caller's own go
    // back. Both must happen before this method returns, since the handler in between holds a
    // reference to the local posteado.
    f->SetDataEntity(nullptr);
    f.reset();
    q.AfterPost = previo;
    return posteado;
}

QString TNerbForm::MensajeRecuperados(int n)
{
    if (n == 0) return QString::fromUtf8("No se recuperó ninguna factura electrónica ya emitida");
    if (n == 1) return QString::fromUtf8("Se recuperó 1 factura electrónica ya emitida");
    return QString::fromUtf8("Se recuperaron %1 facturas electrónicas ya emitidas").arg(n);
}

void TNerbForm::unhook()
{
    // Either nothing was bound or the entity has been destroyed, which clears the QPointer. There
    // is no dataset left to restore, so only the flags and saved handlers are dropped.
    if (!FEntidad) {
        FInsertHooked = FRowHooked = false;
        FPrevInsert = FPrevCancel = FPrevPost = nullptr;
        return;
    }
    DataSet& q = *FEntidad->Query;
    // Puts back what was found at binding, whatever is installed now. Code that chains a handler
    // on top of the window's has to take it off before this runs.
    if (FInsertHooked) q.AfterInsert = FPrevInsert;
    if (FRowHooked) {
        q.AfterCancel = FPrevCancel;
        q.AfterPost = FPrevPost;
    }
    FInsertHooked = FRowHooked = false;
    FPrevInsert = FPrevCancel = FPrevPost = nullptr;
    FEntidad = nullptr;
}

void TNerbForm::SetDataEntity(TDataEntity* Value)
{
    if (Value == DataEntity()) return;
    unhook();
    TDEBaseForm::SetDataEntity(Value);
    // With a null value, or an entity the base class did not take, the window leaves no handler in
    // any dataset.
    if (!Value || DataEntity() != Value) return;

    // The design's captions, over those binding gave the frames.
    const struct {
        TDEFrame* frame;
        const char* texto;
    } rotulos[] = {{DEDBComboValueFrame2, "Tipo:"},
                   {DEDBComboValueFrame1, "Concepto:"},
                   {DEDBComboValueFrame3, "Punto de venta:"},
                   {DEDBComboValueFrame4, "Documento:"}};
    for (const auto& r : rotulos) {
        r.frame->SetLabelAutoSize(true);
        r.frame->Label1->setText(QString::fromUtf8(r.texto));
        r.frame->Label1->resize(r.frame->Label1->sizeHint().width(), r.frame->Label1->height());
    }
    ajustarGrupos();

    FEntidad = Value;
    DataSet& q = *Value->Query;
    // The handlers live in the dataset and may be called when the window is gone. The QPointer is
    // null by then, so the window's part is skipped while the earlier handler still runs.
    QPointer<TNerbForm> self(this);
    FPrevInsert = q.AfterInsert;
    q.AfterInsert = [self, previo = FPrevInsert](DataSet& ds) {
        if (previo) previo(ds);
        if (!self) return;
        self->DEDBComboValueFrame1DBIndirectComboBox1Change();
        self->DEDBComboValueFrame2DBIndirectComboBox1Change();
    };
    FInsertHooked = true;
    // Only windows of these two types close after the row is posted or cancelled; one of another
    // type stays open and watches inserts alone.
    if (FormType() == TEntityType::etOther || FormType() == TEntityType::etMain) {
        FPrevCancel = q.AfterCancel;
        FPrevPost = q.AfterPost;
        q.AfterCancel = [self, previo = FPrevCancel](DataSet& ds) {
            if (previo) previo(ds);
            if (self) self->cerrarDespues();
        };
        q.AfterPost = [self, previo = FPrevPost](DataSet& ds) {
            if (previo) previo(ds);
            if (self) self->cerrarDespues();
        };
        FRowHooked = true;
    }
}

void TNerbForm::cerrarDespues()
{
    // Not from inside the dataset's event: closing may unbind the entity and free the handler
    // that is running. A queued call goes with the window, unlike a pending single shot.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TNerbForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the combos are not set up again for them.
    if (e->spontaneous()) return;
    ajustarGrupos();
    FormShow();
}

void TNerbForm::llenarCombos()
{
    // Without the service the combos stay empty, and the next show tries again, because FormShow
    // refills while the concept list has no items.
    EInvoiceServices* s = TEntidadFacturaE::servicios();
    if (!s) return;
    TConfigNerb& store = s->configNerb();
    const auto llenar = [&](TDEDBComboValueFrame* f, const char* categoria) {
        QStringList items, valores;
        for (const FilaClasificadorNerb& c : store.clasificador(QString::fromLatin1(categoria))) {
            items << c.nombre;
            valores << QString::number(c.identificador);
        }
        f->SetItems(items);
        f->SetValues(valores);
    };
    try {
        llenar(DEDBComboValueFrame1, "concepto");
        llenar(DEDBComboValueFrame2, "comprobante");
        QStringList items, valores;
        for (const FilaClasificadorNerb& c : store.clasificador(QStringLiteral("puntodeventa"))) {
            // Point of sale 5 is shown as 0005 but stored as 5.
            items << QString::number(c.identificador).rightJustified(4, u'0');
            valores << QString::number(c.identificador);
        }
        // With no points of sale in the lists, the configured one becomes the single choice, shown
        // and stored as it is written there.
        if (items.isEmpty()) {
            const QString pv = s->DMCSR().getConfig(QStringLiteral("_puntodeventa"));
            items << pv;
            valores << pv;
        }
        DEDBComboValueFrame3->SetItems(items);
        DEDBComboValueFrame3->SetValues(valores);
        llenar(DEDBComboValueFrame4, "documento");
    } catch (const std::exception& e) {
        registrar(QStringLiteral("listas de AFIP"), e);
    }
}

// Selects the entry that matches the bound field, but only while nothing is selected, so an
// existing choice is kept. Cambio is the combo's change handler, or null for a combo on which no
// other control depends.
void TNerbForm::seleccionar(TDEDBComboValueFrame* Frame, void (TNerbForm::*Cambio)())
{
    TDBIndirectComboBox* c = Frame->DBIndirectComboBox1;
    if (c->currentIndex() >= 0) return;
    try {
        const Field* f = c->GetField();
        const QString texto = f ? f->AsString() : QString();
        {
            // With signals blocked, SetValue does not start the change handler; it runs once,
            // below, even when the index stayed the same.
            const QSignalBlocker quieto(c);
            c->SetValue(texto);
        }
        if (Cambio) (this->*Cambio)();
    } catch (const std::exception& e) {
        registrar(Frame->getDataField(0), e);
    }
}

void TNerbForm::FormShow()
{
    // The lists come first, since a value can be selected only among existing items. They are read
    // once per window unless the concept list came back empty.
    if (DEDBComboValueFrame1->DBIndirectComboBox1->count() == 0) llenarCombos();
    seleccionar(DEDBComboValueFrame1, &TNerbForm::DEDBComboValueFrame1DBIndirectComboBox1Change);
    seleccionar(DEDBComboValueFrame2, &TNerbForm::DEDBComboValueFrame2DBIndirectComboBox1Change);
    seleccionar(DEDBComboValueFrame3, nullptr);
    seleccionar(DEDBComboValueFrame4, nullptr);
}

void TNerbForm::DEDBComboValueFrame1DBIndirectComboBox1Change()
{
    // Only the first concept of the list hides the period. With nothing selected the index is -1
    // and the period shows.
    GroupBox1->setVisible(DEDBComboValueFrame1->DBIndirectComboBox1->currentIndex() != 0);
}

void TNerbForm::DEDBComboValueFrame2DBIndirectComboBox1Change()
{
    bool numero = false;
    int t = DEDBComboValueFrame2->DBIndirectComboBox1->Value().toInt(&numero);
    // An empty or non-numeric value counts as type 0 for the layout, but it is not written to the
    // field.
    if (!numero) t = 0;
    if (TDataEntity* e = DataEntity(); e && numero && editando(*e->Query)) {
        try {
            // The entity's own rules run on the change (next number, IVA split): only a change.
            Field* tipo = e->Query->FindField(QStringLiteral("tipo"));
            // The null test makes an empty field count as changed even when the chosen type is 0.
            if (tipo && (tipo->IsNull() || tipo->AsInteger() != t)) tipo->SetAsInteger(t);
        } catch (const std::exception& ex) {
            registrar(QStringLiteral("tipo"), ex);
        }
    }
    // Type 11 hides iva, tributos and opexentas, type 6 hides opexentas alone, and the other types
    // show all three.
    DEDBEditFrame5->setVisible(t != 11);
    DEDBEditFrame6->setVisible(t != 11);
    DEDBEditFrame7->setVisible(t != 6 && t != 11);
    // Subtotal and total, the amounts still visible for type 11, stand in that order under the old
    // and the new numbering, so nothing has to move.
    if (t == 11) return;
    // opexentas, subtotal, iva, tributos, total from the first of their places down.
    const std::initializer_list<TDEDBEditFrame*> orden = {DEDBEditFrame7, DEDBEditFrame9, DEDBEditFrame5, DEDBEditFrame6,
                                                         DEDBEditFrame8};
    // The five frames share the consecutive numbers -992 to -988 given in initialize. The lowest
    // is found and the numbers are dealt out again from it: opexentas -992, subtotal -991, iva
    // -990, tributos -989, total -988. Doing it again gives the same result, and blocks outside
    // the five keep their places.
    int lugar = INT_MAX;
    for (TDEDBEditFrame* f : orden) lugar = std::min(lugar, f->property(kTag).toInt());
    for (TDEDBEditFrame* f : orden) f->setProperty(kTag, lugar++);
    ArrangeControls();
}

void TNerbForm::AEmitidosExecute()
{
    auto* e = dynamic_cast<TEntidadFacturaE*>(DataEntity());
    if (!e) return;
    int n = 0;
    {
        // The inner scope ends before the dialog, so the message appears with the normal cursor.
        const Reloj reloj;
        n = e->recuperarAnteriores();
    }
    MessageDlg(MensajeRecuperados(n), n == 0 ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, TMsgDlgButtons(mbOK));
}
