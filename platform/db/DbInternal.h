#pragma once
// Internal to qxdb: the private state of Database, Transaction and SqlStatement, shared by
// their units so each can reach the others' handles.

#include "platform/db/Database.h"
#include "platform/db/FbCommon.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QHash>
#include <unordered_set>
#include <vector>

namespace qx {

struct Database::Impl {
    QString name;
    QStringList params;
    Transaction* defaultTransaction = nullptr;
    StatementHook hook;
    mutable std::recursive_mutex mutex;
    Firebird::IAttachment* attachment = nullptr;
    fb::Codec codec;
    QString charset = QStringLiteral("ISO8859_1");
    std::vector<Transaction*> transactions;
    std::vector<SqlStatementData*> statements;
    std::unordered_set<qint64> ownTransactions;  // numbers of the transactions this connection ran
    // Grows with every attach and with every DDL statement run or ended through this
    // connection: what was read of the schema under an older value may be stale.
    quint64 schemaChanges = 0;
    // The FLOAT columns of every user table as read under schemaChanges == floatsRead.
    quint64 floatsRead = 0;
    bool floatsValid = false;
    QHash<QString, QStringList> floatColumns;  // table (upper case) -> columns
    int reuseScopes = 0;  // StatementReuse objects alive on this connection

    void requireConnected() const;
    void attach(bool create);
};

struct Transaction::Impl {
    Transaction* self = nullptr;
    Database* database = nullptr;
    QStringList params;
    TransactionOptions options;
    TransactionAction defaultAction = TransactionAction::Rollback;
    Firebird::ITransaction* handle = nullptr;
    std::vector<SqlStatementData*> users;  // statements that named this transaction
    std::vector<std::pair<int, std::function<void()>>> endHandlers;
    int nextHandlerId = 1;
    bool ranDdl = false;  // its end changes what the schema reads show
    std::vector<std::function<void()>> commitHandlers;  // one-shot, see AfterCommit

    void finished(bool committed);  // runs or drops the commit handlers
    void schemaSettled() noexcept;  // after a commit or rollback of DDL

    void requireActive() const;
    void closeCursors();          // before the transaction ends, after the end handlers
    void retain(bool commit);
    void noteNumber();            // records the running transaction's number with the database
    void end(bool commit);        // raises on failure, keeps the handle then
    void endQuietly() noexcept;   // DefaultAction, releasing the handle whatever happens
};

namespace stmt {
void forgetDatabase(SqlStatementData* data);      // the database is going away
void forgetTransaction(SqlStatementData* data, Transaction* tr);
void releaseServerStatement(SqlStatementData* data) noexcept;  // before detaching
void closeCursorIf(SqlStatementData* data, Transaction* tr) noexcept;
}  // namespace stmt

}  // namespace qx
