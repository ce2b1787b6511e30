#pragma once
// A throw-away embedded database for tests of any layer:
//
//   qx::test::TempDatabase tmp;            // created under $QX_TEST_TMP, connected
//   tmp.exec("CREATE TABLE T (ID INTEGER)");
//   qx::SqlStatement st(&tmp.db());        // tmp.tr() is the default transaction, started
//
// The file is dropped when the object goes. Link the static library qxdb_testsupport.

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace qx::test {

// $QX_TEST_TMP, or the system temporary folder when it is not set.
QString TestTmpDir();
// A file name under TestTmpDir() that no other test uses: prefix + pid + counter + ".fdb".
QString UniqueDatabasePath(const QString& prefix = QStringLiteral("qxdb"));

class TempDatabase {
public:
    // Creates (page size 8192, ISO8859_1 default charset) and connects; the transaction uses
    // read_committed, rec_version, nowait and is started.
    explicit TempDatabase(const QString& prefix = QStringLiteral("qxdb"));
    ~TempDatabase();  // drops the database
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    Database& db() { return *db_; }
    Transaction& tr() { return *tr_; }
    const QString& path() const { return path_; }
    // The Params lines the database was created with (for a second attachment).
    QStringList params() const;

    // Runs one statement in tr() and commits retaining.
    void exec(const QString& sql);
    // Runs a create script, both its sections: a statement is the run of lines that ends with
    // the line holding ";".
    void execScript(const QStringList& lines);
    // The first column of every row of a query, trimmed, as committed rows stand now.
    QStringList column(const QString& sql);
    // The benchmarks' table MOVIMIENTO (ID, NOMBRE, CODIGO, IMPORTE, FECHA, CANTIDAD) with `rows`
    // rows filled on the server, committed with retaining.
    void fillMovimientos(int rows);

private:
    QString path_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<Transaction> tr_;
};

}  // namespace qx::test
