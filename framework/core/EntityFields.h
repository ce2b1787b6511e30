#pragma once
// The field an entity declares on its query: a name, a type and a size, with the label the
// grid and the edit frames show (UTF-8 text in the source).

#include "platform/db/DataSet.h"

namespace qx {

inline Field& addField(DataSet& q, const char* name, FieldType type, int size, const char* label = nullptr,
                       FieldKind kind = FieldKind::Data)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size, kind);
    if (label) f.SetDisplayLabel(QString::fromUtf8(label));
    return f;
}

}  // namespace qx
