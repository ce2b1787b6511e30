#include "platform/ui/ImageFormats.h"

#include <QImageReader>

namespace qx {

// Listing the formats asks every plugin, which loads each one.
void LoadImageFormatPlugins() { QImageReader::supportedImageFormats(); }

}  // namespace qx
