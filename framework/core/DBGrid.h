#pragma once
// The data-aware grid: a QTableView over one table model on a data source's dataset. The model
// keeps no copy of the rows: it reads the rows it is asked for from the dataset's records
// (a small cache of formatted rows, dropped on every change) and follows the data source's
// notifications. The grid's current row is the dataset's current record, both ways.
//
// Columns are the grid's own list; without columns of its own the grid shows one column per
// field of the dataset (default columns, rebuilt when the fields change). A column names its
// field; the grid resolves the name through ResolveField whenever the fields may have changed,
// so a column never outlives a field the dataset dropped.

#include "entitycore_export.h"

#include "platform/ui/Actions.h"

#include <QAbstractTableModel>
#include <QFlags>
#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qx {

class DataSet;
class DataSource;
class Field;
class TDBGrid;

enum class GridOption { Titles = 1, Indicator = 2, ColumnResize = 4, ColLines = 8, RowLines = 16 };
Q_DECLARE_FLAGS(GridOptions, GridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(GridOptions)

class ENTITYCORE_EXPORT TColumn {
public:
    TColumn(TDBGrid* grid, QString fieldName);

    TDBGrid* Grid() const { return grid_; }
    int Index() const;

    const QString& FieldName() const { return fieldName_; }
    // Naming a field again resolves it at once (nil when the dataset has none of that name).
    void SetFieldName(const QString& name);
    // Nil once the grid's data source is gone (its fields may be gone with it).
    Field* GetField() const;
    // Binds a field found elsewhere (another dataset's); its name becomes the column's.
    void SetField(Field* field);

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    // Pixels; 0 takes the default from the field's display width and the title.
    int Width() const;
    void SetWidth(int w);
    Qt::Alignment Alignment() const;  // numbers right, the rest left, unless set
    void SetAlignment(Qt::Alignment a);

    QString TitleCaption() const;  // the field's display label unless set
    void SetTitleCaption(const QString& caption);
    QFont TitleFont() const;  // the grid's unless set
    void SetTitleFont(const QFont& f);
    Qt::Alignment TitleAlignment() const { return titleAlignment_; }
    void SetTitleAlignment(Qt::Alignment a);

private:
    friend class TDBGrid;
    void changed();
    TDBGrid* grid_;
    QString fieldName_;
    Field* field_ = nullptr;
    bool visible_ = true;
    int width_ = 0;
    std::optional<Qt::Alignment> alignment_;
    QString titleCaption_;
    std::optional<QFont> titleFont_;
    Qt::Alignment titleAlignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    // The title's width for the caption and font it was measured with (every relink asks).
    mutable QString measuredCaption_;
    mutable QFont measuredFont_;
    mutable int titleWidth_ = -1;
};

// The table model of every grid: one row per record of the dataset's current view, one
// column per grid column.
class ENTITYCORE_EXPORT DataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetTableModel(TDBGrid* grid);
    ~DataSetTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Everything may have changed (rows, order, columns).
    void Refresh();
    // Only the current record's values changed.
    void RefreshCurrentRow();
    void ColumnsChanged();

private:
    friend class TDBGrid;
    const QStringList& rowTexts(int row) const;
    QStringList captions() const;
    DataSet* dataSet() const;
    int currentRow() const;

    TDBGrid* grid_;
    int rows_ = 0;
    int columns_ = 0;
    int shownCurrent_ = -1;
    QStringList titles_;  // the captions the header last heard of
    mutable std::unordered_map<int, QStringList> cache_;
};

class ENTITYCORE_EXPORT TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* source);
    DataSet* GetDataSet() const;

    // Columns. Adding the first column ends the default columns.
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TColumn& Columns(int index) const { return *columns_.at(static_cast<size_t>(index)); }
    TColumn& AddColumn(const QString& fieldName);
    // Back to default columns.
    void ClearColumns();
    bool DefaultColumns() const { return defaultColumns_; }
    // The column of a view column index (the model's), nil outside.
    TColumn* ColumnAt(int index) const;

    GridOptions Options() const { return options_; }
    void SetOptions(GridOptions o);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }

    // Data rows that fit whole in the visible area (at least 1).
    int VisibleRowCount() const;
    // Average character width of the grid's font, in pixels.
    int AverageCharWidth() const;
    // Height of a data row, in pixels.
    int DefaultRowHeight() const;
    // Row of the dataset's current record, -1 when none.
    int CurrentRow() const;
    // Scrolls so that the current row is the first visible one.
    void CurrentToFirstVisible();

    // The action run by double click and, through the key handler the action installs,
    // by Ctrl+Enter (see ActionChange).
    TAction* Action() const { return action_; }
    void SetAction(TAction* action);

    // Events; keys: set key to 0 to consume it.
    std::function<void(TDBGrid&)> OnClick;
    std::function<void(TDBGrid&)> OnDblClick;
    std::function<void(TDBGrid&, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(TColumn&)> OnTitleClick;

protected:
    // Finds a column's field by name; the base looks in the data source's dataset.
    virtual Field* ResolveField(const QString& name) const;
    // Runs after the title of a column has been painted in the standard way.
    virtual void DrawTitle(QPainter& painter, const QRect& rect, TColumn& column);
    // A title was clicked; the base fires OnTitleClick.
    virtual void TitleClick(TColumn& column);
    // The action was set or changed; checkDefaults keeps events that are already set.
    virtual void ActionChange(TAction* action, bool checkDefaults);
    // The data source's notifications, after the grid has caught up.
    virtual void DataChanged() {}

    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* e) override;

    // Widens a column after painting (never during it).
    void WidenColumnLater(int index, int width);
    // Re-resolves every column's field and refreshes the rows.
    void Relink();

private:
    class Link;
    class TitleHeader;
    class IndicatorHeader;
    class LinesDelegate;
    friend class TColumn;
    friend class DataSetTableModel;
    void columnChanged(TColumn& c);
    void rebuildDefaultColumns();
    void resolveColumns();
    void applyColumnLayout();
    void applyOptions();
    void syncCurrent();
    void dataSetChanged();
    void recordChanged();
    void activeChanged();
    int defaultWidth(const TColumn& c) const;

    std::unique_ptr<Link> link_;
    DataSetTableModel* model_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    bool defaultColumns_ = true;
    GridOptions options_;
    bool readOnly_ = false;
    bool syncing_ = false;
    bool relinking_ = false;
    bool closing_ = false;
    QPointer<TAction> action_;
    QMetaObject::Connection actionChanged_;
};

}  // namespace qx
