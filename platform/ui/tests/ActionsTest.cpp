/*
 * Exercises actions, action lists and the key dispatcher together, from the update and execute
 * handlers up to simulated key clicks in a shown window. Handlers append names to a local list,
 * and the tests compare that list to see what ran and in which order. The last test uses worker
 * threads and atomic counters instead, because several threads report at once.
 */
#include "platform/core/Exceptions.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ShortcutDispatcher.h"
#include "platform/ui/tests/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qx;

namespace {

// One application object for every test of the program, whichever file asks first.
QApplication& app() { return EnsureApp(); }

}  // namespace

// Runs UpdateActions twice with the same handlers. In the first pass the list's handler leaves
// handled false and the action's own handler follows; in the second it sets handled to true, so
// the own handler is not called and the disabled state set by the list remains.
TEST(Actions, ListUpdateRunsFirstAndMayStopTheActionsOwn)
{
    app();
    TActionList list(nullptr, "Actions");
    TAction a(nullptr, "ABorrar", &list);
    QStringList calls;
    bool handle = false;
    list.OnUpdate = [&](TAction* x, bool& handled) {
        calls << "list:" + x->objectName();
        handled = handle;
        if (handle) x->setEnabled(false);
    };
    a.OnUpdate = [&](TAction*) { calls << "own"; };
    list.UpdateActions();
    EXPECT_EQ(calls, (QStringList{"list:ABorrar", "own"}));
    calls.clear();
    // The list's handler captured this variable by reference, so the next update sees the change.
    handle = true;
    list.UpdateActions();
    EXPECT_EQ(calls, QStringList{"list:ABorrar"});
    EXPECT_FALSE(a.isEnabled());
}

// The two refused calls, one disabled and one invisible, must not reach the handler; Execute and
// trigger then account for the two runs counted.
TEST(Actions, ExecuteRunsOnlyEnabledVisibleActionsAndGuardsFailures)
{
    app();
    TActionList list(nullptr);
    TAction a(nullptr, "A", &list);
    int runs = 0;
    a.OnExecute = [&](TAction*) { ++runs; };
    a.setEnabled(false);
    EXPECT_FALSE(a.Execute());
    a.setEnabled(true);
    a.setVisible(false);
    EXPECT_FALSE(a.Execute());
    a.setVisible(true);
    EXPECT_TRUE(a.Execute());
    a.trigger();  // menus and buttons reach the same handler
    EXPECT_EQ(runs, 2);

    QStringList reported;
    // The handler is global and captures the local list by reference, so it has to be reset before
    // the test ends.
    SetUnhandledExceptionHandler([&](const std::exception*, const QString& m) { reported << m; });
    a.OnExecute = [](TAction*) { throw EConvertError("falla"); };
    EXPECT_TRUE(a.Execute());  // it ran, and the failure was reported, not thrown
    a.OnExecute = [](TAction*) { throw Abort(); };
    a.Execute();
    EXPECT_EQ(reported, QStringList{"falla"});  // Abort is silent
    SetUnhandledExceptionHandler(nullptr);
}

