// Against a Firebird server of our own on 127.0.0.1 (see support/TestServer.h).

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"
#include "platform/db/tests/support/LongSession.h"
#include "platform/db/tests/support/TestServer.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// One server and one database serve the whole suite, so rows left by one test are there for the
// next. The tests keep apart by key: 1 and 2 in T, 1001 onwards in PACIENTE.
class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new test::TestServer;
        // On failure the object is kept, not deleted, because SetUp asks it whether the server
        // runs and for the reason to show.
        if (!server_->Start()) return;
        // This attachment is local and just creates the file and its tables; the tests open their
        // own through attach.
        Database db;
        db.SetDatabaseName(server_->DatabaseName("servidor.fdb"));
        db.SetParams(server_->Params() + QStringList{"page_size=8192"});
        db.CreateDatabase();
        Transaction tr(&db);
        tr.StartTransaction();
        SqlStatement st(&db, &tr);
        st.SetSQLText("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(20))");
        st.ExecQuery();
        st.SetSQLText("CREATE TABLE PACIENTE (DNI INTEGER NOT NULL PRIMARY KEY, APELLIDO VARCHAR(40), "
                      "TELEFONO CHAR(12))");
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
        // Skipping in SetUp keeps the test body from running, so a machine that cannot start the
        // server reports skipped tests rather than failures.
        if (!server_->Running()) GTEST_SKIP() << server_->Problem().toStdString();
    }
    // The parameters matter to the tests below. With rec_version a reader gets the last committed
    // version of a row that another transaction is changing. With nowait a conflicting update
    // fails at once; waiting would hang, since one thread drives both attachments.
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
    // The first run finds nothing because the insert is uncommitted. The second, still in the same
    // transaction tb, finds the row: read committed looks again for each statement, where a
    // snapshot would go on hiding it.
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
    // Committed before the conflict starts, so that both attachments see row 2 and neither update
    // fails for want of it.
    setup.SetSQLText("UPDATE OR INSERT INTO T (ID, N) VALUES (2, 'dos')");
    setup.ExecQuery();
    ta.CommitRetaining();

    SqlStatement upA(&a, &ta), upB(&b, &tb);
    upA.SetSQLText("UPDATE T SET N = :N WHERE ID = 2");
    upB.SetSQLText("UPDATE T SET N = :N WHERE ID = 2");
    upA.ParamByName("N").SetAsString("de A");
    // Left uncommitted on purpose: the row now has a pending version, which the update from b runs
    // into.
    upA.ExecQuery();
    upB.ParamByName("N").SetAsString("de B");
    try {
        upB.ExecQuery();
        FAIL() << "no conflict";
    } catch (const DbError& e) {
        // The server reports a list of codes. GdsCode gives the leading one, deadlock, while
        // HasGdsCode also finds update_conflict further along.
        EXPECT_EQ(e.GdsCode(), gds::deadlock) << e.ServerText().toStdString();
        EXPECT_TRUE(e.HasGdsCode(gds::update_conflict)) << e.ServerText().toStdString();
        // The error carries the SQL as it was written, with :N and not the question mark sent to
        // the server.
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
        // The text shown to users or written to logs must not repeat the password that was tried.
        EXPECT_FALSE(e.ServerText().contains("incorrecta"));
    }

    // The same object is used again after the failed login, now with good credentials and a
    // missing file, so the two causes must give different codes.
    db.SetDatabaseName(server_->DatabaseName("no-existe.fdb"));
    db.SetParams(server_->Params());
    try {
        db.Open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.GdsCode(), gds::io_error) << e.ServerText().toStdString();
    }
}

