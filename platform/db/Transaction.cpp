/*
 * Runs Firebird transactions for a Database: option lines or a TransactionOptions value become a
 * parameter block, and a non-null handle marks the transaction as active. Commit and Rollback go
 * through Impl::end, which closes cursors first and gives up the handle, while the retaining forms
 * go through Impl::retain, which keeps both. A transaction stays listed in its database from
 * SetDatabase until it moves to another or is destroyed. TransactionGuard builds scoped work on
 * top and adapts to a transaction that was already running.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Database.h"
#include "platform/db/DbInternal.h"

#include <algorithm>

namespace qx {

namespace {

// Later lines win over earlier ones, blank lines are skipped, and whatever no line mentions keeps
// its TransactionOptions default. Case and outer blanks don't matter, but an unknown word throws.
TransactionOptions parseTpb(const QStringList& lines)
{
    TransactionOptions o;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed().toLower();
        if (line.isEmpty()) continue;
        if (line == QLatin1String("concurrency"))
            o.Isolation = TransactionIsolation::Concurrency;
        else if (line == QLatin1String("read_committed"))
            o.Isolation = TransactionIsolation::ReadCommitted;
        else if (line == QLatin1String("consistency"))
            o.Isolation = TransactionIsolation::Consistency;
        else if (line == QLatin1String("rec_version"))
            o.RecVersion = true;
        else if (line == QLatin1String("no_rec_version"))
            o.RecVersion = false;
        else if (line == QLatin1String("wait"))
            o.Wait = true;
        else if (line == QLatin1String("nowait"))
            o.Wait = false;
        else if (line == QLatin1String("read"))
            o.ReadOnly = true;
        else if (line == QLatin1String("write"))
            o.ReadOnly = false;
        else if (line.startsWith(QLatin1String("lock_timeout="))) {
            bool ok = false;
            // 13 is the length of "lock_timeout=", so "lock_timeout=10" leaves "10" and gives 10.
            // Text that is no number, or a negative one, throws.
            o.LockTimeout = line.mid(13).trimmed().toInt(&ok);
            if (!ok || o.LockTimeout < 0)
                throw EDatabaseError(QStringLiteral("Parámetro de transacción inválido: \"%1\".").arg(raw.trimmed()));
        } else
            throw EDatabaseError(QStringLiteral("Parámetro de transacción desconocido: \"%1\".").arg(raw.trimmed()));
    }
    return o;
}

}  // namespace

Transaction::Transaction(Database* database) : d_(std::make_unique<Impl>())
{
    d_->self = this;
    SetDatabase(database);
}

Transaction::~Transaction()
{
    // Must come first: ending the transaction still needs the database, for its lock and its list
    // of statements.
    d_->endQuietly();
    for (SqlStatementData* s : d_->users) stmt::forgetTransaction(s, this);
    if (d_->database) {
        auto& list = d_->database->impl()->transactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Without this the database would keep a pointer to a destroyed transaction as its
        // default.
        if (d_->database->DefaultTransaction() == this) d_->database->SetDefaultTransaction(nullptr);
    }
}

Database* Transaction::GetDatabase() const { return d_->database; }

// Setting the same database again does nothing, even while active; a real change needs an inactive
// transaction. Null detaches it, and StartTransaction then throws.
void Transaction::SetDatabase(Database* database)
{
    if (database == d_->database) return;
    if (Active()) throw EDatabaseError(QStringLiteral("No se puede cambiar la base de datos de una transacción activa."));
    if (d_->database) {
        auto& list = d_->database->impl()->transactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (d_->database->DefaultTransaction() == this) d_->database->SetDefaultTransaction(nullptr);
    }
    d_->database = database;
    if (database) database->impl()->transactions.push_back(this);
}

const QStringList& Transaction::Params() const { return d_->params; }

void Transaction::SetParams(const QStringList& params)
{
    // Parsed before anything is stored, so a bad line throws and leaves both the old options and
    // the old lines in place.
    d_->options = parseTpb(params);
    d_->params = params;
}

const TransactionOptions& Transaction::Options() const { return d_->options; }
void Transaction::SetOptions(const TransactionOptions& options) { d_->options = options; }
void Transaction::SetIsolation(TransactionIsolation isolation) { d_->options.Isolation = isolation; }

TransactionAction Transaction::DefaultAction() const { return d_->defaultAction; }
void Transaction::SetDefaultAction(TransactionAction action) { d_->defaultAction = action; }

bool Transaction::Active() const { return d_->handle != nullptr; }

Firebird::ITransaction* Transaction::TransactionHandle() const { return d_->handle; }

void Transaction::Impl::requireActive() const
{
    if (!handle) throw EDatabaseError(QStringLiteral("La transacción no está activa."));
}

// The options are read here, so changing them while a transaction runs has effect only at the next
// start. The handle is stored after the last check, so a failed start leaves the transaction
// inactive.
void Transaction::StartTransaction()
{
    if (!d_->database) throw EDatabaseError(QStringLiteral("La transacción no tiene base de datos."));
    std::lock_guard lock(d_->database->Lock());
    if (d_->handle) throw EDatabaseError(QStringLiteral("La transacción ya está activa."));
    Database::Impl* db = d_->database->impl();
    db->requireConnected();

    const TransactionOptions& o = d_->options;
    fb::Status st;
    Firebird::IXpbBuilder* tpb = fb::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    fb::check(st);
    switch (o.Isolation) {
    case TransactionIsolation::Concurrency: tpb->insertTag(&st, isc_tpb_concurrency); break;
    case TransactionIsolation::Consistency: tpb->insertTag(&st, isc_tpb_consistency); break;
    case TransactionIsolation::ReadCommitted:
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, o.RecVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
        break;
    }
    tpb->insertTag(&st, o.Wait ? isc_tpb_wait : isc_tpb_nowait);
    // A timeout goes along only with wait. A negative value sends none, while 0 is sent as it is.
    if (o.Wait && o.LockTimeout >= 0) tpb->insertInt(&st, isc_tpb_lock_timeout, o.LockTimeout);
    tpb->insertTag(&st, o.ReadOnly ? isc_tpb_read : isc_tpb_write);
    const unsigned len = tpb->getBufferLength(&st);
    const unsigned char* buf = tpb->getBuffer(&st);
    if (st.failed()) {
        // The builder has to be disposed by hand on this path too, since throwError leaves the
        // function.
        tpb->dispose();
        fb::throwError(st);
    }
    Firebird::ITransaction* tr = db->attachment->startTransaction(&st, len, buf);
    tpb->dispose();
    fb::check(st);
    d_->handle = tr;
    d_->noteNumber();
}

// Failure is silent because the transaction is already running by then; its number is just not
// recorded.
void Transaction::Impl::noteNumber()
{
    // Rows this connection wrote carry these numbers as their version: a save checks against them.
    fb::Status st;
    const unsigned char item = isc_info_tra_id;
    unsigned char buf[32] = {};
    handle->getInfo(&st, 1, &item, sizeof buf, buf);
    if (st.failed() || buf[0] != isc_info_tra_id) return;
    const int len = buf[1] | (buf[2] << 8);
    if (len <= 0 || len > 8) return;
    qint64 n = 0;
    // The reply is the item byte, a two-byte length and the number, both with the lowest byte
    // first. Going from the last byte down, 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 44 = 300.
    for (int i = len - 1; i >= 0; --i) n = (n << 8) | buf[3 + i];
    database->impl()->ownTransactions.insert(n);
}

// Runs while the handle is still valid, before the server is asked to end the transaction. What a
// handler throws is dropped, so it can't stop the commit or rollback. A handler removed during the
// walk is still called this time.
void Transaction::Impl::closeCursors()
{
    // A handler may remove itself: walk a copy.
    const auto handlers = endHandlers;
    for (const auto& h : handlers) {
        try {
            h.second();
        } catch (...) {
        }
    }
    if (!database) return;
    for (SqlStatementData* s : database->impl()->statements) stmt::closeCursorIf(s, self);
}

// When the server refuses, check throws with the handle still set: the transaction stays active,
// but its cursors are closed and its AfterCommit handlers are gone.
void Transaction::Impl::end(bool commit)
{
    requireActive();
    std::lock_guard lock(database->Lock());
    closeCursors();
    fb::Status st;
    if (commit)
        handle->commit(&st);
    else
        handle->rollback(&st);
    if (st.failed()) commitHandlers.clear();
    // Comes before check so that a schema change is counted even when the commit or rollback
    // fails.
    schemaSettled();
    fb::check(st);  // on success the interface was released
    handle = nullptr;
    finished(commit);
}

// Ends the transaction by its default action without letting an exception out, as the destructor
// needs. If a commit fails, the handle is still set and the code below tries a rollback.
void Transaction::Impl::endQuietly() noexcept
{
    if (!handle) return;
    try {
        switch (defaultAction) {
        case TransactionAction::Commit:
        case TransactionAction::CommitRetaining: end(true); return;
        default: end(false); return;
        }
    } catch (...) {
    }
    schemaSettled();
    if (handle) {
        // The action failed: try a rollback, then give the handle up.
        fb::Status st;
        handle->rollback(&st);
        // A successful rollback releases the interface itself; after a failed one it has to be
        // released here.
        if (st.failed()) handle->release();
        handle = nullptr;
    }
    commitHandlers.clear();
}

void Transaction::Commit() { d_->end(true); }
void Transaction::Rollback() { d_->end(false); }

// Unlike end, this leaves cursors open and runs no end handlers, since the transaction goes on
// with the same handle.
void Transaction::Impl::retain(bool commit)
{
    requireActive();
    std::lock_guard lock(database->Lock());
    fb::Status st;
    if (commit)
        handle->commitRetaining(&st);
    else
        handle->rollbackRetaining(&st);
    if (st.failed()) commitHandlers.clear();
    schemaSettled();
    fb::check(st);
    noteNumber();  // retaining goes on under a new number
    finished(commit);
}

// Counts at most once per run of DDL, as the flag is reset first. end and retain call it with the
// database lock already held, so that lock must be recursive.
void Transaction::Impl::schemaSettled() noexcept
{
    if (!ranDdl) return;
    ranDdl = false;
    if (!database) return;
    std::lock_guard lock(database->Lock());
    ++database->impl()->schemaChanges;
}

void Transaction::Impl::finished(bool committed)
{
    // The list is emptied before the handlers run, so one that calls AfterCommit registers for the
    // next commit rather than growing the list being walked. After a rollback they are dropped
    // unrun.
    auto handlers = std::move(commitHandlers);
    commitHandlers.clear();
    if (!committed) return;
    for (auto& h : handlers) {
        try {
            h();
        } catch (...) {
            // the work is committed; a follow-up step cannot undo it
        }
    }
}

// The handler runs once, after the next successful commit, retaining or not. An empty function is
// ignored.
void Transaction::AfterCommit(std::function<void()> handler)
{
    if (handler) d_->commitHandlers.push_back(std::move(handler));
}

void Transaction::CommitRetaining() { d_->retain(true); }
void Transaction::RollbackRetaining() { d_->retain(false); }

// These handlers stay registered across transactions until removed by the returned id, and run
// before a commit or a rollback alike.
int Transaction::AddEndHandler(std::function<void()> handler)
{
    const int id = d_->nextHandlerId++;
    d_->endHandlers.emplace_back(id, std::move(handler));
    return id;
}

void Transaction::RemoveEndHandler(int id)
{
    auto& list = d_->endHandlers;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& h) { return h.first == id; }), list.end());
}

void Transaction::SetActive(bool value)
{
    if (value == Active()) return;
    if (value) {
        StartTransaction();
        return;
    }
    switch (d_->defaultAction) {
    case TransactionAction::Commit:
    // A retaining commit would leave the transaction active, so this default action ends it with a
    // full commit here.
    case TransactionAction::CommitRetaining: Commit(); break;
    default: Rollback(); break;
    }
}

// started_ records whether the guard began the transaction. If not, it uses only the retaining
// forms, so the transaction stays active for the code that started it.
TransactionGuard::TransactionGuard(Transaction& transaction) : transaction_(transaction)
{
    if (!transaction_.Active()) {
        transaction_.StartTransaction();
        started_ = true;
    }
}

namespace {

// Checks for null before the delegating constructor binds its reference.
Transaction& defaultOf(Database& database)
{
    Transaction* tr = database.DefaultTransaction();
    if (!tr) throw EDatabaseError(QStringLiteral("La base de datos no tiene transacción predeterminada."));
    return *tr;
}

}  // namespace

TransactionGuard::TransactionGuard(Database& database) : TransactionGuard(defaultOf(database)) {}

TransactionGuard::~TransactionGuard()
{
    if (done_ || !transaction_.Active()) return;
    try {
        if (started_)
            transaction_.Rollback();
        else
            transaction_.RollbackRetaining();
    } catch (...) {
    }
}

void TransactionGuard::commit()
{
    if (started_)
        transaction_.Commit();
    else
        transaction_.CommitRetaining();
    // Set only after success: if the commit throws, the destructor still rolls back.
    done_ = true;
}

void TransactionGuard::rollback()
{
    // Set first, so the destructor does not try again if the rollback throws.
    done_ = true;
    if (!transaction_.Active()) return;
    if (started_)
        transaction_.Rollback();
    else
        transaction_.RollbackRetaining();
}

}  // namespace qx
