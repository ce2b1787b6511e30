#pragma once
// Actions as windows and entities use them: caption, hint, image index, category, tag, a
// primary and any number of secondary shortcuts, an execute handler and an update handler.
//
// Update cycle: the owning list's OnUpdate runs first and may mark the action handled; only
// when it does not does the action's own OnUpdate (or its target's default rule) run. Lists
// registered with ActionUpdater are updated when the event loop goes idle and on request.
//
// Shortcuts are not registered with Qt (which fires neither of two actions sharing a key):
// windows dispatch keys themselves (ShortcutDispatcher). The primary shortcut is still shown
// in menus; actions made outside the GUI thread keep it to themselves.

#include "qxui_export.h"

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <functional>

namespace qx {

class TActionList;

class QXUI_EXPORT TAction : public QAction {
    Q_OBJECT
public:
    TAction(QObject* owner, const QString& name, TActionList* list = nullptr);
    ~TAction() override;

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    QString Hint() const { return statusTip(); }
    void setHint(const QString& hint);
    QString Category;
    int Tag = 0;
    int ImageIndex = -1;

    QKeySequence ShortCut() const { return shortCut_; }
    void setShortCut(const QKeySequence& key);

    // While one lives (per thread), primary shortcuts are kept but handed to Qt only when it
    // ends, and only for the actions still alive: Qt's shortcut map costs grow with every
    // action registered, and instances built only to be checked and freed never need it.
    class QXUI_EXPORT DeferQtShortcuts {
    public:
        DeferQtShortcuts();
        ~DeferQtShortcuts();
        DeferQtShortcuts(const DeferQtShortcuts&) = delete;
        DeferQtShortcuts& operator=(const DeferQtShortcuts&) = delete;
    };
    QList<QKeySequence> SecondaryShortCuts;

    std::function<void(TAction*)> OnExecute;
    std::function<void(TAction*)> OnUpdate;

    TActionList* ActionList() const { return list_; }
    void setActionList(TActionList* list);

    // Updates, then runs the action when it is enabled and visible; true when it ran. Used
    // for shortcuts; menus and buttons reach it through triggered().
    bool Execute();
    // Runs the update cycle once.
    void Update();

protected:
    // What an action with a built-in target (a data-set action) does without handlers.
    virtual bool ExecuteTarget() { return false; }
    virtual void UpdateTarget() {}

private:
    friend class TActionList;
    QKeySequence shortCut_;
    TActionList* list_ = nullptr;  // the list clears it when it goes first
    bool executing_ = false;
    bool qtShortcutPending_ = false;
};

class QXUI_EXPORT TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* owner, const QString& name = {});
    ~TActionList() override;

    // (action, handled): set handled to stop the action's own step.
    std::function<void(TAction*, bool&)> OnUpdate;
    std::function<void(TAction*, bool&)> OnExecute;

    const QList<TAction*>& Actions() const { return actions_; }
    TAction* FindAction(const QString& name) const;
    void UpdateActions();

    // The first enabled action whose primary (or, with secondary, any secondary) shortcut is
    // key runs; true when one ran.
    bool ExecuteShortCut(const QKeySequence& key, bool primary, bool secondary);

private:
    friend class TAction;
    void add(TAction* a);
    void remove(TAction* a);
    QList<TAction*> actions_;
};

// Updates registered lists when the event loop goes idle (at most every few milliseconds).
class QXUI_EXPORT ActionUpdater : public QObject {
    Q_OBJECT
public:
    static ActionUpdater& instance();
    void Register(TActionList* list);
    void Unregister(TActionList* list);
    void UpdateNow();

private:
    ActionUpdater();
    void onIdle();
    QList<QPointer<TActionList>> lists_;
    qint64 lastRun_ = 0;
    bool connected_ = false;
    bool pending_ = false;
};

}  // namespace qx
