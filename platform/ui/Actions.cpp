/*
 * Runs actions and keeps their enabled state current. A menu click or a shortcut reaches
 * Execute(), which updates the action first and then offers it to the list's handler before the
 * action's own. ActionUpdater repeats the update half for registered lists whenever the event loop
 * is about to block. Actions and lists point at each other, so each clears the other's pointer
 * when it is destroyed.
 */
#include "platform/ui/Actions.h"

#include "platform/ui/Guard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <unordered_set>

namespace qx {

namespace {

// Counts nested deferrals on this thread; only the end of the outermost one hands the shortcuts
// over.
thread_local int t_deferDepth = 0;

std::unordered_set<TAction*>& deferredShortcuts()
{
    thread_local std::unordered_set<TAction*> set;
    return set;
}

// Qt's shortcut map is the GUI thread's and unguarded: an action built by a background
// worker (whose entities are never shown) keeps its keys to itself.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

TAction::DeferQtShortcuts::DeferQtShortcuts() { ++t_deferDepth; }

TAction::DeferQtShortcuts::~DeferQtShortcuts()
{
    if (--t_deferDepth > 0) return;
    std::unordered_set<TAction*> pending;
    // Taking the set away first leaves the shared one empty, so nothing set off by setShortcut()
    // can disturb the loop.
    pending.swap(deferredShortcuts());
    const bool gui = onGuiThread();
    for (TAction* a : pending) {
        a->qtShortcutPending_ = false;
        if (gui) a->setShortcut(a->shortCut_);
    }
}

TAction::TAction(QObject* owner, const QString& name, TActionList* list) : QAction(owner)
{
    setObjectName(name);
    setShortcutContext(Qt::WidgetShortcut);
    setActionList(list);
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

TAction::~TAction()
{
    // A pending action must leave the set, or the end of the deferral would touch freed memory.
    if (qtShortcutPending_) deferredShortcuts().erase(this);
    if (list_) list_->remove(this);
}

void TAction::setHint(const QString& hint)
{
    setStatusTip(hint);
    // Without a hint the tooltip is the caption minus its mnemonic marks: "&Guardar" shows as
    // "Guardar".
    setToolTip(hint.isEmpty() ? QString(text()).remove(QLatin1Char('&')) : hint);
}

void TAction::setShortCut(const QKeySequence& key)
{
    shortCut_ = key;
    if (t_deferDepth > 0) {
        qtShortcutPending_ = true;
        deferredShortcuts().insert(this);
        return;
    }
    // Shown in menus; the WidgetShortcut context keeps Qt from dispatching it.
    if (onGuiThread()) setShortcut(key);
}

void TAction::setActionList(TActionList* list)
{
    if (list_ == list) return;
    if (list_) list_->remove(this);
    list_ = list;
    if (list_) list_->add(this);
}

void TAction::Update()
{
    // A return inside the lambda ends only this update, not the caller.
    Guarded([this] {
        bool handled = false;
        if (list_ && list_->OnUpdate) list_->OnUpdate(this, handled);
        if (handled) return;
        if (OnUpdate)
            OnUpdate(this);
        else
            UpdateTarget();
    });
}

bool TAction::Execute()
{
    // A handler that triggers its own action again gets false instead of recursing.
    if (executing_) return false;
    executing_ = true;
    bool ran = false;
    // Enabled and visible may be stale since the last idle run, so they are refreshed before being
    // tested.
    Update();
    if (isEnabled() && isVisible()) {
        // Set before the handlers run: true means the action was allowed to run, not that a
        // handler did anything.
        ran = true;
        Guarded([this] {
            bool handled = false;
            if (list_ && list_->OnExecute) list_->OnExecute(this, handled);
            if (handled) return;
            if (OnExecute)
                OnExecute(this);
            else
                ExecuteTarget();
        });
    }
    executing_ = false;
    return ran;
}

TActionList::TActionList(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

TActionList::~TActionList()
{
    for (TAction* a : actions_) a->list_ = nullptr;
    ActionUpdater::instance().Unregister(this);
}

void TActionList::add(TAction* a)
{
    if (!actions_.contains(a)) actions_.append(a);
}

void TActionList::remove(TAction* a) { actions_.removeAll(a); }

TAction* TActionList::FindAction(const QString& name) const
{
    for (TAction* a : actions_)
        if (a->objectName() == name) return a;
    return nullptr;
}

void TActionList::UpdateActions()
{
    // Handlers may add or remove actions, so the loop walks a copy.
    const QList<TAction*> copy = actions_;
    for (TAction* a : copy) a->Update();
}

bool TActionList::ExecuteShortCut(const QKeySequence& key, bool primary, bool secondary)
{
    if (key.isEmpty()) return false;
    const QList<TAction*> copy = actions_;
    for (TAction* a : copy) {
        bool matches = primary && a->ShortCut() == key;
        if (!matches && secondary) matches = a->SecondaryShortCuts.contains(key);
        // A match that is disabled or hidden does not end the search; another action with the same
        // key can still run.
        if (matches && a->Execute()) return true;
    }
    return false;
}

ActionUpdater& ActionUpdater::instance()
{
    static ActionUpdater* updater = new ActionUpdater;  // lives until the process ends
    return *updater;
}

ActionUpdater::ActionUpdater() = default;

void ActionUpdater::Register(TActionList* list)
{
    // Without an application or dispatcher the connection is left for a later Register() call to
    // make.
    if (!connected_ && QCoreApplication::instance()) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionUpdater::onIdle);
            connected_ = true;
        }
    }
    for (const auto& l : lists_)
        if (l == list) return;
    lists_.append(list);
}

void ActionUpdater::Unregister(TActionList* list)
{
    // Also drops entries whose list has already been destroyed.
    lists_.removeIf([list](const QPointer<TActionList>& l) { return l.isNull() || l == list; });
}

void ActionUpdater::UpdateNow()
{
    const auto copy = lists_;
    for (const auto& l : copy)
        if (l) l->UpdateActions();
    // Stamped after the handlers, so slow ones do not eat up the pause that follows.
    lastRun_ = QDateTime::currentMSecsSinceEpoch();
}

void ActionUpdater::onIdle()
{
    // The loop goes idle after every batch of events; a short pause between runs keeps a
    // busy window from spending its time in update handlers.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // If a run ended at 1000 ms, going idle at 1030 updates at once, while going idle at 1010
    // starts a timer that fires at about 1040.
    if (now - lastRun_ >= 30) {
        UpdateNow();
        return;
    }
    // One timer covers all the idle moments that fall within the pause.
    if (pending_) return;
    pending_ = true;  // the skipped run still happens, a moment later
    QTimer::singleShot(30, this, [this] {
        pending_ = false;
        UpdateNow();
    });
}

}  // namespace qx
