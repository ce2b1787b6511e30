// The fake AFIP itself, spoken to with raw HTTPS and UDP as a client would.
#include "billing/fakeafip/FakeAfipFixture.h"
#include "billing/fakeafip/FakeAfipPki.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimeZone>
#include <QUdpSocket>
#include <QtEndian>

using namespace qx::fakeafip;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. Inside the anonymous namespace below it would not be picked up.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Created on first use and shared by all tests, since Qt allows one application object per
// process. argc and argv are static because QCoreApplication keeps referring to them after
// construction.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "fakeafip_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// The signing certificate, the Auth block and the store lookups all use this number; a request
// whose Cuit differs from the ticket's is expected to be refused.
constexpr qint64 kCuit = 20123456786;

// A failed handshake fills only tlsError and leaves the other defaults. A connection cut after the
// handshake also ends with estado 0 and vacio true, so conectado is what tells the two apart.
struct Http {
    bool conectado = false;
    QString tlsError;
    int estado = 0;
    QByteArray cuerpo;
    bool vacio = true;  // nothing came back
};

// One POST over TLS; trustCa empty trusts only the system's authorities.
Http post(quint16 puerto, const QString& ruta, const QByteArray& cuerpo, const QString& trustCa,
          const QByteArray& tipo = "text/xml; charset=utf-8", const QByteArray& accion = "\"\"",
          const QByteArray& cifrado = {})
{
    app();
    Http r;
    QSslSocket s;
    // A copy of the default configuration, so the extra authority and cipher settings affect this
    // socket alone.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    if (!trustCa.isEmpty()) c.addCaCertificates(trustCa);
    // CipherString is an OpenSSL configuration command, so it takes effect only with Qt's OpenSSL
    // backend.
    if (!cifrado.isEmpty()) c.setBackendConfigurationOption("CipherString", cifrado);
    s.setSslConfiguration(c);
    s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), puerto);
    // The waits in this function block without running this thread's event loop, so the server's
    // answers cannot depend on that loop.
    if (!s.waitForEncrypted(5000)) {
        r.tlsError = s.errorString();
        return r;
    }
    r.conectado = true;
    QByteArray req = "POST " + ruta.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + tipo
        + "\r\nSOAPAction: " + accion + "\r\nContent-Length: " + QByteArray::number(cuerpo.size()) + "\r\n\r\n" + cuerpo;
    s.write(req);
    // The answer ends when the peer closes or when nothing arrives for 5 seconds. Its
    // Content-Length is not checked, so a truncated body is returned as received, for the caller
    // to judge.
    QByteArray todo;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) todo += s.readAll();
    // Bytes that arrived together with the close are still buffered once the state has left
    // ConnectedState, and the loop above no longer reads them.
    todo += s.readAll();
    r.vacio = todo.isEmpty();
    const qsizetype fin = todo.indexOf("\r\n\r\n");
    // "HTTP/1.1 " is nine characters, so in "HTTP/1.1 200 OK" the three from offset 9 give 200. An
    // answer without the blank line after its headers keeps estado 0 although vacio is false.
    if (fin > 0) {
        r.estado = todo.mid(9, 3).toInt();
        r.cuerpo = todo.mid(fin + 4);
    }
    return r;
}

// contenido is inserted as raw XML, so callers pass markup and must escape any text themselves.
// The operation element declares a default namespace, which the unprefixed children in contenido
// inherit.
QByteArray soapFe(const QString& op, const QString& contenido)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><%1 "
                          "xmlns=\"http://ar.gov.afip.dif.FEV1/\">%2</%1></soap:Body></soap:Envelope>")
        .arg(op, contenido)
        .toUtf8();
}

// Text of the first element with that local name, or "" when absent.
QString campo(const QByteArray& xml, const QString& local, int n = 0)
{
    QDomDocument d;
    // Unparsable input gets its own marker, so a test expecting an absent element, which yields an
    // empty string, does not pass on a broken answer.
    if (!d.setContent(xml, true)) return QStringLiteral("<no XML>");
    QList<QDomElement> pila{d.documentElement()};
    while (!pila.isEmpty()) {
        const QDomElement e = pila.takeFirst();
        // n counts down only on a name match, so n = 1 returns the second one. text() joins the
        // text of all descendants too.
        if ((e.localName().isEmpty() ? e.tagName() : e.localName()) == local && n-- == 0) return e.text();
        QList<QDomElement> hijos;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) hijos << c;
        // Putting the children ahead of the waiting siblings gives document order: for a(b(c), d)
        // the visits are a, b, c, d. The tests rely on this when a name such as Resultado occurs
        // at more than one level.
        pila = hijos + pila;
    }
    return {};
}

