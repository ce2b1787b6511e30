#pragma once
// A prepared report: its pages as device-independent drawings, ready to preview, print, export
// and store. Page drawings are in hundredths of a millimetre from the paper's top-left.

#include "qxreport_export.h"

#include "platform/report/DisplayList.h"

#include <QIODevice>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

class QImage;
class QPainter;
class QPrinter;

#include "platform/core/Exceptions.h"

namespace qx {

constexpr double kPictureUnitsPerMm = 100.0;

// Preparing, printing, exporting or reading a report failed; the message is for the user.
class QXREPORT_EXPORT EReportError : public Exception {
public:
    using Exception::Exception;
};

struct QXREPORT_EXPORT PreparedPage {
    QSizeF sizeMm;
    bool landscape = false;
    DisplayList drawing;
    QStringList texts;        // every text drawn, in drawing order (search, tests)
    QList<QRectF> textBoxes;  // where each of them went, in millimetres from the paper's corner
};

// "1,3-5" as zero-based page indexes in the order written, each once; pages beyond pageCount
// are dropped; blank text means every page. EConvertError with a Spanish message for text that
// is not a page list.
QXREPORT_EXPORT std::vector<int> ParsePageRange(const QString& text, int pageCount);

class QXREPORT_EXPORT PreparedReport {
public:
    std::vector<PreparedPage> pages;
    QString title;

    int count() const { return static_cast<int>(pages.size()); }
    void clear() { pages.clear(); }

    // Paints page `index` so that the paper fills `target` (device coordinates).
    void paintPage(QPainter& p, int index, const QRectF& target) const;
    QImage renderPage(int index, double dpi) const;

    // Export and print. Both throw EReportError with a Spanish message on failure.
    void exportPdf(const QString& fileName, int resolution = 600) const;
    void print(QPrinter& printer, const QString& pages = {}, int copies = 1) const;

    // Our own file: magic, version, a SHA-256 over the content, then the images the pages share
    // (PNG) and each page with its texts and its drawing operations. Loading checks every count,
    // number and operation before it replaces anything; a bad file raises EReportError and
    // leaves the report as it was.
    void save(QIODevice& out) const;
    void load(QIODevice& in);
    void saveToFile(const QString& fileName) const;
    void loadFromFile(const QString& fileName);
};

}  // namespace qx
