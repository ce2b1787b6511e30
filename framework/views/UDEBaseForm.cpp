/*
 * Implements the base window that edits one data entity through a grid, edit frames, filter and
 * search strips, a menu, a toolbar and a buttons bar. The constructor builds the widgets and
 * actions, and Construct must follow it to name the window and wire the strips. SetDataEntity
 * opens the entity, takes over some of its callbacks, links its actions to the controls and
 * generates frames for fields the design leaves out; unbind undoes this. While bound, action
 * updates decide what is enabled and data set changes move the focus. Closing stores the
 * preferences, and ShowModal runs the window in a local event loop.
 */
#include "framework/views/UDEBaseForm.h"

#include "framework/views/IDESearch.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchCheckBoxFrame.h"
#include "framework/views/UDESearchDateTimeFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UInMemoryDataEntity.h"
#include "framework/views/UValidatedDataEntity.h"
#include "framework/views/UWaitState.h"
#include "framework/views/UChildFormData.h"
#include "framework/views/UFormLookup.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/FrameKinds.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/frames/UDEFrame.h"

#include "platform/core/Exceptions.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/Guard.h"
#include "platform/ui/WindowBounds.h"
#include "platform/ui/ShortcutDispatcher.h"

#include <utility>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <algorithm>

using namespace qx;

namespace {

const char* const kReturnQuestion = "¿Aceptar los cambios?";
const char* const kEscapeQuestion = "¿Cancelar los cambios?";
const char* const kCloseQuestion = "Se encuentra realizando una operación.¿Desea Cancelarla y Salir?";
const char* const kInvalidCaption = "Hay %1 campo/s cuyo contenido no es válido";
const char* const kTagProperty = "Tag";
// BSeleccionar and BSalir keep their design distance to the bottom of the buttons bar.
constexpr int kSeleccionarFromBottom = 73;
constexpr int kSalirFromBottom = 37;
// How often the focus step tries again (every 250 ms) before it gives up.
constexpr int kFocusTries = 12;

QString u8(const char* s) { return QString::fromUtf8(s); }

// Holds the windows from constructor to destructor; Construct searches it for names in use. A
// static inside the function exists from its first use, whatever the order in which other statics
// start.
QList<TDEBaseForm*>& liveForms()
{
    static QList<TDEBaseForm*> forms;
    return forms;
}

// The guarded pointer reads null once the main window is destroyed, so callers test it each time.
QPointer<QWidget>& mainWindow()
{
    static QPointer<QWidget> w;
    return w;
}

bool isEditing(TDataEntity* e)
{
    if (!e || !e->Source) return false;
    const DataSetState s = e->Source->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

// Not the opposite of isEditing: with a null entity both give false.
bool isBrowsing(TDataEntity* e) { return e && e->Source && e->Source->State() == DataSetState::Browse; }

// The colourable data-aware controls paint their own colour.
bool isColourable(QWidget* w)
{
    return qobject_cast<TDBEdit*>(w) || qobject_cast<TDBMemo*>(w) || qobject_cast<TDBComboBox*>(w) ||
           qobject_cast<TDBRichEdit*>(w);
}

// A widget without the property counts as 0, so ArrangeControls puts it before the frames of
// fields with a higher index.
int tagOf(const QWidget* w)
{
    const QVariant v = w->property(kTagProperty);
    return v.isValid() ? v.toInt() : 0;
}

// The interface is not a QObject, so this is a cross-cast from the criterion to the widget half of
// the same control.
QWidget* criterionWidget(IDESearch* s) { return dynamic_cast<QWidget*>(s); }

// The ready-made frame that labels a criterion; nullptr for one placed in the strip itself.
QWidget* criterionFrame(IDESearch* s)
{
    QWidget* parent = s->GetParent();
    if (qobject_cast<TDESearchLookupFrame*>(parent) || qobject_cast<TDESearchEditFrame*>(parent) ||
        qobject_cast<TDESearchCheckBoxFrame*>(parent) || qobject_cast<TDESearchDateTimeFrame*>(parent))
        return parent;
    return nullptr;
}

QList<IDESearch*> criteriaOf(const TFilBusFrame* strip)
{
    QList<IDESearch*> out;
    for (int i = 0; i < strip->GetSCount(); ++i) out << strip->SearchCtrl(i);
    return out;
}

}  // namespace

// ---- Window classes -------------------------------------------------------------------------

FormClass::~FormClass() = default;

// A class inherits from itself, because the walk starts at this. Classes are compared by name
// rather than by address, and a null argument gives false.
bool FormClass::InheritsFrom(const FormClass* aClass) const
{
    if (!aClass) return false;
    for (const FormClass* c = this; c; c = c->Parent())
        if (c->ClassName() == aClass->ClassName()) return true;
    return false;
}

const FormClass* TDEBaseForm::StaticClass()
{
    static const FormClassOf<TDEBaseForm, void> meta("TDEBaseForm");
    return &meta;
}

// ---- Status bar -----------------------------------------------------------------------------

TStatusPanels::TStatusPanels(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(fontMetrics().height() + 6);
    FTexts[2] = QStringLiteral("SOLO LECTURA");
}

void TStatusPanels::SetPanelText(int i, const QString& t)
{
    // An unchanged text returns early and saves a repaint. The widths are not measured again here,
    // so a caller that changes the length of panel 0 or 2 calls StatusBar1Resize as well, as
    // UpdateStatus does.
    if (i < 0 || i > 2 || FTexts[i] == t) return;
    FTexts[i] = t;
    update();
}

void TStatusPanels::SetPanelWidth(int i, int w)
{
    if (i < 0 || i > 2) return;
    FWidths[i] = std::max(0, w);
    update();
}

// Panel 0 fits its text, the last panel gets one and a half times its bold text, and the middle
// takes the rest. With 600 pixels, an empty panel 0 and a bold text of 100, the widths are 8, 442
// and 150. In a narrow bar of 100 the middle drops to 0 and the last gets 92.
void TStatusPanels::StatusBar1Resize()
{
    const QFontMetrics fm(font());
    FWidths[0] = fm.horizontalAdvance(FTexts[0]) + 8;
    QFont bold = font();
    bold.setBold(true);
    const int t2 = QFontMetrics(bold).horizontalAdvance(FTexts[2]);
    FWidths[1] = std::max(0, int(width() - FWidths[0] - 1.5 * t2));
    FWidths[2] = std::max(0, width() - FWidths[0] - FWidths[1]);
    update();
}

void TStatusPanels::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    StatusBar1Resize();
}

void TStatusPanels::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        const QRect r(x, 0, FWidths[i], height());
        x += FWidths[i];
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i == 2) {
            // With no text the last panel keeps its frame but is not filled, so an editable entity
            // shows no maroon block.
            if (FTexts[2].isEmpty()) continue;
            p.fillRect(r.adjusted(1, 1, -1, -1), ToQColor(clMaroon));
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(ToQColor(clYellow));
            p.drawText(r, Qt::AlignCenter, FTexts[2]);
            p.setFont(font());
        } else {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r.adjusted(3, 0, -3, 0), (i == 1 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                       FTexts[i]);
        }
    }
}

// ---- Controls bound to actions --------------------------------------------------------------

// A button, toolbar button or menu item that shows one action and runs it; rebinding or
// unbinding it leaves the control in place.
class TDEBaseForm::ControlLink {
public:
    ControlLink(TDEBaseForm* form, QAbstractButton* button) : form_(form), button_(button) {}
    ControlLink(TDEBaseForm* form, QAction* item) : form_(form), item_(item) {}
    ~ControlLink() { QObject::disconnect(changed_); }

    QObject* Control() const { return button_ ? static_cast<QObject*>(button_.data()) : item_.data(); }

    void Bind(TAction* action)
    {
        // The old action is disconnected first, otherwise its later changes would still repaint a
        // control that now shows another one. A null action is allowed and leaves the control
        // unbound.
        QObject::disconnect(changed_);
        action_ = action;
        if (action) changed_ = QObject::connect(action, &QAction::changed, form_, [this] { sync(); });
        sync();
    }
    TAction* Action() const { return action_; }
    void Connect()
    {
        // The action is looked up at the moment of the click, so Connect is needed once and Bind
        // can swap actions freely. An unbound control does nothing.
        auto run = [this] {
            if (TAction* a = action_) Guarded([a] { a->Execute(); });
        };
        if (button_) QObject::connect(button_, &QAbstractButton::clicked, form_, run);
        if (item_) QObject::connect(item_, &QAction::triggered, form_, run);
    }
    void sync()
    {
        TAction* a = action_;
        if (button_) {
            // An unbound button keeps its last caption and is enabled again; an unbound menu item
            // is left exactly as it was.
            if (!a) {
                button_->setEnabled(true);
                return;
            }
            button_->setText(a->text());
            button_->setToolTip(a->toolTip());
            button_->setStatusTip(a->statusTip());
            button_->setEnabled(a->isEnabled());
            // A toolbar shows and hides its widgets through their own toolbar actions.
            if (auto* bar = qobject_cast<QToolBar*>(button_->parentWidget())) {
                for (QAction* slot : bar->actions())
                    if (bar->widgetForAction(slot) == button_) slot->setVisible(a->isVisible());
            } else {
                button_->setVisible(a->isVisible());
            }
            // Qt ignores setChecked on a button that is not checkable, so this has to come first.
            button_->setCheckable(a->isCheckable());
            if (a->isCheckable()) button_->setChecked(a->isChecked());
            const TImageList* images = form_->OpsImages();
            if (qobject_cast<QToolButton*>(button_) && images && a->ImageIndex >= 0 && a->ImageIndex < images->size())
                button_->setIcon(images->at(a->ImageIndex));
        } else if (item_) {
            if (!a) return;
            item_->setText(a->text());
            item_->setStatusTip(a->statusTip());
            item_->setEnabled(a->isEnabled());
            item_->setVisible(a->isVisible());
            // The item displays the key but does not answer it across the window. Keys reach the
            // actions through FormShortCut, and a wider context here would compete with it.
            item_->setShortcutContext(Qt::WidgetShortcut);
            item_->setShortcut(a->ShortCut());
        }
    }

private:
    TDEBaseForm* form_;
    QPointer<QAbstractButton> button_;
    QPointer<QAction> item_;
    QPointer<TAction> action_;
    QMetaObject::Connection changed_;
};

// ---- Construction ---------------------------------------------------------------------------

TDEBaseForm::TDEBaseForm() : QWidget(nullptr, Qt::Window)
{
    liveForms().append(this);
    setObjectName(QStringLiteral("DEBaseForm"));  // Construct gives the unique name
    // A title equal to the object name marks a window that has no caption of its own yet;
    // Construct and SetDataEntity both test for that.
    setWindowTitle(objectName());
    buildDesign();
}

TDEBaseForm::~TDEBaseForm()
{
    // Set before unbinding, so that SetDataEntity(nullptr) skips the status and sort refresh of a
    // window that is going away.
    FDestroying = true;
    if (FModalLoop) FModalLoop->quit();
    Guarded([this] { SetDataEntity(nullptr); });
    FLookups.clear();
    FLinks.clear();
    liveForms().removeAll(this);
}

