/*
 * Builds the account movements' window and keeps its sums in step with the entity it shows.
 * initialize() creates the widgets, which the other methods use without a null check, so it has to
 * run before them. SetDataEntity() adapts the window to the entity and hooks RefrescarSituacion()
 * into two of its callbacks; desligar() undoes that link. The sums are read from the entity on
 * each refresh and kept only as label text. Whether they are shown is held by the visibility of
 * GBSituacion alone, which the buttons and the preferences change through SetSaldosVisible().
 */
#include "billing/cuentas/UFMovimientoCuenta.h"

#include "billing/cuentas/UEMovimientoCuenta.h"

#include "framework/core/URelatedDataEntity.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDEDateTimeSearch.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/core/NumberFormat.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QEvent>
#include <cmath>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qx;

QX_DEFINE_FORM_CLASS(TFMovimientoCuenta)

namespace {

// The value labels' distance from the group's right edge.
constexpr int kMargenDerecho = 44;

// "Hasta el" a day takes in the whole of that day: the movements have a time.
class THastaElDia : public TDEDateTimeSearch {
public:
    using TDEDateTimeSearch::TDEDateTimeSearch;
    // Moves the limit to midnight after the chosen day: 05/03 at any hour becomes 06/03 00:00, so
    // with the criterion "<" a movement of 05/03 23:59 is in and one of 06/03 00:00 is out.
    Variant GetValue() override
    {
        const Variant v = TDEDateTimeSearch::GetValue();
        // An empty value goes back as it came; rounding it and adding a day would make up a limit
        // nobody chose.
        if (v.isEmptyOrNull()) return v;
        return Variant::FromDateTime(std::floor(v.toDateTime()) + 1);
    }
};

QString moneda(double v) { return FloatToStrF(v, TFloatFormat::ffCurrency, 8, 2); }

}  // namespace

TFMovimientoCuenta::TFMovimientoCuenta() = default;

// Unlinks first, since the entity can outlive the window. The OnEntityChanged handler stays on the
// entity, but its QPointer reads null by then, so it only forwards to the handler before it.
TFMovimientoCuenta::~TFMovimientoCuenta() { desligar(); }

