/*
 * Tests the message dialog from the outside: button sets, modal results, captions, sizes and the
 * ways a question is answered without a window. Each test first calls app(), since widgets need a
 * living QApplication, then drives a TDialogoForm or the free functions and compares what a user
 * would see. Modal runs are steered by zero-delay timers queued before exec(), which fire once its
 * event loop turns. Silent mode, the silent result and the two hooks are process-wide state, so
 * the test that sets them also puts them back.
 */
#include "framework/core/Udialogo.h"
#include "platform/sys/Application.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace qx;

namespace {

QApplication& app()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does; locals
    // without static would dangle after the first call.
    static int argc = 1;
    static char arg0[] = "entitycore_tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        // The caption expectations further down are built on this exact title, version number
        // included.
        qx::SetApplicationTitle(QStringLiteral("Quelvix 1.0"));
        return created;
    }();
    return *a;
}

// The name must be the object name of an existing child button: a miss gives null, and the callers
// dereference the result at once.
QPushButton* button(TDialogoForm& d, const char* name) { return d.findChild<QPushButton*>(name); }

struct Shown {
    QString texts[4];
    bool enabled[4];
};

Shown buttonsOf(TDialogoForm& d)
{
    // Slot order is Button1, Button4, Button2, Button3, not numeric. The expected rows below are
    // written in that order, so slot 1 is Button4 and slot 3 is Button3.
    Shown s;
    const char* names[] = {"Button1", "Button4", "Button2", "Button3"};
    for (int i = 0; i < 4; ++i) {
        s.texts[i] = button(d, names[i])->text();
        s.enabled[i] = button(d, names[i])->isEnabled();
    }
    return s;
}

}  // namespace

TEST(Dialogo, ButtonSetsEnableAndRelabelTheFixedButtons)
{
    app();
    // Buttons not asked for are disabled but keep their default captions. Yes and OK share
    // Button1, and No and Cancel share Button3. When Yes and OK are asked together, Button1 reads
    // "&Sí". In the Abort, Retry, Ignore row only Button4 and Button2 light up, because Retry has
    // no button of its own.
    struct Case {
        TMsgDlgButtons asked;
        Shown expected;
    } cases[] = {
        {mbYes | mbNo, {{"&Sí", "Sí a &Todo", "N&o a Todo", "&No"}, {true, false, false, true}}},
        {mbOK, {{"&Aceptar", "Sí a &Todo", "N&o a Todo", "&No"}, {true, false, false, false}}},
        {mbYes | mbNo | mbNoToAll | mbYesToAll, {{"&Sí", "Sí a &Todo", "N&o a Todo", "&No"}, {true, true, true, true}}},
        {mbOK | mbCancel, {{"&Aceptar", "Sí a &Todo", "N&o a Todo", "&Cancelar"}, {true, false, false, true}}},
        {mbAbort | mbRetry | mbIgnore, {{"&Sí", "&Ignorar", "A&bortar", "&No"}, {false, true, true, false}}},
        {mbYes | mbOK, {{"&Sí", "Sí a &Todo", "N&o a Todo", "&No"}, {true, false, false, false}}},
    };
    for (const Case& c : cases) {
        TDialogoForm d;
        d.setButtons(c.asked);
        const Shown s = buttonsOf(d);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.texts[i], c.expected.texts[i]) << "asked " << c.asked.toInt() << " button " << i;
            EXPECT_EQ(s.enabled[i], c.expected.enabled[i]) << "asked " << c.asked.toInt() << " button " << i;
        }
    }
    // getButtons() does not return the request as it was made: after OK and Cancel it reports Yes
    // and No, the other pair on the same two buttons.
    TDialogoForm d;
    d.setButtons(mbOK | mbCancel);
    EXPECT_EQ(d.getButtons(), TMsgDlgButtons(mbYes | mbNo));
}

TEST(Dialogo, PressedButtonGivesItsModalResult)
{
    app();
    struct Case {
        TMsgDlgButtons asked;
        const char* press;
        int expected;
    } cases[] = {
        {mbYes | mbNo, "Button1", mrYes}, {mbYes | mbNo, "Button3", mrNo},  {mbOK, "Button1", mrOk},
        {mbOK | mbCancel, "Button3", mrCancel}, {mbIgnore, "Button4", mrIgnore}, {mbAbort, "Button2", mrAbort},
    };
    for (const Case& c : cases) {
        TDialogoForm d;
        d.setButtons(c.asked);
        // exec() blocks, so the click has to be queued beforehand. A disabled button ignores
        // click(), and the dialog would then never close.
        QTimer::singleShot(0, &d, [&] { button(d, c.press)->click(); });
        EXPECT_EQ(d.exec(), c.expected) << c.press;
    }
}

