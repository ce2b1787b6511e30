/*
 * Routes key presses through an application-wide event filter to an ordered list of stages.
 * eventFilter turns a key press that qualifies into a QKeySequence and hands it to Dispatch, which
 * stops at the first stage that returns true. That result becomes the filter's own, so true ends
 * delivery and false lets Qt go on as usual. Priority is simply the order in which stages were
 * added.
 */
#include "platform/ui/ShortcutDispatcher.h"

#include "platform/ui/Actions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qx {

ShortcutDispatcher::ShortcutDispatcher(QWidget* window) : QObject(window), window_(window)
{
    // The filter sits on the application and so sees the events of other windows too; eventFilter
    // has to sort those out.
    qApp->installEventFilter(this);
}

ShortcutDispatcher::~ShortcutDispatcher()
{
    if (qApp) qApp->removeEventFilter(this);
}

void ShortcutDispatcher::AddStage(const QString& name, Stage stage) { stages_.emplace_back(name, std::move(stage)); }

void ShortcutDispatcher::AddActionList(const QString& name, TActionList* list, bool primary, bool secondary)
{
    // The stage outlives the list if the list is destroyed first: the QPointer is then null, the
    // stage returns false and the key moves on to the next one.
    QPointer<TActionList> guarded(list);
    AddStage(name, [guarded, primary, secondary](const QKeySequence& key) {
        return guarded && guarded->ExecuteShortCut(key, primary, secondary);
    });
}

QStringList ShortcutDispatcher::StageNames() const
{
    QStringList names;
    for (const auto& s : stages_) names << s.first;
    return names;
}

bool ShortcutDispatcher::Dispatch(const QKeySequence& key)
{
    if (key.isEmpty()) return false;
    // An empty Stage is skipped, because calling an empty std::function throws.
    for (const auto& s : stages_)
        if (s.second && s.second(key)) return true;
    return false;
}

bool ShortcutDispatcher::IsTextEditor(const QWidget* w)
{
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// Compares with the platform's own bindings, so with Ctrl+C bound to Copy it is an editing key,
// while Ctrl+L is not.
bool ShortcutDispatcher::IsEditingKey(const QKeySequence& key)
{
    for (QKeySequence::StandardKey k : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                        QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
        if (QKeySequence::keyBindings(k).contains(key)) return true;
    return false;
}

bool ShortcutDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !window_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A dialog opened from this window is its own window(), so its keys are left alone.
    if (!widget || widget->window() != window_) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    switch (ke->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_unknown: return false;
    default: break;
    }
    // Plain typing never is a shortcut.
    const Qt::KeyboardModifiers mods = ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool functionKey = ke->key() >= Qt::Key_F1 && ke->key() <= Qt::Key_F35;
    // Shift is not in the mask: Shift+A counts as typing, whereas Shift+F5 passes as a function
    // key and keeps its Shift in the sequence below.
    if (mods == Qt::NoModifier && !functionKey) return false;
    const QKeySequence key(ke->keyCombination());
    // The key goes to the focused control: an editor there keeps its editing keys.
    if (IsTextEditor(widget) && IsEditingKey(key)) return false;
    return Dispatch(key);
}

}  // namespace qx