void TFMovimientoCuenta::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Movimientos Cuenta"));
    QWidget* area = EditArea();

    NombrePaciente = new TDBText(area);
    NombrePaciente->setObjectName(QStringLiteral("NombrePaciente"));
    NombrePaciente->SetDataField(QStringLiteral("NombreCompleto"));
    QFont negrita = NombrePaciente->font();
    negrita.setBold(true);
    NombrePaciente->setFont(negrita);
    // Stays hidden until SetDataEntity() finds a parent entity to take the name from.
    NombrePaciente->setVisible(false);
    AlignLayout::SetAlign(NombrePaciente, TAlign::alTop);

    PanelMontos = new QWidget(area);
    PanelMontos->setObjectName(QStringLiteral("PanelMontos"));
    // Captions go through fromUtf8 because they carry accents; fromLatin1 would turn each accented
    // letter into two characters. Object and field names are plain ASCII.
    const auto frame = [&](const char* nombre, const char* rotulo, const char* campo) {
        auto* f = new TDEDBEditFrame(PanelMontos);
        f->setObjectName(QString::fromLatin1(nombre));
        f->Label1->setText(QString::fromUtf8(rotulo));
        f->SetDataField(0, QString::fromLatin1(campo));
        f->SetLabelAutoSize(true);
        return f;
    };
    DEFCredito = frame("DEFCredito", "Crédito", "Credito");
    DEFDebito = frame("DEFDebito", "Débito", "Debito");
    DEFCobrado = frame("DEFCobrado", "Cobrado", "Cobrado");
    // Frames keep their own height: laid out by hand, two to a row.
    PanelMontos->resize(PanelMontos->width(), 2 * DEFCredito->height());
    // Installed once the three frames exist, because eventFilter() uses them unchecked. The resize
    // above is not seen by the filter, so the frames get their places at a later Resize event.
    PanelMontos->installEventFilter(this);
    AlignLayout::SetAlign(PanelMontos, TAlign::alTop);

    GBSituacion = new QGroupBox(QStringLiteral("Situación"), area);
    GBSituacion->setObjectName(QStringLiteral("GBSituacion"));
    auto* grid = new QGridLayout(GBSituacion);
    // The values, right-aligned in the stretching column, end at the right margin.
    grid->setContentsMargins(8, 4, kMargenDerecho, 6);
    // Adds one row and returns its value label. The value takes the bare name and the caption the
    // same name plus "R", as in LSaldo and LSaldoR.
    const auto fila = [&](int r, const char* nombre, const char* rotulo) {
        auto* l = new QLabel(QString::fromUtf8(rotulo), GBSituacion);
        l->setObjectName(QString::fromLatin1(nombre) + QStringLiteral("R"));
        auto* v = new QLabel(GBSituacion);
        v->setObjectName(QString::fromLatin1(nombre));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, r, 0);
        grid->addWidget(v, r, 1);
        return v;
    };
    LDebitado = fila(0, "LDebitado", "Debitado:");
    LAcreditado = fila(1, "LAcreditado", "Acreditado:");
    LCobrado = fila(2, "LCobrado", "Cobrado:");
    LACobrar = fila(3, "LACobrar", "A cobrar:");
    LSaldo = fila(4, "LSaldo", "Saldo:");
    grid->setColumnStretch(1, 1);
    BContraer = new QToolButton(GBSituacion);
    BContraer->setObjectName(QStringLiteral("BContraer"));
    BContraer->setArrowType(Qt::UpArrow);
    BContraer->setToolTip(QStringLiteral("Ocultar la situación"));
    grid->addWidget(BContraer, 5, 0, Qt::AlignLeft);
    // The height is measured after the rows and the button are in; taken earlier, it would be that
    // of an emptier group.
    GBSituacion->resize(GBSituacion->width(), GBSituacion->sizeHint().height());
    GBSituacion->installEventFilter(this);
    AlignLayout::SetAlign(GBSituacion, TAlign::alBottom);

    GBSituacionC = new QGroupBox(QStringLiteral("Situación"), area);
    GBSituacionC->setObjectName(QStringLiteral("GBSituacionC"));
    auto* fina = new QHBoxLayout(GBSituacionC);
    fina->setContentsMargins(8, 2, 8, 2);
    fina->addStretch();
    BExpandir = new QToolButton(GBSituacionC);
    BExpandir->setObjectName(QStringLiteral("BExpandir"));
    BExpandir->setArrowType(Qt::DownArrow);
    BExpandir->setToolTip(QStringLiteral("Mostrar la situación"));
    fina->addWidget(BExpandir);
    GBSituacionC->resize(GBSituacionC->width(), GBSituacionC->sizeHint().height());
    GBSituacionC->setVisible(false);
    AlignLayout::SetAlign(GBSituacionC, TAlign::alBottom);
    // Both buttons go through SetSaldosVisible(), so the twin, the area's height and the sums
    // change together.
    connect(BContraer, &QToolButton::clicked, this, [this] { SetSaldosVisible(false); });
    connect(BExpandir, &QToolButton::clicked, this, [this] { SetSaldosVisible(true); });

    // Relies on the base having given the strip a QHBoxLayout, as the cast is not checked.
    // Inserting from 0 puts these filters ahead of what the strip already holds: the patient at 0,
    // the two dates with their captions at 1 to 4, the provider at 5.
    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    int at = 0;
    const auto lookup = [&](const char* nombre, const char* rotulo, const char* campo) {
        auto* f = new TDESearchLookupFrame(FiltrosPanel);
        f->setObjectName(QString::fromLatin1(nombre));
        f->Label1->setText(QString::fromUtf8(rotulo));
        f->SearchLookup->SetSearchField(QString::fromLatin1(campo));
        f->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
        f->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
        f->setFixedWidth(240);
        filtros->insertWidget(at++, f);
        return f;
    };
    const auto fecha = [&](TDEDateTimeSearch* d, const char* nombre, const char* rotulo, const char* criterio) {
        auto* l = new QLabel(QString::fromUtf8(rotulo), FiltrosPanel);
        l->setObjectName(QString::fromLatin1(nombre) + QStringLiteral("R"));
        l->setFixedWidth(l->fontMetrics().horizontalAdvance(l->text()) + 8);
        filtros->insertWidget(at++, l);
        d->setObjectName(QString::fromLatin1(nombre));
        d->SetSearchField(QStringLiteral("Fecha"));
        d->SetSearchCriteria(QString::fromLatin1(criterio));
        d->SetKind(TDEDateTimeSearch::TDateTimeKind::dtkDate);
        d->SetFormat(QStringLiteral("dd/MM/yyyy"));
        d->SetDateTime(Date());
        // The date starts at today but unchecked.
        d->SetChecked(false);
        filtros->insertWidget(at++, d);
        return d;
    };
    FiltrarPaciente = lookup("FiltrarPaciente", "Paciente", "Paciente");
    // The operator belongs with the class: "<=" here would also take in a movement at exactly
    // midnight of the following day.
    DTHasta = fecha(new THastaElDia(FiltrosPanel), "DTHasta", "Hasta el", "<");
    DTDesde = fecha(new TDEDateTimeSearch(FiltrosPanel), "DTDesde", "A partir de", ">=");
    FiltrarPrestador = lookup("FiltrarPrestador", "Prestador", "Prestador");
}

