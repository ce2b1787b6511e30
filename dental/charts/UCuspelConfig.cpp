/*
 * Keeps a main and an extra colour per operation state in step between a settings page, the
 * preference store and the registered colour groups. Accepting the page copies the frame's colours
 * into FActuales, saves them and reloads, and that reload passes them on to the groups. A swatch
 * of a registered group asks for colours through NeedColor, which opens the same page for that one
 * state. Page() and ColorsList() hold the shared page and groups as weak pointers.
 */
#include "dental/charts/UCuspelConfig.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/USelColoresFrame.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

using qx::TColor;

namespace {

const QString kOdontogramas = QStringLiteral("Odontogramas");

// The pointer turns null when the page is destroyed, so callers must test it, and CreateConfig can
// then build a new page.
QPointer<TConfigCuspelForm>& Page()
{
    static QPointer<TConfigCuspelForm> page;
    return page;
}

// TColorsList: the registered state groups; a destroyed group is only a null entry, skipped.
std::vector<QPointer<TColoresOperacion>>& ColorsList()
{
    static std::vector<QPointer<TColoresOperacion>> list;
    return list;
}

QString Owner(TEstadoOperacion state)
{
    // Indexed by the enum's value, so eoOtra must stay 0, eoActiva 1 and eoPrevia 2. The names are
    // part of the storage keys: renaming one hides the colours saved under it.
    static const char* const kNames[] = {"Otra", "Activa", "Previa"};  // TEstadoOperacion order
    return QStringLiteral("Odontograma/Colores/") + QString::fromLatin1(kNames[state]);
}

constexpr TEstadoOperacion kStates[] = {eoActiva, eoPrevia, eoOtra};

// Colours are stored as decimal text, so "255" is 0x0000FF. A missing or non-numeric entry leaves
// colour untouched, which lets the constructor's defaults survive.
void ReadColour(IPrefStore& store, const QString& owner, const QString& item, TColor& colour)
{
    QString text;
    if (!store.Load(owner, item, text)) return;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) colour = v;
}

// A swatch of a registered group asks for its colours: the page, modal, on that state.
void NeedColor(QObject* Sender)
{
    TConfigCuspelForm* page = Page();
    auto* panel = qobject_cast<TColorOperacion*>(Sender);
    if (!page || !panel) return;
    TColoresOperacion* group = nullptr;
    for (QObject* o = panel->parent(); o && !group; o = o->parent()) group = qobject_cast<TColoresOperacion*>(o);
    if (!group) return;
    TEstadoOperacion state = eoOtra;
    for (TEstadoOperacion s : kStates)
        if (group->Panel(s) == panel) state = s;

    // Checking a button from code does not emit idClicked, so RadioGroup1Click does not run and
    // the frame must be given the swatch's colours here.
    page->SetItemIndex(TConfigCuspelForm::StateItem(state));
    page->SelColorFrame1->SetColor(true, panel->Color());
    page->SelColorFrame1->SetColor(false, panel->ExtraColor());
    const bool radioShown = !page->RadioGroup1->isHidden();
    // FormShow loads the colours from FActuales unless the radio group is hidden. Hiding it before
    // the page is shown keeps the swatch's own colours in the frame.
    page->RadioGroup1->hide();
    // Docked, the page cannot be a dialog of its own: the window that holds it shows it.
    const bool accepted = page->Docked() ? page->ShowMe() == qx::mrOk : page->exec() == qx::mrOk;
    if (!page) return;
    page->RadioGroup1->setVisible(radioShown);
    if (accepted && panel) {
        panel->SetColor(page->SelColorFrame1->Color(true));
        panel->SetExtraColor(page->SelColorFrame1->Color(false));
    }
}

}  // namespace

TConfigCuspelForm::TConfigCuspelForm(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigCuspelForm"));
    setWindowTitle(kOdontogramas);
    resize(373, 179);
    // Each pair is {extra, main}, the reverse of the index order in TColoresOperacion: eoActiva
    // starts with main 0xFF0000 and extra 0x0000FF.
    FActuales[eoActiva] = {0x0000FF, 0xFF0000};
    FActuales[eoPrevia] = {0xFF0000, 0x0000FF};
    FActuales[eoOtra] = {0x808080, 0xC0C0C0};

    // The inherited buttons run along the bottom here.
    Panel1->setGeometry(0, 131, 373, 48);
    Button1->move(8, 12);
    Button2->move(91, 12);
    qx::AlignLayout::SetAlign(Panel1, qx::TAlign::alBottom);

    RadioGroup1 = new QGroupBox(QStringLiteral("Tipo de Prestación"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(0, 89, 373, 42);
    auto* row = new QHBoxLayout(RadioGroup1);
    row->setContentsMargins(8, 2, 8, 2);
    RadioItems = new QButtonGroup(RadioGroup1);
    const char* const items[] = {"Realizada", "A Realizar", "Otra"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(items[i]), RadioGroup1);
        RadioItems->addButton(b, i);
        row->addWidget(b, 1);
    }
    RadioItems->button(0)->setChecked(true);
    qx::AlignLayout::SetAlign(RadioGroup1, qx::TAlign::alBottom);
    connect(RadioItems, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });

    SelColorFrame1 = new TSelColorFrame(this);
    SelColorFrame1->setObjectName(QStringLiteral("SelColorFrame1"));
    qx::AlignLayout::SetAlign(SelColorFrame1, qx::TAlign::alClient);
    SelColorFrame1->OnButtonClick = [this](QObject*) { SelColorFrame1Button2Click(); };

    AAceptar->OnExecute = [this](qx::TAction*) { AceptarExecute(); };
}

