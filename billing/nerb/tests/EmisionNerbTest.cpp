// The printed electronic invoice: the barcode datum and its check digit, the letter and the
// buyer's document from AFIP's lists, the layout an invoice prints and previews with by its
// voucher, and the buyer block by letter and document, printed to PDF on embedded Firebird.
#include "billing/nerb/tests/NerbFixture.h"

#include "billing/facturas/URFacturaPaciente.h"
#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/nerb/UREmisionNerb.h"

#include "framework/views/UNombreValorConfigFrame.h"

#include "platform/report/Barcode.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/tests/TestTable.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrinter>

using namespace qx;
using namespace nerb_test;

namespace {

// The issuer's tax number as bare digits. The fixture stores the same number with dashes, so the
// tests that expect kDatum also cover removing them.
const QString kCuit = QStringLiteral("20123456786");
const QString kCae = QStringLiteral("71234567890123");
// 20123456786 01 0002 71234567890123 20260115: odd places 3 × 72 + even places 42 = 258,
// check digit 10 − 8 = 2.
const QString kDatum = QStringLiteral("2012345678601000271234567890123202601152");

}  // namespace

// The refused rows differ from the first good row in a single argument, or in the CAE and its due
// date together, so a failing row points at the rule that broke.
TEST(CodigoDeBarraNerb, DatumAndCheckDigit)
{
    // Odd places, counted from the left starting at 1, weigh 3 and even places weigh 1: 3 × (1 +
    // 3) + 2 + 4 = 18, and 10 − 8 = 2. Counting from the right would give 8, so this row fixes the
    // direction.
    EXPECT_EQ(TREmisionNerb::DigitoVerificador(QStringLiteral("1234")), u'2');
    // An odd length with the same weights: 3 × (1 + 3) + 2 = 14, and 10 − 4 = 6.
    EXPECT_EQ(TREmisionNerb::DigitoVerificador(QStringLiteral("123")), u'6');
    EXPECT_EQ(TREmisionNerb::DigitoVerificador(QStringLiteral("0")), u'0');  // sum 0: digit 0, not 10

    struct Caso {
        const char* que;
        QString cuit, tipo, pv, cae, vto;
        // The expected datum; empty means that the arguments must be refused.
        QString datos;
    };
    // Short values are padded with zeros to a fixed width: type 1 becomes 01 and point of sale 2
    // becomes 0002. The widths 11 + 2 + 4 + 14 + 8 plus the check digit make 40. A value wider
    // than its place, such as 12345 in four digits, is refused instead of cut, because a cut one
    // would name another point of sale.
    const Caso casos[] = {
        {"completo", kCuit, "1", "2", kCae, "20260115", kDatum},
        {"vencimiento con separadores", kCuit, "1", "0002", kCae, "2026-01-15", kDatum},
        {"sin tipo", kCuit, "", "2", kCae, "20260115", {}},
        {"punto de venta de 5 cifras", kCuit, "1", "12345", kCae, "20260115", {}},
        {"tipo de 3 cifras", kCuit, "100", "2", kCae, "20260115", {}},
        {"CUIT corto", "2012345678", "1", "2", kCae, "20260115", {}},
        {"sin CUIT", "", "1", "2", kCae, "20260115", {}},
        {"CAE pendiente", kCuit, "1", "2", "Pendiente", "", {}},
    };
    for (const Caso& c : casos) {
        QString motivo;
        const QString datos = TREmisionNerb::CodigoDeBarra(c.cuit, c.tipo, c.pv, c.cae, c.vto, &motivo);
        EXPECT_EQ(datos, c.datos) << c.que;
        // The reason must be filled exactly when no datum comes back, so a caller can rely on
        // either one to tell the outcome.
        EXPECT_EQ(motivo.isEmpty(), !c.datos.isEmpty()) << c.que << ": " << motivo.toStdString();
        if (!datos.isEmpty()) {
            // Interleaved 2 of 5 encodes digits in pairs, so the length has to be even.
            EXPECT_EQ(datos.size(), 40) << c.que;
        }
    }
}

