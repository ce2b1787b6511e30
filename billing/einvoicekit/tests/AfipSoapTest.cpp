// The SOAP layer and the AFIP bindings, against the fake AFIP over TLS.
#include "billing/einvoicekit/UAjustesAfip.h"
#include "billing/einvoicekit/wsaaapi.h"
#include "billing/einvoicekit/wsfeapi.h"
#include "billing/fakeafip/FakeAfipFixture.h"
#include "billing/fakeafip/FakeAfipPki.h"
#include "platform/sys/Folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QThread>

// Declared in the global namespace, where QString lives, so that GoogleTest finds it by
// argument-dependent lookup and prints the text itself when a comparison fails.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qx::fakeafip;
using qx::SoapError;
using qx::SoapFailure;

namespace {

// Creates the application object on the first call and hands back the same one afterwards. It is
// never deleted, so no Qt teardown runs among the destructors of static objects.
QGuiApplication& app()
{
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static; locals would dangle once app() returned.
    static int argc = 1;
    static char name[] = "einvoicekit_afip_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = new QGuiApplication(argc, argv);
    return *instance;
}

// The taxpayer of every call here: it goes into the certificate's serialNumber, into Auth and into
// the keys of the fake's store, and these must agree. It does not fit in 32 bits, hence qint64.
constexpr qint64 kCuit = 20123456786;

// The environment the bindings ask through setEntornoAfip. It is registered by pointer and answers
// from its fields at each question, so a test can switch produccion between two calls without
// registering it again.
class Entorno : public IEntornoAfip {
public:
    bool produccion = false;
    IPrefStore* prefs = nullptr;
    bool getEnProd() override { return produccion; }
    IPrefStore* prefStore() override { return prefs; }
};

// One detail that satisfies the fake when nro is the next number. The amounts must add up: 100 net
// plus 21 VAT gives the total of 121, and the single Iva entry (Id 5, base 100, amount 21) repeats
// the same figures. Tests alter single fields of the returned copy.
wsfe::FECAEDetRequest facturaB(qint64 nro)
{
    wsfe::FECAEDetRequest d;
    d.Concepto = 1;
    d.DocTipo = 99;
    d.DocNro = 0;
    // First and last number are equal, so each detail stands for exactly one invoice.
    d.CbteDesde = d.CbteHasta = nro;
    d.CbteFch = QStringLiteral("20260105");
    d.ImpTotal = 121;
    d.ImpNeto = 100;
    d.ImpIVA = 21;
    d.MonId = QStringLiteral("PES");
    d.MonCotiz = 1;
    d.CondicionIVAReceptorId = 5;
    d.Iva = {{5, 100, 21}};
    return d;
}

// Wraps the details for point of sale 1 and invoice type 6.
wsfe::FECAERequest pedido(const QList<wsfe::FECAEDetRequest>& detalles)
{
    wsfe::FECAERequest r;
    // The fields are CantReg, PtoVta and CbteTipo. The count comes from the list, so header and
    // details cannot disagree; the cast is needed because braces refuse the narrowing from the
    // list's size type.
    r.FeCabReq = {int(detalles.size()), 1, 6};
    r.FeDetReq = detalles;
    return r;
}

// What a call ended in: "" for an answer, otherwise the failure kind's name.
const char* nombre(SoapFailure k)
{
    // There is no default branch, so a compiler that checks enum switches can point out a kind
    // added later; the return below serves only values outside the enum.
    switch (k) {
    case SoapFailure::Timeout: return "timeout";
    case SoapFailure::Connection: return "connection";
    case SoapFailure::Tls: return "tls";
    case SoapFailure::HttpStatus: return "http";
    case SoapFailure::Fault: return "fault";
    case SoapFailure::Malformed: return "malformed";
    }
    return "?";
}

// Runs a call and turns its end into comparable text: "ok" for an answer, "kind: message" for a
// SoapError. Exceptions of other types pass through and fail the test.
template <class F>
std::string resultado(F&& f)
{
    try {
        f();
        return "ok";
    } catch (const SoapError& e) {
        return std::string(nombre(e.kind())) + ": " + e.message().toStdString();
    }
}

// Keeps the part before the first colon, so "tls: some message" becomes "tls". Without a colon
// find gives npos and the whole text stays, which is how "ok" survives.
std::string tipo(const std::string& r) { return r.substr(0, r.find(':')); }

// Joins the fake AFIP and its settings store to the bindings under test. SetUp registers the
// environment, login and auth obtain a ticket through the real signing path, and wsfev1 gives the
// invoicing service.
class Afip : public FakeAfipTest {
protected:
    void SetUp() override
    {
        // The application object comes first because Qt's event and network classes expect one to
        // exist.
        app();
        FakeAfipTest::SetUp();
        entorno.prefs = &ajustes();
        // The bindings now hold a pointer into this fixture, which is why TearDown has to take it
        // back before the fixture is destroyed.
        setEntornoAfip(&entorno);
    }
    void TearDown() override
    {
        setEntornoAfip(nullptr);
        // The default locale belongs to the whole process, so a test that changed it would
        // otherwise affect the ones that run later.
        QLocale::setDefault(QLocale::c());
        FakeAfipTest::TearDown();
    }

