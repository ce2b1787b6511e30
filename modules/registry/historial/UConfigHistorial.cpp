/*
 * Lets the user choose which kinds of entity keep a history and with what limits. Showing the page
 * rebuilds the check list and its TConfigData records together, then loads them through one
 * history entity that is moved from kind to kind. Edits change only the check states and those
 * records; SaveConfig is what passes them to the entity, whose setters write to the database. An
 * item finds its record by the index in its UserRole data, so the list and FData must be refilled
 * together.
 */
#include "modules/registry/historial/UConfigHistorial.h"

#include "modules/registry/historial/UEHistorial.h"

#include "framework/core/UEntityBroker.h"
#include "platform/db/Transaction.h"
#include "platform/ui/AlignLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

using namespace qx;

TConfigHistorialForm* ConfigHistorialForm = nullptr;

TConfigHistorialForm::TConfigHistorialForm(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfigHistorialForm"));
    setWindowTitle(QStringLiteral("Historial"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Cliente"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);

    CheckListBox1 = new QListWidget(client);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setToolTip(QStringLiteral("Marque los elementos para los cuales quiere conservar el historial"));
    // Two columns: items flow down and wrap into the next column.
    CheckListBox1->setFlow(QListView::TopToBottom);
    CheckListBox1->setWrapping(true);
    // Lays the items out again whenever the list is resized, so they follow the cell size set in
    // resizeEvent.
    CheckListBox1->setResizeMode(QListView::Adjust);
    box->addWidget(CheckListBox1, 1);

    PanelConfig = new QFrame(client);
    PanelConfig->setObjectName(QStringLiteral("PanelConfig"));
    auto* grid = new QGridLayout(PanelConfig);
    auto* titulo = new QLabel(QStringLiteral("Configuración:"), PanelConfig);
    grid->addWidget(titulo, 0, 0, 1, 2);
    CBRepeticiones = new QCheckBox(QStringLiteral("Permitir repeticiones"), PanelConfig);
    CBRepeticiones->setObjectName(QStringLiteral("CBRepeticiones"));
    grid->addWidget(CBRepeticiones, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Antigüedad máxima (días)"), PanelConfig), 2, 0);
    EEdadMaxima = new QLineEdit(PanelConfig);
    EEdadMaxima->setObjectName(QStringLiteral("EEdadMaxima"));
    EEdadMaxima->setMaxLength(3);
    // editChanged tells the two edits apart by this property: 1 is the quantity, anything else the
    // age.
    EEdadMaxima->setProperty("Tag", 0);
    grid->addWidget(EEdadMaxima, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Cantidad máxima"), PanelConfig), 3, 0);
    ECantMaxima = new QLineEdit(PanelConfig);
    ECantMaxima->setObjectName(QStringLiteral("ECantMaxima"));
    ECantMaxima->setMaxLength(5);
    ECantMaxima->setProperty("Tag", 1);
    grid->addWidget(ECantMaxima, 3, 1);
    box->addWidget(PanelConfig);

    connect(CheckListBox1, &QListWidget::currentRowChanged, this, [this](int) { showSelected(); });
    // A click on the row that is already current does not emit currentRowChanged, so clicks
    // refresh the panel as well.
    connect(CheckListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { showSelected(); });
    // textEdited and clicked fire for the user's input only. showSelected fills the same controls
    // from code, and with textChanged or toggled that filling would write back into the records.
    connect(EEdadMaxima, &QLineEdit::textEdited, this, [this] { editChanged(EEdadMaxima); });
    connect(ECantMaxima, &QLineEdit::textEdited, this, [this] { editChanged(ECantMaxima); });
    connect(CBRepeticiones, &QCheckBox::clicked, this, [this](bool checked) {
        if (TConfigData* d = Data(CheckListBox1->currentRow())) d->Repetidos = checked;
    });
}

TConfigHistorialForm::~TConfigHistorialForm()
{
    // FConfigEntity is a QPointer, so an entity destroyed before the page reads as null here and
    // is not released a second time.
    if (FConfigEntity && FConfigBroker) FConfigBroker->releaseEntity(FConfigEntity);
}

TEntidadHistorial* TConfigHistorialForm::configEntity()
{
    // Fetched on first use and then kept; if the entity has been destroyed meanwhile, the QPointer
    // is null and another one is requested. The result is null when no entity of this class came
    // back, and both callers then do nothing.
    if (!FConfigEntity) {
        FConfigBroker = EntityBroker();
        FConfigEntity = FConfigBroker->getEntity(TEntidadHistorial::Clase(), TEntityType::etOther);
    }
    return dynamic_cast<TEntidadHistorial*>(FConfigEntity.data());
}

TConfigData* TConfigHistorialForm::Data(int Row) const
{
    // Row -1, which currentRow() gives when nothing is selected, has no item and so yields null.
    // The record belongs to FData and lives only until the next FormShow.
    const QListWidgetItem* item = CheckListBox1->item(Row);
    if (!item) return nullptr;
    const int i = item->data(Qt::UserRole).toInt();
    return i >= 0 && i < int(FData.size()) ? FData[std::size_t(i)].get() : nullptr;
}

void TConfigHistorialForm::showEvent(QShowEvent* e)
{
    TConfiguracionModuloForm::showEvent(e);
    FormShow();
}

void TConfigHistorialForm::resizeEvent(QResizeEvent* e)
{
    TConfiguracionModuloForm::resizeEvent(e);
    // Each cell takes half the visible width less 2 pixels, so that two columns fit: a width of
    // 300 gives cells of 148. Narrow lists stop at 40.
    CheckListBox1->setGridSize(QSize(std::max(40, CheckListBox1->viewport()->width() / 2 - 2),
                                     CheckListBox1->fontMetrics().height() + 6));
}

void TConfigHistorialForm::FormShow()
{
    CheckListBox1->clear();
    FData.clear();
    TEntityBroker* broker = EntityBroker();
    for (int i = 0; i < broker->ClassCount(); ++i) {
        const EntityClass* c = broker->GetClass(i);
        // The history keeps no history of itself, so its own class gets no item.
        if (!c || c->Clase() == TEntidadHistorial::Clase()) continue;
        auto* item = new QListWidgetItem(c->Nombre(false), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows a check box only once it has a check state, so the flag alone is not
        // enough.
        item->setCheckState(Qt::Unchecked);
        // The size before push_back is the index the new record is about to get.
        item->setData(Qt::UserRole, int(FData.size()));
        FData.push_back(std::make_unique<TConfigData>());
    }
    LoadConfig();
    if (CheckListBox1->count() > 0) CheckListBox1->setCurrentRow(0);
    // With an empty list no row change is signalled; this call is what disables the panel then.
    showSelected();
}

void TConfigHistorialForm::LoadConfig()
{
    if (CheckListBox1->count() == 0) return;
    TEntidadHistorial* h = configEntity();
    if (!h) return;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        QListWidgetItem* item = CheckListBox1->item(i);
        // The displayed name is also the key of the settings row. A kind without a row loads as
        // unchecked, with both limits 0 and no repeats.
        h->SetConfigEntity(item->text());
        const TConfiguracionHistorial* c = h->Configuracion();
        item->setCheckState(c->Registrando() ? Qt::Checked : Qt::Unchecked);
        if (TConfigData* d = Data(i)) {
            d->EdadMaxima = c->EdadMaxima();
            d->CantMaxima = c->CantidadMaxima();
            d->Repetidos = c->Repetidos();
        }
    }
    showSelected();
}

void TConfigHistorialForm::SaveConfig()
{
    if (CheckListBox1->count() == 0) return;
    TEntidadHistorial* h = configEntity();
    if (!h) return;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        QListWidgetItem* item = CheckListBox1->item(i);
        const TConfigData* d = Data(i);
        if (!d) continue;
        h->SetConfigEntity(item->text());
        TConfiguracionHistorial* c = h->Configuracion();
        // A setter writes at once when its value differs. Checking a kind and giving it a limit of
        // 50 first inserts the row with the old limits and then updates it. Unchecking deletes the
        // row, and the limits go with it.
        c->SetRegistrando(item->checkState() == Qt::Checked);
        c->SetCantidadMaxima(d->CantMaxima);
        c->SetEdadMaxima(d->EdadMaxima);
        c->SetRepetidos(d->Repetidos);
    }
    try {
        // The setters leave a transaction they found running uncommitted, so it is committed here;
        // the retaining form keeps it open for its owner.
        if (Transaction* tr = h->Query->GetTransaction(); tr && tr->Active()) tr->CommitRetaining();
    } catch (const std::exception&) {
        // what each setter wrote is already committed when it started its own transaction
    }
}

void TConfigHistorialForm::showSelected()
{
    const TConfigData* d = Data(CheckListBox1->currentRow());
    PanelConfig->setEnabled(d != nullptr);
    if (!d) return;
    CBRepeticiones->setChecked(d->Repetidos);
    EEdadMaxima->setText(QString::number(d->EdadMaxima));
    ECantMaxima->setText(QString::number(d->CantMaxima));
}

void TConfigHistorialForm::editChanged(QLineEdit* Edit)
{
    TConfigData* d = Data(CheckListBox1->currentRow());
    if (!d) return;
    bool ok = false;
    // An empty or non-numeric text fails to parse. A negative one such as -5 is accepted here, and
    // the history's setter raises it to 0 when saving.
    const int value = Edit->text().trimmed().toInt(&ok);
    if (!ok) return;  // the previous number stays
    if (Edit->property("Tag").toInt() == 1) d->CantMaxima = value;
    else d->EdadMaxima = value;
}
