#pragma once
// Pages as images compared with reference images kept with the tests: the PDF through pdftoppm
// and the preview through the report's own rendering. A pixel counts as changed only when no
// pixel within one step of it in the other image comes close to it, so antialiasing that moves by
// less than a pixel passes and a moved, missing or resized text does not.

#include "TestTable.h"

#include "platform/report/PreparedReport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>

namespace qxtest {

inline bool hasPdfToPpm() { return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(); }

// Every page of `pdf` in grey at `dpi`.
inline QList<QImage> pdfPageImages(const QString& pdf, int dpi)
{
    const QString prefix = tempDir() + QStringLiteral("/ppm-") + QFileInfo(pdf).completeBaseName();
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-r"),
                                         QString::number(dpi), pdf, prefix});
    p.waitForFinished(60000);
    QList<QImage> pages;
    for (int i = 1;; ++i) {
        // pdftoppm numbers pages with as many digits as the last page needs.
        QString file;
        for (int digits = 1; digits <= 3 && file.isEmpty(); ++digits) {
            const QString candidate = prefix + QStringLiteral("-%1.png").arg(i, digits, 10, QLatin1Char('0'));
            if (QFile::exists(candidate)) file = candidate;
        }
        if (file.isEmpty()) break;
        pages << QImage(file).convertToFormat(QImage::Format_Grayscale8);
        QFile::remove(file);
    }
    return pages;
}

inline QImage previewImage(const qx::PreparedReport& r, int page, int dpi)
{
    return r.renderPage(page, dpi).convertToFormat(QImage::Format_Grayscale8);
}

// Empty when `actual` matches the reference image `reference` (a resource or a file); otherwise
// what differs. The image is saved beside the test files as `name`.png either way, so a new
// reference can be taken from there.
inline QString compareWithReference(const QImage& actual, const QString& reference, const QString& name)
{
    const QImage img = actual.convertToFormat(QImage::Format_Grayscale8);
    const QString saved = tempDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    img.save(saved);
    const QImage ref = QImage(reference).convertToFormat(QImage::Format_Grayscale8);
    if (ref.isNull()) return QStringLiteral("no reference image %1 (this run's page: %2)").arg(reference, saved);
    if (ref.size() != img.size())
        return QStringLiteral("size %1x%2, reference %3x%4")
            .arg(img.width())
            .arg(img.height())
            .arg(ref.width())
            .arg(ref.height());
    // A pixel passes when it lies within the grey levels of the other image's pixels around it
    // (a shift of less than a pixel gives such values); both ways, so what is missing on either
    // side is found.
    constexpr int kSlack = 80;  // grey levels: a thin stem a quarter pixel off changes by about 64
    const auto near = [&](const QImage& a, const QImage& b, int x, int y) {
        const int v = a.constScanLine(y)[x];
        int lo = 255, hi = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(b.height() - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(b.width() - 1, x + 1); ++xx) {
                lo = std::min(lo, int(b.constScanLine(yy)[xx]));
                hi = std::max(hi, int(b.constScanLine(yy)[xx]));
            }
        return v >= lo - kSlack && v <= hi + kSlack;
    };
    QImage diff(img.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    int changed = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!near(img, ref, x, y) || !near(ref, img, x, y)) {
                ++changed;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
    if (changed == 0) return {};
    diff.save(tempDir() + QLatin1Char('/') + name + QStringLiteral("-diferencias.png"));
    return QStringLiteral("%1 pixels changed against %2 (this run's page: %3)").arg(changed).arg(reference, saved);
}

}  // namespace qxtest
