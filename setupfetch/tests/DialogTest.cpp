/*
 * Checks the message dialog's texts, buttons, answers and size. Since MessageDlg blocks, a
 * ModalHelper callback works on the open dialog: it notes what is shown and then sends a key or a
 * click, without which the call would not return. The application title is shared by the whole
 * process, so the tests that compare captions set it first. The size test uses a TDialogoForm
 * directly and never runs it modally.
 */
#include "setupfetch/Udialogo.h"

#include "ModalHelper.h"
#include "TestFiles.h"

#include <QDir>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Relies on the object names set in FormCreate; an unknown name gives null, which the callers do
// not check for.
QPushButton* Button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Holds copies, because the dialog no longer exists when the expectations are compared.
struct Seen {
    QString title;
    QStringList captions;
    QList<bool> enabled;
};

Seen Inspect(QWidget* dialog)
{
    Seen seen;
    seen.title = dialog->windowTitle();
    // Left to right as on screen; the expected lists below follow this order.
    for (const char* name : {"Button1", "Button4", "Button2", "Button3"}) {
        seen.captions << Button(dialog, name)->text();
        seen.enabled << Button(dialog, name)->isEnabled();
    }
    return seen;
}

} // namespace

TEST(Dialog, ShowMessageAlwaysShowsAnInformationWithAceptar)
{
    // The version is there to be cut off. Only "2.10" goes, which is why the title expected below
    // ends in a blank.
    SetApplicationTitle(QStringLiteral("Descarga Instalador 2.10"));
    Seen seen;
    QString message;
    bool escapeKeptItOpen = false;
    ModalHelper helper([&](QWidget* dialog) {
        seen = Inspect(dialog);
        message = static_cast<TDialogoForm*>(dialog)->getMensaje();
        QDir().mkpath(TestTmp() + "/setupfetch-shots");
        dialog->grab().save(TestTmp() + "/setupfetch-shots/6-mensaje.png");
        QTest::keyClick(dialog, Qt::Key_Escape);
        escapeKeptItOpen = dialog->isVisible(); // no cancel button asked for
        // Queued rather than clicked directly, so the callback returns before the dialog closes.
        QTimer::singleShot(0, Button(dialog, "Button1"), &QPushButton::click);
    });
    ShowMessage(QStringLiteral("No se puede copiar el archivo al directorio seleccionado.\nSeleccione otra ubicación"));
    EXPECT_EQ(helper.count(), 1);
    EXPECT_TRUE(escapeKeptItOpen);
    EXPECT_EQ(message, QStringLiteral("No se puede copiar el archivo al directorio seleccionado.\nSeleccione otra ubicación"));
    EXPECT_EQ(seen.title, QStringLiteral("Información - Descarga Instalador "));
    EXPECT_EQ(seen.captions, QStringList({"&Aceptar", "Sí a &Todo", "N&o a Todo", "&No"}));
    EXPECT_EQ(seen.enabled, QList<bool>({true, false, false, false}));
    // Puts back a title without a version for whatever runs next in the process.
    SetApplicationTitle(QStringLiteral("Descarga Instalador"));
}

TEST(Dialog, ButtonsAndAnswersFollowTheRequest)
{
    using B = TMsgDlgBtn;
    SetApplicationTitle(QStringLiteral("Descarga Instalador"));
    Seen seen;
    // One helper answers the three calls below, and seen is overwritten by each of them.
    auto escape = std::make_unique<ModalHelper>([&](QWidget* dialog) {
        seen = Inspect(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Escape presses Button3, hence mrNo. With mbCancel in the next call the same button is
    // relabelled and the same key gives mrCancel.
    EXPECT_EQ(MessageDlg("¿Seguro?", TMsgDlgType::mtConfirmation, B::mbYes | B::mbNo), TModalResult::mrNo);
    EXPECT_EQ(seen.title, QStringLiteral("Confirmación - Descarga Instalador"));
    EXPECT_EQ(seen.captions, QStringList({"&Sí", "Sí a &Todo", "N&o a Todo", "&No"}));
    EXPECT_EQ(seen.enabled, QList<bool>({true, false, false, true}));

    EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtError, B::mbAbort | B::mbIgnore | B::mbCancel),
              TModalResult::mrCancel);
    EXPECT_EQ(seen.title, QStringLiteral("Error - Descarga Instalador"));
    // Button1 was not asked for, so it is disabled but keeps its first caption.
    EXPECT_EQ(seen.captions, QStringList({"&Sí", "&Ignorar", "A&bortar", "&Cancelar"}));
    EXPECT_EQ(seen.enabled, QList<bool>({false, true, true, true}));

    EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtWarning, B::mbYes | B::mbNo | B::mbNoToAll | B::mbYesToAll),
              TModalResult::mrNo);
    EXPECT_EQ(seen.title, QStringLiteral("Advertencia - Descarga Instalador"));
    EXPECT_EQ(seen.enabled, QList<bool>({true, true, true, true}));
    // Removed before the click cases, so that its Escape does not answer their dialogs.
    escape.reset();

    const struct {
        const char* button;
        TModalResult expected;
    } clicks[] = {{"Button1", TModalResult::mrYes},
                  {"Button4", TModalResult::mrYesToAll},
                  {"Button2", TModalResult::mrNoToAll}};
    for (const auto& c : clicks) {
        // A new helper for each round, bound to that round's button and gone before the next
        // begins.
        ModalHelper click([&](QWidget* dialog) { Button(dialog, c.button)->click(); });
        EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtCustom,
                             B::mbYes | B::mbNo | B::mbNoToAll | B::mbYesToAll),
                  c.expected)
            << c.button;
    }
}

TEST(Dialog, SizeFollowsTheLinesAboveTheMinimum)
{
    TDialogoForm dialog;
    dialog.SetMensaje("corto");
    // One short line needs less than the minimum, so the size stays at 422 by 133.
    EXPECT_EQ(dialog.size(), QSize(422, 133));
    const int lineHeight = dialog.fontMetrics().height();
    dialog.SetMensaje(QString(200, QLatin1Char('M')));
    const QSize one = dialog.size();
    EXPECT_GT(one.width(), 422);
    // Seven lines with the same longest one: the width must stay and only the height may grow.
    dialog.SetMensaje(QString(200, QLatin1Char('M')) + "\nb\nc\nd\ne\nf\ng");
    EXPECT_EQ(dialog.size().width(), one.width());
    // Panel 41, top margin 10 and seven lines: a line height of 20 gives 191, while 10 would give
    // 121 and fall back to 133.
    EXPECT_EQ(dialog.size().height(), std::max(133, 41 + 10 + 7 * lineHeight));
    EXPECT_EQ(dialog.getMensaje(), QString(200, QLatin1Char('M')) + "\nb\nc\nd\ne\nf\ng");
    // The buttons stay anchored to the right edge.
    EXPECT_EQ(dialog.findChild<QPushButton*>("Button3")->geometry().right() + 1, dialog.width() - 7);
    // mtCustom has no number of its own and comes back through getTipo's default branch; the
    // warning makes the round trip as 2.
    dialog.setTipo(TMsgDlgType::mtCustom);
    EXPECT_EQ(dialog.getTipo(), TMsgDlgType::mtCustom);
    dialog.setTipo(TMsgDlgType::mtWarning);
    EXPECT_EQ(dialog.getTipo(), TMsgDlgType::mtWarning);
}
