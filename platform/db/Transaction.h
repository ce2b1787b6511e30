#pragma once
// qx::Transaction: a Firebird transaction on one qx::Database.
//
//   qx::Transaction tr(&db);
//   tr.SetParams({"read_committed", "rec_version", "nowait"});   // or SetIsolation(...)
//   if (!tr.InTransaction()) tr.StartTransaction();
//   ... statements ...
//   tr.CommitRetaining();     // work is committed; open cursors stay open
//   tr.Commit();              // ends it; cursors of statements on it are closed
//
// Params lines: "concurrency" (the default), "read_committed", "consistency", "rec_version",
// "no_rec_version", "wait" (the default), "nowait", "read", "write" (the default),
// "lock_timeout=N". An unknown line raises EDatabaseError.
// Destruction and Database::Close() end an active transaction with DefaultAction()
// (Rollback unless set otherwise).
// TransactionGuard starts the transaction when needed and rolls back unless commit() ran:
//
//   qx::TransactionGuard guard(tr);
//   ... work ...
//   guard.commit();

#include "qxdb_export.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace Firebird {
class ITransaction;
}

namespace qx {

class Database;

enum class TransactionIsolation { Concurrency, ReadCommitted, Consistency };
enum class TransactionAction { Rollback, Commit, RollbackRetaining, CommitRetaining };

struct TransactionOptions {
    TransactionIsolation Isolation = TransactionIsolation::Concurrency;
    bool RecVersion = false;  // read_committed only: read the last committed version
    bool Wait = true;         // false = nowait: a lock conflict fails at once
    bool ReadOnly = false;
    int LockTimeout = -1;     // seconds with Wait; -1 = wait without limit
};

class QXDB_EXPORT Transaction {
public:
    explicit Transaction(Database* database = nullptr);
    ~Transaction();  // ends an active transaction with DefaultAction(); never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database* GetDatabase() const;
    void SetDatabase(Database* database);  // EDatabaseError while active

    const QStringList& Params() const;
    void SetParams(const QStringList& params);  // parsed at once; applies at the next start
    const TransactionOptions& Options() const;
    void SetOptions(const TransactionOptions& options);
    void SetIsolation(TransactionIsolation isolation);

    TransactionAction DefaultAction() const;
    void SetDefaultAction(TransactionAction action);

    void StartTransaction();  // EDatabaseError when already active or not connected
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    bool Active() const;
    bool InTransaction() const { return Active(); }
    void SetActive(bool value);  // true = StartTransaction(), false = DefaultAction()

    // The raw transaction for code that must speak the object API itself; nullptr when inactive.
    Firebird::ITransaction* TransactionHandle() const;

    // Called just before the transaction really ends (Commit, Rollback, Database::Close,
    // destruction; not the retaining forms), while cursors are still open: datasets that
    // read through it close themselves here. Returns an id for RemoveEndHandler.
    int AddEndHandler(std::function<void()> handler);
    void RemoveEndHandler(int id);
    // Runs handler once, right after the next successful Commit or CommitRetaining; a
    // rollback (or a failed commit) drops it. For work outside the database, such as files,
    // that must follow only stored changes. A handler that throws is ignored.
    void AfterCommit(std::function<void()> handler);

    struct Impl;
    Impl* impl() const { return d_.get(); }

private:
    std::unique_ptr<Impl> d_;
};

// Commits only when told to; any other exit rolls back. A guard that started the transaction
// ends it (Commit / Rollback); a guard that found it active keeps it and its cursors open
// (CommitRetaining / RollbackRetaining), since others share that transaction.
class QXDB_EXPORT TransactionGuard {
public:
    explicit TransactionGuard(Transaction& transaction);
    // The database's default transaction (EDatabaseError when it has none).
    explicit TransactionGuard(Database& database);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    void commit();
    void rollback();

private:
    Transaction& transaction_;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace qx
