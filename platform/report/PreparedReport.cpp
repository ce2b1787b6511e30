/*
 * Turns a prepared report into pixels, PDF, paper or a stored file, and reads that file back.
 * Screen, PDF and printer output go through paintPage, which scales a page's hundredths of a
 * millimetre onto the target rectangle and replays its drawing. Saving writes a header with the
 * payload's length and digest, then the payload itself: the title, the shared images and the
 * pages. Loading reads the same fields in the same order, checks the digest before parsing, and
 * replaces the report once the whole payload has been read. The limits below are shared by both
 * directions, so they have to change together.
 */
#include "platform/report/PreparedReport.h"

#include "platform/report/StrictBytes.h"

#include <QCryptographicHash>
#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include <set>

namespace qx {

namespace {

constexpr char kMagic[8] = {'Q', 'X', 'I', 'N', 'F', 'O', 'R', 'M'};
// Loading accepts this number and no other, so a change to the stored layout needs a new one.
constexpr quint32 kVersion = 2;
constexpr quint32 kMaxPages = 100000;
// 1 GiB. It bounds the file's size and the declared payload length, and it fits the quint32 limits
// passed to the reader.
constexpr qint64 kMaxFile = qint64(1) << 30;
constexpr double kMaxPaperMm = 5000;
constexpr quint32 kMaxTitle = 10000;
constexpr quint32 kMaxPageTexts = 1000000;
constexpr quint32 kMaxText = 1000000;
constexpr quint32 kMaxImages = 100000;
// Decoded pixels of all the images of a file together, four bytes each: a few compressed
// bytes can claim a huge image.
constexpr qint64 kMaxFilePixels = 200'000'000;

// PDF and printer take their paper from here, one layout per page, because pages of one report may
// differ in size.
QPageLayout pageLayoutFor(const PreparedPage& page)
{
    // Sizes are stored already turned, so the layout stays portrait with no margins.
    return QPageLayout(QPageSize(page.sizeMm, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// A null image cannot be encoded, so one among the page images stops the save with the error
// below.
QByteArray pngOf(const QImage& img)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    if (!img.save(&b, "PNG"))
        throw EReportError(QStringLiteral("No se pudo guardar el informe: una imagen no pudo convertirse a PNG."));
    return out;
}

// Marked noreturn so that load can use it as a plain statement after each failed check.
[[noreturn]] void badFile(const QString& why)
{
    throw EReportError(QStringLiteral("El archivo no es un informe preparado válido: %1.").arg(why));
}

}  // namespace

std::vector<int> ParsePageRange(const QString& text, int pageCount)
{
    std::vector<int> out;
    std::set<int> seen;
    // Takes a one-based page, drops repeats and pages outside the report, and stores it
    // zero-based: "2,1-3" of 3 pages gives 1, 0, 2.
    const auto add = [&](int page) {
        if (page >= 1 && page <= pageCount && seen.insert(page).second) out.push_back(page - 1);
    };
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        for (int i = 1; i <= pageCount; ++i) add(i);
        return out;
    }
    // One number, or a number with a dash and an optional end. Six digits at most keep toInt from
    // overflowing.
    static const QRegularExpression item(QStringLiteral(R"(^\s*(\d{1,6})\s*(?:-\s*(\d{1,6})?\s*)?$)"));
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("Rango de páginas inválido: \"%1\". Escriba números de página y "
                                            "rangos separados por comas, por ejemplo 1,3-5.").arg(text));
    };
    for (const QString& part : t.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) throw invalid();
        const int from = m.captured(1).toInt();
        const bool isRange = part.contains(QLatin1Char('-'));
        // An open range runs to the last page: "3-" of 5 pages has to = 5 and gives indexes 2, 3
        // and 4.
        const int to = !isRange ? from : (m.captured(2).isEmpty() ? pageCount : m.captured(2).toInt());
        if (from == 0 || (isRange && to < from)) throw invalid();
        // The end is capped first, so "1-999999" on a short report does not loop through pages
        // that do not exist.
        for (int p = from; p <= std::min(to, pageCount); ++p) add(p);
    }
    return out;
}