// FLigada is a QPointer, so an entity already destroyed reads null and the cast skips it.
void TFMovimientoCuenta::desligar()
{
    if (auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(FLigada.data())) m->FAccumChange = nullptr;
    FLigada = nullptr;
}

void TFMovimientoCuenta::SetDataEntity(TDataEntity* Value)
{
    // Must come before FLigada is replaced, or the old entity would go on refreshing this window.
    // Setting the same entity again keeps its link.
    if (Value != FLigada) desligar();
    TDEBaseForm::SetDataEntity(Value);
    // A null Value or an entity of another kind gives no parent, which leaves the name hidden and
    // the patient filter shown.
    auto* related = qobject_cast<TRelatedDataEntity*>(Value);
    TRelatedDataEntity* padre = related ? related->ParentEntity() : nullptr;
    NombrePaciente->SetDataSource(padre ? static_cast<DataSource*>(padre->Source.get()) : nullptr);
    NombrePaciente->setVisible(padre != nullptr);
    FiltrarPaciente->setVisible(padre == nullptr);
    updateEditAreaHeight();
    // Links only when the base has really taken Value as its current entity.
    if (auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(Value); m && DataEntity() == Value) {
        // Without this test, setting the same entity again would wrap the handler in one more
        // layer and refresh once more per change.
        if (FLigada != Value) {
            FLigada = Value;
            QPointer<TFMovimientoCuenta> self(this);
            // OnEntityChanged holds a single handler, so the one already there is kept and called
            // first; FAccumChange below is simply replaced.
            const TEntityNotify previo = m->OnEntityChanged;
            m->OnEntityChanged = [self, previo](TDataEntity* e) {
                if (previo) previo(e);
                if (self) self->RefrescarSituacion();
            };
            m->FAccumChange = [self] {
                if (self) self->RefrescarSituacion();
            };
        }
    }
    RefrescarSituacion();
}

// Asks isHidden() and not isVisible(), which is also false while the window itself is not shown
// and would make SavePrefs() store a collapse that never happened.
bool TFMovimientoCuenta::SaldosVisible() const { return !GBSituacion->isHidden(); }