QList<TDEBaseForm*> TDEBaseForm::OpenForms() { return liveForms(); }

void TDEBaseForm::SetMainWindow(QWidget* w) { mainWindow() = w; }

void TDEBaseForm::Construct()
{
    // The window's name: its class name without the "T", the first free suffix among the
    // windows alive.
    QString base = FormClassType()->ClassName();
    // For class TClientes the first window is "Clientes", the next "Clientes_1", then
    // "Clientes_2". A suffix freed by a closed window is used again. The name is also the owner
    // under which SavePrefs stores the layout, so windows open at the same time have separate
    // preferences.
    if (base.startsWith(QLatin1Char('T'))) base.remove(0, 1);
    QString name = base;
    for (int n = 1;; ++n) {
        const bool taken = std::any_of(liveForms().begin(), liveForms().end(), [&](TDEBaseForm* f) {
            return f != this && f->objectName() == name;
        });
        if (!taken) break;
        name = base + QLatin1Char('_') + QString::number(n);
    }
    // Compared before the object is renamed; afterwards the two would differ and the provisional
    // title would stay.
    const bool captionWasName = windowTitle() == objectName();
    setObjectName(name);
    if (captionWasName) setWindowTitle(name);
    initialize();
    FormCreate();
}

// Runs once, from the constructor. Actions are made before the controls and the links between them
// last, when both exist. Nothing here may need an entity, since none is bound yet; the callbacks
// therefore read FDataEntity when they run.
void TDEBaseForm::buildDesign()
{
    // The desktop's own font; the design's pixel sizes follow it.
    resize(DX(this, 632), DY(this, 490));

    auto named = [](QObject* o, const char* name) { o->setObjectName(QString::fromLatin1(name)); };

    ActionList1 = new TActionList(this, QStringLiteral("ActionList1"));
    auto action = [this](const char* name, const char* caption, QKeySequence key) {
        auto* a = new TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(u8(caption));
        a->Category = QStringLiteral("Window");
        a->setShortCut(key);
        return a;
    };
    ASalir = action("ASalir", "Sa&lir", QKeySequence(Qt::CTRL | Qt::Key_L));
    ASalir->setHint(u8("Cierra la pantalla, cancelando cualquier operación en curso"));
    ASalir->ImageIndex = 8;
    ASeleccionar = action("ASeleccionar", "&Seleccionar", QKeySequence(Qt::CTRL | Qt::Key_S));
    ASeleccionar->ImageIndex = 7;
    ASeleccionar->setVisible(false);
    AInvalidos = action("AInvalidos", "No hay campos con contenido no válido", QKeySequence());
    AInvalidos->setVisible(false);
    ABuscar = action("ABuscar", "B&uscar", QKeySequence(Qt::CTRL | Qt::Key_F7));
    ABuscar->setCheckable(true);
    AFiltrar = action("AFiltrar", "&Filtrar", QKeySequence(Qt::CTRL | Qt::Key_F8));
    AFiltrar->setCheckable(true);
    APMFilBus = action("APMFilBus", "", QKeySequence(Qt::CTRL | Qt::Key_F6));
    APMFilBus->Category = QStringLiteral("PopUp");
    APMFilBus->setEnabled(false);
    AMostrarPrincipal = action("AMostrarPrincipal", "Mostrar Pantalla Principal", QKeySequence(Qt::CTRL | Qt::Key_F2));
    // No control shows it; a hidden Qt action could never be enabled, so it stays "visible".
    AMostrarPrincipal->setEnabled(false);
    // ASalir's turn serves as the beat of an update pass: the two strips and the invalid-fields
    // notice are refreshed with it, and the turns of other actions do nothing here.
    ActionList1->OnUpdate = [this](TAction* a, bool&) {
        if (a != ASalir) return;
        ABuscar->Update();
        AFiltrar->Update();
        AInvalidos->Update();
    };
    ActionUpdater::instance().Register(ActionList1);

    // Menus.
    MainMenu1 = new QMenuBar(this);
    named(MainMenu1, "MainMenu1");
    auto menuItem = [this](const char* name) {
        QAction* a = MainMenu1->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    MIAgregar = menuItem("MIAgregar");
    MIModificar = menuItem("MIModificar");
    MIBorrar = menuItem("MIBorrar");
    MIAceptar = menuItem("MIAceptar");
    MICancelar = menuItem("MICancelar");
    MIOrdenar = menuItem("MIOrdenar");
    MIImprimir = menuItem("MIImprimir");
    MIImprimir->setVisible(false);
    MISeleccionar = menuItem("MISeleccionar");
    MISalir = menuItem("MISalir");
    PMOrdenar = new QMenu(this);
    named(PMOrdenar, "PMOrdenar");
    // The menu bar has a menu of its own beside PMOrdenar. SetDataEntity puts the same sort
    // actions in both, but the strip items go to PMOrdenar alone.
    MIOrdenar->setMenu(new QMenu(this));
    PMFilBus = new QMenu(this);
    named(PMFilBus, "PMFilBus");
    Filtrar1 = PMFilBus->addAction(QString());
    named(Filtrar1, "Filtrar1");
    ABuscar1 = PMFilBus->addAction(QString());
    named(ABuscar1, "ABuscar1");
    PMImprimir = PMFilBus->addAction(QString());
    named(PMImprimir, "PMImprimir");
    PMImprimir->setVisible(false);

    // Toolbar.
    ToolBar1 = new QToolBar(this);
    named(ToolBar1, "ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto tool = [this](const char* name) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        return b;
    };
    TBAgregar = tool("TBAgregar");
    TBModificar = tool("TBModificar");
    TBBorrar = tool("TBBorrar");
    ToolBar1->addSeparator();
    TBAceptar = tool("TBAceptar");
    TBCancelar = tool("TBCancelar");
    ToolBar1->addSeparator();
    TBOrdenar = tool("TBOrdenar");
    TBOrdenar->setMenu(PMOrdenar);
    TBOrdenar->setPopupMode(QToolButton::MenuButtonPopup);
    TBImprimir = tool("TBImprimir");
    for (QAction* slot : ToolBar1->actions())
        if (ToolBar1->widgetForAction(slot) == TBImprimir) slot->setVisible(false);
    ToolBar1->addSeparator();
    TBSeleccionar = tool("TBSeleccionar");
    ToolBar1->addSeparator();
    TBSalir = tool("TBSalir");
    ToolBar1->adjustSize();
    ToolBar1->setContextMenuPolicy(Qt::CustomContextMenu);

    StatusBar1 = new TStatusPanels(this);
    named(StatusBar1, "StatusBar1");

    // Buttons bar.
    Panel1 = new QFrame(this);
    named(Panel1, "Panel1");
    Panel1->resize(DX(this, 104), DY(this, 400));
    auto button = [this](const char* name, int top) {
        auto* b = new QPushButton(Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(DX(this, 16), DY(this, top), DX(this, 75), DY(this, 25));
        return b;
    };
    BAgregar = button("BAgregar", 8);
    BModificar = button("BModificar", 40);
    BBorrar = button("BBorrar", 72);
    BAceptar = button("BAceptar", 120);
    BCancelar = button("BCancelar", 152);
    BSeleccionar = button("BSeleccionar", 357);
    BSalir = button("BSalir", 393);
    Panel1->installEventFilter(this);

    // The working area.
    Panel2 = new QWidget(this);
    named(Panel2, "Panel2");
    // Builds one strip: a label bar of fixed width and, to its right, a container that takes the
    // remaining space for the criteria. The last two parameters are outputs, through which the
    // members for the bar and the container are filled.
    auto strip = [this](const char* panelName, const char* stripName, const char* criteriaName, const char* caption,
                        TFilBusFrame*& bar, QWidget*& criteria) {
        auto* panel = new QFrame(Panel2);
        panel->setObjectName(QString::fromLatin1(panelName));
        panel->setFrameShape(QFrame::Box);
        panel->resize(400, DY(this, 41));
        auto* lay = new QHBoxLayout(panel);
        lay->setContentsMargins(1, 1, 1, 1);
        lay->setSpacing(0);
        bar = new TFilBusFrame(panel);
        bar->setObjectName(QString::fromLatin1(stripName));
        bar->setFixedWidth(DX(this, 65));
        bar->StaticText1->setText(QString::fromLatin1(caption));
        QFont bold = bar->StaticText1->font();
        bold.setBold(true);
        bar->StaticText1->setFont(bold);
        bar->StaticText1->adjustSize();
        criteria = new QWidget(panel);
        criteria->setObjectName(QString::fromLatin1(criteriaName));
        auto* clay = new QHBoxLayout(criteria);
        clay->setContentsMargins(2, 2, 2, 2);
        clay->addStretch(1);
        lay->addWidget(bar);
        lay->addWidget(criteria, 1);
        return panel;
    };
    PanelFiltrado = strip("PanelFiltrado", "PanelFiltrar", "FiltrosPanel", "Filtrar", PanelFiltrar, FiltrosPanel);
    PanelFiltrado->move(0, 0);
    PanelBusqueda = strip("PanelBusqueda", "PanelBuscar", "BuscadoresPanel", "Buscar", PanelBuscar, BuscadoresPanel);
    PanelBusqueda->move(0, DY(this, 41));
    Panel5 = new QLabel(Panel2);
    named(Panel5, "Panel5");
    Panel5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel5->setGeometry(0, DY(this, 82), 400, DY(this, 21));
    Panel5->hide();
    Panel5->installEventFilter(this);
    DEGrid1 = new TDEGrid(Panel2);
    named(DEGrid1, "DEGrid1");
    DEGrid1->setStatusTip(u8(_RS_ABMGRIDHINT));
    DEGrid1->setToolTip(u8(_RS_ABMGRIDHINT));
    DEGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DEGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMOrdenar->popup(DEGrid1->mapToGlobal(p)); });
    // A double click picks the row only while Seleccionar is visible, which DoSelect arranges;
    // otherwise it does nothing.
    DEGrid1->OnDblClick = [this](TDBGrid&) {
        if (ASeleccionar->isVisible()) ASeleccionar->Execute();
    };
    DEGrid1->installEventFilter(this);
    Splitter2 = new QWidget(Panel2);
    named(Splitter2, "Splitter2");
    Splitter2->resize(3, 100);
    Splitter2->setCursor(Qt::SplitHCursor);
    Splitter2->installEventFilter(this);
    ControlBox = new QScrollArea(Panel2);
    named(ControlBox, "ControlBox");
    ControlBox->setFrameShape(QFrame::NoFrame);
    ControlBox->setWidgetResizable(true);
    ControlBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ControlBox->resize(DX(this, 185), 100);
    // Made without a parent because setWidget hands its ownership to the scroll area.
    FEditArea = new QWidget;
    FEditArea->setObjectName(QStringLiteral("ControlBoxArea"));
    ControlBox->setWidget(FEditArea);
    ControlBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ControlBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMFilBus->popup(ControlBox->mapToGlobal(p)); });
    AlignLayout::Of(FEditArea);
    ControlBox->installEventFilter(this);
    Panel2->installEventFilter(this);

    AlignLayout::SetAlign(MainMenu1, TAlign::alTop);
    // The moves come before the alignment on purpose: y 1 places the toolbar after the menu bar at
    // 0 on the top edge, and below, Splitter2 is put three pixels left of ControlBox so that it
    // docks beside it.
    ToolBar1->move(0, 1);
    AlignLayout::SetAlign(ToolBar1, TAlign::alTop);
    AlignLayout::SetAlign(StatusBar1, TAlign::alBottom);
    AlignLayout::SetAlign(Panel1, TAlign::alRight);
    AlignLayout::SetAlign(Panel2, TAlign::alClient);
    AlignLayout::SetAlign(PanelFiltrado, TAlign::alTop);
    AlignLayout::SetAlign(PanelBusqueda, TAlign::alTop);
    AlignLayout::SetAlign(Panel5, TAlign::alTop);
    AlignLayout::SetAlign(ControlBox, TAlign::alRight);
    Splitter2->move(ControlBox->x() - 3, 0);
    AlignLayout::SetAlign(Splitter2, TAlign::alRight);
    AlignLayout::SetAlign(DEGrid1, TAlign::alClient);
    // The strips show only while their action is checked.
    PanelFiltrado->hide();
    PanelBusqueda->hide();

    FocusTimer = new QTimer(this);
    named(FocusTimer, "FocusTimer");
    FocusTimer->setInterval(250);
    connect(FocusTimer, &QTimer::timeout, this, [this] { FocusTimerTimer(); });

    // Controls and the actions they show.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             TBAgregar, TBModificar, TBBorrar, TBAceptar, TBCancelar, TBOrdenar, TBImprimir, TBSeleccionar, TBSalir,
             BAgregar, BModificar, BBorrar, BAceptar, BCancelar, BSeleccionar, BSalir}) {
        // The links live as long as the window. Binding another entity only changes the action
        // inside each link, never the list.
        FLinks.push_back(std::make_unique<ControlLink>(this, b));
        FLinks.back()->Connect();
    }
    for (QAction* m : {MIAgregar, MIModificar, MIBorrar, MIAceptar, MICancelar, MIOrdenar, MIImprimir, MISeleccionar,
                       MISalir, Filtrar1, ABuscar1, PMImprimir}) {
        FLinks.push_back(std::make_unique<ControlLink>(this, m));
        FLinks.back()->Connect();
    }
    auto link = [this](QObject* control, TAction* a) {
        for (auto& l : FLinks)
            if (l->Control() == control) l->Bind(a);
    };
    link(TBSeleccionar, ASeleccionar);
    link(BSeleccionar, ASeleccionar);
    link(MISeleccionar, ASeleccionar);
    link(TBSalir, ASalir);
    link(BSalir, ASalir);
    link(MISalir, ASalir);
    link(Filtrar1, AFiltrar);
    link(ABuscar1, ABuscar);

    ASalir->OnExecute = [this](TAction*) {
        // FInClose makes closeChildForms ask about the child windows. The result is set before
        // close(), because in modal use the close event ends the loop and ShowModal returns this
        // value.
        FInClose = true;
        FModalResult = mrNo;
        if (isVisible()) close();
    };
    ASeleccionar->OnExecute = [this](TAction*) { SetModalResult(mrYes); };
    // A row can be chosen only while browsing a data set that has rows.
    ASeleccionar->OnUpdate = [this](TAction* a) {
        TDataEntity* e = FDataEntity;
        a->setEnabled(a->isVisible() && e && isBrowsing(e) && e->Source->GetDataSet() &&
                      !e->Source->GetDataSet()->IsEmpty());
    };
    AInvalidos->OnUpdate = [this](TAction* a) {
        TDataEntity* e = FDataEntity;
        a->setEnabled(e != nullptr);
        // The required fields left empty count too: they are why Aceptar is disabled.
        const QList<QPair<Field*, QString>> problems = e ? e->AcceptProblems() : QList<QPair<Field*, QString>>{};
        // With two problems the notice reads "Hay 2 campo/s cuyo contenido no es válido: " and the
        // first message, and the tooltip lists both. With none the action and Panel5 are hidden,
        // and the old caption stays unseen.
        const int n = int(problems.size());
        a->setVisible(n > 0);
        if (n > 0) {
            a->setCaption(u8(kInvalidCaption).arg(n));
            a->setHint(problems[0].second);
            QStringList all;
            for (const auto& p : problems) all << p.second;
            Panel5->setText(a->Caption() + QStringLiteral(": ") + a->Hint());
            Panel5->setToolTip(all.join(QLatin1Char('\n')));
        }
        Panel5->setVisible(n > 0);
    };
    AInvalidos->OnExecute = [this](TAction*) { AInvalidosExecute(); };
    ABuscar->OnExecute = [this](TAction* a) { stripExecute(a, PanelBusqueda); };
    AFiltrar->OnExecute = [this](TAction* a) { stripExecute(a, PanelFiltrado); };
    ABuscar->OnUpdate = [this](TAction* a) { stripUpdate(a, PanelBusqueda, PanelBuscar); };
    AFiltrar->OnUpdate = [this](TAction* a) { stripUpdate(a, PanelFiltrado, PanelFiltrar); };
    APMFilBus->OnUpdate = [this](TAction* a) {
        TDataEntity* e = FDataEntity;
        // Disabled while browsing; with no entity, or with a row being edited or inserted, the key
        // opens the popup.
        a->setEnabled(!e || !isBrowsing(e));
    };
    APMFilBus->OnExecute = [this](TAction*) { PMFilBus->popup(ControlBox->mapToGlobal(QPoint(0, 0))); };
    AMostrarPrincipal->OnUpdate = [this](TAction* a) { a->setEnabled(isVisible() && !IsModal()); };
    AMostrarPrincipal->OnExecute = [](TAction*) {
        if (QWidget* w = mainWindow()) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    };

    FShortCuts = new ShortcutDispatcher(this);
    FShortCuts->AddStage(QStringLiteral("FormShortCut"), [this](const QKeySequence& k) { return FormShortCut(k); });
}