// An index outside the report paints nothing. Both sides of the page size must be above zero,
// because the scale divides by them.
void PreparedReport::paintPage(QPainter& p, int index, const QRectF& target) const
{
    if (index < 0 || index >= count()) return;
    const PreparedPage& page = pages[index];
    p.save();
    p.translate(target.topLeft());
    // A page 210 mm wide is 21000 units, so a target 794 pixels wide gives a scale of about
    // 0.0378. The two axes are scaled apart, which absorbs the rounding of the target.
    p.scale(target.width() / (page.sizeMm.width() * kPictureUnitsPerMm),
            target.height() / (page.sizeMm.height() * kPictureUnitsPerMm));
    page.drawing.play(p);
    p.restore();
}

QImage PreparedReport::renderPage(int index, double dpi) const
{
    if (index < 0 || index >= count()) return {};
    const QSizeF mm = pages[index].sizeMm;
    // Millimetres to inches to pixels: 210 x 297 mm at 96 dpi gives 794 x 1123.
    QImage img(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    if (img.isNull()) return {};  // too small to show or too large to hold
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels, and the page draws no paper of its own.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the rounded image size, not the exact page size, so the page reaches the last
    // pixel on each side.
    paintPage(p, index, QRectF(0, 0, img.width(), img.height()));
    return img;
}

void PreparedReport::exportPdf(const QString& fileName, int resolution) const
{
    if (pages.empty()) throw EReportError(QStringLiteral("El informe no tiene páginas para exportar."));
    QPdfWriter writer(fileName);
    writer.setResolution(resolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quelvix"));
    // The first page's layout must be in place before the painter begins, since begin opens that
    // page.
    writer.setPageLayout(pageLayoutFor(pages[0]));
    QPainter p;
    if (!p.begin(&writer))
        throw EReportError(QStringLiteral("No se pudo crear el archivo PDF \"%1\".").arg(fileName));
    for (int i = 0; i < count(); ++i) {
        if (i > 0) {
            // The layout applies to the page that newPage starts, so it is set first.
            writer.setPageLayout(pageLayoutFor(pages[i]));
            writer.newPage();
        }
        const QSizeF mm = pages[i].sizeMm;
        paintPage(p, i, QRectF(0, 0, mm.width() / 25.4 * resolution, mm.height() / 25.4 * resolution));
    }
    if (!p.end()) throw EReportError(QStringLiteral("No se pudo escribir el archivo PDF \"%1\".").arg(fileName));
}

void PreparedReport::print(QPrinter& printer, const QString& pageText, int copies) const
{
    // A malformed list leaves here as the parser's EConvertError; a valid one that names no
    // existing page gives the error below.
    const std::vector<int> list = ParsePageRange(pageText, count());
    if (list.empty()) throw EReportError(QStringLiteral("No hay páginas para imprimir."));
    copies = std::max(1, copies);
    // A printer that makes copies itself gets one job; otherwise the pages are sent again.
    int passes = copies;
    if (copies > 1 && printer.supportsMultipleCopies()) {
        printer.setCopyCount(copies);
        passes = 1;
    }
    if (printer.docName().isEmpty()) printer.setDocName(title);
    // Coordinates start at the paper's corner instead of the printable area, which is where page
    // drawings start.
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutFor(pages[list[0]]));
    QPainter p;
    if (!p.begin(&printer)) throw EReportError(QStringLiteral("No se pudo iniciar la impresión."));
    bool firstSheet = true;
    for (int pass = 0; pass < passes; ++pass)
        for (int index : list) {
            // Beginning the painter already opened the first sheet, so newPage comes before the
            // later ones. The flag sits outside both loops because a second pass must also start
            // on a new sheet.
            if (!firstSheet) {
                printer.setPageLayout(pageLayoutFor(pages[index]));
                if (!printer.newPage()) throw EReportError(QStringLiteral("La impresora no aceptó una página nueva."));
            }
            firstSheet = false;
            // The size is read back from the printer, so the drawing fills the layout the printer
            // really holds.
            const QRectF full = printer.pageLayout().fullRectPixels(printer.resolution());
            paintPage(p, index, QRectF(0, 0, full.width(), full.height()));
        }
    if (!p.end()) throw EReportError(QStringLiteral("La impresión no pudo completarse."));
}

void PreparedReport::save(QIODevice& out) const
{
    // Images are stored once however many pages show them (a logo on every page).
    QList<QImage> images;
    // Keyed by cacheKey, which copies of one QImage share. Equal pictures loaded separately have
    // different keys and are stored apart.
    QHash<qint64, quint32> imageIndex;
    std::vector<QList<quint32>> pageImages(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        for (const QImage& img : pages[i].drawing.images()) {
            auto it = imageIndex.constFind(img.cacheKey());
            if (it == imageIndex.constEnd()) {
                it = imageIndex.insert(img.cacheKey(), quint32(images.size()));
                images.append(img);
            }
            // Entry k is the file-wide index of the page's own image k. Repeats stay, because the
            // operations refer to images by their position in the page's list.
            pageImages[i].append(*it);
        }
    qint64 pixels = 0;
    for (const QImage& img : images) pixels += qint64(img.width()) * img.height();
    if (pixels > kMaxFilePixels)  // a file we could not read back
        throw EReportError(QStringLiteral("No se pudo guardar el informe: sus imágenes ocupan demasiado."));
    QByteArray payload;
    bytes::Writer w(payload);
    w.str(title.left(kMaxTitle));
    w.u32(quint32(images.size()));
    for (const QImage& img : images) w.data(pngOf(img));
    w.u32(quint32(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
        const PreparedPage& page = pages[i];
        w.f64(page.sizeMm.width());
        w.f64(page.sizeMm.height());
        w.u8(page.landscape);
        // Texts and boxes are written in pairs; the shorter list decides how many.
        const qsizetype texts = std::min(page.texts.size(), page.textBoxes.size());
        w.u32(quint32(texts));
        for (qsizetype k = 0; k < texts; ++k) {
            w.str(page.texts[k].left(kMaxText));
            const QRectF& box = page.textBoxes[k];
            // An infinite or NaN coordinate is stored as 0, so that one bad box does not make the
            // file unreadable.
            for (double v : {box.x(), box.y(), box.width(), box.height()}) w.f64(std::isfinite(v) ? v : 0.0);
        }
        w.u32(quint32(pageImages[i].size()));
        for (quint32 index : pageImages[i]) w.u32(index);
        w.data(page.drawing.operations());
    }
    QByteArray header(kMagic, sizeof kMagic);
    {
        // The stream writes into the header through its own buffer, so it ends before the digest
        // is appended. The header is then 8 + 4 + 8 + 32 = 52 bytes.
        QDataStream h(&header, QIODevice::Append);
        h.setVersion(QDataStream::Qt_6_4);
        h << kVersion << quint64(payload.size());
    }
    header += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    if (out.write(header) != header.size() || out.write(payload) != payload.size())
        throw EReportError(QStringLiteral("No se pudo guardar el informe: %1").arg(out.errorString()));
}

namespace {

PreparedReport readPayload(const QByteArray& payload)
{
    bytes::Reader r(payload);
    PreparedReport loaded;
    loaded.title = r.str(kMaxTitle);
    const quint32 imageCount = r.count(4, kMaxImages);
    QList<QImage> images;
    images.reserve(imageCount);
    qint64 pixels = 0;
    for (quint32 i = 0; i < imageCount; ++i) {
        images.append(DecodeStoredImage(r.data(quint32(kMaxFile)), kMaxPageImagePixels));
        pixels += qint64(images.last().width()) * images.last().height();
        if (pixels > kMaxFilePixels) bytes::Reader::bad(QStringLiteral("sus imágenes son demasiado grandes"));
    }
    // A page takes at least its two sizes, the orientation, two counts and its operations' length.
    const quint32 n = r.count(29, kMaxPages);
    // The 29 bytes above are 8 + 8 for the sizes, 1 for the orientation and 4 for each of the two
    // counts and the length.
    loaded.pages.resize(n);
    for (quint32 i = 0; i < n; ++i) {
        PreparedPage& page = loaded.pages[i];
        try {
            const double w = r.num(0, kMaxPaperMm), h = r.num(0, kMaxPaperMm);
            if (w < 1 || h < 1) bytes::Reader::bad(QStringLiteral("tiene un tamaño imposible"));
            page.sizeMm = QSizeF(w, h);
            page.landscape = r.flag();
            // The smallest text is its 4-byte length and the four 8-byte numbers of its box.
            const quint32 texts = r.count(4 + 32, kMaxPageTexts);
            page.texts.reserve(texts);
            page.textBoxes.reserve(texts);
            for (quint32 k = 0; k < texts; ++k) {
                page.texts.append(r.str(kMaxText));
                const double x = r.num(), y = r.num(), bw = r.num();
                page.textBoxes.append(QRectF(x, y, bw, r.num()));
            }
            const quint32 used = r.count(4, imageCount);
            QList<QImage> own;
            own.reserve(used);
            for (quint32 k = 0; k < used; ++k) {
                const quint32 index = r.u32();
                if (index >= imageCount) bytes::Reader::bad(QStringLiteral("una imagen no existe"));
                // Rebuilds the page's own image list in its stored order, which is what the
                // operations' indexes point into. The QImage copies share their pixels.
                own.append(images[index]);
            }
            page.drawing = DisplayList::fromOperations(r.data(quint32(kMaxFile)), std::move(own));
        } catch (const bytes::BadData& e) {
            // Adds the page number, counted from 1, to the reason given by the reader.
            throw bytes::BadData{QStringLiteral("la página %1 es incorrecta (%2)").arg(i + 1).arg(e.why)};
        }
    }
    // Bytes left over mean that the counts and the content disagree, so the file is refused.
    if (!r.atEnd()) bytes::Reader::bad(QStringLiteral("tiene datos de más"));
    return loaded;
}

}  // namespace

void PreparedReport::load(QIODevice& in)
{
    const QByteArray magic = in.read(sizeof kMagic);
    if (magic != QByteArray(kMagic, sizeof kMagic)) badFile(QStringLiteral("no tiene la marca de informe de Quelvix"));
    // QDataStream does not read ahead, so the plain reads of the digest and payload below continue
    // right after the length.
    QDataStream h(&in);
    h.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    quint64 length = 0;
    h >> version >> length;
    if (h.status() != QDataStream::Ok) badFile(QStringLiteral("está truncado"));
    if (version != kVersion) badFile(QStringLiteral("su versión (%1) no es conocida").arg(version));
    if (length > quint64(kMaxFile)) badFile(QStringLiteral("declara un tamaño excesivo"));
    // The 32 bytes are the digest that precedes the payload. Checking here avoids a large read for
    // a short file; a sequential device cannot tell its size and is checked after reading.
    if (!in.isSequential() && qint64(length) > in.bytesAvailable() - 32) badFile(QStringLiteral("está truncado"));
    const QByteArray digest = in.read(32);
    const QByteArray payload = in.read(qint64(length));
    if (digest.size() != 32 || payload.size() != qint64(length)) badFile(QStringLiteral("está truncado"));
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != digest)
        badFile(QStringLiteral("su contenido está dañado"));
    // The assignment happens after readPayload returns, so a failure while parsing leaves the
    // current pages and title in place.
    try {
        *this = readPayload(payload);
    } catch (const bytes::BadData& e) {
        badFile(e.why);
    }
}

void PreparedReport::saveToFile(const QString& fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit. If save throws, the
    // earlier file stays as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EReportError(QStringLiteral("No se pudo crear \"%1\": %2").arg(fileName, f.errorString()));
    save(f);
    if (!f.commit()) throw EReportError(QStringLiteral("No se pudo guardar \"%1\": %2").arg(fileName, f.errorString()));
}

void PreparedReport::loadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("No se pudo abrir \"%1\": %2").arg(fileName, f.errorString()));
    if (f.size() > kMaxFile) badFile(QStringLiteral("es demasiado grande"));
    load(f);
}

}  // namespace qx
