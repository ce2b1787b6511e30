#pragma once
// Text at the client boundary. Connections speak ISO8859_1 (the stored databases use it), so
// QString is converted to and from Latin-1 bytes here. A character outside Latin-1 raises
// qx::EEncodingError with a Spanish message naming it; it is never replaced by '?'.

#include "qxdb_export.h"

#include <QByteArray>
#include <QString>

namespace qx {

// Raises qx::EEncodingError when `text` holds a character above U+00FF. `what` names the
// value in the message ("el parámetro NOMBRE", "la sentencia SQL"); may be empty.
QXDB_EXPORT QByteArray ToLatin1Strict(const QString& text, const QString& what = {});
QXDB_EXPORT QString FromLatin1(const char* data, int size);
inline QString FromLatin1(const QByteArray& data) { return FromLatin1(data.constData(), int(data.size())); }

}  // namespace qx
