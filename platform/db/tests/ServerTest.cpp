// Against a Firebird server of our own on 127.0.0.1 (see support/TestServer.h).

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TestServer.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new test::TestServer;
        if (!server_->Start()) return;
        Database db;
        db.SetDatabaseName(server_->DatabaseName("servidor.fdb"));
        db.SetParams(server_->Params() + QStringList{"page_size=8192"});
        db.CreateDatabase();
        Transaction tr(&db);
        tr.StartTransaction();
        SqlStatement st(&db, &tr);
        st.SetSQLText("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(20))");
        st.ExecQuery();
        tr.Commit();
    }
    static void TearDownTestSuite()
    {
        delete server_;  // stops the server and removes its folder, also after failures
        server_ = nullptr;
    }
    void SetUp() override
    {
        if (!server_->Running()) GTEST_SKIP() << server_->Problem().toStdString();
    }
    static void attach(Database& db, Transaction& tr)
    {
        db.SetDatabaseName(server_->DatabaseName("servidor.fdb"));
        db.SetParams(server_->Params());
        db.Open();
        tr.SetDatabase(&db);
        tr.SetParams({"read_committed", "rec_version", "nowait"});
        tr.StartTransaction();
    }
    static test::TestServer* server_;
};

test::TestServer* Server::server_ = nullptr;

}  // namespace

TEST_F(Server, SecondAttachmentSeesCommittedRows)
{
    Database a, b;
    Transaction ta, tb;
    attach(a, ta);
    attach(b, tb);
    EXPECT_TRUE(a.IsRemote());
    SqlStatement ins(&a, &ta);
    ins.SetSQLText("INSERT INTO T (ID, N) VALUES (:ID, :N)");
    ins.ParamByName("ID").SetAsInteger(1);
    ins.ParamByName("N").SetAsString("Núñez");
    ins.ExecQuery();

    SqlStatement sel(&b, &tb);
    sel.SetSQLText("SELECT N FROM T WHERE ID = 1");
    sel.ExecQuery();
    EXPECT_TRUE(sel.Eof()) << "uncommitted row visible to another attachment";
    ta.CommitRetaining();
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.Field(0).AsString(), QString("Núñez"));
}

TEST_F(Server, UpdateConflictIsDbErrorWithGdsCode)
{
    Database a, b;
    Transaction ta, tb;
    attach(a, ta);
    attach(b, tb);
    SqlStatement setup(&a, &ta);
    setup.SetSQLText("UPDATE OR INSERT INTO T (ID, N) VALUES (2, 'dos')");
    setup.ExecQuery();
    ta.CommitRetaining();

    SqlStatement upA(&a, &ta), upB(&b, &tb);
    upA.SetSQLText("UPDATE T SET N = :N WHERE ID = 2");
    upB.SetSQLText("UPDATE T SET N = :N WHERE ID = 2");
    upA.ParamByName("N").SetAsString("de A");
    upA.ExecQuery();
    upB.ParamByName("N").SetAsString("de B");
    try {
        upB.ExecQuery();
        FAIL() << "no conflict";
    } catch (const DbError& e) {
        EXPECT_EQ(e.GdsCode(), gds::deadlock) << e.ServerText().toStdString();
        EXPECT_TRUE(e.HasGdsCode(gds::update_conflict)) << e.ServerText().toStdString();
        EXPECT_EQ(e.Statement(), QString("UPDATE T SET N = :N WHERE ID = 2"));
    }
    ta.Commit();
    tb.Rollback();
}

TEST_F(Server, WrongPasswordGivesLoginError)
{
    Database db;
    db.SetDatabaseName(server_->DatabaseName("servidor.fdb"));
    db.SetParams({"lc_ctype=ISO8859_1", "user_name=SYSDBA", "password=incorrecta"});
    try {
        db.Open();
        FAIL() << "connected with a wrong password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.GdsCode(), gds::login) << e.ServerText().toStdString();
        EXPECT_FALSE(e.ServerText().contains("incorrecta"));
    }

    db.SetDatabaseName(server_->DatabaseName("no-existe.fdb"));
    db.SetParams(server_->Params());
    try {
        db.Open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.GdsCode(), gds::io_error) << e.ServerText().toStdString();
    }
}