namespace {

// The other workstation, a process of its own, saves its change of one patient.
bool otherWorkstationSaves(test::TestServer& server, int dni, const char* column, const char* value)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password reaches the child through its environment and is not among the arguments below.
    env.insert("QX_WORKSTATION_PASSWORD", server.Password());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QX_WORKSTATION),
            {server.DatabaseName("servidor.fdb"), QString::number(dni), QString::fromLatin1(column), QString::fromUtf8(value)});
    // After a minute the process is killed and then waited for, so that the QProcess is not
    // destroyed while its child still runs.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    const QByteArray out = p.readAllStandardOutput().trimmed();
    // A bad exit code fails the test with the child's error output, but the return value depends
    // on the printed word alone.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return out == "ok";
}

// APELLIDO|TELEFONO as stored, "" when the row is gone.
QString stored(Database& db, int dni)
{
    // Uses a transaction of its own for each call, so it reports what is committed at that moment.
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(QStringLiteral("SELECT APELLIDO, TELEFONO FROM PACIENTE WHERE DNI = %1").arg(dni));
    st.ExecQuery();
    // TELEFONO is CHAR(12) and comes back padded; trimming turns it into the short form of the
    // table of cases, such as Gomez|111.
    const QString r = st.Eof() ? QString() : st.Field(0).AsString() + "|" + st.Field(1).AsString().trimmed();
    tr.Commit();
    return r;
}

}  // namespace