QWidget* TDEBaseForm::EditArea() const { return FEditArea; }

void TDEBaseForm::FormCreate()
{
    // Designed criteria keep their design size inside the strips' layouts.
    for (QWidget* panel : {FiltrosPanel, BuscadoresPanel})
        for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->layout() && w->minimumSize().isNull()) w->setMinimumSize(w->size());
    // The strips need their panels before the criteria are listed two lines below. Construct runs
    // initialize() earlier, so criteria created there also get their handlers.
    PanelFiltrar->SetControlsPanel(FiltrosPanel);
    PanelBuscar->SetControlsPanel(BuscadoresPanel);
    for (IDESearch* s : GetFilterCtrlList()) s->SetOnSearch([this](QObject* sender) { DoFiltrar(sender); });
    for (IDESearch* s : GetSearchCtrlList()) s->SetOnSearch([this](QObject* sender) { DoBuscar(sender); });
    ActionList1->UpdateActions();
}

QString TDEBaseForm::Clase() const
{
    const QString c = FormClassType()->ClaseEntidad();
    // When the class's registered entity equals the name ClaseEntidad() gives here, the bound
    // entity's class is the better answer; until something is bound the registered one stands.
    if (c == ClaseEntidad() && FDataEntity) return FDataEntity->ClaseEntidad();
    return c;
}

QString TDEBaseForm::GetShortCaption() const { return windowTitle(); }

// ---- Keys -----------------------------------------------------------------------------------

bool TDEBaseForm::FormShortCut(const QKeySequence& Key)
{
    // The stages run in order and the first action that really executes consumes the key: sorting,
    // folding the strips, two window actions, the window's list, then the entity's list in two
    // passes. An action whose Execute gives false lets the key travel on, and a false result at
    // the end leaves it to others.
    TDataEntity* e = FDataEntity;
    if (e && e->AOrdenar && e->AOrdenar->ShortCut() == Key && e->AOrdenar->Execute()) return true;
    if (ExpandCollapse(Key)) return true;
    for (TAction* a : {APMFilBus, AMostrarPrincipal})
        if (a->ShortCut() == Key && a->Execute()) return true;
    if (ActionList1->ExecuteShortCut(Key, true, true)) return true;
    if (e && e->Actions) {
        if (e->Actions->ExecuteShortCut(Key, true, false)) return true;
        if (e->Actions->ExecuteShortCut(Key, false, true)) return true;
    }
    return false;
}

bool TDEBaseForm::ExpandCollapse(const QKeySequence& ShortCut)
{
    if (ShortCut == QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F8)) return PanelFiltrar->ExpandCollapse();
    if (ShortCut == QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F7)) return PanelBuscar->ExpandCollapse();
    return false;
}