TEST(CodigoDeBarraNerb, LetterDocumentDueDateAndType)
{
    // Code 11 is listed twice on purpose, the second time with a double space inside and a
    // trailing one. The letter comes from the item's name, so this checks both which duplicate
    // wins and that the spaces are dropped.
    const QList<FilaClasificadorNerb> comprobantes = {
        {1, {}, QStringLiteral("Factura A"), 0}, {6, {}, QStringLiteral("Factura B"), 0},
        {11, {}, QStringLiteral("Factura C"), 0}, {11, {}, QStringLiteral("Factura  C2 "), 0}};
    EXPECT_EQ(TREmisionNerb::LetraFactura(comprobantes, QStringLiteral("1")), "A");
    EXPECT_EQ(TREmisionNerb::LetraFactura(comprobantes, QStringLiteral("6")), "B");
    EXPECT_EQ(TREmisionNerb::LetraFactura(comprobantes, QStringLiteral("11")), "C2");  // the later item
    // A type that is not in the list, or an empty one, gives X instead of an empty letter.
    EXPECT_EQ(TREmisionNerb::LetraFactura(comprobantes, QStringLiteral("51")), "X");
    EXPECT_EQ(TREmisionNerb::LetraFactura(comprobantes, QString()), "X");

    const QList<FilaClasificadorNerb> documentos = {
        {80, {}, QStringLiteral("CUIT"), 0}, {96, {}, QStringLiteral("DNI"), 0}, {99, {}, QStringLiteral("Doc. (Otro)"), 0}};
    EXPECT_EQ(TREmisionNerb::NombreDocumento(documentos, QStringLiteral("80")), "CUIT");
    EXPECT_EQ(TREmisionNerb::NombreDocumento(documentos, QStringLiteral("96")), "DNI");
    // 99 is in the list under another name, yet the fixed text wins over it. 86 is not in the list
    // at all and falls back to the same text.
    EXPECT_EQ(TREmisionNerb::NombreDocumento(documentos, QStringLiteral("99")), "Consumidor Final");
    EXPECT_EQ(TREmisionNerb::NombreDocumento(documentos, QStringLiteral("86")), "Consumidor Final");

    EXPECT_EQ(TREmisionNerb::FechaVtoCAE(QStringLiteral("20260115")), "15/01/2026");
    EXPECT_EQ(TREmisionNerb::FechaVtoCAE(QString()), "");
    // The type is padded to two digits, and an empty type becomes 00, so the printed code keeps
    // its width.
    EXPECT_EQ(TREmisionNerb::TipoFactura(QString()), "00");
    EXPECT_EQ(TREmisionNerb::TipoFactura(QStringLiteral("6")), "06");
    EXPECT_EQ(TREmisionNerb::TipoFactura(QStringLiteral("11")), "11");
}

namespace {

// Sets up one report and one invoice entity per test. The helpers work in a fixed order: invoice()
// stores the rows, on() moves the report to them, print() runs it, and visible(), text() and
// value() then read what the run left in the report.
class EmisionNerb : public NerbFixture {
protected:
    std::unique_ptr<TConfiguracionFacturas> pagina;
    // Owns the report; the pointer below is the same object seen as its real class and must not be
    // used after this is reset.
    std::unique_ptr<TFRBaseReport> owned;
    TREmisionNerb* report = nullptr;
    TEntidadFactura* f = nullptr;

