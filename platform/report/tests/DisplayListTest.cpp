// Pages recorded into our display list: drawn again they match the page drawn directly, and
// stored files that were tampered with (checksums made good again) are only ever refused.
#include "TestTable.h"

#include "platform/report/Barcode.h"
#include "platform/report/Report.h"
#include "platform/report/StrictBytes.h"

#include <QBitmap>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QScreen>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <random>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a single allocation beyond 1 GiB stops the program: the file reader
// must never ask for one, whatever a file declares.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=0"; }
#endif

using namespace qx;

namespace {

constexpr int kPageW = 10000, kPageH = 7000;  // a 100 x 70 mm page in hundredths of a millimetre

double screenDpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInch(); }

QImage sampleImage()
{
    QImage img(40, 20, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgba(x * 6, y * 12, 120, x < 5 ? 90 : 255));
    return img;
}

// What the report's views draw (memo text, line, filled rectangle, picture, barcode, rich text)
// and what a chart painted by application code may use.
void drawSample(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(420);
    font.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(font);
    p.setPen(QColor(20, 20, 90));
    p.drawText(QRectF(500, 200, 6000, 600), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Hoja de prueba, ñandú"));
    font.setUnderline(true);
    p.setFont(font);
    p.drawText(QRectF(500, 700, 4000, 600), Qt::AlignRight | Qt::AlignTop, QStringLiteral("Total $ 1.234,50"));
    // Boxes lower than a line, so each text is clipped to its box: the first loses the ends
    // of its descenders, the second has none to lose.
    font.setUnderline(false);
    p.setFont(font);
    p.drawText(QRectF(500, 6100, 4000, 440), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Ajuste y pago"));
    p.drawText(QRectF(500, 6550, 4000, 440), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Total 1.234"));
    font.setUnderline(true);
    p.setFont(font);
    QPen pen(Qt::blue);
    pen.setWidthF(35);
    p.setPen(pen);
    p.drawLine(QPointF(500, 1300), QPointF(9500, 1300));
    p.fillRect(QRectF(500, 1450, 2000, 800), QColor(200, 30, 30));
    p.drawImage(QRectF(2700, 1450, 1600, 800), sampleImage());
    PaintI2of5(p, QRectF(500, 2400, 4500, 700), QStringLiteral("30700000001002"), 3);

    QTextDocument doc;
    QFont docFont(QStringLiteral("DejaVu Sans"));
    docFont.setPointSizeF(9);
    doc.setDefaultFont(docFont);
    doc.setDocumentMargin(0);
    doc.setHtml(QStringLiteral("<p><b>Negrita</b> e <i>itálica</i>, <u>subrayada</u> y "
                               "<span style='color:#0a0; font-size:12pt'>verde grande</span></p>"
                               "<p align='justify'>Un párrafo justificado que ocupa más de una línea para que "
                               "sus espacios se estiren hasta el margen derecho del cuadro.</p>"
                               "<ul><li>primero</li><li style='background:#fe0'>resaltado</li></ul>"));
    const double pxPerUnit = screenDpi() / 2540.0;
    doc.setTextWidth(4500 * pxPerUnit);
    p.save();
    p.translate(500, 3300);
    p.scale(1 / pxPerUnit, 1 / pxPerUnit);
    doc.drawContents(&p);
    p.restore();

    // A chart as a paint callback would draw it.
    p.save();
    p.setClipRect(QRectF(5300, 1450, 4300, 5300));
    QLinearGradient grad(QPointF(5300, 1500), QPointF(9500, 3000));
    grad.setColorAt(0, Qt::yellow);
    grad.setColorAt(1, QColor(0, 90, 160));
    p.setBrush(grad);
    QPen dashed(QColor(80, 0, 80), 20, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(dashed);
    p.drawEllipse(QRectF(5400, 1500, 1800, 1400));
    p.drawPie(QRectF(7400, 1500, 1800, 1400), 30 * 16, 250 * 16);
    p.setBrush(QBrush(QColor(0, 120, 0), Qt::BDiagPattern));
    // Solid: Qt's raster engine starts a rounded rectangle's outline at another corner than the
    // path any other engine gets, so a dash pattern would fall elsewhere.
    p.setPen(QPen(QColor(80, 0, 80), 20));
    p.drawRoundedRect(QRectF(5400, 3100, 1800, 900), 200, 200);
    const QPointF tri[] = {{7500, 4000}, {9400, 4000}, {8450, 3100}};
    p.setPen(QPen(Qt::black, 12));
    p.setBrush(QColor(255, 128, 0, 160));
    p.drawPolygon(tri, 3);
    const QPointF zig[] = {{5400, 4300}, {6000, 4900}, {6600, 4300}, {7200, 4900}};
    p.drawPolyline(zig, 4);
    p.setPen(QPen(Qt::red, 60, Qt::SolidLine, Qt::RoundCap));
    p.drawPoints(zig, 4);
    p.setOpacity(0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 255));
    p.drawRect(QRectF(7600, 4300, 1500, 500));
    p.setOpacity(1);
    QPixmap tile(8, 8);
    tile.fill(Qt::white);
    {
        QPainter tp(&tile);
        tp.fillRect(0, 0, 4, 4, Qt::darkCyan);
    }
    p.drawTiledPixmap(QRectF(5400, 5100, 1500, 600), tile);
    p.drawPixmap(QRectF(7100, 5100, 600, 600), tile, QRectF(0, 0, 6, 6));
    QBitmap mask = QBitmap::fromImage(sampleImage().createAlphaMask());
    p.setPen(Qt::darkRed);
    p.drawPixmap(QRectF(7900, 5100, 800, 400), mask, QRectF(mask.rect()));
    // A vector picture handed to a picture view, played into the page.
    QPicture picture;
    {
        QPainter pp(&picture);
        pp.setRenderHint(QPainter::Antialiasing);
        pp.setPen(QPen(Qt::magenta, 3));
        pp.drawLine(0, 0, 40, 20);
        pp.drawEllipse(QRectF(0, 0, 40, 20));
    }
    p.save();
    p.translate(8800, 5100);
    p.scale(15, 15);
    p.drawPicture(0, 0, picture);
    p.restore();
    QPainterPath path;
    path.moveTo(5400, 6600);
    path.cubicTo(6000, 5900, 6800, 6900, 7400, 6200);
    path.lineTo(7400, 6600);
    path.closeSubpath();
    p.setBrush(QColor(150, 0, 0, 120));
    p.setPen(QPen(QColor(0, 0, 0), 10, Qt::CustomDashLine));
    p.drawPath(path);
    p.translate(8500, 6300);
    p.rotate(-20);
    p.scale(2540 / screenDpi(), 2540 / screenDpi());  // as a paint callback scales to screen pixels
    QFont pointFont(QStringLiteral("DejaVu Serif"));
    pointFont.setPointSizeF(10);
    p.setFont(pointFont);
    p.setPen(Qt::darkGreen);
    p.drawText(QPointF(-25, 0), QStringLiteral("Gráfico"));
    p.restore();
}

PreparedReport recordedSample()
{
    PageRecorder rec(QSize(kPageW, kPageH));
    QPainter p(&rec);
    drawSample(p);
    p.end();
    PreparedReport r;
    r.title = QStringLiteral("Muestra");
    PreparedPage page;
    page.sizeMm = QSizeF(kPageW / 100.0, kPageH / 100.0);
    page.drawing = rec.takeList();
    r.pages.push_back(std::move(page));
    return r;
}

QByteArray bytesOf(const PreparedReport& r)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    r.save(b);
    return out;
}


long maxRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

class DisplayListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qxtest::ensureApp(); }
};

}  // namespace