void TDEBaseForm::DoReturn(TDEFrame* Sender)
{
    TDataEntity* e = FDataEntity;
    if (e && e->AAceptar) {
        // The enabled state may be older than the last keystroke, so it is refreshed before it is
        // trusted. If accepting is not possible, or the answer is No, Return acts as a move to the
        // next control.
        e->AAceptar->Update();
        if (e->AAceptar->isEnabled()) {
            if (MessageDlg(u8(kReturnQuestion), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
                e->AAceptar->Execute();
                return;
            }
        }
    }
    Q_UNUSED(Sender);
    focusNextChild();
}

void TDEBaseForm::DoEscape(TDEFrame*)
{
    TDataEntity* e = FDataEntity;
    if (!e || !e->ACancelar) return;
    // Refreshed first, as in DoReturn. On No the edit continues and the focus stays where it is.
    e->ACancelar->Update();
    if (e->ACancelar->isEnabled() &&
        MessageDlg(u8(kEscapeQuestion), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        e->ACancelar->Execute();
}

// ---- Binding --------------------------------------------------------------------------------

void TDEBaseForm::SetDataEntity(TDataEntity* Value)
{
    // Binding the same entity again does nothing; this also covers the destructor of a window that
    // never had one.
    if (Value == FDataEntity) return;
    StartWaitState();
    // The guard pairs the wait state on each way out below, early returns and exceptions included.
    struct EndWait {
        TDEBaseForm* f;
        ~EndWait() { f->EndWaitState(); }
    } endWait{this};

    // The old entity is let go before the new one is opened, so if opening fails the window is
    // left with no entity at all.
    if (FDataEntity) unbind();
    if (!Value) {
        DEGrid1->SetDataEntity(nullptr);
        bindControls(false);
        // While the window is being destroyed the report is left to its own member, and status and
        // sort are not refreshed.
        if (!FDestroying) {
            FReporte.reset();
            FRepCount = 0;
        }
        if (!FDestroying) {
            UpdateStatus();
            SortChanged(nullptr);
        }
        return;
    }
    if (!Value->Active()) {
        // Opened before FDataEntity is assigned, so no callback or control sees an entity that
        // failed to open.
        try {
            Value->SetDoCalcLookups(true);
            Value->Open();
        } catch (const Abort&) {
            return;
        } catch (const std::exception&) {
            // The window shows no data; the entity stays unbound.
            return;
        }
    }
    FDataEntity = Value;
    setProperty("Entity", QVariant::fromValue<QObject*>(Value));
    if (FPrefStore) Value->SetPrefSave(FPrefStore);
    if (Value->Actions) {
        // The entity's own handler is kept and called first by ActionsUpdate; unbind puts it back.
        FOldActionsUpdate = Value->Actions->OnUpdate;
        Value->Actions->OnUpdate = [this](TAction* a, bool& handled) { ActionsUpdate(a, handled); };
    }
    // The entity can outlive the window, so the callbacks hold a guarded pointer and do nothing
    // after the window's death.
    QPointer<TDEBaseForm> self(this);
    Value->OnDataSetChange = [self](TDataEntity* s) {
        if (self) self->DataSetChanged(s);
    };
    Value->OnSortChange = [self](TDataEntity* s) {
        if (self) self->SortChanged(s);
    };
    // Columns are chosen before the grid receives the entity, so it starts with the right set.
    SetDEGridColumns(Value);
    DEGrid1->SetDataEntity(Value);
    bindControls(true);

    // Sort menus.
    PMOrdenar->clear();
    QMenu* miOrdenar = MIOrdenar->menu();
    miOrdenar->clear();
    for (int i = 0; i < Value->GetSortCount(); ++i) {
        if (TAction* sa = Value->GetSortAction(i)) {
            PMOrdenar->addAction(sa);
            miOrdenar->addAction(sa);
        }
    }
    if (!PMOrdenar->actions().isEmpty()) PMOrdenar->addSeparator();
    // Must come before the loop below, which copies the popup with the parent and child actions
    // that this call adds.
    setUpChildForms();
    // The strip popup's items follow.
    for (QAction* item : PMFilBus->actions()) {
        if (item->isSeparator()) {
            PMOrdenar->addSeparator();
            continue;
        }
        QAction* copy = PMOrdenar->addAction(item->text());
        copy->setVisible(item->isVisible());
        // The copy runs the original and follows its changes. It is the context of the second
        // connection, so clearing PMOrdenar, which deletes the copy, also stops the updates.
        connect(copy, &QAction::triggered, item, &QAction::trigger);
        connect(item, &QAction::changed, copy, [copy, item] {
            copy->setText(item->text());
            copy->setEnabled(item->isEnabled());
            copy->setVisible(item->isVisible());
        });
    }

    // A title still beginning with the window's name, such as "Clientes_1", is the provisional one
    // and gives way to the entity's name; a caption set by the design stays.
    if (windowTitle().startsWith(objectName())) setWindowTitle(Value->NombreEntidad(false));

    if (Value->AOrdenar) {
        // While bound, sorting pops up the menu over the grid instead of running the entity's
        // handler, which is saved for unbind.
        FOldOrdExe = Value->AOrdenar->OnExecute;
        Value->AOrdenar->OnExecute = [self](TAction* a) {
            if (self) self->OrdenarExecute(a);
        };
    }
    // Comes before the criteria because it also sets up the lookups that SetSearchLookupData
    // searches below.
    SetUpDBControls();

    auto bindCriteria = [this, Value](TFilBusFrame* strip, bool search) {
        for (IDESearch* s : criteriaOf(strip)) {
            const QString field = s->GetDataField();
            // Each criterion is bound under its own guard, so one that fails is hidden and the
            // others still work. A criterion whose field exists but is not visible is hidden too.
            // The field name is read beforehand because the failure path needs it.
            bool ok = Guarded([&] {
                s->SetDataSource(Value->Source.get());
                Field* f = Value->Query->FindField(field);
                if (f && !f->Visible()) {
                    if (search) HideSearcher(field);
                    else HideFilter(field);
                }
                if (auto* frame = qobject_cast<TDESearchLookupFrame*>(s->GetParent())) SetSearchLookupData(frame);
            });
            if (!ok) {
                if (search) HideSearcher(field);
                else HideFilter(field);
            }
        }
    };
    bindCriteria(PanelBuscar, true);
    bindCriteria(PanelFiltrar, false);

    FRepCount = ReportBroker().reportCount(Value->ClaseEntidad());
    // Without a report for this class the entity's print callback is untouched. FPrintHooked
    // remembers that it was set, so unbind clears only what this window put there.
    if (FRepCount > 0) {
        Value->setOnPrint([self](TDataEntity* s) {
            if (self) self->Imprimir(s);
        });
        FPrintHooked = true;
        for (auto& l : FLinks) l->sync();
    }
    UpdateStatus();
    SortChanged(Value);
    if (Value->Actions) Value->Actions->UpdateActions();
    ActionList1->UpdateActions();
}

void TDEBaseForm::unbind()
{
    TDataEntity* old = FDataEntity;
    // Done first, while FDataEntity still points at the entity whose events must be cleared, and
    // before closing it could start a wait.
    hookWaitEvents(false);
    // A failure to close must not keep the remaining callbacks from being undone.
    Guarded([old] {
        if (old->Active()) old->Close();
    });
    old->OnSortChange = nullptr;
    old->OnDataSetChange = nullptr;
    if (old->Actions) old->Actions->OnUpdate = FOldActionsUpdate;
    FOldActionsUpdate = nullptr;
    if (old->AOrdenar) old->AOrdenar->OnExecute = FOldOrdExe;
    FOldOrdExe = nullptr;
    if (FPrintHooked) old->setOnPrint(nullptr);
    FPrintHooked = false;
    if (old->Source) old->Source->SetControlsEnabled(true);
    // The copied items go before removeChildForms deletes the originals they are connected to.
    PMOrdenar->clear();
    if (QMenu* m = MIOrdenar->menu()) m->clear();
    for (IDESearch* s : GetSearchCtrlList() + GetFilterCtrlList()) Guarded([s] { s->SetDataSource(nullptr); });
    // The child windows are filtered by this entity, so they are destroyed before the pointer to
    // it is cleared.
    removeChildForms();
    FDataEntity = nullptr;
    setProperty("Entity", QVariant::fromValue<QObject*>(nullptr));
}

void TDEBaseForm::bindControls(bool bind)
{
    // For unbinding each link gets a null action. The buttons stay in place and enabled, but a
    // click does nothing.
    TDataEntity* e = bind ? FDataEntity.data() : nullptr;
    auto link = [this](QObject* control, TAction* a) {
        for (auto& l : FLinks)
            if (l->Control() == control) l->Bind(a);
    };
    link(TBAgregar, e ? e->AAgregar : nullptr);
    link(MIAgregar, e ? e->AAgregar : nullptr);
    link(BAgregar, e ? e->AAgregar : nullptr);
    link(TBModificar, e ? e->AModificar : nullptr);
    link(MIModificar, e ? e->AModificar : nullptr);
    link(BModificar, e ? e->AModificar : nullptr);
    link(TBBorrar, e ? e->ABorrar : nullptr);
    link(MIBorrar, e ? e->ABorrar : nullptr);
    link(BBorrar, e ? e->ABorrar : nullptr);
    link(TBAceptar, e ? e->AAceptar : nullptr);
    link(MIAceptar, e ? e->AAceptar : nullptr);
    link(BAceptar, e ? e->AAceptar : nullptr);
    link(TBCancelar, e ? e->ACancelar : nullptr);
    link(MICancelar, e ? e->ACancelar : nullptr);
    link(BCancelar, e ? e->ACancelar : nullptr);
    link(TBOrdenar, e ? e->AOrdenar : nullptr);
    link(MIOrdenar, e ? e->AOrdenar : nullptr);
    link(TBImprimir, e ? e->AImprimir : nullptr);
    link(MIImprimir, e ? e->AImprimir : nullptr);
    link(PMImprimir, e ? e->AImprimir : nullptr);
}

void TDEBaseForm::ActionsUpdate(TAction* Action, bool& Handled)
{
    if (FOldActionsUpdate) FOldActionsUpdate(Action, Handled);
    TDataEntity* e = FDataEntity;
    // The update of ACancelar is taken as the signal for the whole window: if the edit can be
    // cancelled, a row is being edited.
    if (!e || Action != e->ACancelar) return;
    const bool editing = e->ActionUpdate(e->ACancelar);
    // The grid is open only while nothing is being edited here, and for a related entity only if
    // its related status allows it too. This keeps the user from leaving the row in mid-edit.
    bool gridOn = !editing;
    if (gridOn)
        if (auto* related = qobject_cast<TRelatedDataEntity*>(e)) gridOn = related->VerifyRelatedStatus(e->ACancelar, false);
    DEGrid1->setEnabled(gridOn);
    QPalette p = DEGrid1->palette();
    // A grid switched off takes the panel's background. Its own colour is kept in FGridColor and
    // returns when it is enabled.
    p.setColor(QPalette::Base, gridOn ? ToQColor(FGridColor) : Panel2->palette().color(QPalette::Window));
    DEGrid1->setPalette(p);
    // The opposite of the grid: the edit controls accept input only during an edit or insert.
    if (e->Source) e->Source->SetControlsEnabled(editing);
}

void TDEBaseForm::SetDEGridColumns(TDataEntity* Entity)
{
    if (!Entity) return;
    // Columns laid out by the design are kept for good. Generated ones are cleared and made again
    // for each entity, which FGeneratedColumns records.
    if (DEGrid1->ColumnCount() > 0 && !FGeneratedColumns) return;  // designed columns
    DEGrid1->ClearColumns();
    QStringList lookupKeys;
    for (int i = 0; i < Entity->getLCount(); ++i)
        if (TEntityLookup* l = Entity->getLData(i)) lookupKeys << l->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain).toUpper();
    for (int i = 0; i < Entity->Query->FieldCount(); ++i) {
        Field& f = Entity->Query->Fields(i);
        if (f.Kind() != FieldKind::Data || !f.Visible() || IsBlobType(f.DataType())) continue;
        // The raw key of a lookup and blob fields get no column; for the key, the comparison
        // ignores case by upper-casing both names.
        if (lookupKeys.contains(f.FieldName().toUpper())) continue;
        DEGrid1->AddColumn(f.FieldName());
    }
    FGeneratedColumns = true;
}

void TDEBaseForm::OrdenarExecute(TAction*)
{
    PMOrdenar->popup(DEGrid1->mapToGlobal(QPoint(0, 0)));
}

// ---- Edit area ------------------------------------------------------------------------------

QString TDEBaseForm::getDataField(QWidget* Control)
{
    // A frame answers with its first field alone; code that must match a second one, like
    // AInvalidosExecute, walks the frame's fields itself.
    if (auto* frame = qobject_cast<TDEFrame*>(Control)) return frame->getDataField(0);
    if (TDBControl* c = TDBControl::From(Control)) return c->DataField();
    return QString();
}

void TDEBaseForm::setDataSource(QWidget* Control)
{
    if (TDBControl* c = TDBControl::From(Control)) c->SetDataSource(FDataEntity ? FDataEntity->Source.get() : nullptr);
}

void TDEBaseForm::wireFrame(TDEFrame* frame)
{
    QPointer<TDEBaseForm> self(this);
    frame->OnReturn = [self](TDEFrame* s) {
        if (self) self->DoReturn(s);
    };
    frame->OnEscape = [self](TDEFrame* s) {
        if (self) self->DoEscape(s);
    };
    // The callbacks are in place before the frame receives its entity in the last step.
    hookHighlight(frame, FHighlighting != clNone);
    frame->SetEntity(FDataEntity);
}

void TDEBaseForm::wireControl(QWidget* control)
{
    setDataSource(control);
    hookHighlight(control, FHighlighting != clNone);
}

void TDEBaseForm::hookHighlight(QWidget* control, bool on)
{
    if (auto* frame = qobject_cast<TDEFrame*>(control)) {
        if (on) {
            QPointer<TDEBaseForm> self(this);
            frame->OnEnter = [self](TDEFrame* s) {
                if (self) self->DBControlEnter(s);
            };
            frame->OnExit = [self](TDEFrame* s) {
                if (self) self->DBControlExit(s);
            };
        } else {
            frame->OnEnter = nullptr;
            frame->OnExit = nullptr;
        }
        return;
    }
    // The property is the switch and the event filter only the wire: turning the highlight off
    // leaves the filter installed and eventFilter ignores the control. Installing it again does
    // not double the events, since Qt keeps a filter once per object.
    control->setProperty("qxHighlight", on);
    if (on) control->installEventFilter(this);
}

void TDEBaseForm::SetUpDBControls()
{
    TDataEntity* e = FDataEntity;
    if (!e) return;
    QWidget* area = EditArea();
    // Fields the design already covers.
    QStringList covered;
    // Collects the fields that already have a control, in upper case for comparing. A frame with
    // no field set is searched inside like a plain container. Frames generated for an earlier
    // entity are found here as well, so binding again does not create them twice.
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w) continue;
            if (auto* frame = qobject_cast<TDEFrame*>(w)) {
                const int n = frame->GetDataFieldCount();
                bool any = false;
                for (int i = 0; i < n; ++i) {
                    const QString f = frame->getDataField(i);
                    if (!f.isEmpty()) {
                        covered << f.toUpper();
                        any = true;
                    }
                }
                if (any && !FDBControls.contains(w)) FDBControls << w;
                if (!any) walk(w);
            } else if (TDBControl* c = TDBControl::From(w)) {
                if (!c->DataField().isEmpty()) {
                    covered << c->DataField().toUpper();
                    if (!FDBControls.contains(w)) FDBControls << w;
                }
            } else {
                walk(w);
            }
        }
    };
    walk(area);
    setUpLookups();

    // The lowest top of the top-aligned controls met so far; generated frames are placed after it.
    int running = 0;
    std::function<void(QWidget*)> wire = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w) continue;
            if (auto* frame = qobject_cast<TDEFrame*>(w)) {
                wireFrame(frame);
                if (parent == area && qobject_cast<TDEFrame*>(w)->inherits("TDEDBRichEditFrame")) FRichFrame = frame;
            } else if (TDBControl::From(w)) {
                wireControl(w);
            } else {
                wire(w);
                continue;
            }
            if (AlignLayout::Align(w) == TAlign::alTop) running = std::max(running, w->y());
        }
    };
    wire(area);

    // Generated frames.
    auto lookupFor = [e](const QString& field) -> TEntityLookup* {
        for (int i = 0; i < e->getLCount(); ++i)
            if (TEntityLookup* l = e->getLData(i))
                if (l->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain).compare(field, Qt::CaseInsensitive) == 0)
                    return l;
        return nullptr;
    };
    auto wireLookup = [this](TDEDBLookupEditFrame* frame, TEntityLookup* l) {
        QPointer<TDEBaseForm> self(this);
        frame->OnLookup = [self, frame, l](TDEFrame*) {
            if (self) self->LookupRequested(frame, l);
        };
        // The lookup names two pairs of fields. In this entity they are the key, already field 0,
        // and the description, set here as field 1; in the lookup entity they are the key to match
        // and the field to search.
        frame->SetDataField(1, l->getFieldName(TLookupMember::lmMain, TLookupMember::lmChild));
        frame->SetLookupDataEntity(l->getEntity(TLookupMember::lmChild));
        frame->SetLookupKeyField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain));
        frame->SetLookupSearchField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild));
    };
    for (int i = 0; i < e->Query->FieldCount(); ++i) {
        Field& f = e->Query->Fields(i);
        // Unlike the grid, blob fields are not excluded here; FrameKindFor picks the frame that
        // edits them.
        if (f.Kind() != FieldKind::Data || !f.Visible()) continue;
        TEntityLookup* lookup = lookupFor(f.FieldName());
        if (!covered.contains(f.FieldName().toUpper())) {
            const FrameKind kind = FrameKindFor(f, lookup != nullptr);
            TDEFrame* frame = NewFrame(kind, area);
            frame->setObjectName(QStringLiteral("DEFrame") + f.FieldName());
            FDBControls << frame;
            // Placed 10 pixels below the last top before it is aligned, so it docks after the
            // earlier ones: with the last at 50 it starts at 60, and its position after docking
            // becomes the new reference.
            frame->move(0, running + 10);
            frame->SetDataField(0, f.FieldName());
            AlignLayout::SetAlign(frame, kind == FrameKind::RichEdit ? TAlign::alBottom : TAlign::alTop);
            if (kind == FrameKind::RichEdit) FRichFrame = frame;
            running = frame->y();
            // The field's index is the key by which ArrangeControls orders frames, so they follow
            // the field order of the query.
            frame->setProperty(kTagProperty, f.Index());
            frame->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(frame, &QWidget::customContextMenuRequested, this,
                    [this, frame](const QPoint& p) { PMFilBus->popup(frame->mapToGlobal(p)); });
            if (auto* lf = qobject_cast<TDEDBLookupEditFrame*>(frame); lf && lookup) {
                wireLookup(lf, lookup);
                // The lookup frame shows the description too.
                covered << lf->getDataField(1).toUpper();
            }
            wireFrame(frame);
            frame->show();
        } else if (lookup) {
            // The design already shows this key field; its lookup frame is connected to the
            // lookup, and no new frame is made.
            for (const auto& c : FDBControls)
                if (auto* lf = qobject_cast<TDEDBLookupEditFrame*>(c.data()))
                    if (lf->getDataField(0).compare(f.FieldName(), Qt::CaseInsensitive) == 0) {
                        wireLookup(lf, lookup);
                        break;
                    }
        }
    }
    ArrangeControls();
    if (TDEFrame* rich = FRichFrame) {
        // The rich text frame was docked at the bottom to stay clear of the others. Once they are
        // arranged it becomes the client and takes the height left over, with at least 60 pixels.
        rich->setGeometry(0, rich->y(), area->width(), 10);
        AlignLayout::SetAlign(rich, TAlign::alClient);
        rich->setMinimumHeight(60);
    }
    giveChildActionsToFrames();
    // Last, because the sum uses the alignments and the minimum height just set.
    updateEditAreaHeight();
}