class Afip : public FakeAfipTest {
protected:
    void SetUp() override
    {
        // The application object has to exist before the base fixture sets up, and carpeta can be
        // asked for only after that.
        app();
        FakeAfipTest::SetUp();
        carpeta = afip.pki().carpeta();
    }

    // A key and certificate of the AFIP test authority with that validity, as files.
    void certificado(const QDateTime& desde, const QDateTime& hasta, qint64 cuit = kCuit)
    {
        QByteArray key;
        const QByteArray csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(cuit), &key);
        // ASSERT returns from this helper only. The calling test goes on, so a failure here can be
        // followed by others at the login.
        ASSERT_FALSE(csr.isEmpty()) << afip.pki().ultimoError().toStdString();
        const QByteArray crt = afip.issueClientCertificate(csr, desde, hasta);
        ASSERT_FALSE(crt.isEmpty()) << afip.pki().ultimoError().toStdString();
        // The names are fixed and loginCms() signs with whatever these files hold, so the latest
        // call to certificado() decides the signer.
        escribir(QStringLiteral("prueba.key"), key);
        escribir(QStringLiteral("prueba.crt"), crt);
    }

    void escribir(const QString& nombre, const QByteArray& datos)
    {
        QFile f(QDir(carpeta).filePath(nombre));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when f leaves scope, before openssl is started to read
        // it.
        f.write(datos);
    }

    // A loginCms envelope with the TRA signed by the current certificate, as the system sends it.
    QByteArray loginCms(const QString& uniqueId, const QDateTime& generado)
    {
        // The request carries local time with its offset: 15:00:00 UTC is written as
        // 12:00:00-03:00. The expiry follows 600 seconds after the generation time.
        const QDateTime g = generado.toOffsetFromUtc(-3 * 3600);
        const QByteArray tra = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketRequest version=\"1.0\">"
                                              "<header><uniqueId>%1</uniqueId><generationTime>%2</generationTime>"
                                              "<expirationTime>%3</expirationTime></header><service>wsfe</service>"
                                              "</loginTicketRequest>")
                                   .arg(uniqueId, g.toString(Qt::ISODate), g.addSecs(600).toString(Qt::ISODate))
                                   .toUtf8();
        QByteArray cms;
        QString error;
        // -nodetach embeds the request in the signed message, so nothing else has to be sent, and
        // -binary keeps openssl from translating line endings. This is EXPECT because ASSERT needs
        // a function returning void.
        EXPECT_TRUE(FakeAfipPki::correrOpenssl(carpeta, {"cms", "-sign", "-signer", "prueba.crt", "-inkey", "prueba.key",
                                                         "-nodetach", "-outform", "DER", "-binary"},
                                               tra, &cms, &error))
            << error.toStdString();
        // DER is binary and cannot stand in XML, so it travels as base64.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                              "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                              "xmlns:wsaa=\"https://wsaahomo.afip.gov.ar/ws/services/LoginCms\"><soapenv:Body>"
                              "<wsaa:loginCms><wsaa:in0>%1</wsaa:in0></wsaa:loginCms></soapenv:Body></soapenv:Envelope>")
            .arg(QString::fromLatin1(cms.toBase64()))
            .toUtf8();
    }

    Http login(const QString& uniqueId, const QDateTime& generado)
    {
        return post(afip.puerto(FakeServicio::Wsaa), QStringLiteral("/ws/services/LoginCms"), loginCms(uniqueId, generado),
                    afip.caFile());
    }

    // The ticket of a login, as the XML inside loginCmsReturn.
    QByteArray ticket(const Http& r) { return campo(r.cuerpo, QStringLiteral("loginCmsReturn")).toUtf8(); }

    QString auth()
    {
        // Read at each call, so a login has to come first, normally through conTicket(). With no
        // ticket, value(0) gives a default FakeTicket and the request still goes out, with that
        // one's token and sign.
        const FakeTicket t = afip.tickets().value(0);
        return QStringLiteral("<Auth><Token>%1</Token><Sign>%2</Sign><Cuit>%3</Cuit></Auth>").arg(t.token, t.sign).arg(kCuit);
    }

    Http fe(const QString& op, const QString& contenido)
    {
        // The SOAPAction value includes its own double quotes and names the same operation as the
        // body.
        return post(afip.puerto(FakeServicio::Wsfe), QStringLiteral("/wsfev1/service.asmx"), soapFe(op, contenido),
                    afip.caFile(), "text/xml; charset=utf-8", "\"http://ar.gov.afip.dif.FEV1/" + op.toLatin1() + '"');
    }

    // Gives a test a usable ticket: the certificate's validity runs from yesterday to 30 days
    // ahead, and the login request is dated a minute ago. Needed before auth() is used for a
    // request that should be accepted.
    void conTicket()
    {
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        certificado(ahora.addDays(-1), ahora.addDays(30));
        const Http r = login(QStringLiteral("1"), ahora.addSecs(-60));
        ASSERT_EQ(r.estado, 200) << r.cuerpo.toStdString();
    }

    // A one-number voucher, with nro as both ends of the range. The default total balances: 100.00
    // net plus 21.00 IVA is 121.00, the other amounts being zero. Passing another total makes the
    // sum the one thing wrong.
    static QString factura(qint64 nro, const QString& total = QStringLiteral("121.00"))
    {
        return QStringLiteral("<FeCAEReq><FeCabReq><CantReg>1</CantReg><PtoVta>1</PtoVta><CbteTipo>6</CbteTipo></FeCabReq>"
                              "<FeDetReq><FECAEDetRequest><Concepto>1</Concepto><DocTipo>99</DocTipo><DocNro>0</DocNro>"
                              "<CbteDesde>%1</CbteDesde><CbteHasta>%1</CbteHasta><CbteFch>20260105</CbteFch>"
                              "<ImpTotal>%2</ImpTotal><ImpTotConc>0.00</ImpTotConc><ImpNeto>100.00</ImpNeto>"
                              "<ImpOpEx>0.00</ImpOpEx><ImpTrib>0.00</ImpTrib><ImpIVA>21.00</ImpIVA><MonId>PES</MonId>"
                              "<MonCotiz>1</MonCotiz><CondicionIVAReceptorId>5</CondicionIVAReceptorId><Iva><AlicIva>"
                              "<Id>5</Id><BaseImp>100.00</BaseImp><Importe>21.00</Importe></AlicIva></Iva>"
                              "</FECAEDetRequest></FeDetReq></FeCAEReq>")
            .arg(nro)
            .arg(total);
    }

    // Folder of the test authority, where the key and certificate are written and openssl is run,
    // so the bare file names in its arguments resolve.
    QString carpeta;
};

