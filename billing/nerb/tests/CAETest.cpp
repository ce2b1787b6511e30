// Posting a voucher asks the fake AFIP on 127.0.0.1 for its CAE: the request as AFIP's schema
// wants it, an authorised answer stored, a refusal shown with nothing stored, and the row kept
// pending or dropped, as the settings say, when no answer comes.
#include "billing/nerb/tests/NerbFixture.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/fakeafip/FakeAfipPki.h"

#include <QFile>

using namespace qx;
using namespace qx::fakeafip;
using namespace nerb_test;

namespace {

constexpr qint64 kCuit = 20123456786;

class CAE : public NerbFixture {
protected:
    void SetUp() override
    {
        NerbFixture::SetUp();
        setEntornoAfip(&servicios->ConfiguracionNerb());
        createNerb();
        QByteArray llave;
        const QByteArray csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuit), &llave);
        const QString archivo = nerbtest::carpetaTemporal(QStringLiteral("llave")) + QStringLiteral("/llave.pem");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(llave);
        f.close();
        ASSERT_TRUE(servicios->DMCSR().cargarLlave(true, {}, archivo));
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(csr, ahora.addDays(-1), ahora.addDays(365))));
        ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
        servicios->ConfiguracionNerb().ActualizarEstado();
        addCliente(1, QStringLiteral("Empresa SA"), QStringLiteral("30712345671"));
        addCliente(4, QStringLiteral("Sin posición"), QStringLiteral("30712345671"), QString());
    }
    void TearDown() override
    {
        setEntornoAfip(nullptr);
        NerbFixture::TearDown();
    }
    void sinConexion(int modo)
    {
        prefs.Save(QStringLiteral("Nerb/Comportamiento"), QStringLiteral("SinConexion"), QString::number(modo));
        servicios->ConfiguracionNerb().LoadConfig();
    }
    QList<FakeAsiento> solicitudes() const
    {
        QList<FakeAsiento> r;
        for (const FakeAsiento& a : afip.journal())
            if (a.operacion == QLatin1String("FECAESolicitar")) r << a;
        return r;
    }
    // Issues an invoice of one line; the voucher rows afterwards, "tipo|numero|cae" each.
    bool emitir(double monto, const QString& tipo, int cliente, double impuestos = 0)
    {
        TEntidadFactura* f = factura(TEntityType::etOther);
        addFactura(f, cliente, tipo);
        TEntidadItemFactura* i = items(f);
        addItem(i, QStringLiteral("Consulta"), 1, monto);
        broker.releaseEntity(i);
        if (impuestos != 0) {
            f->Query->Edit();
            F(f, "impuestos").SetAsFloat(impuestos);
            f->Query->Post();
        }
        TEntidadFacturaE* e = nerb(f);
        const bool hecho = e->Facturar(f);
        broker.releaseEntity(e);
        broker.releaseEntity(f);
        return hecho;
    }
    QStringList vouchers() { return column("SELECT tipo || '|' || numero || '|' || cae FROM emisionNerb ORDER BY factura"); }
};

}  // namespace