void TDEBaseForm::LookupRequested(TDEDBLookupEditFrame* Frame, TEntityLookup* Lookup)
{
    if (TFormLookup* link = formLookupOf(Lookup)) link->ShowSelect(Frame);
}

void TDEBaseForm::ArrangeControls()
{
    QWidget* area = EditArea();
    QList<QWidget*> kids;
    for (QObject* o : area->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) {
            // An insertion sort by tag: each widget goes before the first one with a greater tag,
            // so equal tags keep their order. Tags 0, 2, 1 give 0, 1, 2.
            int at = kids.size();
            for (int i = 0; i < kids.size(); ++i)
                if (tagOf(kids[i]) > tagOf(w)) {
                    at = i;
                    break;
                }
            kids.insert(at, w);
        }
    int top = 0;
    for (QWidget* w : kids) {
        // Only the order of these tops matters (0, 20, 40 when the moves stand as given); Realign
        // at the end works out the real positions.
        w->move(w->x(), top);
        top = w->y() + 20;
    }
    // Tab follows the same order: each control, then what it holds, in the order they had.
    // Qt moves only the widget named (never the widgets inside a container) and only one that
    // takes the focus, so every widget is placed one by one, a focus policy lent meanwhile.
    QList<QWidget*> chain;
    // The focus chain is a ring through the whole window, so the walk starts at the area and stops
    // on coming back to it.
    for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain()) chain << w;
    QList<QWidget*> order;
    for (QWidget* kid : kids)
        for (QWidget* w : std::as_const(chain))
            if ((w == kid || kid->isAncestorOf(w)) && !w->focusProxy()) order << w;
    for (int i = 1; i < order.size(); ++i) {
        QWidget* first = order[i - 1];
        QWidget* second = order[i];
        // Both policies are read before either is lent, and they are put back after the call, so a
        // label does not become a Tab stop.
        const Qt::FocusPolicy a = first->focusPolicy();
        const Qt::FocusPolicy b = second->focusPolicy();
        if (a == Qt::NoFocus) first->setFocusPolicy(Qt::TabFocus);
        if (b == Qt::NoFocus) second->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(first, second);
        first->setFocusPolicy(a);
        second->setFocusPolicy(b);
    }
    AlignLayout::Of(area)->Realign();
}

void TDEBaseForm::updateEditAreaHeight()
{
    QWidget* area = EditArea();
    int h = 0;
    for (QObject* o : area->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden()) {
            const TAlign a = AlignLayout::Align(w);
            // Docked controls count with their height, and the client with its minimum only
            // because it stretches. Two frames of 40 and a rich frame of minimum 60 need 140;
            // below that the scroll area scrolls.
            if (a == TAlign::alTop || a == TAlign::alBottom) h += w->height();
            else if (a == TAlign::alClient) h += w->minimumHeight();
        }
    area->setMinimumHeight(h);
}

// ---- Criteria -------------------------------------------------------------------------------

QList<IDESearch*> TDEBaseForm::GetSearchCtrlList() const { return criteriaOf(PanelBuscar); }
QList<IDESearch*> TDEBaseForm::GetFilterCtrlList() const { return criteriaOf(PanelFiltrar); }

void TDEBaseForm::DoFiltrar(QObject*)
{
    TFieldMatchList list;
    const int n = PanelFiltrar->GetCriteria(list);
    // No criteria means the filter is cleared, not that an empty one is applied. The strip's label
    // changes colour while a filter is active.
    filterEntity(n > 0 ? &list : nullptr);
    QPalette p = PanelFiltrar->StaticText1->palette();
    p.setColor(QPalette::WindowText, ToQColor(n > 0 ? clHighlightText : clWindowText));
    PanelFiltrar->StaticText1->setPalette(p);
}

void TDEBaseForm::filterEntity(TFieldMatchList* List)
{
    TDataEntity* e = FDataEntity;
    if (!e) return;
    if (List) e->Filter(*List, false);
    else e->ClearFilter();
}

