#pragma once
// A window's own key dispatch. Keys pressed anywhere inside the window go through an ordered
// list of stages before the focused control sees them; the first stage that handles a key
// consumes it. A focused text editor keeps its standard editing keys (copy, cut, paste, select
// all, undo, redo), which never reach the stages.

#include "qxui_export.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace qx {

class TActionList;

class QXUI_EXPORT ShortcutDispatcher : public QObject {
    Q_OBJECT
public:
    using Stage = std::function<bool(const QKeySequence& key)>;

    explicit ShortcutDispatcher(QWidget* window);
    ~ShortcutDispatcher() override;

    void AddStage(const QString& name, Stage stage);
    // Stages that run the list's actions by primary and/or secondary shortcut.
    void AddActionList(const QString& name, TActionList* list, bool primary = true, bool secondary = true);
    QStringList StageNames() const;

    // Runs the stages for key; true when one handled it.
    bool Dispatch(const QKeySequence& key);

    // True when w is a text editor whose standard editing keys must stay its own.
    static bool IsTextEditor(const QWidget* w);
    static bool IsEditingKey(const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::vector<std::pair<QString, Stage>> stages_;
};

}  // namespace qx
