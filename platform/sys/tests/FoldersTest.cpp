/*
 * Points the folder overrides at a fresh temporary folder and checks that both lookups end in one
 * slash and create the user folder, then clears them and checks how the defaults nest.
 */
#include "platform/sys/Folders.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Folders, OverridesAreCreatedAndEndInASlash)
{
    QTemporaryDir dir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()) + "/fold-XXXXXX");
    // No trailing slash here, one in the next override.
    qputenv("QX_USER_FOLDER", (dir.path() + "/yo").toUtf8());
    qputenv("QX_USERS_FOLDER", (dir.path() + "/todos/").toUtf8());
    EXPECT_EQ(qx::getUserFolder(), dir.path() + "/yo/");
    EXPECT_EQ(qx::getUsersFolder(), dir.path() + "/todos/");
    EXPECT_TRUE(QDir(dir.path() + "/yo").exists());
    qunsetenv("QX_USER_FOLDER");
    qunsetenv("QX_USERS_FOLDER");
    // Without overrides both lie under the application's data folder.
    EXPECT_TRUE(qx::getUserFolder().startsWith(qx::getUsersFolder()));
    EXPECT_TRUE(qx::getUsersFolder().endsWith("/Quelvix/"));
}
