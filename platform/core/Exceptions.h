#pragma once
// Exception types shared by every layer. qx::Abort is the silent one: it stops the
// current operation and is never shown or logged as a failure.

#include "qxcore_export.h"

#include <QString>
#include <QByteArray>
#include <exception>

namespace qx {

class QXCORE_EXPORT Exception : public std::exception {
public:
    explicit Exception(QString message = {});
    ~Exception() override;
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override;

private:
    QString message_;
    QByteArray utf8_;
};

// Cancelled by the user or by a handler: silent.
class QXCORE_EXPORT Abort : public Exception {
public:
    Abort();
};

// A text or value that does not convert to the type asked for.
class QXCORE_EXPORT EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list's bounds.
class QXCORE_EXPORT EListError : public Exception {
public:
    using Exception::Exception;
};

// A value assigned to an object of a kind that cannot take it.
class QXCORE_EXPORT EAssignError : public Exception {
public:
    using Exception::Exception;
};

// Raised where a value cannot be represented in the encoding a peer needs.
class QXCORE_EXPORT EEncodingError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace qx
