// The pending-voucher batch: its groups, numbers and answers as plain functions, and the runs
// against the fake AFIP on 127.0.0.1 over pending rows the tests write.
#include "billing/nerb/ULoteNerb.h"
#include "billing/nerb/tests/NerbFixture.h"

#include "billing/einvoicekit/UDMClasificadores.h"
#include "framework/core/Udialogo.h"
#include "platform/sys/Folders.h"

#include <QDir>
#include <cmath>

using namespace qx;
using namespace qx::fakeafip;
using namespace nerb_test;

namespace {

// The defaults make a plain final consumer's voucher of 100, so a test names just what it varies.
// Numbering tests pass 0 and 0, because numerarDetalles fills in the range.
wsfe::FECAEDetRequest detalle(qint64 desde, qint64 hasta, double total = 100, int docTipo = 99)
{
    wsfe::FECAEDetRequest d;
    d.CbteDesde = desde;
    d.CbteHasta = hasta;
    d.ImpTotal = total;
    d.DocTipo = docTipo;
    return d;
}

// A CAE is set for result "A" alone, as 7 plus the first number padded to 13 digits: number 10
// gives 70000000000010. A refused answer keeps an empty CAE, and a test that wants an acceptance
// without one has to clear it.
wsfe::FECAEDetResponse respuesta(qint64 desde, qint64 hasta, const char* resultado, QList<wsfe::Obs> obs = {})
{
    wsfe::FECAEDetResponse r;
    r.CbteDesde = desde;
    r.CbteHasta = hasta;
    r.Resultado = QString::fromLatin1(resultado);
    r.Observaciones = std::move(obs);
    if (r.Resultado == QLatin1String("A")) r.CAE = QStringLiteral("7%1").arg(desde, 13, 10, QLatin1Char('0'));
    return r;
}

}  // namespace

TEST(LoteNerb, GroupsAreRunsOfPointOfSaleAndTypeNumberedWithTheirRanges)
{
    // Each triple is invoice, point of sale and type. Invoices 3 and 4 share type 6 but not the
    // point of sale, so they fall in different groups; a change in either field starts a new one.
    const QList<GrupoNerb> g = agruparPendientes({{1, 1, 1}, {2, 1, 1}, {3, 1, 6}, {4, 2, 6}, {5, 2, 6}});
    ASSERT_EQ(g.size(), 3);
    EXPECT_EQ(g[0].facturas, (QList<int>{1, 2}));
    EXPECT_EQ(g[1].CbteTipo, 6);
    EXPECT_EQ(g[2].PtoVta, 2);
    EXPECT_EQ(g[2].facturas, (QList<int>{4, 5}));

    // A final consumer's B above the limit takes its range; the others follow it.
    const auto limite = [](int doc) { return doc == 99 ? 1000.0 : 0.0; };
    // totales, docs and hastas run in parallel, one entry per voucher; siguiente is the number
    // left free after the last of them.
    struct Caso {
        QList<double> totales;
        QList<int> docs;
        QList<qint64> hastas;  // from 10
        qint64 siguiente;
    };
    // With a limit of 1000, 2500 needs three numbers, 10 to 12, so the next vouchers get 13 and 14
    // and 15 is free. 3000 fits exactly in three, while one cent more takes a fourth: 13 to 16. A
    // total equal to the limit stays a single number.
    const Caso casos[] = {
        {{2500, 100, 100}, {99, 99, 99}, {12, 13, 14}, 15},
        {{3000, 3000.01}, {99, 99}, {12, 16}, 17},
        {{2500}, {80}, {10}, 11},  // a CUIT: never a range
        {{1000}, {99}, {10}, 11},
    };
    for (const Caso& c : casos) {
        QList<wsfe::FECAEDetRequest> d;
        for (int i = 0; i < c.totales.size(); ++i) d << detalle(0, 0, c.totales[i], c.docs[i]);
        EXPECT_EQ(numerarDetalles(d, 10, limite), c.siguiente);
        // The expected start is rebuilt from the previous end, so a gap or an overlap between two
        // vouchers fails here even when the ends are right.
        qint64 desde = 10;
        for (int i = 0; i < d.size(); ++i) {
            EXPECT_EQ(d[i].CbteDesde, desde) << i;
            EXPECT_EQ(d[i].CbteHasta, c.hastas[i]) << i;
            desde = d[i].CbteHasta + 1;
        }
    }

    // Only numbers AFIP may hold are looked up.
    EXPECT_TRUE(consultarAntesDeNumerar(5, 5, false));
    // Against a last number of 5, number 6 lies beyond what AFIP has issued and 0 means the row
    // has no number yet. The third argument set to true rules out the lookup even for number 3,
    // which is in range.
    EXPECT_FALSE(consultarAntesDeNumerar(6, 5, false));
    EXPECT_FALSE(consultarAntesDeNumerar(3, 5, true));
    EXPECT_FALSE(consultarAntesDeNumerar(0, 5, false));

    // The day a voucher went out is not kept: AFIP's date counts from its issue to today.
    wsfe::FECompConsResponse afip;
    // AFIP's 2 March is taken when the window opens on the 1st. When it opens on the 3rd that date
    // falls outside, and the voucher keeps its own 5 March.
    afip.CbteFch = QStringLiteral("20260302");
    const wsfe::FECAEDetRequest hoy = [] {
        wsfe::FECAEDetRequest d;
        d.CbteFch = QStringLiteral("20260305");
        return d;
    }();
    EXPECT_EQ(enviadoEntre(hoy, QDate(2026, 3, 1), QDate(2026, 3, 5), afip).CbteFch, "20260302");
    EXPECT_EQ(enviadoEntre(hoy, QDate(2026, 3, 3), QDate(2026, 3, 5), afip).CbteFch, "20260305");
}

