/*
 * Builds the availability window in code and ties its grid to three sources of change: its own
 * controls, the owner window's entity and a second appointment entity taken from the broker.
 * Control changes go through AplicarControles, which hands start date, days and provider filter to
 * the grid; cell changes go through gridClicked, which fills the labels and the button.
 * AsignarTurno carries the selected cell the other way, into the owner's query. SetOwnerForm has
 * to come before an assignment or a load of preferences can do anything, because the query and the
 * store are both reached through the owner. Handlers replaced on the entities are kept and put
 * back by unhook.
 */
#include "modules/clinical/turnos/UFDisponibilidad.h"

#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UFTurno.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/ui/Actions.h"
#include "platform/ui/EditMask.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ShortcutDispatcher.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace qx;

namespace {

// The availability windows alive, so the module can free those left at unregistering.
QList<QPointer<TDisponibilidadForm>>& alive()
{
    // Built on first use. The entries turn null by themselves when a window is destroyed, so
    // readers must allow for null.
    static QList<QPointer<TDisponibilidadForm>> l;
    return l;
}

// Section the colours are read from; the window's own values are kept under its object name
// instead.
const QString kTurnos = QStringLiteral("Turnos");

// Gives 0 for whatever is not a positive whole number, so callers can treat 0 as "no value": " 15
// " gives 15, while an empty text, "0", "-3" and "abc" give 0.
int positive(const QString& text)
{
    std::int32_t n = 0;
    return TryStrToInt(text.trimmed(), n) && n > 0 ? n : 0;
}

}  // namespace

namespace qx::turnos {

// The window is made without a parent and already tied to its owner, so its hooks and preferences
// are in place when the factory returns. TTurnoForm keeps it in a guarded pointer and deletes it
// in its destructor.
void InstallDisponibilidadForms()
{
    SetDisponibilidadFactory([](TTurnoForm* owner) -> QWidget* {
        auto* f = new TDisponibilidadForm;
        f->SetOwnerForm(owner);
        return f;
    });
}

void RemoveDisponibilidadForms()
{
    // Cleared first, so no appointments' window can make another one while the existing ones are
    // being freed.
    SetDisponibilidadFactory(nullptr);
    // A copy, because each destructor takes its window out of alive() and would change the list
    // under the loop.
    const auto left = alive();
    for (const QPointer<TDisponibilidadForm>& f : left) delete f.data();
    alive().clear();
}

}  // namespace qx::turnos

