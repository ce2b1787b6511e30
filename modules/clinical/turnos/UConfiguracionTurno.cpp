/*
 * Builds the appointment settings page and moves its values between three places: the widgets, the
 * preference store FPrefS and the shared copy that the rest of the module reads. LoadConfig fills
 * the widgets from the store and SaveConfig writes their texts back, while refresh() turns those
 * texts into numbers and replaces the shared copy. Code that changes a widget therefore has to end
 * in refresh(), directly or through the signals connected in the constructor. The widgets belong
 * to the thread of the page; other threads go through the installed settings function, which
 * copies under the mutex.
 */
#include "modules/clinical/turnos/UConfiguracionTurno.h"

#include "modules/clinical/turnos/DispSpans.h"
#include "modules/clinical/turnos/UEDisponibilidad.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/Conversions.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <mutex>

using namespace qx;

TConfiguracionTurnosForm* ConfiguracionTurnosForm = nullptr;

namespace {

// Index 0 is Sunday. These short names become part of the stored keys through DiaOwner, so
// changing one leaves the hours already saved under the former key unread.
const char* const kCortos[7] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
const char* const kLargos[7] = {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"};
// In the order of grid rows 1 to 4: morning entry, morning exit, afternoon entry, afternoon exit.
// Item r belongs to row r + 1, and also to the second index of Ajustes::Horas.
const char* const kItems[4] = {"me", "ms", "te", "ts"};
// The keys, the captions and the defaults share one index, which is also the panel's tag and the
// argument of PanelColor. refresh() ties each index to a field, so a new order must be applied in
// all four places.
const char* const kColorKeys[5] = {"DispFixedColor", "DispAvailColor", "DispUsedColor", "DispOverlapColor",
                                   "DispUnusedColor"};
const char* const kColorCaptions[5] = {"Datos de referencia", "Turnos disponibles", "Turnos entregados", "Turnos solapados",
                                       "No utilizado"};
const TColor kColorDefaults[5] = {clBtnFace, clWindow, clGradientActiveCaption, clHighlight, clAppWorkSpace};
const char* const kHorarioInvalido = "El valor no corresponde a un horario válido";
const char* const kEliminar = "¿Desea eliminar toda la información existente de disponibilidad de turnos?";

const QString kTurnos = QStringLiteral("Turnos");

QString U(const char* s) { return QString::fromUtf8(s); }

// Minutes of the day of a cell's text; 0 when empty or not a time.
int minutos(const QString& text, bool* valido = nullptr)
{
    // A time is a fraction of a day, so a value of 1 or more is refused as not being a time of
    // day. "08:30" gives 510 minutes.
    const QString t = text.trimmed();
    TDateTime v = 0;
    const bool ok = !t.isEmpty() && TryStrToTime(t, v) && v >= 0 && v < 1;
    // An empty cell is valid and still returns 0, the same number as "00:00"; only this flag tells
    // a bad text from an empty one.
    if (valido) *valido = t.isEmpty() || ok;
    return ok ? turnos::MinuteOfDay(v) : 0;
}

// The fallback covers empty text as well as text that is not a whole number; a readable number is
// returned as it is, negative ones included.
int numero(const QString& text, int fallback)
{
    std::int32_t n = 0;
    return TryStrToInt(text.trimmed(), n) ? n : fallback;
}

}  // namespace

// Held by shared pointer from both the page and the installed settings function, so a thread that
// is inside that function still has a live mutex and values when the page is destroyed.
struct TConfiguracionTurnosForm::Shared {
    mutable std::mutex mutex;
    turnos::Ajustes valores;
};

TMaskedEdit::TMaskedEdit(const QString& mask, QWidget* parent) : QLineEdit(parent), mask_(mask)
{
    // The mask goes in before the text, so that the text is laid out against it.
    setInputMask(mask_.inputMask());
    setStored(QString());
}

std::function<std::optional<QColor>(const QColor&)>& TConfiguracionTurnosForm::ColorDialog()
{
    static std::function<std::optional<QColor>(const QColor&)> f;
    return f;
}

QString TConfiguracionTurnosForm::DiaOwner(int dia)
{
    // Day 2 gives "Turnos/lun"; a day outside 1 to 7 gives an empty owner instead of reading past
    // the table.
    return dia >= 1 && dia <= 7 ? QStringLiteral("Turnos/") + U(kCortos[dia - 1]) : QString();
}

int TConfiguracionTurnosForm::DuracionDe(const QString& text)
{
    // Never 0: a new appointment would end at its start and a slot loop take no step.
    const int n = numero(text, 0);
    return n > 0 ? n : 30;
}

TConfiguracionTurnosForm::TConfiguracionTurnosForm(QWidget* owner)
    : TConfiguracionModuloForm(owner), FShared(std::make_shared<Shared>())
{
    setObjectName(QStringLiteral("ConfiguracionTurnosForm"));
    setWindowTitle(kTurnos);
    resize(820, 500);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);
    PageControl1 = new QTabWidget(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    box->addWidget(PageControl1);

    // "&Turnos"
    auto* tab1 = new QWidget(PageControl1);
    tab1->setObjectName(QStringLiteral("TSTurnos"));
    PageControl1->addTab(tab1, QStringLiteral("&Turnos"));
    auto* v1 = new QVBoxLayout(tab1);
    auto* gHorario = new QGroupBox(QStringLiteral("Horario de atención"), tab1);
    auto* gh = new QVBoxLayout(gHorario);
    // Headers hidden and sizes set before the cells exist: the view then never measures header
    // captions it does not show.
    SGHorario = new QTableWidget(gHorario);
    SGHorario->setObjectName(QStringLiteral("SGHorario"));
    SGHorario->horizontalHeader()->hide();
    SGHorario->verticalHeader()->hide();
    SGHorario->horizontalHeader()->setDefaultSectionSize(60);
    SGHorario->verticalHeader()->setDefaultSectionSize(20);
    SGHorario->horizontalHeader()->setMinimumSectionSize(20);
    SGHorario->verticalHeader()->setMinimumSectionSize(16);
    SGHorario->setRowCount(5);
    SGHorario->setColumnCount(9);
    // All 45 cells get an item, because refresh(), LoadConfig and SaveConfig use item() without a
    // null check. Row 0 and columns 0 and 1 are captions: enabled only, so they can be neither
    // edited nor selected.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 9; ++c) {
            auto* item = new QTableWidgetItem;
            if (r == 0 || c < 2) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            SGHorario->setItem(r, c, item);
        }
    // Weekdays start at column 2, so a zero-based day d sits in column d + 2.
    for (int d = 0; d < 7; ++d) SGHorario->item(0, d + 2)->setText(U(kLargos[d]));
    SGHorario->item(1, 0)->setText(QString::fromUtf8("Mañana"));
    SGHorario->item(3, 0)->setText(QStringLiteral("Tarde"));
    for (int r = 1; r <= 4; ++r)
        SGHorario->item(r, 1)->setText(r % 2 ? QStringLiteral("Entrada") : QStringLiteral("Salida"));
    // Cells of 60 by 20, wider where a caption needs it; the whole grid in view. Only the cells
    // are measured: the hidden header's one-digit captions are always narrower than they.
    const QAbstractItemView* cells = SGHorario;
    // Called through the base class because QTableView makes sizeHintForColumn protected. A hint
    // of 40 gives the minimum of 60, a hint of 71 gives 77.
    for (int c = 0; c < 9; ++c) SGHorario->setColumnWidth(c, std::max(60, cells->sizeHintForColumn(c) + 6));
    SGHorario->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SGHorario->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SGHorario->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    SGHorario->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the scroll bars off, anything outside the fixed size could not be reached, so the width
    // adds up the real columns and both frame edges. Rows of 20 make a height of 100 plus the
    // frame.
    int ancho = 2 * SGHorario->frameWidth();
    for (int c = 0; c < 9; ++c) ancho += SGHorario->columnWidth(c);
    SGHorario->setFixedSize(ancho, 5 * SGHorario->rowHeight(0) + 2 * SGHorario->frameWidth());
    gh->addWidget(SGHorario, 0, Qt::AlignHCenter);
    LError = new QLabel(U(kHorarioInvalido), gHorario);
    LError->setObjectName(QStringLiteral("LError"));
    LError->setAlignment(Qt::AlignCenter);
    LError->hide();
    gh->addWidget(LError);
    v1->addWidget(gHorario);