void TDEBaseForm::DoBuscar(QObject*)
{
    TDataEntity* e = FDataEntity;
    if (!e) return;
    TFieldMatchList list;
    // An empty search leaves the current row where it is.
    if (PanelBuscar->GetCriteria(list) == 0) return;
    if (e->Locate(list)) DEGrid1->CurrentToFirstVisible();
}

void TDEBaseForm::SortChanged(TDataEntity*)
{
    TDataEntity* e = FDataEntity;
    auto* validated = dynamic_cast<TValidatedDataEntity*>(e);
    for (IDESearch* s : GetSearchCtrlList()) {
        bool show = false;
        if (e) {
            Field* f = s->GetField();
            // Searching works on the current sort order, so a criterion is offered only if its
            // field takes part in it; for a validated entity the field's components count as well.
            // Without an entity they are all hidden.
            show = f && e->FieldInSort(f) != 0;
            if (!show && validated) show = validated->FieldComponentsInSort(s->GetDataField());
        }
        // A hidden criterion is cleared, otherwise its old value would still take part in the next
        // search unseen.
        if (!show) s->Clear();
        if (QWidget* frame = criterionFrame(s)) {
            // isHidden() equal to show means that the state is wrong, so setVisible runs only on a
            // real change.
            if (frame->isHidden() == show) frame->setVisible(show);
        } else if (QWidget* w = criterionWidget(s)) {
            if (w->isHidden() == show) {
                w->setVisible(show);
                for (QLabel* label : BuscadoresPanel->findChildren<QLabel*>())
                    if (label->buddy() == w) label->setVisible(show);
            }
        }
    }
}

void TDEBaseForm::hideCriteria(TFilBusFrame* strip, const QString& field)
{
    for (IDESearch* s : criteriaOf(strip)) {
        if (s->GetDataField().compare(field, Qt::CaseInsensitive) != 0) continue;
        QWidget* frame = criterionFrame(s);
        QWidget* target = frame ? frame : criterionWidget(s);
        if (!target) continue;
        // Measured before hiding. A criterion already hidden counts as 0, so hiding it twice does
        // not shrink the strip twice.
        const int h = target->isHidden() ? 0 : target->height();
        target->hide();
        if (h <= 0) continue;
        for (QWidget* c = s->GetParent(); c; c = c->parentWidget()) {
            if (c->maximumHeight() == QWIDGETSIZE_MAX) continue;
            // Only the nearest ancestor with a limited height gives up the space, and never below
            // its minimum: from a maximum of 82, with a minimum of 41, hiding 24 leaves 58.
            // QWIDGETSIZE_MAX is Qt's value for no limit.
            c->setMaximumHeight(std::max(c->minimumHeight(), c->maximumHeight() - h));
            if (!qobject_cast<TFilBusFrame*>(c))
                if (auto* bar = c->findChild<TFilBusFrame*>(); bar && bar->maximumHeight() != QWIDGETSIZE_MAX)
                    bar->setMaximumHeight(std::max(bar->minimumHeight(), bar->maximumHeight() - h));
            break;
        }
    }
}

void TDEBaseForm::HideFilter(const QString& Field) { hideCriteria(PanelFiltrar, Field); }
void TDEBaseForm::HideSearcher(const QString& Field) { hideCriteria(PanelBuscar, Field); }

void TDEBaseForm::SetSearchLookupData(QWidget* Frame)
{
    auto* frame = qobject_cast<TDESearchLookupFrame*>(Frame);
    if (!frame) return;
    TDESearchLookup* search = frame->SearchLookup;
    // The entity's lookup on the criterion's field names the lookup entity and its fields.
    for (const auto& link : FLookups) {
        // The first lookup on the criterion's field supplies the data; if none matches, the
        // criterion keeps what it had.
        TEntityLookup* l = link->LookupData();
        if (!l || l->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain).compare(search->SearchField(),
                                                                                      Qt::CaseInsensitive) != 0)
            continue;
        search->SetLookupKeyField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain));
        search->SetLookupSearchField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild));
        search->SetLookupEntity(l->getEntity(TLookupMember::lmChild));
        return;
    }
}

void TDEBaseForm::stripUpdate(TAction* a, QFrame* panel, TFilBusFrame* strip)
{
    TDataEntity* e = FDataEntity;
    // A strip without criteria offers no action. While a row is edited both action and panel are
    // disabled, but a strip that was open stays on view.
    a->setVisible(strip->GetSCount() > 0);
    a->setEnabled(e && !isEditing(e));
    panel->setEnabled(a->isEnabled());
    const bool show = a->isVisible() && a->isChecked();
    if (panel->isHidden() == show) panel->setVisible(show);
}

void TDEBaseForm::stripExecute(TAction* a, QFrame* panel)
{
    // The check mark is toggled here, since the linked controls only run the action. The panel is
    // shown at once instead of at the next update, because it must be visible before it can take
    // the focus.
    a->setChecked(!a->isChecked());
    const bool show = a->isVisible() && a->isChecked();
    panel->setVisible(show);
    if (show) FocusFirst(panel);
}

bool TDEBaseForm::SearchVisible() const { return ABuscar->isChecked(); }

