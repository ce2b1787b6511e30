/*
 * Plays a long working session: it fills a table with 20 rows, opens a query with cached updates
 * and saves one row `posts` times under the chosen transaction arrangement. While that query is
 * still open, a second connection reads the server's transaction counters. The result joins them
 * with what the query itself shows.
 */
#include "platform/db/tests/support/LongSession.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"
#include "platform/db/tests/support/TestServer.h"

namespace qx::test {

namespace {

// Commits in a transaction of its own, so the setup leaves none open when the session starts.
void exec(Database& db, const QString& sql)
{
    Transaction tr(&db);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(sql);
    st.ExecQuery();
    tr.Commit();
}

}  // namespace

SessionFigures RunLongSession(TestServer& server, const QString& file, SessionKind kind, int posts)
{
    SessionFigures out;
    Database db;
    db.SetDatabaseName(server.DatabaseName(file));
    db.SetParams(server.Params());
    try {
        db.Open();
    } catch (const Exception&) {
        // Any Exception from Open() leads here. The table is created only together with the
        // database, so a file that opens must already have it.
        db.CreateDatabase();
        exec(db, QStringLiteral("CREATE TABLE SESION (ID INTEGER NOT NULL PRIMARY KEY, N VARCHAR(20))"));
    }
    // Lets the same file serve several runs: the IDs 1 to 20 are free again.
    exec(db, QStringLiteral("DELETE FROM SESION"));
    for (int i = 1; i <= 20; ++i) exec(db, QStringLiteral("INSERT INTO SESION VALUES (%1, 'fila %1')").arg(i));

    Transaction reads(&db), writes(&db);
    reads.SetParams({"read_committed", "rec_version", "nowait"});
    writes.SetParams({"read_committed", "rec_version", "nowait"});
    if (kind == SessionKind::Separate) reads.SetParams({"read_committed", "rec_version", "nowait", "read"});
    Query q(&db, &reads);
    UpdateSql abm;
    abm.ModifySQL() = {"UPDATE SESION SET N = :N WHERE ID = :Old_ID"};
    if (kind == SessionKind::Separate) abm.SetTransaction(&writes);
    q.SQL() = QStringList{"SELECT ID, N FROM SESION ORDER BY ID"};
    q.SetCachedUpdates(true);
    q.SetUpdateObject(&abm);
    q.Open();
    q.SetRecNo(7);
    Transaction& saves = kind == SessionKind::Separate ? writes : reads;
    try {
        for (int i = 1; i <= posts; ++i) {
            q.Edit();
            q.FieldByName("N").SetAsString(QStringLiteral("cambio %1").arg(i));
            q.Post();
            // A plain Commit ends `writes`, so it starts anew for each save. In the retaining
            // arrangement `saves` is the transaction the query reads in, and CommitRetaining keeps
            // it active.
            if (!saves.Active()) saves.StartTransaction();
            q.ApplyUpdates();
            if (kind == SessionKind::Separate)
                saves.Commit();
            else
                saves.CommitRetaining();
        }
    } catch (const Exception& e) {
        // A failure stops the saving, but the figures are still collected.
        out.problem = e.Message();
    }
    {
        Database other;  // what the server says, from a connection of its own
        other.SetDatabaseName(server.DatabaseName(file));
        other.SetParams(server.Params());
        other.Open();
        Transaction tr(&other);
        tr.SetParams({"read_committed", "rec_version", "nowait", "read"});
        tr.StartTransaction();
        SqlStatement st(&other, &tr);
        // Read before q.Close() and the final commit, so that the counters show the session while
        // it is open.
        st.SetSQLText("SELECT MON$NEXT_TRANSACTION, MON$OLDEST_SNAPSHOT, MON$OLDEST_ACTIVE FROM MON$DATABASE");
        st.ExecQuery();
        out.next = st.Field(0).AsInt64();
        out.oldestSnapshot = st.Field(1).AsInt64();
        out.oldestActive = st.Field(2).AsInt64();
        tr.Commit();
    }
    out.rows = q.RecordCount();
    out.position = q.RecNo();
    out.value = q.FieldByName("N").AsString();
    q.Close();
    if (reads.Active()) reads.Commit();
    return out;
}

}  // namespace qx::test
