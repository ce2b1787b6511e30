/*
 * Gives a test its own Firebird database file, with a default transaction already started, and
 * drops it on destruction. The exec helpers commit retaining, so their changes last and the same
 * transaction goes on.
 */
#include "platform/db/tests/support/TempDatabase.h"

#include "platform/db/SqlStatement.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <unistd.h>

namespace qx::test {

QString TestTmpDir()
{
    const QString dir = qEnvironmentVariable("QX_TEST_TMP");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

QString UniqueDatabasePath(const QString& prefix)
{
    // The process id separates test programs running at once, the counter the databases within
    // one: prefix "reuse" in process 4711 gives reuse-4711-0.fdb, then reuse-4711-1.fdb.
    static std::atomic<int> counter{0};
    QDir().mkpath(TestTmpDir());
    return QDir(TestTmpDir()).filePath(
        QStringLiteral("%1-%2-%3.fdb").arg(prefix).arg(::getpid()).arg(counter.fetch_add(1)));
}

// The transaction is built from db_.get(), so db_ has to be initialised before tr_.
TempDatabase::TempDatabase(const QString& prefix)
    : path_(UniqueDatabasePath(prefix)), db_(std::make_unique<Database>()), tr_(std::make_unique<Transaction>(db_.get()))
{
    QFile::remove(path_);
    db_->SetDatabaseName(path_);
    db_->SetParams(params() + QStringList{QStringLiteral("page_size=8192"), QStringLiteral("set_db_charset=ISO8859_1")});
    db_->CreateDatabase();
    // Page size and database character set matter only for creation; later connections use the
    // plain parameters.
    db_->SetParams(params());
    db_->SetDefaultTransaction(tr_.get());
    tr_->SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    tr_->StartTransaction();
}

TempDatabase::~TempDatabase()
{
    // Dropping needs a connection, which the test may have closed. If it fails, the file is
    // deleted instead, and no exception leaves the destructor.
    try {
        if (!db_->Connected()) db_->Open();
        db_->DropDatabase();
    } catch (...) {
        db_->Close();
        QFile::remove(path_);
    }
}

QStringList TempDatabase::params() const
{
    return {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=SYSDBA")};
}

// A line containing ';' completes a statement, so each line may end at most one, and trailing
// lines without ';' are not run.
void TempDatabase::execScript(const QStringList& lines)
{
    QStringList statement;
    for (const QString& line : lines) {
        statement << line;
        if (!line.contains(QLatin1Char(';'))) continue;
        QString sql = statement.join(QLatin1Char(' ')).trimmed();
        if (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
        exec(sql);
        statement.clear();
    }
}

void TempDatabase::exec(const QString& sql)
{
    if (!tr_->Active()) tr_->StartTransaction();
    SqlStatement st(db_.get(), tr_.get());
    st.SetParamCheck(false);
    st.SetSQLText(sql);
    st.ExecQuery();
    tr_->CommitRetaining();
}

QStringList TempDatabase::column(const QString& sql)
{
    if (!tr_->Active()) tr_->StartTransaction();
    // Commits the test's pending work before reading.
    tr_->CommitRetaining();
    SqlStatement st(db_.get(), tr_.get());
    st.SetSQLText(sql);
    st.ExecQuery();
    QStringList out;
    for (; !st.Eof(); st.Next()) out << st.Field(0).AsString().trimmed();
    st.Close();
    return out;
}

void TempDatabase::fillMovimientos(int rows)
{
    exec(QStringLiteral("CREATE TABLE MOVIMIENTO (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), "
                        "CODIGO CHAR(12), IMPORTE NUMERIC(15,2), FECHA TIMESTAMP, CANTIDAD BIGINT)"));
    SqlStatement fill(&db(), &tr());
    fill.SetParamCheck(false);
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I < %1) DO BEGIN").arg(rows),
                 QStringLiteral("    INSERT INTO MOVIMIENTO VALUES (:I, 'Paciente número ' || :I, 'C' || MOD(:I, 1000),"),
                 QStringLiteral("      :I * 1.25, DATEADD(:I MINUTE TO TIMESTAMP '2020-01-01 08:00'),"),
                 QStringLiteral("      IIF(MOD(:I, 10) = 0, NULL, :I * 1000));"), QStringLiteral("    I = I + 1;"),
                 QStringLiteral("  END"), QStringLiteral("END")});
    fill.ExecQuery();
    tr().CommitRetaining();
}

}  // namespace qx::test
