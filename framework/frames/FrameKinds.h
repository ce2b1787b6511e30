#pragma once
// The one place where a field chooses the frame that edits it in a generated edit area: blobs
// get the rich-text frame, the key field of a lookup the lookup frame, every other field the
// plain edit frame.

#include "entityframes_export.h"

class QWidget;
class TDEFrame;

namespace qx {

class Field;

enum class FrameKind { Edit, LookupEdit, RichEdit };

ENTITYFRAMES_EXPORT FrameKind FrameKindFor(const Field& field, bool isLookupKey);
// A new frame of that kind in parent.
ENTITYFRAMES_EXPORT TDEFrame* NewFrame(FrameKind kind, QWidget* parent);

}  // namespace qx
