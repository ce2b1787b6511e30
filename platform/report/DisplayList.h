#pragma once
// A page as our own list of drawing operations: what a QPainter sent to its paint engine
// (state changes, shapes, text, images), kept so that it can be drawn again on any painter at
// any scale and stored in a file that we validate ourselves. PageRecorder is the paint device
// that captures it.

#include "qxreport_export.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;

namespace qx {

class DisplayList;
namespace bytes {
class Reader;
class Writer;
}

class QXREPORT_EXPORT DisplayList {
public:
    bool isEmpty() const { return ops_.isEmpty(); }
    int operationCount() const { return count_; }
    // Images and pixmaps the operations refer to, by index.
    const QList<QImage>& images() const { return images_; }

    // Draws the page in the painter's current coordinates, as it was drawn on the recorder,
    // starting from a new painter's pen, brush and opacity. Clipping the page sets replaces the
    // painter's own while it plays; afterwards the painter's state is as it was.
    void play(QPainter& p) const;

    // The operations in the stored form; images are written apart (a file shares them between
    // pages) and the operations name them by index.
    const QByteArray& operations() const { return ops_; }
    // Checks every operation against `images` before building the list: an unknown operation,
    // a count or length beyond the bytes, a number that is not finite or out of range, a
    // reference to a missing image. Throws bytes::BadData with the reason.
    static DisplayList fromOperations(const QByteArray& ops, QList<QImage> images);

private:
    friend class RecordingEngine;
    QByteArray ops_;
    int count_ = 0;
    QList<QImage> images_;
};

// The largest image a page keeps: a larger one is kept scaled down to this many pixels, and a
// stored one beyond it is refused.
constexpr qint64 kMaxPageImagePixels = 50'000'000;

// Reads one PNG of a stored report: PNG only, at most `maxPixels`, refused as bytes::BadData.
QXREPORT_EXPORT QImage DecodeStoredImage(const QByteArray& png, qint64 maxPixels);

class RecordingEngine;

// A paint device that records. Its coordinates are whatever units the caller chooses (the
// report uses hundredths of a millimetre); fonts given in points resolve at the screen's
// resolution, as on a QPicture, and are stored at the size they had.
class QXREPORT_EXPORT PageRecorder : public QPaintDevice {
public:
    explicit PageRecorder(const QSize& size);
    ~PageRecorder() override;
    PageRecorder(const PageRecorder&) = delete;
    PageRecorder& operator=(const PageRecorder&) = delete;

    QPaintEngine* paintEngine() const override;
    // What was drawn so far; the recorder starts again empty. Call it after the painter ended.
    DisplayList takeList();
    // Whether texts keep the width they were laid out to. Playing needs it only for justified
    // lines, and finds them by measuring every text that has it; a caller that draws no
    // justified text turns it off while it draws.
    void setKeepTextWidths(bool keep);

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    std::unique_ptr<RecordingEngine> engine_;
};

}  // namespace qx