    // Writes to the same store that entorno hands to the bindings. Tests save their settings
    // before they create the service that is to work with them.
    void guardar(const char* owner, const char* item, const QString& v)
    {
        ajustes().Save(QLatin1String(owner), QLatin1String(item), v);
    }

    // A login through the bindings with a certificate of the fake's AFIP authority.
    QString login(const QString& uniqueId)
    {
        const QString carpeta = afip.pki().carpeta();
        // Key and certificate are made once per PKI folder; later logins in the same folder find
        // cliente.crt and sign with the same pair.
        if (!QFile::exists(QDir(carpeta).filePath(QStringLiteral("cliente.crt")))) {
            QByteArray key;
            const QByteArray csr =
                afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuit), &key);
            const QDateTime ahora = QDateTime::currentDateTimeUtc();
            // The validity starts a day back and ends in 30 days, so the present moment lies well
            // inside it.
            const QByteArray crt = afip.issueClientCertificate(csr, ahora.addDays(-1), ahora.addDays(30));
            for (const auto& [n, d] : {std::pair{"cliente.key", key}, std::pair{"cliente.crt", crt}}) {
                QFile f(QDir(carpeta).filePath(QLatin1String(n)));
                // EXPECT rather than ASSERT throughout this function: a fatal assertion returns
                // without a value, which only a void function allows.
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(d);
            }
        }
        // The request is dated a minute back so that it never lies in the future, and it is
        // written with AFIP's offset. At 12:00:00Z the generation time is 08:59:00-03:00 and the
        // expiration, 600 s after it, 09:09:00-03:00.
        const QDateTime g = QDateTime::currentDateTimeUtc().addSecs(-60).toOffsetFromUtc(-3 * 3600);
        const QByteArray tra = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketRequest version=\"1.0\">"
                                              "<header><uniqueId>%1</uniqueId><generationTime>%2</generationTime>"
                                              "<expirationTime>%3</expirationTime></header><service>wsfe</service>"
                                              "</loginTicketRequest>")
                                   .arg(uniqueId, g.toString(Qt::ISODate), g.addSecs(600).toString(Qt::ISODate))
                                   .toUtf8();
        QByteArray cms;
        // The file names are relative to the PKI folder, where the tool runs. -nodetach puts the
        // TRA inside the CMS, so that the server can read it from there, and -binary keeps its
        // bytes from being converted as text.
        EXPECT_TRUE(FakeAfipPki::correrOpenssl(carpeta, {"cms", "-sign", "-signer", "cliente.crt", "-inkey", "cliente.key",
                                                         "-nodetach", "-outform", "DER", "-binary"},
                                               tra, &cms, nullptr));
        auto wsaa = GetLoginCMS();
        EXPECT_TRUE(wsaa);
        // loginCms takes the DER bytes as base64. A refusal leaves here as a SoapError, which the
        // ticket test relies on to read the fault code.
        return wsaa->loginCms(QString::fromLatin1(cms.toBase64()));
    }

    wsfe::FEAuthRequest auth()
    {
        // Logs in only when the fake has issued no ticket yet, so repeated calls do not run into
        // its refusal of a second login.
        if (afip.tickets().isEmpty()) login(QStringLiteral("77"));
        // value(0) gives an empty ticket instead of reading past the end when the login produced
        // none.
        const FakeTicket t = afip.tickets().value(0);
        return {t.token, t.sign, kCuit};
    }

    // Creates the non-production service and moves the optional hook into it; a test without a
    // hook gets an empty function.
    std::unique_ptr<ServiceSoap> wsfev1(qx::SoapClient::ResponseHook hook = {})
    {
        auto s = GetServiceSoap(false, {}, nullptr, std::move(hook));
        EXPECT_TRUE(s);
        return s;
    }

    Entorno entorno;
};