// Four logins in a row, each depending on what the earlier ones left: one granted, one refused as
// a repeat, one granted with that refusal switched off, and one with an expired signer.
TEST_F(Afip, LoginGivesATicketOnceWhileItLastsAndRefusesAnExpiredSigner)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    certificado(ahora.addDays(-1), ahora.addDays(30));
    const Http r = login(QStringLiteral("4325399"), ahora.addSecs(-60));
    ASSERT_EQ(r.estado, 200) << r.cuerpo.toStdString();
    const QByteArray t = ticket(r);
    EXPECT_FALSE(campo(t, QStringLiteral("token")).isEmpty()) << t.toStdString() << r.cuerpo.toStdString();
    EXPECT_FALSE(campo(t, QStringLiteral("sign")).isEmpty());
    const QDateTime gen = QDateTime::fromString(campo(t, QStringLiteral("generationTime")), Qt::ISODateWithMs);
    const QDateTime exp = QDateTime::fromString(campo(t, QStringLiteral("expirationTime")), Qt::ISODateWithMs);
    // 12 hours and 60 seconds are 43260 seconds. If either date failed to parse, secsTo() would
    // return 0 and fail here as well.
    EXPECT_NEAR(gen.secsTo(exp), 12 * 3600 + 60, 5) << r.cuerpo.toStdString();
    EXPECT_TRUE(campo(t, QStringLiteral("destination")).contains(QStringLiteral("CUIT 20123456786")));

    // The uniqueId is new, so the refusal comes from the ticket still in force and not from a
    // repeated request.
    const Http otra = login(QStringLiteral("4325400"), ahora.addSecs(-30));
    EXPECT_EQ(otra.estado, 500);
    EXPECT_EQ(campo(otra.cuerpo, QStringLiteral("faultcode")), QStringLiteral("ns1:coe.alreadyAuthenticated"));
    EXPECT_EQ(campo(otra.cuerpo, QStringLiteral("faultstring")),
              QStringLiteral("El CEE ya posee un TA valido para el acceso al WSN solicitado"));

    // The first ticket is still valid, so without lifting the refusal this login would bring a
    // fault instead of the CDATA form.
    afip.setTicketEnCdata(true);
    afip.setRechazarLoginRepetido(false);
    const Http cdata = login(QStringLiteral("4325401"), ahora.addSecs(-20));
    EXPECT_TRUE(cdata.cuerpo.contains("<loginCmsReturn><![CDATA[<?xml")) << cdata.cuerpo.toStdString();

    // Replaces the signer with one that expired yesterday. openssl still signs with it, and the
    // request itself is only 10 seconds old, so the certificate is what gets refused.
    certificado(ahora.addDays(-30), ahora.addDays(-1));
    const Http vencido = login(QStringLiteral("4325402"), ahora.addSecs(-10));
    EXPECT_EQ(campo(vencido.cuerpo, QStringLiteral("faultcode")), QStringLiteral("ns1:cms.cert.expired"));

    const auto j = afip.journal();
    // Refused logins are journalled too, hence four entries. Field keys are paths below the
    // request's root element, such as header/uniqueId.
    ASSERT_EQ(j.size(), 4);
    EXPECT_EQ(j[0].operacion, QStringLiteral("loginCms"));
    EXPECT_EQ(j[0].campos.value(QStringLiteral("header/uniqueId")), QStringLiteral("4325399"));
    EXPECT_EQ(j[0].campos.value(QStringLiteral("service")), QStringLiteral("wsfe"));
}

