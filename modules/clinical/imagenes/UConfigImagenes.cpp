/*
 * Builds a settings page from widgets and two actions, and moves its values between the preference
 * store, the widgets and FAjustes. LoadConfig fills the widgets and FAjustes from the store;
 * SaveConfig writes the widgets back, refreshes FAjustes and then hands it to the listed entities.
 * Entities are set up from FAjustes and not from the widgets, so edits that were not accepted do
 * not reach them. The constructor also registers a hook through which an entity made while the
 * page exists gets the same settings, and the destructor withdraws it.
 */
#include "modules/clinical/imagenes/UConfigImagenes.h"

#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/clinical/imagenes/UFrameSelDir.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/Guard.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace qx;

TConfigImagenesForm* ConfigImagenesForm = nullptr;

// These strings are part of the address of saved preferences: change one and settings saved under
// it are no longer found.
const char* const TConfigImagenesForm::kOwner = "Imagenes";
const char* const TConfigImagenesForm::kOwnerMonitorear = "Imagenes/Monitorear";

namespace {

// The hook is a plain function without context, so it reaches the page through the global; without
// a page it does nothing.
void setUpNew(TEntidadImagenes* e)
{
    if (ConfigImagenesForm) ConfigImagenesForm->SetUpEntity(e);
}

QPushButton* actionButton(TAction* a, QWidget* parent)
{
    auto* b = new QPushButton(a->Caption(), parent);
    b->setObjectName(QStringLiteral("B") + a->objectName());
    QObject::connect(b, &QPushButton::clicked, a, [a] { Guarded([a] { a->Execute(); }); });
    QObject::connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    // The changed signal reports later changes only, so the starting state is copied by hand.
    b->setEnabled(a->isEnabled());
    return b;
}

}  // namespace

