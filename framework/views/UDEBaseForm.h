#pragma once
// TDEBaseForm: the browse-and-edit window of one data entity and the base of every module
// window. Bound to an entity it shows the rows in DEGrid1, builds an edit area (ControlBox) of
// edit frames, one per visible data field the design did not already place, wires the entity's
// actions to its buttons, toolbar and menus, offers a filter strip and a search strip, prints
// through the report layer, shows its state in StatusBar1, highlights the focused edit
// control and keeps its layout in the preference store under its own name.
//
// Its child widgets carry the design's component names. A window's name is its class name
// without the leading "T", made unique with "_1", "_2"... among the windows alive; its
// preferences are stored with that name as owner (Booleans as "-1" and "0").
//
// Keys: a window-wide filter (qx::ShortcutDispatcher) runs, in this order, the entity's sort
// shortcut, the strips' expand and collapse, APMFilBus and AMostrarPrincipal, ActionList1, the
// entity's primary shortcuts and then its secondary ones, before the focused control sees the
// key; a disabled or hidden action lets the key go on, and a focused text editor keeps its
// editing keys.
//
// Module windows derive with QX_FORM_CLASS / QX_DEFINE_FORM_CLASS and add their own controls
// in initialize(); only factories (the form broker, FormClass::CreateInstance) make windows.

#include "entityviews_export.h"

#include "framework/core/EntityClass.h"
#include "framework/core/IPrefStore.h"
#include "framework/core/UDataEntity.h"

#include "platform/core/Color.h"
#include "platform/core/ModalResult.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <type_traits>
#include <vector>

class QAbstractButton;
class QAction;
class QEventLoop;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QToolBar;
class QToolButton;
class IDESearch;
class TDataEntity;
class TDEBaseForm;
class TDEFrame;
class TDEGrid;
class TDEDBLookupEditFrame;
class TEntityLookup;
class TFieldMatchList;
class TFilBusFrame;
class TFRBaseReport;
class TChildFormData;
class TFormLookup;

namespace qx {
class ShortcutDispatcher;
class TAction;
class TActionList;
}  // namespace qx

// The toolbar images windows share (the host's image list).
using TImageList = QList<QIcon>;

// ---- Window classes ------------------------------------------------------------------------
class ENTITYVIEWS_EXPORT FormClass {
public:
    virtual ~FormClass();
    virtual QString ClassName() const = 0;
    virtual const FormClass* Parent() const = 0;
    // The entity class name (Clase) the window serves; the form broker's key.
    virtual QString ClaseEntidad() const = 0;
    virtual double Version() const = 0;
    // A new, initialised window; nullptr for a class that cannot be made.
    virtual std::unique_ptr<TDEBaseForm> CreateInstance() const = 0;
    bool InheritsFrom(const FormClass* aClass) const;
};
using TDEFormClass = const FormClass*;

template <class T, class Base>
class FormClassOf : public FormClass {
public:
    explicit FormClassOf(const char* className) : className_(QString::fromLatin1(className)) {}
    QString ClassName() const override { return className_; }
    const FormClass* Parent() const override
    {
        if constexpr (std::is_void_v<Base>)
            return nullptr;
        else
            return Base::StaticClass();
    }
    QString ClaseEntidad() const override { return T::ClaseEntidad(); }
    double Version() const override { return T::Version(); }
    std::unique_ptr<TDEBaseForm> CreateInstance() const override;

private:
    QString className_;
};

#define QX_FORM_CLASS(T, Base)                                                       \
public:                                                                              \
    using Inherited = Base;                                                          \
    static const FormClass* StaticClass();                                           \
    const FormClass* FormClassType() const override { return T::StaticClass(); }     \
                                                                                     \
private:

#define QX_DEFINE_FORM_CLASS(T)                                                      \
    const FormClass* T::StaticClass()                                                \
    {                                                                                \
        static const FormClassOf<T, T::Inherited> meta(#T);                          \
        return &meta;                                                                \
    }

// The status bar: three panels, the last one drawn maroon with bold yellow text.
class ENTITYVIEWS_EXPORT TStatusPanels : public QWidget {
    Q_OBJECT
public:
    explicit TStatusPanels(QWidget* parent);
    QString PanelText(int i) const { return FTexts.value(i); }
    void SetPanelText(int i, const QString& t);
    int PanelWidth(int i) const { return FWidths.value(i); }
    void SetPanelWidth(int i, int w);
    // Panel 0 as wide as its text, panel 1 the rest but 1.5 times panel 2's text.
    void StatusBar1Resize();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QStringList FTexts{QString(), QString(), QString()};
    QList<int> FWidths{120, 200, 50};
};

class ENTITYVIEWS_EXPORT TDEBaseForm : public QWidget {
    Q_OBJECT
    friend class TChildFormData;
public:
    using Inherited = void;
    static const FormClass* StaticClass();
    virtual const FormClass* FormClassType() const { return StaticClass(); }

    TDEBaseForm();
    ~TDEBaseForm() override;
    // Runs initialize() and FormCreate; factories call it once.
    void Construct();

    // Class-level.
    static QString ClaseEntidad() { return QStringLiteral("Entidad"); }
    static double Version() { return 1.0; }
    // ClaseEntidad, or the bound entity's Clase for a window of the base value.
    QString Clase() const;

    // Components.
    QMenuBar* MainMenu1;
    QAction *MIAgregar, *MIModificar, *MIBorrar, *MIAceptar, *MICancelar, *MIOrdenar, *MIImprimir, *MISeleccionar,
        *MISalir;
    QToolBar* ToolBar1;
    QToolButton *TBAgregar, *TBModificar, *TBBorrar, *TBAceptar, *TBCancelar, *TBOrdenar, *TBImprimir,
        *TBSeleccionar, *TBSalir;
    TStatusPanels* StatusBar1;
    QFrame* Panel1;
    QPushButton *BAgregar, *BModificar, *BBorrar, *BAceptar, *BCancelar, *BSeleccionar, *BSalir;
    QWidget* Panel2;
    QFrame* PanelFiltrado;
    TFilBusFrame* PanelFiltrar;
    QWidget* FiltrosPanel;
    QFrame* PanelBusqueda;
    TFilBusFrame* PanelBuscar;
    QWidget* BuscadoresPanel;
    QLabel* Panel5;
    TDEGrid* DEGrid1;
    QWidget* Splitter2;
    QScrollArea* ControlBox;
    QMenu* PMFilBus;
    QAction *Filtrar1, *ABuscar1, *PMImprimir;
    QMenu* PMOrdenar;
    QTimer* FocusTimer;
    qx::TActionList* ActionList1;
    qx::TAction *ASalir, *ASeleccionar, *AInvalidos, *ABuscar, *AFiltrar, *APMFilBus, *AMostrarPrincipal;

    // The widget inside ControlBox that holds the edit controls.
    QWidget* EditArea() const;

    // Binding.
    TDataEntity* DataEntity() const { return FDataEntity; }
    virtual void SetDataEntity(TDataEntity* Value);

    // Look.
    virtual bool GetMTBVisible(int Kind) const;  // 1 menu, 2 toolbar, 3 buttons
    virtual void SetMTBVisible(int Kind, bool Visible);
    bool MenuVisible() const { return GetMTBVisible(1); }
    bool ToolbarVisible() const { return GetMTBVisible(2); }
    bool ButtonsVisible() const { return GetMTBVisible(3); }
    bool SearchVisible() const;
    void SetImages(const TImageList* Images);
    const TImageList* OpsImages() const { return FImages; }
    virtual void setGridColor(qx::TColor Color);
    virtual void setBackColor(qx::TColor Color);
    virtual void setFontColor(qx::TColor Color);
    qx::TColor getGridColor() const { return FGridColor; }
    qx::TColor getBackColor() const;
    qx::TColor getFontColor() const;
    qx::TColor HighlightEditFields() const { return FHighlighting; }
    void SetHighlighting(qx::TColor Color);
    virtual QString GetShortCaption() const;

    // Preferences.
    IPrefStore* PrefStore() const { return FPrefStore; }
    void SetPrefSave(IPrefStore* Store);
    virtual void SavePrefs();
    virtual void LoadPrefs();

    TEntityType FormType() const { return FFormKind; }
    void SetFormType(TEntityType t) { FFormKind = t; }

    // Modal use: the window runs in a local event loop until a modal result is set or it
    // is closed (mrCancel).
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Result);
    bool IsModal() const { return FModalLoop != nullptr; }
    // Offers the rows for selection; true when one was chosen (mrYes).
    bool DoSelect();
    // Selection with a new row preset with these values (the insert starts on activation).
    bool DoInsert(TFieldMatchList* FieldValues);
    virtual void SetFieldFocus(const QString& AFieldName);

    QList<IDESearch*> GetSearchCtrlList() const;
    QList<IDESearch*> GetFilterCtrlList() const;
    // The data field of a data-aware control or of an edit frame (its first); empty otherwise.
    static QString getDataField(QWidget* Control);
    void setDataSource(QWidget* Control);
    // Focuses the first visible, enabled control that takes the focus in Container.
    static bool FocusFirst(QWidget* Container);
    const QList<QPointer<QWidget>>& DBControls() const { return FDBControls; }

    void StartWaitState();
    void EndWaitState();
    virtual void WaitStateTimeout();

    // The process-wide main window that AMostrarPrincipal brings to the front (the host's).
    static void SetMainWindow(QWidget* w);
    // Every base window alive, in creation order.
    static QList<TDEBaseForm*> OpenForms();

    // Key dispatch of this window (the precedence the header describes).
    qx::ShortcutDispatcher* ShortCuts() const { return FShortCuts; }
    virtual bool FormShortCut(const QKeySequence& Key);

    // Operations the decorable window passes on.
    virtual void SetDEGridColumns(TDataEntity* Entity);
    virtual void ActionsUpdate(qx::TAction* Action, bool& Handled);
    virtual void SetControlColor(QWidget* Control, qx::TColor Color);
    virtual void OrdenarExecute(qx::TAction* Sender);
    virtual void DoFiltrar(QObject* Sender);
    virtual void DoBuscar(QObject* Sender);
    virtual void SetUpDBControls();
    virtual void DataSetChanged(TDataEntity* Sender);
    virtual void SortChanged(TDataEntity* Sender);
    virtual void Imprimir(TDataEntity* Sender);
    virtual void SetUpReport();
    virtual void ArrangeControls();
    virtual void UpdateStatus();
    virtual void HideFilter(const QString& Field);
    virtual void HideSearcher(const QString& Field);
    virtual void SetSearchLookupData(QWidget* Frame);
    virtual bool ExpandCollapse(const QKeySequence& ShortCut);
    virtual void DoReturn(TDEFrame* Sender);
    virtual void DoEscape(TDEFrame* Sender);
    virtual void filterEntity(TFieldMatchList* List);

    // Child windows and lookup links (UChildFormData.cpp, UFormLookup.cpp).
    TDEBaseForm* getChildForm(const QString& ClaseName) const;
    qx::TAction* getChildFormAction(const QString& ClaseName) const;
    int ChildFormCount() const { return static_cast<int>(FFormsActions.size()); }
    TChildFormData* getChildFormData(int i) const;
    int getLFCount() const { return static_cast<int>(FLookups.size()); }
    TFormLookup* getLForm(int i) const;
    TDEBaseForm* ParentForm() const { return FParentForm; }
    void SetParentForm(TDEBaseForm* Form) { FParentForm = Form; }
    qx::TAction* ParentAction() const { return FParentAction; }

protected:
    // Module windows add their controls here; call the base first.
    virtual void initialize() {}
    // The edit area's least height: its shown top, bottom and client children. A window that
    // shows or hides its own children calls it again, so they scroll instead of overlapping.
    void updateEditAreaHeight();
    // Binds the strips and routes the criteria; runs after initialize().
    virtual void FormCreate();
    // A lookup frame asked for its lookup window (the lookup links' business).
    virtual void LookupRequested(TDEDBLookupEditFrame* Frame, TEntityLookup* Lookup);

    void DBControlEnter(QWidget* Sender);
    void DBControlExit(QWidget* Sender);
    void FocusTimerTimer();
    void AInvalidosExecute();

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void placeBelowMainMenu();
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<TDataEntity> FDataEntity;
    IPrefStore* FPrefStore = nullptr;
    QPointer<QWidget> FFocusable;
    QList<QPointer<QWidget>> FDBControls;
    TEntityType FFormKind = TEntityType::etOther;
    qx::TColor FLastHighlight = qx::clNone;
    qx::TColor FLastControlColor = qx::clNone;
    qx::TColor FHighlighting = qx::clNone;
    qx::TColor FGridColor = qx::clWindow;
    int FPrevGridWidth = 0;
    TFieldMatchList* FInInsert = nullptr;
    bool FInClose = false;
    bool FDidShow = false;
    std::unique_ptr<TFRBaseReport> FReporte;
    int FRepCount = 0;
    std::vector<std::unique_ptr<TChildFormData>> FFormsActions;
    std::vector<std::unique_ptr<TFormLookup>> FLookups;
    QPointer<TDEBaseForm> FParentForm;
    qx::TAction* FParentAction = nullptr;  // owned
    QStringList FShortCutTexts;            // shortcut texts given to child-window actions

private:
    // Gives the new report the entity; a refusal frees it again.
    void bindReport(TDataEntity* e);
    // Child windows and lookup links (UChildFormData.cpp, UFormLookup.cpp).
    void setUpChildForms();
    void removeChildForms();
    void showRememberedChildForms();
    void closeChildForms();
    void giveChildActionsToFrames();
    void setUpLookups();
    TFormLookup* formLookupOf(TEntityLookup* Lookup) const;
    QList<QAction*> FChildItems;  // the popup items and separators the child windows added

    class ControlLink;
    void buildDesign();
    void bindControls(bool bind);
    void wireFrame(TDEFrame* frame);
    void wireControl(QWidget* control);
    void hookHighlight(QWidget* control, bool on);
    void unbind();
    void hookWaitEvents(bool on);
    void stripUpdate(qx::TAction* action, QFrame* panel, TFilBusFrame* strip);
    void stripExecute(qx::TAction* action, QFrame* panel);
    void hideCriteria(TFilBusFrame* strip, const QString& field);
    void panel2Resized();
    void controlBoxResized(int width);
    void applyImages();

    std::vector<std::unique_ptr<ControlLink>> FLinks;
    const TImageList* FImages = nullptr;
    qx::ShortcutDispatcher* FShortCuts = nullptr;
    QEventLoop* FModalLoop = nullptr;
    int FModalResult = qx::mrNone;
    bool FGeneratedColumns = false;
    bool FDestroying = false;
    bool FPrintHooked = false;
    bool FWaitHooked = false;
    bool FShown = false;
    // Bounds came from the preferences; otherwise the first show places the window.
    bool FBoundsLoaded = false;
    bool FPlaced = false;
    int FFocusTries = 0;
    int FSplitPressX = 0;
    int FSplitStartWidth = 0;
    QPointer<TDEFrame> FRichFrame;
    QWidget* FEditArea = nullptr;
    std::function<void(qx::TAction*, bool&)> FOldActionsUpdate;
    std::function<void(qx::TAction*)> FOldOrdExe;
};

template <class T, class Base>
std::unique_ptr<TDEBaseForm> FormClassOf<T, Base>::CreateInstance() const
{
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
        return nullptr;
    } else {
        std::unique_ptr<TDEBaseForm> f(new T());
        f->Construct();
        return f;
    }
}