    void SetUp() override
    {
        NerbFixture::SetUp();
        createNerb();
        exec("INSERT INTO clasificadorNerb VALUES ('documento', 80, '80', 'CUIT', NULL)");
        exec("INSERT INTO clasificadorNerb VALUES ('documento', 96, '96', 'DNI', NULL)");
        store().setConfig(QStringLiteral("CUIT"), QStringLiteral("20-12345678-6"));
        addCliente(1, QStringLiteral("Ferretería Sur"), QStringLiteral("30712345671"), QStringLiteral("Responsable Inscripto"));
        pagina = std::make_unique<TConfiguracionFacturas>(nullptr);
        pagina->setPrefs(&prefs);
        // Registers a plain pointer to the page, which the fixture still owns, so TearDown has to
        // withdraw it before the page is destroyed.
        SetConfiguracionFacturas(pagina.get());
        pagina->Copias->setValor(QStringLiteral("1"));
        pagina->SaveConfig();
        owned = TREmisionNerb::StaticClass()->Create();
        report = dynamic_cast<TREmisionNerb*>(owned.get());
        ASSERT_TRUE(report);
        f = factura();
    }
    void TearDown() override
    {
        // The report goes first because it was given the entity through SetEntity, and the base
        // fixture goes last because the broker and the store are still needed here.
        owned.reset();
        // The entity is still null when SetUp stopped at its assertion, since it is created after
        // that line.
        if (f) broker.releaseEntity(f);
        SetConfiguracionFacturas(nullptr);
        pagina.reset();
        NerbFixture::TearDown();
    }
    // An invoice of 121 and its voucher row; cae empty: no voucher.
    int invoice(const QString& cae, int cliente = 0, int tipo = 1, int tipodoc = 80, const QString& pv = QStringLiteral("2"),
                const char* letra = "A")
    {
        // The letter is passed separately from the voucher's type. Callers that leave it at A
        // while using type 6 or 11 therefore show that the printed letter follows the voucher and
        // not the invoice.
        const int n = addFacturaMonto(f, 121, QString::fromLatin1(letra), cliente);
        // The row is written with SQL, so a test can store types and points of sale as it needs
        // them. The due date argument carries its own quotes because a pending voucher needs a
        // bare NULL in that place.
        if (!cae.isEmpty())
            exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, vtocae, tipo, puntodeventa, numero, "
                                "tipodocumento, numerodocumento, monto, iva, subtotal, total) VALUES (%1, CURRENT_TIMESTAMP, "
                                "'%2', %3, %4, %5, 15, %6, 30712345671, 100, 21, 100, 121)")
                     .arg(n)
                     .arg(cae)
                     .arg(cae == QLatin1String("Pendiente") ? QStringLiteral("NULL") : QStringLiteral("'20260115'"))
                     .arg(tipo)
                     .arg(pv)
                     .arg(tipodoc));
        return n;
    }
    // Call this after the rows are stored and before printing. A failed assertion here only leaves
    // this helper, so the calling test goes on.
    void on(int n)
    {
        // Reopening rereads the table before the search for the invoice.
        f->Close();
        f->Open();
        ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), n));
        report->SetEntity(f);
        // The voucher's query is reopened after the report has its entity, because invoice() wrote
        // the row behind its back. Nerb() may return null, and then there is nothing to refresh.
        if (TDataEntity* nerb = report->Nerb()) {
            nerb->Close();
            nerb->Open();
        }
    }
    // Returns the PDF's text, or an empty string when pdftotext is not available, so callers must
    // skip their text checks on an empty result. The checks on the report's objects still run in
    // that case.
    QString print(const char* name)
    {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // Several cases print to the same name, so the earlier file is removed to keep its text
        // from being read as the new one.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        // Runs of blanks, line ends and page breaks become single spaces, which lets a test look
        // for a phrase without knowing how it was broken up on the page.
        return qxtest::hasPdfToText() ? qxtest::pdfPages(pdf).join(u'\f').simplified() : QString();
    }
    bool visible(const char* name) const
    {
        const TfrView* v = report->Reporte->findObject(QString::fromLatin1(name));
        // An object that the report does not have counts as hidden.
        return v && v->visible;
    }
    QString text(const char* name) const
    {
        const auto* m = dynamic_cast<const TfrMemoView*>(report->Reporte->findObject(QString::fromLatin1(name)));
        // The question mark tells a missing memo from one whose text is really empty, which some
        // cases expect.
        return m ? m->text() : QStringLiteral("?");
    }
    // Asks the report's value handler directly, as an expression in the layout would. A variant
    // left unassigned means that the handler did not answer for that name.
    QString value(const QString& name)
    {
        Variant v;
        report->Reporte->OnGetValue(name, v);
        return v.isUnassigned() ? QStringLiteral("(sin valor)") : v.toString();
    }
};

}  // namespace