// The grid is made before the actions and connections, since their handlers use it. No owner is
// known yet: until SetOwnerForm runs, AsignarTurno returns without effect.
TDisponibilidadForm::TDisponibilidadForm() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("DisponibilidadForm"));
    setWindowTitle(QStringLiteral("Disponibilidad"));
    alive().append(this);
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Desde:"), this));
    DTPDesde = new QDateEdit(this);
    DTPDesde->setObjectName(QStringLiteral("DTPDesde"));
    DTPDesde->setCalendarPopup(true);
    DTPDesde->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Today by the module's clock; LoadPrefs replaces it when a readable start date is stored. The
    // grid gets the date later, through AplicarControles or LoadPrefs.
    DTPDesde->setDate(ToQDate(turnos::Now()));
    top->addWidget(DTPDesde);
    top->addWidget(new QLabel(QString::fromUtf8("Días:"), this));
    EDias = new QLineEdit(this);
    EDias->setObjectName(QStringLiteral("EDias"));
    // Two places, so 99 days at most. A field left blank counts as 0, and AplicarControles then
    // keeps the grid's present number.
    EDias->setInputMask(EditMask(QStringLiteral("99")).inputMask());
    EDias->setText(QStringLiteral("15"));
    EDias->setMaximumWidth(40);
    top->addWidget(EDias);
    top->addStretch(1);
    BuscarPrestador = new TDESearchLookupFrame(this);
    BuscarPrestador->setObjectName(QStringLiteral("BuscarPrestador"));
    BuscarPrestador->Label1->setText(QStringLiteral("Prestador:"));
    BuscarPrestador->setMinimumWidth(320);
    top->addWidget(BuscarPrestador);
    box->addLayout(top);

    Grid = new TDisponibilidadGrid(this);
    Grid->SetDayLabel(QString::fromUtf8("Día"));
    Grid->SetHourLabel(QStringLiteral("Hora"));
    box->addWidget(Grid, 1);

    auto* bottom = new QHBoxLayout;
    LFechaHora = new QLabel(this);
    LFechaHora->setObjectName(QStringLiteral("LFechaHora"));
    LFechaHora->setMinimumWidth(120);
    LPrestadores = new QLabel(this);
    LPrestadores->setObjectName(QStringLiteral("LPrestadores"));
    LPrestadores->setWordWrap(true);
    BEntregar = new QPushButton(QStringLiteral("&Entregar"), this);
    BEntregar->setObjectName(QStringLiteral("BEntregar"));
    // Stays off until gridClicked finds a cell that has providers.
    BEntregar->setEnabled(false);
    bottom->addWidget(LFechaHora);
    bottom->addWidget(LPrestadores, 1);
    bottom->addWidget(BEntregar);
    box->addLayout(bottom);

    ActionList1 = new TActionList(this, QStringLiteral("ActionList1"));
    // Makes an action in ActionList1. The callback is copied into OnExecute, so it outlives this
    // constructor.
    auto action = [this](const char* name, const QString& caption, QKeySequence key, std::function<void()> run) {
        auto* a = new TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(caption);
        a->setShortCut(key);
        a->OnExecute = [run](TAction*) { run(); };
        return a;
    };
    ASalir = action("ASalir", QStringLiteral("Sa&lir"), QKeySequence(Qt::CTRL | Qt::Key_L), [this] { close(); });
    AActualizar = action("AActualizar", QStringLiteral("Actuali&zar"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { Grid->Reset(); });
    AMostrarPrincipal = action("AMostrarPrincipal", QStringLiteral("Mostrar &Principal"), QKeySequence(Qt::CTRL | Qt::Key_F2), [] {
        // The host's main window.
        QWidget* w = nullptr;
        // A window counts as the main one by its object name or by being a QMainWindow; with
        // several matches the last one in the list is shown.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("MainForm") || qobject_cast<QMainWindow*>(t)) w = t;
        if (w) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
    // Only while the owner's query is browsing, so the action is off during an edit or insert and
    // when there is no owner entity.
    AMostrarPrincipal->OnUpdate = [this](TAction* a) {
        TDataEntity* e = ownerEntity();
        a->setEnabled(e && e->Query->State() == DataSetState::Browse);
    };
    AAsignarTurno = action("AAsignarTurno", QStringLiteral("Entregar &Turno"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] { AsignarTurno(); });
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(AActualizar);
    PopupMenu1->addAction(AAsignarTurno);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ASalir);
    // Has no caption and is not put in the menu: it is there for its shortcut, and opens the menu
    // at the grid's top left corner.
    AMostrarPopUp = action("AMostrarPopUp", QString(), QKeySequence(Qt::CTRL | Qt::Key_F6),
                           [this] { PopupMenu1->popup(Grid->mapToGlobal(QPoint(0, 0))); });

    // Ctrl+F6 before any control; Ctrl+A leaves a focused text editor its select-all.
    FShortCuts = new ShortcutDispatcher(this);
    FShortCuts->AddActionList(QStringLiteral("Acciones"), ActionList1);
    // Paired with Unregister in the destructor, which keeps the updater from working on a list
    // that is gone.
    ActionUpdater::instance().Register(ActionList1);

    connect(Grid, &QAbstractItemView::clicked, this, [this] { gridClicked(); });
    // A cell reached with the keyboard is shown as a clicked one.
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { gridClicked(); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { Guarded([this] { AsignarTurno(); }); });
    connect(BEntregar, &QPushButton::clicked, this, [this] { Guarded([this] { AsignarTurno(); }); });
    // A refresh can change what the selected cell holds without moving the selection, so labels
    // and button are worked out again.
    Grid->OnRefreshed = [this] { gridClicked(); };
    connect(DTPDesde, &QDateEdit::editingFinished, this, [this] { Guarded([this] { AplicarControles(); }); });
    // Enter in either field applies the controls through eventFilter. EDias has no other signal
    // connected: a typed number of days waits for Enter or for the next call of AplicarControles.
    DTPDesde->installEventFilter(this);
    EDias->installEventFilter(this);

    // The provider search, while providers exist: by number, showing the full name.
    if (TDataEntity* p = Grid->Prestador(); p && p->MyEntityBroker()) {
        // Taken from the broker for this window's search alone and given back with releaseEntity
        // in the destructor.
        FLookupPrestador = p->MyEntityBroker()->getEntity(QStringLiteral("Prestador"), TEntityType::etLookup);
        if (FLookupPrestador) {
            FLookupPrestador->SetDoCalcLookups(true);
            BuscarPrestador->SearchLookup->SetLookupEntity(FLookupPrestador);
            BuscarPrestador->SearchLookup->SetLookupKeyField(QStringLiteral("DNI"));
            BuscarPrestador->SearchLookup->SetLookupSearchField(QStringLiteral("NombreCompleto"));
            // After the frame's own handlers, which show the provider's name or clear it.
            BuscarPrestador->SearchLookup->OnFound = [this, shown = BuscarPrestador->SearchLookup->OnFound](
                                                         QObject* sender, const Variant& key, const Variant& search) {
                if (shown) shown(sender, key, search);
                Guarded([this] { AplicarControles(); });
            };
            BuscarPrestador->SearchLookup->OnFail = [this, cleared = BuscarPrestador->SearchLookup->OnFail](QObject* sender) {
                if (cleared) cleared(sender);
                Guarded([this] { AplicarControles(); });
            };
        }
    }
    // Without a provider lookup the search is hidden, and AplicarControles leaves the filter
    // alone.
    BuscarPrestador->setVisible(FLookupPrestador != nullptr);
    resize(900, 520);
}

TDisponibilidadForm::~TDisponibilidadForm()
{
    // Set before anything is taken apart: a late signal or entity notice that reaches
    // AplicarControles then returns at once instead of using the grid.
    FDestroying = true;
    ActionUpdater::instance().Unregister(ActionList1);
    // The handlers on the entities capture this window, so they must be off before it goes.
    unhook();
    if (FLookupPrestador)
        if (TEntityBroker* b = FLookupPrestador->MyEntityBroker()) b->releaseEntity(FLookupPrestador);
    // Has to happen here, while the guarded pointer still equals this; later the base destructor
    // would have cleared it. The second call drops entries that are already null.
    alive().removeAll(this);
    alive().removeAll(nullptr);
}

TDataEntity* TDisponibilidadForm::ownerEntity() const { return FOwner ? FOwner->DataEntity() : nullptr; }

// Puts both saved handlers back and releases the second appointment entity. Entities that have
// died meanwhile show as null and are skipped, so it can be called repeatedly or with nothing
// hooked.
void TDisponibilidadForm::unhook()
{
    if (FOwnerEntity) FOwnerEntity->OnDataSetChange = FOldDataSetChange;
    FOwnerEntity = nullptr;
    FOldDataSetChange = nullptr;
    if (FTurno) {
        FTurno->OnEntityChanged = FOldTurnoChanged;
        if (TEntityBroker* b = FTurno->MyEntityBroker()) b->releaseEntity(FTurno);
    }
    FTurno = nullptr;
    FOldTurnoChanged = nullptr;
}

void TDisponibilidadForm::SetOwnerForm(TTurnoForm* Owner)
{
    // Before the new owner is stored: setting the same owner again would otherwise save this
    // window's own handler as the former one and chain it to itself.
    unhook();
    FOwner = Owner;
    TDataEntity* e = ownerEntity();
    // An owner without an entity is remembered, but nothing is hooked and no preferences are
    // loaded.
    if (!e) return;
    FOwnerEntity = e;
    FOldDataSetChange = e->OnDataSetChange;
    // The former handler is also copied into the closure, so the chain does not depend on the
    // member. The grid is brought up to date before that handler runs.
    e->OnDataSetChange = [this, old = FOldDataSetChange](TDataEntity* s) {
        Guarded([this] { AplicarControles(); });
        if (old) old(s);
    };
    // The entity's own broker comes first, the general one only when it has none. The instance
    // taken here is separate from the owner's, and unhook must release it.
    if (TEntityBroker* b = e->MyEntityBroker() ? e->MyEntityBroker() : EntityBroker()) {
        FTurno = b->getEntity(TEntidadTurno::Clase(), TEntityType::etOther);
        if (FTurno) {
            FOldTurnoChanged = FTurno->OnEntityChanged;
            FTurno->OnEntityChanged = [this, old = FOldTurnoChanged](TDataEntity* s) {
                Guarded([this] { Grid->Reset(); });
                if (old) old(s);
            };
        }
    }
    LoadPrefs();
}

// Safe to call repeatedly: date and days are set each time, but the provider filter is touched
// only when its number changes.
void TDisponibilidadForm::AplicarControles()
{
    if (FDestroying) return;
    Grid->SetStartDate(DTPDesde->date());
    const int dias = positive(EDias->text());
    // An empty or zero number of days keeps the present one: with 15 in the grid, "0" leaves 15.
    Grid->SetNumDays(dias ? dias : Grid->NumDays());
    // Visibility alone would not do as a test, because the search frame also counts as not visible
    // while the whole window is hidden; the missing lookup decides.
    if (!BuscarPrestador->isVisible() && !FLookupPrestador) return;
    // Only a positive number filters; anything else shows every provider again.
    const int dni = positive(BuscarPrestador->SearchLookup->text());
    // Saves a new query and a grid reset when the number is the same, for example while a name is
    // being typed and the value stays 0.
    if (dni == FFiltroPrestador) return;
    FFiltroPrestador = dni;
    try {
        if (TEntidadDisponibilidadTurno* d = Grid->Disponibilidad()) {
            d->FilterPrestador(dni);
            Grid->Reset();
        }
    } catch (const std::exception&) {
        // the grid keeps what it shows
    }
}

void TDisponibilidadForm::gridClicked()
{
    const QDate dia = Grid->SelectedDate();
    const int minuto = Grid->SelectedTime();
    // No valid day or a negative minute means that no usable cell is selected, so old labels must
    // not stay.
    if (!dia.isValid() || minuto < 0) {
        LFechaHora->clear();
        LPrestadores->clear();
        BEntregar->setEnabled(false);
        return;
    }
    // The grid counts minutes from midnight and a date counts days, hence 1440: minute 570 adds
    // 0.3958 of a day and shows as 09:30. In this format "nn" is minutes and "mm" the month.
    LFechaHora->setText(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), FromQDate(dia) + minuto / 1440.0));
    const QString prestadores = Grid->SelectedPrestadores();
    LPrestadores->setText(prestadores);
    BEntregar->setEnabled(!prestadores.isEmpty());
}

