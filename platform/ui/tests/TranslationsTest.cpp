// Qt's standard dialogs speak Spanish once the translations are loaded.
#include "platform/ui/Translations.h"

#include "platform/ui/tests/TestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, TheFileDialogSpeaksSpanish)
{
    EnsureApp();
    ASSERT_TRUE(qx::LoadQtTranslations());
    EXPECT_TRUE(qx::LoadQtTranslations()) << "a second call keeps the translations";
    QFileDialog dialog(nullptr, QString(), QDir::tempPath());
    // A native dialog has no Qt child widgets, so the searches below would find no labels or
    // buttons to read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList texts;
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) texts << b->text();
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    // The separator marks where each text ends, which the last check relies on.
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("Cancelar"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Abrir"))) << all.toStdString();
    // "Cancelar" itself contains "Cancel", so a bare search would fail on correct Spanish. The
    // English word counts only when a separator or the end of the text follows.
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel|")) || all.endsWith(QStringLiteral("Cancel"))) << all.toStdString();
}
