#pragma once
// TDEGrid: the read-only result grid of entity windows, bound to a data entity rather than a
// data source. It finds each column's field in the entity (or in its lookup row), reports the
// width the visible columns need, marks the direction of the current sort group's fields in
// the column titles and changes the sort when a title is clicked.

#include "entitycore_export.h"

#include "framework/core/DBGrid.h"

#include <QPointer>
#include <memory>

class TDataEntity;

// The grid's hint.
inline constexpr const char* _RS_ABMGRIDHINT = "Registros que cumplen los criterios de búsqueda";

class ENTITYCORE_EXPORT TDEGrid : public qx::TDBGrid {
    Q_OBJECT
public:
    explicit TDEGrid(QWidget* AOwner = nullptr);
    ~TDEGrid() override;

    TDataEntity* DataEntity() const { return FDataEntity; }
    void SetDataEntity(TDataEntity* Value);
    // Pixels the visible columns need, computed when the entity was bound.
    int TotalWidth() const { return FMaxWidth; }

    // The key handler the action installs: Ctrl+Enter runs the grid's action.
    void ActionKeyExecute(qx::TDBGrid& Sender, int& Key, Qt::KeyboardModifiers Shift);

protected:
    qx::Field* ResolveField(const QString& name) const override;
    void DrawTitle(QPainter& painter, const QRect& rect, qx::TColumn& column) override;
    void TitleClick(qx::TColumn& Column) override;
    void ActionChange(qx::TAction* Sender, bool CheckDefaults) override;

private:
    class LookupLink;
    bool isRelated() const;
    qx::Field* lookupRowField(const QString& name) const;

    QPointer<TDataEntity> FDataEntity;
    int FMaxWidth = 0;
    std::unique_ptr<LookupLink> FLookupLink;
};
