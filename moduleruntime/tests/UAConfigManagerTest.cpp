/*
 * Exercises the configuration manager against throwaway directories: keys kept under the
 * installation's serial, preferences, the search for the serial whose subkey names a folder,
 * copying settings to another serial and clearing stale marks. Tests that store something build a
 * Fixture first, because the environment variables it sets decide where a TOrvConfigManager made
 * afterwards keeps its data. Switching setSinSerial to true makes keys full paths, which lets a
 * test check from outside what was written inside a subkey.
 */
#include "moduleruntime/UAConfigManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString testRoot() { return qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()); }

struct Fixture {
    // The directory goes with this member, after the destructor's body has unset the variables
    // that point into it.
    QTemporaryDir dir{testRoot() + "/cfgman-XXXXXX"};
    Fixture()
    {
        qputenv("QX_CONFIG_DIR", (dir.path() + "/user").toUtf8());
        qputenv("QX_LOCAL_CONFIG_DIR", (dir.path() + "/local").toUtf8());
    }
    ~Fixture()
    {
        qunsetenv("QX_CONFIG_DIR");
        qunsetenv("QX_LOCAL_CONFIG_DIR");
    }
};

struct FakeDataModule : ISerialSource {
    QString serial;
    QString GetSerial() override { return serial; }
};

}  // namespace

TEST(ConfigManager, GeneralSerialIsTwentyFramedCapitals)
{
    const QString s = GeneralSerial();
    EXPECT_EQ(s.size(), 20);
    EXPECT_TRUE(s.startsWith('-') && s.endsWith('-'));
    EXPECT_EQ(s, s.toUpper());
}

TEST(ConfigManager, PathsLiveUnderTheInstallationSubkey)
{
    Fixture f;
    TOrvConfigManager cfg;
    // Stored relative to the installation's subkey, so the full path is GeneralSerial() +
    // "/General/SizePos", as the read after setSinSerial(true) confirms.
    cfg.saveString("General/SizePos", "1,2,3,4");
    EXPECT_EQ(cfg.getString("General/SizePos"), "1,2,3,4");
    cfg.setSinSerial(true);
    EXPECT_EQ(cfg.getString(GeneralSerial() + "/General/SizePos"), "1,2,3,4");
    EXPECT_EQ(cfg.getString("General/SizePos"), QString());
}

TEST(ConfigManager, SaveAndLoadPreferences)
{
    Fixture f;
    TOrvConfigManager cfg;
    QString v = "x";
    EXPECT_FALSE(cfg.Load("DEBaseForm", "Ancho", v));
    EXPECT_TRUE(cfg.Save("DEBaseForm", "Ancho", "640"));
    EXPECT_TRUE(cfg.Load("DEBaseForm", "Ancho", v));
    EXPECT_EQ(v, "640");
    // An owner whose key has a default value but no such item: false, the default given.
    cfg.saveString("SMTP/", "por omisión");
    // Cleared so that the text checked below can only have come from the failing Load.
    v.clear();
    EXPECT_FALSE(cfg.Load("SMTP", "Servidor", v));
    EXPECT_EQ(v, QStringLiteral("por omisión"));

    // /dev/null is not a directory, so nothing can be created under it; Save and Load must answer
    // false.
    qputenv("QX_CONFIG_DIR", "/dev/null/imposible");
    TOrvConfigManager broken;
    EXPECT_FALSE(broken.Save("A", "B", "C"));  // never raises
    EXPECT_FALSE(broken.Load("A", "B", v));
}

