/*
 * Builds server errors and tells them apart from other exceptions by their dynamic type.
 */
#include "platform/db/DbError.h"

#include <QStringList>

namespace qx {

DbError::DbError(long gdsCode, long sqlCode, QString serverText, QString statement, QList<long> gdsCodes)
    : EDatabaseError(serverText),
      gdsCode_(gdsCode),
      sqlCode_(sqlCode),
      serverText_(std::move(serverText)),
      statement_(std::move(statement)),
      gdsCodes_(std::move(gdsCodes))
{
    // Without a list, the single code fills it, so HasGdsCode and GdsCode agree; 0 means no code.
    if (gdsCodes_.isEmpty() && gdsCode_ != 0) gdsCodes_.append(gdsCode_);
}

DbError::~DbError() = default;

bool IsServerError(const std::exception& e) noexcept { return dynamic_cast<const DbError*>(&e) != nullptr; }

}  // namespace qx