    auto* gDur = new QGroupBox(QString::fromUtf8("Duración del turno"), tab1);
    auto* gd = new QVBoxLayout(gDur);
    EDuracion = new TMaskedEdit(QStringLiteral("99 minutos;0;0"), gDur);
    EDuracion->setObjectName(QStringLiteral("EDuracion"));
    gd->addWidget(EDuracion);
    v1->addWidget(gDur);

    auto* gContacto = new QGroupBox(QString::fromUtf8("Información de contacto a mostrar en turno impreso"), tab1);
    auto* fc = new QFormLayout(gContacto);
    ETelefono = new QLineEdit(gContacto);
    ETelefono->setObjectName(QStringLiteral("ETelefono"));
    ECorreo = new QLineEdit(gContacto);
    ECorreo->setObjectName(QStringLiteral("ECorreo"));
    EDireccion = new QLineEdit(gContacto);
    EDireccion->setObjectName(QStringLiteral("EDireccion"));
    fc->addRow(QString::fromUtf8("Teléfono:"), ETelefono);
    fc->addRow(QString::fromUtf8("Correo electrónico:"), ECorreo);
    fc->addRow(QString::fromUtf8("Dirección:"), EDireccion);
    v1->addWidget(gContacto);
    v1->addStretch(1);

    // "&Disponibilidad"
    auto* tab2 = new QWidget(PageControl1);
    tab2->setObjectName(QStringLiteral("TSDisponibilidad"));
    PageControl1->addTab(tab2, QStringLiteral("&Disponibilidad"));
    auto* v2 = new QVBoxLayout(tab2);
    auto* f2 = new QFormLayout;
    // The backslash keeps the "a" of "días" as a plain letter; without it the mask would take it
    // for an input position.
    EAntiguedad = new TMaskedEdit(QString::fromUtf8("999 dí\\as;0;0"), tab2);
    EAntiguedad->setObjectName(QStringLiteral("EAntiguedad"));
    EAnticipacion = new TMaskedEdit(QString::fromUtf8("9999 dí\\as;0;0"), tab2);
    EAnticipacion->setObjectName(QStringLiteral("EAnticipacion"));
    CBGenerar = new QCheckBox(tab2);
    CBGenerar->setObjectName(QStringLiteral("CBGenerar"));
    f2->addRow(QString::fromUtf8("Antigüedad máxima:"), EAntiguedad);
    f2->addRow(QString::fromUtf8("Anticipación máxima:"), EAnticipacion);
    f2->addRow(QStringLiteral("Generar anticipadamente:"), CBGenerar);
    v2->addLayout(f2);
    AEliminar = new TAction(this, QStringLiteral("AEliminar"), ActionList1);
    AEliminar->setText(QStringLiteral("Eliminar disponibilidad"));
    // Deletion hangs on the action, and the button only executes it, so both ways in share the
    // same question and clean-up.
    AEliminar->OnExecute = [this](TAction*) { AEliminarExecute(); };
    BEliminar = new QPushButton(AEliminar->text(), tab2);
    BEliminar->setObjectName(QStringLiteral("BEliminar"));
    connect(BEliminar, &QPushButton::clicked, this, [this] { AEliminar->Execute(); });
    v2->addWidget(BEliminar, 0, Qt::AlignLeft);
    auto* gColores = new QGroupBox(QStringLiteral("Colores"), tab2);
    gColores->setObjectName(QStringLiteral("GBColores"));
    auto* gc = new QGridLayout(gColores);
    // SetPanelColor calls refresh(), which returns at once until Paneles[4] is set. On the last
    // turn it runs in full, so each widget that refresh() reads must have been created before this
    // loop.
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(U(kColorCaptions[i]), gColores);
        panel->setObjectName(QStringLiteral("PColor%1").arg(i));
        panel->setProperty("Tag", i);
        panel->setAutoFillBackground(true);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameShape(QFrame::Panel);
        panel->setMinimumHeight(22);
        auto* boton = new QPushButton(QStringLiteral("..."), gColores);
        boton->setObjectName(QStringLiteral("BColor%1").arg(i));
        boton->setProperty("Tag", i);
        boton->setFixedWidth(28);
        gc->addWidget(panel, i, 0);
        gc->addWidget(boton, i, 1);
        Paneles[std::size_t(i)] = panel;
        Botones[std::size_t(i)] = boton;
        SetPanelColor(i, kColorDefaults[i]);
        connect(boton, &QPushButton::clicked, this, [this, i] { colorClicked(i); });
    }
    v2->addWidget(gColores);
    v2->addStretch(1);

    // Connected after the captions are written, so filling the grid above does not run
    // cellChanged.
    connect(SGHorario, &QTableWidget::cellChanged, this, [this](int r, int c) { cellChanged(r, c); });
    // textEdited comes only from typing, so setStored here does not call this handler again. A
    // typed 75 becomes 60; texts set by the program do not pass through this cap.
    connect(EDuracion, &QLineEdit::textEdited, this, [this] {
        if (numero(EDuracion->stored(), 0) > 60) EDuracion->setStored(QStringLiteral("60"));
        refresh();
    });
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (QLineEdit* e :
         {static_cast<QLineEdit*>(EAntiguedad), static_cast<QLineEdit*>(EAnticipacion), ETelefono, ECorreo, EDireccion})
        connect(e, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(EDuracion, &QLineEdit::textChanged, this, [this] { refresh(); });
    // How far ahead to generate can be edited only while background generation is on.
    connect(CBGenerar, &QCheckBox::toggled, this, [this](bool on) {
        EAnticipacion->setReadOnly(!on);
        refresh();
    });
    // Set by hand to match the unchecked box, since toggled fires only on a change.
    EAnticipacion->setReadOnly(true);
    connect(AAceptar, &QAction::triggered, this, [this] { refresh(); });

    // The shared copy is filled before the settings function is installed, so its first caller
    // already finds the values of the widgets.
    refresh();
    std::shared_ptr<Shared> shared = FShared;
    // The function captures the shared copy and not the page, so it never touches a widget. The
    // page's address is passed along only as the owner, which the destructor uses to withdraw the
    // function.
    turnos::SetAjustesFunction(
        [shared] {
            std::lock_guard<std::mutex> lock(shared->mutex);
            return shared->valores;
        },
        this);
}

