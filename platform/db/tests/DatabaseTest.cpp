/*
 * Runs the database layer against real Firebird databases: creating and dropping files, telling
 * server errors from layer errors, isolating transactions and sharing one attachment between
 * threads. Tests that need a ready database take one from TempDatabase, and a statement built on
 * its db() without a transaction works in its tr(), so committing tr() is what publishes the work.
 * Schema changes are committed before later statements rely on them. The tests that create, fail
 * to open or misconfigure a database build their own Database instead.
 */
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <thread>

using namespace qx;

namespace {

// Counts what the given transaction can see, so the same table may give different results through
// different transactions. The transaction must already be started, and the table name is pasted
// into the SQL as it stands.
int countRows(Database& db, Transaction& tr, const QString& table)
{
    SqlStatement st(&db, &tr);
    st.SetSQL({"SELECT COUNT(*) FROM ", table});
    st.ExecQuery();
    return st.Field(0).AsInteger();
}

}  // namespace

TEST(Database, CreateSchemaQueryDrop)
{
    // Declared outside the inner block so that the file can still be looked for after the helper
    // is destroyed.
    QString path;
    {
        test::TempDatabase tmp;
        path = tmp.path();
        ASSERT_TRUE(tmp.db().Connected());
        ASSERT_TRUE(QFile::exists(path));
        tmp.exec("CREATE TABLE PACIENTE (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40))");
        tmp.exec("CREATE VIEW VPACIENTE AS SELECT NOMBRE FROM PACIENTE");
        tmp.exec("ALTER TABLE PACIENTE ADD EMAIL VARCHAR(60)");
        // Create scripts run each statement with the line holding its ";".
        SqlStatement script(&tmp.db());
        script.SetSQL({"CREATE TABLE NOTA (", "  ID INTEGER,", "  TEXTO VARCHAR(10)", ");"});
        script.ExecQuery();
        // Firebird carries out schema changes at commit, so NOTA must be committed before the
        // INSERT below can be prepared.
        tmp.tr().CommitRetaining();
        // The semicolon inside the literal must not end the statement; one affected row shows that
        // the whole text ran.
        script.SetSQL({"INSERT INTO NOTA (ID, TEXTO)", "VALUES (1, 'a;b');"});
        script.ExecQuery();
        EXPECT_EQ(script.RowsAffected(), 1);
        script.SetSQLText("DROP TABLE NOTA;");
        // Commits the inserted row before the DROP runs. The drop itself takes effect at the
        // commit after it.
        tmp.tr().CommitRetaining();
        script.ExecQuery();
        tmp.tr().CommitRetaining();

        // The user tables as the system reads them: views have RDB$VIEW_BLR set.
        SqlStatement tables(&tmp.db());
        tables.SetParamCheck(false);
        tables.SetSQL({"SELECT RDB$RELATION_NAME FROM RDB$RELATIONS ", "WHERE RDB$SYSTEM_FLAG=0 ",
                       "AND RDB$VIEW_BLR IS NULL"});
        tables.ExecQuery();
        ASSERT_FALSE(tables.Eof());
        // System names come back as CHAR padded with blanks, hence the trim. NOTA is dropped and
        // the view is filtered out, so PACIENTE is the single row.
        EXPECT_EQ(tables.Field(0).AsString().trimmed(), QString("PACIENTE"));
        EXPECT_EQ(tables.Field(0).Type(), SqlFieldType::Text);
        EXPECT_FALSE(tables.Next());

        SqlStatement exists(&tmp.db());
        exists.SetSQL({"SELECT COUNT(*) FROM RDB$RELATIONS", "WHERE RDB$SYSTEM_FLAG=0 AND RDB$VIEW_BLR IS NULL",
                       "AND UPPER(RDB$RELATION_NAME) =", "'PACIENTE'"});
        exists.ExecQuery();
        EXPECT_EQ(exists.Field(0).AsInteger(), 1);
        // Changes one line of the text in place. The next ExecQuery has to notice this and not run
        // the old prepared statement: the count goes from 1 to 0.
        exists.SQL()[3] = "'NOEXISTE'";
        exists.ExecQuery();
        EXPECT_EQ(exists.Field(0).AsInteger(), 0);

        SqlStatement column(&tmp.db());
        column.SetSQLText("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='PACIENTE' AND "
                          "RDB$FIELD_NAME='EMAIL'");
        column.ExecQuery();
        EXPECT_EQ(column.Field(0).AsInteger(), 1);
    }
    EXPECT_FALSE(QFile::exists(path)) << "dropped with the helper";
}

