#pragma once
// Helpers shared by the units of entityviews (not installed for modules).

#include "platform/core/Exceptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"

#include <QString>
#include <exception>

namespace qx::views {

// The text of an error for the log: the server's own text for database errors.
inline QString errorText(const std::exception& e)
{
    if (auto* db = dynamic_cast<const DbError*>(&e)) return db->ServerText().isEmpty() ? db->Message() : db->ServerText();
    if (auto* qe = dynamic_cast<const qx::Exception*>(&e)) return qe->Message();
    return QString::fromUtf8(e.what());
}

// Runs fn with the dataset's controls disabled, enabling them again on every exit.
template <class Fn>
void withControlsDisabled(DataSet& ds, Fn&& fn)
{
    ds.DisableControls();
    try {
        fn();
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}

}  // namespace qx::views
