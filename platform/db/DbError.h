#pragma once
// Errors of the database layer.
//
//   qx::EDatabaseError  a fault found by our layer itself (not connected, unknown parameter name,
//                       field not found, bad connection parameter). Not a server error.
//   qx::DbError         a fault the Firebird client or server reported (a "database server
//                       error"): GdsCode() is the first gds code of the status vector, SqlCode()
//                       the SQL code, ServerText() the interpreted message lines, Statement() the
//                       SQL text that failed (never parameter values). Message() joins them for
//                       display.
//
// Test "is it a server error" with IsServerError(e) or by catching qx::DbError.
// Well-known gds codes are named in qx::gds.

#include "qxdb_export.h"

#include "platform/core/Exceptions.h"

#include <QString>
#include <QStringList>
#include <exception>

namespace qx {

namespace gds {
constexpr long io_error = 335544344;         // I/O error for file (e.g. database file not found)
constexpr long lock_conflict = 335544345;    // lock conflict on no wait transaction
constexpr long sys_request = 335544373;      // operating system directive failed
constexpr long unavailable = 335544375;      // unavailable database
constexpr long login = 335544472;            // user name and password are not defined
constexpr long update_conflict = 335544451;  // update conflicts with concurrent update
constexpr long concurrent_transaction = 335544878;  // concurrent transaction number is ...
constexpr long deadlock = 335544336;         // deadlock
constexpr long network_error = 335544721;    // unable to complete network request to host
constexpr long unique_key_violation = 335544665;
constexpr long foreign_key = 335544466;
constexpr long not_valid = 335544347;        // validation error for column
constexpr long no_meta_update = 335544351;   // unsuccessful metadata update
constexpr long dsql_error = 335544569;       // dynamic SQL error (syntax errors and friends)
constexpr long string_truncation = 335544914;
}  // namespace gds

class QXDB_EXPORT EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class QXDB_EXPORT DbError : public EDatabaseError {
public:
    DbError(long gdsCode, long sqlCode, QString serverText, QString statement, QList<long> gdsCodes = {});
    ~DbError() override;

    long GdsCode() const noexcept { return gdsCode_; }           // first gds code, 0 when none
    long SqlCode() const noexcept { return sqlCode_; }
    const QString& ServerText() const noexcept { return serverText_; }
    const QString& Statement() const noexcept { return statement_; }
    // Every gds code of the status vector in order (the first one is GdsCode()).
    const QList<long>& GdsCodes() const noexcept { return gdsCodes_; }
    bool HasGdsCode(long code) const noexcept { return gdsCodes_.contains(code); }

private:
    long gdsCode_;
    long sqlCode_;
    QString serverText_;
    QString statement_;
    QList<long> gdsCodes_;
};

// True for a qx::DbError (an error the database client or server reported).
QXDB_EXPORT bool IsServerError(const std::exception& e) noexcept;

}  // namespace qx
