/*
 * Shows the images of the bound entity's day group in a grid that paints its cells on demand; the
 * grid model holds no data, only counts kept in the form. SetDataEntity hooks the group dataset's
 * AfterOpen, showEvent opens that dataset, and the hook leads to Recontar, which counts the rows
 * and resets the grid. From then on cell index i stands for record i + 1, in selecting and
 * painting alike. Painting moves the same dataset cursor that selection sets, so it puts the
 * record back afterwards. Closing the window closes the group, and the next show opens it again.
 */
#include "modules/clinical/imagenes/UFGrupoImagenes.h"

#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"

#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

using namespace qx;

// Set by the constructor and cleared by the destructor; Mostrar does nothing while it is null.
TFormGrupoImagenes* FormGrupoImagenes = nullptr;

namespace qx::imagenes {

int FilasGrupo(int Imagenes, int Columnas)
{
    // Also keeps a zero column count out of the division below.
    if (Columnas <= 0 || Imagenes <= 0) return 0;
    // Rounds up so that a partly filled last row counts: 9 images in 4 columns give (9 + 3) / 4 =
    // 3 rows, 8 images give 11 / 4 = 2.
    return (Imagenes + Columnas - 1) / Columnas;
}

Tramo CentrarTramo(int Imagen, int Celda)
{
    // Image larger than the cell: 600 pixels in a cell of 250 start at source pixel 175 and copy
    // 250, filling the cell from its edge.
    if (Celda < Imagen) return {(Imagen - Celda) / 2, 0, Celda};
    // Image that fits: 100 pixels in a cell of 250 are copied whole, starting 75 pixels into the
    // cell.
    return {0, (Celda - Imagen) / 2, Imagen};
}

}  // namespace qx::imagenes

// Reports the form's FFilas and FColumnas directly, so the view learns of a change in them only
// through reset().
class TFormGrupoImagenes::Model : public QAbstractTableModel {
public:
    explicit Model(TFormGrupoImagenes* Form) : QAbstractTableModel(Form), form_(Form) {}
    // A table has no child rows, hence 0 below a valid parent.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : form_->FFilas; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : form_->FColumnas; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Only cells that hold an image may be chosen.
        if (!index.isValid() || imagenes::IndiceCelda(index.column(), index.row(), form_->FColumnas) >= form_->FCantidad)
            return Qt::NoItemFlags;
        // With 6 images in 4 columns, row 1 column 1 is index 5 and can be chosen, while column 2
        // is index 6 and cannot.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TFormGrupoImagenes* form_;
};

// Paints the cells without the base class's drawing, as the model has no text or icon to offer:
// the image first, then the selection frame on top.
class TFormGrupoImagenes::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TFormGrupoImagenes* Form) : QStyledItemDelegate(Form), form_(Form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        Guarded([&] { form_->DrawGrid1DrawCell(*painter, option.rect, index.column(), index.row()); });
        // Undoes whatever the cell drawing changed in the painter, so the frame below starts from
        // the view's own state.
        painter->restore();
        if (option.state & QStyle::State_Selected) {
            painter->save();
            QPen pen(option.palette.highlight(), 3);
            painter->setPen(pen);
            // The 3-pixel pen is centred on the line, so the rectangle is pulled in to stay inside
            // the cell: at 250 pixels wide the side lines lie at 1 and 248 and cover 0 to 2 and
            // 247 to 249.
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
            painter->restore();
        }
    }

private:
    TFormGrupoImagenes* form_;
};