// Printing and previewing choose their layout separately: a pending voucher prints with its own
// notice but previews as the plain invoice, while without a voucher both use the plain invoice.
TEST_F(EmisionNerb, LayoutByVoucherForPrintingAndPreview)
{
    EXPECT_EQ(TREmisionNerb::StaticClass()->Nombre(), "Emisión factura");
    EXPECT_EQ(TREmisionNerb::StaticClass()->ClaseEntidad(), "Factura");
    EXPECT_GT(TREmisionNerb::StaticClass()->Version(), TREmisionFacturaPaciente::StaticClass()->Version());
    const int ninguno = invoice({});
    const int pendiente = invoice(QStringLiteral("Pendiente"));
    const int autorizado = invoice(kCae);
    struct Caso {
        const char* que;
        int factura;
        const ReportClass* imprime;  // nullptr: this report's own layout
        const ReportClass* muestra;
        const char* texto;
        // Text that must not appear. The pending row has to look for "CAE N°", because its own
        // notice already contains "CAE".
        const char* ausente;
    };
    const Caso casos[] = {
        {"sin comprobante", ninguno, TREmisionFactura::StaticClass(), TREmisionFactura::StaticClass(), "FACTURA A", "CAE"},
        {"pendiente", pendiente, TREmisionPendiente::StaticClass(), TREmisionFactura::StaticClass(),
         "CAE pendiente de autorización", "CAE N°"},
        {"autorizado", autorizado, nullptr, nullptr, "CAE N°: 71234567890123", "pendiente"},
    };
    for (const Caso& c : casos) {
        on(c.factura);
        EXPECT_EQ(report->ClaseParaImprimir(), c.imprime) << c.que;
        EXPECT_EQ(report->ClaseParaMostrar(), c.muestra) << c.que;
        const QString pdf = print("nerb-disposicion.pdf");
        if (pdf.isEmpty()) continue;
        EXPECT_TRUE(pdf.contains(QString::fromUtf8(c.texto))) << c.que << "\n" << pdf.toStdString();
        EXPECT_FALSE(pdf.contains(QString::fromUtf8(c.ausente))) << c.que << "\n" << pdf.toStdString();
        EXPECT_TRUE(pdf.contains(QStringLiteral("Total 121,00"))) << c.que << "\n" << pdf.toStdString();
    }
}

TEST_F(EmisionNerb, AuthorisedInvoiceCarriesTheCheckedBarcodeLetterAndValues)
{
    on(invoice(kCae, 0, 1));
    const QString pdf = print("nerb-autorizada.pdf");
    EXPECT_EQ(report->codigoDeBarra(), kDatum);
    EXPECT_EQ(report->letraFactura(), "A");
    EXPECT_EQ(report->tipoDocumento(), "CUIT");
    ASSERT_TRUE(visible("CodigoDeBarra"));
    EXPECT_TRUE(visible("MCodigoDeBarra"));

    // The view draws the datum's symbol.
    auto* view = dynamic_cast<TfrPictureView*>(report->Reporte->findObject(QStringLiteral("CodigoDeBarra")));
    ASSERT_TRUE(view && view->painter());
    // The view's painter and a direct call with kDatum draw on two equal white images, which must
    // match pixel by pixel. Each QPainter ends with its pass, so both drawings are finished before
    // the comparison.
    const QRectF r(0, 0, 400, 60);
    QImage drawn(400, 60, QImage::Format_RGB32), expected(400, 60, QImage::Format_RGB32);
    for (auto [img, datos] : {std::pair{&drawn, QString()}, std::pair{&expected, kDatum}}) {
        img->fill(Qt::white);
        QPainter p(img);
        if (datos.isEmpty()) view->painter()(p, r, 1.0);
        else PaintI2of5(p, r, datos, 3.0);
    }
    EXPECT_EQ(drawn, expected);

    EXPECT_EQ(value(QStringLiteral("CodigoDeBarra")), kDatum);
    // These values reach the layout already converted: the type as two digits, the letter from the
    // list, the document's name instead of 80, and the due date with slashes.
    EXPECT_EQ(value(QStringLiteral("TipoFactura")), "01");
    EXPECT_EQ(value(QStringLiteral("Factura_1.Query.\"tipo\"")), "A");
    EXPECT_EQ(value(QStringLiteral("Nerb.Query.\"tipodocumento\"")), "CUIT");
    EXPECT_EQ(value(QStringLiteral("Nerb.Query.\"vtocae\"")), "15/01/2026");
    if (!pdf.isEmpty()) {
        for (const char* t : {"FACTURA A", "Cód. 01", "CUIT: 30712345671", "Fecha de Vto. de CAE: 15/01/2026", "P. de venta: 0002", "Nro: 00000015",
                              "2012345678601000271234567890123202601152", "Responsable Inscripto"})
            EXPECT_TRUE(pdf.contains(QString::fromUtf8(t))) << t << "\n" << pdf.toStdString();
    }

    // Data that would not fit the barcode prints none.
    struct Caso {
        // Each case breaks one part of the datum and keeps the other good. The report has just
        // printed a barcode, so the objects must also be hidden again on a later run.
        const char* que;
        QString pv;
        QString cuit;
    };
    for (const Caso& c : {Caso{"punto de venta 12345", QStringLiteral("12345"), QStringLiteral("20-12345678-6")},
                          Caso{"sin CUIT", QStringLiteral("2"), QString()}}) {
        store().setConfig(QStringLiteral("CUIT"), c.cuit);
        on(invoice(kCae, 0, 1, 80, c.pv));
        print("nerb-sin-codigo.pdf");
        EXPECT_EQ(report->codigoDeBarra(), "") << c.que;
        EXPECT_FALSE(visible("CodigoDeBarra")) << c.que;
        EXPECT_FALSE(visible("MCodigoDeBarra")) << c.que;
        // Without the datum the letter is the invoice's own.
        EXPECT_EQ(value(QStringLiteral("Factura_1.Query.\"tipo\"")), "(sin valor)") << c.que;
    }
}

