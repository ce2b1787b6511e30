#include "platform/report/PreparedReport.h"

#include <QCryptographicHash>
#include <QDataStream>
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
constexpr quint32 kVersion = 1;
constexpr quint32 kMaxPages = 100000;
constexpr qint64 kMaxFile = qint64(1) << 30;
constexpr double kMaxPaperMm = 5000;

QPageLayout pageLayoutFor(const PreparedPage& page)
{
    // Sizes are stored already turned, so the layout stays portrait with no margins.
    return QPageLayout(QPageSize(page.sizeMm, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Qt's container operators reserve whatever count a stream declares; a list is read here only
// when the bytes left could hold that many elements.
template <class T> bool readList(QDataStream& s, QList<T>& out, qint64 minElementBytes)
{
    quint32 n = 0;
    s >> n;
    if (s.status() != QDataStream::Ok || qint64(n) * minElementBytes > s.device()->bytesAvailable()) return false;
    out.clear();
    out.reserve(qsizetype(n));
    for (quint32 i = 0; i < n; ++i) {
        T item;
        s >> item;
        if (s.status() != QDataStream::Ok) return false;
        out.append(std::move(item));
    }
    return true;
}

[[noreturn]] void badFile(const QString& why)
{
    throw EReportError(QStringLiteral("El archivo no es un informe preparado válido: %1.").arg(why));
}

}  // namespace

std::vector<int> ParsePageRange(const QString& text, int pageCount)
{
    std::vector<int> out;
    std::set<int> seen;
    const auto add = [&](int page) {
        if (page >= 1 && page <= pageCount && seen.insert(page).second) out.push_back(page - 1);
    };
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        for (int i = 1; i <= pageCount; ++i) add(i);
        return out;
    }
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
        const int to = !isRange ? from : (m.captured(2).isEmpty() ? pageCount : m.captured(2).toInt());
        if (from == 0 || (isRange && to < from)) throw invalid();
        for (int p = from; p <= std::min(to, pageCount); ++p) add(p);
    }
    return out;
}

void PreparedReport::paintPage(QPainter& p, int index, const QRectF& target) const
{
    if (index < 0 || index >= count()) return;
    const PreparedPage& page = pages[index];
    // Playing a picture scales it by the device's resolution over the picture's own; undo that,
    // the target already says how big the page is.
    const QPaintDevice* dev = p.device();
    const double fx = dev ? double(page.picture.logicalDpiX()) / dev->logicalDpiX() : 1.0;
    const double fy = dev ? double(page.picture.logicalDpiY()) / dev->logicalDpiY() : 1.0;
    p.save();
    p.translate(target.topLeft());
    p.scale(target.width() / (page.sizeMm.width() * kPictureUnitsPerMm) * fx,
            target.height() / (page.sizeMm.height() * kPictureUnitsPerMm) * fy);
    p.drawPicture(0, 0, page.picture);
    p.restore();
}

