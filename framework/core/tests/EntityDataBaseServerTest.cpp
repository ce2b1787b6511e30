// The connection module against a Firebird server of our own on 127.0.0.1: a bad login asks
// for the credentials again, a missing database is created on the server. Skips when the
// server is not installed.
#include "framework/core/UEntityDataBase.h"
#include "framework/core/tests/ConnTestSupport.h"

#include "platform/db/Database.h"
#include "platform/db/tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace qx;
using namespace conntest;

namespace {

// Runs the connection module against a live server that the whole suite shares through a static
// pointer. The suite setup starts it and creates conn.fdb, and a test is skipped while the server
// is not running. One test enters through the settings store with a wrong stored password and a
// prepared dialog answer. The other fills in the module's own fields and lets it create nueva.fdb.
class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new test::TestServer;
        // A server that did not start is no failure here: conn.fdb is then not created, and SetUp
        // skips the tests with the server's own explanation.
        if (!server_->Start()) return;
        Database db;
        db.SetDatabaseName(server_->DatabaseName("conn.fdb"));
        db.SetParams(server_->Params());
        db.CreateDatabase();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!server_->Running()) GTEST_SKIP() << server_->Problem().toStdString();
    }
    static test::TestServer* server_;
};

test::TestServer* Server::server_ = nullptr;

}  // namespace

TEST_F(Server, BadLoginAsksForCredentialsThenConnects)
{
    Env env;
    MapStore store;
    TEntityDataBase cipher;
    store.values["DB"] = server_->DatabaseName("conn.fdb");
    store.values["DBDir/Directorio"] = server_->Root() + "/data";
    QString path = server_->Root() + "/data/conn.fdb";
    // A slash separates levels in a store key, so those of the path are written as %2F:
    // /r/data/conn.fdb gives DBDir/%2Fr%2Fdata%2Fconn.fdb.
    const QString key = "DBDir/" + path.replace("/", "%2F");
    store.values[key + "/DBuser"] = cipher.Encrypt("SYSDBA");
    store.values[key + "/DBuser2"] = cipher.Encrypt("incorrecta");

    TEntityDataBase db;
    // SetConfigMan connects before it returns, so the dialog's answer has to be arranged ahead of
    // it.
    answerDialog("SYSDBA", server_->Password(), false);
    db.SetConfigMan(&store);
    EXPECT_EQ(env.messages, QStringList{RS_BAD_USER_PASS()});
    ASSERT_TRUE(db.MainDatabase->Connected());
    EXPECT_TRUE(db.MainDatabase->IsRemote());
    for (const QString& m : env.messages) EXPECT_FALSE(m.contains(server_->Password()));
    db.MainDatabase->Close();
}

TEST_F(Server, MissingDatabaseIsCreatedOnTheServer)
{
    Env env;
    Registered reg;
    env.answers[RS_CREATE_DATABASE()] = mrYes;
    struct Db : TEntityDataBase {
        using TEntityDataBase::FDBDir;
        using TEntityDataBase::FDBName;
    } db;
    db.FDBDir = server_->Root() + "/data";
    db.FDBName = server_->DatabaseName("nueva.fdb");
    db.SetRawUser("SYSDBA");
    db.SetRawPass(server_->Password());
    db.MainDatabase->Params() = server_->Params();
    db.ConnectDatabase(false);
    EXPECT_EQ(env.messages, QStringList{RS_CREATE_DATABASE()});
    ASSERT_TRUE(db.MainDatabase->Connected());
    EXPECT_EQ(db.MainDatabase->DatabaseName(), server_->DatabaseName("nueva.fdb"));
    EXPECT_EQ(countRows(*db.MainDatabase, "SELECT COUNT(*) FROM BETA"), 2);
    db.MainDatabase->DropDatabase();
}
