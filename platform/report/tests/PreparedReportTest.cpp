// Prepared pages: page ranges, the file format and its refusal of damaged files, printing
// through QPrinter and a page rendered to PNG.
#include "TestTable.h"

#include "platform/report/Report.h"
#include "platform/report/StrictBytes.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Prepares a small five-page report and uses it as the known good value for saving, loading,
// rendering and printing. Its bytes are also the base for damaged files, while forged ones are
// built field by field and sealed with a correct header, so that the reader's content checks are
// reached and not just its checksum. Page range parsing is tested by itself, without the fixture.
class PreparedReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qxtest::ensureApp(); }

    // Five numbered pages with a line, a barcode and a picture, so every kind is in the file.
    static PreparedReport fivePages()
    {
        qxtest::TestTable t("T.Q", {"n"});
        for (int i = 1; i <= 5; ++i) t.add({Variant(i)});
        TfrReport r;
        r.Title = "Prueba";
        TfrPage* page = r.addPage();
        auto* b = page->create<TfrBandView>("B", btMasterData);
        b->setBounds(0, 0, 0, 100);
        // Five rows with a page break after each band give the five pages; |= keeps the flags the
        // band already has.
        b->flags |= flBandNewPageAfter;
        b->dataSetName = "T";
        auto* m = page->create<TfrMemoView>("M");
        m->setBounds(0, 0, 300, 28);
        m->font.size = 24;
        m->setText("Hoja [T.Q.n] de cinco");
        auto* l = page->create<TfrLineView>("L");
        l->setBounds(0, 30, 500, 0);
        auto* bc = page->create<TfrBarCodeView>("CodigoDeBarra");
        bc->setBounds(0, 35, 300, 40);
        bc->setText("3070000000100201234567890123452026123");
        auto* pic = page->create<TfrPictureView>("Logo");
        pic->setBounds(320, 35, 100, 50);
        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        pic->setImage(img);
        r.addDataSet("T")->setData(&t);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
        // Returned by value: the pages are copied out before the report and its table go out of
        // scope.
        return r.prepared();
    }
};


}  // namespace

// Ranges are written from 1 and returned from 0. For "2-3,3,1-2" the result grows as 1, 2, then 3
// is skipped as already taken, then 0 is added and 2 skipped, giving {1, 2, 0}. Blank text means
// all pages.
TEST(PageRange, ParsesListsAndRanges)
{
    struct Case {
        const char* text;
        int count;
        std::vector<int> pages;  // zero-based
    } cases[] = {
        {"", 3, {0, 1, 2}},
        {"  ", 2, {0, 1}},
        {"1,3-5", 6, {0, 2, 3, 4}},
        {"2", 5, {1}},
        {" 5 , 1 ", 5, {4, 0}},   // the order written
        {"2-3,3,1-2", 5, {1, 2, 0}},  // each page once
        {"4-", 6, {3, 4, 5}},     // to the last page
        {"3-9", 4, {2, 3}},       // beyond the end is dropped
        {"7", 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePageRange(c.text, c.count), c.pages) << c.text;
    // A page beyond the end is no error ("7" of 4 gives an empty list), but page 0, a descending
    // range or an empty item is. The end of a range may be left open, as in "4-", the start may
    // not, as in "-2".
    for (const char* bad : {"a", "1;2", "0", "3-1", "1,,2", "-2", "1-2-3", "1.5", "9999999"}) {
        try {
            ParsePageRange(bad, 5);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Rango de páginas inválido"))) << bad;
        }
    }
}

TEST_F(PreparedReportTest, FileRoundTripKeepsPagesAndDrawings)
{
    const PreparedReport in = fivePages();
    ASSERT_EQ(in.count(), 5);
    EXPECT_EQ(in.pages[3].texts, QStringList({"Hoja 4 de cinco", "3070000000100201234567890123452026123"}));
    const QString file = qxtest::tempDir() + "/cinco.qxi";
    in.saveToFile(file);

    PreparedReport out;
    out.loadFromFile(file);
    ASSERT_EQ(out.count(), 5);
    EXPECT_EQ(out.title, "Prueba");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out.pages[i].texts, in.pages[i].texts);
        EXPECT_EQ(out.pages[i].textBoxes, in.pages[i].textBoxes);
        EXPECT_EQ(out.pages[i].sizeMm, in.pages[i].sizeMm);
    }
    // Compares the drawings through their pixels, which the field checks above do not cover.
    EXPECT_EQ(out.renderPage(2, 60), in.renderPage(2, 60));

    const QImage png = in.renderPage(0, 96);
    ASSERT_TRUE(png.save(qxtest::tempDir() + "/pagina1.png"));
}