TConfiguracionTurnosForm::~TConfiguracionTurnosForm()
{
    // Withdrawn before the members go. The global pointer is cleared only when it names this page,
    // so destroying a second page leaves the first one registered.
    turnos::ClearAjustesFunction(this);
    if (ConfiguracionTurnosForm == this) ConfiguracionTurnosForm = nullptr;
}

turnos::Ajustes TConfiguracionTurnosForm::Valores() const
{
    // The returned copy is complete before the lock is released, because locals are destroyed
    // after the return value is built.
    std::lock_guard<std::mutex> lock(FShared->mutex);
    return FShared->valores;
}

TColor TConfiguracionTurnosForm::PanelColor(int tag) const
{
    // Tags run from 0 to 4; any other gives clNone here and is ignored by SetPanelColor.
    if (tag < 0 || tag > 4) return clNone;
    return Paneles[std::size_t(tag)]->property("Color").toInt();
}

void TConfiguracionTurnosForm::SetPanelColor(int tag, TColor color)
{
    if (tag < 0 || tag > 4) return;
    QLabel* p = Paneles[std::size_t(tag)];
    // The number is kept beside the palette because the palette holds only the resolved colour: a
    // system colour such as clBtnFace could not be recovered from it when saving.
    p->setProperty("Color", int(color));
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    p->setPalette(pal);
    refresh();
}

