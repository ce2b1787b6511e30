#pragma once
// qx::Database: one attachment to a Firebird 3 database.
//
//   qx::Database db;
//   db.SetDatabaseName("/home/u/bases/entidades.fdb");   // embedded engine, no server
//   db.SetDatabaseName("servidor:entidades");            // Firebird server (alias or path)
//   db.SetDatabaseName("servidor/3051:/datos/e.fdb");    // server on another port
//   db.SetParams({"lc_ctype=ISO8859_1", "user_name=SYSDBA", "password=..."});
//   db.Open();            // or SetConnected(true); raises qx::DbError on a server error
//   ...
//   db.Close();           // rolls back (default action) transactions still active
//
// A name is remote when ":" comes before the first "/" ("host:path", "host:alias") or when it
// starts with "host/port:"; anything else is a file opened by the embedded engine.
// Params lines: lc_ctype, user_name (user), password, sql_role_name (role), sql_dialect,
// num_buffers; for CreateDatabase also page_size and set_db_charset (default_character_set).
// Creation also accepts the SQL-like lines "USER 'u'", "PASSWORD 'p'", "PAGE_SIZE 8192" and
// "DEFAULT CHARACTER SET X"; every value goes into the parameter block, never into SQL text.
// Without an lc_ctype line the connection uses ISO8859_1.
//
// Threads: every call into the attachment takes Lock(); hold it yourself (std::lock_guard)
// to make a sequence of calls atomic when two threads share one attachment.
// StatementHook receives the SQL text of every executed statement (never parameter values).

#include "qxdb_export.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace Firebird {
class IAttachment;
}

namespace qx {

class Transaction;
class SqlStatement;

using StatementHook = std::function<void(const QString& sql)>;

class QXDB_EXPORT Database {
public:
    Database();
    ~Database();  // closes; never throws
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& DatabaseName() const;
    void SetDatabaseName(const QString& name);  // EDatabaseError while connected
    const QStringList& Params() const;
    QStringList& Params();                       // lines, replaceable by index
    void SetParams(const QStringList& params);

    static bool IsRemoteName(const QString& name);
    // The Firebird client library's version as it reports it ("3.0").
    static QString ClientVersion();
    bool IsRemote() const { return IsRemoteName(DatabaseName()); }

    void Open();
    void Close();
    bool Connected() const;
    void SetConnected(bool value);  // true = Open(), false = Close()

    // Creates the database named by DatabaseName with Params and leaves it connected.
    void CreateDatabase();
    // Drops the connected database; afterwards it is closed.
    void DropDatabase();
    // Whether a transaction number (a row's RDB$RECORD_VERSION) is one this connection ran.
    bool IsOwnTransaction(qint64 number) const;

    // Character set of the connection (upper case), "ISO8859_1" unless Params say otherwise.
    QString ConnectionCharset() const;

    // The transaction statements use when they are given none.
    Transaction* DefaultTransaction() const;
    void SetDefaultTransaction(Transaction* transaction);

    void SetStatementHook(StatementHook hook);
    const StatementHook& GetStatementHook() const;

    std::recursive_mutex& Lock() const;

    // The raw attachment for code that must speak the object API itself; nullptr when closed.
    Firebird::IAttachment* AttachmentHandle() const;

    struct Impl;
    Impl* impl() const { return d_.get(); }

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace qx