// Only fills fields and never posts, so the user can still complete or cancel the appointment. The
// order is start, provider, end.
void TDisponibilidadForm::AsignarTurno()
{
    TDataEntity* e = ownerEntity();
    if (!e || !Grid->SelectedDate().isValid() || Grid->SelectedTime() < 0) return;
    qx::Query& q = *e->Query;
    // An appointment already being inserted or edited receives the cell. In another state a new
    // one is begun, after opening the query if needed, since a closed query cannot insert.
    if (q.State() != DataSetState::Insert && q.State() != DataSetState::Edit) {
        if (!q.Active()) e->Open();
        q.Insert();
    }
    const TDateTime inicio = FromQDate(Grid->SelectedDate()) + Grid->SelectedTime() / 1440.0;
    q.FieldByName(QStringLiteral("INICIO")).SetAsDateTime(inicio);
    int minutos = 0;
    // The grid's own provider instance: the appointment's lookup entity keeps its row.
    if (TDataEntity* p = Grid->Prestador()) {
        Field& prestador = q.FieldByName(QStringLiteral("PRESTADOR"));
        // An empty provider reads as 0, and anything below 1 counts as none chosen.
        const int actual = prestador.IsNull() ? 0 : prestador.AsInteger();
        // The cell's provider by number; the appointment's own otherwise.
        const int dni = actual < 1 ? Grid->SelectedPrestadorDNI() : actual;
        if (dni > 0) {
            try {
                if (!p->Active()) p->Open();
                // The provider is written only when its row is found, and a DURTURNO that is empty
                // or not above 0 is passed over. With 20 there, a 9:00 start ends at 9:20.
                if (p->Query->Locate(QStringLiteral("DNI"), dni)) {
                    const Field* d = p->Query->FindField(QStringLiteral("DURTURNO"));
                    if (d && !d->IsNull() && d->AsInteger() > 0) minutos = d->AsInteger();
                    if (actual < 1) prestador.SetAsInteger(dni);
                }
            } catch (const std::exception&) {
                // the settings' length below
            }
        }
    }
    // Also reached when there is no provider, no row or an error above. With the default of 15,
    // 9:00 ends at 9:15.
    if (minutos <= 0) minutos = turnos::CurrentAjustes().DurTurno;
    // Written last, so the length found here wins over an end the entity may have derived from the
    // new start.
    q.FieldByName(QStringLiteral("FIN")).SetAsDateTime(inicio + minutos / 1440.0);
    if (FOwner) {
        FOwner->show();
        FOwner->raise();
        FOwner->activateWindow();
        const Field* paciente = q.FindField(QStringLiteral("PACIENTE"));
        // A PACIENTE field that is missing or hidden cannot take the focus, so the notes get it.
        const QString campo = paciente && paciente->Visible() ? QStringLiteral("PACIENTE") : QStringLiteral("OBSERVACIONES");
        // After the window has followed the new state (a fresh insert enables its editors).
        QPointer<TTurnoForm> owner = FOwner;
        QMetaObject::invokeMethod(
            owner,
            [owner, campo] {
                Guarded([&] {
                    if (!owner) return;
                    // The focus goes only to the active window.
                    if (!owner->isActiveWindow()) QApplication::setActiveWindow(owner);
                    owner->SetFieldFocus(campo);
                });
            },
            Qt::QueuedConnection);
    }
}