TConfigImagenesForm::TConfigImagenesForm(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigImagenesForm"));
    setWindowTitle(QStringLiteral("ImágeneS"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);

    RadioGroup1 = new QGroupBox(QStringLiteral("Almacenamiento de imágenes"), client);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto* grid = new QGridLayout(RadioGroup1);
    RBInterno = new QRadioButton(QStringLiteral("Interno (Base de Datos)"), RadioGroup1);
    RBInterno->setObjectName(QStringLiteral("RBInterno"));
    RBExterno = new QRadioButton(QStringLiteral("Externo (Directorio)"), RadioGroup1);
    RBExterno->setObjectName(QStringLiteral("RBExterno"));
    Items = new QButtonGroup(RadioGroup1);
    Items->addButton(RBInterno, 0);
    Items->addButton(RBExterno, 1);
    RBInterno->setChecked(true);
    SelDirFrame1 = new TSelDirFrame(RadioGroup1);
    SelDirFrame1->setObjectName(QStringLiteral("SelDirFrame1"));
    grid->addWidget(RBInterno, 0, 0);
    grid->addWidget(RBExterno, 1, 0);
    grid->addWidget(SelDirFrame1, 1, 1);
    grid->setColumnStretch(1, 1);
    box->addWidget(RadioGroup1);

    GroupBox1 = new QGroupBox(QStringLiteral("Monitorear"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* watch = new QVBoxLayout(GroupBox1);
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    watch->addWidget(ListBox1, 1);
    auto* row = new QHBoxLayout();
    SelDirFrame2 = new TSelDirFrame(GroupBox1);
    SelDirFrame2->setObjectName(QStringLiteral("SelDirFrame2"));
    row->addWidget(SelDirFrame2, 1);
    AAgregarDir = new TAction(this, QStringLiteral("AAgregar"), ActionList1);
    AAgregarDir->setCaption(QStringLiteral("A&gregar"));
    AAgregarDir->OnUpdate = [this](TAction* a) { a->setEnabled(!SelDirFrame2->Text().isEmpty()); };
    AAgregarDir->OnExecute = [this](TAction*) { ListBox1->addItem(SelDirFrame2->Text()); };
    AQuitar = new TAction(this, QStringLiteral("AQuitar"), ActionList1);
    AQuitar->setCaption(QStringLiteral("&Quitar"));
    // With no selection currentRow() is -1, which keeps the action disabled.
    AQuitar->OnUpdate = [this](TAction* a) { a->setEnabled(ListBox1->currentRow() >= 0 && ListBox1->currentItem()); };
    // takeItem gives up ownership of the item, so it has to be deleted here; for row -1 it returns
    // null and the delete does nothing.
    AQuitar->OnExecute = [this](TAction*) { delete ListBox1->takeItem(ListBox1->currentRow()); };
    row->addWidget(actionButton(AAgregarDir, GroupBox1));
    row->addWidget(actionButton(AQuitar, GroupBox1));
    watch->addLayout(row);
    box->addWidget(GroupBox1, 1);

    connect(Items, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });
    auto update = [this] { ActionList1->UpdateActions(); };
    connect(SelDirFrame2->Edit1, &QLineEdit::textChanged, this, update);
    connect(ListBox1, &QListWidget::currentRowChanged, this, update);
    // Judges AQuitar again once the row has really left the model.
    connect(ListBox1->model(), &QAbstractItemModel::rowsRemoved, this, update);
    RadioGroup1Click();
    update();
    resize(480, 360);

    // If a second page is built, it takes over both the global and the hook.
    ConfigImagenesForm = this;
    imagenes::SetNuevaEntidad(&setUpNew);
}

TConfigImagenesForm::~TConfigImagenesForm()
{
    // Only the page registered at present withdraws; an older page that dies later must not unhook
    // a newer one.
    if (ConfigImagenesForm == this) {
        ConfigImagenesForm = nullptr;
        imagenes::SetNuevaEntidad(nullptr);
    }
}

void TConfigImagenesForm::RadioGroup1Click() { SelDirFrame1->SetEnabled(RBExterno->isChecked()); }

void TConfigImagenesForm::LoadConfig()
{
    if (!FPrefS) return;
    QString almacen;
    // A failed load counts as empty, which selects the database.
    if (!FPrefS->Load(QString::fromLatin1(kOwner), QStringLiteral("Almacen"), almacen)) almacen.clear();
    (almacen.isEmpty() ? RBInterno : RBExterno)->setChecked(true);
    SelDirFrame1->SetText(almacen);
    // idClicked comes from user clicks and not from setChecked, so the folder frame is brought
    // into line by hand.
    RadioGroup1Click();
    ListBox1->clear();
    QStringList folders;
    // Up to the first missing or empty entry: an empty one ends a shortened list.
    for (int i = 0;; ++i) {
        QString folder;
        if (!FPrefS->Load(QString::fromLatin1(kOwnerMonitorear), QStringLiteral("Monitor%1").arg(i), folder) ||
            folder.isEmpty())
            break;
        folders << folder;
    }
    ListBox1->addItems(folders);
    FAjustes = {almacen, folders};
    ActionList1->UpdateActions();
}

void TConfigImagenesForm::SaveConfig()
{
    if (!FPrefS) return;
    TAjustesImagenes ajustes;
    // The internal choice is saved as an empty folder; LoadConfig has no other mark to tell the
    // two choices apart.
    ajustes.Almacen = RBExterno->isChecked() ? SelDirFrame1->Text() : QString();
    for (int i = 0; i < ListBox1->count(); ++i) ajustes.Monitorear << ListBox1->item(i)->text();
    FPrefS->Save(QString::fromLatin1(kOwner), QStringLiteral("Almacen"), ajustes.Almacen);
    // Going from three folders to two writes Monitor0 and Monitor1 and blanks Monitor2, where the
    // next load stops.
    for (int i = 0; i < ajustes.Monitorear.size(); ++i)
        FPrefS->Save(QString::fromLatin1(kOwnerMonitorear), QStringLiteral("Monitor%1").arg(i), ajustes.Monitorear[i]);
    // The store cannot remove an entry: an empty one ends the list for the next load.
    FPrefS->Save(QString::fromLatin1(kOwnerMonitorear), QStringLiteral("Monitor%1").arg(ajustes.Monitorear.size()),
                 QString());
    // Must precede SetUpEntities, which reads FAjustes.
    FAjustes = ajustes;
    SetUpEntities();
}

void TConfigImagenesForm::SetUpEntity(TEntidadImagenes* Entity)
{
    if (!Entity) return;
    Entity->SetAlmacenExterno(FAjustes.Almacen);
    // Monitoreado only adds, so the former folders are cleared first; this also ends a watch in
    // progress.
    Entity->LimpiarMonitoreado();
    for (const QString& folder : FAjustes.Monitorear) Entity->Monitoreado(folder);
}

void TConfigImagenesForm::SetUpEntity(int Index)
{
    const QList<TEntidadImagenes*>& list = imagenes::Entidades();
    if (Index >= 0 && Index < list.size()) SetUpEntity(list[Index]);
}

void TConfigImagenesForm::SetUpEntities()
{
    // A copy, unlike the reference above, so the loop does not depend on changes to the shared
    // list.
    const QList<TEntidadImagenes*> list = imagenes::Entidades();
    for (TEntidadImagenes* e : list) SetUpEntity(e);
}

void TConfigImagenesForm::FormShow()
{
    LoadConfig();
    SelDirFrame1->FrameResize();
    SelDirFrame2->FrameResize();
}

void TConfigImagenesForm::showEvent(QShowEvent* e)
{
    TConfiguracionModuloForm::showEvent(e);
    // Spontaneous events come from the window system, for example on restoring a minimized window;
    // reloading then would throw away edits in progress.
    if (!e->spontaneous()) FormShow();
}
