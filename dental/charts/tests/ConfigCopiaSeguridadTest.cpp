/*
 * Checks the backup settings page against an in-memory settings store, in both directions. A
 * stored value is a string under the owner prefix plus the setting's name; the tests change it in
 * the store and call LoadConfig to see what the widgets make of it. AAceptar goes the other way,
 * from the widgets to the store, and reports a bad folder through a message that the dialog hook
 * catches.
 */
#include "dental/charts/UConfigCopiaSeguridad.h"

#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "platform/ui/Actions.h"

#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

const QString kOwner = QStringLiteral("CopiaSeguridad|");

TEST(BackupSettings, DefaultsAndStoredValues)
{
    qx::test::MemoryPrefs store;
    TConfigCopiaSeguridadForm page;
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Copias de Seguridad"));
    page.setPrefs(&store);
    EXPECT_EQ(page.ComboBox1->currentText(), QStringLiteral("Alta"));
    EXPECT_EQ(page.ComboBox2->currentText(), QStringLiteral("7z"));

    struct Case {
        const char* stored;
        const char* rate;
    };
    // Unusable values fall back to Alta and are not pulled to the nearest level: 10 does not
    // become Máxima, nor -2 Mínima.
    const Case rates[] = {{"0", "Mínima"}, {"2", "Baja"}, {"5", "Media"}, {"8", "Máxima"},
                          {"abc", "Alta"}, {"10", "Alta"}, {"-2", "Alta"}};
    for (const Case& c : rates) {
        store.values[kOwner + "Compresion"] = QString::fromUtf8(c.stored);
        page.LoadConfig();
        EXPECT_EQ(page.ComboBox1->currentText(), QString::fromUtf8(c.rate)) << "stored " << c.stored;
    }
    store.values[kOwner + "Formato"] = QStringLiteral("bzip2");
    store.values[kOwner + "Directorio"] = QStringLiteral("/copias");
    page.LoadConfig();
    EXPECT_EQ(page.ComboBox2->currentText(), QStringLiteral("bzip2"));
    EXPECT_EQ(page.Edit1->text(), QStringLiteral("/copias"));
    EXPECT_EQ(page.Directorio(), QStringLiteral("/copias"));
    // bzip2 is still showing from the step before, so this also proves that an unknown format
    // resets the choice instead of leaving the old one.
    store.values[kOwner + "Formato"] = QStringLiteral("rar");
    page.LoadConfig();
    EXPECT_EQ(page.ComboBox2->currentText(), QStringLiteral("7z"));
}

TEST(BackupSettings, AcceptReportsAMissingFolderAndSavesAnyway)
{
    QStringList shown;
    qx::SetDialogHook([&](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
        shown << msg;
        return 1;
    });
    qx::test::MemoryPrefs store;
    TConfigCopiaSeguridadForm page;
    page.setPrefs(&store);
    const QString missing = QDir(QDir::tempPath()).filePath(QStringLiteral("no-existe-quelvix"));
    page.Edit1->setText(missing);
    // Index 1 is saved as the level 2, the value that loads as Baja above; the list index itself
    // is not what gets stored.
    page.ComboBox1->setCurrentIndex(1);
    page.ComboBox2->setCurrentText(QStringLiteral("tar"));
    ASSERT_TRUE(page.AAceptar->Execute());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("El directorio especificado, para las copias de seguridad, no es válido"));
    // The typed folder goes into the store, yet Directorio() does not hand it out while it does
    // not exist.
    EXPECT_NE(page.Directorio(), missing);
    EXPECT_EQ(store.values.value(kOwner + "Directorio"), missing);
    EXPECT_EQ(store.values.value(kOwner + "Compresion"), QStringLiteral("2"));
    EXPECT_EQ(store.values.value(kOwner + "Formato"), QStringLiteral("tar"));

    const QString existing = qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath());
    page.Edit1->setText(existing);
    ASSERT_TRUE(page.AAceptar->Execute());
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(page.Directorio(), existing);
    // The hook writes to the local list shown, so it is taken out before that list goes away.
    qx::SetDialogHook({});
}

}  // namespace
