#pragma once
// Why a change could not be saved, in words a user of the practice understands: the second
// line of the failed-save message. The log keeps the full server text.

#include "entitycore_export.h"

#include <QString>
#include <exception>

namespace qx {

class DataSet;

// A Spanish reason for the faults a user can cause (a duplicate key, a row still referenced, a
// text too long for its column, a character the database cannot store, a value out of range),
// naming the field by its label when the error or the row being saved tells which; anything
// else gives the error's own text. DataSet, when given, is positioned on the row that failed.
ENTITYCORE_EXPORT QString UpdateFailureReason(const std::exception& e, const DataSet* ds);

}  // namespace qx
