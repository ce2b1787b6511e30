// A two-page listing looks as it did when its reference images were taken: in the PDF and in
// the preview, page by page.
#include "PageImages.h"
#include "TestTable.h"

#include "platform/core/DateTime.h"
#include "platform/report/Report.h"

#include <gtest/gtest.h>

using namespace qx;
using qxtest::TestTable;

namespace {

// Lays out a listing with header, data, summary and footer bands, feeds it 80 computed rows and
// compares both resulting pages with stored images. The preview is compared first and needs no
// outside program; the PDF is then exported, turned into images and compared in the same way. Both
// use this resolution, and images of another size are reported as different, so changing it calls
// for new reference images.
constexpr int kDpi = 100;

// Views are placed in page coordinates, not relative to a band: the Data band spans 40 to 52 and
// its texts start at 41. Move a band and its views together.
void buildListing(TfrReport& r)
{
    TfrPage* page = r.addPage();
    auto band = [&](const char* name, int type, double top, double h) {
        auto* b = page->create<TfrBandView>(QString::fromLatin1(name), type);
        b->setBounds(0, top, 0, h);
        return b;
    };
    auto text = [&](double left, double top, double w, const QString& t, const QString& fmt = {}) {
        auto* m = page->create<TfrMemoView>();
        m->setBounds(left, top, w, 10);
        m->setText(t);
        m->format = fmt;
        return m;
    };
    band("Header", btPageHeader, 0, 30);
    TfrMemoView* title = text(0, 5, 300, "[Titulo]");
    title->font.size = 14;
    title->font.bold = true;
    // A literal date, since today's date would change the image on each run.
    text(420, 5, 107, "Emitido el 02/03/2026")->align = TfrHAlign::Right;
    page->create<TfrLineView>()->setBounds(0, 25, 527, 0);
    band("Data", btMasterData, 40, 12)->dataSetName = QStringLiteral("Lista");
    text(0, 41, 80, "[Pacientes.Lista.\"DNI\"]");
    text(90, 41, 260, "[Pacientes.Lista.\"Nombre\"]");
    text(360, 41, 70, "[Pacientes.Lista.\"Alta\"]", QStringLiteral("dd/mm/yyyy"))->align = TfrHAlign::Center;
    text(440, 41, 87, "[Pacientes.Lista.\"Saldo\"]", QStringLiteral("#,##0.00"))->align = TfrHAlign::Right;
    band("Resumen", btReportSummary, 60, 40)->flags = 61;
    TfrMemoView* note = text(0, 62, 300,
                             "Los saldos incluyen las prestaciones facturadas hasta el cierre del mes anterior y "
                             "los pagos recibidos en la caja del consultorio. [Pacientes.Lista.\"Nombre\"] cierra "
                             "la lista.");
    note->flags = flStretched | flWordWrap;
    note->font.italic = true;
    note->font.family = QStringLiteral("Times New Roman");
    band("Footer", btPageFooter, 100, 20);
    text(400, 105, 127, QStringLiteral("Página [PAGE#]"))->align = TfrHAlign::Right;
    r.setVariable(QStringLiteral("Titulo"), QStringLiteral("Listado de pacientes"));
}

}  // namespace

TEST(PageImageTest, ListingLooksAsItsReferencePagesInPdfAndPreview)
{
    qxtest::ensureApp();
    TestTable rows("Pacientes.Lista", {"DNI", "Nombre", "Alta", "Saldo"});
    // Every value derives from i, so the pages repeat exactly. Row i = 3 has DNI 20023757, date
    // 10/01/2020 and balance 3030.75 - 3000 = 30.75; the three rows before it are negative, so
    // both signs are drawn.
    for (int i = 0; i < 80; ++i)
        rows.add({Variant(20000000 + i * 7919), Variant(QStringLiteral("Paciente número %1 de la lista").arg(i + 1)),
                  Variant::FromDateTime(EncodeDate(2020, 1, 1) + i * 3), Variant::FromCurrency(i * 1010.25 - 3000)});
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("Lista"))->setData(&rows);
    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    ASSERT_EQ(r.prepared().count(), 2);

    for (int i = 0; i < 2; ++i) {
        // The name selects the reference image and also names the copy saved for this run.
        const QString name = QStringLiteral("listado-vista-%1").arg(i + 1);
        const QString diff = qxtest::compareWithReference(qxtest::previewImage(r.prepared(), i, kDpi),
                                                          QStringLiteral(":/paginas/%1.png").arg(name), name);
        EXPECT_TRUE(diff.isEmpty()) << "preview page " << i + 1 << ": " << diff.toStdString();
    }

    // Skipping ends the test here, after the preview pages have been compared.
    if (!qxtest::hasPdfToPpm()) GTEST_SKIP() << "pdftoppm no está instalado";
    const QString pdf = qxtest::tempDir() + QStringLiteral("/listado-imagenes.pdf");
    r.prepared().exportPdf(pdf);
    const QList<QImage> pages = qxtest::pdfPageImages(pdf, kDpi);
    // Must stop the test on a mismatch: if pdftoppm fails the list is empty, and pages[i] below
    // would be out of range.
    ASSERT_EQ(pages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("listado-pdf-%1").arg(i + 1);
        const QString diff = qxtest::compareWithReference(pages[i], QStringLiteral(":/paginas/%1.png").arg(name), name);
        EXPECT_TRUE(diff.isEmpty()) << "PDF page " << i + 1 << ": " << diff.toStdString();
    }
}