TEST_F(DisplayListTest, ReplayedPageMatchesThePageDrawnDirectly)
{
    // Stored and read back first, so the file format is in the comparison too.
    PreparedReport loaded;
    {
        QByteArray bytes = bytesOf(recordedSample());
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        loaded.load(b);
    }
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_GT(loaded.pages[0].drawing.operationCount(), 40);

    for (double dpi : {96.0, 200.0}) {
        const QImage replayed = loaded.renderPage(0, dpi);
        // The same drawing straight on an image of that size; its resolution stays the screen's,
        // which is what fonts in points were drawn for.
        QImage direct(replayed.size(), QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            QPainter p(&direct);
            p.scale(double(direct.width()) / kPageW, double(direct.height()) / kPageH);
            drawSample(p);
        }
        int differing = 0;
        QImage diff(direct.size(), QImage::Format_RGB32);
        diff.fill(Qt::white);
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x)
                if (direct.pixel(x, y) != replayed.pixel(x, y)) {
                    ++differing;
                    diff.setPixel(x, y, qRgb(255, 0, 0));
                }
        if (differing) {
            diff.save(qxtest::tempDir() + QStringLiteral("/muestra-diferencias-%1.png").arg(dpi));
            direct.save(qxtest::tempDir() + QStringLiteral("/muestra-directa-%1.png").arg(dpi));
            replayed.save(qxtest::tempDir() + QStringLiteral("/muestra-repetida-%1.png").arg(dpi));
        }
        EXPECT_EQ(differing, 0) << "at " << dpi << " dpi, of " << direct.width() * direct.height() << " pixels";
    }
}

