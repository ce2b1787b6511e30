#pragma once
// TFilBusFrame: the filter or search strip of entity windows. It is bound to a panel whose
// direct children are its criteria (criterion controls, or the ready-made frames that label
// them) and can expand to its maximum height and collapse to its minimum one.

#include "entityviews_export.h"

#include "framework/views/IDESearch.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <memory>

class QLabel;
class QToolButton;
class TFieldMatchList;

class ENTITYVIEWS_EXPORT TFilBusFrame : public QFrame {
    Q_OBJECT
public:
    explicit TFilBusFrame(QWidget* AOwner = nullptr);
    ~TFilBusFrame() override;

    QToolButton* ExpandButton;
    QToolButton* CollapseButton;
    QLabel* StaticText1;

    QWidget* ControlsPanel() const { return FControlsPanel; }
    void SetControlsPanel(QWidget* Value);
    int GetSCount() const { return FSearchCtrls ? int(FSearchCtrls->size()) : 0; }
    int SCount() const { return GetSCount(); }
    IDESearch* SearchCtrl(int Index) const;
    // Clicks the expand button when it is visible, else the collapse button when visible.
    bool ExpandCollapse();

    // The criteria that hold a value, in strip order: (field, operation, typed value).
    int GetCriteria(TFieldMatchList& List) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateButtons();
    void setHeight(int h);
    QPointer<QWidget> FControlsPanel;
    std::unique_ptr<QList<IDESearch*>> FSearchCtrls;
};