// Compares whole envelopes character by character, so a change of element order, number format or
// namespace shows up. The second half sends real logins and looks at what arrived on the wire.
TEST_F(Afip, RequestsAreWrittenInSchemaOrderWithCLocaleNumbers)
{
    // This locale writes a decimal comma and groups with points. A number formatted through the
    // default locale would come out as 1.234,57 and fail the comparison.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    const wsfe::FEAuthRequest a{QStringLiteral("T"), QStringLiteral("S"), kCuit};
    const QString cab = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                                       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>");
    const QString pie = QStringLiteral("</soap:Body></soap:Envelope>\n");
    const QString au = QStringLiteral("<Auth><Token>T</Token><Sign>S</Sign><Cuit>20123456786</Cuit></Auth>");
    // The number exceeds 32 bits, so it also shows that CbteDesde and CbteHasta keep their full
    // width.
    wsfe::FECAEDetRequest conTodo = facturaB(12345678901);
    conTodo.DocTipo = 80;
    conTodo.DocNro = 30712345674;
    // Amounts are written with two decimals and rounded: 1234.57 is expected, where cutting off
    // would give 1234.56.
    conTodo.ImpTotal = 1234.565;
    conTodo.ImpTrib = 13.5;
    // The exchange rate is written differently from the amounts: 1050.25 here, but plain 1 and not
    // 1.00 in the second detail.
    conTodo.MonCotiz = 1050.25;
    conTodo.FchServDesde = conTodo.FchServHasta = conTodo.FchVtoPago = QStringLiteral("20260131");
    // The fields are Id, Desc, BaseImp, Alic and Importe. On a base of 100 the rate of 13.5 and
    // the amount are the same number.
    conTodo.Tributos = {{2, QStringLiteral("Ingresos Brutos"), 100, 13.5, 13.5}};
    // The counterpart with nothing optional: empty lists, empty service dates and a reset
    // CondicionIVAReceptorId must leave their elements out altogether, not write them empty.
    wsfe::FECAEDetRequest sinListas = facturaB(7);
    sinListas.Iva.clear();
    sinListas.CondicionIVAReceptorId.reset();
    const QString det1 = QStringLiteral(
        "<FECAEDetRequest><Concepto>1</Concepto><DocTipo>80</DocTipo><DocNro>30712345674</DocNro>"
        "<CbteDesde>12345678901</CbteDesde><CbteHasta>12345678901</CbteHasta><CbteFch>20260105</CbteFch>"
        "<ImpTotal>1234.57</ImpTotal><ImpTotConc>0.00</ImpTotConc><ImpNeto>100.00</ImpNeto><ImpOpEx>0.00</ImpOpEx>"
        "<ImpTrib>13.50</ImpTrib><ImpIVA>21.00</ImpIVA><FchServDesde>20260131</FchServDesde>"
        "<FchServHasta>20260131</FchServHasta><FchVtoPago>20260131</FchVtoPago><MonId>PES</MonId>"
        "<MonCotiz>1050.25</MonCotiz><CondicionIVAReceptorId>5</CondicionIVAReceptorId><Tributos><Tributo><Id>2</Id>"
        "<Desc>Ingresos Brutos</Desc><BaseImp>100.00</BaseImp><Alic>13.50</Alic><Importe>13.50</Importe></Tributo>"
        "</Tributos><Iva><AlicIva><Id>5</Id><BaseImp>100.00</BaseImp><Importe>21.00</Importe></AlicIva></Iva>"
        "</FECAEDetRequest>");
    const QString det2 = QStringLiteral(
        "<FECAEDetRequest><Concepto>1</Concepto><DocTipo>99</DocTipo><DocNro>0</DocNro><CbteDesde>7</CbteDesde>"
        "<CbteHasta>7</CbteHasta><CbteFch>20260105</CbteFch><ImpTotal>121.00</ImpTotal><ImpTotConc>0.00</ImpTotConc>"
        "<ImpNeto>100.00</ImpNeto><ImpOpEx>0.00</ImpOpEx><ImpTrib>0.00</ImpTrib><ImpIVA>21.00</ImpIVA><MonId>PES</MonId>"
        "<MonCotiz>1</MonCotiz></FECAEDetRequest>");
    struct Caso {
        const char* nombre;
        QByteArray escrito;
        QString esperado;
    } casos[] = {
        {"FECAESolicitar", wsfe::sobreFECAESolicitar(a, pedido({conTodo, sinListas})),
         QStringLiteral("<FECAESolicitar xmlns=\"http://ar.gov.afip.dif.FEV1/\">") + au
             + QStringLiteral("<FeCAEReq><FeCabReq><CantReg>2</CantReg><PtoVta>1</PtoVta><CbteTipo>6</CbteTipo>"
                              "</FeCabReq><FeDetReq>")
             + det1 + det2 + QStringLiteral("</FeDetReq></FeCAEReq></FECAESolicitar>")},
        {"FECompConsultar", wsfe::sobreFECompConsultar(a, {6, 42, 3}),
         QStringLiteral("<FECompConsultar xmlns=\"http://ar.gov.afip.dif.FEV1/\">") + au
             + QStringLiteral("<FeCompConsReq><CbteTipo>6</CbteTipo><CbteNro>42</CbteNro><PtoVta>3</PtoVta>"
                              "</FeCompConsReq></FECompConsultar>")},
        {"FECompUltimoAutorizado", wsfe::sobreFECompUltimoAutorizado(a, 3, 11),
         QStringLiteral("<FECompUltimoAutorizado xmlns=\"http://ar.gov.afip.dif.FEV1/\">") + au
             + QStringLiteral("<PtoVta>3</PtoVta><CbteTipo>11</CbteTipo></FECompUltimoAutorizado>")},
        {"FEParamGetTiposIva", wsfe::sobreFEParamGet(QStringLiteral("FEParamGetTiposIva"), a),
         QStringLiteral("<FEParamGetTiposIva xmlns=\"http://ar.gov.afip.dif.FEV1/\">") + au
             + QStringLiteral("</FEParamGetTiposIva>")},
        {"loginCms homologación", sobreLoginCms(QStringLiteral("TUlJ"), false),
         QStringLiteral("<loginCms xmlns=\"https://wsaahomo.afip.gov.ar/ws/services/LoginCms\"><in0>TUlJ</in0></loginCms>")},
        {"loginCms producción", sobreLoginCms(QStringLiteral("TUlJ"), true),
         QStringLiteral("<loginCms xmlns=\"https://wsaa.afip.gov.ar/ws/services/LoginCms\"><in0>TUlJ</in0></loginCms>")},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(QString::fromUtf8(c.escrito), cab + c.esperado + pie) << c.nombre;
        // Only the operations whose names begin with FE belong to wsfev1.xsd; the two loginCms
        // envelopes are compared as text alone. An empty result from errorDeEsquema means the
        // document is valid.
        if (QByteArray(c.nombre).startsWith("FE")) {
            EXPECT_EQ(errorDeEsquema(c.escrito, QStringLiteral("wsfev1.xsd")), QString()) << c.nombre;
        }
    }

    // The namespace follows the environment even with the host setting pointed elsewhere.
    for (bool prod : {false, true}) {
        entorno.produccion = prod;
        // Emptying the journal makes the size of 1 below count this pass's login alone.
        afip.limpiarJournal();
        // The second pass logs in while the first ticket still lasts, which the fake would
        // otherwise answer with alreadyAuthenticated.
        afip.setRechazarLoginRepetido(false);
        // The bool counts as 0 or 1, so the passes use the unique ids 100 and 101.
        login(QString::number(100 + prod));
        const auto j = afip.journal();
        ASSERT_EQ(j.size(), 1);
        EXPECT_TRUE(j[0].cuerpo.contains(prod ? "\"https://wsaa.afip.gov.ar/ws/services/LoginCms\""
                                              : "\"https://wsaahomo.afip.gov.ar/ws/services/LoginCms\""))
            << j[0].cuerpo.toStdString();
        // The header must be sent with a pair of quotes as its value, which differs from leaving
        // it out.
        EXPECT_EQ(j[0].cabeceras.value(QStringLiteral("soapaction")), QStringLiteral("\"\""));
    }
}