void TConfiguracionTurnosForm::refresh()
{
    // Calls made while the constructor is still building end here. The fifth panel is the last of
    // the widgets needed, so its presence stands for all of them.
    if (!FShared || !EDuracion || !Paneles[4]) return;
    turnos::Ajustes a;
    a.DurTurno = DuracionDe(EDuracion->stored());
    // The fallbacks of 10 and 365 are the same numbers as the defaults "010" and "0365" in
    // LoadConfig; change them together.
    a.MaxDispAge = numero(EAntiguedad->stored(), 10);
    a.MaxFutureGen = numero(EAnticipacion->stored(), 365);
    a.DoFutureGen = CBGenerar->isChecked();
    a.Telephone = ETelefono->text().trimmed();
    a.Email = ECorreo->text().trimmed();
    a.Address = EDireccion->text().trimmed();
    // Monday's afternoon entry is d = 1, r = 2: it is read from row 3, column 3 and lands in
    // Horas[1][2]. A text that is not a time counts as 0.
    for (int d = 0; d < 7; ++d)
        for (int r = 0; r < 4; ++r) a.Horas[std::size_t(d)][std::size_t(r)] = minutos(SGHorario->item(r + 1, d + 2)->text());
    a.FixedColor = PanelColor(0);
    a.AvailColor = PanelColor(1);
    a.UsedColor = PanelColor(2);
    a.OverlapColor = PanelColor(3);
    a.UnusedColor = PanelColor(4);
    // Locked only for the assignment, after the widgets are read and parsed, so readers on other
    // threads wait very briefly and see either the old set of values or the new one, not a
    // mixture.
    std::lock_guard<std::mutex> lock(FShared->mutex);
    FShared->valores = a;
}