// Parameters written as SQL clauses must work as well as the key=value lines used in other tests,
// including a doubled quote inside a quoted value. In the permission check, the mask 0x7077 keeps
// the owner, group and other bits and leaves out Qt's separate bits for the current user, which
// would otherwise upset the comparison.
TEST(Database, CreateWithSqlStyleLinesGoesThroughParameterBlock)
{
    const QString path = test::UniqueDatabasePath("create");
    Database db;
    db.SetDatabaseName(path);
    db.SetParams({"USER 'SYSDBA'", "PASSWORD 'it''s'", "PAGE_SIZE 16384", "DEFAULT CHARACTER SET ISO8859_1"});
    db.CreateDatabase();
    ASSERT_TRUE(db.Connected());
    // Patients' data: owner-only, whatever the engine's own default.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText("SELECT MON$PAGE_SIZE, (SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE), CURRENT_USER "
                  "FROM MON$DATABASE");
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 16384);
    EXPECT_EQ(st.Field(1).AsString().trimmed(), QString("ISO8859_1"));
    EXPECT_EQ(st.Field(2).AsString().trimmed(), QString("SYSDBA"));
    // The transaction ends before the drop. DropDatabase then has to both disconnect and remove
    // the file.
    tr.Commit();
    db.DropDatabase();
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Database, MissingFileIsServerErrorIoError)
{
    Database db;
    // The folder is missing too, so the open fails in the server and not in the parsing of the
    // parameters.
    db.SetDatabaseName(QDir(test::TestTmpDir()).filePath("no-existe/nada.fdb"));
    db.SetParams({"lc_ctype=ISO8859_1", "user_name=SYSDBA"});
    try {
        db.Open();
        FAIL() << "opened a missing file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.GdsCode(), gds::io_error) << e.ServerText().toStdString();
        EXPECT_TRUE(IsServerError(e));
        EXPECT_FALSE(e.ServerText().isEmpty());
    }
    EXPECT_FALSE(db.Connected());
}

// Errors found by the layer itself are EDatabaseError but do not count as server errors. The cases
// are an unknown key, a number that is not one, an unknown transaction option and a transaction
// with no database.
TEST(Database, BadParamsAreLayerErrors)
{
    Database db;
    db.SetDatabaseName(test::UniqueDatabasePath("bad"));
    // The first line is valid, so the message must name the key that failed.
    db.SetParams({"lc_ctype=ISO8859_1", "contraseña=x"});
    try {
        db.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(IsServerError(e));
        EXPECT_TRUE(e.Message().contains("contraseña"));
    }
    db.SetParams({"num_buffers=muchos"});
    EXPECT_THROW(db.Open(), EDatabaseError);
    Transaction tr;
    EXPECT_THROW(tr.SetParams({"read_committed", "sin_espera"}), EDatabaseError);
    EXPECT_THROW(tr.StartTransaction(), EDatabaseError);
}