// Covers refusals inside an answer, which are returned as data, and calls without a usable answer,
// which throw a SoapError of the right kind.
TEST_F(Afip, AnswersAreDecodedWholeOrFailWithTheirKind)
{
    const wsfe::FEAuthRequest a = auth();
    auto ws = wsfev1();
    // With 9 as the last number for point of sale 1 and type 6, invoice 10 is the next one. In the
    // request below 10 is accepted; 12 is rejected because 11 would have been due.
    afip.store().setUltimo(kCuit, 1, 6, 9);

    // P: the second detail has a wrong number.
    wsfe::FECAEResponse r = ws->FECAESolicitar(a, pedido({facturaB(10), facturaB(12)}));
    EXPECT_EQ(r.FeCabResp.Resultado, QStringLiteral("P"));
    EXPECT_EQ(r.FeCabResp.Cuit, kCuit);
    // Fatal, because the following lines index both entries.
    ASSERT_EQ(r.FeDetResp.size(), 2);
    EXPECT_EQ(r.FeDetResp[0].Resultado, QStringLiteral("A"));
    EXPECT_EQ(r.FeDetResp[0].CAE.size(), 14);
    EXPECT_EQ(r.FeDetResp[1].Resultado, QStringLiteral("R"));
    ASSERT_EQ(r.FeDetResp[1].Observaciones.size(), 1);
    EXPECT_EQ(r.FeDetResp[1].Observaciones[0].Code, 10016);

    // R with Errors.
    r = ws->FECAESolicitar({QStringLiteral("x"), QStringLiteral("y"), kCuit}, pedido({facturaB(11)}));
    // An unknown token is an ordinary answer with error 600 in Errors, not an exception.
    EXPECT_EQ(r.FeCabResp.Resultado, QStringLiteral("R"));
    ASSERT_EQ(r.Errors.size(), 1);
    EXPECT_EQ(r.Errors[0].Code, 600);

    // A with Observaciones and Events, Msg as UTF-8; each event code reaches wsaa.log once.
    QFile::remove(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
    // Written by hand to hold what must be decoded together: a SOAP Header to pass over, an
    // accepted detail that still has an observation, and an event. The accented messages show
    // whether UTF-8 is read as such.
    const QByteArray conObs = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Header><FEHeaderInfo xmlns=\"http://ar.gov.afip.dif.FEV1/\"><ambiente>x</ambiente></FEHeaderInfo></soap:Header>"
        "<soap:Body><FECAESolicitarResponse xmlns=\"http://ar.gov.afip.dif.FEV1/\"><FECAESolicitarResult><FeCabResp>"
        "<Cuit>20123456786</Cuit><PtoVta>1</PtoVta><CbteTipo>6</CbteTipo><FchProceso>20260105101010</FchProceso>"
        "<CantReg>1</CantReg><Resultado>A</Resultado><Reproceso>N</Reproceso></FeCabResp><FeDetResp><FECAEDetResponse>"
        "<Concepto>1</Concepto><DocTipo>99</DocTipo><DocNro>0</DocNro><CbteDesde>11</CbteDesde><CbteHasta>11</CbteHasta>"
        "<CbteFch>20260105</CbteFch><Resultado>A</Resultado><Observaciones><Obs><Code>10217</Code>"
        "<Msg>El crédito fiscal discriminado no podrá computarse</Msg></Obs></Observaciones><CAE>76012345678901</CAE>"
        "<CAEFchVto>20260115</CAEFchVto></FECAEDetResponse></FeDetResp><Events><Evt><Code>37</Code>"
        "<Msg>Próximo cambio de versión</Msg></Evt></Events></FECAESolicitarResult></FECAESolicitarResponse></soap:Body>"
        "</soap:Envelope>").toUtf8();
    // Checks the test's own data first, so that a decoding failure below cannot come from an
    // invalid sample.
    EXPECT_EQ(errorDeEsquema(conObs, QStringLiteral("wsfev1.xsd")), QString());
    // One scripted answer serves one call, so the two calls below need two.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::conCuerpo(conObs));
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::conCuerpo(conObs));
    r = ws->FECAESolicitar(a, pedido({facturaB(11)}));
    // Repeats event 37, which the count of log lines below expects to find only once.
    ws->FECAESolicitar(a, pedido({facturaB(11)}));
    EXPECT_EQ(r.FeCabResp.Resultado, QStringLiteral("A"));
    ASSERT_EQ(r.FeDetResp.value(0).Observaciones.size(), 1);
    EXPECT_EQ(r.FeDetResp[0].Observaciones[0].Msg, QStringLiteral("El crédito fiscal discriminado no podrá computarse"));
    EXPECT_EQ(r.FeDetResp[0].CAE, QStringLiteral("76012345678901"));
    ASSERT_EQ(r.Events.size(), 1);
    EXPECT_EQ(r.Events[0].Code, 37);
    QFile log(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("Evento de WSFEv1 37: Próximo cambio de versión"), 1);
    // The mask keeps the read rights of group and others; none may be left, so the log is readable
    // by its owner only.
    EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // The other operations, each decoded in full.
    const auto ultimo = ws->FECompUltimoAutorizado(a, 1, 6);
    // Still 10: the rejected 12, the refused token and the two scripted answers did not advance
    // the fake's counter.
    EXPECT_EQ(ultimo.CbteNro, 10);
    // Mind the order: this request takes type, number and point of sale, while
    // FECompUltimoAutorizado takes point of sale before type.
    const auto consulta = ws->FECompConsultar(a, {6, 10, 1});
    ASSERT_TRUE(consulta.ResultGet);
    EXPECT_EQ(consulta.ResultGet->CodAutorizacion, r.FeDetResp.size() ? afip.store().comprobante(kCuit, 1, 6, 10)->cae : QString());
    EXPECT_EQ(consulta.ResultGet->ImpTotal, 121.0);
    EXPECT_EQ(consulta.ResultGet->Iva.value(0).Importe, 21.0);
    EXPECT_EQ(consulta.ResultGet->EmisionTipo, QStringLiteral("CAE"));
    EXPECT_EQ(consulta.ResultGet->CbteTipo, 6);
    const auto noExiste = ws->FECompConsultar(a, {6, 99, 1});
    // A number that does not exist leaves ResultGet empty and reports 602 in Errors; the call
    // itself succeeds.
    EXPECT_FALSE(noExiste.ResultGet);
    EXPECT_EQ(noExiste.Errors.value(0).Code, 602);
    // value() gives a default entry when the list is too short, so a wrong answer fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(ws->FEParamGetTiposCbte(a).ResultGet.value(3).Desc, QStringLiteral("Factura B"));
    EXPECT_EQ(ws->FEParamGetTiposConcepto(a).ResultGet.size(), 3);
    EXPECT_EQ(ws->FEParamGetTiposDoc(a).ResultGet.value(4).Id, 99);
    // The same operation once more with its answer sent in fragments, which must decode like the
    // one that came whole.
    afip.script(QStringLiteral("FEParamGetTiposDoc"), FakeRespuesta::de(FakeRespuesta::Tipo::Fragmentada));
    EXPECT_EQ(ws->FEParamGetTiposDoc(a).ResultGet.value(4).Desc, QStringLiteral("Doc. (Otro)"));
    EXPECT_EQ(ws->FEParamGetTiposIva(a).ResultGet.value(2).Id, QStringLiteral("5"));
    EXPECT_EQ(ws->FEParamGetTiposMonedas(a).ResultGet.value(1).Desc, QStringLiteral("Dólar Estadounidense"));
    EXPECT_EQ(ws->FEParamGetTiposTributos(a).ResultGet.value(3).FchHasta, QStringLiteral("20150101"));
    const auto ptos = ws->FEParamGetPtosVenta(a).ResultGet;
    ASSERT_EQ(ptos.size(), 5);
    EXPECT_EQ(ptos[2].Bloqueado, QStringLiteral("S"));
    // The service sends the word NULL for a point of sale that was not closed, and the binding
    // passes it on as text.
    EXPECT_EQ(ptos[0].FchBaja, QStringLiteral("NULL"));

    // Failures by kind.
    using T = FakeRespuesta::Tipo;
    // Each row scripts one broken answer and names the kind it must end in. The last one is
    // well-formed XML with "x" as its number: it must fail as malformed rather than be read as 0.
    struct Caso {
        FakeRespuesta guion;
        const char* tipo;
    } casos[] = {
        {FakeRespuesta::de(T::FaultHttp500), "fault"},        {FakeRespuesta::de(T::Truncada), "malformed"},
        {FakeRespuesta::de(T::RaizIncorrecta), "malformed"},  {FakeRespuesta::de(T::CaracteresInvalidos), "malformed"},
        {FakeRespuesta::de(T::Cortar), "connection"},         {FakeRespuesta::de(T::RespuestaPerdida), "connection"},
        {FakeRespuesta::conCuerpo("<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                  "<soap:Body><FECompUltimoAutorizadoResponse xmlns=\"http://ar.gov.afip.dif.FEV1/\">"
                                  "<FECompUltimoAutorizadoResult><PtoVta>1</PtoVta><CbteTipo>6</CbteTipo><CbteNro>x</CbteNro>"
                                  "</FECompUltimoAutorizadoResult></FECompUltimoAutorizadoResponse></soap:Body></soap:Envelope>"),
         "malformed"},
    };
    for (const Caso& c : casos) {
        afip.script(QStringLiteral("FECompUltimoAutorizado"), c.guion);
        // The same service object runs through all rows, so a failed call must also leave it fit
        // for the next.
        const std::string r = resultado([&] { ws->FECompUltimoAutorizado(a, 1, 6); });
        EXPECT_EQ(tipo(r), c.tipo) << int(c.guion.tipo) << " " << r;
    }
    // resultado keeps only kind and message, so the fault is provoked again here to read its
    // separate fields.
    try {
        afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::de(T::FaultHttp500));
        ws->FECompUltimoAutorizado(a, 1, 6);
        // Without this line a call that returned normally would skip the catch block and pass.
        ADD_FAILURE() << "no fault";
    } catch (const SoapError& e) {
        EXPECT_EQ(e.faultCode(), QStringLiteral("soap:Server"));
        EXPECT_EQ(e.faultString(), QStringLiteral("Server was unable to process request."));
        // A fault sent with HTTP 500 counts as a fault and still carries the status; it is not
        // reported as the "http" kind.
        EXPECT_EQ(e.httpStatus(), 500);
    }
}

