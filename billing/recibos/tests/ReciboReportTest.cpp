// The printed receipt read back from PDF with pdftotext: who paid with the D.N.I. above
// 1000000 and the insurer in quotes, the total in words and in figures ("$ ######0.00-" under
// the comma decimal separator), the currency name and the provider's licence.
#include "billing/recibos/tests/ReciboFixture.h"

#include "billing/recibos/URRecibo.h"

#include "framework/views/UFRBaseReport.h"

#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"

#include <QDir>
#include <QFile>
#include <QPrinter>

using namespace qx;
using namespace recibos_test;

namespace {

// Prints receipts to PDF and checks the text extracted from them. SetUp obtains one report, the
// test binds the receipt entity to it once, and print() then prints the receipt the entity stands
// on, so a Locate has to come before each call. TearDown destroys the report before the base
// fixture dismantles the broker and database behind its entities.
class ReciboReport : public ReciboFixture {
protected:
    std::unique_ptr<TFRBaseReport> report;

    void SetUp() override
    {
        ReciboFixture::SetUp();
        ReportBroker().addClass(TReporteRecibo::StaticClass());
        report = ReportBroker().getReport(QStringLiteral("Recibo"), TReportUse::ruNewest);
        // The class is registered just long enough to obtain an instance, so the shared broker is
        // left without it for later tests while the instance stays usable.
        ReportBroker().removeClass(TReporteRecibo::StaticClass());
    }
    void TearDown() override
    {
        report.reset();
        ReciboFixture::TearDown();
    }
    QString print(const char* name)
    {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // Removes the PDF of an earlier run, so that a failed print cannot pass by reading old
        // output.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        // Each receipt must fit on one page. Folding the white space afterwards lets the expected
        // sentences match across the line breaks of the layout.
        const QStringList pages = qxtest::pdfPages(pdf);
        EXPECT_EQ(pages.size(), 1);
        // pdftotext gives the "fi" ligature of the font as one character.
        return pages.value(0).simplified().replace(QChar(0xFB01), QStringLiteral("fi"));
    }
};

}  // namespace

TEST_F(ReciboReport, PrintsWhoPaidTheTotalInWordsAndFiguresAndTheLicence)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    addRow(20111222, "Gómez", "Ana");
    // Exactly 1000000 is the boundary: the D.N.I. is printed from 1000001 upwards.
    addRow(1000000, "Ruiz", "Eva");
    link(20111222, 10);
    exec("INSERT INTO Recibo (Numero, Paciente, OSocial, Medico, Fecha, FPago, Monto, Total, Emision, Concepto) "
         "VALUES (1, 20111222, 10, 100, '2024/03/10', 1, 250.5, 250.5, '2024/03/10', 'Consulta')");
    // Insurer and provider 0 mean none, and 10.996 checks that words and figures agree on 11.00.
    exec("INSERT INTO Recibo (Numero, Paciente, OSocial, Medico, Fecha, FPago, Monto, Total, Emision) "
         "VALUES (2, 1000000, 0, 0, '2024/03/11', 1, 10.996, 10.996, '2024/03/11')");
    TEntidadRecibo* r = recibo();
    report->SetEntity(r);
    auto* rr = dynamic_cast<TReporteRecibo*>(report.get());
    ASSERT_TRUE(rr);
    // Binding the receipts is enough for the report to have its providers' entity, from which the
    // licence is read.
    ASSERT_TRUE(rr->MedicoDE());
    EXPECT_EQ(rr->MedicoDE()->ClaseEntidad(), "Prestador");

    ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), 1));
    QString page = print("recibo-1.pdf");
    for (const char* t : {"Recibí de Gómez, Ana, DNI: 20111222, afiliado de \"OSEP\" la suma de doscientos cincuenta pesos "
                          "con cincuenta centavos.",
                          "Son pesos $ 250,50-", "Ibáñez, Laura Matrícula: M-1", "Fecha: 10/03/2024"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(t))) << t << "\n" << page.toStdString();

    // A number up to 1000000 is no D.N.I.; no insurer, no provider, no licence.
    ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), 2));
    page = print("recibo-2.pdf");
    // The sentence closes up where the D.N.I. and the insurer are left out, with no stray comma or
    // empty quotes.
    EXPECT_TRUE(page.contains(QStringLiteral("Recibí de Ruiz, Eva la suma de once pesos."))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Son pesos $ 11,00-"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Matrícula"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("DNI"))) << page.toStdString();
}