TEST(Dialogo, EscapeAnswersNoOnlyWhenTheCancelButtonIsEnabled)
{
    app();
    TDialogoForm d;
    // Button3 stands for No here and is enabled, so Escape ends the dialog with its result.
    d.setButtons(mbYes | mbNo);
    QTimer::singleShot(0, &d, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(d.exec(), mrNo);

    TDialogoForm ok;
    ok.setButtons(mbOK);
    QTimer::singleShot(0, &ok, [&] {
        QTest::keyClick(&ok, Qt::Key_Escape);
        EXPECT_TRUE(ok.isVisible());  // nothing to cancel with
        // Escape left the dialog open, so this click is what lets exec() return.
        button(ok, "Button1")->click();
    });
    EXPECT_EQ(ok.exec(), mrOk);
}

TEST(Dialogo, CaptionsUseTheTitleWithoutItsVersion)
{
    app();
    // Only the version digits and dots go; the space before them stays, which is why most captions
    // below end in a blank. The mtCustom caption has none.
    EXPECT_EQ(TitleWithoutVersion("Quelvix 1.0"), "Quelvix ");
    EXPECT_EQ(TitleWithoutVersion("Quelvix"), "Quelvix");
    EXPECT_EQ(TitleWithoutVersion("Q 2.10.3"), "Q ");
    struct Case {
        TMsgDlgType type;
        const char* caption;
        TMsgDlgType back;
    } cases[] = {
        {TMsgDlgType::mtError, "Error - Quelvix ", TMsgDlgType::mtError},
        {TMsgDlgType::mtWarning, "Advertencia - Quelvix ", TMsgDlgType::mtWarning},
        {TMsgDlgType::mtConfirmation, "Confirmación - Quelvix ", TMsgDlgType::mtConfirmation},
        {TMsgDlgType::mtInformation, "Información - Quelvix ", TMsgDlgType::mtInformation},
        {TMsgDlgType::mtCustom, "Mensaje - Quelvix", TMsgDlgType::mtCustom},
    };
    for (const Case& c : cases) {
        TDialogoForm d;
        d.setTipo(c.type);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(d.getTipo(), c.back);
    }
}

TEST(Dialogo, SizeFollowsTheMessageAboveTheMinimum)
{
    app();
    TDialogoForm shortOne;
    shortOne.SetMensaje("Hola");
    // A short text leaves the dialog at its minimum size.
    EXPECT_EQ(shortOne.size(), QSize(422, 133));

    auto lines = [](int n) {
        QStringList l;
        for (int i = 0; i < n; ++i) l << QStringLiteral("Línea %1").arg(i);
        return l.join('\n');
    };
    TDialogoForm twelve, fifteen;
    twelve.SetMensaje(lines(12));
    fifteen.SetMensaje(lines(15));
    const int lineHeight = QFontMetrics(twelve.font()).height();
    // Holds only while both texts are tall enough to exceed the minimum height. With a line height
    // of 15 the heights are 51 + 180 = 231 and 51 + 225 = 276, a difference of 45, or three lines.
    EXPECT_EQ(fifteen.height() - twelve.height(), 3 * lineHeight);
    EXPECT_EQ(twelve.height(), 41 + 10 + 12 * lineHeight);
    EXPECT_EQ(twelve.getMensaje(), lines(12));

    TDialogoForm wide;
    wide.SetMensaje(QString(200, 'W'));
    EXPECT_EQ(wide.width(), QFontMetrics(wide.font()).horizontalAdvance(QString(200, 'W')) + 96);
    // The buttons keep their place against the right edge.
    EXPECT_EQ(wide.findChild<QPushButton*>("Button3")->geometry().right(), wide.width() - 422 + 340 + 74);

    wide.setTipo(TMsgDlgType::mtWarning);
    wide.setButtons(mbYes | mbNo);
    // The picture goes to the directory in QX_TEST_TMP, or to the system's temporary one when that
    // is unset. grab() renders the form without it having been shown.
    const QString out = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()) + "/dialogo.png";
    EXPECT_TRUE(twelve.grab().save(out));
}

TEST(Dialogo, SilentModeAndHooksAnswerWithoutAWindow)
{
    app();
    SetModoSilencioso(true);
    SetResultadoSilencioso(mrYes);
    EXPECT_EQ(MessageDlg("¿Borrar?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
    ShowMessage("nada");  // returns at once
    SetModoSilencioso(false);
    SetResultadoSilencioso(mrNone);

    QStringList seen;
    // The lambda holds seen by reference, so the hook must be removed before this test returns.
    // ShowMessage passes through the same hook, as the second entry in seen shows.
    SetDialogHook([&](const QString& m, TMsgDlgType, TMsgDlgButtons b) {
        seen << m;
        return b.testFlag(mbNo) ? int(mrNo) : int(mrOk);
    });
    EXPECT_EQ(MessageDlg("¿Seguro?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
    ShowMessage("Listo");
    EXPECT_EQ(seen, (QStringList{"¿Seguro?", "Listo"}));
    SetDialogHook(nullptr);

    // Off the GUI thread: no window, the silent answer, and the text logged.
    QStringList logged;
    SetDialogLogHook([&](const QString& m) { logged << m; });
    SetResultadoSilencioso(mrCancel);
    int answer = -1;
    // Silent mode is off and the dialog hook is gone by now, so running on another thread is all
    // that brings the silent answer. join() comes before answer and logged are read, so the two
    // threads never touch them at once.
    std::thread worker([&] { answer = MessageDlg("desde un hilo", TMsgDlgType::mtError, mbOK); });
    worker.join();
    EXPECT_EQ(answer, mrCancel);
    EXPECT_EQ(logged, QStringList{"desde un hilo"});
    SetDialogLogHook(nullptr);
    SetResultadoSilencioso(mrNone);
}
