/*
 * Drives the connection dialog through its own widgets, with no person present. Each test queues a
 * zero-delay timer and then makes the blocking call; the timer fires inside the dialog's event
 * loop, fills the entries and clicks a button found by its object name. The timer has to be queued
 * first, because the blocking call returns only once the dialog is closed.
 */
#include "framework/core/UBDDataForm.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(BDDataForm, AcceptedEntriesAreReadThenCleared)
{
    qx::test::app();
    TBDDataForm form;
    // Constructing the form is enough for BDDataForm() to return it.
    EXPECT_EQ(BDDataForm(), &form);
    EXPECT_EQ(form.EPassword->echoMode(), QLineEdit::Password);

    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.EBaseDatos->isVisible());
        form.EUsuario->setText("recepcion");
        form.EPassword->setText("secreta");
        form.CBRecordar->setChecked(true);
        form.EBaseDatos->setText("servidor:entidades");
        form.findChild<QPushButton*>("BAceptar")->click();
    });
    ASSERT_TRUE(form.GetBaseDatos());
    EXPECT_EQ(form.Usuario(), "recepcion");
    EXPECT_EQ(form.Password(), "secreta");
    EXPECT_TRUE(form.Recordar());
    EXPECT_EQ(form.BaseDatos(), "servidor:entidades");

    form.Clear();
    EXPECT_TRUE(form.Usuario().isEmpty());
    EXPECT_TRUE(form.Password().isEmpty());
    EXPECT_FALSE(form.Recordar());
    EXPECT_TRUE(form.BaseDatos().isEmpty());
}

TEST(BDDataForm, ModalShowingAsksForCredentialsOnlyAndCancelIsNotAccepted)
{
    qx::test::app();
    TBDDataForm form;
    QTimer::singleShot(0, &form, [&] {
        // The database entry is hidden under exec, while GetBaseDatos in the test above shows it.
        EXPECT_FALSE(form.EBaseDatos->isVisible());
        EXPECT_TRUE(form.EUsuario->isVisible());
        form.EUsuario->setText("recepcion");
        form.findChild<QPushButton*>("BAceptar")->click();
    });
    EXPECT_EQ(form.exec(), 1);

    // The same form is shown again after an accepted run, so the earlier acceptance must not carry
    // over to a cancelled one.
    QTimer::singleShot(0, &form, [&] { form.findChild<QPushButton*>("BCancelar")->click(); });
    EXPECT_FALSE(form.GetBaseDatos());
}

TEST(BDDataForm, AnEmptyUserIsRefusedAndTheDialogStaysOpen)
{
    qx::test::app();
    QStringList messages;
    qx::SetDialogHook([&](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
        messages << msg;
        return qx::mrOk;
    });
    TBDDataForm form;
    QStringList stillOpen;
    QTimer::singleShot(0, &form, [&] {
        // All three users are tried within one showing: the two blank ones leave the dialog open,
        // and the third closes it and ends exec.
        for (const char* user : {"", "   ", "recepcion"}) {
            form.EUsuario->setText(user);
            form.findChild<QPushButton*>("BAceptar")->click();
            if (form.isVisible()) stillOpen << user;
        }
    });
    EXPECT_EQ(form.exec(), 1);
    // The hook refers to the local message list, so it is removed before that list goes out of
    // scope.
    qx::SetDialogHook({});
    EXPECT_EQ(stillOpen, (QStringList{"", "   "}));
    EXPECT_EQ(messages, (QStringList{"Debe especificar un usuario", "Debe especificar un usuario"}));
    EXPECT_EQ(form.Usuario(), "recepcion");
}