TEST_F(Afip, CaeRequestChecksTheNumberAndTheVoucherCanBeConsultedAfterwards)
{
    conTicket();
    // With 41 as the last number, 41 is a repeat and 42 is the next one expected.
    afip.store().setUltimo(kCuit, 1, 6, 41);

    Http r = fe(QStringLiteral("FECAESolicitar"), auth() + factura(41));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Resultado")), QStringLiteral("R")) << r.cuerpo.toStdString();
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QStringLiteral("10016"));

    // The number is right this time, but 100.00 plus 21.00 does not make 120.00.
    r = fe(QStringLiteral("FECAESolicitar"), auth() + factura(42, QStringLiteral("120.00")));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QStringLiteral("10048")) << r.cuerpo.toStdString();

    // The same number is accepted after the refusal above, which shows that a refused request does
    // not use it up.
    r = fe(QStringLiteral("FECAESolicitar"), auth() + factura(42));
    ASSERT_EQ(campo(r.cuerpo, QStringLiteral("Resultado")), QStringLiteral("A")) << r.cuerpo.toStdString();
    const QString cae = campo(r.cuerpo, QStringLiteral("CAE"));
    EXPECT_EQ(cae.size(), 14) << cae.toStdString();
    // Computed from the fake's clock in UTC-3, not from UTC: at 01:00 UTC on 6 January the local
    // date is still the 5th, so the expected value is the 15th.
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("CAEFchVto")),
              afip.ahora().toOffsetFromUtc(-3 * 3600).addDays(10).toString(QStringLiteral("yyyyMMdd")));
    EXPECT_TRUE(r.cuerpo.contains("FEHeaderInfo"));

    r = fe(QStringLiteral("FECompUltimoAutorizado"), auth() + QStringLiteral("<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>"));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("CbteNro")), QStringLiteral("42"));

    r = fe(QStringLiteral("FECompConsultar"),
           auth() + QStringLiteral("<FeCompConsReq><CbteTipo>6</CbteTipo><CbteNro>42</CbteNro><PtoVta>1</PtoVta></FeCompConsReq>"));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("CodAutorizacion")), cae) << r.cuerpo.toStdString();
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("ImpTotal")), QStringLiteral("121.00"));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("EmisionTipo")), QStringLiteral("CAE"));

    r = fe(QStringLiteral("FECompConsultar"),
           auth() + QStringLiteral("<FeCompConsReq><CbteTipo>6</CbteTipo><CbteNro>43</CbteNro><PtoVta>1</PtoVta></FeCompConsReq>"));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QStringLiteral("602"));

    // A ticket that is not the fake's, or another CUIT's, is refused.
    r = fe(QStringLiteral("FECompUltimoAutorizado"),
           QStringLiteral("<Auth><Token>x</Token><Sign>y</Sign><Cuit>%1</Cuit></Auth><PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>")
               .arg(kCuit));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QStringLiteral("600"));
    // Token and sign stay genuine and only the Cuit changes, so the refusal is due to the mismatch
    // with the ticket.
    QString otro = auth();
    otro.replace(QString::number(kCuit), QStringLiteral("20999999997"));
    r = fe(QStringLiteral("FECompUltimoAutorizado"), otro + QStringLiteral("<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>"));
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QStringLiteral("600"));

    // Index 3 is the accepted voucher: 0 is the login, 1 the repeated 41 and 2 the wrong total.
    const auto j = afip.journal();
    ASSERT_GE(j.size(), 4);
    EXPECT_EQ(j[3].operacion, QStringLiteral("FECAESolicitar"));
    EXPECT_EQ(j[3].campos.value(QStringLiteral("FeCabReq/CbteTipo")), QStringLiteral("6"));
    ASSERT_EQ(j[3].detalles.size(), 1);
    EXPECT_EQ(j[3].detalles[0].value(QStringLiteral("CbteDesde")), QStringLiteral("42"));
}