// A client on the invoice decides first, then document 99, then the letter. With a client the
// block shows that client even for document 99, and only Memo27 changes its text; without one, 99
// selects the final consumer block.
TEST_F(EmisionNerb, BuyerBlockByLetterAndDocument)
{
    struct Caso {
        const char* que;
        int cliente, tipo, tipodoc;
        // The VAT legend, the last flag, is off for letter A alone; the X of an unknown type shows
        // it as B and C do.
        bool cliVisible, nerb, consumidor, documento, leyenda;
        const char* memo35;
        const char* memo27;
    };
    // The memo's own text with its expression still in brackets, as text() returns it; the value
    // is filled in only on the printed page.
    const char* const ivaCliente = "IVA: [Cliente.Query.\"IVA\"]";
    const Caso casos[] = {
        {"A a un CUIT sin cliente", 0, 1, 80, false, true, false, true, false, "Responsable Inscripto", ivaCliente},
        {"B a un DNI sin cliente", 0, 6, 96, false, true, false, true, true, "Responsable Inscripto/Monotributo/Exento", ivaCliente},
        {"B a consumidor final", 0, 6, 99, false, false, true, false, true, "Consumidor Final", ivaCliente},
        {"tipo sin clasificador", 0, 51, 80, false, true, false, true, true, "Responsable Inscripto/Monotributo/Exento", ivaCliente},
        {"A a un cliente", 1, 1, 80, true, false, false, false, false, "", ivaCliente},
        {"C a un cliente, documento 99", 1, 11, 99, true, false, false, false, true, "", "Consumidor Final"},
    };
    // The same report prints all the cases in turn, so each run must set visibility and texts
    // again, in both directions.
    for (const Caso& c : casos) {
        on(invoice(kCae, c.cliente, c.tipo, c.tipodoc));
        const QString pdf = print("nerb-comprador.pdf");
        EXPECT_EQ(visible("Cliente"), c.cliVisible) << c.que;
        EXPECT_EQ(visible("Memo27"), c.cliVisible) << c.que;
        EXPECT_EQ(visible("Nerb"), c.nerb) << c.que;
        EXPECT_EQ(visible("ConsumidorFinal"), c.consumidor) << c.que;
        EXPECT_EQ(visible("Memo43"), c.documento) << c.que;
        EXPECT_EQ(visible("Memo46"), c.documento) << c.que;
        // Memo35 takes the place of the client's own VAT line, so exactly one of Memo35 and Memo27
        // is shown.
        EXPECT_EQ(visible("Memo35"), !c.cliVisible) << c.que;
        EXPECT_EQ(visible("LeyendaIVA"), c.leyenda) << c.que;
        EXPECT_EQ(text("Memo35"), QString::fromUtf8(c.memo35)) << c.que;
        EXPECT_EQ(text("Memo27"), QString::fromUtf8(c.memo27)) << c.que;
        if (c.tipo == 51) {
            EXPECT_EQ(report->letraFactura(), "X");
        }
        if (!pdf.isEmpty() && c.cliVisible) {
            EXPECT_TRUE(pdf.contains(QStringLiteral("Ferretería Sur"))) << c.que;
        }
        // The document's name comes from the classifier row added in SetUp, and the number from
        // the voucher.
        if (!pdf.isEmpty() && c.tipodoc == 96) {
            EXPECT_TRUE(pdf.contains(QStringLiteral("DNI: 30712345671"))) << pdf.toStdString();
        }
    }
}