bool TDisponibilidadForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == DTPDesde || watched == EDias) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and keypad Enter both apply. The event still goes on to the base, so the field
        // handles the key as usual.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) Guarded([this] { AplicarControles(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TDisponibilidadForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Picker and grid can differ on showing, since the constructor dates only the picker; equal
    // dates spare the refresh.
    if (DTPDesde->date() != Grid->StartDate()) Guarded([this] { AplicarControles(); });
}

void TDisponibilidadForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Spontaneous hides come from the window system, such as minimising; only a hide by the
    // program saves.
    if (!e->spontaneous()) SavePrefs();
}

// Each stored value stands alone: one that is missing or unreadable leaves the present setting,
// and the others are still read.
void TDisponibilidadForm::LoadPrefs()
{
    IPrefStore* s = FOwner ? FOwner->PrefStore() : nullptr;
    if (!s) return;
    // Colours are stored as whole numbers in text form; otherwise the grid's own colour is passed
    // back unchanged.
    auto color = [s](const char* item, TColor current) {
        QString v;
        std::int32_t c = 0;
        return s->Load(kTurnos, QString::fromLatin1(item), v) && TryStrToInt(v.trimmed(), c) ? TColor(c) : current;
    };
    Grid->SetColors(color("DispUnusedColor", Grid->UnusedColor), color("DispAvailColor", Grid->AvailableColor),
                    color("DispUsedColor", Grid->UsedColor), color("DispOverlapColor", Grid->OverlappedColor),
                    color("DispFixedColor", Grid->FixedColor));
    const QString owner = objectName();
    QString v;
    if (s->Load(owner, QStringLiteral("Dias"), v) && positive(v)) {
        EDias->setText(v.trimmed());
        Grid->SetNumDays(positive(v));
    }
    if (s->Load(owner, QStringLiteral("Desde"), v)) {
        TDateTime d = 0;
        if (TryStrToDate(v.trimmed(), d)) {
            QDate desde = ToQDate(d);
            const QDate hoy = ToQDate(turnos::Now());
            // A start in the past is raised to today, while a later one is kept: stored three days
            // ago it becomes today, stored for next week it stays.
            if (desde < hoy) desde = hoy;
            DTPDesde->setDate(desde);
            Grid->SetStartDate(desde);
        }
    }
    if (s->Load(owner, QStringLiteral("WindowState"), v)) {
        std::int32_t st = 0;
        if (TryStrToInt(v.trimmed(), st)) setWindowState(Qt::WindowStates(st));
    }
    if (s->Load(owner, QStringLiteral("SizePos"), v)) {
        const QStringList parts = v.split(QLatin1Char(','));
        // Fallback for each missing or unreadable part. With a window 520 high, "40,60,100" gives
        // position 40,60, width 200 because of the lower limit, and height 520.
        const int cur[4] = {x(), y(), width(), height()};
        int val[4];
        for (int i = 0; i < 4; ++i) {
            std::int32_t n = 0;
            val[i] = i < parts.size() && TryStrToInt(parts[i].trimmed(), n) ? n : cur[i];
        }
        move(val[0], val[1]);
        resize(std::max(200, val[2]), std::max(150, val[3]));
    }
}

// Needs the owner for its store; once the owner is gone nothing is written. The keys and the order
// x, y, width, height must match LoadPrefs.
void TDisponibilidadForm::SavePrefs()
{
    IPrefStore* s = FOwner ? FOwner->PrefStore() : nullptr;
    if (!s) return;
    const QString owner = objectName();
    s->Save(owner, QStringLiteral("Dias"), EDias->text().trimmed());
    // Goes out as text in the short date format, and LoadPrefs reads it back with TryStrToDate.
    s->Save(owner, QStringLiteral("Desde"), FormatDateTime(GlobalFormatSettings()->ShortDateFormat, FromQDate(DTPDesde->date())));
    s->Save(owner, QStringLiteral("WindowState"), QString::number(int(windowState())));
    s->Save(owner, QStringLiteral("SizePos"), QStringLiteral("%1,%2,%3,%4").arg(x()).arg(y()).arg(width()).arg(height()));
}