void TConfiguracionTurnosForm::cellChanged(int row, int col)
{
    // Row 0 and the first two columns hold captions, not hours.
    if (row < 1 || col < 2) return;
    bool valido = true;
    minutos(SGHorario->item(row, col)->text(), &valido);
    LError->setVisible(!valido);
    // LoadConfig can change 28 cells in a row; it raises FLoading so that they are not published
    // one by one and refreshes once at the end.
    if (!FLoading) refresh();
}

void TConfiguracionTurnosForm::colorClicked(int tag)
{
    const QColor inicial = ToQColor(PanelColor(tag));
    std::optional<QColor> elegido;
    // An answer put in by a test replaces the dialog, so no window opens. Cancelling, by nullopt
    // or by an invalid colour, leaves the panel as it was.
    if (const auto& hook = ColorDialog()) {
        elegido = hook(inicial);
    } else {
        const QColor c = QColorDialog::getColor(inicial, this);
        if (c.isValid()) elegido = c;
    }
    if (elegido && elegido->isValid()) SetPanelColor(tag, FromQColor(*elegido));
}

void TConfiguracionTurnosForm::LoadConfig()
{
    // Without a store the widgets and the shared values stay as they are.
    if (!FPrefS) return;
    FLoading = true;
    auto load = [this](const QString& owner, const char* item, const QString& def) {
        QString v;
        return FPrefS->Load(owner, QString::fromLatin1(item), v) ? v : def;
    };
    // The edit holds two digits: a stored length it cannot show (negative, text) shows empty,
    // which is the same 30 minutes.
    const QString duracion = load(kTurnos, "Duracion", QStringLiteral("15")).trimmed();
    // A missing key takes the default of 15, while a stored "-5" is shown empty and so read as 30
    // by DuracionDe.
    EDuracion->setStored(numero(duracion, 0) > 0 ? duracion : QString());
    EAntiguedad->setStored(load(kTurnos, "AntiguedadMax", QStringLiteral("010")));
    EAnticipacion->setStored(load(kTurnos, "DisponibilidadMax", QStringLiteral("0365")));
    // Only the exact text "1" checks the box.
    CBGenerar->setChecked(load(kTurnos, "DisponibilidadGen", QStringLiteral("0")) == QLatin1String("1"));
    // Needed as well as the toggled handler, which does not run when the loaded state equals the
    // present one.
    EAnticipacion->setReadOnly(!CBGenerar->isChecked());
    // Days count from 1 here, so the column is d + 1: Monday is d = 2, column 3, the same cell
    // that refresh() reaches with d = 1. A cell whose key is missing keeps its present text.
    for (int d = 1; d <= 7; ++d)
        for (int r = 0; r < 4; ++r) {
            QString v;
            if (FPrefS->Load(DiaOwner(d), QString::fromLatin1(kItems[r]), v)) SGHorario->item(r + 1, d + 1)->setText(v);
        }
    for (int i = 0; i < 5; ++i) {
        QString v;
        std::int32_t c = 0;
        // A missing or non-numeric colour leaves the panel with the one it has, at first the
        // default.
        if (FPrefS->Load(kTurnos, QString::fromLatin1(kColorKeys[i]), v) && TryStrToInt(v.trimmed(), c)) SetPanelColor(i, c);
    }
    for (auto [edit, item] :
         {std::pair{ETelefono, "Telefono"}, std::pair{ECorreo, "Correo"}, std::pair{EDireccion, "Direccion"}}) {
        // Cleared first, so a missing key shows an empty field and not the text of an earlier
        // load.
        edit->clear();
        QString v;
        if (FPrefS->Load(kTurnos, QString::fromLatin1(item), v)) edit->setText(v);
    }
    FLoading = false;
    refresh();
}

