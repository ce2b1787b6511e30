/*
 * Shows the records of a dataset in a table view and keeps the view's current cell on the
 * dataset's current record. Notifications arrive through the link: a change of state, layout or
 * rows goes to Relink, which brings columns, model, widths and current cell up to date in that
 * order, while a scroll or an edit refreshes just the rows it touches. In the other direction,
 * currentChanged turns a move in the view into a MoveBy on the dataset. Three flags on the grid
 * keep these paths from feeding back into each other: syncing_, relinking_ and closing_. The model
 * answers the view from the row and column counts it last announced and from cached row texts, so
 * it has to be told whenever the grid's columns change.
 */
#include "framework/core/DBGrid.h"

#include "framework/core/DataSetRows.h"
#include "framework/core/EntityClass.h"

#include "platform/db/DataSource.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace qx {

namespace {

// Formatted rows kept at most; painting a screenful needs a few dozen.
constexpr size_t CachedRows = 512;

// Accepts null, so a column without a field counts as not numeric and gets left alignment.
bool isNumeric(const Field* f) { return f && IsNumericType(f->DataType()); }

}  // namespace

// ---- the data source link -----------------------------------------------------------------

class TDBGrid::Link : public DataLink {
public:
    explicit Link(TDBGrid* grid) : grid_(grid) {}

protected:
    void ActiveChanged() override { grid_->activeChanged(); }
    void DataSetChanged() override { grid_->dataSetChanged(); }
    void DataSetScrolled() override
    {
        // Relink and recordChanged test closing_ themselves; this path calls the model directly
        // and needs its own test.
        if (grid_->closing_) return;
        // The rows are repainted first, then the current cell moves. Moving it does not move the
        // dataset again, because syncCurrent sets syncing_ while it works.
        grid_->model_->RefreshCurrentRow();
        grid_->syncCurrent();
    }
    void RecordChanged(Field*) override { grid_->recordChanged(); }
    void EditingChanged() override { grid_->recordChanged(); }
    // A layout change takes the same full relink as opening or closing, since default columns are
    // built from the fields and their visibility.
    void LayoutChanged() override { grid_->activeChanged(); }

private:
    TDBGrid* grid_;
};

// ---- the title row --------------------------------------------------------------------------

class TDBGrid::TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(TDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setSortIndicatorShown(false);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // Saving around the standard painting keeps the pen, font or clipping it leaves behind
        // from reaching DrawTitle, which gets a save of its own for the same reason.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (TColumn* c = grid_->ColumnAt(logicalIndex)) {
            painter->save();
            Guarded([&] { grid_->DrawTitle(*painter, rect, *c); });
            painter->restore();
        }
    }

private:
    TDBGrid* grid_;
};

// The indicator column: fixed width, fixed row height. Its size hint is those two; Qt's own
// reads up to 200 row titles after every change of the rows or of the current row.
class TDBGrid::IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid) {}
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
};

// Draws only row lines or only column lines (the view's grid draws both or none).
class TDBGrid::LinesDelegate : public QStyledItemDelegate {
public:
    LinesDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    // Draws the cell as usual, then adds one edge when just one kind of line is wanted: with
    // RowLines alone the bottom edge, with ColLines alone the right edge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const GridOptions o = grid_->Options();
        const bool rows = o.testFlag(GridOption::RowLines), cols = o.testFlag(GridOption::ColLines);
        if (rows == cols) return;  // both: the view's grid; none: nothing
        painter->save();
        painter->setPen(grid_->palette().color(QPalette::Mid));
        const QRect r = option.rect;
        if (rows) painter->drawLine(r.bottomLeft(), r.bottomRight());
        else painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

private:
    TDBGrid* grid_;
};

// ---- columns ------------------------------------------------------------------------------

TColumn::TColumn(TDBGrid* grid, QString fieldName) : grid_(grid), fieldName_(std::move(fieldName)) {}

// Searches by address, so the result follows the column's present position. It is -1 for a column
// that is not in the grid's list.
int TColumn::Index() const
{
    for (int i = 0; i < grid_->ColumnCount(); ++i)
        if (&grid_->Columns(i) == this) return i;
    return -1;
}

void TColumn::SetFieldName(const QString& name)
{
    fieldName_ = name;
    // An empty name unbinds the column without asking ResolveField.
    field_ = name.isEmpty() ? nullptr : grid_->ResolveField(name);
    changed();
}

