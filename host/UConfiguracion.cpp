/*
 * Builds the configuration window, fills its controls from the settings held by a configuration
 * manager and writes them back when the user accepts. SetConfigManager has to come first, because
 * loading and saving do nothing without a manager. Accepting stores the general settings, lets
 * each docked module page store its own, then stores the report defaults and finally runs
 * OnConfChange; cancelling reloads the controls from the stored values. AddModules docks the
 * module pages as tabs and builds one report frame for each entity with several reports. The
 * report broker receives the same defaults that the frames show.
 */
#include "host/UConfiguracion.h"

#include "host/UConfigInfFrame.h"
#include "host/UMainForm.h"

#include "framework/views/UFRBaseReport.h"
#include "framework/views/UModuloConfig.h"
#include "moduleruntime/ModuleInterface.h"
#include "platform/core/Exceptions.h"
#include "platform/ui/Rtf.h"

#include "platform/sys/Folders.h"
#include "platform/sys/RegConfigManager.h"
#include "platform/sys/Registry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <dlfcn.h>

using namespace qx;

namespace {

// Only the exact lower-case words count here: "True" or " true " give the missing value, just as
// an absent setting does. Callers choose that value according to what a new installation should
// show.
bool textFlag(const QString& v, bool missing)
{
    if (v == QLatin1String("true")) return true;
    if (v == QLatin1String("false")) return false;
    return missing;
}

// "-1" and "0", and also the words true and false.
bool numberFlag(const QString& v)
{
    // Trimming and lower-casing let " True " count as true. A number other than 0 also counts, so
    // "-1" and "1" are both true, while "0", an empty text and "false" are false because toInt
    // gives 0 for them.
    const QString t = v.trimmed().toLower();
    return t == QLatin1String("-1") || t == QLatin1String("true") || (t.toInt() != 0 && t != QLatin1String("0"));
}

// Takes the QString message of the platform's own exceptions directly; for other standard
// exceptions it reads what() as UTF-8.
QString messageOf(const std::exception& e)
{
    if (const auto* qe = dynamic_cast<const qx::Exception*>(&e)) return qe->Message();
    return QString::fromUtf8(e.what());
}

// Root of the report settings. Each entity's default report is stored below it under the entity's
// name, and the custom header under "Personalizada".
const QString kInformes = QStringLiteral("General/Informes");

QString flagText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
// Two spellings of a flag are stored: the font settings use "-1" and "0" and are read with
// numberFlag, the other flags use words and are read with textFlag. A flag must be written with
// the spelling its reader knows, since textFlag does not recognise "-1".
QString numberText(bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); }

// Gives the fallback for an empty text and for one that IdentToColor rejects, so an unreadable
// setting never leaves a control without a usable colour.
TColor colorOf(const QString& text, TColor fallback)
{
    TColor c = fallback;
    if (text.trimmed().isEmpty() || !IdentToColor(text.trimmed(), c)) return fallback;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour samples

TColorSwatch::TColorSwatch(QWidget* parent, TColor defaultColor) : QFrame(parent), FColor(defaultColor), FDefault(defaultColor)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // The sample is painted by the widget's own background, which SetColor sets through the
    // palette; without this the palette's Window colour might not be filled in.
    setAutoFillBackground(true);
    setMinimumSize(40, 20);
    setFocusPolicy(Qt::StrongFocus);
    SetColor(defaultColor);
}

// Changes what is shown and what Color() returns, but leaves FDefault alone, so ResetColor can
// still go back to the colour given at construction.
void TColorSwatch::SetColor(TColor c)
{
    FColor = c;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(c));
    setPalette(p);
}

bool TColorSwatch::PickColor()
{
    const QColor chosen = QColorDialog::getColor(ToQColor(FColor), this);
    // The dialog returns an invalid colour when it is cancelled; the sample then keeps its colour
    // and the caller gets false.
    if (!chosen.isValid()) return false;
    SetColor(FromQColor(chosen));
    return true;
}

void TColorSwatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) PickColor();
    QFrame::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The window

