/*
 * Adds to the base form the appointments' edit frames, a strip of filters and two actions, each of
 * which opens a further window. SetDataEntity binds the entity, fills the state lists at once or
 * on the next opening of the states' query, and then puts the actions into the popup menus. The
 * availability window comes from a factory set from outside, and whether it was open is stored on
 * closing and restored on showing. The receipt window is asked of the brokers once; issuing a
 * receipt starts a new row there and copies the current appointment into it. Both windows belong
 * to this form and go with it.
 */
#include "modules/clinical/turnos/UFTurno.h"

#include "modules/clinical/turnos/UETurno.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/frames/UDBComboSelectFrame.h"
#include "framework/frames/UDBDateTimePickerFrame.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDEDateTimeSearch.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>

using namespace qx;

QX_DEFINE_FORM_CLASS(TTurnoForm)

namespace {

// Starts empty and is emptied again by setting nullptr. While it is empty ADisponibilidad is
// disabled, and no new availability window can be made.
turnos::DisponibilidadFactory& disponibilidadFactory()
{
    static turnos::DisponibilidadFactory f;
    return f;
}

}  // namespace

void qx::turnos::SetDisponibilidadFactory(DisponibilidadFactory factory) { disponibilidadFactory() = std::move(factory); }

TTurnoForm::TTurnoForm() = default;

TTurnoForm::~TTurnoForm()
{
    // Goes first, so its destructor takes its hooks off the entity before this form's base is torn
    // down. The pointer is guarded: if the window was freed elsewhere, this deletes null, which
    // does nothing.
    delete FDisponF.data();
    // The receipt form is bound to FRecibo, so it must go before that entity is returned to its
    // broker.
    FFRecibo.reset();
    if (FRecibo)
        if (TEntityBroker* broker = FRecibo->MyEntityBroker() ? FRecibo->MyEntityBroker() : EntityBroker())
            broker->releaseEntity(FRecibo);
}