TEST_F(DisplayListTest, RandomlyDamagedFilesAreRefusedOrRead)
{
    // Every kind of operation is in the file: the report's own pages and the sample page.
    PreparedReport rep = recordedSample();
    {
        qxtest::TestTable t("T.Q", {"n"});
        for (int i = 1; i <= 2; ++i) t.add({Variant(i)});
        TfrReport r;
        TfrPage* pg = r.addPage();
        auto* b = pg->create<TfrBandView>("B", btMasterData);
        b->setBounds(0, 0, 0, 100);
        b->dataSetName = "T";
        auto* m = pg->create<TfrMemoView>("M");
        m->setBounds(0, 0, 300, 28);
        m->setText("Fila [T.Q.n]");
        auto* rich = pg->create<TfrRichView>("R");
        rich->setBounds(0, 30, 300, 30);
        rich->html = QStringLiteral("<b>uno</b> <i>dos</i>");
        auto* pic = pg->create<TfrPictureView>("P");
        pic->setBounds(320, 0, 100, 50);
        pic->setImage(sampleImage());
        r.addDataSet("T")->setData(&t);
        ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
        for (PreparedPage& p : r.prepared().pages) rep.pages.push_back(p);
    }
    const QByteArray good = bytesOf(rep);
    const QByteArray payload = good.mid(52);
    ASSERT_EQ(qxtest::sealedReport(payload), good);

    // Fixed, so a failure repeats; QX_FUZZ_SEED explores other mutations by hand.
    std::mt19937 rng(qEnvironmentVariableIsSet("QX_FUZZ_SEED") ? qEnvironmentVariableIntValue("QX_FUZZ_SEED") : 20261221);
    const auto below = [&](qsizetype n) { return qsizetype(rng() % quint32(std::max<qsizetype>(1, n))); };
    const quint32 interesting[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 1000000, 1000001};
    const double numbers[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e9, 1e9, 0, -1, 2e-308};
    int refused = 0, read = 0;
    const long rssBefore = maxRssMb();
    // Damaged images make libpng complain on every round.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QElapsedTimer clock;
    clock.start();
    constexpr int kRounds = 20000;
    int round = 0;
    for (; round < kRounds && clock.elapsed() < 120'000; ++round) {
        QByteArray p = payload;
        for (int edits = 1 + int(rng() % 3); edits > 0 && p.size() >= 8; --edits) {
            switch (rng() % 6) {
            case 0: p[below(p.size())] = char(rng()); break;
            case 1: p[below(p.size())] = char(p[below(p.size())] ^ (1 << (rng() % 8))); break;
            case 2: {
                QByteArray v;
                QDataStream(&v, QIODevice::WriteOnly) << interesting[rng() % std::size(interesting)];
                p.replace(below(p.size() - 4), 4, v);
                break;
            }
            case 3: {
                QByteArray v;
                QDataStream(&v, QIODevice::WriteOnly) << numbers[rng() % std::size(numbers)];
                p.replace(below(p.size() - 8), 8, v);
                break;
            }
            case 4: p.truncate(below(p.size())); break;
            default: {
                const qsizetype at = below(p.size());
                p.insert(below(p.size()), p.mid(at, 1 + below(64)));
                break;
            }
            }
        }
        QByteArray file = qxtest::sealedReport(p);
        QBuffer b(&file);
        b.open(QIODevice::ReadOnly);
        PreparedReport r;
        try {
            r.load(b);
            ++read;
            // What was read must also draw.
            for (int i = 0; i < r.count(); ++i) r.renderPage(i, round % 16 ? 6 : 72);
        } catch (const EReportError&) {
            ++refused;
        }
    }
    qInstallMessageHandler(previous);
    const long grown = maxRssMb() - rssBefore;
    std::printf("[ fuzz     ] %d damaged files in %lld ms: %d refused, %d read; peak memory grew %ld MB\n", round,
                qint64(clock.elapsed()), refused, read, grown);
    EXPECT_EQ(round, kRounds) << "the time bound cut the loop short";
    EXPECT_GT(refused, kRounds / 2);
    EXPECT_LT(grown, 512);
}