// Checks both ways the ticket XML can travel inside the SOAP answer, then the codes callers use to
// tell login refusals apart.
TEST_F(Afip, LoginTicketIsReadEscapedOrAsCdataAndFaultsCarryTheirCode)
{
    for (bool cdata : {false, true}) {
        afip.setTicketEnCdata(cdata);
        // Each pass needs a fresh login while an earlier ticket is still valid.
        afip.setRechazarLoginRepetido(false);
        const QString ticket = login(QString::number(200 + cdata));
        const auto doc = qx::parseXml(ticket.toUtf8());
        ASSERT_TRUE(doc) << ticket.toStdString();
        // The fake keeps every ticket it issued, so the one just obtained is the last.
        EXPECT_EQ(doc->value(QStringLiteral("credentials/token")), afip.tickets().last().token) << cdata;
    }
    // From here on the tickets issued above count against new logins. That is why the row with the
    // Normal answer also expects alreadyAuthenticated: it comes from the fake's own rule, not from
    // a script.
    afip.setRechazarLoginRepetido(true);
    using T = FakeRespuesta::Tipo;
    struct Caso {
        FakeRespuesta guion;
        const char* esperado;  // kind, or the fault code
    } casos[] = {
        {FakeRespuesta::de(T::YaAutenticado), "ns1:coe.alreadyAuthenticated"},
        {FakeRespuesta::de(T::CertificadoVencido), "ns1:cms.cert.expired"},
        {FakeRespuesta::de(T::Normal), "ns1:coe.alreadyAuthenticated"},
        {FakeRespuesta::de(T::Truncada), "malformed"},
        {FakeRespuesta::conCuerpo("<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                  "<soapenv:Body><loginCmsResponse xmlns=\"http://wsaa.view.sua.dvadac.desein.afip.gov\"/>"
                                  "</soapenv:Body></soapenv:Envelope>"),
         "malformed"},
    };
    // Incremented before use, so the rows log in with 301 to 305 and never repeat an id.
    int i = 300;
    for (const Caso& c : casos) {
        afip.script(QStringLiteral("loginCms"), c.guion);
        std::string r;
        try {
            login(QString::number(++i));
            r = "ok";
        } catch (const SoapError& e) {
            // A fault is compared by its code and any other failure by its kind, so one column of
            // the table serves both.
            r = e.kind() == SoapFailure::Fault ? e.faultCode().toStdString() : nombre(e.kind());
        }
        EXPECT_EQ(r, c.esperado) << int(c.guion.tipo);
    }
}