// The base runs first, because the grid, edit area, filter panel and action list used below are
// its own. The state lists stay empty here; they need an entity.
void TTurnoForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Turnos"));
    for (const char* column : {"Prestador", "Paciente", "Inicio", "Fin"}) DEGrid1->AddColumn(QString::fromLatin1(column));

    // The edit area starts with start, end and state; the other fields follow generated.
    auto top = [this](QWidget* frame, const char* name, int y) {
        frame->setObjectName(QString::fromLatin1(name));
        frame->move(0, y);
        AlignLayout::SetAlign(frame, TAlign::alTop);
    };
    DEFInicio = new TDEDateTimeFrame(EditArea());
    top(DEFInicio, "DEFInicio", 0);
    DEFInicio->Label1->setText(QStringLiteral("Inicio"));
    DEFInicio->SetDataField(0, QStringLiteral("Inicio"));
    DEFFin = new TDEDateTimeFrame(EditArea());
    top(DEFFin, "DEFFin", DEFInicio->height());
    DEFFin->Label1->setText(QStringLiteral("Fin"));
    DEFFin->SetDataField(0, QStringLiteral("Fin"));
    DEFEstado = new TDEDBComboValueFrame(EditArea());
    top(DEFEstado, "DEFEstado", DEFInicio->height() + DEFFin->height());
    DEFEstado->Label1->setText(QStringLiteral("Estado"));
    DEFEstado->SetDataField(0, QStringLiteral("Estado"));

    // Relies on the panel having a horizontal layout, as the cast is not checked. The widgets go
    // in at 0 to 6 in turn, which pushes whatever the base put there to the right; a new filter in
    // between shifts the later numbers.
    auto* filtros = static_cast<QHBoxLayout*>(FiltrosPanel->layout());
    FiltrarPaciente = new TDESearchLookupFrame(FiltrosPanel);
    FiltrarPaciente->setObjectName(QStringLiteral("FiltrarPaciente"));
    FiltrarPaciente->Label1->setText(QStringLiteral("Paciente"));
    // The search field is the appointments' column to filter, the lookup key is the number matched
    // against it, and the lookup search field is the name the user types.
    FiltrarPaciente->SearchLookup->SetSearchField(QStringLiteral("Paciente"));
    FiltrarPaciente->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    FiltrarPaciente->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    FiltrarPaciente->setFixedWidth(240);
    filtros->insertWidget(0, FiltrarPaciente);

    // The strip is one line high: the states' caption goes beside them, not above.
    LEstado = new QLabel(QStringLiteral("Estado"), FiltrosPanel);
    LEstado->setObjectName(QStringLiteral("LEstado"));
    // Text width plus 8 pixels, so the layout can neither cut nor stretch the caption.
    LEstado->setFixedWidth(LEstado->fontMetrics().horizontalAdvance(LEstado->text()) + 8);
    filtros->insertWidget(1, LEstado);
    FiltrarEstado = new TDERadioSearch(FiltrosPanel);
    FiltrarEstado->setObjectName(QStringLiteral("FiltrarEstado"));
    FiltrarEstado->setFlat(true);
    FiltrarEstado->setAccessibleName(QStringLiteral("Estado"));
    FiltrarEstado->SetSearchField(QStringLiteral("Estado"));
    // One column per item: the states side by side.
    if (auto* box = qobject_cast<QBoxLayout*>(FiltrarEstado->layout())) box->setDirection(QBoxLayout::LeftToRight);
    filtros->insertWidget(2, FiltrarEstado);

    FiltrarPrestador = new TDESearchLookupFrame(FiltrosPanel);
    FiltrarPrestador->setObjectName(QStringLiteral("FiltrarPrestador"));
    FiltrarPrestador->Label1->setText(QStringLiteral("Prestador"));
    FiltrarPrestador->SearchLookup->SetSearchField(QStringLiteral("Prestador"));
    FiltrarPrestador->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
    FiltrarPrestador->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
    FiltrarPrestador->setFixedWidth(240);
    filtros->insertWidget(3, FiltrarPrestador);

    // The strip takes its criteria from the panel's own children: the day's caption and its
    // two pickers sit there side by side.
    LDia = new QLabel(QStringLiteral("Día"), FiltrosPanel);
    LDia->setObjectName(QStringLiteral("LDia"));
    LDia->setFixedWidth(LDia->fontMetrics().horizontalAdvance(LDia->text()) + 8);
    filtros->insertWidget(4, LDia);
    DTDesde = new TDEDateTimeSearch(FiltrosPanel);
    DTDesde->setObjectName(QStringLiteral("DTDesde"));
    DTDesde->SetSearchField(QStringLiteral("Inicio"));
    DTDesde->SetFormat(QStringLiteral("dd/MM/yyyy"));
    DTDesde->SetChecked(false);
    filtros->insertWidget(5, DTDesde);
    DTHasta = new TDEDateTimeSearch(FiltrosPanel);
    DTHasta->setObjectName(QStringLiteral("DTHasta"));
    DTHasta->SetSearchField(QStringLiteral("fin"));
    // A strict upper bound: an appointment that ends exactly at the chosen moment is left out.
    // showEvent proposes the following day here.
    DTHasta->SetSearchCriteria(QStringLiteral("<"));
    DTHasta->SetKind(TDEDateTimeSearch::TDateTimeKind::dtkDate);
    DTHasta->SetFormat(QStringLiteral("dd/MM/yyyy"));
    DTHasta->SetChecked(false);
    filtros->insertWidget(6, DTHasta);

    ADisponibilidad = new TAction(this, QStringLiteral("ADisponibilidad"), ActionList1);
    ADisponibilidad->setCaption(QStringLiteral("&Disponibilidad"));
    ADisponibilidad->Category = QStringLiteral("PopUp");
    ADisponibilidad->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_D));
    ADisponibilidad->OnExecute = [this](TAction*) { ADisponibilidadExecute(); };
    // Asked again at each update, so the action follows a factory that is set or removed while the
    // window is open.
    ADisponibilidad->OnUpdate = [](TAction* a) { a->setEnabled(bool(disponibilidadFactory())); };
    ARecibir = new TAction(this, QStringLiteral("ARecibir"), ActionList1);
    ARecibir->setCaption(QStringLiteral("&Emitir Recibo"));
    ARecibir->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ARecibir->OnExecute = [this](TAction*) { ARecibirExecute(); };
    ARecibir->OnUpdate = [this](TAction*) { ARecibirUpdate(); };
}

void TTurnoForm::FormCreate()
{
    TDEBaseForm::FormCreate();
    // 36500 days are 100 years of 365 days, so both pickers reach back about a century from the
    // day the form is created.
    const QDate desde = QDate::currentDate().addDays(-36500);
    for (TDEDateTimeFrame* frame : {DEFInicio, DEFFin}) frame->DBDTPFecha->setMinimumDate(desde);
}

void TTurnoForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    auto* turno = dynamic_cast<TEntidadTurno*>(Value);
    // Goes on only if the base really took this entity and it is an appointment. Otherwise the
    // state combo is emptied, so it cannot offer the states of an earlier binding.
    if (!Value || DataEntity() != Value || Value->ClaseEntidad() != TEntidadTurno::Clase() || !turno) {
        DEFEstado->SetItems({});
        DEFEstado->SetValues({});
        return;
    }
    if (turno->QEstados->Active()) {
        LlenarEstados();
    } else {
        // Filled on the states' next open, once.
        auto previous = std::make_shared<DataSet::NotifyEvent>(turno->QEstados->AfterOpen);
        // The form may be closed before the query opens, so it is held by a guarded pointer. The
        // entity can be a plain pointer, since it owns the query that calls this handler.
        QPointer<TTurnoForm> self(this);
        turno->QEstados->AfterOpen = [self, previous, turno](DataSet& ds) {
            // Only locals from here on: putting the former handler back frees this closure.
            const DataSet::NotifyEvent keep = *previous;
            const QPointer<TTurnoForm> form = self;
            TEntidadTurno* const owner = turno;
            owner->QEstados->AfterOpen = keep;
            if (keep) keep(ds);
            if (form) form->LlenarEstados();
        };
    }
    // After the base has bound the entity, because that is when the sort popup is rebuilt without
    // these entries.
    addPopupEntries();
}

void TTurnoForm::addPopupEntries()
{
    // The sort popup is rebuilt on every binding.
    QList<TAction*> entries{ADisponibilidad};
    // The first binding already makes the receipt window here, hidden, to learn whether receipts
    // can be issued at all.
    if (FormReciboS()) entries << ARecibir;
    for (QMenu* menu : {PMFilBus, PMOrdenar})
        for (TAction* a : entries)
            if (!menu->actions().contains(a)) menu->addAction(a);
}

void TTurnoForm::LlenarEstados()
{
    auto* turno = dynamic_cast<TEntidadTurno*>(DataEntity());
    if (!turno || !turno->QEstados->Active()) return;
    // Both lists get one extra entry in front, so caption and value keep the same index after the
    // states are appended.
    QStringList items{QStringLiteral("Todos")};
    QStringList values{QString()};
    QStringList estados, codigos;
    qx::Query& q = *turno->QEstados;
    for (q.First(); !q.Eof(); q.Next()) {
        estados << q.FieldByName(QStringLiteral("Descripcion")).AsString();
        codigos << q.FieldByName(QStringLiteral("Codigo")).AsString();
    }
    q.First();
    // Emptied before refilling, as items and values are set by separate calls and new captions
    // would otherwise stand beside old codes for a moment.
    FiltrarEstado->SetItems({});
    FiltrarEstado->SetValues({});
    FiltrarEstado->SetItems(items + estados);
    FiltrarEstado->SetValues(values + codigos);
    // Wide enough for every state side by side; the strip clips what its window cannot show.
    // Measured with the fonts the buttons will show, before the strip lays them out.
    for (QWidget* b : FiltrarEstado->findChildren<QWidget*>()) b->ensurePolished();
    FiltrarEstado->ensurePolished();
    // Drops the size the layout had cached and works it out again; without this the minimum width
    // below could come from the former buttons.
    FiltrarEstado->layout()->invalidate();
    FiltrarEstado->layout()->activate();
    FiltrarEstado->setMinimumWidth(FiltrarEstado->minimumSizeHint().width());
    FiltrarEstado->updateGeometry();
    DEFEstado->SetItems(estados);
    DEFEstado->SetValues(codigos);
}

// A section apart from the window's own, so the flags of dependent windows do not mix with its
// other values.
QString TTurnoForm::childVisibleOwner() const { return objectName() + QStringLiteral("/ChildVisible"); }

void TTurnoForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    // A show by the window system, such as restoring from minimised, must not reset the day
    // filters the user has set.
    if (e->spontaneous()) return;
    QString visible;
    if (PrefStore() && PrefStore()->Load(childVisibleOwner(), QStringLiteral("Disponibilidad"), visible) &&
        visible == QLatin1String("1"))
        if (QWidget* w = Disponibilidad()) w->show();
    // Proposes today and tomorrow but leaves both unticked, so every show by the program begins
    // without a day filter.
    const TDateTime now = turnos::Now();
    DTDesde->SetDateTime(now);
    DTDesde->SetChecked(false);
    DTHasta->SetDateTime(now + 1);
    DTHasta->SetChecked(false);
}

