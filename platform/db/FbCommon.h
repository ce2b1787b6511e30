#pragma once
// Internal to qxdb: the Firebird object API entry points and status handling.

#include "platform/db/DbError.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>

namespace qx::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// A status object owned for the wrapper's lifetime.
class Status {
public:
    Status() : raw_(master()->getStatus()), wrapper_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    bool failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    const intptr_t* errors() const { return wrapper_.getErrors(); }
    void clear() { wrapper_.init(); }

private:
    Firebird::IStatus* raw_;
    Firebird::CheckStatusWrapper wrapper_;
};

[[noreturn]] void throwError(const Status& status, const QString& statement = {});
inline void check(const Status& status, const QString& statement = {})
{
    if (status.failed()) throwError(status, statement);
}

// Dates as the engine keeps them: days since 1858-11-17 and 1/10000 seconds.
constexpr int IscDateOfOrigin = 15018;  // 1899-12-30
inline double fromIsc(ISC_DATE date, ISC_TIME time)
{
    const double day = double(date - IscDateOfOrigin);
    const double frac = double(time) / (86400.0 * 10000.0);
    return day < 0 ? day - frac : day + frac;
}
void toIsc(double value, ISC_DATE& date, ISC_TIME& time);

// Both ways between QString and the bytes of the connection's character set.
struct Codec {
    bool utf8 = false;
    QByteArray encode(const QString& text, const QString& what) const;
    QString decode(const char* data, int size) const;
};

}  // namespace qx::fb
