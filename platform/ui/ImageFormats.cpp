#include "platform/ui/ImageFormats.h"

#include <QImageReader>
#include <system_error>

namespace qx {

ImageFormatsPreload::ImageFormatsPreload()
{
    try {
        // Listing the formats asks every plugin, which loads each one.
        FWorker = std::thread([] { QImageReader::supportedImageFormats(); });
    } catch (const std::system_error&) {
    }
}

ImageFormatsPreload::~ImageFormatsPreload() { Wait(); }

void ImageFormatsPreload::Wait()
{
    if (FWorker.joinable()) FWorker.join();
}

}  // namespace qx