TEST(ConfigManager, RetrieveSerialFindsTheSubkeyPointingHere)
{
    Fixture f;
    const QString here = "/opt/quelvix";
    // Writes folder as the default value of a serial's subkey: the trailing slash names the subkey
    // itself. Without the serial prefix, root + key is taken as a full path.
    auto mark = [&](const QString& root, const QString& key, const QString& folder) {
        TOrvConfigManager w;
        w.setSinSerial(true);
        w.saveString(root + key + "/", folder);
    };
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> marks;  // (root+key, folder)
        bool withDataModule;
        QString expected;
    };
    const QString g = GeneralSerial();
    const QList<Case> cases = {
        {"nothing stored", {}, false, ""},
        {"local general only", {{"LOCAL:" + g, here}}, false, g},
        {"user own serial wins over general", {{"LOCAL:" + g, here}, {"USER:OTRA", here}}, false, "OTRA"},
        {"other folder ignored", {{"LOCAL:OTRA", "/elsewhere"}}, false, ""},
        {"data module: its serial found", {{"USER:" + g, here}}, true, g},
        {"data module: another serial refused", {{"LOCAL:OTRA", here}}, true, ""},
    };
    for (const Case& c : cases) {
        // New stores for each case, so that marks left by one are not found by the next.
        Fixture fresh;
        for (const auto& [where, folder] : c.marks) {
            // "LOCAL:OTRA" has its colon at 5, so left(6) gives "LOCAL:" and mid(6) gives "OTRA".
            const qsizetype colon = where.indexOf(':');
            mark(where.left(colon + 1), where.mid(colon + 1), folder);
        }
        TOrvConfigManager cfg;
        cfg.setProgramFolder(here);
        FakeDataModule db;
        db.serial = g;
        // With a data module its serial is the one accepted: a mark for OTRA on this same folder
        // then gives an empty result.
        if (c.withDataModule) cfg.setUseDatabase(&db);
        EXPECT_EQ(cfg.RetrieveSerial(), c.expected) << c.name;
        EXPECT_FALSE(cfg.SinSerial()) << c.name;
    }
}

TEST(ConfigManager, CopyGeneralBlanksStoredCredentials)
{
    Fixture f;
    TOrvConfigManager cfg;
    cfg.saveString("DB", "/datos/q.fdb");
    cfg.saveString("DBuser", "cifrado1");
    cfg.saveString("DBuser2", "cifrado2");
    cfg.saveString("General/SizePos", "1,2,3,4");
    cfg.saveString("Turnos/Lunes/Desde", "08:00");
    cfg.CopyGeneral("NUEVA");

    cfg.setSinSerial(true);
    EXPECT_EQ(cfg.getString("NUEVA/DB"), "/datos/q.fdb");
    EXPECT_EQ(cfg.getString("NUEVA/DBuser"), QString());
    EXPECT_EQ(cfg.getString("NUEVA/DBuser2"), QString());
    EXPECT_EQ(cfg.getString("NUEVA/General/SizePos"), "1,2,3,4");
    EXPECT_EQ(cfg.getString("NUEVA/Turnos/Lunes/Desde"), "08:00");
    EXPECT_EQ(cfg.getString(GeneralSerial() + "/DBuser"), "cifrado1");

    // An existing target is left alone.
    cfg.saveString("NUEVA/DB", "otra");
    cfg.CopyGeneral("NUEVA");
    EXPECT_EQ(cfg.getString("NUEVA/DB"), "otra");
}

TEST(ConfigManager, CleanSerialsClearsOtherMarksOfThisFolder)
{
    Fixture f;
    TOrvConfigManager cfg;
    cfg.setProgramFolder("/opt/quelvix");
    cfg.setSinSerial(true);
    cfg.saveString("USER:MIA/", "/opt/quelvix");
    cfg.saveString("USER:VIEJA/", "/opt/quelvix");
    cfg.saveString("LOCAL:AJENA/", "/otro");
    // MIA is the serial to keep. VIEJA marks the same folder and loses its mark; AJENA marks
    // another folder and stays.
    cfg.CleanSerials("MIA");
    EXPECT_EQ(cfg.getString("USER:MIA/"), "/opt/quelvix");
    EXPECT_EQ(cfg.getString("USER:VIEJA/"), QString());
    EXPECT_EQ(cfg.getString("LOCAL:AJENA/"), "/otro");
}