bool TDEBaseForm::FocusFirst(QWidget* Container)
{
    if (!Container) return false;
    for (QObject* o : Container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden tests the widget's own flag, so the search also works before the window itself
        // is on screen.
        if (!w || w->isHidden() || !w->isEnabled()) continue;
        const bool hasKids = !w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
        // Containers are searched depth first. A data control is treated as one piece, since its
        // inner widgets are its own affair.
        if (hasKids && !TDBControl::From(w) && FocusFirst(w)) return true;
        if (w->focusPolicy() & Qt::TabFocus) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

// ---- Highlight ------------------------------------------------------------------------------

void TDEBaseForm::SetHighlighting(TColor Color)
{
    if (Color == FHighlighting) return;
    FHighlighting = Color;
    for (const auto& c : FDBControls)
        if (c) hookHighlight(c, Color != clNone);
}

void TDEBaseForm::DBControlEnter(QWidget* Sender)
{
    // The highlight in force on entering is remembered, so leaving still recognises it if
    // SetHighlighting changes the colour meanwhile.
    FLastHighlight = FHighlighting;
    SetControlColor(Sender, FHighlighting);
}

// The complement of the highlight colour is the agreed sign for leaving; SetControlColor tells the
// two calls apart by it.
void TDEBaseForm::DBControlExit(QWidget* Sender) { SetControlColor(Sender, ~FLastHighlight); }

void TDEBaseForm::SetControlColor(QWidget* Control, TColor Color)
{
    auto* frame = qobject_cast<TDEFrame*>(Control);
    TDBControl* c = frame || !isColourable(Control) ? nullptr : TDBControl::From(Control);
    if (!frame && !c) {
        FLastControlColor = clNone;
        return;
    }
    // Entering a white field with highlight H paints H and keeps white. Leaving arrives as ~H, the
    // current colour H equals its complement, and white is painted back.
    const TColor prev = frame ? frame->getFieldColor() : c->Color();
    TColor paint = Color;
    if (prev == ~Color) {
        paint = FLastControlColor;  // leaving: the colour kept on entering comes back
    } else if (Color == ~FLastHighlight) {
        // Leaving a control that no longer shows the highlight: its colour stays as it is.
        FLastControlColor = prev;
        return;
    }
    if (frame) frame->setFieldColor(paint);
    else c->SetColor(paint);
    FLastControlColor = prev;
}

// ---- Focus ----------------------------------------------------------------------------------

void TDEBaseForm::DataSetChanged(TDataEntity*)
{
    // Returning to Browse ends a pending focus attempt. In other states the focus goes to the
    // first visible, writable field, in field order, that has a control here.
    TDataEntity* e = FDataEntity;
    if (!e || !e->Source) return;
    if (e->Source->State() == DataSetState::Browse) {
        FocusTimer->stop();
        return;
    }
    // The edit controls are enabled by the action update; until then none can take the focus.
    if (e->Actions) e->Actions->UpdateActions();
    for (int i = 0; i < e->Query->FieldCount(); ++i) {
        Field& f = e->Query->Fields(i);
        if (!f.Visible() || f.ReadOnly()) continue;
        for (const auto& c : FDBControls)
            if (c && getDataField(c).compare(f.FieldName(), Qt::CaseInsensitive) == 0) {
                FFocusable = c;
                FFocusTries = 0;
                FocusTimerTimer();
                return;
            }
    }
}

void TDEBaseForm::FocusTimerTimer()
{
    // Tries once at once and then on each tick. After DataSetChanged has reset the counter, the
    // first try counts as 1 and the twelfth comes eleven ticks, 2.75 seconds, later; the next tick
    // gives up. Hiding the window also ends it.
    bool ok = Guarded([this] {
        QWidget* target = FFocusable;
        // A window not active yet still gets its focus control: it has the keys once the window
        // manager activates it.
        if (!isVisible() || !target || ++FFocusTries > kFocusTries) {
            FocusTimer->stop();
            FFocusTries = 0;
            return;
        }
        if (auto* frame = qobject_cast<TDEFrame*>(target)) frame->SetFocus();
        else target->setFocus(Qt::OtherFocusReason);
        // A frame has the focus only when one of its controls has it: keys typed into the
        // frame itself would go nowhere.
        QWidget* now = focusWidget();
        const bool arrived = now && (target->isAncestorOf(now) || (now == target && !qobject_cast<TDEFrame*>(target)));
        if (arrived) {
            FFocusable = nullptr;
            FFocusTries = 0;
            FocusTimer->stop();
        } else if (!FocusTimer->isActive()) {
            FocusTimer->start();
        }
    });
    if (!ok) FocusTimer->stop();
}

void TDEBaseForm::SetFieldFocus(const QString& AFieldName)
{
    for (const auto& c : FDBControls)
        if (c && getDataField(c).compare(AFieldName, Qt::CaseInsensitive) == 0) {
            // Matches the first field of a frame only, and shares the retry steps with
            // DataSetChanged.
            FFocusable = c;
            FocusTimerTimer();
            return;
        }
}

void TDEBaseForm::AInvalidosExecute()
{
    TDataEntity* e = FDataEntity;
    const QList<QPair<Field*, QString>> problems = e ? e->AcceptProblems() : QList<QPair<Field*, QString>>{};
    if (problems.isEmpty()) return;
    Field* f = problems[0].first;
    if (!f) return;
    for (const auto& c : FDBControls) {
        if (!c) continue;
        bool match = false;
        if (auto* frame = qobject_cast<TDEFrame*>(c.data())) {
            // A frame's fields are all compared, because the problem may lie in the second one,
            // such as the description of a lookup.
            for (int i = 0; i < frame->GetDataFieldCount(); ++i)
                if (frame->getDataField(i).compare(f->FieldName(), Qt::CaseInsensitive) == 0) match = true;
            if (match) {
                frame->SetFocus();
                return;
            }
        } else if (getDataField(c).compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
            c->setFocus();
            return;
        }
    }
    // No control here edits the field, so the field itself is asked to find one.
    Guarded([f] { f->FocusControl(); });
}

// ---- Status ---------------------------------------------------------------------------------

void TDEBaseForm::UpdateStatus()
{
    TDataEntity* e = FDataEntity;
    QString text;
    // An editable entity leaves the text empty, which paints no block. The widths are computed
    // again after the text because they depend on it.
    if (e && e->ReadOnly()) {
        auto* mem = dynamic_cast<TInMemoryDataEntity*>(e);
        text = mem && mem->UseInMemoryData() ? u8("DEMOSTRACIÓN") : QStringLiteral("SOLO LECTURA");
    }
    StatusBar1->SetPanelText(2, text);
    StatusBar1->StatusBar1Resize();
}

// ---- Look -----------------------------------------------------------------------------------

bool TDEBaseForm::GetMTBVisible(int Kind) const
{
    // Kinds are 1 for the menu, 2 for the toolbar and 3 for the buttons bar. isHidden gives each
    // bar's own setting even while the window is not on screen, so saving then does not store them
    // all as hidden.
    switch (Kind) {
    case 1: return !MainMenu1->isHidden();
    case 2: return !ToolBar1->isHidden();
    case 3: return !Panel1->isHidden();
    default: return false;
    }
}

void TDEBaseForm::SetMTBVisible(int Kind, bool Visible)
{
    switch (Kind) {
    case 1: MainMenu1->setVisible(Visible); break;
    case 2: ToolBar1->setVisible(Visible); break;
    case 3: Panel1->setVisible(Visible); break;
    default: break;
    }
}

void TDEBaseForm::SetImages(const TImageList* Images)
{
    // Only the pointer is kept, so the list must outlive its use here. A null or empty list brings
    // the captions back to the toolbar.
    FImages = Images;
    applyImages();
}

void TDEBaseForm::applyImages()
{
    ToolBar1->setToolButtonStyle(FImages && !FImages->isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    for (auto& l : FLinks) l->sync();
}

void TDEBaseForm::setGridColor(TColor Color)
{
    FGridColor = Color;
    if (!DEGrid1->isEnabled()) return;  // a disabled grid takes its parent's colour
    QPalette p = DEGrid1->palette();
    p.setColor(QPalette::Base, ToQColor(Color));
    DEGrid1->setPalette(p);
}

namespace {
// The window's colour of a palette role, kept as the system's colour value beside the palette.
void setWindowColor(QWidget* w, QPalette::ColorRole role, const char* property, TColor color)
{
    QPalette p = w->palette();
    p.setColor(role, ToQColor(color));
    w->setPalette(p);
    // The exact colour value is stored beside the palette, so the getter returns what was set, not
    // a converted colour.
    w->setProperty(property, color);
}
TColor windowColor(const QWidget* w, const char* property, TColor fallback)
{
    const QVariant v = w->property(property);
    return v.isValid() ? v.toInt() : fallback;
}
}  // namespace

void TDEBaseForm::setBackColor(TColor Color) { setWindowColor(this, QPalette::Window, "qxBackColor", Color); }
TColor TDEBaseForm::getBackColor() const { return windowColor(this, "qxBackColor", clBtnFace); }
void TDEBaseForm::setFontColor(TColor Color) { setWindowColor(this, QPalette::WindowText, "qxFontColor", Color); }
TColor TDEBaseForm::getFontColor() const { return windowColor(this, "qxFontColor", clBtnText); }

// ---- Preferences ----------------------------------------------------------------------------

namespace {
QString boolText(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }
// Any number other than 0 is true, so "-1" and " 1 " both are; text that is not a number gives the
// default.
bool textBool(const QString& s, bool def)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v != 0 : def;
}
int textInt(const QString& s, int def)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}
}  // namespace

void TDEBaseForm::SavePrefs()
{
    if (!FPrefStore) return;
    const QString owner = objectName();
    // The layout is stored only after a completed show. A window never shown has provisional
    // sizes, which would overwrite the good ones. The entity's preferences are saved in both
    // cases.
    if (FDidShow) {
        FPrefStore->Save(owner, QStringLiteral("MenuVisible"), boolText(GetMTBVisible(1)));
        FPrefStore->Save(owner, QStringLiteral("ToolbarVisible"), boolText(GetMTBVisible(2)));
        FPrefStore->Save(owner, QStringLiteral("ButtonsVisible"), boolText(GetMTBVisible(3)));
        FPrefStore->Save(owner, QStringLiteral("SearchVisible"), boolText(ABuscar->isChecked()));
        FPrefStore->Save(owner, QStringLiteral("FilterVisible"), boolText(AFiltrar->isChecked()));
        FPrefStore->Save(owner, QStringLiteral("ControlWidth"), QString::number(ControlBox->width()));
        FPrefStore->Save(owner, QStringLiteral("FilterHeight"), QString::number(PanelFiltrado->height()));
        FPrefStore->Save(owner, QStringLiteral("SearchHeight"), QString::number(PanelBusqueda->height()));
        const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
        FPrefStore->Save(owner, QStringLiteral("WindowState"), QString::number(state));
        FPrefStore->Save(owner, QStringLiteral("SizePos"), BoundsText(FrameBounds(this)));
    }
    if (TDataEntity* e = FDataEntity) e->SavePrefs();
}

void TDEBaseForm::LoadPrefs()
{
    if (!FPrefStore) return;
    const QString owner = objectName();
    QString v;
    auto load = [&](const char* item) {
        // Emptied before each load, so one item's text cannot be taken for the next one's.
        v.clear();
        return FPrefStore->Load(owner, QString::fromLatin1(item), v);
    };
    if (load("MenuVisible")) SetMTBVisible(1, textBool(v, GetMTBVisible(1)));
    if (load("ToolbarVisible")) SetMTBVisible(2, textBool(v, GetMTBVisible(2)));
    if (load("ButtonsVisible")) SetMTBVisible(3, textBool(v, GetMTBVisible(3)));
    if (load("SearchVisible")) ABuscar->setChecked(textBool(v, ABuscar->isChecked()));
    if (load("FilterVisible")) AFiltrar->setChecked(textBool(v, false));
    if (load("FilterHeight")) PanelFiltrado->resize(PanelFiltrado->width(), textInt(v, PanelFiltrado->height()));
    if (load("SearchHeight")) PanelBusqueda->resize(PanelBusqueda->width(), textInt(v, PanelBusqueda->height()));
    // The normal bounds first: a maximised window goes back to them when restored.
    int state = -1;
    // -1 means nothing was stored and the window state is left alone, while unreadable text counts
    // as 0, the normal state.
    if (load("WindowState")) state = textInt(v, 0);
    if (load("SizePos")) {
        SetFrameBounds(this, BoundsFromText(v, FrameBounds(this)));
        // Tells showEvent that the window has its place, so it is not moved below the main
        // window's menu.
        FBoundsLoaded = true;
    }
    switch (state) {
    case -1: break;
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
    }
    // After the window's bounds, because the fallback is half the window's width.
    if (load("ControlWidth")) controlBoxResized(textInt(v, width() / 2));
    ActionList1->UpdateActions();
}

void TDEBaseForm::SetPrefSave(IPrefStore* Store)
{
    // The old store gets the current values before the switch, and the new store's values are then
    // loaded over them. The change is passed to the entity and to the child windows, which hand it
    // on to theirs.
    if (FPrefStore) SavePrefs();
    FPrefStore = Store;
    if (Store) LoadPrefs();
    if (TDataEntity* e = FDataEntity) e->SetPrefSave(Store);
    for (const auto& child : FFormsActions)
        if (TDEBaseForm* f = child->Pantalla()) f->SetPrefSave(Store);
}

// ---- Sizing ---------------------------------------------------------------------------------

void TDEBaseForm::controlBoxResized(int width)
{
    // The edit area never gets narrower than its frames allow.
    int minimum = 0;
    for (QObject* o : EditArea()->children())
        if (auto* f = qobject_cast<TDEFrame*>(o)) minimum = std::max(minimum, f->minimumWidth());
    // The frames live in the viewport, which a vertical scroll bar narrows.
    const int chrome = ControlBox->width() - ControlBox->viewport()->width();
    // With frames that need 200 pixels and a scroll bar taking 16, a request for 150 becomes 216.
    width = std::max(width, minimum + std::max(0, chrome));
    ControlBox->resize(width, ControlBox->height());
    for (QObject* o : EditArea()->children())
        if (auto* f = qobject_cast<TDEFrame*>(o)) f->FrameResize();
}

void TDEBaseForm::panel2Resized()
{
    // Decides who gains or loses on a resize. If the grid already showed all its columns, growth
    // goes to the edit area: previous grid 400, columns 350, panel from 603 to 703 and a splitter
    // of 3 give the edit area 300 instead of 200. If the columns filled the grid, shrinking is
    // taken from the edit area first.
    const int gridWidth = DEGrid1->width();
    const int total = DEGrid1->TotalWidth();
    if (gridWidth >= FPrevGridWidth && FPrevGridWidth >= total && FPrevGridWidth > 0) {
        const int grown = Panel2->width() - FPrevGridWidth - Splitter2->width();
        if (grown > ControlBox->width()) controlBoxResized(grown);
    } else if (gridWidth < FPrevGridWidth && total >= FPrevGridWidth) {
        controlBoxResized(Panel2->width() - FPrevGridWidth - Splitter2->width());
    }
    if (Panel2->width() < ControlBox->width() + 40) controlBoxResized(Panel2->width() - 40);
    // Read again because the calls above may have changed the grid; the next resize compares with
    // this value.
    FPrevGridWidth = DEGrid1->width();
}

// ---- Printing -------------------------------------------------------------------------------

void TDEBaseForm::SetUpReport()
{
    TDataEntity* e = FDataEntity;
    if (!e) return;
    // With a single report the object is kept between prints; with several, each print asks which
    // one to use.
    if (!FReporte || FRepCount > 1) {
        FReporte.reset();
        // A cancelled choice leaves no report: nothing is printed and the next print asks again.
        FReporte = ReportBroker().getReport(e->ClaseEntidad(), TReportUse::ruSelect);
        if (FReporte) bindReport(e);
    }
}

void TDEBaseForm::bindReport(TDataEntity* e)
{
    // The count before the call shows whether SetEntity displayed a message itself. If it rose and
    // the last text equals the exception's, Abort replaces the exception; otherwise the exception
    // goes on to be shown.
    const quint64 told = MessagesShown();
    try {
        FReporte->SetEntity(e);
    } catch (const Abort&) {
        FReporte.reset();
        throw;
    } catch (const Exception& x) {
        // A report that refused its entity is not kept: the next print starts afresh.
        FReporte.reset();
        // The report has just said so itself; the guard must not show the same text again.
        if (MessagesShown() != told && LastMessageShown() == x.Message()) throw Abort();
        throw;
    } catch (...) {
        FReporte.reset();
        throw;
    }
}

void TDEBaseForm::Imprimir(TDataEntity*)
{
    TDataEntity* e = FDataEntity;
    if (!e) return;
    DataSet* ds = e->Source ? e->Source->GetDataSet() : nullptr;
    if (!ds) return;
    const Bookmark mark = ds->GetBookmark();
    // Keeps the grid and the edit controls from following the report through the rows; Restore
    // pairs it with EnableControls.
    ds->DisableControls();
    // The row and the controls come back whatever the report does.
    struct Restore {
        DataSet* ds;
        Bookmark mark;
        ~Restore()
        {
            // A destructor must not throw, least of all during another exception, so a failed
            // return to the row is dropped and the controls are still enabled.
            try {
                if (!ds->IsEmpty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
            } catch (...) {
            }
            ds->EnableControls();
        }
    } restore{ds, mark};
    SetUpReport();
    if (FReporte) FReporte->Mostrar();
}

// ---- Wait state -----------------------------------------------------------------------------

void TDEBaseForm::StartWaitState()
{
    QPointer<TDEBaseForm> self(this);
    // The timeout may arrive after the window is gone; then the shared wait state is told
    // directly, so the wait does not hang.
    WaitState::instance().Start([self] {
        if (self) self->WaitStateTimeout();
        else WaitState::instance().Timeout();
    });
}

void TDEBaseForm::EndWaitState() { WaitState::instance().End(); }

void TDEBaseForm::WaitStateTimeout() { WaitState::instance().Timeout(); }

void TDEBaseForm::hookWaitEvents(bool on)
{
    auto* v = dynamic_cast<TValidatedDataEntity*>(FDataEntity.data());
    // Only validated entities have these events. The flag makes repeated activations or
    // deactivations harmless.
    if (!v || on == FWaitHooked) return;
    FWaitHooked = on;
    if (on) {
        QPointer<TDEBaseForm> self(this);
        auto start = [self](TDataEntity*) {
            if (self) self->StartWaitState();
        };
        auto end = [self](TDataEntity*) {
            if (self) self->EndWaitState();
        };
        // Slot 0 runs before the work and slot 1 after it, so each wait that starts has its end.
        v->setOnAction(0, start);
        v->setOnAction(1, end);
        v->setScrollAction(0, start);
        v->setScrollAction(1, end);
    } else {
        v->setOnAction(0, nullptr);
        v->setOnAction(1, nullptr);
        v->setScrollAction(0, nullptr);
        v->setScrollAction(1, nullptr);
    }
}

// ---- Modal use ------------------------------------------------------------------------------

void TDEBaseForm::SetModalResult(int Result)
{
    FModalResult = Result;
    // Outside a modal loop the value is just stored. In one, setting a result closes the window,
    // and the close event may still refuse.
    if (FModalLoop && Result != mrNone) close();
}

int TDEBaseForm::ShowModal()
{
    // A window already in its modal loop cannot start a second one; the inner call reports a
    // cancel.
    if (FModalLoop) return mrCancel;
    FModalResult = mrNone;
    const Qt::WindowModality oldModality = windowModality();
    const bool wasVisible = isVisible();
    // Qt does not apply a new modality to a visible window, so it is hidden before the change and
    // shown again.
    if (wasVisible) hide();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    show();
    raise();
    activateWindow();
    loop.exec();
    FModalLoop = nullptr;
    setWindowModality(oldModality);
    // A window closed without a result counts as cancelled.
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return FModalResult;
}

bool TDEBaseForm::DoSelect()
{
    ASeleccionar->setVisible(true);
    const int r = ShowModal();
    ASeleccionar->setVisible(false);
    return r == mrYes;
}

bool TDEBaseForm::DoInsert(TFieldMatchList* FieldValues)
{
    // The values are not applied here: the window's first activation picks them up. The list must
    // live until this call returns, and the pointer is cleared afterwards in case the window was
    // never activated.
    FInInsert = FieldValues;
    const bool r = DoSelect();
    FInInsert = nullptr;
    return r;
}

// ---- Window events --------------------------------------------------------------------------

bool TDEBaseForm::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        Guarded([this] {
            TDataEntity* ent = FDataEntity;
            if (!ent) return;
            ent->setShowLookups(true);
            hookWaitEvents(true);
            if (TFieldMatchList* preset = FInInsert) {
                // Cleared before the insert runs, since a dialog closing can activate the window
                // again and would otherwise start a second insert. The preset values go in only if
                // Agregar really ran, and names without a field are skipped.
                FInInsert = nullptr;
                if (ent->AAgregar && ent->AAgregar->Execute()) {
                    DataSet* ds = ent->Query.get();
                    for (int i = 0; i < preset->Count(); ++i)
                        if (Field* f = ds->FindField(preset->getFieldName(i))) f->SetValue(preset->getValue(i));
                }
            }
        });
        break;
    case QEvent::WindowDeactivate:
        Guarded([this] {
            // Lookups and wait events belong to the active window and are switched off until it is
            // active again.
            if (TDataEntity* ent = FDataEntity) ent->setShowLookups(false);
            hookWaitEvents(false);
        });
        break;
    case QEvent::StatusTip: StatusBar1->SetPanelText(1, static_cast<QStatusTipEvent*>(e)->tip()); break;
    default: break;
    }
    return QWidget::event(e);
}

void TDEBaseForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // are not a new opening.
    if (e->spontaneous() || FShown) return;
    FShown = true;
    if (!FBoundsLoaded && !FPlaced && isWindow()) placeBelowMainMenu();
    FPlaced = true;
    Guarded([this] {
        TDataEntity* ent = FDataEntity;
        if (ent) ent->SetDoCalcLookups(true);
        // Clears what an earlier ASalir left behind, so the next close asks about the child
        // windows only when it should.
        FInClose = false;
        if (ent && !ent->Active()) ent->Open();
        if (!FPrefStore) {
            // Without a store there is no remembered width, so the edit area starts with half the
            // window.
            controlBoxResized(width() / 2);
        } else {
            showRememberedChildForms();
            // Never narrower than its frames need, whatever width was stored.
            controlBoxResized(ControlBox->width());
        }
        for (QObject* o : EditArea()->children())
            if (auto* f = qobject_cast<TDEFrame*>(o)) f->FrameResize();
        // Set near the end: if the steps before fail, SavePrefs will not store a half-built
        // layout.
        FDidShow = true;
        ActionList1->UpdateActions();
        if (ent && ent->Actions) ent->Actions->UpdateActions();
    });
}

void TDEBaseForm::placeBelowMainMenu()
{
    QRect frame = FrameBounds(this);
    QWidget* main = mainWindow();
    const bool beside = main && main != this && main->isVisible();
    QRect area = AvailableAreaFor(beside ? FrameBounds(main) : frame);
    if (!area.isValid()) return;
    QPoint at = area.topLeft();
    if (beside) {
        // Below the main window's menu, so that the menu stays reachable.
        int below = main->geometry().top();
        if (auto* bar = main->findChild<QMenuBar*>(); bar && bar->isVisible())
            below = bar->mapToGlobal(QPoint(0, bar->height())).y();
        // The menu's bottom is used only if it lies in the upper two thirds or so. In an area from
        // 0 to 899 the limit is 599: a menu ending at 100 moves the top to 100, and one ending at
        // 700 leaves the whole area in use.
        if (below > area.top() && below < area.bottom() - area.height() / 3) area.setTop(below);
        at = QPoint(std::max(area.left(), FrameBounds(main).left()), area.top());
    }
    frame.moveTopLeft(at);
    SetFrameBounds(this, FitInto(frame, area));
}

void TDEBaseForm::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Minimising arrives as a spontaneous event and keeps the window counted as shown; only a real
    // hide stops calculating the lookups.
    if (e->spontaneous() || !FShown) return;
    FShown = false;
    if (TDataEntity* ent = FDataEntity) ent->SetDoCalcLookups(false);
}

void TDEBaseForm::closeEvent(QCloseEvent* e)
{
    bool canClose = true;
    Guarded([&] {
        TDataEntity* ent = FDataEntity;
        // An open edit is cancelled only after a Yes. The question comes before anything is saved
        // or closed, so a No leaves the window as it was.
        if (isEditing(ent)) {
            canClose = MessageDlg(u8(kCloseQuestion), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
            if (canClose) ent->Source->GetDataSet()->Cancel();
        }
    });
    if (!canClose) {
        FInClose = false;
        // Drops the result that SetModalResult or ASalir had already set, so the modal loop goes
        // on as if nothing had been chosen.
        if (FModalLoop) FModalResult = mrNone;
        e->ignore();
        return;
    }
    // Preferences are read while the window still has its final layout and FDidShow is set. Each
    // step has its own guard, so a failed save does not stop the children from closing.
    Guarded([this] { SavePrefs(); });
    Guarded([this] { closeChildForms(); });
    FDidShow = false;
    e->accept();
    if (FModalLoop) {
        // Hidden here rather than left to Qt, so the window is off the screen before ShowModal
        // returns.
        hide();
        FModalLoop->quit();
    }
}

bool TDEBaseForm::eventFilter(QObject* watched, QEvent* event)
{
    // The filter reacts to its widgets but consumes nothing here: each event goes on to the base
    // class and the widget still handles it.
    if (watched == Panel2 && event->type() == QEvent::Resize) {
        Guarded([this] { panel2Resized(); });
    } else if (watched == ControlBox && event->type() == QEvent::Resize) {
        for (QObject* o : EditArea()->children())
            if (auto* f = qobject_cast<TDEFrame*>(o)) f->FrameResize();
    } else if (watched == Panel5 && event->type() == QEvent::MouseButtonPress) {
        Guarded([this] { AInvalidosExecute(); });
    } else if (watched == Panel1 && event->type() == QEvent::Resize) {
        // The last two buttons stay anchored to the bottom.
        const int h = Panel1->height();
        // In design units a bar 400 high puts the two buttons at 327 and 363; in a low bar they
        // stop at 184 and 216, clear of the buttons above.
        BSeleccionar->move(DX(this, 16), std::max(DY(this, 184), h - DY(this, kSeleccionarFromBottom)));
        BSalir->move(DX(this, 16), std::max(DY(this, 216), h - DY(this, kSalirFromBottom)));
    } else if (watched == Splitter2) {
        if (event->type() == QEvent::MouseButtonPress) {
            FSplitPressX = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x();
            FSplitStartWidth = ControlBox->width();
        } else if (event->type() == QEvent::MouseMove &&
                   (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            const int dx = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x() - FSplitPressX;
            // The edit area lies to the right, so dragging left widens it: from 200, a move of -30
            // gives 230. The inner max keeps the upper bound from falling below 20, which
            // std::clamp requires.
            controlBoxResized(std::clamp(FSplitStartWidth - dx, 20, std::max(20, Panel2->width() - 40)));
        }
    } else if (auto* w = qobject_cast<QWidget*>(watched); w && w->property("qxHighlight").toBool()) {
        if (event->type() == QEvent::FocusIn) Guarded([this, w] { DBControlEnter(w); });
        else if (event->type() == QEvent::FocusOut) Guarded([this, w] { DBControlExit(w); });
    }
    return QWidget::eventFilter(watched, event);
}