TEST(LoteNerb, AnswersAreReadPerVoucherSent)
{
    wsfe::FECAERequest pedido;
    // Three vouchers that cover five numbers, since the first spans 10 to 12. This makes a count
    // of vouchers and a count of numbers give different results below.
    pedido.FeDetReq = {detalle(10, 12), detalle(13, 13), detalle(14, 14)};
    const wsfe::Obs iva{10051, QStringLiteral("IVA mal")};
    struct Caso {
        const char* nombre;
        QString resultado;
        QList<wsfe::FECAEDetResponse> detalles;
        QList<wsfe::Err> errores;
        QList<EstadoDetalleNerb> estados;
        // Position in the request of the voucher to show to the user, or -1 when there is none. A
        // refusal of the whole request names no voucher and points to the first, 0.
        int rechazado;
        // Counts numbers, not vouchers: accepting 10-12 and 14 gives 3 + 1 = 4.
        qint64 aceptados;
        // Texts of the refusal joined by a carriage return, whether they come from a voucher's
        // observations or from the errors of the request. It stays empty for a transitory error.
        QString mensaje;
        // True for an error such as 502, which says nothing about the vouchers themselves: no
        // voucher is marked as refused and they can be sent again as they are.
        bool transitoria;
    };
    using E = EstadoDetalleNerb;
    // In the last case 10-12 counts its three numbers, 13 lacks a CAE and 14 is absent from the
    // answer. Both of these end as SinRespuesta, which keeps them apart from a refusal.
    const Caso casos[] = {
        {"all accepted", "A", {respuesta(10, 12, "A"), respuesta(13, 13, "A"), respuesta(14, 14, "A")}, {},
         {E::Aceptado, E::Aceptado, E::Aceptado}, -1, 5, {}, false},
        {"last refused", "P", {respuesta(10, 12, "A"), respuesta(13, 13, "A"), respuesta(14, 14, "R", {iva})}, {},
         {E::Aceptado, E::Aceptado, E::Rechazado}, 2, 4, "IVA mal", false},
        // Accepted after a refusal is stored too; answers are matched by their number.
        {"out of order", "P", {respuesta(14, 14, "A"), respuesta(13, 13, "R", {iva, {1, QStringLiteral("otra")}}), respuesta(10, 12, "A")},
         {}, {E::Aceptado, E::Rechazado, E::Aceptado}, 1, 4, "IVA mal\rotra", false},
        {"refused whole", "R", {}, {{10015, QStringLiteral("uno")}, {10016, QStringLiteral("dos")}},
         {E::SinRespuesta, E::SinRespuesta, E::SinRespuesta}, 0, 0, "uno\rdos", false},
        {"busy", "R", {}, {{502, QStringLiteral("ocupado")}}, {E::SinRespuesta, E::SinRespuesta, E::SinRespuesta}, -1, 0, {}, true},
        {"accepted without a CAE stays pending", "A", {respuesta(10, 12, "A"), [] {
             wsfe::FECAEDetResponse r = respuesta(13, 13, "A");
             r.CAE.clear();
             return r;
         }()},
         {}, {E::Aceptado, E::SinRespuesta, E::SinRespuesta}, -1, 3, {}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        wsfe::FECAEResponse r;
        r.FeCabResp.Resultado = c.resultado;
        r.FeDetResp = c.detalles;
        r.Errors = c.errores;
        const RespuestaLoteNerb l = leerRespuestaLote(pedido, r);
        // There is one state per voucher sent, even when the answer brings no details at all. The
        // loop below indexes three entries, so a wrong size has to stop the test here.
        ASSERT_EQ(l.detalles.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(l.detalles[i].estado, c.estados[i]) << i;
        EXPECT_EQ(l.rechazado, c.rechazado);
        EXPECT_EQ(l.numerosAceptados, c.aceptados);
        EXPECT_EQ(l.mensaje, c.mensaje);
        EXPECT_EQ(l.transitoria, c.transitoria);
    }
    // Err 600: AFIP's ticket is gone; an answer for a voucher never sent is not believed.
    wsfe::FECAEResponse r;
    r.Errors = {{600, QStringLiteral("token")}};
    EXPECT_TRUE(leerRespuestaLote(pedido, r).ticketVencido);
    r.Errors.clear();
    r.FeDetResp = {respuesta(10, 12, "A"), respuesta(99, 99, "A")};
    EXPECT_THROW(leerRespuestaLote(pedido, r), EInconsistenciaNerb);
    // Two answers for the same voucher are as inconsistent as one for a number that was not sent:
    // the whole answer is rejected instead of choosing between them.
    r.FeDetResp = {respuesta(10, 12, "A"), respuesta(10, 12, "A")};
    EXPECT_THROW(leerRespuestaLote(pedido, r), EInconsistenciaNerb);
}

// A text that is not eight digits forming a real day gives a null QDate. 29 February passes in
// 2024, a leap year, and fails in 2023; month 13, seven digits, letters and the word NULL fail
// too.
TEST(LoteNerb, AfipDates)
{
    struct Caso {
        const char* texto;
        QDate fecha;
    };
    const Caso casos[] = {
        {"20260315", QDate(2026, 3, 15)}, {"20240229", QDate(2024, 2, 29)}, {"20261315", {}}, {"20230229", {}},
        {"2026031", {}},                  {"", {}},                         {"NULL", {}},     {"2026aa15", {}},
    };
    for (const Caso& c : casos) EXPECT_EQ(fechaAFIP(QString::fromLatin1(c.texto)), c.fecha) << c.texto;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Runs the batch and the recovery against a real database and the fake AFIP. A test writes rows
// with pendiente() or vouchers with autorizado(), calls correr() or recuperarAnteriores(), and
// then compares the rows, the fake's journal, the messages and the windows opened.
class Lote : public NerbFixture {
protected:
    void SetUp() override
    {
        NerbFixture::SetUp();
        setEntornoAfip(&servicios->ConfiguracionNerb());
        createNerb();
        conCredenciales();
        // Tests count entries in this log, so one left by an earlier test would spoil the count.
        QFile::remove(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
        // Stands in for the window where the user corrects a refused voucher: it notes the invoice
        // and lets the test's completar act as the user. It returns false whether or not the row
        // was corrected, so the outcome of the run has to come from the row itself.
        TEntidadFacturaE::setCompletarEnVentana([this](TEntidadFacturaE* e) {
            ventanas << F(e, "factura").AsInteger();
            // Read before completar runs, because a completar that posts the row takes the query
            // out of Edit.
            enEdicion = e->Query->State() == DataSetState::Edit;
            if (completar) completar(e);
            return false;
        });
        inv = factura(TEntityType::etOther);
    }
    void TearDown() override
    {
        // One test turns silent mode on and it outlives the fixture's own members, so it is reset
        // here. The window callback captures this and must be gone before the object is.
        SetModoSilencioso(false);
        TEntidadFacturaE::setCompletarEnVentana(nullptr);
        // Null when the test did not call entidad(). It was built over inv, so it is released
        // first.
        if (e) broker.releaseEntity(e);
        broker.releaseEntity(inv);
        setEntornoAfip(nullptr);
        NerbFixture::TearDown();
    }

    // An invoice with a pending voucher row of that gross total (IVA 21 % apart unless the
    // type is C, or as given); the invoice's number.
    int pendiente(double total, int pv, int tipo, qint64 numero = 0, double iva = -1)
    {
        // Types other than 1 and 6 get letter C. The invoice takes the total as given, while the
        // voucher row below stores net plus IVA.
        const QString letra = tipo == 1 ? QStringLiteral("A") : tipo == 6 ? QStringLiteral("B") : QStringLiteral("C");
        const int f = addFacturaMonto(inv, total, letra);
        double neto = total;
        if (tipo != 11) {
            // For 121 the net is 100.00 and the IVA 21.00. When the caller passes an IVA, the net
            // is still worked out at 21 %: 130 with 30 of IVA gives 107.44 + 30 = 137.44, amounts
            // that add up but do not fit the rate.
            neto = std::round(total / 1.21 * 100) / 100;
            if (iva < 0) iva = std::round((total - neto) * 100) / 100;
        } else {
            iva = 0;
        }
        // Number 0 stands for a row not numbered yet, and the text 'Pendiente' in cae is what
        // marks it as waiting. %5 is used twice, so monto and subtotal hold the same net.
        exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, tipovendido, tipodocumento, "
                            "numerodocumento, puntodeventa, numero, monto, opexentas, subtotal, iva, tributos, total) "
                            "VALUES (%1, CURRENT_TIMESTAMP, 'Pendiente', %2, 1, 99, 0, %3, %4, %5, 0, %5, %6, 0, %7)")
                 .arg(f)
                 .arg(tipo)
                 .arg(pv)
                 .arg(numero)
                 .arg(neto, 0, 'f', 2)
                 .arg(iva, 0, 'f', 2)
                 .arg(neto + iva, 0, 'f', 2));
        return f;
    }
    // Created on first use and kept, so two runs within a test go through the same entity and
    // anything it holds carries over from one to the other.
    TEntidadFacturaE* entidad()
    {
        if (!e) e = nerb(inv);
        return e;
    }
    // Runs the batch; the exception's kind: "" none, "conexion", "pendientes", or its text.
    std::string correr()
    {
        try {
            entidad()->validarLote();
        } catch (const ECAEPendientes& x) {
            return x.conexion() ? "conexion" : "pendientes";
        } catch (const std::exception& x) {
            // The text is returned instead of a fixed word so that a failed comparison shows what
            // went wrong.
            return x.what();
        }
        return {};
    }
    // "numero|cae" of the invoice's voucher row, "CAE" for an authorised one.
    QString fila(int factura)
    {
        const QStringList r = column(QStringLiteral("SELECT numero || '|' || IIF(cae = 'Pendiente', cae, 'CAE') FROM emisionNerb "
                                                    "WHERE factura = %1")
                                         .arg(factura));
        // value(0) gives an empty string when the invoice has no voucher row, so the comparison
        // fails without reading out of range.
        return r.value(0);
    }
    bool conXml(int factura)
    {
        // Compares with exactly one row: an invoice with two vouchers carrying XML also gives
        // false.
        return column(QStringLiteral("SELECT COUNT(*) FROM emisionNerb WHERE factura = %1 AND xml IS NOT NULL").arg(factura))
            == QStringList{"1"};
    }
    // Requests in the order the fake received them. They are copies, so they can still be read
    // after limpiarJournal().
    QList<FakeAsiento> solicitudes() const
    {
        QList<FakeAsiento> r;
        for (const FakeAsiento& a : afip.journal())
            if (a.operacion == QLatin1String("FECAESolicitar")) r << a;
        return r;
    }
    // Counts occurrences of the text, not lines. A log that does not exist counts as 0, the same
    // as one without the text.
    int lineasLog(const QString& texto)
    {
        QFile log(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
        if (!log.open(QIODevice::ReadOnly)) return 0;
        return QString::fromUtf8(log.readAll()).count(texto);
    }
    // A voucher AFIP authorised, as the fake keeps it.
    void autorizado(int pv, int tipo, qint64 numero, double total, qint64 docNro = 0, qint64 hasta = 0)
    {
        // With hasta at 0 the voucher covers a single number, and a docNro other than 0 turns the
        // document type from 99 to 80. The IVA is the total less the rounded net, so the parts add
        // up to the total to the cent.
        FakeComprobante c;
        c.cuit = kCuitAfip;
        c.ptoVta = pv;
        c.cbteTipo = tipo;
        const double neto = tipo == 11 ? total : std::round(total / 1.21 * 100) / 100;
        const auto n = [](double v) { return QString::number(v, 'f', 2); };
        c.campos = {{"Concepto", "1"},
                    {"DocTipo", docNro ? "80" : "99"},
                    {"DocNro", QString::number(docNro)},
                    {"CbteDesde", QString::number(numero)},
                    {"CbteHasta", QString::number(hasta ? hasta : numero)},
                    {"CbteFch", QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
                    {"ImpTotal", n(total)},
                    {"ImpTotConc", "0"},
                    {"ImpNeto", n(neto)},
                    {"ImpOpEx", "0"},
                    {"ImpTrib", "0"},
                    {"ImpIVA", n(total - neto)},
                    {"MonId", "PES"},
                    {"MonCotiz", "1"}};
        // Number 1 gives 60000000000001, which lets a test tell from the CAE which voucher a row
        // was filled from.
        c.cae = QStringLiteral("6%1").arg(numero, 13, 10, QLatin1Char('0'));
        c.caeFchVto = QStringLiteral("20300101");
        c.fchProceso = QStringLiteral("20260101120000");
        afip.store().agregar(c);
    }

    TEntidadFactura* inv = nullptr;
    TEntidadFacturaE* e = nullptr;
    // Invoices for which the window was asked, in order, one entry per call.
    QList<int> ventanas;
    // Whether the query was in Edit at the last window; it tells nothing if none was opened.
    bool enEdicion = false;
    // What the user does in the window. Left empty, the voucher stays uncorrected.
    std::function<void(TEntidadFacturaE*)> completar;
};

}  // namespace

TEST_F(Lote, EachPointOfSaleIsNumberedFromItsOwnLastNumber)
{
    afip.store().setUltimo(kCuitAfip, 1, 11, 5);
    afip.store().setUltimo(kCuitAfip, 2, 11, 9);
    // b is added between a and c but belongs to another point of sale. The run still sends two
    // requests, not three: a and c go together as 6 and 7 after the last number 5, and b goes
    // alone as 10 after 9.
    const int a = pendiente(100, 1, 11), b = pendiente(200, 2, 11), c = pendiente(50, 1, 11);
    EXPECT_EQ(correr(), "") << texts().join(" | ").toStdString();
    const QList<FakeAsiento> s = solicitudes();
    ASSERT_EQ(s.size(), 2) << afip.journalTexto().toStdString();
    // errorDeEsquema returns an empty text when the body fits the schema, so a failure prints the
    // schema error itself.
    for (const FakeAsiento& x : s) EXPECT_EQ(errorDeEsquema(x.cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    EXPECT_EQ(s[0].campos.value("FeCabReq/PtoVta"), "1");
    EXPECT_EQ(s[0].campos.value("FeCabReq/CantReg"), "2");
    EXPECT_EQ(s[1].campos.value("FeCabReq/PtoVta"), "2");
    EXPECT_EQ(fila(a), "6|CAE");
    EXPECT_EQ(fila(c), "7|CAE");
    EXPECT_EQ(fila(b), "10|CAE");
    EXPECT_TRUE(conXml(a));
    // The count of the classifiers follows: the next voucher of point of sale 1 is 8.
    EXPECT_EQ(servicios->DMClasificadoresNerb().determinarSiguienteComprobante(1, 11, false), 8);
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 0);  // numbers 0: nothing to look up
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    EXPECT_TRUE(ventanas.isEmpty());

    // Nothing pending: nothing asked.
    afip.limpiarJournal();
    EXPECT_EQ(correr(), "");
    EXPECT_EQ(pedidosWsfe(), 0);
}

TEST_F(Lote, ARangeOfTypeBComesFirstAndTheOthersFollowIt)
{
    afip.store().setUltimo(kCuitAfip, 1, 6, 9);
    // At this total the first voucher takes three numbers. The request counts three vouchers
    // though they use five numbers, 10 to 14, and the row of the first stores just the start of
    // its range, 10.
    const int a = pendiente(2500, 1, 6), b = pendiente(100, 1, 6), c = pendiente(100, 1, 6);
    EXPECT_EQ(correr(), "") << texts().join(" | ").toStdString();
    const QList<FakeAsiento> s = solicitudes();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(errorDeEsquema(s[0].cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    EXPECT_EQ(s[0].campos.value("FeCabReq/CantReg"), "3");
    ASSERT_EQ(s[0].detalles.size(), 3);
    EXPECT_EQ(s[0].detalles[0].value("CbteDesde") + "-" + s[0].detalles[0].value("CbteHasta"), "10-12");
    EXPECT_EQ(s[0].detalles[1].value("CbteDesde") + "-" + s[0].detalles[1].value("CbteHasta"), "13-13");
    EXPECT_EQ(s[0].detalles[2].value("CbteDesde") + "-" + s[0].detalles[2].value("CbteHasta"), "14-14");
    EXPECT_EQ(fila(a), "10|CAE");
    EXPECT_EQ(fila(b), "13|CAE");
    EXPECT_EQ(fila(c), "14|CAE");
}

TEST_F(Lote, ARefusedVoucherOpensItsWindowOrStopsTheRun)
{
    struct Caso {
        const char* nombre;
        bool silencioso;
        bool completa;
        const char* resultado;
    };
    const Caso casos[] = {
        {"left in the window", false, false, "pendientes"},
        {"silent", true, false, "pendientes"},
        {"completed in the window", false, true, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The cases share one fixture. Emptying the rows and AFIP's store makes numbering start
        // again at 1, and the journal, messages and windows must not carry over into the next
        // case's counts.
        exec("DELETE FROM emisionNerb");
        afip.store().vaciar();
        afip.limpiarJournal();
        messages.clear();
        ventanas.clear();
        SetModoSilencioso(k.silencioso);
        completar = nullptr;
        if (k.completa)
            completar = [](TEntidadFacturaE* x) {
                // Recomputes the IVA at 21 % over the stored net: 107.44 gives 22.56 in place of
                // 30, and AFIP then accepts the voucher.
                F(x, "iva").SetAsFloat(std::round(F(x, "monto").AsFloat() * 21) / 100);
                x->Query->Post();
            };
        // The third voucher's IVA does not fit its rate: AFIP refuses only that one.
        const int a = pendiente(121, 1, 1), b = pendiente(242, 1, 1), c = pendiente(130, 1, 1, 0, 30);
        EXPECT_EQ(correr(), k.resultado);
        EXPECT_EQ(fila(a), "1|CAE");
        EXPECT_EQ(fila(b), "2|CAE");
        // The number is stored with the row even when the voucher is refused. AFIP did not use it,
        // so the corrected voucher goes out with the same 3.
        EXPECT_EQ(fila(c), k.completa ? "3|CAE" : "3|Pendiente");
        EXPECT_TRUE(conXml(c));
        // The first two vouchers already have their CAE when the third is corrected, so completing
        // it costs one more request and not a new run over all three.
        EXPECT_EQ(solicitudes().size(), k.completa ? 2 : 1);
        // In silent mode a refusal opens no window and the voucher is just left pending.
        EXPECT_EQ(ventanas, k.silencioso ? QList<int>{} : QList<int>{c});
        if (!k.silencioso) {
            EXPECT_TRUE(enEdicion);
            // first() on an empty list is undefined, so a missing message has to stop the test
            // before it is read.
            ASSERT_FALSE(messages.isEmpty());
            EXPECT_EQ(messages.first().type, TMsgDlgType::mtError);
            EXPECT_TRUE(messages.first().text.contains(QString::fromUtf8("alícuota"))) << texts().join(" | ").toStdString();
        }
    }
}

TEST_F(Lote, ARefusalOfTheWholeRequestOpensTheGroupsFirstInvoice)
{
    // The error applies to the request and not to a voucher, so the run has no position to point
    // to and falls back on the first invoice of the group, a.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(10015));
    const int a = pendiente(121, 1, 1), b = pendiente(242, 1, 1);
    EXPECT_EQ(correr(), "pendientes");
    EXPECT_EQ(ventanas, QList<int>{a});
    EXPECT_EQ(texts(), QStringList{"Error 10015."});
    // Number and XML are stored for both vouchers although none was authorised, so the rows show
    // what was sent.
    EXPECT_EQ(fila(a), "1|Pendiente");
    EXPECT_EQ(fila(b), "2|Pendiente");
    EXPECT_TRUE(conXml(a) && conXml(b));
}

TEST_F(Lote, AnAnswerLostIsAdoptedOnTheNextRunNotSentAgain)
{
    const int a = pendiente(121, 1, 1), b = pendiente(242, 1, 1);
    // The fake authorises and stores the vouchers but the answer does not arrive, so the caller
    // can't tell this from a request that was not processed.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(FakeRespuesta::Tipo::RespuestaPerdida));
    EXPECT_NE(correr(), "");
    // AFIP authorised both; here they wait with the numbers they went out with.
    EXPECT_EQ(fila(a), "1|Pendiente");
    EXPECT_EQ(fila(b), "2|Pendiente");
    ASSERT_EQ(afip.store().comprobantes().size(), 2);

    afip.limpiarJournal();
    EXPECT_EQ(correr(), "") << texts().join(" | ").toStdString();
    EXPECT_EQ(solicitudes().size(), 0);
    // Both numbers are now within AFIP's last, 2, so each is looked up before numbering. The
    // vouchers found match the rows and their data is taken over. Sending again would have
    // authorised each sale twice, as 3 and 4.
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 2);
    EXPECT_EQ(fila(a), "1|CAE");
    EXPECT_EQ(fila(b), "2|CAE");
    // The CAEs must be those AFIP gave in the lost answer, which shows that the rows were filled
    // from the lookup.
    const QStringList caes = column("SELECT cae FROM emisionNerb ORDER BY numero");
    EXPECT_EQ(caes, QStringList({afip.store().comprobante(kCuitAfip, 1, 1, 1)->cae, afip.store().comprobante(kCuitAfip, 1, 1, 2)->cae}));
}

TEST_F(Lote, ANumberAfipHoldsForAnotherSaleIsRenumbered)
{
    // Number 1 is another sale at AFIP; number 2 is held by another row here.
    autorizado(1, 1, 1, 500, 30712345671);
    autorizado(1, 1, 2, 121);
    exec("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero) "
         "VALUES (-5, CURRENT_TIMESTAMP, '61234567890123', 1, 1, 2)");
    // Row a asks for number 1, which AFIP holds with another total and document, so it can't be
    // the same sale. Row b matches AFIP's number 2 in amount, but that number belongs to a row
    // here. Both are numbered again after AFIP's last, 2.
    const int a = pendiente(121, 1, 1, 1), b = pendiente(121, 1, 1, 2);
    EXPECT_EQ(correr(), "") << texts().join(" | ").toStdString();
    // The one lookup is for number 1. A number held by another row is discarded without asking.
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 1);
    EXPECT_EQ(fila(a), "3|CAE");
    EXPECT_EQ(fila(b), "4|CAE");
}

TEST_F(Lote, WithoutAnAnswerToTheLookupNothingIsSentAndNumbersStay)
{
    struct Caso {
        const char* nombre;
        bool cortar;
        const char* resultado;
    };
    // AFIP's last is 5 but it has no voucher 3 (602), or the connection drops.
    const Caso casos[] = {{"602", false, ""}, {"dropped", true, "conexion"}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        exec("DELETE FROM emisionNerb");
        afip.store().vaciar();
        // Raises the last number without storing any voucher, so number 3 counts as issued but its
        // lookup finds nothing.
        afip.store().setUltimo(kCuitAfip, 1, 1, 5);
        afip.limpiarJournal();
        if (k.cortar) afip.script(QStringLiteral("FECompConsultar"), FakeRespuesta::de(FakeRespuesta::Tipo::Cortar));
        // Number 3 is within AFIP's last and has to be looked up; 9 is beyond it and needs no
        // lookup. As they share point of sale and type, the doubt about the first holds back the
        // second as well.
        const int a = pendiente(121, 1, 1, 3), b = pendiente(100, 1, 1, 9);
        // A 602 ends the run without an exception although both rows are still pending, so an
        // empty result does not mean that everything was authorised.
        EXPECT_EQ(correr(), k.resultado);
        EXPECT_EQ(solicitudes().size(), 0);
        EXPECT_EQ(fila(a), "3|Pendiente");
        EXPECT_EQ(fila(b), "9|Pendiente");
        EXPECT_TRUE(ventanas.isEmpty());
    }
}

TEST_F(Lote, AfipUnreachableOrBusyLeavesTheRowsPending)
{
    struct Caso {
        const char* nombre;
        int error;  // 0: the port closed
    };
    // The closed port goes last: it is not opened again, and the other cases need the service to
    // answer.
    const Caso casos[] = {{"502", 502}, {"600", 600}, {"closed", 0}};
    afip.setRechazarLoginRepetido(false);  // a new ticket after AFIP dropped the last one
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        exec("DELETE FROM emisionNerb");
        QFile::remove(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
        messages.clear();
        if (k.error)
            afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(k.error));
        else
            afip.close(FakeServicio::Wsfe);
        const int a = pendiente(121, 1, 1);
        EXPECT_EQ(correr(), "conexion");
        // Just the CAE part is compared. With the port closed AFIP can't be asked for its last
        // number, so the number in the row is not part of what this test fixes.
        EXPECT_EQ(fila(a).section(u'|', 1), "Pendiente");
        EXPECT_TRUE(ventanas.isEmpty());
        // Failures of connection go to the log, one entry per run, and not to the user as a
        // message or a window.
        EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
        EXPECT_EQ(lineasLog(QStringLiteral("Lote de CAE pendientes")), 1);
    }
}

TEST_F(Lote, IssuingStopsWhileOlderVouchersCannotReachAfip)
{
    const int a = pendiente(121, 1, 1);
    afip.close(FakeServicio::Wsfe);
    const int nueva = addFacturaMonto(inv, 50, QStringLiteral("A"));
    // Issuing first sends what is pending. As that fails, the exception comes out before the new
    // invoice gets a voucher row, and the table still holds just the older one.
    EXPECT_THROW(entidad()->Facturar(inv), ECAEPendientes);
    EXPECT_EQ(column("SELECT factura || '|' || cae FROM emisionNerb"), QStringList{QStringLiteral("%1|Pendiente").arg(a)});
    EXPECT_EQ(F(inv, "numero").AsInteger(), nueva);  // back on the invoice being issued
    EXPECT_EQ(lineasLog(QStringLiteral("Lote de CAE pendientes")), 1);
}

// ---------------------------------------------------------------------------------------------
// Recovery of the vouchers AFIP authorised that the database lacks

TEST_F(Lote, RecoveryAsksNothingWithoutAPointOfSale)
{
    // There is a voucher to recover, so the 0 below comes from the missing point of sale and not
    // from having nothing to find.
    autorizado(1, 1, 1, 121);
    ASSERT_TRUE(store().setConfig(QStringLiteral("_puntodeventa"), QStringLiteral("0")));
    afip.limpiarJournal();
    EXPECT_EQ(entidad()->recuperarAnteriores(), 0);
    EXPECT_EQ(pedidosWsfe(), 0);
}

TEST_F(Lote, RecoveredVouchersKeepAfipsAmountsAndDates)
{
    autorizado(1, 1, 1, 121);
    autorizado(1, 1, 2, 242);
    autorizado(1, 1, 3, 363);
    // Voucher 2 is here; the same number at point of sale 2 does not hide number 3.
    exec("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero) "
         "VALUES (-5, CURRENT_TIMESTAMP, '61234567890123', 1, 1, 2)");
    exec("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero) "
         "VALUES (-6, CURRENT_TIMESTAMP, '61234567890124', 1, 2, 3)");
    // A final consumer's B of three numbers is one voucher, under its first number.
    autorizado(1, 6, 1, 2500, 0, 3);
    afip.limpiarJournal();
    // Numbers 1 and 3 of type 1 and the range of type 6 make three. Number 2 is already here and
    // is not asked for, and one lookup is enough for the range 1 to 3.
    EXPECT_EQ(entidad()->recuperarAnteriores(), 3) << texts().join(" | ").toStdString();
    EXPECT_FALSE(entidad()->recuperacionInterrumpida());
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 3);
    EXPECT_EQ(column("SELECT numero || '|' || CAST(total AS INTEGER) FROM emisionNerb WHERE tipo = 6"), QStringList{"1|2500"});
    const QString hoy = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Fixes two decimals in the SQL so the text comparison does not depend on how each column
    // renders its amounts.
    const auto m = [](const char* c) { return QStringLiteral("CAST(%1 AS NUMERIC(18,2))").arg(QLatin1String(c)); };
    const QStringList filas = column(
        QStringLiteral("SELECT e.numero || '|' || e.cae || '|' || e.vtocae || '|' || CAST(e.fechaemision AS DATE) || '|' || "
                       "e.tipovendido || '|' || e.tipodocumento || '|' || %1 || '|' || %2 || '|' || %3 || '|' || %4 || '|' || "
                       "COALESCE(e.fechadesde, 'null') || '|' || f.tipo || '|' || f.numerador || '|' || %5 || '|' || %6 "
                       "FROM emisionNerb e JOIN Factura f ON f.numero = e.factura WHERE e.puntodeventa = 1 AND e.factura > 0 "
                       "AND e.tipo = 1 ORDER BY e.numero")
            .arg(m("e.monto"), m("e.iva"), m("e.subtotal"), m("e.total"), m("f.monto"), m("f.total")));
    ASSERT_EQ(filas.size(), 2);
    // The voucher of 121 comes back as 100 net and 21 IVA, dated with AFIP's voucher date. As no
    // invoice here matches it, one of type Automática is created with the voucher's number as its
    // numerador.
    EXPECT_EQ(filas[0],
              QString::fromUtf8("1|60000000000001|20300101|%1|1|99|100.00|21.00|100.00|121.00|null|Automática|1|100.00|121.00").arg(hoy));
    EXPECT_EQ(filas[1],
              QString::fromUtf8("3|60000000000003|20300101|%1|1|99|300.00|63.00|300.00|363.00|null|Automática|3|300.00|363.00").arg(hoy));
    EXPECT_EQ(column("SELECT COUNT(*) FROM emisionNerb WHERE factura > 0 AND xml IS NOT NULL"), QStringList{"3"});

    // Run again: nothing is missing.
    afip.limpiarJournal();
    // Rows 2 and 3 of type 6 do not exist, yet they are not asked for again: the voucher stored
    // under number 1 accounts for its whole range.
    EXPECT_EQ(entidad()->recuperarAnteriores(), 0);
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 0);
}

TEST_F(Lote, ARecoveredVoucherJoinsOnlyItsOwnInvoice)
{
    struct Caso {
        const char* nombre;
        const char* letra;
        double total;
        bool conComprobante;
        bool propia;
    };
    // The voucher at AFIP is the same in the four cases, type 1, number 1, total 121. Each case
    // after the first changes one condition, and any of them is enough to keep the voucher off the
    // invoice.
    const Caso casos[] = {
        {"its invoice", "A", 121, false, true},
        {"another type", "B", 121, false, false},
        {"already has a voucher", "A", 121, true, false},
        {"another total", "A", 120, false, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        exec("DELETE FROM emisionNerb");
        exec("DELETE FROM Factura");
        afip.store().vaciar();
        autorizado(1, 1, 1, 121);
        servicios->DMClasificadoresNerb().determinarSiguienteComprobante(1, 1, true);
        // The invoices were deleted with SQL beneath the open query; opening it again drops the
        // rows it still held.
        inv->Query->Close();
        inv->Query->Open();
        const int f = addFacturaMonto(inv, k.total, QString::fromLatin1(k.letra));
        // The invoice must carry the voucher's number. Otherwise the cases that expect no match
        // would pass for that reason and prove nothing about letter, total or an existing voucher.
        ASSERT_EQ(F(inv, "numerador").AsInteger(), 1);
        // The existing voucher has number 7, so it occupies the invoice without hiding AFIP's
        // number 1 from the recovery.
        if (k.conComprobante)
            exec(QStringLiteral("INSERT INTO emisionNerb (factura, fechaemision, cae, tipo, puntodeventa, numero) "
                                "VALUES (%1, CURRENT_TIMESTAMP, '61234567890123', 1, 1, 7)")
                     .arg(f));
        EXPECT_EQ(entidad()->recuperarAnteriores(), 1);
        const QStringList r = column("SELECT e.factura || '|' || f.tipo FROM emisionNerb e JOIN Factura f ON f.numero = e.factura "
                                     "WHERE e.numero = 1");
        ASSERT_EQ(r.size(), 1);
        // An invoice that was matched keeps its own type, A. In the other cases the voucher is
        // stored all the same, on a new invoice of type Automática.
        if (k.propia)
            EXPECT_EQ(r[0], QStringLiteral("%1|A").arg(f));
        else
            EXPECT_EQ(r[0].section(u'|', 1), QString::fromUtf8("Automática")) << r[0].toStdString();
    }
}

TEST_F(Lote, ARecoveryTheNetworkStopsKeepsWhatItStored)
{
    autorizado(1, 1, 1, 121);
    autorizado(1, 1, 2, 242);
    autorizado(1, 1, 3, 363);
    // Scripted answers are used in order: the first lookup goes through and the second is cut.
    afip.script(QStringLiteral("FECompConsultar"), FakeRespuesta::de(FakeRespuesta::Tipo::Normal));
    afip.script(QStringLiteral("FECompConsultar"), FakeRespuesta::de(FakeRespuesta::Tipo::Cortar));
    // The interruption does not throw: the count of what was stored is returned and
    // recuperacionInterrumpida() tells that the work is incomplete. Voucher 1 is kept because it
    // is stored without waiting for the rest.
    EXPECT_EQ(entidad()->recuperarAnteriores(), 1);
    EXPECT_TRUE(entidad()->recuperacionInterrumpida());
    EXPECT_EQ(column("SELECT numero FROM emisionNerb"), QStringList{"1"});
    EXPECT_EQ(lineasLog(QString::fromUtf8("La recuperación se interrumpió")), 1);
    EXPECT_TRUE(messages.isEmpty());
}