TEST_F(PreparedReportTest, DamagedFilesAreRefusedWithAClearMessage)
{
    QByteArray good;
    {
        QBuffer b(&good);
        b.open(QIODevice::WriteOnly);
        fivePages().save(b);
    }
    QByteArray flipped = good;
    // XOR with a nonzero value is sure to change the byte, and the size stays the same, so the
    // file fails as damaged and not as truncated.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5A);
    QByteArray badVersion = good;
    badVersion[11] = 9;
    // Well-sealed files (length and checksum right) whose content is forged.
    QByteArray hugeList;  // a text list of four thousand million entries
    {
        QByteArray payload;
        bytes::Writer w(payload);
        w.str("x");
        w.u32(0);  // images
        w.u32(1);  // pages
        w.f64(210);
        w.f64(297);
        w.u8(0);
        w.u32(0xFFFFFFFF);  // texts
        // Some bytes follow the count, yet the expected message is that the list is too long: the
        // count must be refused by its limit, before entries are read.
        payload += QByteArray(64, 0);
        hugeList = qxtest::sealedReport(payload);
    }
    // Builds a sealed file with one page around the given drawing operations. Fields must be
    // written in the order the reader takes them: title, image count and table, page count, page
    // size, texts, page images, operations.
    const auto page = [](const std::function<void(bytes::Writer&)>& ops, quint32 images = 0,
                         const std::function<void(bytes::Writer&)>& imageTable = {}) {
        QByteArray payload;
        bytes::Writer w(payload);
        w.str(QStringLiteral("x"));
        w.u32(images);
        // The default is an empty std::function, and calling that would throw.
        if (imageTable) imageTable(w);
        w.u32(1);
        w.f64(210);
        w.f64(297);
        w.u8(0);
        w.u32(0);  // texts
        w.u32(0);  // images of the page
        // The operations go to a buffer of their own first, because they are stored as one data
        // block.
        QByteArray opBytes;
        bytes::Writer o(opBytes);
        ops(o);
        w.data(opBytes);
        return qxtest::sealedReport(payload);
    };
    // Declares n rectangles but writes the four numbers of just one. So 50,000,000 fails on the
    // limit, 900,000 passes the limit and runs out of bytes, and with n = 1 the value v itself is
    // judged.
    const auto rects = [](quint32 n, double v) {
        // Captured by copy, since the returned function runs after n and v are gone.
        return [=](bytes::Writer& o) {
            o.u8(32);
            o.u32(n);
            for (int i = 0; i < 4; ++i) o.f64(v);
        };
    };
    // A PNG that says it is 60000 x 60000 pixels, its header checksum right.
    QByteArray hugePng;
    {
        QBuffer b(&hugePng);
        b.open(QIODevice::WriteOnly);
        QImage(1, 1, QImage::Format_RGB32).save(&b, "PNG");
        // The CRC-32 that PNG uses, bit by bit. 0u - (c & 1) is all ones when the low bit is set
        // and zero otherwise, so the polynomial is applied only in the first case.
        const auto crc32 = [](const QByteArray& d) {
            quint32 c = 0xffffffffu;
            for (char ch : d) {
                c ^= quint8(ch);
                for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
            }
            return ~c;
        };
        QByteArray dims;
        QDataStream(&dims, QIODevice::WriteOnly) << quint32(60000) << quint32(60000);
        // In a PNG the IHDR type starts at byte 12, width and height fill bytes 16 to 23, and the
        // checksum starts at 29. It covers type and data, 4 + 13 = 17 bytes. QDataStream writes
        // big-endian by default, as PNG requires.
        hugePng.replace(16, 8, dims);
        QByteArray crc;
        QDataStream(&crc, QIODevice::WriteOnly) << crc32(hugePng.mid(12, 17));
        hugePng.replace(29, 4, crc);
    }
    // A path that declares 900,000 elements and carries the bytes of one, so reading has to stop
    // at the end of the data.
    QByteArray pathTooLong;
    {
        QByteArray ops;
        bytes::Writer o(ops);
        o.u8(35);  // path
        o.u8(0);
        o.u32(900000);  // elements it does not have
        o.u8(0);
        o.f64(1);
        o.f64(1);
        pathTooLong = page([&](bytes::Writer& w) {
            for (char c : ops) w.u8(quint8(c));
        });
    }
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"empty", QByteArray(), "no tiene la marca"},
        {"other file", QByteArray("%PDF-1.4 not a report"), "no tiene la marca"},
        {"header only", good.left(10), "truncado"},
        {"truncated", good.left(good.size() - 100), "truncado"},
        {"one byte short", good.chopped(1), "truncado"},
        {"flipped byte", flipped, "dañado"},
        {"unknown version", badVersion, "versión"},
        {"huge list", hugeList, "demasiado larga"},
        {"unknown operation", page([](bytes::Writer& o) { o.u8(99); }), "no es conocida"},
        {"rectangles beyond the limit", page(rects(50'000'000, 1)), "demasiado larga"},
        {"rectangles beyond the bytes", page(rects(900'000, 1)), "truncado"},
        {"not a number", page(rects(1, std::nan(""))), "fuera de rango"},
        {"infinite", page(rects(1, HUGE_VAL)), "fuera de rango"},
        {"path elements beyond the bytes", pathTooLong, "truncado"},
        {"image that is not there", page([](bytes::Writer& o) {
             // Draws image 0 of a file whose image table is empty, so even the lowest index is out
             // of range.
             o.u8(38);
             for (int i = 0; i < 4; ++i) o.f64(0);
             o.u32(0);
         }), "no existe"},
        {"image not a PNG", page([](bytes::Writer&) {}, 1, [](bytes::Writer& w) { w.data("GIF89a...."); }), "ilegible"},
        {"image too large", page([](bytes::Writer&) {}, 1, [&](bytes::Writer& w) { w.data(hugePng); }),
         "demasiado grande"},
        {"pen with an empty dash pattern", page([](bytes::Writer& o) {
             o.u8(1);
             o.u8(Qt::CustomDashLine);
             o.f64(1);
             o.u8(Qt::SolidPattern);
             for (int i = 0; i < 4; ++i) o.u16(0);
             // Gives 1 for i = 0, 4 and 8 and 0 elsewhere: a 3 x 3 identity matrix, row by row.
             for (int i = 0; i < 9; ++i) o.f64(i % 4 == 0);
             o.u8(0);
             o.u8(0);
             o.f64(2);
             o.u8(0);
             // No dash entries follow, although the style above is a custom dash line, which needs
             // them.
             o.u32(0);
             o.f64(0);
         }), "discontinuo"},
        {"operation cut short", page([](bytes::Writer& o) { o.u8(34); o.f64(1); }), "truncado"},
    };
    for (const Case& c : cases) {
        // Starts from a filled report, so the count below shows that a refused load leaves the old
        // pages in place.
        PreparedReport r = fivePages();
        // QBuffer needs a writable array and the case is const, hence the copy.
        QByteArray bytes = c.bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        try {
            r.load(b);
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("El archivo no es un informe preparado válido")))
                << c.what;
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << c.what << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(r.count(), 5) << "the report was changed by a refused file: " << c.what;
    }
    PreparedReport r;
    EXPECT_THROW(r.loadFromFile(qxtest::tempDir() + "/no-existe.qxi"), EReportError);
}