// The refresh comes last because RefrescarSituacion() does nothing while the group is hidden; on
// expanding, it brings the labels up to date.
void TFMovimientoCuenta::SetSaldosVisible(bool Visible)
{
    GBSituacion->setVisible(Visible);
    GBSituacionC->setVisible(!Visible);
    updateEditAreaHeight();
    RefrescarSituacion();
}

void TFMovimientoCuenta::RefrescarSituacion()
{
    if (GBSituacion->isHidden()) return;
    auto* m = dynamic_cast<TEntidadMovimientoCuenta*>(DataEntity());
    // Without an entity, or with an inactive one, the labels show a zero amount instead of old
    // sums.
    const auto valor = [m](int i) { return m && m->Active() ? m->Acumulado(i) : 0.0; };
    try {
        // Each label is set as soon as its sum arrives. A failure at the third would leave two new
        // values beside three old ones, which is why the catch clears all five.
        LAcreditado->setText(moneda(valor(TEntidadMovimientoCuenta::Acreditado)));
        LDebitado->setText(moneda(valor(TEntidadMovimientoCuenta::Debitado)));
        LSaldo->setText(moneda(valor(TEntidadMovimientoCuenta::Saldo)));
        LCobrado->setText(moneda(valor(TEntidadMovimientoCuenta::Cobrado)));
        LACobrar->setText(moneda(valor(TEntidadMovimientoCuenta::ACobrar)));
    } catch (const std::exception& e) {
        // The window stays usable; the sums show again on the next change.
        for (QLabel* l : {LAcreditado, LDebitado, LSaldo, LCobrado, LACobrar}) l->clear();
        EntityLog(QStringLiteral("[MovimientoCuenta] situación: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool TFMovimientoCuenta::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PanelMontos && event->type() == QEvent::Resize) {
        // The right frame takes what the halving leaves over: at a width of 301 the left one gets
        // 150 and the right one 151, with no gap at the edge.
        const int mitad = PanelMontos->width() / 2, alto = DEFCredito->height();
        DEFCredito->setGeometry(0, 0, mitad, alto);
        DEFDebito->setGeometry(mitad, 0, PanelMontos->width() - mitad, alto);
        DEFCobrado->setGeometry(0, alto, mitad, alto);
    }
    // A style change counts too, as another style can draw a frame of another width.
    if (watched == GBSituacion && (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange)) {
        // The style's own frame counts towards the distance from the edge.
        const int marco = GBSituacion->width() - GBSituacion->contentsRect().right() - 1;
        QMargins m = GBSituacion->layout()->contentsMargins();
        // Sets the margins only when they differ, so that a resize does not lay the group out
        // again for nothing. A frame wider than the margin gives 0, not a negative value.
        if (m.right() != std::max(0, kMargenDerecho - marco)) {
            m.setRight(std::max(0, kMargenDerecho - marco));
            GBSituacion->layout()->setContentsMargins(m);
        }
    }
    // The events are only observed; the base still decides whether they are consumed.
    return TDEBaseForm::eventFilter(watched, event);
}

void TFMovimientoCuenta::SavePrefs()
{
    TDEBaseForm::SavePrefs();
    if (FPrefStore) FPrefStore->Save(objectName(), QStringLiteral("SaldosV"), SaldosVisible() ? QStringLiteral("-1") : QStringLiteral("0"));
}

// Accepts more spellings than SavePrefs() writes, in any case and with spaces around them: " True
// " shows the group. A missing or unknown value leaves the group as it is.
void TFMovimientoCuenta::LoadPrefs()
{
    TDEBaseForm::LoadPrefs();
    if (!FPrefStore) return;
    QString v;
    if (!FPrefStore->Load(objectName(), QStringLiteral("SaldosV"), v)) return;
    v = v.trimmed().toLower();
    if (v == QLatin1String("-1") || v == QLatin1String("1") || v == QLatin1String("true"))
        SetSaldosVisible(true);
    else if (v == QLatin1String("0") || v == QLatin1String("false"))
        SetSaldosVisible(false);
}