// TLSCompat widens what is accepted step by step: 0 refuses both legacy modes, 1 accepts
// LegacyDhePreferido, 2 accepts LegacySoloDhe as well. The last row shows that even 2 gives
// nothing to a host outside the settings.
TEST_F(Afip, TlsIsVerifiedAndTheLegacyAllowanceStaysWithAfipsHosts)
{
    struct Caso {
        FakeTls modo;
        int compat;
        bool ajeno;  // the endpoint called is not one of the configured AFIP hosts
        const char* esperado;
    } casos[] = {
        {FakeTls::Normal, 0, false, "ok"},
        {FakeTls::OtraAutoridad, 0, false, "tls"},
        {FakeTls::OtroHost, 0, false, "tls"},
        {FakeTls::LegacyDhePreferido, 0, false, "tls"},
        {FakeTls::LegacyDhePreferido, 1, false, "ok"},
        {FakeTls::LegacyDhePreferido, 2, false, "ok"},
        {FakeTls::LegacySoloDhe, 0, false, "tls"},
        {FakeTls::LegacySoloDhe, 1, false, "tls"},
        {FakeTls::LegacySoloDhe, 2, false, "ok"},
        {FakeTls::LegacySoloDhe, 2, true, "tls"},
    };
    // The ticket is obtained before the TLS modes change and serves every row.
    const wsfe::FEAuthRequest a = auth();
    for (const Caso& c : casos) {
        // Fatal, since a server left in the previous mode would make the row's result meaningless.
        ASSERT_TRUE(afip.setTlsMode(FakeServicio::Wsfe, c.modo)) << afip.ultimoError().toStdString();
        guardar("Nerb/Servicios", "TLSCompat", QString::number(c.compat));
        // Both environments name another port of 127.0.0.1 when the call goes elsewhere.
        const QString wsfe = c.ajeno ? afip.wsaaHost() : afip.wsfeHost();
        // Both settings are written, because a host named for either environment would count as
        // AFIP's. The other host differs only in its port, so the port takes part in the
        // comparison.
        guardar("Nerb/Servicios", "WSFE_h", wsfe);
        guardar("Nerb/Servicios", "WSFE_p", wsfe);
        // The address is given outright and is the same in each row; the settings above therefore
        // decide only whether it is treated as an AFIP host, not where the call goes.
        auto ws = GetServiceSoap(false, QStringLiteral("https://%1/wsfev1/service.asmx").arg(afip.wsfeHost()));
        ASSERT_TRUE(ws);
        const std::string r = resultado([&] { ws->FECompUltimoAutorizado(a, 1, 6); });
        EXPECT_EQ(tipo(r), c.esperado) << int(c.modo) << " TLSCompat " << c.compat << (c.ajeno ? " ajeno " : " ") << r;
    }
    // Back to the normal mode, so that the last failure cannot be put down to the server's mode.
    afip.setTlsMode(FakeServicio::Wsfe, FakeTls::Normal);
    guardar("Nerb/Servicios", "CAFile", QString());
    EXPECT_EQ(tipo(resultado([&] { wsfev1()->FECompUltimoAutorizado(a, 1, 6); })), "tls");
}