TConfiguracionForm::TConfiguracionForm(QWidget* owner) : QDialog(owner)
{
    // This name is also the prefix of the stored bounds, as in "ConfiguracionForm/Left". Changing
    // it makes the window ignore the bounds saved before.
    setObjectName(QStringLiteral("ConfiguracionForm"));
    setWindowTitle(QStringLiteral("Configuración"));
    auto* outer = new QHBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    outer->addWidget(PageControl1, 1);
    auto* buttons = new QVBoxLayout;
    Button1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    Button1->setObjectName(QStringLiteral("AAceptar"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button2->setObjectName(QStringLiteral("ACancelar"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { AAceptarExecute(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ACancelarExecute(); });

    GeneralTS = new QWidget(PageControl1);
    GeneralTS->setObjectName(QStringLiteral("GeneralTS"));
    PageControl1->addTab(GeneralTS, QStringLiteral("&General"));
    auto* page = new QVBoxLayout(GeneralTS);

    auto* formas = new QGroupBox(QStringLiteral("Formas de operar las pantallas"), GeneralTS);
    formas->setObjectName(QStringLiteral("GroupBox1"));
    auto* fl = new QHBoxLayout(formas);
    CBMenu = new QCheckBox(QStringLiteral("Menú"), formas);
    CBMenu->setObjectName(QStringLiteral("CBMenu"));
    CBToolbar = new QCheckBox(QStringLiteral("Barra de botones"), formas);
    CBToolbar->setObjectName(QStringLiteral("CBToolbar"));
    CBButton = new QCheckBox(QStringLiteral("Botones"), formas);
    CBButton->setObjectName(QStringLiteral("CBButton"));
    // The rule in visibilityClicked is tied to clicked, which only the user triggers. Setting the
    // boxes from code does not run it, so loadControls applies the same rule itself.
    for (QCheckBox* b : {CBMenu, CBToolbar, CBButton}) {
        fl->addWidget(b);
        connect(b, &QCheckBox::clicked, this, [this] { visibilityClicked(); });
    }
    page->addWidget(formas);

    auto* colores = new QGroupBox(QStringLiteral("Colores"), GeneralTS);
    colores->setObjectName(QStringLiteral("GroupBox2"));
    auto* cl = new QGridLayout(colores);
    Panel3 = new TColorSwatch(colores, clBtnFace);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel4 = new TColorSwatch(colores, clBtnText);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel5 = new TColorSwatch(colores, clWindow);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    int col = 0;
    // Each pass fills one column: the caption in row 0 and its sample in row 1. The column
    // advances only in the second call, so both land in the same one.
    for (auto [text, swatch] : {std::pair{"Color de fondo", Panel3}, {"Color del texto", Panel4}, {"Color de Grillas", Panel5}}) {
        cl->addWidget(resetLabel(QString::fromUtf8(text), swatch, colores), 0, col);
        cl->addWidget(swatch, 1, col++);
    }
    page->addWidget(colores);

    auto* campos = new QGroupBox(QStringLiteral("Campos de datos"), GeneralTS);
    campos->setObjectName(QStringLiteral("GroupBox3"));
    auto* dl = new QGridLayout(campos);
    CBMostrarTB = new QCheckBox(QStringLiteral("Mostrar barra de edición en áreas de texto"), campos);
    CBMostrarTB->setObjectName(QStringLiteral("CBMostrarTB"));
    REFontCB = new QCheckBox(QStringLiteral("Utilizar este tipo de carácter por omisión"), campos);
    REFontCB->setObjectName(QStringLiteral("REFontCB"));
    CBHighlight = new QCheckBox(QStringLiteral("Resaltar el campo activo"), campos);
    CBHighlight->setObjectName(QStringLiteral("CBHighlight"));
    Panel2 = new TColorSwatch(campos, clInfoBk);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    dl->addWidget(CBMostrarTB, 0, 0, 1, 2);
    dl->addWidget(REFontCB, 1, 0, 1, 2);
    dl->addWidget(CBHighlight, 2, 0);
    dl->addWidget(Panel2, 2, 1);
    // Ticking the box opens the font dialog and unticking it opens nothing. Because clicked is
    // used and not toggled, loading a stored "on" does not open a dialog. Cancelling the dialog
    // leaves the box ticked with the font it had.
    connect(REFontCB, &QCheckBox::clicked, this, [this](bool on) {
        if (on) pickFont();
    });
    connect(CBHighlight, &QCheckBox::clicked, this, [this](bool on) {
        if (on) pickHighlight();
    });
    // The filter gives both boxes Ctrl+Enter, which reopens their dialog without having to untick
    // and tick them again.
    REFontCB->installEventFilter(this);
    CBHighlight->installEventFilter(this);
    page->addWidget(campos);

    auto* base = new QGroupBox(QStringLiteral("Base de datos"), GeneralTS);
    base->setObjectName(QStringLiteral("GroupBox4"));
    auto* bl = new QGridLayout(base);
    Edit1 = new QLineEdit(base);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    ASelDB = new QPushButton(QStringLiteral("&Seleccionar.."), base);
    ASelDB->setObjectName(QStringLiteral("ASelDB"));
    CheckBox1 = new QCheckBox(QStringLiteral("Conservar usuario y contraseña"), base);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    bl->addWidget(Edit1, 0, 0);
    bl->addWidget(ASelDB, 0, 1);
    bl->addWidget(CheckBox1, 1, 0, 1, 2);
    // textEdited fires for typing but not for setText, so filling the field from the settings does
    // not count as an edit. Code that puts a user's choice into the field has to set the flag
    // itself, as ASelDBExecute does.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { FDBEdited = true; });
    connect(ASelDB, &QPushButton::clicked, this, [this] { ASelDBExecute(); });
    page->addWidget(base);

    auto* internet = new QGroupBox(QStringLiteral("Internet"), GeneralTS);
    internet->setObjectName(QStringLiteral("GroupBox5"));
    auto* il = new QGridLayout(internet);
    Edit2 = new QLineEdit(internet);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    MaskEdit1 = new QLineEdit(internet);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setMaxLength(8);
    // The pattern also accepts an empty text, so the port can be left blank; otherwise it takes up
    // to eight digits.
    MaskEdit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), MaskEdit1));
    RadioGroup1 = new QGroupBox(QStringLiteral("Acceso"), internet);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1Buttons = new QButtonGroup(RadioGroup1);
    auto* rl = new QVBoxLayout(RadioGroup1);
    int index = 0;
    for (const char* text : {"Directo", "Utilizar proxy"}) {
        auto* r = new QRadioButton(QString::fromUtf8(text), RadioGroup1);
        // The ids 0 and 1 follow the order of the captions and are the very numbers stored in
        // "General/Internet/Acceso". Reordering the captions would change the meaning of values
        // already stored.
        RadioGroup1Buttons->addButton(r, index++);
        rl->addWidget(r);
    }
    il->addWidget(new QLabel(QStringLiteral("Proxy"), internet), 0, 0);
    il->addWidget(Edit2, 0, 1);
    il->addWidget(new QLabel(QStringLiteral("Puerto:"), internet), 0, 2);
    il->addWidget(MaskEdit1, 0, 3);
    il->addWidget(RadioGroup1, 1, 0, 1, 4);
    page->addWidget(internet);

    auto* instalacion = new QGroupBox(QStringLiteral("Nombre de la Instalación"), GeneralTS);
    instalacion->setObjectName(QStringLiteral("GroupBox6"));
    auto* nl = new QHBoxLayout(instalacion);
    Edit3 = new QLineEdit(instalacion);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    nl->addWidget(Edit3);
    page->addWidget(instalacion);
    page->addStretch(1);

    // The header editor made here has to exist before SetConfigManager is called, because loading
    // the settings also fills that editor.
    buildInformes();

    // These are the states shown while no manager has been set; loadControls replaces them later.
    SetAccesoIndex(0);
    CBMostrarTB->setChecked(true);
    adjustSize();
    // Taken after adjustSize, so it holds the size the layout asks for. loadBounds falls back on
    // it for a position or size that is not stored.
    FDesignBounds = geometry();
}

TConfiguracionForm::~TConfiguracionForm() = default;

QLabel* TConfiguracionForm::resetLabel(const QString& text, TColorSwatch* swatch, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setToolTip(QStringLiteral("Un clic vuelve al color original"));
    label->installEventFilter(this);
    // The label carries its sample as a property, and eventFilter finds it there when the label is
    // pressed. It is kept as a QObject pointer and cast back on reading.
    label->setProperty("swatch", QVariant::fromValue<QObject*>(swatch));
    return label;
}

// checkedId gives -1 when no button is checked; that is reported as 0, direct access.
int TConfiguracionForm::AccesoIndex() const { return std::max(0, RadioGroup1Buttons->checkedId()); }

void TConfiguracionForm::SetAccesoIndex(int Index)
{
    // An index outside 0 and 1 selects button 0. A stored "7" therefore shows direct access, and
    // so does a text that is no number, since toInt gives 0 for it.
    if (QAbstractButton* b = RadioGroup1Buttons->button(Index >= 0 && Index <= 1 ? Index : 0)) b->setChecked(true);
}

void TConfiguracionForm::visibilityClicked()
{
    // Something must act on a window: with neither menu nor toolbar, its buttons.
    if (!CBMenu->isChecked() && !CBToolbar->isChecked()) CBButton->setChecked(true);
}

void TConfiguracionForm::pickFont()
{
    bool ok = false;
    // The font of the check box itself is the storage for the chosen font: it serves as the
    // preview, it is the dialog's starting point, and it is what accepting writes to the settings.
    const QFont f = QFontDialog::getFont(&ok, REFontCB->font(), this);
    if (ok) REFontCB->setFont(f);
}

void TConfiguracionForm::pickHighlight() { Panel2->PickColor(); }

// Serves the widgets that installed this filter in the constructor and in the builder methods.
// Returning true stops the event there; everything not handled goes on to QDialog.
bool TConfiguracionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
            if (watched == REFontCB) {
                pickFont();
                return true;
            }
            if (watched == CBHighlight) {
                pickHighlight();
                return true;
            }
        }
        if (watched == RichEdit1 && k->key() == Qt::Key_F5 && (k->modifiers() & Qt::ControlModifier)) {
            showHeaderMenu();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Edit1) {
        // The double click is consumed, so it opens the file choice and does not select a word in
        // the field.
        ASelDBExecute();
        return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        // Only the caption labels carry the "swatch" property. For other watched widgets it is
        // invalid, the cast gives null and the press takes its normal course.
        if (auto* swatch = qobject_cast<TColorSwatch*>(watched->property("swatch").value<QObject*>())) {
            swatch->ResetColor();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TConfiguracionForm::NombreBaseDatos(const QString& Text)
{
    const QString t = Text.trimmed();
    // A server: a host name of two or more characters before the first ":", then a path or an
    // alias (a single letter before it is a drive).
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // With "srv:ventas" the colon is at 3 and the text is returned whole. With
    // "C:\datos\ventas.fdb" it is at 1, so the text is treated as a path. A colon in last place
    // names nothing after the host and does not count as a server either.
    if (colon >= 2 && colon < t.size() - 1) {
        const QString host = t.left(colon);
        // A slash or backslash before the colon means that part belongs to a path and is no host
        // name, so the text goes on to be cut like a file name.
        if (!host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char('\\'))) return t;
    }
    // The cut falls after the last separator of any kind. With none found it stays -1, so mid(0)
    // takes the whole text: "ventas.fdb" gives "ventas", and "/datos/ventas.fdb" gives the same.
    qsizetype cut = -1;
    for (QChar sep : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) cut = std::max(cut, t.lastIndexOf(sep));
    QString name = t.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is kept, so ".fdb" stays as it is and does not become an empty name.
    // Without a dot lastIndexOf gives -1 and nothing is cut.
    if (dot > 0) name.truncate(dot);
    return name;
}

void TConfiguracionForm::ASelDBExecute()
{
    const QString folder = QDir(getUsersFolder()).filePath(QStringLiteral("bases"));
    // The replaceable function takes the place of the Qt dialog when it is set. Both signal a
    // cancelled choice with an empty name, which leaves the field and the edit flag untouched.
    const QString file = PickDatabaseFile ? PickDatabaseFile(this, folder)
                                          : QFileDialog::getOpenFileName(this, QString(), folder,
                                                                         QStringLiteral("Base de datos Firebird (*.fdb);;"
                                                                                        "Base de datos Interbase (*.gdb)"));
    if (file.isEmpty()) return;
    Edit1->setText(QFileInfo(file).completeBaseName());
    // setText does not emit textEdited, so the choice has to be marked here or accepting would not
    // store it.
    FDBEdited = true;
}

void TConfiguracionForm::SetConfigManager(IConfigManager* Manager)
{
    // Only the pointer is kept and the window never deletes it, so the manager has to outlive its
    // use here. Passing null turns loading and saving off.
    FConfig = Manager;
    loadControls();
    loadBounds();
}

// Runs when the manager is set and again on cancel, so it must set every control that can hold an
// unsaved change, including the unset case, or an abandoned edit would survive until the next
// showing.
void TConfiguracionForm::loadControls()
{
    if (!FConfig) return;
    auto get = [this](const char* path) { return FConfig->getString(QString::fromLatin1(path)); };
    const bool menu = textFlag(get("General/MenuVisible"), false);
    const bool barra = textFlag(get("General/BarraVisible"), false);
    CBMenu->setChecked(menu);
    CBToolbar->setChecked(barra);
    // Buttons are forced on when neither menu nor toolbar is stored as visible. With none of the
    // three settings present, only this box is ticked.
    CBButton->setChecked(textFlag(get("General/BotonVisible"), false) || (!menu && !barra));
    Edit1->setText(get("DB"));
    // Reset together with the field's text: from here on the flag speaks only of changes made
    // after this load.
    FDBEdited = false;
    Edit2->setText(get("General/Internet/Proxy"));
    MaskEdit1->setText(get("General/Internet/ProxyPort"));
    SetAccesoIndex(get("General/Internet/Acceso").trimmed().toInt());
    Edit3->setText(get("General/Instancia"));
    // Unlike the other word flags, this one is on unless "false" is stored, so a missing setting
    // shows the box ticked.
    CBMostrarTB->setChecked(get("General/TBATVisible") != QLatin1String("false"));
    CBHighlight->setChecked(textFlag(get("General/ResaltarDBC"), false));
    Panel2->SetColor(colorOf(get("General/ResaltarCon"), Panel2->DefaultColor()));

    REFontCB->setChecked(numberFlag(get("General/UsarFPO")));
    // Starts from the application's default font, so a missing family or a size that is not
    // positive keeps the default one. The four style flags are always set, and a missing one
    // counts as off.
    QFont font = QFont();
    if (const QString name = get("General/REFPO/Name"); !name.isEmpty()) font.setFamily(name);
    if (const int size = get("General/REFPO/Size").toInt(); size > 0) font.setPointSize(size);
    font.setBold(numberFlag(get("General/REFPO/Bold")));
    font.setItalic(numberFlag(get("General/REFPO/Italic")));
    font.setUnderline(numberFlag(get("General/REFPO/Underline")));
    font.setStrikeOut(numberFlag(get("General/REFPO/StrikeOut")));
    REFontCB->setFont(font);
    REFontCB->setProperty("FontColor", colorOf(get("General/REFPO/Color"), clWindowText));

    Panel3->SetColor(colorOf(get("General/Colores/Fondo"), Panel3->DefaultColor()));
    Panel4->SetColor(colorOf(get("General/Colores/Texto"), Panel4->DefaultColor()));
    Panel5->SetColor(colorOf(get("General/Colores/Grilla"), Panel5->DefaultColor()));
    // Comes last and also covers the page "&Informes", so cancelling drops changes in the report
    // frames and in the header editor too.
    LoadReportDefaults();
}

void TConfiguracionForm::loadBounds()
{
    if (!FConfig) return;
    const QString owner = objectName() + QLatin1Char('/');
    QRect r = FDesignBounds;
    bool ok[4] = {};
    const int v[4] = {FConfig->getString(owner + QStringLiteral("Left")).toInt(&ok[0]),
                      FConfig->getString(owner + QStringLiteral("Top")).toInt(&ok[1]),
                      FConfig->getString(owner + QStringLiteral("Width")).toInt(&ok[2]),
                      FConfig->getString(owner + QStringLiteral("Height")).toInt(&ok[3])};
    // Position and size are each taken only as a complete pair: a stored Left without a readable
    // Top is ignored. A width or height of 0 or less also falls back to the design size.
    if (ok[0] && ok[1]) r.moveTopLeft(QPoint(v[0], v[1]));
    if (ok[2] && ok[3] && v[2] > 0 && v[3] > 0) r.setSize(QSize(v[2], v[3]));
    move(r.topLeft());
    resize(r.size());
}

void TConfiguracionForm::saveBounds()
{
    if (!FConfig) return;
    const QString owner = objectName() + QLatin1Char('/');
    // The position comes from the outer frame because move() places a window by its frame, while
    // width() and height() leave the frame out as resize() does. Mixing the two would make the
    // window drift or grow by its borders at each saving and loading.
    const QRect frame = frameGeometry();
    FConfig->saveString(owner + QStringLiteral("Left"), QString::number(frame.x()));
    FConfig->saveString(owner + QStringLiteral("Top"), QString::number(frame.y()));
    FConfig->saveString(owner + QStringLiteral("Width"), QString::number(width()));
    FConfig->saveString(owner + QStringLiteral("Height"), QString::number(height()));
}

void TConfiguracionForm::showEvent(QShowEvent* event)
{
    // Keeping the user and password is preselected at every showing, so forgetting them applies
    // only to the acceptance for which the box was unticked.
    CheckBox1->setChecked(true);
    QDialog::showEvent(event);
}

void TConfiguracionForm::hideEvent(QHideEvent* event)
{
    // Hiding happens on accept as well as on cancel, so the bounds are stored in both cases even
    // though cancelling stores no settings.
    saveBounds();
    QDialog::hideEvent(event);
}

// The order matters: OnConfChange runs after the host, the module pages and the reports have
// stored their values, so its receiver reads the new ones, and the window closes only afterwards.
void TConfiguracionForm::AAceptarExecute()
{
    if (FConfig) {
        IConfigManager& c = *FConfig;
        c.saveString(QStringLiteral("General/MenuVisible"), flagText(CBMenu->isChecked()));
        c.saveString(QStringLiteral("General/BarraVisible"), flagText(CBToolbar->isChecked()));
        c.saveString(QStringLiteral("General/BotonVisible"), flagText(CBButton->isChecked()));
        // Only a name the user gave: an untouched server name or path stays as stored.
        if (FDBEdited) c.saveString(QStringLiteral("DB"), NombreBaseDatos(Edit1->text()));
        if (!CheckBox1->isChecked()) {
            // Read back after the save above, so the key belongs to the database just accepted.
            // The part after the first colon is used: "srv:ventas" gives "ventas", and without a
            // colon indexOf gives -1 and the whole name is taken.
            const QString db = c.getString(QStringLiteral("DB"));
            const QString key = QStringLiteral("DBDir/") + EncodeKeyName(db.mid(db.indexOf(QLatin1Char(':')) + 1));
            c.deleteValue(key + QStringLiteral("/DBuser"));
            c.deleteValue(key + QStringLiteral("/DBuser2"));
        }
        c.saveString(QStringLiteral("General/Instancia"), Edit3->text());
        c.saveString(QStringLiteral("General/Internet/Proxy"), Edit2->text());
        c.saveString(QStringLiteral("General/Internet/ProxyPort"), MaskEdit1->text());
        c.saveString(QStringLiteral("General/Internet/Acceso"), QString::number(AccesoIndex()));
        c.saveString(QStringLiteral("General/TBATVisible"), flagText(CBMostrarTB->isChecked()));
        c.saveString(QStringLiteral("General/ResaltarDBC"), flagText(CBHighlight->isChecked()));
        c.saveString(QStringLiteral("General/ResaltarCon"), ColorToString(Panel2->Color()));
        const QFont f = REFontCB->font();
        c.saveString(QStringLiteral("General/UsarFPO"), numberText(REFontCB->isChecked()));
        c.saveString(QStringLiteral("General/REFPO/Name"), f.family());
        // A font sized in pixels reports -1 here; loadControls ignores such a value and keeps the
        // default size.
        c.saveString(QStringLiteral("General/REFPO/Size"), QString::number(f.pointSize()));
        c.saveString(QStringLiteral("General/REFPO/Color"), QString::number(REFontCB->property("FontColor").toInt()));
        c.saveString(QStringLiteral("General/REFPO/Bold"), numberText(f.bold()));
        c.saveString(QStringLiteral("General/REFPO/Italic"), numberText(f.italic()));
        c.saveString(QStringLiteral("General/REFPO/Underline"), numberText(f.underline()));
        c.saveString(QStringLiteral("General/REFPO/StrikeOut"), numberText(f.strikeOut()));
        c.saveString(QStringLiteral("General/Colores/Fondo"), ColorToString(Panel3->Color()));
        c.saveString(QStringLiteral("General/Colores/Texto"), ColorToString(Panel4->Color()));
        c.saveString(QStringLiteral("General/Colores/Grilla"), ColorToString(Panel5->Color()));
        FDBEdited = false;
    }
    forEachPage("al aceptar", [](TConfiguracionModuloForm* page) { page->AAceptarExecute(); });
    // The page is visible only while there are report frames. When it is hidden, the stored
    // defaults and the stored header are left as they are.
    if (FConfig && PageControl1->isTabVisible(PageControl1->indexOf(InformesTS))) {
        for (TConfigInformeFrame* f : FFrames) f->SaveConfig(FConfig, kInformes);
        FConfig->saveString(kInformes + QStringLiteral("/Personalizada"), PackBytesInString(DocumentToRtf(*RichEdit1->document())));
        // Reading the values back hands the new defaults to the report broker at once and brings
        // frames and editor in line with what was stored.
        LoadReportDefaults();
    }
    if (OnConfChange) OnConfChange();
    accept();
}

void TConfiguracionForm::ACancelarExecute()
{
    // The pages are told before the host's own controls are reloaded. A page that fails here does
    // not keep the window open, because forEachPage catches its error.
    forEachPage("al cancelar", [](TConfiguracionModuloForm* page) { page->ACancelarExecute(); });
    // What was typed is dropped: the next showing starts from the stored settings.
    loadControls();
    reject();
}

// ---------------------------------------------------------------------------------------------
// Module pages and report defaults

void TConfiguracionForm::forEachPage(const char* What, const std::function<void(TConfiguracionModuloForm*)>& Step)
{
    // A page that fails is logged; the others go on.
    for (TConfiguracionModuloForm* page : ModulePages()) {
        // Abort is caught first and ends the page's step without a log entry. Other standard
        // exceptions are logged as the page's title, the moment and the message, for example
        // "Correo al aceptar: ..." for a page titled "Correo".
        try {
            Step(page);
        } catch (const Abort&) {
        } catch (const std::exception& e) {
            const QString text = page->windowTitle() + QStringLiteral(" ") + QString::fromUtf8(What) + QStringLiteral(": ") + messageOf(e);
            if (OnLogError) OnLogError(text);
        }
    }
}

// Finds the pages by the class of each tab's widget, so the host's own two tabs are left out. The
// result is a separate list, which stays valid for a loop even if a step changes the tabs.
QList<TConfiguracionModuloForm*> TConfiguracionForm::ModulePages() const
{
    QList<TConfiguracionModuloForm*> pages;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (auto* page = qobject_cast<TConfiguracionModuloForm*>(PageControl1->widget(i))) pages << page;
    return pages;
}

void TConfiguracionForm::RemoveModules()
{
    for (void* handle : FModules) {
        // The handles are plain library handles, so the modules must still be loaded when this
        // runs. A module without the export is passed over.
        if (auto unset = reinterpret_cast<qx::module::ConfigFormFn>(dlsym(handle, "UnSetConfigForm"))) unset(PageControl1);
    }
    FModules.clear();
}

void TConfiguracionForm::AddModules(const std::vector<std::pair<QString, std::unique_ptr<TModuleData>>>& Modulos)
{
    // Undocking first lets this be called again with a new list without docking a module's page
    // twice.
    RemoveModules();
    for (const auto& [name, module] : Modulos) {
        if (!module) continue;
        auto has = module->Export<qx::module::BoolFn>("HasConfigForm");
        auto set = module->Export<qx::module::ConfigFormFn>("SetConfigForm");
        // A module takes part only if it exports both functions and also answers that it has a
        // page.
        if (!has || !set || !has()) continue;
        // Recorded before the page is docked, so RemoveModules still reaches the module if docking
        // throws.
        FModules.push_back(module->ModHandle());
        set(PageControl1);
    }
    // Wired after all pages are docked, because the pages are found through their tabs.
    for (TConfiguracionModuloForm* page : ModulePages())
        page->NeedToShow = [this](TConfiguracionModuloForm* sender) { ShowPage(sender); };
    buildReportFrames();
}

void TConfiguracionForm::ShowPage(TConfiguracionModuloForm* Page)
{
    // The first tab is chosen beforehand, so a page that is not docked opens the window on
    // "&General" and not on whatever tab was used last.
    PageControl1->setCurrentIndex(0);
    const int index = PageControl1->indexOf(Page);
    if (index >= 0) PageControl1->setCurrentIndex(index);
    exec();
}

void TConfiguracionForm::buildReportFrames()
{
    // Deleting a frame also takes it out of the page's layout and its parent. The list is emptied
    // right after, since saving and loading go through its pointers.
    for (TConfigInformeFrame* f : FFrames) delete f;
    FFrames.clear();
    TDEReportBroker& reports = ReportBroker();
    // buildInformes gives the page this vertical layout, which the cast relies on. It starts with
    // two items, the header group and the stretch, so the first frame goes in at 1 and the second
    // at 2, with the stretch always moving to the end.
    auto* box = static_cast<QVBoxLayout*>(InformesTS->layout());
    for (int i = 0; i < reports.EntityCount(); ++i) {
        const QString entidad = reports.GetREntity(i);
        // With one report or none there is nothing to choose, so the entity gets no frame.
        if (reports.reportCount(entidad) <= 1) continue;
        QStringList names;
        reports.reportNames(entidad, &names);
        auto* frame = new TConfigInformeFrame(InformesTS);
        frame->SetUp(entidad, names);
        // Below the header editor, in entity order, before the closing stretch.
        box->insertWidget(box->count() - 1, frame);
        FFrames << frame;
    }
    PageControl1->setTabVisible(PageControl1->indexOf(InformesTS), !FFrames.isEmpty());
    // New frames start without a stored choice, and the broker gets its defaults here too. Without
    // a manager this has no effect.
    LoadReportDefaults();
}

// An empty stored value means no default: it is still passed to the broker, so an earlier default
// is replaced, and the frame is shown unticked.
void TConfiguracionForm::LoadReportDefaults()
{
    if (!FConfig) return;
    for (TConfigInformeFrame* f : FFrames) {
        const QString value = FConfig->getString(kInformes + QLatin1Char('/') + f->Nombre());
        ReportBroker().setDefault(f->Nombre(), value);
        f->SetChecked(!value.isEmpty());
        f->SetSeleccion(value);
    }
    // The header is RTF packed into a text so that it fits a string setting; accepting packs it
    // with the matching function. The editor is cleared first, so an empty setting leaves it empty
    // and does not keep the previous header.
    const QByteArray rtf = UnpackBytesFromString(FConfig->getString(kInformes + QStringLiteral("/Personalizada")));
    RichEdit1->clear();
    if (!rtf.isEmpty()) RtfToDocument(rtf, *RichEdit1->document());
}

// ---------------------------------------------------------------------------------------------
// The custom header's editor

void TConfiguracionForm::buildInformes()
{
    InformesTS = new QWidget(PageControl1);
    InformesTS->setObjectName(QStringLiteral("InformesTS"));
    PageControl1->addTab(InformesTS, QStringLiteral("&Informes"));
    // Hidden until buildReportFrames finds an entity with several reports.
    PageControl1->setTabVisible(PageControl1->indexOf(InformesTS), false);
    auto* page = new QVBoxLayout(InformesTS);
    GBCabecera = new QGroupBox(QStringLiteral("Cabecera Personalizada"), InformesTS);
    GBCabecera->setObjectName(QStringLiteral("GroupBox7"));
    auto* gl = new QVBoxLayout(GBCabecera);
    auto* bar = new QHBoxLayout;
    RichEdit1 = new QTextEdit(GBCabecera);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAcceptRichText(true);
    RichEdit1->installEventFilter(this);
    // Replaces the editor's standard context menu with PopupMenu1. That menu is created further
    // down, which works because the handler reads the member only when the menu is requested.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(RichEdit1->mapToGlobal(at)); });

    struct Button {
        const char* name;
        const char* text;
        std::function<void()> run;
        bool checkable;
    };
    const std::vector<Button> buttons = {
        {"TBCopiar", "Copiar", [this] { RichEdit1->copy(); }, false},
        {"TBCortar", "Cortar", [this] { RichEdit1->cut(); }, false},
        {"TBPegar", "Pegar", [this] { RichEdit1->paste(); }, false},
        {"TBNegrita", "N", [this] { toggleFormat(0); }, true},
        {"TBCursiva", "K", [this] { toggleFormat(1); }, true},
        {"TBSubrayado", "S", [this] { toggleFormat(2); }, true},
        {"TBIzquierda", "Izq.", [this] { setAlignment(Qt::AlignLeft); }, false},
        {"TBCentro", "Centro", [this] { setAlignment(Qt::AlignHCenter); }, false},
        {"TBDerecha", "Der.", [this] { setAlignment(Qt::AlignRight); }, false},
    };
    // Collects the checkable buttons in table order: bold, italic, underline. The caret handler
    // below addresses them as 0, 1 and 2, so their order in the table must stay the same.
    QList<QToolButton*> styles;
    for (const Button& b : buttons) {
        auto* t = new QToolButton(GBCabecera);
        t->setObjectName(QString::fromLatin1(b.name));
        t->setText(QString::fromUtf8(b.text));
        t->setCheckable(b.checkable);
        connect(t, &QToolButton::clicked, this, b.run);
        bar->addWidget(t);
        if (b.checkable) styles << t;
    }
    bar->addStretch(1);
    // The style buttons show the state at the caret.
    connect(RichEdit1, &QTextEdit::currentCharFormatChanged, this, [styles](const QTextCharFormat& f) {
        // setChecked does not emit clicked, so following the caret never toggles the format again.
        // Weights above bold also show as bold, the same limit toggleFormat uses.
        styles[0]->setChecked(f.fontWeight() >= QFont::Bold);
        styles[1]->setChecked(f.fontItalic());
        styles[2]->setChecked(f.fontUnderline());
    });
    gl->addLayout(bar);
    gl->addWidget(RichEdit1);
    page->addWidget(GBCabecera);
    page->addStretch(1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* edicion = PopupMenu1->addMenu(QStringLiteral("&Edición"));
    edicion->addAction(QStringLiteral("&Copiar"), RichEdit1, &QTextEdit::copy);
    edicion->addAction(QStringLiteral("C&ortar"), RichEdit1, &QTextEdit::cut);
    edicion->addAction(QStringLiteral("&Pegar"), RichEdit1, &QTextEdit::paste);
    QMenu* caracter = PopupMenu1->addMenu(QStringLiteral("&Carácter"));
    caracter->addAction(QStringLiteral("&Negrita"), this, [this] { toggleFormat(0); });
    caracter->addAction(QStringLiteral("&Cursiva"), this, [this] { toggleFormat(1); });
    caracter->addAction(QStringLiteral("&Subrayado"), this, [this] { toggleFormat(2); });
    caracter->addAction(QStringLiteral("&Letra"), this, [this] { chooseHeaderFont(); });
    QMenu* parrafo = PopupMenu1->addMenu(QStringLiteral("&Párrafo"));
    parrafo->addAction(QStringLiteral("&Izquierda"), this, [this] { setAlignment(Qt::AlignLeft); });
    parrafo->addAction(QStringLiteral("&Centro"), this, [this] { setAlignment(Qt::AlignHCenter); });
    parrafo->addAction(QStringLiteral("&Derecha"), this, [this] { setAlignment(Qt::AlignRight); });
}

void TConfiguracionForm::toggleFormat(int Which)
{
    const QTextCharFormat current = RichEdit1->currentCharFormat();
    // Starts empty and receives just the property being switched. Merging changes that one alone,
    // so a selection with several fonts or sizes keeps them. Which is 0 for bold, 1 for italic and
    // 2 for underline; another number merges nothing.
    QTextCharFormat f;
    if (Which == 0) f.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    if (Which == 1) f.setFontItalic(!current.fontItalic());
    if (Which == 2) f.setFontUnderline(!current.fontUnderline());
    // On the selection, or on what is typed next when nothing is selected.
    RichEdit1->mergeCurrentCharFormat(f);
}

void TConfiguracionForm::setAlignment(Qt::Alignment Alignment) { RichEdit1->setAlignment(Alignment); }

void TConfiguracionForm::chooseHeaderFont()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, RichEdit1->currentFont(), this);
    if (!ok) return;
    QTextCharFormat f;
    // Carries the whole chosen font, so family, size and styles of the selection are all replaced,
    // unlike the single property that toggleFormat merges.
    f.setFont(font);
    RichEdit1->mergeCurrentCharFormat(f);
}

// Opened by Ctrl+F5, where there is no mouse position to use, so the menu appears at the editor's
// top left corner.
void TConfiguracionForm::showHeaderMenu() { PopupMenu1->popup(RichEdit1->mapToGlobal(QPoint(0, 0))); }