TEST_F(Afip, EveryAnswerKindValidatesAgainstAfipsSchema)
{
    conTicket();
    // Makes 10 the next number, so the voucher sent below is authorised and consulta has something
    // to find.
    afip.store().setUltimo(kCuit, 1, 6, 9);
    fe(QStringLiteral("FECAESolicitar"), auth() + factura(10));
    const QString consulta = QStringLiteral("<FeCompConsReq><CbteTipo>6</CbteTipo><CbteNro>10</CbteNro><PtoVta>1</PtoVta></FeCompConsReq>");
    // The order of the rows matters. Voucher 10 is already in, so the first 11 is authorised, and
    // that in turn makes the second 11 a repeat.
    struct Caso {
        const char* op;
        QString contenido;
    } casos[] = {
        {"FECAESolicitar", auth() + factura(11)},       // A
        {"FECAESolicitar", auth() + factura(11)},       // R with Observaciones
        {"FECAESolicitar", QStringLiteral("<Auth><Token>x</Token><Sign>y</Sign><Cuit>1</Cuit></Auth>") + factura(12)},
        {"FECompConsultar", auth() + consulta},
        {"FECompConsultar", auth() + QString(consulta).replace(QStringLiteral(">10<"), QStringLiteral(">99<"))},
        {"FECompUltimoAutorizado", auth() + QStringLiteral("<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>")},
        {"FECompUltimoAutorizado", QStringLiteral("<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>")},
        {"FEParamGetTiposCbte", auth()},    {"FEParamGetTiposConcepto", auth()}, {"FEParamGetTiposDoc", auth()},
        {"FEParamGetTiposIva", auth()},     {"FEParamGetTiposMonedas", auth()},  {"FEParamGetTiposTributos", auth()},
        {"FEParamGetPtosVenta", auth()},    {"FEParamGetTiposIva", QString()},
        {"FEParamGetCondicionIvaReceptor", auth() + QStringLiteral("<ClaseCmp>B</ClaseCmp>")},
        {"FEDummy", QString()},
    };
    for (const Caso& c : casos) {
        const QString op = QLatin1String(c.op);
        const QByteArray pedido = soapFe(op, c.contenido);
        // The request is validated first, so a mistake in the test's own XML is reported apart
        // from a fault in the answer. An empty string means the document is valid.
        EXPECT_EQ(errorDeEsquema(pedido, QStringLiteral("wsfev1.xsd")), QString()) << c.op;
        const Http r = fe(op, c.contenido);
        // Refusals and a missing Auth are also expected with status 200, since those errors travel
        // inside the body.
        EXPECT_EQ(r.estado, 200) << c.op;
        EXPECT_EQ(errorDeEsquema(r.cuerpo, QStringLiteral("wsfev1.xsd")), QString()) << c.op << "\n" << r.cuerpo.toStdString();
    }
    const Http listas = fe(QStringLiteral("FEParamGetPtosVenta"), auth());
    EXPECT_TRUE(listas.cuerpo.contains("<Bloqueado>S</Bloqueado>")) << listas.cuerpo.toStdString();
    EXPECT_TRUE(listas.cuerpo.contains("<FchBaja>NULL</FchBaja>"));
}