TConfigCuspelForm::~TConfigCuspelForm() = default;

// Radio order differs from enum order: item 0, "Realizada", is eoPrevia and item 1, "A Realizar",
// is eoActiva. The default also takes the -1 that checkedId returns when nothing is checked.
// StateItem is the inverse and must change with this.
TEstadoOperacion TConfigCuspelForm::ItemState(int i)
{
    switch (i) {
    case 0: return eoPrevia;
    case 1: return eoActiva;
    default: return eoOtra;
    }
}

int TConfigCuspelForm::StateItem(TEstadoOperacion state)
{
    switch (state) {
    case eoPrevia: return 0;
    case eoActiva: return 1;
    default: return 2;
    }
}

int TConfigCuspelForm::ItemIndex() const
{
    return RadioItems->checkedId();
}

void TConfigCuspelForm::SetItemIndex(int i)
{
    if (QAbstractButton* b = RadioItems->button(i)) b->setChecked(true);
}

void TConfigCuspelForm::LoadConfig()
{
    if (FPrefS)
        for (TEstadoOperacion s : kStates) {
            ReadColour(*FPrefS, Owner(s), QStringLiteral("Principal"), FActuales[s].second);
            ReadColour(*FPrefS, Owner(s), QStringLiteral("Secundario"), FActuales[s].first);
        }
    // This runs even without a store, so accepted colours reach the groups although they cannot be
    // saved.
    for (const QPointer<TColoresOperacion>& group : ColorsList()) {
        if (!group) continue;
        for (TEstadoOperacion s : kStates) {
            group->SetColor(s, 0, FActuales[s].second);
            group->SetColor(s, 1, FActuales[s].first);
        }
    }
}

void TConfigCuspelForm::SaveConfig()
{
    if (!FPrefS) return;
    for (TEstadoOperacion s : kStates) {
        FPrefS->Save(Owner(s), QStringLiteral("Principal"), QString::number(FActuales[s].second));
        FPrefS->Save(Owner(s), QStringLiteral("Secundario"), QString::number(FActuales[s].first));
    }
}

void TConfigCuspelForm::DoDockConfig(QWidget* DockS)
{
    TConfiguracionModuloForm::DoDockConfig(DockS);
    RadioGroup1->show();
}

void TConfigCuspelForm::DoUnDockConfig()
{
    TConfiguracionModuloForm::DoUnDockConfig();
    // With the group hidden, FormShow leaves the frame alone.
    RadioGroup1->hide();
}

void TConfigCuspelForm::FormShow()
{
    if (!RadioGroup1->isHidden()) RadioGroup1Click();
}

void TConfigCuspelForm::showEvent(QShowEvent* e)
{
    TConfiguracionModuloForm::showEvent(e);
    FormShow();
}

void TConfigCuspelForm::RadioGroup1Click()
{
    // Replaces whatever the frame holds, including colours not yet taken over by its button.
    const TEstadoOperacion s = ItemState(ItemIndex());
    SelColorFrame1->SetColor(true, FActuales[s].second);
    SelColorFrame1->SetColor(false, FActuales[s].first);
}

void TConfigCuspelForm::SelColorFrame1Button2Click()
{
    const TEstadoOperacion s = ItemState(ItemIndex());
    FActuales[s] = {SelColorFrame1->Color(false), SelColorFrame1->Color(true)};
}

void TConfigCuspelForm::AceptarExecute()
{
    AAceptarExecute();
    // The frame's colours must be in FActuales before SaveConfig, because LoadConfig then reads
    // the store back and would otherwise restore the old ones.
    SelColorFrame1Button2Click();
    SaveConfig();
    LoadConfig();
}

TConfigCuspelForm* CreateConfig(const QString& Caption)
{
    QPointer<TConfigCuspelForm>& page = Page();
    // A null result means the page already exists; ConfigCuspelForm returns it.
    if (page) {
        if (Caption == kOdontogramas) page->setWindowTitle(kOdontogramas);
        return nullptr;
    }
    page = new TConfigCuspelForm(nullptr);
    page->setWindowTitle(Caption);
    // The application owns the page: it goes when the event loop ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, page, &QObject::deleteLater);
    return page;
}

TConfigCuspelForm* ConfigCuspelForm()
{
    return Page();
}

void RegisterColoresOperacion(TColoresOperacion* Colores)
{
    if (!Colores) return;
    auto& list = ColorsList();
    // Entries of destroyed groups are dropped here, so the list does not grow with them.
    std::erase_if(list, [](const QPointer<TColoresOperacion>& g) { return g.isNull(); });
    list.emplace_back(Colores);
    // Needs no page yet: NeedColor looks it up on each call and does nothing without one.
    for (TEstadoOperacion s : kStates) Colores->SetNeedColor(s, &NeedColor);
    // A group registered before the page exists keeps its own colours until the page runs
    // LoadConfig.
    if (TConfigCuspelForm* page = Page())
        for (TEstadoOperacion s : kStates) {
            Colores->SetColor(s, 0, page->Principal(s));
            Colores->SetColor(s, 1, page->Secundario(s));
        }
}