TEST_F(CAE, AuthorisedVoucherStoredFromARequestAfipsSchemaAccepts)
{
    ASSERT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
    const QList<FakeAsiento> s = solicitudes();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(errorDeEsquema(s[0].cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    ASSERT_EQ(s[0].detalles.size(), 1);
    const QMap<QString, QString>& d = s[0].detalles[0];
    EXPECT_EQ(s[0].campos.value("FeCabReq/CbteTipo"), "1");
    EXPECT_EQ(d.value("DocTipo"), "80");
    EXPECT_EQ(d.value("DocNro"), "30712345671");
    EXPECT_EQ(d.value("ImpNeto").toDouble(), 100);
    EXPECT_EQ(d.value("ImpIVA").toDouble(), 21);
    EXPECT_EQ(d.value("ImpTotal").toDouble(), 121);
    EXPECT_EQ(d.value("CondicionIVAReceptorId"), "1");
    EXPECT_TRUE(s[0].cuerpo.contains("AlicIva"));
    EXPECT_FALSE(s[0].cuerpo.contains("Tributo"));

    const QStringList filas = column("SELECT tipo || '|' || numero || '|' || CHAR_LENGTH(cae) || '|' || CHAR_LENGTH(vtocae) FROM emisionNerb");
    EXPECT_EQ(filas, QStringList{"1|1|14|8"});
    const QStringList xml = column("SELECT CAST(SUBSTRING(xml FROM 1 FOR 2000) AS VARCHAR(2000)) FROM emisionNerb");
    ASSERT_EQ(xml.size(), 1);
    EXPECT_TRUE(xml[0].contains(QLatin1String("FECAESolicitarResponse"))) << xml[0].toStdString();

    // The next voucher takes the next number; with taxes it carries one Tributo; a C, no IVA;
    // an A to a customer of unknown IVA position, condition 1.
    ASSERT_TRUE(emitir(100, QStringLiteral("A"), 4, 5)) << texts().join(" | ").toStdString();
    ASSERT_TRUE(emitir(80, QStringLiteral("C"), 0)) << texts().join(" | ").toStdString();
    const QList<FakeAsiento> t = solicitudes();
    ASSERT_EQ(t.size(), 3);
    for (const FakeAsiento& a : t) EXPECT_EQ(errorDeEsquema(a.cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    EXPECT_EQ(t[1].detalles[0].value("CbteDesde"), "2");
    EXPECT_EQ(t[1].detalles[0].value("CondicionIVAReceptorId"), "1");
    EXPECT_EQ(t[1].cuerpo.count("<ar:Tributo>") + t[1].cuerpo.count("<Tributo>"), 1) << t[1].cuerpo.toStdString();
    EXPECT_EQ(t[2].detalles[0].value("ImpIVA").toDouble(), 0);
    EXPECT_EQ(t[2].detalles[0].value("DocTipo"), "99");
    EXPECT_EQ(t[2].detalles[0].value("CondicionIVAReceptorId"), "5");
    EXPECT_FALSE(t[2].cuerpo.contains("AlicIva"));
}

TEST_F(CAE, RefusalShowsAfipsMessagesAndStoresNothing)
{
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(10015));
    EXPECT_FALSE(emitir(121, QStringLiteral("A"), 1));
    EXPECT_EQ(vouchers(), QStringList());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().type, TMsgDlgType::mtError);
    EXPECT_EQ(solicitudes().size(), 1);
}

TEST_F(CAE, LostAnswerIsAdoptedOrKeptPending)
{
    // Authorised, then the connection dropped: the consult finds this sale, one CAE in all.
    sinConexion(2);
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(FakeRespuesta::Tipo::RespuestaPerdida));
    EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
    EXPECT_EQ(solicitudes().size(), 1);
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 1);
    const QStringList v = vouchers();
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v[0].section(u'|', 0, 1), "1|1");
    EXPECT_NE(v[0].section(u'|', 2), "Pendiente");

    // Dropped before any work, with "abort" set and a No to every question: the row stays
    // pending with the number sent, and the user is told.
    answer = mrNo;
    messages.clear();
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(FakeRespuesta::Tipo::Cortar));
    EXPECT_TRUE(emitir(50, QStringLiteral("A"), 1));
    EXPECT_EQ(vouchers().value(1), "1|2|Pendiente");
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8(
                           "No se recibió la respuesta de AFIP. El comprobante queda pendiente y su CAE se obtendrá en lote")});
}

TEST_F(CAE, WithoutAnAnswerTheSettingDecides)
{
    struct Caso {
        int modo;
        int respuesta;
        bool pendiente;
        int preguntas;
    };
    const Caso casos[] = {
        {0, mrYes, true, 1},  // ask: kept
        {0, mrNo, false, 1},  // ask: dropped
        {1, mrNo, true, 0},   // keep, silently
        {2, mrYes, false, 0}, // abort, without a question
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo);
        exec("DELETE FROM emisionNerb");
        sinConexion(c.modo);
        answer = c.respuesta;
        messages.clear();
        afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(502));  // AFIP busy: no answer
        EXPECT_EQ(emitir(121, QStringLiteral("A"), 1), c.pendiente);
        EXPECT_EQ(vouchers().size(), c.pendiente ? 1 : 0);
        if (c.pendiente) EXPECT_TRUE(vouchers().first().endsWith(QLatin1String("|Pendiente")));
        EXPECT_EQ(messages.size(), c.preguntas) << texts().join(" | ").toStdString();
    }
}