TEST_F(Afip, ScriptedFaultsAreUsedUpInOrder)
{
    conTicket();
    const QString ultimo = auth() + QStringLiteral("<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>");
    const QString op = QStringLiteral("FECompUltimoAutorizado");
    using T = FakeRespuesta::Tipo;
    // What the client should see for each scripted answer. estado 0 means that no status line
    // arrived, and esXml says whether the body parses, not whether its content is right: a wrong
    // root element is still XML.
    struct Caso {
        FakeRespuesta respuesta;
        int estado;
        bool vacio;
        QString code;         // Err Code, or faultcode for a SOAP fault
        bool esXml;
    } casos[] = {
        {FakeRespuesta::error(501), 200, false, QStringLiteral("501"), true},
        {FakeRespuesta::de(T::FaultHttp500), 500, false, QStringLiteral("soap:Server"), true},
        {FakeRespuesta::de(T::Cortar), 0, true, QString(), false},
        {FakeRespuesta::de(T::RespuestaPerdida), 0, true, QString(), false},
        {FakeRespuesta::de(T::Truncada), 200, false, QString(), false},
        {FakeRespuesta::de(T::RaizIncorrecta), 200, false, QString(), true},
        {FakeRespuesta::de(T::CaracteresInvalidos), 200, false, QString(), false},
        {FakeRespuesta::demora(300), 200, false, QString(), true},
    };
    // All eight are queued before the first request, so a call that took none or two would shift
    // every later row and show up as mismatches.
    for (const Caso& c : casos) afip.script(op, c.respuesta);
    int i = 0;
    for (const Caso& c : casos) {
        const Http r = fe(op, ultimo);
        EXPECT_EQ(r.estado, c.estado) << "case " << i;
        EXPECT_EQ(r.vacio, c.vacio) << "case " << i;
        QDomDocument d;
        // An empty body does not parse either, which is why the two cut connections expect false.
        EXPECT_EQ(bool(d.setContent(r.cuerpo, true)), c.esXml) << "case " << i << ": " << r.cuerpo.toStdString();
        if (!c.code.isEmpty()) {
            // A SOAP fault carries its code in faultcode; the service's own errors use Code inside
            // a normal answer.
            const QString code = c.estado == 500 ? campo(r.cuerpo, QStringLiteral("faultcode")) : campo(r.cuerpo, QStringLiteral("Code"));
            EXPECT_EQ(code, c.code) << "case " << i;
        }
        ++i;
    }
    // Then the modelled behaviour again.
    const Http r = fe(op, ultimo);
    // Nothing has been authorised in this test yet, so the last number is the store's default of
    // 0.
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("CbteNro")), QStringLiteral("0")) << r.cuerpo.toStdString();
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("Code")), QString());

    // A lost answer still authorises.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(T::RespuestaPerdida));
    EXPECT_TRUE(fe(QStringLiteral("FECAESolicitar"), auth() + factura(1)).vacio);
    // The client received nothing, so the result is read from the store: voucher 1 is kept and the
    // last number has moved from 0 to 1. Sending number 1 again would be a repeat.
    EXPECT_TRUE(afip.store().comprobante(kCuit, 1, 6, 1).has_value());
    EXPECT_EQ(afip.store().ultimo(kCuit, 1, 6), 1);
}

