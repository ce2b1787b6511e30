/*
 * Exercises the file-backed registry: nested keys, named and default values, persistence between
 * two instances, file permissions, an unusable path and the encoding of key names. Keys are opened
 * first and values are then read or written relative to the open key, so the order of the OpenKey
 * calls decides what each later line refers to.
 */
#include "platform/sys/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {
QString testRoot() { return qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()); }
}  // namespace

TEST(Registry, KeysValuesAndDefaultValuesPersist)
{
    QTemporaryDir dir(testRoot() + "/reg-XXXXXX");
    const QString file = dir.path() + "/Quelvix.ini";
    {
        // The inner scope destroys this instance before the second one opens the file, so what is
        // read below has come from disk.
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey("SERIAL01/General", true));
        EXPECT_EQ(reg.CurrentPath(), "SERIAL01/General");
        EXPECT_TRUE(reg.WriteString("SizePos", "0,0,800,600"));
        // The empty name addresses the key's default value.
        EXPECT_TRUE(reg.WriteString("", QStringLiteral("carpeta por omisión")));
        EXPECT_TRUE(reg.CreateKey("Visible"));  // empty key, relative to the current one
        // The leading slash starts from the root; without it the name would be looked up under
        // SERIAL01/General.
        ASSERT_TRUE(reg.OpenKey("/SERIAL01", false));
        EXPECT_TRUE(reg.WriteString("", "/opt/quelvix"));
    }
    Registry reg(file);
    EXPECT_FALSE(reg.OpenKey("OTRO", false));
    // Still resolved from the root: the refused OpenKey above did not move the current key.
    ASSERT_TRUE(reg.OpenKey("SERIAL01", false));
    EXPECT_EQ(reg.ReadString(""), "/opt/quelvix");
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"General"});
    ASSERT_TRUE(reg.OpenKey("General", false));
    EXPECT_TRUE(reg.KeyExists("Visible"));
    EXPECT_EQ(reg.ReadString("SizePos"), "0,0,800,600");
    EXPECT_EQ(reg.ReadString(""), QStringLiteral("carpeta por omisión"));
    QStringList names = reg.GetValueNames();
    // Sorting makes the comparison independent of storage order; the empty name comes first.
    names.sort();
    EXPECT_EQ(names, (QStringList{"", "SizePos"}));
    EXPECT_EQ(reg.ReadString("Falta"), QString());
    EXPECT_FALSE(reg.ValueExists("Falta"));
    EXPECT_TRUE(reg.DeleteValue("SizePos"));
    EXPECT_FALSE(reg.ValueExists("SizePos"));
    EXPECT_TRUE(reg.DeleteKey("Visible"));
    EXPECT_FALSE(reg.KeyExists("Visible"));
    EXPECT_TRUE(reg.KeyExists("/SERIAL01/General"));  // a key stays when its values go
}

TEST(Registry, FileIsOwnerOnlyWhenAsked)
{
    QTemporaryDir dir(testRoot() + "/reg-XXXXXX");
    Registry reg(dir.path() + "/u.ini", true);
    reg.WriteString("DBuser", "cifrado");
    EXPECT_EQ(QFileInfo(dir.path() + "/u.ini").permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(Registry, UnwritableStoreAnswersFalse)
{
    Registry reg("/dev/null/imposible/q.ini");
    EXPECT_FALSE(reg.OpenKey("A", true));
    EXPECT_FALSE(reg.WriteString("x", "y"));
}

TEST(Registry, KeyNamesEncodeReversibly)
{
    // "100%" is included because the percent sign introduces an escape and must itself survive the
    // round trip.
    for (const QString& name : {QString("/home/ana/quelvix.fdb"), QString("servidor:/var/db/q.fdb"),
                                QString("C:\\Datos\\q.fdb"), QString("100%"), QString("sin cambios")}) {
        const QString enc = EncodeKeyName(name);
        EXPECT_FALSE(enc.contains('/')) << enc.toStdString();
        EXPECT_FALSE(enc.contains('\\')) << enc.toStdString();
        EXPECT_EQ(DecodeKeyName(enc), name);
    }
    EXPECT_EQ(EncodeKeyName("a/b"), "a%2Fb");
}