TEST_F(Afip, AnswerTimeoutEndsTheCallWithinItsBound)
{
    // Logs in before the short timeout is saved, so the login does not run under it.
    const wsfe::FEAuthRequest a = auth();
    guardar("Nerb/Servicios", "TimeoutRespuesta", QStringLiteral("1"));
    // The answer is held back for 4000 ms. The limit of 2500 ms below lies under that, so passing
    // proves that the call gave up by itself instead of waiting for it.
    afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::demora(4000));
    auto ws = wsfev1();
    QElapsedTimer t;
    t.start();
    const std::string r = resultado([&] { ws->FECompUltimoAutorizado(a, 1, 6); });
    EXPECT_EQ(tipo(r), "timeout") << r;
    EXPECT_LT(t.elapsed(), 2500);
    // The counter must fall back when a call leaves by an exception too, not only after an answer.
    EXPECT_EQ(qx::soapCallsInProgress(), 0);
    // The next call is answered again.
    EXPECT_EQ(ws->FECompUltimoAutorizado(a, 1, 6).CbteNro, 0);
}

TEST_F(Afip, TheHookReceivesEveryRawAnswer)
{
    const wsfe::FEAuthRequest a = auth();
    // The hook writes to these two through references. They are declared before the service and so
    // are destroyed after it.
    QList<std::pair<QString, QByteArray>> vistos;
    int enCurso = 0;
    auto ws = wsfev1([&](const QString& metodo, const QByteArray& raw) {
        vistos.append({metodo, raw});
        // Overwritten at each answer, so the final check sees the value of the last one: 1,
        // because a call still counts as in progress while its hook runs.
        enCurso = qx::soapCallsInProgress();
    });
    ws->FECompUltimoAutorizado(a, 1, 6);
    // The scripts are used in the order they are queued: the second call gets the fault, the third
    // the truncated answer.
    afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::de(FakeRespuesta::Tipo::FaultHttp500));
    afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::de(FakeRespuesta::Tipo::Truncada));
    EXPECT_THROW(ws->FECompUltimoAutorizado(a, 1, 6), SoapError);
    EXPECT_THROW(ws->FECompUltimoAutorizado(a, 1, 6), SoapError);
    // Three entries although two calls threw: the hook also gets answers that end in an error.
    ASSERT_EQ(vistos.size(), 3);
    EXPECT_EQ(vistos[0].first, QStringLiteral("FECompUltimoAutorizado"));
    EXPECT_TRUE(vistos[0].second.contains("<CbteNro>0</CbteNro>"));
    EXPECT_TRUE(vistos[1].second.contains("<faultcode"));
    // The truncated answer arrives as it was received, without its closing tag, which makes the
    // hook useful for looking into malformed answers.
    EXPECT_FALSE(vistos[2].second.endsWith("</soap:Envelope>"));
    EXPECT_EQ(enCurso, 1);
    EXPECT_EQ(qx::soapCallsInProgress(), 0);
}