TEST_F(Afip, TlsNeedsTheExtraCaFileAndFailedHandshakesAreJournalled)
{
    const quint16 puerto = afip.puerto(FakeServicio::Wsfe);
    const QByteArray dummy = soapFe(QStringLiteral("FEDummy"), {});
    // An empty trustCa adds no authority, so the fake's certificate has to be rejected by the
    // system's list alone.
    const Http sin = post(puerto, QStringLiteral("/wsfev1/service.asmx"), dummy, QString());
    EXPECT_FALSE(sin.conectado);
    EXPECT_FALSE(sin.tlsError.isEmpty());
    const Http con = post(puerto, QStringLiteral("/wsfev1/service.asmx"), dummy, afip.caFile());
    EXPECT_EQ(con.estado, 200) << con.tlsError.toStdString();
    EXPECT_EQ(campo(con.cuerpo, QStringLiteral("AppServer")), QStringLiteral("OK"));
    // SOAP 1.2 is answered in kind.
    QByteArray dummy12 = dummy;
    // Works on a copy, because dummy is sent again below. SOAP 1.2 is marked by this envelope
    // namespace and carries its action in the Content-Type.
    dummy12.replace("http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/2003/05/soap-envelope");
    const Http v12 = post(puerto, QStringLiteral("/wsfev1/service.asmx"), dummy12, afip.caFile(),
                          "application/soap+xml; charset=utf-8; action=\"http://ar.gov.afip.dif.FEV1/FEDummy\"");
    EXPECT_TRUE(v12.cuerpo.contains("http://www.w3.org/2003/05/soap-envelope")) << v12.cuerpo.toStdString();
    EXPECT_EQ(campo(v12.cuerpo, QStringLiteral("DbServer")), QStringLiteral("OK"));

    // The client trusts afip.caFile() here, so the failures come from the certificate presented:
    // one issued by another authority, then one for another host.
    for (FakeTls modo : {FakeTls::OtraAutoridad, FakeTls::OtroHost}) {
        ASSERT_TRUE(afip.setTlsMode(FakeServicio::Wsfe, modo));
        EXPECT_FALSE(post(puerto, QStringLiteral("/wsfev1/service.asmx"), dummy, afip.caFile()).conectado) << int(modo);
    }
    // The client can return from a failed handshake before the server side has recorded it, so the
    // journal is read after a short pause.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    int fallidos = 0;
    for (const FakeAsiento& a : afip.journal()) fallidos += a.tlsError.isEmpty() ? 0 : 1;
    // Three handshakes have failed by now, but just a lower bound is asserted.
    EXPECT_GE(fallidos, 1);

    afip.close(FakeServicio::Wsfe);
    EXPECT_FALSE(post(puerto, QStringLiteral("/wsfev1/service.asmx"), dummy, afip.caFile()).conectado);
}