// Two workstations read one patient; the other one saves first. This one's save must not undo
// the other's: it is refused with the message, its own change is kept over the current row, and
// the next save goes through.
TEST_F(Server, SecondSaveOfARowChangedMeanwhileIsRefusedAndNothingIsLost)
{
    struct Case {
        const char* what;
        const char* otherColumn;  // "-" deletes
        const char* otherValue;
        const char* mineColumn;   // "-" deletes
        const char* mineValue;
        const char* afterRefusal;  // as stored once this save was refused
        const char* shown;         // this workstation's record after the refusal
        const char* afterRetry;    // as stored once saved again ("" gone)
    };
    // In the second case the other side stores Gomez while this one types 555. The refused save
    // leaves Gomez|111 stored, the record shows Gomez|555, merged field by field, and the retry
    // writes that. In the first case both changed one field, so Perez stays on screen and replaces
    // Gomez on the retry.
    const Case cases[] = {
        {"same field", "APELLIDO", "Gomez", "APELLIDO", "Perez", "Gomez|111", "Perez|111", "Perez|111"},
        {"different fields", "APELLIDO", "Gomez", "TELEFONO", "555", "Gomez|111", "Gomez|555", "Gomez|555"},
        {"delete against edit", "APELLIDO", "Gomez", "-", "", "Gomez|111", "Gomez|111", ""},
        {"edit against delete", "-", "", "TELEFONO", "555", "", "", ""},
    };
    Database check;
    Transaction unused;
    // Despite its name, the transaction is used: it writes and commits the starting row of each
    // case.
    attach(check, unused);
    int dni = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++dni;
        {
            SqlStatement put(&check, &unused);
            put.SetSQLText(QStringLiteral("UPDATE OR INSERT INTO PACIENTE VALUES (%1, 'Original', '111')").arg(dni));
            put.ExecQuery();
            unused.CommitRetaining();
        }
        Database db;
        Transaction tr;
        attach(db, tr);
        Query q(&db, &tr);
        UpdateSql abm;
        // Both columns are written even if one was edited, and the WHERE asks for the key alone.
        // The statement by itself would match the row and put the old APELLIDO back, so the
        // refusal has to come from a comparison with the values as read.
        abm.ModifySQL() = {"UPDATE PACIENTE SET APELLIDO = :APELLIDO, TELEFONO = :TELEFONO WHERE DNI = :Old_DNI"};
        abm.DeleteSQL() = {"DELETE FROM PACIENTE WHERE DNI = :Old_DNI"};
        q.SQL() = QStringList{QStringLiteral("SELECT DNI, APELLIDO, TELEFONO FROM PACIENTE WHERE DNI = %1").arg(dni)};
        q.SetCachedUpdates(true);
        q.SetUpdateObject(&abm);
        q.Open();
        ASSERT_FALSE(q.IsEmpty());

        // Has to run after the query has read the row and before it saves; otherwise there is no
        // conflict to detect.
        ASSERT_TRUE(otherWorkstationSaves(*server_, dni, c.otherColumn, c.otherValue));
        const bool deleting = QByteArray(c.mineColumn) == "-";
        if (deleting) {
            q.Delete();
        } else {
            q.Edit();
            q.FieldByName(c.mineColumn).SetAsString(QString::fromUtf8(c.mineValue));
            q.Post();
        }
        const bool gone = QByteArray(c.otherColumn) == "-";
        // EUpdateConflict is caught here as a kind of EUpdateFailed. It is expected when the row
        // still exists with other values, whereas a deleted row must give the plain failure.
        try {
            q.ApplyUpdates();
            ADD_FAILURE() << "saved over the other workstation's change";
        } catch (const EUpdateFailed& e) {
            // A row that is gone fails as any save that finds no row does.
            EXPECT_EQ(dynamic_cast<const EUpdateConflict*>(&e) != nullptr, !gone) << e.Message().toStdString();
            if (!gone)
                EXPECT_EQ(e.Message(), QString("El elemento fue modificado por otro usuario. Se muestran los datos actuales."));
        }
        // Undoes whatever the refused save did but keeps the transaction usable, so the query can
        // go on to its second save.
        tr.RollbackRetaining();
        EXPECT_EQ(stored(check, dni), QString::fromUtf8(c.afterRefusal));
        if (deleting) q.CancelUpdates();  // the row comes back as it is stored now
        if (gone) {
            q.CancelUpdates();
            q.Close();
            q.Open();
            EXPECT_TRUE(q.IsEmpty());
            EXPECT_EQ(stored(check, dni), QString());
            continue;
        }
        ASSERT_FALSE(q.IsEmpty());
        EXPECT_EQ(q.FieldByName("APELLIDO").AsString() + "|" + q.FieldByName("TELEFONO").AsString().trimmed(),
                  QString::fromUtf8(c.shown));
        // The deletion was cancelled above and has to be made again, now against the current row.
        // An edit is still cached and just needs applying.
        if (deleting) q.Delete();
        q.ApplyUpdates();
        tr.CommitRetaining();
        EXPECT_EQ(stored(check, dni), QString::fromUtf8(c.afterRetry));
        // A save that follows one's own save is no conflict.
        if (!deleting) {
            // The first save must have made its own values the new base for comparison. If the
            // record still compared with those read at the start, it would take its own change for
            // someone else's.
            q.Edit();
            q.FieldByName("TELEFONO").SetAsString("999");
            q.Post();
            q.ApplyUpdates();
            tr.CommitRetaining();
            EXPECT_TRUE(stored(check, dni).endsWith("|999"));
        }
        tr.Commit();
    }
}

// A window left open through many saves: reads in a read-only read-committed transaction and
// each save committed on its own keep no old snapshot, so old row versions can be collected,
// and the window keeps its rows and position. (make bench runs 5,000 saves of both forms.)
TEST_F(Server, ReadOnlyReadsAndSeparateSavesLetGarbageBeCollected)
{
    const test::SessionFigures f = test::RunLongSession(*server_, "sesion.fdb", test::SessionKind::Separate, 300);
    EXPECT_TRUE(f.problem.isEmpty()) << f.problem.toStdString();
    // Every save takes a transaction number at least, so a snapshot held since the start would lie
    // about 300 behind the next one. Staying under 100 shows that the oldest snapshot moves along.
    EXPECT_LT(f.gap(), 100) << "next " << f.next << ", oldest snapshot " << f.oldestSnapshot;
    EXPECT_EQ(f.rows, 20);
    EXPECT_EQ(f.position, 7);
    EXPECT_EQ(f.value, QString("cambio 300"));
}