TEST_F(CAE, NumberTakenElsewhereIsConsultedBeforeRenumbering)
{
    struct Caso {
        const char* nombre;
        int veces10016;
        bool consultaFalla;
        int corrimiento;  // of the second row's number from the one sent; -1: no row
        bool pendiente;
        int solicitudes;
    };
    const Caso casos[] = {
        {"renumbered once", 1, false, 1, false, 2},
        {"second 10016 shown", 2, false, -1, false, 2},
        {"consult fails: pending, same number", 1, true, 0, true, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        exec("DELETE FROM emisionNerb");
        ASSERT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
        const qint64 tomado = column("SELECT numero FROM emisionNerb").value(0).toLongLong();
        // This workstation's count falls behind AFIP's: the number just authorised goes out again.
        servicios->DMClasificadoresNerb().comprobantesGenerados(1, 1, -1);
        afip.limpiarJournal();
        for (int i = 0; i < c.veces10016; ++i) afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(10016));
        if (c.consultaFalla) afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::error(502));
        messages.clear();
        emitir(50, QStringLiteral("A"), 1);
        const QStringList v = vouchers();
        if (c.corrimiento < 0) {
            EXPECT_EQ(v.size(), 1) << v.join(" ").toStdString();
            EXPECT_TRUE(!messages.isEmpty() && messages.last().type == TMsgDlgType::mtError) << texts().join(" | ").toStdString();
        } else {
            ASSERT_EQ(v.size(), 2) << texts().join(" | ").toStdString();
            EXPECT_EQ(v[1].section(u'|', 1, 1).toLongLong(), tomado + c.corrimiento) << v[1].toStdString();
            EXPECT_EQ(v[1].endsWith(QLatin1String("|Pendiente")), c.pendiente) << v[1].toStdString();
        }
        const QList<FakeAsiento> s = solicitudes();
        ASSERT_EQ(s.size(), c.solicitudes);
        EXPECT_EQ(s[0].detalles[0].value("CbteDesde").toLongLong(), tomado);
        if (s.size() > 1) EXPECT_EQ(s[1].detalles[0].value("CbteDesde").toLongLong(), tomado + 1);
    }
}

TEST_F(CAE, RangeOfTypeBAndTheCertificateDecideBeforeSending)
{
    // A final consumer above the limit of 1 000: whole cents, an exact multiple uses exactly
    // that many numbers; beyond the maximum the user is asked first.
    struct Caso {
        double monto;
        const char* maximo;
        int respuesta;
        int ancho;  // CbteHasta - CbteDesde; -1: nothing sent
    };
    const Caso casos[] = {
        {2500, "10", mrYes, 2}, {3000, "10", mrYes, 2}, {3000.01, "10", mrYes, 3}, {2500, "2", mrNo, -1}, {2500, "2", mrYes, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.monto) + " max " + c.maximo);
        if (store().getConfig(QStringLiteral("_maxbop")).isEmpty()) store().insertar(QStringLiteral("_maxbop"), QString());
        ASSERT_TRUE(store().setConfig(QStringLiteral("_maxbop"), QString::fromLatin1(c.maximo)));
        afip.limpiarJournal();
        exec("DELETE FROM emisionNerb");
        answer = c.respuesta;
        const bool hecho = emitir(c.monto, QStringLiteral("B"), 0);
        const QList<FakeAsiento> s = solicitudes();
        if (c.ancho < 0) {
            EXPECT_FALSE(hecho);
            EXPECT_TRUE(s.isEmpty());
            EXPECT_EQ(vouchers(), QStringList());
            continue;
        }
        EXPECT_TRUE(hecho) << texts().join(" | ").toStdString();
        ASSERT_EQ(s.size(), 1);
        EXPECT_EQ(errorDeEsquema(s[0].cuerpo, QStringLiteral("wsfev1.xsd")), QString());
        const QMap<QString, QString>& d = s[0].detalles[0];
        EXPECT_EQ(d.value("DocTipo"), "99");
        EXPECT_EQ(d.value("CbteHasta").toLongLong() - d.value("CbteDesde").toLongLong(), c.ancho);
    }

    // An expired certificate: nothing is sent; Yes keeps the row pending, No drops it.
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    QByteArray llave;
    const QByteArray csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuit), &llave);
    Q_UNUSED(csr);
    ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(csr, ahora.addDays(-30), ahora.addDays(-1))));
    servicios->credencialesCambiadas();
    for (int respuesta : {mrYes, mrNo}) {
        exec("DELETE FROM emisionNerb");
        afip.limpiarJournal();
        answer = respuesta;
        messages.clear();
        EXPECT_EQ(emitir(121, QStringLiteral("A"), 1), respuesta == mrYes);
        EXPECT_EQ(vouchers().size(), respuesta == mrYes ? 1 : 0);
        EXPECT_TRUE(solicitudes().isEmpty());
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.first().text.startsWith(QString::fromUtf8("No pueden emitirse comprobantes con un certificado expirado")));
    }
}