void TTurnoForm::closeEvent(QCloseEvent* e)
{
    TDEBaseForm::closeEvent(e);
    // The base can refuse to close; then the availability window stays open and nothing is stored.
    if (!e->isAccepted()) return;
    // Read before the window is closed below; afterwards it would always be false, and the window
    // would not come back next time.
    const bool visible = FDisponF && FDisponF->isVisible();
    if (PrefStore())
        PrefStore()->Save(childVisibleOwner(), QStringLiteral("Disponibilidad"), visible ? QStringLiteral("1") : QStringLiteral("0"));
    // Hiding it in this way also makes it save its own preferences, while this form and its store
    // still exist.
    if (visible) FDisponF->close();
}

// Makes the window on first use, and again if it has been freed since. Returns nullptr when there
// is neither a window nor a factory, so callers test the result.
QWidget* TTurnoForm::Disponibilidad()
{
    if (!FDisponF)
        if (const turnos::DisponibilidadFactory& make = disponibilidadFactory()) FDisponF = make(this);
    return FDisponF;
}

void TTurnoForm::ADisponibilidadExecute()
{
    if (QWidget* w = Disponibilidad()) {
        w->show();
        w->raise();
    }
}

// Needs both brokers, a registered receipt entity and a form for it. Whatever the first call
// finds, nullptr included, is the answer for the life of this window, so the frequent calls from
// ARecibirUpdate stay cheap.
TDEBaseForm* TTurnoForm::FormReciboS()
{
    if (FReciboAsked) return FFRecibo.get();
    FReciboAsked = true;
    TEntityBroker* broker = EntityBroker();
    TDEFormBroker* forms = FormBroker();
    const QString clase = QStringLiteral("Recibo");
    if (!broker || !forms || !broker->EntityExists(clase)) return nullptr;
    TDataEntity* recibo = broker->getEntity(clase, TEntityType::etMain);
    if (!recibo) return nullptr;
    std::unique_ptr<TDEBaseForm> form = forms->getForm(clase, TEntityType::etMain);
    if (!form) {
        // The entity was already taken from the broker, so it has to go back when no form can show
        // it.
        broker->releaseEntity(recibo);
        return nullptr;
    }
    form->SetPrefSave(PrefStore());
    form->SetDataEntity(recibo);
    // Both members are set only once everything has succeeded, so a failed attempt leaves nothing
    // for the destructor to release.
    FRecibo = recibo;
    FFRecibo = std::move(form);
    return FFRecibo.get();
}

// Hides the action where receipts do not exist. Where they do, it is enabled only on a row that is
// not being edited, so a receipt is never copied from unposted values.
void TTurnoForm::ARecibirUpdate()
{
    TDEBaseForm* recibo = FormReciboS();
    ARecibir->setVisible(recibo != nullptr);
    TDataEntity* e = DataEntity();
    ARecibir->setEnabled(recibo && e && e->Source->State() == DataSetState::Browse && !e->Query->IsEmpty());
}

void TTurnoForm::ARecibirExecute()
{
    TDEBaseForm* form = FormReciboS();
    TDataEntity* turno = DataEntity();
    if (!form || !FRecibo || !turno) return;
    form->show();
    form->raise();
    if (!FRecibo->Active()) FRecibo->Open();
    // Copies only if the add action ran and left the query inserting; otherwise the values would
    // land in whichever receipt is current.
    if (!FRecibo->AAgregar->Execute() || FRecibo->Query->State() != DataSetState::Insert) return;
    auto from = [turno](const char* name) -> Field& { return turno->Query->FieldByName(QString::fromLatin1(name)); };
    auto to = [this](const char* name) -> Field& { return FRecibo->Query->FieldByName(QString::fromLatin1(name)); };
    to("Paciente").SetValue(from("Paciente").Value());
    // The receipt names this column differently: the appointment's Prestador goes into Medico, the
    // other two keep their names.
    to("Medico").SetValue(from("Prestador").Value());
    to("OSocial").SetValue(from("OSocial").Value());
    const auto formats = GlobalFormatSettings();
    const TDateTime inicio = from("Inicio").AsDateTime();
    const TDateTime fin = from("Fin").AsDateTime();
    // The day is taken from the start alone. An appointment from 9:00 to 9:20 ends in "de 9:00 a
    // 9:20", with the day and times in the user's short formats.
    to("Concepto").SetAsString(QStringLiteral("Turno del día %1, de %2 a %3")
                                   .arg(FormatDateTime(formats->ShortDateFormat, inicio),
                                        FormatDateTime(formats->ShortTimeFormat, inicio),
                                        FormatDateTime(formats->ShortTimeFormat, fin)));
    // The receipt is left unposted, with the focus on the field the user goes on from.
    form->SetFieldFocus(QStringLiteral("FPago"));
}