TEST_F(PreparedReportTest, PrintsPageRangesAndCopiesThroughQPrinter)
{
    const PreparedReport rep = fivePages();
    const QString pdf = qxtest::tempDir() + "/impreso.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    rep.print(printer, "4,2", 2);
    // "9" is a well-formed range, so it parses, but it selects none of the five pages and printing
    // throws.
    EXPECT_THROW(rep.print(printer, "9", 1), EReportError);  // no page in range
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    const QStringList pages = qxtest::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 4);
    // Pages come in the order written, and copies repeat the whole set: 4, 2, 4, 2 and not 4, 4,
    // 2, 2.
    const char* expected[] = {"Hoja 4", "Hoja 2", "Hoja 4", "Hoja 2"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pages[i].contains(expected[i])) << i << ": " << pages[i].toStdString();

    // The report's own entry point answers false with the reason instead of throwing.
    TfrReport r;
    // Ready pages are assigned directly, so this report prints without a layout or PrepareReport.
    r.prepared() = rep;
    r.printer().setOutputFormat(QPrinter::PdfFormat);
    r.printer().setOutputFileName(qxtest::tempDir() + "/impreso2.pdf");
    EXPECT_TRUE(r.PrintPreparedReport("1-2", 1));
    EXPECT_FALSE(r.PrintPreparedReport("x", 1));
    // The parser's own message comes through in LastError.
    EXPECT_TRUE(r.LastError().startsWith(QStringLiteral("Rango de páginas inválido")));
}
