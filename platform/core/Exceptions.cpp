/*
 * Keeps each message as a QString and as UTF-8 bytes, so what() can return a pointer into the
 * exception itself.
 */
#include "platform/core/Exceptions.h"

namespace qx {

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return utf8_.constData(); }

Abort::Abort() : Exception(QStringLiteral("Operación cancelada")) {}

}  // namespace qx
