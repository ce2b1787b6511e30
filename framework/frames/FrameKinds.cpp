/*
 * Maps a field to a frame kind and a frame kind to a new frame, so callers need no concrete frame
 * class.
 */
#include "framework/frames/FrameKinds.h"

#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/frames/UDEDBRichEditFrame.h"

#include "platform/db/Field.h"

namespace qx {

FrameKind FrameKindFor(const Field& field, bool isLookupKey)
{
    // The blob test comes first: a blob that is also a lookup key still gets the rich-text frame.
    if (IsBlobType(field.DataType())) return FrameKind::RichEdit;
    if (isLookupKey) return FrameKind::LookupEdit;
    return FrameKind::Edit;
}

TDEFrame* NewFrame(FrameKind kind, QWidget* parent)
{
    switch (kind) {
    case FrameKind::RichEdit: return new TDEDBRichEditFrame(parent);
    case FrameKind::LookupEdit: return new TDEDBLookupEditFrame(parent);
    case FrameKind::Edit: break;
    }
    // Shared end for Edit and for a value outside the enum, so the result is not null.
    return new TDEDBEditFrame(parent);
}

}  // namespace qx