// Ctrl+A is the primary shortcut of one action and a secondary of another, which makes the outcome
// depend on stage order and on which action is enabled.
TEST(Actions, ShortcutsPrimaryFirstAndDisabledActionsPassTheKeyOn)
{
    app();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* button = new QPushButton("x", &window);
    (new QVBoxLayout(&window))->addWidget(edit);
    window.layout()->addWidget(button);

    TActionList entity(&window, "Actions");
    TAction agregar(&window, "AAgregar", &entity);
    agregar.setShortCut(QKeySequence("Ctrl+A"));
    TAction aceptar(&window, "AAceptar", &entity);
    aceptar.setShortCut(QKeySequence("Ctrl+F4"));
    aceptar.SecondaryShortCuts = {QKeySequence("Alt+A"), QKeySequence("Ctrl+A")};
    QStringList ran;
    agregar.OnExecute = [&](TAction*) { ran << "agregar"; };
    aceptar.OnExecute = [&](TAction*) { ran << "aceptar"; };

    TActionList windowList(&window, "ActionList1");
    TAction salir(&window, "ASalir", &windowList);
    salir.setShortCut(QKeySequence("Ctrl+L"));
    salir.OnExecute = [&](TAction*) { ran << "salir"; };

    ShortcutDispatcher dispatcher(&window);
    // The entity list is added twice, once for each kind of shortcut, so its primary shortcuts are
    // all tried before any secondary one. The window's own list comes ahead of both.
    dispatcher.AddActionList("ActionList1", &windowList);
    dispatcher.AddActionList("primary", &entity, true, false);
    dispatcher.AddActionList("secondary", &entity, false, true);
    EXPECT_EQ(dispatcher.StageNames(), (QStringList{"ActionList1", "primary", "secondary"}));

    window.show();
    button->setFocus();
    struct Case {
        bool agregarEnabled;
        QKeySequence key;
        QString expected;
    } cases[] = {
        {true, QKeySequence("Ctrl+A"), "agregar"},   // browsing: the primary of Agregar
        {false, QKeySequence("Ctrl+A"), "aceptar"},  // editing: Agregar disabled, Aceptar's secondary
        {true, QKeySequence("Alt+A"), "aceptar"},
        {true, QKeySequence("Ctrl+L"), "salir"},
        {true, QKeySequence("Ctrl+Q"), ""},
    };
    for (const Case& c : cases) {
        ran.clear();
        // The enabled state is changed only through OnUpdate, so the second case passes only if
        // the update runs before the shortcut is tried.
        agregar.OnUpdate = [&](TAction* a) { a->setEnabled(c.agregarEnabled); };
        // A QKeySequence can hold several chords; these hold one, taken apart here into key and
        // modifiers for the simulated click.
        const QKeyCombination k = c.key[0];
        QTest::keyClick(button, k.key(), k.keyboardModifiers());
        EXPECT_EQ(ran.join(","), c.expected) << c.key.toString().toStdString();
    }

    // A focused editor keeps select-all; other keys still reach the actions.
    edit->setText("texto");
    edit->setFocus();
    ran.clear();
    // Removes the handler that refers to the loop variable. The last case left the action enabled,
    // so the empty result below comes from the editor keeping the key and not from a disabled
    // action.
    agregar.OnUpdate = nullptr;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(edit->selectedText(), "texto");
    QTest::keyClick(edit, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(ran, QStringList{"salir"});
    // Plain letters are typing.
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(ran, QStringList{"salir"});
}

// Compares two views of one key: shortcut() is what Qt holds, ShortCut() what the action itself
// keeps. On a worker the first must stay empty and the second must still hold the key.
TEST(Actions, WorkersBuildingActionsAtOnceLeaveQtsShortcutMapAlone)
{
    app();
    const QKeySequence key("Ctrl+F4");
    TAction gui(nullptr, "AAceptar");
    gui.setShortCut(key);
    EXPECT_EQ(gui.shortcut(), key) << "the GUI thread's actions show it in menus";

    // Background workers build entities, and with them actions, side by side; Qt's map is
    // unguarded, so none of them may write it (before, this crashed now and then).
    std::atomic<int> handedToQt{0}, keptKey{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(std::unique_ptr<QThread>(QThread::create([&, t] {
            for (int i = 0; i < 300; ++i) {
                std::unique_ptr<TAction::DeferQtShortcuts> defer;
                // Odd-numbered workers build their action under a DeferQtShortcuts and
                // even-numbered ones without it; the outcome must be the same.
                if (t % 2) defer = std::make_unique<TAction::DeferQtShortcuts>();
                TActionList list(nullptr, "Actions");
                TAction a(nullptr, "AAceptar", &list);
                a.setShortCut(key);
                a.setEnabled(i % 2);
                a.setVisible(i % 3);
                // The deferral ends before the check, so a key handed over at that moment would be
                // counted too.
                defer.reset();
                if (!a.shortcut().isEmpty()) ++handedToQt;
                if (a.ShortCut() == key) ++keptKey;
            }
        })));
    // Starting them all before waiting for any lets the workers overlap. The waits also matter for
    // cleanup, since a QThread must not be destroyed while it runs.
    for (auto& t : threads) t->start();
    for (auto& t : threads) t->wait();
    EXPECT_EQ(handedToQt.load(), 0);
    EXPECT_EQ(keptKey.load(), 4 * 300) << "the key stays the action's own";
    // The GUI thread's action must come through the workers' run with its key unchanged.
    EXPECT_EQ(gui.shortcut(), key);
}