void TConfiguracionTurnosForm::SaveConfig()
{
    // Runs before the check for a store, so the module sees the edited values even when nothing
    // can be written.
    refresh();
    if (!FPrefS) return;
    auto save = [this](const QString& owner, const char* item, const QString& v) {
        FPrefS->Save(owner, QString::fromLatin1(item), v);
    };
    save(kTurnos, "Duracion", EDuracion->stored());
    save(kTurnos, "AntiguedadMax", EAntiguedad->stored());
    save(kTurnos, "DisponibilidadMax", EAnticipacion->stored());
    save(kTurnos, "DisponibilidadGen", CBGenerar->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Hours are stored as typed, empty ones too, so that a cleared cell overwrites the former
    // hour.
    for (int d = 1; d <= 7; ++d)
        for (int r = 0; r < 4; ++r) save(DiaOwner(d), kItems[r], SGHorario->item(r + 1, d + 1)->text());
    // Written as a plain decimal number, the form that TryStrToInt reads back in LoadConfig.
    for (int i = 0; i < 5; ++i) save(kTurnos, kColorKeys[i], QString::number(PanelColor(i)));
    save(kTurnos, "Telefono", ETelefono->text().trimmed());
    save(kTurnos, "Correo", ECorreo->text().trimmed());
    save(kTurnos, "Direccion", EDireccion->text().trimmed());
}

void TConfiguracionTurnosForm::AEliminarExecute()
{
    // Only an explicit yes deletes: closing the question keeps everything.
    if (MessageDlg(U(kEliminar), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    TEntityBroker* broker = EntityBroker();
    // With no broker, or with the entity not registered, there is nothing to delete from and the
    // wait cursor is never set.
    if (!broker || !broker->EntityExists(TEntidadDisponibilidadTurno::Clase())) return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Declared outside the try so that the handler can release it whichever call threw.
    TDataEntity* e = nullptr;
    try {
        e = broker->getEntity(TEntidadDisponibilidadTurno::Clase(), TEntityType::etOther);
        if (auto* d = dynamic_cast<TEntidadDisponibilidadTurno*>(e)) d->eliminarDisponibilidad();
    } catch (...) {
        // Qt stacks override cursors, so each way out must restore exactly one. The exception goes
        // on to the caller after the entity is released.
        if (e) broker->releaseEntity(e);
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    if (e) broker->releaseEntity(e);
    QGuiApplication::restoreOverrideCursor();
}