TFormGrupoImagenes::TFormGrupoImagenes(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormGrupoImagenes"));
    setWindowTitle(QStringLiteral("Grupo de Imágenes"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(top);
    RadioGroup1 = new QGroupBox(QStringLiteral("Imágenes"), top);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto* radios = new QHBoxLayout(RadioGroup1);
    RBAjustar = new QRadioButton(QStringLiteral("Ajustar a la celda"), RadioGroup1);
    RBAjustar->setObjectName(QStringLiteral("RBAjustar"));
    RBCentrada = new QRadioButton(QStringLiteral("Centrada"), RadioGroup1);
    RBCentrada->setObjectName(QStringLiteral("RBCentrada"));
    RBAjustar->setChecked(true);
    radios->addWidget(RBAjustar);
    radios->addWidget(RBCentrada);
    row->addWidget(RadioGroup1);
    GroupBox1 = new QGroupBox(QStringLiteral("Columnas"), top);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* cols = new QHBoxLayout(GroupBox1);
    Edit1 = new QLineEdit(QString::number(FColumnas), GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaximumWidth(60);
    // The filter turns Enter into Edit1Aceptar and loss of focus into Edit1Exit.
    Edit1->installEventFilter(this);
    cols->addWidget(Edit1);
    row->addWidget(GroupBox1);
    row->addStretch();
    Button1 = new QPushButton(QStringLiteral("&Cerrar"), top);
    Button1->setObjectName(QStringLiteral("Button1"));
    row->addWidget(Button1);
    box->addWidget(top);

    DrawGrid1 = new QTableView(this);
    DrawGrid1->setObjectName(QStringLiteral("DrawGrid1"));
    DrawGrid1->horizontalHeader()->hide();
    DrawGrid1->verticalHeader()->hide();
    DrawGrid1->setShowGrid(true);
    DrawGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DrawGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the viewport width, from which FormResize derives
    // the cell size, independent of the number of rows.
    DrawGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DrawGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FModel = new Model(this);
    DrawGrid1->setModel(FModel);
    DrawGrid1->setItemDelegate(new Delegate(this));
    box->addWidget(DrawGrid1, 1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(100);
    auto* notes = new QVBoxLayout(Panel2);
    notes->setContentsMargins(0, 0, 0, 0);
    DBRichEdit1 = new TDBRichEdit(Panel2);
    DBRichEdit1->setObjectName(QStringLiteral("DBRichEdit1"));
    DBRichEdit1->SetReadOnly(true);
    DBRichEdit1->SetDataField(QStringLiteral("Notas"));
    notes->addWidget(DBRichEdit1);
    box->addWidget(Panel2);

    connect(Button1, &QPushButton::clicked, this, [this] { close(); });
    auto* group = new QButtonGroup(this);
    group->addButton(RBAjustar, 0);
    group->addButton(RBCentrada, 1);
    // The choice affects only how a cell is drawn, not its size, so a repaint is enough.
    connect(group, &QButtonGroup::idClicked, this, [this](int) { DrawGrid1->viewport()->update(); });
    // setModel above created this selection model; setting another model would create a new one
    // and leave this connection behind.
    connect(DrawGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid()) Guarded([&] { DrawGrid1SelectCell(current.column(), current.row()); });
            });
    connect(DrawGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex&) { Guarded([this] { DrawGrid1DblClick(); }); });
    resize(1000, 700);
    FormGrupoImagenes = this;
    // Makes the images window's group action available; the destructor withdraws it again.
    imagenes::SetMostrarGrupo([](TDataEntity* e) { TFormGrupoImagenes::Mostrar(e); });
}

TFormGrupoImagenes::~TFormGrupoImagenes()
{
    unhook();
    // A window that is no longer the registered one must leave the registration of its successor
    // alone.
    if (FormGrupoImagenes == this) {
        FormGrupoImagenes = nullptr;
        imagenes::SetMostrarGrupo(nullptr);
    }
}

void TFormGrupoImagenes::Mostrar(TDataEntity* Entity)
{
    TFormGrupoImagenes* w = FormGrupoImagenes;
    if (!w) return;
    // A window already showing keeps the entity it is bound to; the one passed in is ignored.
    if (w->isVisible()) {
        w->raise();
        w->activateWindow();
        return;
    }
    // Binding comes before show(), because showEvent opens the group of the entity bound at that
    // moment.
    w->SetDataEntity(Entity);
    w->show();
}

void TFormGrupoImagenes::unhook()
{
    // The dataset belongs to the entity, so it is touched only while the guarded pointer says the
    // entity still exists.
    if (FEntityRef && FHookedSet) FHookedSet->AfterOpen = FOldAfterOpen;
    FHookedSet = nullptr;
    FOldAfterOpen = nullptr;
}

void TFormGrupoImagenes::SetDataEntity(TDataEntity* Value)
{
    // Gives the previous dataset its handler back before FHookedSet is overwritten.
    unhook();
    // Null for no entity or one of another kind; the window then stays unbound with an empty grid.
    FEntity = dynamic_cast<TEntidadImagenes*>(Value);
    FEntityRef = FEntity;
    DBRichEdit1->SetDataSource(nullptr);
    if (FEntity) {
        DBRichEdit1->SetDataSource(FEntity->SourceGrupo.get());
        DataSet& g = FEntity->GrupoData();
        FHookedSet = &g;
        FOldAfterOpen = g.AfterOpen;
        const QPointer<TFormGrupoImagenes> self(this);
        // The closure may outlive the window, hence the guarded pointer, and it holds its own copy
        // of the old handler because unhook clears the member. The old handler runs first, so
        // Recontar sees the group after the entity's own step.
        g.AfterOpen = [self, old = FOldAfterOpen](DataSet& d) {
            if (old) old(d);
            if (self) self->Recontar();
        };
    }
    // Nothing is drawn or selectable until Recontar has counted the new group.
    FCantidad = 0;
    FFilas = 0;
    resetGrid();
}

int TFormGrupoImagenes::Cantidad() const { return FCantidad; }

void TFormGrupoImagenes::resetGrid()
{
    // The reset comes before the sizing: the headers must know the new numbers of rows and columns
    // before sizes can be set on them.
    FModel->reset();
    FormResize();
    DrawGrid1->viewport()->update();
}

void TFormGrupoImagenes::Recontar()
{
    if (!FEntityRef || !FEntity) return;
    DataSet& g = FEntity->GrupoData();
    // Keeps bound controls such as the notes from following the jump to the last row; the local
    // struct enables them again even when a step throws.
    g.DisableControls();
    struct Enable {
        DataSet& g;
        ~Enable() { g.EnableControls(); }
    } enable{g};
    g.Last();
    // The record number of the last row is the row count: 7 images give 7, and with 4 columns 2
    // grid rows.
    FCantidad = g.IsEmpty() ? 0 : g.RecNo();
    FFilas = imagenes::FilasGrupo(FCantidad, FColumnas);
    Edit1->setText(QString::number(FColumnas));
    resetGrid();
    const QModelIndex current = DrawGrid1->currentIndex();
    const int cell = current.isValid() ? imagenes::IndiceCelda(current.column(), current.row(), FColumnas) : 0;
    // Without a current cell this is record 1. An empty group has no record to go to and is
    // skipped.
    if (cell < FCantidad) g.SetRecNo(cell + 1);
}

void TFormGrupoImagenes::FormResize()
{
    // Whole-number division never makes the columns wider than the viewport: 1000 pixels in 3
    // columns give 333 each, with one left over. The rows take the same value, which keeps the
    // cells square.
    const int width = DrawGrid1->viewport()->width() / std::max(1, FColumnas);
    for (int c = 0; c < FColumnas; ++c) DrawGrid1->setColumnWidth(c, width);
    for (int r = 0; r < FFilas; ++r) DrawGrid1->setRowHeight(r, width);
}

void TFormGrupoImagenes::Edit1Aceptar()
{
    bool ok = false;
    const int n = Edit1->text().trimmed().toInt(&ok);
    // Zero or fewer columns would leave no cell to draw in.
    if (!ok || n <= 0) {
        Edit1->setText(QString::number(FColumnas));
        return;
    }
    FColumnas = n;
    FFilas = imagenes::FilasGrupo(FCantidad, FColumnas);
    resetGrid();
}

// A number typed without Enter is dropped; after Enter, FColumnas already holds the new number.
void TFormGrupoImagenes::Edit1Exit() { Edit1->setText(QString::number(FColumnas)); }

// Moves the group to the record of a cell and returns false for a cell without an image. With 4
// columns, column 1 of row 1 is index 5, record 6.
bool TFormGrupoImagenes::DrawGrid1SelectCell(int Columna, int Fila)
{
    const int index = imagenes::IndiceCelda(Columna, Fila, FColumnas);
    if (!FEntity || index >= FCantidad) return false;
    FEntity->GrupoData().SetRecNo(index + 1);
    return true;
}

void TFormGrupoImagenes::DrawGrid1DblClick()
{
    const QModelIndex current = DrawGrid1->currentIndex();
    // Selecting the cell first makes the group's current record the clicked one, so the NUMERO
    // read next belongs to it.
    if (!FEntity || !current.isValid() || !DrawGrid1SelectCell(current.column(), current.row())) return;
    const Variant numero = FEntity->GrupoData().FieldByName(QStringLiteral("NUMERO")).Value();
    // Image numbers run across all patients, so the number alone finds the row in the main query.
    FEntity->Source->GetDataSet()->Locate(QStringLiteral("NUMERO"), numero);
}

void TFormGrupoImagenes::DrawGrid1DrawCell(QPainter& Painter, const QRect& Rect, int Columna, int Fila)
{
    const int index = imagenes::IndiceCelda(Columna, Fila, FColumnas);
    if (!FEntity || index >= FCantidad) return;
    DataSet& g = FEntity->GrupoData();
    if (!g.Active()) return;
    // Bound controls must not follow the cursor while cells are painted.
    g.DisableControls();
    const int remembered = g.RecNo();
    struct Restore {
        TEntidadImagenes* e;
        DataSet& g;
        int rec;
        ~Restore()
        {
            // The group stream is kept until released and belongs to the row it was opened for, so
            // it goes before the cursor moves back. The controls are enabled last, once the
            // remembered record is current again.
            e->SetImageStream(1, nullptr);
            try {
                if (rec > 0) g.SetRecNo(rec);
            } catch (...) {
            }
            g.EnableControls();
        }
    } restore{FEntity, g, remembered};
    g.SetRecNo(index + 1);
    const QString nombre = g.FieldByName(QStringLiteral("NOMBRE")).AsString();
    // A missing file, an unknown kind or an unreadable image leave the cell empty.
    const QImage img = imagenes::LeerImagen(FEntity->GetImageStream(1), nombre);
    if (img.isNull()) return;
    if (RBAjustar->isChecked()) {
        Painter.drawImage(Rect, img);
        return;
    }
    FWork = img;
    // Each axis is placed on its own, so an image can be cropped in width and centred in height at
    // the same time.
    const imagenes::Tramo h = imagenes::CentrarTramo(FWork.width(), Rect.width());
    const imagenes::Tramo v = imagenes::CentrarTramo(FWork.height(), Rect.height());
    Painter.drawImage(QRect(Rect.left() + h.Destino, Rect.top() + v.Destino, h.Largo, v.Largo), FWork,
                      QRect(h.Origen, v.Origen, h.Largo, v.Largo));
}

void TFormGrupoImagenes::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // need no new count.
    if (e->spontaneous() || !FEntity) return;
    Guarded([this] {
        DataSet& g = FEntity->GrupoData();
        if (g.Active())
            Recontar();
        else
            g.Open();
    });
}

void TFormGrupoImagenes::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
    // The next show finds the group closed and opens it afresh.
    if (FEntityRef && FEntity) Guarded([this] { FEntity->GrupoData().Close(); });
}

void TFormGrupoImagenes::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

bool TFormGrupoImagenes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                Edit1Aceptar();
                // Enter is used up here, while the loss of focus below still reaches the line
                // edit.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            Edit1Exit();
        }
    }
    return QWidget::eventFilter(watched, event);
}