// A name is remote when a host stands before the colon, with or without "/port". A slash alone
// does not decide: "servidor/3051:alias" is remote, while "/tmp/a:b.fdb" and "./a:b.fdb" are local
// paths. An empty host, as in ":x", is local.
TEST(Database, RemoteNames)
{
    struct Case {
        const char* name;
        bool remote;
    } cases[] = {
        {"/home/u/bases/entidades.fdb", false}, {"entidades.fdb", false},   {"bases/e.fdb", false},
        {"./a:b.fdb", false},                  {"/tmp/a:b.fdb", false},    {"servidor:entidades", true},
        {"localhost:/datos/e.fdb", true},      {"127.0.0.1:entidades", true}, {"servidor/3051:/datos/e.fdb", true},
        {"servidor/3051:alias", true},         {":x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Database::IsRemoteName(c.name), c.remote) << c.name;
}

TEST(Database, SecondAttachmentSeesCommittedRowsOnly)
{
    test::TempDatabase tmp;
    tmp.exec("CREATE TABLE T (ID INTEGER)");
    Database other;
    other.SetDatabaseName(tmp.path());
    other.SetParams(tmp.params());
    other.Open();
    Transaction otherTr(&other);
    // With rec_version a reader gets the last committed version of a row instead of a conflict
    // with a pending one, and nowait keeps the test from hanging on a lock.
    otherTr.SetParams({"read_committed", "rec_version", "nowait"});
    otherTr.StartTransaction();

    SqlStatement ins(&tmp.db());
    ins.SetSQLText("INSERT INTO T VALUES (1)");
    ins.ExecQuery();
    EXPECT_EQ(countRows(other, otherTr, "T"), 0) << "uncommitted row seen";
    tmp.tr().CommitRetaining();
    EXPECT_EQ(countRows(other, otherTr, "T"), 1);

    // A snapshot transaction keeps seeing what it saw when it started.
    Transaction snapshot(&other);
    snapshot.SetIsolation(TransactionIsolation::Concurrency);
    snapshot.StartTransaction();
    EXPECT_EQ(countRows(other, snapshot, "T"), 1);
    // Runs the same insert again, so two rows are committed. The snapshot, started after the
    // first, still counts 1, while the read-committed transaction counts 2.
    ins.ExecQuery();
    tmp.tr().CommitRetaining();
    EXPECT_EQ(countRows(other, snapshot, "T"), 1);
    EXPECT_EQ(countRows(other, otherTr, "T"), 2);
}

TEST(Database, StatementHookGetsTextWithoutValues)
{
    test::TempDatabase tmp;
    QStringList seen;
    // Set after the helper has done its own work, so the list holds just the statement of this
    // test.
    tmp.db().SetStatementHook([&](const QString& sql) { seen << sql; });
    SqlStatement st(&tmp.db());
    // The CAST gives the parameter a type, which Firebird could not work out from a bare parameter
    // in the select list.
    st.SetSQLText("SELECT CAST(:Clave AS VARCHAR(20)) FROM RDB$DATABASE");
    st.ParamByName("Clave").SetAsString("secreto");
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsString(), QString("secreto"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], QString("SELECT CAST(:Clave AS VARCHAR(20)) FROM RDB$DATABASE"));
}

TEST(Database, CloseEndsTransactionsAndStatementsSurvive)
{
    test::TempDatabase tmp;
    tmp.exec("CREATE TABLE T (ID INTEGER)");
    SqlStatement st(&tmp.db());
    st.SetSQLText("INSERT INTO T VALUES (1)");
    st.ExecQuery();
    tmp.db().Close();  // default action: rollback
    EXPECT_FALSE(tmp.tr().Active());
    EXPECT_FALSE(st.Prepared());
    tmp.db().Open();
    // Close ended the transaction, so the same object must be started again on the new attachment.
    tmp.tr().StartTransaction();
    EXPECT_EQ(countRows(tmp.db(), tmp.tr(), "T"), 0);
    st.ExecQuery();  // prepares again on the new attachment
    EXPECT_EQ(st.RowsAffected(), 1);
}

// Each thread has its own statement but shares the attachment and its transaction. Results mixed
// up between threads would show as wrong sums.
TEST(Database, TwoThreadsShareOneAttachment)
{
    test::TempDatabase tmp;
    tmp.exec("CREATE TABLE T (ID INTEGER, N VARCHAR(10))");
    {
        SqlStatement ins(&tmp.db());
        ins.SetSQLText("INSERT INTO T VALUES (:i, 'x')");
        for (int i = 0; i < 50; ++i) {
            ins.ParamByName("i").SetAsInteger(i);
            ins.ExecQuery();
        }
        tmp.tr().CommitRetaining();
    }
    std::atomic<int> failures{0};
    auto worker = [&](int seed) {
        try {
            SqlStatement st(&tmp.db());
            st.SetSQLText("SELECT SUM(ID), COUNT(*) FROM T WHERE ID >= :m");
            for (int k = 0; k < 200; ++k) {
                // Stays within 0 to 49, so at least one row matches and SUM is not null.
                const int m = (seed + k) % 50;
                // One thread makes run-and-read one step; the other relies on the inner locking.
                std::unique_lock lock(tmp.db().Lock(), std::defer_lock);
                if (seed) lock.lock();
                st.ParamByName("m").SetAsInteger(m);
                st.ExecQuery();
                // IDs m to 49 are n rows with sum (49 + m) * n / 2. For m = 17 that is 33 rows and
                // 66 * 33 / 2 = 1089.
                const int n = 50 - m;
                if (st.Field(1).AsInteger() != n || st.Field(0).AsInteger() != (49 + m) * n / 2) ++failures;
                st.Close();
            }
        } catch (...) {
            // An exception leaving a thread function would end the whole program, so it is counted
            // as a failure instead.
            ++failures;
        }
    };
    std::thread a(worker, 0), b(worker, 17);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Database, AfterCommitRunsOnceOnlyAfterACommit)
{
    test::TempDatabase tmp;
    tmp.exec("CREATE TABLE T (ID INTEGER)");
    Transaction& tr = tmp.tr();
    QStringList ran;
    // Each case ends the transaction in one way and says whether the callback should have run by
    // then.
    struct Case {
        const char* name;
        std::function<void()> end;
        bool runs;
    };
    const Case cases[] = {
        {"commit retaining", [&] { tr.CommitRetaining(); }, true},
        {"rollback retaining", [&] { tr.RollbackRetaining(); }, false},
        {"commit", [&] { tr.Commit(); }, true},
        {"rollback", [&] { tr.Rollback(); }, false},
    };
    for (const Case& c : cases) {
        // The retaining forms leave the transaction active, while plain Commit and Rollback end
        // it, so it is started again just when needed.
        if (!tr.Active()) tr.StartTransaction();
        ran.clear();
        tr.AfterCommit([&] { ran << QString::fromLatin1(c.name); });
        c.end();
        EXPECT_EQ(ran.size(), c.runs ? 1 : 0) << c.name;
        // Dropped or spent: the next commit runs nothing.
        if (!tr.Active()) tr.StartTransaction();
        ran.clear();
        tr.CommitRetaining();
        EXPECT_TRUE(ran.isEmpty()) << c.name;
    }
}
