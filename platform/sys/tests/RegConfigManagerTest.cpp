/*
 * Checks how a path splits into root, key and value, that the user and local roots store
 * separately, and what a failed write or a missing value gives. The tests steer the manager
 * through two environment variables, set before the manager is built and cleared afterwards.
 */
#include "platform/sys/RegConfigManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString testRoot() { return qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()); }

// Points both roots at private folders for the test's lifetime.
struct ConfigFolders {
    // Built before the constructor body, which needs its path, and removed after the destructor
    // body has cleared the variables.
    QTemporaryDir dir{testRoot() + "/cfg-XXXXXX"};
    ConfigFolders()
    {
        qputenv("QX_CONFIG_DIR", (dir.path() + "/user").toUtf8());
        qputenv("QX_LOCAL_CONFIG_DIR", (dir.path() + "/local").toUtf8());
    }
    ~ConfigFolders()
    {
        qunsetenv("QX_CONFIG_DIR");
        qunsetenv("QX_LOCAL_CONFIG_DIR");
    }
};

}  // namespace

TEST(RegConfigManager, PathsSplitIntoRootKeyAndValue)
{
    // The last slash parts key from value. Without a slash the key is empty ("USER:DB"), with a
    // trailing one the value is, and without a prefix the root is User.
    struct Case {
        const char* path;
        TRegConfigManager::Root root;
        const char* key;
        const char* value;
    } cases[] = {
        {"General/SizePos", TRegConfigManager::Root::User, "General", "SizePos"},
        {"LOCAL:SERIAL/", TRegConfigManager::Root::Local, "SERIAL", ""},
        {"USER:DB", TRegConfigManager::Root::User, "", "DB"},
        {"General/Visible/Paciente", TRegConfigManager::Root::User, "General/Visible", "Paciente"},
    };
    for (const Case& c : cases) {
        TRegConfigManager::Root root;
        QString key, value;
        TRegConfigManager::SplitPath(c.path, root, key, value);
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(key, c.key) << c.path;
        EXPECT_EQ(value, c.value) << c.path;
    }
}

TEST(RegConfigManager, RootsAreSeparateStores)
{
    // Declared before the manager, so it is destroyed after it and the folders outlive their user.
    ConfigFolders folders;
    TRegConfigManager cfg;
    cfg.saveString("General/SizePos", "1,2,3,4");
    cfg.saveString("LOCAL:General/SizePos", "9,9,9,9");
    cfg.saveString("LOCAL:SERIAL01/", "/opt/quelvix");
    EXPECT_EQ(cfg.getString("General/SizePos"), "1,2,3,4");
    EXPECT_EQ(cfg.getString("USER:General/SizePos"), "1,2,3,4");
    EXPECT_EQ(cfg.getString("LOCAL:General/SizePos"), "9,9,9,9");
    EXPECT_EQ(cfg.getString("LOCAL:SERIAL01/"), "/opt/quelvix");
    EXPECT_EQ(cfg.getString("General/Falta"), QString());
    EXPECT_EQ(cfg.getString("NoHay/Nada"), QString());
    cfg.deleteValue("General/SizePos");
    EXPECT_EQ(cfg.getString("General/SizePos"), QString());

    TRegConfigManager again;  // another manager reads what the first wrote
    EXPECT_EQ(again.getString("LOCAL:General/SizePos"), "9,9,9,9");
}

TEST(RegConfigManager, UnwritableKeyRaisesTheCantWriteMessage)
{
    // /dev/null is a device, so no folder can be made below it, whatever rights the process has.
    qputenv("QX_CONFIG_DIR", "/dev/null/imposible");
    TRegConfigManager cfg;
    try {
        cfg.saveString("General/SizePos", "x");
        FAIL() << "no exception";
    } catch (const qx::ERegistryError& e) {
        EXPECT_EQ(e.Message(), qx::RegistryCantWriteMessage("General/SizePos"));
    }
    // Reading from the same unusable store gives a null string and does not throw.
    EXPECT_EQ(cfg.getString("General/SizePos"), QString());
    qunsetenv("QX_CONFIG_DIR");
}