void TColumn::SetField(Field* field)
{
    field_ = field;
    // Passing null drops the field but keeps the name, so a later relink can bind the column again
    // by that name. A relink also looks up a field bound here by its name, so for the binding to
    // last ResolveField has to find the same field.
    if (field) fieldName_ = field->FieldName();
    changed();
}

Field* TColumn::GetField() const { return grid_->GetDataSource() ? field_ : nullptr; }

void TColumn::SetVisible(bool v)
{
    if (v == visible_) return;
    visible_ = v;
    changed();
}

// Any stored width of 0 or less means "not set": the default is then computed on each call and
// follows the font, the caption and the field.
int TColumn::Width() const { return width_ > 0 ? width_ : grid_->defaultWidth(*this); }

void TColumn::SetWidth(int w)
{
    // Compares with the stored width, not the one on screen: setting 92 on a column whose default
    // happens to be 92 still fixes it at 92.
    if (w == width_) return;
    width_ = w;
    changed();
}

Qt::Alignment TColumn::Alignment() const
{
    // An explicit alignment wins even over a numeric field. Without one the answer depends on the
    // field bound now, so it can change with a relink.
    if (alignment_) return *alignment_;
    return (isNumeric(GetField()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

void TColumn::SetAlignment(Qt::Alignment a)
{
    alignment_ = a;
    changed();
}

QString TColumn::TitleCaption() const
{
    // The order is own caption, then the field's label, then the bare field name. Setting an empty
    // caption therefore returns the column to the field's label.
    if (!titleCaption_.isEmpty()) return titleCaption_;
    Field* f = GetField();
    return f ? f->DisplayLabel() : fieldName_;
}

void TColumn::SetTitleCaption(const QString& caption)
{
    titleCaption_ = caption;
    changed();
}

QFont TColumn::TitleFont() const { return titleFont_ ? *titleFont_ : grid_->horizontalHeader()->font(); }

void TColumn::SetTitleFont(const QFont& f)
{
    titleFont_ = f;
    changed();
}

void TColumn::SetTitleAlignment(Qt::Alignment a)
{
    titleAlignment_ = a;
    changed();
}

void TColumn::changed() { grid_->columnChanged(*this); }

// ---- model --------------------------------------------------------------------------------

DataSetTableModel::DataSetTableModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

DataSetTableModel::~DataSetTableModel() = default;

DataSet* DataSetTableModel::dataSet() const
{
    DataSet* ds = grid_->GetDataSet();
    // While the controls are disabled the dataset may be half rebuilt: show nothing new.
    return ds && ds->Active() && !ds->ControlsDisabled() ? ds : nullptr;
}

int DataSetTableModel::currentRow() const { return grid_->CurrentRow(); }

int DataSetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

// Returns one text per model column, reading the record on the first request. The reference points
// into the cache and holds until that entry is erased or the cache is cleared, so callers should
// use it at once and not keep it across a refresh.
const QStringList& DataSetTableModel::rowTexts(int row) const
{
    auto it = cache_.find(row);
    if (it != cache_.end()) return it->second;
    // The cache is emptied whole instead of dropping its oldest rows: with 512 rows held, the next
    // new row starts again from an empty cache, and visible rows are read again as they are
    // painted.
    if (cache_.size() >= CachedRows) cache_.clear();
    QStringList texts;
    texts.reserve(columns_);
    DataSet* ds = dataSet();
    if (ds) {
        const bool current = row == currentRow();
        auto read = [&] {
            for (int c = 0; c < columns_; ++c) {
                const TColumn& col = grid_->Columns(c);
                Field* f = col.GetField();
                // Every column adds exactly one text, blank if need be, so that position c in the
                // list stays column c.
                if (!f) texts << QString();
                else if (f->GetDataSet() == ds) texts << f->DisplayText();
                // A field of another dataset (the lookup row) belongs to the current record only.
                else if (current && f->GetDataSet() && f->GetDataSet()->Active()) texts << f->DisplayText();
                else texts << QString();
            }
        };
        // Painting must not raise dialogs (one per repaint): a row that cannot be read is
        // logged and shown empty.
        try {
            detail::DataSetRows::WithRow(*ds, row, read);
        } catch (const std::exception& e) {
            // Drops the texts read before the failure, so the row shows blank throughout and not
            // half filled. If the third of five columns throws, two texts go and five blanks are
            // added below.
            texts.clear();
            EntityLog(QStringLiteral("Grilla %1: no se pudo leer la fila %2: %3")
                          .arg(grid_->objectName()).arg(row + 1).arg(QString::fromUtf8(e.what())));
        }
    }
    while (texts.size() < columns_) texts << QString();
    // Blank rows are cached like the others, so an unreadable row is not read and logged again at
    // each repaint, but once its entry has been dropped.
    return cache_.emplace(row, std::move(texts)).first->second;
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const
{
    // The bounds are the counts last announced to the views, which can differ from the dataset's
    // own count until the next refresh.
    if (!index.isValid() || index.column() >= columns_ || index.row() >= rows_) return {};
    switch (role) {
    case Qt::DisplayRole: return rowTexts(index.row()).at(index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(grid_->Columns(index.column()).Alignment());
    default: return {};
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columns_) return {};
        const TColumn& c = grid_->Columns(section);
        switch (role) {
        case Qt::DisplayRole: return c.TitleCaption();
        case Qt::FontRole: return c.TitleFont();
        case Qt::TextAlignmentRole: return QVariant::fromValue(c.TitleAlignment());
        default: return {};
        }
    }
    // In the vertical header just the current record's row has a text; with no current record
    // currentRow is -1 and matches no section.
    if (role != Qt::DisplayRole || section != currentRow()) return {};
    // The indicator: browsing, editing, inserting.
    DataSet* ds = dataSet();
    if (!ds) return {};
    switch (ds->State()) {
    case DataSetState::Edit: return QStringLiteral("I");
    case DataSetState::Insert: return QStringLiteral("*");
    default: return QStringLiteral("▶");
    }
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const
{
    // Leaves out the editable flag, so the view opens no editor on a cell.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DataSetTableModel::Refresh()
{
    // The cache goes before any signal is sent, because views may ask for data while handling the
    // signal and would get the old texts.
    cache_.clear();
    // Every row is about to be redrawn, so the current row is simply noted as the starting point
    // for the next RefreshCurrentRow.
    shownCurrent_ = currentRow();
    DataSet* ds = dataSet();
    const int rows = ds ? ds->RecordCount() : 0;
    const int cols = grid_->ColumnCount();
    const QStringList titles = captions();
    // A reset makes the view drop its current cell and selection, so it is kept for a change in
    // the number of rows or columns. With 100 rows before and after, even in another order, a
    // dataChanged over the whole range is enough.
    if (rows != rows_ || cols != columns_) {
        beginResetModel();
        rows_ = rows;
        columns_ = cols;
        titles_ = titles;
        endResetModel();
    } else {
        // Without rows or columns there is no last cell, and index(-1, ...) would give an invalid
        // index.
        if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
        // New captions may need another title height; the same ones only a repaint (a title
        // may draw the order), which spares the header measuring every title again.
        if (titles != titles_) {
            titles_ = titles;
            if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
        } else {
            grid_->horizontalHeader()->viewport()->update();
        }
        // The indicator column only repaints: telling the view that every row title changed
        // makes it lay the whole grid out again.
        grid_->verticalHeader()->viewport()->update();
    }
}

void DataSetTableModel::RefreshCurrentRow()
{
    // The indicator and the lookup row belong to the current record: the row it left and
    // the row it reached change.
    const int now = currentRow();
    // Moving from record 5 to record 6 refreshes rows 4 and 5. After an edit both values are the
    // same row, which is then announced twice with no other effect. A value of -1, or a row beyond
    // the announced count, is skipped.
    for (int row : {shownCurrent_, now}) {
        if (row < 0 || row >= rows_) continue;
        cache_.erase(row);
        if (columns_ > 0) emit dataChanged(index(row, 0), index(row, columns_ - 1));
        // Tells the row header too, since the indicator text depends on the current row and on the
        // dataset's state.
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    shownCurrent_ = now;
}

QStringList DataSetTableModel::captions() const
{
    QStringList out;
    out.reserve(grid_->ColumnCount());
    for (int c = 0; c < grid_->ColumnCount(); ++c) out << grid_->Columns(c).TitleCaption();
    return out;
}

// Takes over a change in the grid's columns without touching the row count. Call it after the
// column list has changed and before applyColumnLayout, which needs the header to have a section
// for each column.
void DataSetTableModel::ColumnsChanged()
{
    cache_.clear();
    // Recorded here as well, so that the next Refresh does not take these captions for new ones
    // and announce them a second time.
    titles_ = captions();
    if (grid_->ColumnCount() != columns_) {
        beginResetModel();
        columns_ = grid_->ColumnCount();
        endResetModel();
    } else if (columns_ > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
        if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    }
}

// ---- grid ---------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), link_(std::make_unique<Link>(this)), model_(new DataSetTableModel(this))
{
    // The headers are replaced before anything is set on them or connected to them: the calls
    // below go through horizontalHeader() and verticalHeader() and must reach the new ones.
    setHorizontalHeader(new TitleHeader(this));
    setVerticalHeader(new IndicatorHeader(this));
    setModel(model_);
    setItemDelegate(new LinesDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (TColumn* c = ColumnAt(logical)) Guarded([&] { TitleClick(*c); });
    });
    // Stores a width dragged by the user. Widths set by applyColumnLayout raise the same signal
    // and are ignored through relinking_; otherwise each computed default would become a fixed
    // width. Size 0 is what hiding a section reports, and is not a width to keep. Writing width_
    // directly avoids a new layout in the middle of the drag.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (relinking_) return;
        if (TColumn* c = ColumnAt(logical); c && size > 0) c->width_ = size;
    });
    SetOptions(GridOption::Titles | GridOption::Indicator | GridOption::ColumnResize | GridOption::ColLines |
               GridOption::RowLines);
    applyOptions();
}

TDBGrid::~TDBGrid()
{
    // Set before the link lets go of its source, so that a notification raised by unlinking finds
    // the grid closing and does no work on it.
    closing_ = true;
    link_->SetDataSource(nullptr);
    if (action_) disconnect(actionChanged_);
}

DataSource* TDBGrid::GetDataSource() const { return link_->GetDataSource(); }

void TDBGrid::SetDataSource(DataSource* source) { link_->SetDataSource(source); }

DataSet* TDBGrid::GetDataSet() const { return link_->GetDataSet(); }

TColumn& TDBGrid::AddColumn(const QString& fieldName)
{
    // The first column added by hand replaces all the default ones, so references to those end
    // here. References to added columns survive further additions, because the list holds
    // pointers.
    if (defaultColumns_) {
        columns_.clear();
        defaultColumns_ = false;
    }
    columns_.push_back(std::make_unique<TColumn>(this, fieldName));
    TColumn& c = *columns_.back();
    // Bound directly and not through SetFieldName, which would update the model and the layout
    // once more than the two calls below.
    c.field_ = fieldName.isEmpty() ? nullptr : ResolveField(fieldName);
    model_->ColumnsChanged();
    applyColumnLayout();
    return c;
}

void TDBGrid::ClearColumns()
{
    columns_.clear();
    // Must be set before the rebuild, which returns at once while the flag is false. With no open
    // dataset the grid stays without columns until a relink finds one.
    defaultColumns_ = true;
    rebuildDefaultColumns();
    model_->ColumnsChanged();
    applyColumnLayout();
}

TColumn* TDBGrid::ColumnAt(int index) const
{
    return index >= 0 && index < ColumnCount() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

void TDBGrid::SetOptions(GridOptions o)
{
    options_ = o;
    applyOptions();
}

void TDBGrid::applyOptions()
{
    horizontalHeader()->setVisible(options_.testFlag(GridOption::Titles));
    verticalHeader()->setVisible(options_.testFlag(GridOption::Indicator));
    horizontalHeader()->setSectionResizeMode(options_.testFlag(GridOption::ColumnResize) ? QHeaderView::Interactive
                                                                                          : QHeaderView::Fixed);
    // Qt's grid covers the case of both lines; a single kind is left to LinesDelegate.
    setShowGrid(options_.testFlag(GridOption::ColLines) && options_.testFlag(GridOption::RowLines));
    const int rowHeight = DefaultRowHeight();
    // Lowers the header's minimum first, so that it cannot hold rows taller than the height
    // computed from the font.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("▶")) + 8);
    viewport()->update();
}

int TDBGrid::DefaultRowHeight() const { return fontMetrics().height() + 4; }

int TDBGrid::VisibleRowCount() const
{
    const int h = verticalHeader()->defaultSectionSize();
    // Integer division leaves out a row that is cut off: 205 pixels with rows of 20 give 10. Both
    // std::max calls guard the edges, one against dividing by zero, the other against a viewport
    // lower than one row.
    return std::max(1, viewport()->height() / std::max(1, h));
}

int TDBGrid::AverageCharWidth() const { return fontMetrics().averageCharWidth(); }

int TDBGrid::CurrentRow() const
{
    DataSet* ds = GetDataSet();
    if (!ds || !ds->Active() || ds->ControlsDisabled()) return -1;
    // RecNo counts from 1 and rows from 0, so record 1 is row 0 and a RecNo of 0 gives -1, the
    // same as no record.
    return ds->RecNo() - 1;
}

void TDBGrid::CurrentToFirstVisible()
{
    const int row = CurrentRow();
    if (row < 0) return;
    // Keeps the current column; with no current cell its column is -1 and column 0 is used.
    scrollTo(model_->index(row, std::max(0, currentIndex().column())), QAbstractItemView::PositionAtTop);
}

void TDBGrid::SetAction(TAction* action)
{
    if (action == action_) return;
    if (action_) disconnect(actionChanged_);
    action_ = action;
    // ActionChange hears of a new action but not of its removal: setting null just clears the
    // pointer.
    if (action) ActionChange(action, false);
}

void TDBGrid::ActionChange(TAction*, bool) {}

Field* TDBGrid::ResolveField(const QString& name) const
{
    DataSet* ds = GetDataSet();
    return ds ? ds->FindField(name) : nullptr;
}

void TDBGrid::DrawTitle(QPainter&, const QRect&, TColumn&) {}

void TDBGrid::TitleClick(TColumn& column)
{
    if (OnTitleClick) OnTitleClick(column);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTableView::mouseDoubleClickEvent(e);
    if (OnDblClick) Guarded([&] { OnDblClick(*this); });
}

void TDBGrid::mousePressEvent(QMouseEvent* e)
{
    // The base class runs first, since it moves the current cell and, through currentChanged, the
    // dataset. OnClick then finds the clicked record current, unless the dataset refused the move.
    // A press outside the cells does not fire it.
    QTableView::mousePressEvent(e);
    if (OnClick && indexAt(e->position().toPoint()).isValid()) Guarded([&] { OnClick(*this); });
}

void TDBGrid::keyPressEvent(QKeyEvent* e)
{
    if (OnKeyDown) {
        // The handler gets a copy of the key by reference. Setting it to 0 consumes the event; any
        // other change has no effect, because the base class reads the key from the event itself.
        int key = e->key();
        Guarded([&] { OnKeyDown(*this, key, e->modifiers()); });
        if (key == 0) {
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // While syncCurrent moves the cell the dataset is already in place, and following it here
    // would send the dataset a second move.
    if (syncing_ || !current.isValid()) return;
    DataSet* ds = GetDataSet();
    const int row = CurrentRow();
    // Without a current record there is nothing to move from, and a move within the same row
    // concerns just the column.
    if (!ds || row < 0 || current.row() == row) return;
    // The user moved: the dataset follows; when it refuses (a pending edit that does not
    // post), the grid goes back to the dataset's row.
    const bool moved = Guarded([&] { ds->MoveBy(current.row() - row); });
    // Put off to the event loop because the view is still in the middle of its own change of
    // current cell. With the grid as context, the call is dropped if the grid is destroyed first.
    if (!moved) QTimer::singleShot(0, this, [this] { syncCurrent(); });
}

void TDBGrid::changeEvent(QEvent* e)
{
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Row height, indicator width and default column widths are all measured with the font, so
        // both steps are needed, heights first and then widths.
        applyOptions();
        applyColumnLayout();
    }
}

void TDBGrid::WidenColumnLater(int index, int width)
{
    QPointer<TDBGrid> self(this);
    QTimer::singleShot(0, this, [self, index, width] {
        if (!self) return;
        // The column is looked up again when the timer fires, as the list may have changed by
        // then; an index now out of range does nothing. A column already wide enough is left
        // alone, so requests can arrive in any order and the widest wins.
        if (TColumn* c = self->ColumnAt(index); c && c->Width() < width) c->SetWidth(width);
    });
}

// Takes the larger of content and title. With a display width of 12 and digits of 7 pixels the
// content needs 12 * 7 + 8 = 92; a title measuring 110 raises that to 118. Without a field 10
// characters are assumed, and with titles off the caption does not count.
int TDBGrid::defaultWidth(const TColumn& c) const
{
    const int chars = c.GetField() ? c.GetField()->DisplayWidth() : 10;
    // Digits are the widest common characters; the margins are the style's.
    int w = chars * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 8;
    if (options_.testFlag(GridOption::Titles)) {
        const QString caption = c.TitleCaption();
        const QFont font = c.TitleFont();
        // Measures again when the caption or the font differs from the last measurement; the
        // initial -1 forces the first one.
        if (c.titleWidth_ < 0 || caption != c.measuredCaption_ || font != c.measuredFont_) {
            c.titleWidth_ = QFontMetrics(font).horizontalAdvance(caption);
            c.measuredCaption_ = caption;
            c.measuredFont_ = font;
        }
        w = std::max(w, c.titleWidth_ + 8);
    }
    return w;
}

void TDBGrid::columnChanged(TColumn&)
{
    model_->ColumnsChanged();
    applyColumnLayout();
}

void TDBGrid::rebuildDefaultColumns()
{
    if (!defaultColumns_) return;
    // The old columns go even when the dataset is closed, which leaves the grid empty. Whatever
    // was set on a default column, a dragged width included, goes with them at each rebuild.
    columns_.clear();
    DataSet* ds = GetDataSet();
    if (!ds || !ds->Active()) return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        Field& f = ds->Fields(i);
        // Hidden fields get no column, so column and field indexes can differ: with field 1 of
        // three hidden, column 1 shows field 2.
        if (!f.Visible()) continue;
        columns_.push_back(std::make_unique<TColumn>(this, f.FieldName()));
        columns_.back()->field_ = &f;
    }
}

void TDBGrid::resolveColumns()
{
    // A name the dataset no longer has leaves the column in place with a null field, so it shows
    // blank cells until a later relink finds the name again.
    for (auto& c : columns_) c->field_ = c->fieldName_.isEmpty() ? nullptr : ResolveField(c->fieldName_);
}

void TDBGrid::applyColumnLayout()
{
    relinking_ = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        const TColumn& c = Columns(i);
        // Hidden columns keep their section, so view and grid column indexes stay equal.
        setColumnHidden(i, !c.Visible());
        if (c.Visible()) setColumnWidth(i, c.Width());
    }
    relinking_ = false;
}

void TDBGrid::Relink()
{
    if (closing_) return;
    DataSet* ds = GetDataSet();
    if (ds && ds->ControlsDisabled()) return;  // the last EnableControls tells us again
    if (defaultColumns_) rebuildDefaultColumns();
    else resolveColumns();
    // Comes after the columns, whose number and captions it reads, and before the layout and the
    // current cell, which need the model's new sections and rows.
    model_->Refresh();
    applyColumnLayout();
    syncCurrent();
    // Runs last, so an override finds columns, rows and current cell already up to date.
    Guarded([&] { DataChanged(); });
}

void TDBGrid::activeChanged() { Relink(); }

void TDBGrid::dataSetChanged()
{
    // Closing and reopening with the controls disabled may have replaced the fields.
    Relink();
}

void TDBGrid::recordChanged()
{
    if (closing_) return;
    // Values or state of the current record changed, not the set of rows, so columns, widths and
    // current cell stay as they are.
    model_->RefreshCurrentRow();
    Guarded([&] { DataChanged(); });
}

void TDBGrid::syncCurrent()
{
    const int row = CurrentRow();
    syncing_ = true;
    // The dataset can be ahead of the model, for instance with a record added that no refresh has
    // counted yet; such a row clears the current cell until the model catches up.
    if (row < 0 || row >= model_->rowCount()) {
        setCurrentIndex({});
    } else {
        int col = currentIndex().column();
        // Keeps the user's column where possible, else takes the first visible one: with columns 0
        // and 1 hidden, column 2.
        if (col < 0 || isColumnHidden(col)) {
            col = 0;
            while (col < ColumnCount() && isColumnHidden(col)) ++col;
        }
        // With every column hidden the search ends at ColumnCount and the current cell is left as
        // it was.
        if (col < ColumnCount()) {
            const QModelIndex idx = model_->index(row, col);
            setCurrentIndex(idx);
            scrollTo(idx, QAbstractItemView::EnsureVisible);
        }
    }
    syncing_ = false;
}

}  // namespace qx