QImage PreparedReport::renderPage(int index, double dpi) const
{
    if (index < 0 || index >= count()) return {};
    const QSizeF mm = pages[index].sizeMm;
    QImage img(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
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
    writer.setPageLayout(pageLayoutFor(pages[0]));
    QPainter p;
    if (!p.begin(&writer))
        throw EReportError(QStringLiteral("No se pudo crear el archivo PDF \"%1\".").arg(fileName));
    for (int i = 0; i < count(); ++i) {
        if (i > 0) {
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
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutFor(pages[list[0]]));
    QPainter p;
    if (!p.begin(&printer)) throw EReportError(QStringLiteral("No se pudo iniciar la impresión."));
    bool firstSheet = true;
    for (int pass = 0; pass < passes; ++pass)
        for (int index : list) {
            if (!firstSheet) {
                printer.setPageLayout(pageLayoutFor(pages[index]));
                if (!printer.newPage()) throw EReportError(QStringLiteral("La impresora no aceptó una página nueva."));
            }
            firstSheet = false;
            const QRectF full = printer.pageLayout().fullRectPixels(printer.resolution());
            paintPage(p, index, QRectF(0, 0, full.width(), full.height()));
        }
    if (!p.end()) throw EReportError(QStringLiteral("La impresión no pudo completarse."));
}

void PreparedReport::save(QIODevice& out) const
{
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << title << quint32(pages.size());
        for (const PreparedPage& page : pages) {
            const QByteArray pic(page.picture.data(), page.picture.size());
            s << page.sizeMm.width() << page.sizeMm.height() << page.landscape << pic << page.texts << page.textBoxes;
        }
    }
    QByteArray header(kMagic, sizeof kMagic);
    {
        QDataStream h(&header, QIODevice::Append);
        h.setVersion(QDataStream::Qt_6_4);
        h << kVersion << quint64(payload.size());
    }
    header += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    if (out.write(header) != header.size() || out.write(payload) != payload.size())
        throw EReportError(QStringLiteral("No se pudo guardar el informe: %1").arg(out.errorString()));
}

void PreparedReport::load(QIODevice& in)
{
    const QByteArray magic = in.read(sizeof kMagic);
    if (magic != QByteArray(kMagic, sizeof kMagic)) badFile(QStringLiteral("no tiene la marca de informe de Quelvix"));
    QDataStream h(&in);
    h.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    quint64 length = 0;
    h >> version >> length;
    if (h.status() != QDataStream::Ok) badFile(QStringLiteral("está truncado"));
    if (version != kVersion) badFile(QStringLiteral("su versión (%1) no es conocida").arg(version));
    if (length > quint64(kMaxFile)) badFile(QStringLiteral("declara un tamaño excesivo"));
    if (!in.isSequential() && qint64(length) > in.bytesAvailable() - 32) badFile(QStringLiteral("está truncado"));
    const QByteArray digest = in.read(32);
    const QByteArray payload = in.read(qint64(length));
    if (digest.size() != 32 || payload.size() != qint64(length)) badFile(QStringLiteral("está truncado"));
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != digest)
        badFile(QStringLiteral("su contenido está dañado"));

    QDataStream s(payload);
    s.setVersion(QDataStream::Qt_6_4);
    PreparedReport loaded;
    quint32 n = 0;
    s >> loaded.title >> n;
    // A page takes at least its two sizes, the orientation and three counts.
    if (s.status() != QDataStream::Ok || n > kMaxPages || qint64(n) * 29 > s.device()->bytesAvailable())
        badFile(QStringLiteral("la lista de páginas es incorrecta"));
    loaded.pages.resize(n);
    for (quint32 i = 0; i < n; ++i) {
        PreparedPage& page = loaded.pages[i];
        double w = 0, hgt = 0;
        QByteArray pic;
        s >> w >> hgt >> page.landscape >> pic;
        if (s.status() != QDataStream::Ok || !readList(s, page.texts, 4) || !readList(s, page.textBoxes, 32))
            badFile(QStringLiteral("la página %1 está incompleta").arg(i + 1));
        if (!(w > 0 && w <= kMaxPaperMm && hgt > 0 && hgt <= kMaxPaperMm))
            badFile(QStringLiteral("la página %1 tiene un tamaño imposible").arg(i + 1));
        if (page.textBoxes.size() != page.texts.size())
            badFile(QStringLiteral("los textos de la página %1 no concuerdan").arg(i + 1));
        page.sizeMm = QSizeF(w, hgt);
        if (!pic.isEmpty()) {
            page.picture.setData(pic.constData(), uint(pic.size()));
            if (page.picture.isNull()) badFile(QStringLiteral("el dibujo de la página %1 es ilegible").arg(i + 1));
        }
    }
    if (!s.atEnd()) badFile(QStringLiteral("tiene datos de más"));
    *this = std::move(loaded);
}

void PreparedReport::saveToFile(const QString& fileName) const
{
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