TEST_F(Afip, LegacyModesNeedTheClientsAllowance)
{
    // "!kDHE" removes DHE key exchange from the client's offer, and SECLEVEL=1 lowers the key
    // strength OpenSSL insists on. A server that merely prefers DHE can be reached either way;
    // with one that has only DHE, removing it leaves nothing in common, so lowering the level is
    // the one that works.
    struct Caso {
        FakeTls modo;
        const char* cifrado;  // client's CipherString, "" for the default
        bool conecta;
    } casos[] = {
        {FakeTls::LegacyDhePreferido, "", false},
        {FakeTls::LegacyDhePreferido, "DEFAULT:!kDHE", true},
        {FakeTls::LegacyDhePreferido, "DEFAULT@SECLEVEL=1", true},
        {FakeTls::LegacySoloDhe, "", false},
        {FakeTls::LegacySoloDhe, "DEFAULT:!kDHE", false},
        {FakeTls::LegacySoloDhe, "DEFAULT@SECLEVEL=1", true},
    };
    for (const Caso& c : casos) {
        ASSERT_TRUE(afip.setTlsMode(FakeServicio::Wsfe, c.modo));
        QSslSocket s;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(afip.caFile());
        // An empty string leaves the option unset, so the row runs with OpenSSL's own default.
        if (*c.cifrado) conf.setBackendConfigurationOption("CipherString", QByteArray(c.cifrado));
        s.setSslConfiguration(conf);
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), afip.puerto(FakeServicio::Wsfe));
        EXPECT_EQ(s.waitForEncrypted(5000), c.conecta)
            << int(c.modo) << " " << c.cifrado << ": " << s.errorString().toStdString() << " "
            << s.sessionCipher().name().toStdString();
    }
    // The last row left the server in LegacySoloDhe, so this sends a whole request over that mode
    // and not just a handshake.
    const Http r = post(afip.puerto(FakeServicio::Wsfe), QStringLiteral("/wsfev1/service.asmx"),
                        soapFe(QStringLiteral("FEDummy"), {}), afip.caFile(), "text/xml; charset=utf-8",
                        "\"http://ar.gov.afip.dif.FEV1/FEDummy\"", "DEFAULT@SECLEVEL=1");
    EXPECT_EQ(campo(r.cuerpo, QStringLiteral("AppServer")), QStringLiteral("OK")) << r.tlsError.toStdString();
    // Back in Normal mode, a client with default ciphers must connect again, which shows that the
    // mode can be undone on the same port.
    ASSERT_TRUE(afip.setTlsMode(FakeServicio::Wsfe, FakeTls::Normal));
    EXPECT_EQ(post(afip.puerto(FakeServicio::Wsfe), QStringLiteral("/wsfev1/service.asmx"),
                   soapFe(QStringLiteral("FEDummy"), {}), afip.caFile())
                  .estado,
              200);
}

TEST_F(Afip, SntpReplyCarriesTheClockOffset)
{
    afip.setClockOffset(-3600);
    QUdpSocket s;
    QByteArray pedido(48, '\0');
    pedido[0] = 0x23;  // version 4, client
    // Placed at offset 40, the client's transmit timestamp. A server must copy it to offset 24 of
    // its reply, which lets a client match the answer to its question.
    const QByteArray marca("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    pedido.replace(40, 8, marca);
    s.writeDatagram(pedido, QHostAddress::LocalHost, afip.puerto(FakeServicio::Ntp));
    ASSERT_TRUE(s.waitForReadyRead(3000));
    QByteArray r(int(s.pendingDatagramSize()), '\0');
    s.readDatagram(r.data(), r.size());
    ASSERT_EQ(r.size(), 48);
    // The low three bits of the first byte are the mode, 4 for a server; the next byte is the
    // stratum.
    EXPECT_EQ(quint8(r[0]) & 7, 4);
    EXPECT_EQ(int(r[1]), 1);
    EXPECT_EQ(r.mid(24, 8), marca);
    // NTP counts seconds from 1900 in big-endian order, and 2208988800 seconds lie between 1900
    // and the Unix epoch of 1970. The fraction in the four bytes after it is ignored, which the
    // tolerance of 2 seconds covers.
    const qint64 segundos = qint64(qFromBigEndian<quint32>(r.constData() + 40)) - 2208988800LL;
    EXPECT_NEAR(segundos - QDateTime::currentSecsSinceEpoch(), -3600, 2);

    // Two answers are queued and used one per datagram. The first request must time out, so the
    // 500 ms wait is the expected result; the second gets a reply whose size is not the 48 bytes
    // of a valid one.
    afip.script(QStringLiteral("sntp"), FakeRespuesta::de(FakeRespuesta::Tipo::Silencio));
    afip.script(QStringLiteral("sntp"), FakeRespuesta::de(FakeRespuesta::Tipo::Basura));
    s.writeDatagram(pedido, QHostAddress::LocalHost, afip.puerto(FakeServicio::Ntp));
    EXPECT_FALSE(s.waitForReadyRead(500));
    s.writeDatagram(pedido, QHostAddress::LocalHost, afip.puerto(FakeServicio::Ntp));
    ASSERT_TRUE(s.waitForReadyRead(3000));
    EXPECT_NE(s.pendingDatagramSize(), 48);
}

}  // namespace
