/*
 * Binds a grid to an entity by giving it the entity's source and resolving each column's field by
 * name, first in the query and then in the lookup row. A second data link watches the lookup
 * source, so changes there relink the grid as well. Title painting reads the sort direction from
 * the entity, and a title click changes it there. An assigned action is started by double click or
 * Ctrl+Enter.
 */
#include "framework/core/UDEGrid.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/URelatedDataEntity.h"

#include "platform/core/Color.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Actions.h"

#include <QPainter>

using namespace qx;

// Follows the entity's lookup row, whose fields some columns show on the current row.
class TDEGrid::LookupLink : public DataLink {
public:
    explicit LookupLink(TDEGrid* grid) : grid_(grid) {}

protected:
    // Every notification ends in the same full relink, whichever field changed.
    void ActiveChanged() override { grid_->Relink(); }
    void DataSetChanged() override { grid_->Relink(); }
    void RecordChanged(Field*) override { grid_->Relink(); }
    void LayoutChanged() override { grid_->Relink(); }

private:
    TDEGrid* grid_;
};

TDEGrid::TDEGrid(QWidget* AOwner) : TDBGrid(AOwner), FLookupLink(std::make_unique<LookupLink>(this))
{
    SetReadOnly(true);
    setToolTip(QString::fromUtf8(_RS_ABMGRIDHINT));
    SetOptions(GridOption::Titles | GridOption::Indicator | GridOption::ColumnResize | GridOption::ColLines |
               GridOption::RowLines);
}

// Detaches the link while the grid is still whole, so no notification can reach it during
// destruction.
TDEGrid::~TDEGrid() { FLookupLink->SetDataSource(nullptr); }

bool TDEGrid::isRelated() const
{
    // The null test has to come first, because safeIs answers true for a missing object.
    return FDataEntity && safeIs(FDataEntity, TRelatedDataEntity::StaticClass());
}

Field* TDEGrid::lookupRowField(const QString& name) const
{
    if (!isRelated() || !FDataEntity->QLookup) return nullptr;
    return FDataEntity->QLookup->FindField(name);
}

Field* TDEGrid::ResolveField(const QString& name) const
{
    if (!FDataEntity) return TDBGrid::ResolveField(name);
    // The query wins when both datasets have a field of this name.
    if (Field* f = FDataEntity->Query->FindField(name)) return f;
    return lookupRowField(name);
}

void TDEGrid::SetDataEntity(TDataEntity* Value)
{
    // Binding the same entity again does nothing: columns are not resolved anew and the width is
    // not recomputed.
    if (Value == FDataEntity) return;
    // Without this, the death of the earlier entity would unbind the new one.
    if (FDataEntity) disconnect(FDataEntity, &QObject::destroyed, this, nullptr);
    FDataEntity = Value;
    // An entity freed while bound takes its source and fields along: the grid lets go.
    if (Value)
        connect(Value, &QObject::destroyed, this, [this] {
            // By the time destroyed fires the entity's own members are gone, so nothing in this
            // handler may go through it.
            FDataEntity = nullptr;
            FLookupLink->SetDataSource(nullptr);
            SetDataSource(nullptr);
            Relink();
        });
    int total = 0;
    if (Value) {
        SetDataSource(Value->Source.get());
        FLookupLink->SetDataSource(isRelated() ? Value->LookupSource.get() : nullptr);
        for (int i = 0; i < ColumnCount(); ++i) {
            TColumn& c = Columns(i);
            Field* f = c.FieldName().isEmpty() ? nullptr : ResolveField(c.FieldName());
            if (!f) {
                // Clearing the name also keeps the column hidden at later bindings, until it is
                // named again.
                c.SetFieldName(QString());
                c.SetVisible(false);
                continue;
            }
            c.SetField(f);
            c.SetVisible(f->Visible());
            if (c.Visible()) total += f->DisplayWidth();
        }
    } else {
        FLookupLink->SetDataSource(nullptr);
        SetDataSource(nullptr);
    }
    // Display widths count characters: visible columns of 10 and 30 at 7 pixels a character need
    // 280 pixels. Unbinding gives 0.
    FMaxWidth = total * AverageCharWidth();
}

void TDEGrid::DrawTitle(QPainter& painter, const QRect& rect, TColumn& column)
{
    TDBGrid::DrawTitle(painter, rect, column);
    Field* f = column.GetField();
    if (!FDataEntity || !f) return;
    const int dir = FDataEntity->FieldInSort(f);
    if (dir == 0) return;
    const QFont font = column.TitleFont();
    const int h = rect.height() / 4;
    // Caption, a third of an inch and four quarter-heights. With a title 20 high, h is 5; a 60
    // pixel caption at 96 dpi needs 60 + 32 + 20 = 112. The arrow is then centred at 107 and spans
    // 102 to 112 from the left edge.
    const int needed = QFontMetrics(font).horizontalAdvance(column.TitleCaption()) + logicalDpiX() / 3 + 4 * h;
    if (rect.width() < needed) WidenColumnLater(column.Index(), needed);
    const int x = rect.left() + needed - h;
    const int top = rect.top() + h, bottom = rect.bottom() - h;
    // Ascending points down, descending up; lit from the top left.
    const int edgeY = dir > 0 ? top : bottom, apexY = dir > 0 ? bottom : top;
    const QPoint left(x - h, edgeY), right(x + h, edgeY), apex(x, apexY);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(clBtnHighlight));
    pen.setWidth(1);
    painter.setPen(pen);
    painter.drawLine(left, right);
    painter.drawLine(left, apex);
    pen.setColor(ToQColor(clBtnShadow));
    painter.setPen(pen);
    painter.drawLine(right, apex);
}

void TDEGrid::TitleClick(TColumn& Column)
{
    TDBGrid::TitleClick(Column);
    // The sort is applied only when the entity reports a change; the header is then repainted
    // because its arrows depend on it.
    if (FDataEntity && Column.GetField() && FDataEntity->ChangeFieldSort(Column.GetField())) {
        FDataEntity->UpdateSort();
        horizontalHeader()->viewport()->update();
    }
}

void TDEGrid::ActionChange(TAction* Sender, bool CheckDefaults)
{
    // Saved and restored around the base call, so a single click keeps its own handler whatever
    // the base assigns.
    const auto click = OnClick;
    TDBGrid::ActionChange(Sender, CheckDefaults);
    OnClick = click;
    if (!Sender) return;
    // The handler can outlive the action, so it holds a guarded pointer and does nothing once the
    // action is freed.
    QPointer<TAction> action(Sender);
    // Through Execute, so a disabled or hidden action does not run.
    if (!CheckDefaults || !OnDblClick)
        OnDblClick = [action](TDBGrid&) {
            if (action) action->Execute();
        };
    // With CheckDefaults set, a key handler already in place is kept; otherwise it is replaced.
    if (!CheckDefaults || !OnKeyDown)
        OnKeyDown = [this](TDBGrid& g, int& key, Qt::KeyboardModifiers shift) { ActionKeyExecute(g, key, shift); };
}

void TDEGrid::ActionKeyExecute(TDBGrid&, int& Key, Qt::KeyboardModifiers Shift)
{
    // Plain Enter, or a grid without an action, leaves Key untouched; a handled key is set to 0.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && (Shift & Qt::ControlModifier) && Action()) {
        Action()->Execute();
        Key = 0;
    }
}