TEST_F(Afip, ACallWorksOnAWorkerThread)
{
    // The ticket is fetched on the main thread, so the worker makes only the one call.
    const wsfe::FEAuthRequest a = auth();
    QList<wsfe::IvaTipo> tipos;
    std::string fallo;
    // The worker alone writes tipos and fallo, and they are read after wait() has seen it finish,
    // so no lock is needed.
    std::unique_ptr<QThread> hilo(QThread::create([&] {
        try {
            // The service is created inside the worker because Qt's network objects belong to the
            // thread that makes them.
            tipos = GetServiceSoap()->FEParamGetTiposIva(a).ResultGet;
        } catch (const SoapError& e) {
            // An exception that left the thread's function would end the whole process, so it is
            // carried out as text and compared afterwards.
            fallo = e.message().toStdString();
        }
    }));
    hilo->start();
    ASSERT_TRUE(hilo->wait(20000));
    EXPECT_EQ(fallo, "");
    EXPECT_EQ(tipos.size(), 7);
}

// Needs no fake server, only settings in memory. Acceso missing or "0", or an empty Proxy, gives
// no proxy. ProxyPort wins over PuertoP, which steps in when ProxyPort is missing or empty: "3128"
// with "8080" gives 3128, "" with "8080" gives 8080. Text that is no number gives port 0.
TEST(AfipProxy, SettingsGiveTheProxy)
{
    // A null pointer means the setting is not saved at all, while "" saves it empty; proxyInternet
    // has to cope with both.
    struct Caso {
        const char* acceso;
        const char* proxy;
        const char* proxyPort;
        const char* puertoP;
        QNetworkProxy::ProxyType tipo;
        const char* host;
        quint16 puerto;
    } casos[] = {
        {nullptr, "proxy.local", "3128", nullptr, QNetworkProxy::NoProxy, "", 0},
        {"0", "proxy.local", "3128", nullptr, QNetworkProxy::NoProxy, "", 0},
        {"1", "proxy.local", "3128", "8080", QNetworkProxy::HttpProxy, "proxy.local", 3128},
        {"1", "proxy.local", nullptr, "8080", QNetworkProxy::HttpProxy, "proxy.local", 8080},
        {"1", "proxy.local", "", "8080", QNetworkProxy::HttpProxy, "proxy.local", 8080},
        {"2", "proxy.local", nullptr, nullptr, QNetworkProxy::HttpProxy, "proxy.local", 0},
        {"1", "", "3128", nullptr, QNetworkProxy::NoProxy, "", 0},
        {"1", "proxy.local", "abc", nullptr, QNetworkProxy::HttpProxy, "proxy.local", 0},
    };
    for (const Caso& c : casos) {
        // A new store for each row, so nothing saved by an earlier one fills in for a missing
        // setting.
        qx::test::MemoryPrefs p;
        const QString o = QStringLiteral("General/Internet");
        if (c.acceso) p.Save(o, QStringLiteral("Acceso"), QLatin1String(c.acceso));
        if (c.proxy) p.Save(o, QStringLiteral("Proxy"), QLatin1String(c.proxy));
        if (c.proxyPort) p.Save(o, QStringLiteral("ProxyPort"), QLatin1String(c.proxyPort));
        if (c.puertoP) p.Save(o, QStringLiteral("PuertoP"), QLatin1String(c.puertoP));
        const QNetworkProxy x = proxyInternet(&p);
        // Builds a label such as "1/proxy.local/-/8080", with a dash for a missing setting, to
        // tell which row failed. Proxy is appended unchecked because each row has one; a new row
        // needs one too.
        const std::string caso = std::string(c.acceso ? c.acceso : "-") + "/" + c.proxy + "/" + (c.proxyPort ? c.proxyPort : "-")
            + "/" + (c.puertoP ? c.puertoP : "-");
        EXPECT_EQ(x.type(), c.tipo) << caso;
        EXPECT_EQ(x.hostName(), QLatin1String(c.host)) << caso;
        EXPECT_EQ(x.port(), c.puerto) << caso;
    }
}

}  // namespace
