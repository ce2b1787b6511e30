// Posting a voucher asks the fake AFIP on 127.0.0.1 for its CAE: the request as AFIP's schema
// wants it, an authorised answer stored, a refusal shown with nothing stored, and the row kept
// pending or dropped, as the settings say, when no answer comes.
#include "billing/nerb/tests/NerbFixture.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/fakeafip/FakeAfipPki.h"
#include "platform/net/SoapClient.h"
#include "platform/sys/Folders.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>

using namespace qx;
using namespace qx::fakeafip;
using namespace nerb_test;

// Classes some other module may register: an invoice's IVA rows (factor in percent; monto the
// IVA amount, or the exempt amount with factor 0) and its other taxes.
class TIvaPrueba : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TIvaPrueba, TDecorableDataEntity)
public:
    // The name by which RatesAndTaxesFromTheInvoicesChildRows asks the broker for this class, once
    // it has been registered there.
    static QString Clase() { return QStringLiteral("IVA"); }
    static QString Nombre(bool) { return QStringLiteral("IVA"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static int ValidParentCount() { return 1; }
    // The one parent is an invoice. Index 0 gives its class name and any other index an empty
    // string, in step with the count of 1 above.
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Factura") : QString(); }
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Factura"); }

protected:
    void initialize() override
    {
        TDecorableDataEntity::initialize();
        // The rows are chosen by :numero, the number of an invoice. The test writes the number
        // that addFactura returned into the factura column, so each invoice sees its own rows.
        Query->SQL() = {QStringLiteral("SELECT factura, codigo, factor, monto FROM ivaPrueba WHERE factura = :numero")};
        Query->CreateField(QStringLiteral("factura"), FieldType::Integer, 0, FieldKind::Data);
        Query->CreateField(QStringLiteral("codigo"), FieldType::String, 10, FieldKind::Data);
        Query->CreateField(QStringLiteral("factor"), FieldType::Float, 0, FieldKind::Data);
        // With a factor above 0 the taxable base follows from the other two fields: 10.5 at 21 %
        // stands for a base of 50. With factor 0 monto is itself the exempt amount.
        Query->CreateField(QStringLiteral("monto"), FieldType::Float, 0, FieldKind::Data);
    }
};
QX_DEFINE_ENTITY_CLASS(TIvaPrueba)

class TImpuestosPrueba : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TImpuestosPrueba, TDecorableDataEntity)
public:
    static QString Clase() { return QStringLiteral("Impuestos"); }
    static QString Nombre(bool) { return QStringLiteral("Impuestos"); }
    static bool Abstracta() { return false; }
    static bool RequierePadre() { return true; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Factura") : QString(); }
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Factura"); }

protected:
    void initialize() override
    {
        TDecorableDataEntity::initialize();
        // These rows carry an amount and no code or rate, so several of them can only be added up:
        // 2.5 and 1.5 reach AFIP as one Tributo of 4.
        Query->SQL() = {QStringLiteral("SELECT factura, monto FROM impuestosPrueba WHERE factura = :numero")};
        Query->CreateField(QStringLiteral("factura"), FieldType::Integer, 0, FieldKind::Data);
        Query->CreateField(QStringLiteral("monto"), FieldType::Float, 0, FieldKind::Data);
    }
};
QX_DEFINE_ENTITY_CLASS(TImpuestosPrueba)

namespace {

// The same CUIT that SetUp stores with hyphens under "CUIT"; here it goes as bare digits into the
// subject of the certificate request.
constexpr qint64 kCuit = 20123456786;

// Each test starts with a key, a certificate for it and the issuer's CUIT in place, so that a
// voucher can go all the way to the fake AFIP. Customer 1 has an IVA position and customer 4 has
// none; the tests also issue to customer 0, which is sent as a final consumer (document type 99).
class CAE : public NerbFixture {
protected:
    void SetUp() override
    {
        NerbFixture::SetUp();
        setEntornoAfip(&servicios->ConfiguracionNerb());
        createNerb();
        QByteArray llave;
        // The request is kept in FCsr because later certificates must be issued for this same key;
        // llave receives the private key.
        FCsr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuit), &llave);
        const QString archivo = nerbtest::carpetaTemporal(QStringLiteral("llave")) + QStringLiteral("/llave.pem");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(llave);
        // QFile buffers what is written. Closing it puts the whole key on disk before cargarLlave
        // reads the file by its path.
        f.close();
        ASSERT_TRUE(servicios->DMCSR().cargarLlave(true, {}, archivo));
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        // Valid since yesterday and for a year more, so neither the expiry error nor the notice of
        // the last 7 days gets in the way of the tests that don't ask for them.
        ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(FCsr, ahora.addDays(-1), ahora.addDays(365))));
        ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
        // Called once the key, the certificate and the CUIT are all stored, so that the state is
        // worked out from the complete set.
        servicios->ConfiguracionNerb().ActualizarEstado();
        addCliente(1, QStringLiteral("Empresa SA"), QStringLiteral("30712345671"));
        // The empty last argument leaves the customer without an IVA position. The request then
        // falls back to condition 1 and the log names the customer.
        addCliente(4, QStringLiteral("Sin posición"), QStringLiteral("30712345671"), QString());
    }
    void TearDown() override
    {
        // The pointer given in SetUp leads into servicios, so it is withdrawn before the base
        // fixture is torn down.
        setEntornoAfip(nullptr);
        NerbFixture::TearDown();
    }
    // What to do with a voucher when AFIP can't be reached: 0 asks the user, 1 keeps the row
    // pending, 2 drops it. The preference is saved first and then loaded, since the running
    // configuration takes it from there. The reload also picks up other preferences a test has
    // saved just before.
    void sinConexion(int modo)
    {
        prefs.Save(QStringLiteral("Nerb/Comportamiento"), QStringLiteral("SinConexion"), QString::number(modo));
        servicios->ConfiguracionNerb().LoadConfig();
    }
    // The authorisation requests in the order they were sent, without logins and consults. The
    // journal grows until limpiarJournal, so a test that loops must clear it for index 0 to mean
    // the first request of the case.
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
        // The steps follow the module's own order: the invoice, its line, then the voucher entity
        // over the invoice, which Facturar issues. The entities are released from the innermost
        // outwards, the invoice last.
        TEntidadFactura* f = factura(TEntityType::etOther);
        addFactura(f, cliente, tipo);
        TEntidadItemFactura* i = items(f);
        addItem(i, QStringLiteral("Consulta"), 1, monto);
        broker.releaseEntity(i);
        // The taxes go into the invoice's own "impuestos" field.
        // RatesAndTaxesFromTheInvoicesChildRows takes the other way, with a child entity for them.
        if (impuestos != 0) {
            f->Query->Edit();
            F(f, "impuestos").SetAsFloat(impuestos);
            f->Query->Post();
        }
        TEntidadFacturaE* e = nerb(f);
        // True also covers a voucher kept pending, so the tests look at the row as well to tell it
        // from an authorised one.
        const bool hecho = e->Facturar(f);
        broker.releaseEntity(e);
        broker.releaseEntity(f);
        return hecho;
    }
    // A pending row has "Pendiente" where the CAE goes. The order by invoice makes index 0 the
    // earlier sale and index 1 the one issued after it.
    QStringList vouchers() { return column("SELECT tipo || '|' || numero || '|' || cae FROM emisionNerb ORDER BY factura"); }
    static QString wsaaLog()
    {
        QFile f(QDir(qx::getUserFolder()).filePath(QStringLiteral("wsaa.log")));
        // A log that can't be opened reads as empty, so a test that expects a line in it fails on
        // the text and not here.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int logins() const
    {
        int n = 0;
        for (const FakeAsiento& a : afip.journal()) n += a.operacion == QLatin1String("loginCms");
        return n;
    }
    // A certificate for the key in place, valid from desde to hasta; the state is tested anew.
    void certificado(const QDateTime& desde, const QDateTime& hasta)
    {
        // Issued for FCsr, so it pairs with the key loaded in SetUp whatever the dates are.
        ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(FCsr, desde, hasta)));
        servicios->credencialesCambiadas();
    }
    QByteArray FCsr;  // of the key in place
};

}  // namespace

// A voucher goes through to its CAE, checked at both ends: the request as the fake received it and
// the row as the database holds it. Two more sales then cover the variants of customer, taxes and
// letter.
TEST_F(CAE, AuthorisedVoucherStoredFromARequestAfipsSchemaAccepts)
{
    ASSERT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
    const QList<FakeAsiento> s = solicitudes();
    ASSERT_EQ(s.size(), 1);
    // errorDeEsquema gives an empty text for a valid body. Comparing with it, instead of testing
    // for true, shows the schema's complaint when the check fails.
    EXPECT_EQ(errorDeEsquema(s[0].cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    ASSERT_EQ(s[0].detalles.size(), 1);
    const QMap<QString, QString>& d = s[0].detalles[0];
    EXPECT_EQ(s[0].campos.value("FeCabReq/CbteTipo"), "1");
    EXPECT_EQ(d.value("DocTipo"), "80");
    EXPECT_EQ(d.value("DocNro"), "30712345671");
    // Amounts are compared as numbers, so that "100" and "100.00" count as the same. The sale of
    // 121 splits into 100 net and 21 of IVA at 21 %.
    EXPECT_EQ(d.value("ImpNeto").toDouble(), 100);
    EXPECT_EQ(d.value("ImpIVA").toDouble(), 21);
    EXPECT_EQ(d.value("ImpTotal").toDouble(), 121);
    EXPECT_EQ(d.value("CondicionIVAReceptorId"), "1");
    EXPECT_TRUE(s[0].cuerpo.contains("AlicIva"));
    EXPECT_FALSE(s[0].cuerpo.contains("Tributo"));

    // The CAE is made up by the fake, so its length is checked and not its value: 14 digits, and 8
    // for the due date as yyyymmdd.
    const QStringList filas = column("SELECT tipo || '|' || numero || '|' || CHAR_LENGTH(cae) || '|' || CHAR_LENGTH(vtocae) FROM emisionNerb");
    EXPECT_EQ(filas, QStringList{"1|1|14|8"});
    // AFIP's answer is stored whole. The first 2000 characters are cast to VARCHAR so that column
    // can read them as text, and the name of the response element must be among them.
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
    // Exactly one line: customer 4 is reported, and the sales to customers 1 and 0 add nothing
    // about him.
    EXPECT_EQ(wsaaLog().count(QString::fromUtf8("Condición frente al IVA desconocida del cliente 4")), 1) << wsaaLog().toStdString();
    // The element may be written with or without its namespace prefix, so both spellings are
    // counted and added. The closing bracket in the pattern keeps the enclosing Tributos element
    // out of the count.
    EXPECT_EQ(t[1].cuerpo.count("<ar:Tributo>") + t[1].cuerpo.count("<Tributo>"), 1) << t[1].cuerpo.toStdString();
    EXPECT_EQ(t[2].detalles[0].value("ImpIVA").toDouble(), 0);
    EXPECT_EQ(t[2].detalles[0].value("DocTipo"), "99");
    // Customer 0 is sent as a final consumer: document type 99 and IVA condition 5.
    EXPECT_EQ(t[2].detalles[0].value("CondicionIVAReceptorId"), "5");
    EXPECT_FALSE(t[2].cuerpo.contains("AlicIva"));
}

TEST_F(CAE, RefusalShowsAfipsMessagesAndStoresNothing)
{
    // A scripted answer is used up by the next call of that operation. This one makes AFIP refuse
    // the first request, and the count of 1 at the end shows that a refusal isn't sent again.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(10015));
    EXPECT_FALSE(emitir(121, QStringLiteral("A"), 1));
    EXPECT_EQ(vouchers(), QStringList());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().type, TMsgDlgType::mtError);
    EXPECT_EQ(messages.last().text, QStringLiteral("Error 10015."));
    EXPECT_EQ(solicitudes().size(), 1);
}

TEST_F(CAE, LostAnswerIsAdoptedOrKeptPending)
{
    // Authorised, then the connection dropped: the consult finds this sale, one CAE in all.
    sinConexion(2);
    // Here AFIP does the work and only its answer is lost, so a CAE exists that the program hasn't
    // seen. Sending the sale again would make a second one, so it is consulted instead.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(FakeRespuesta::Tipo::RespuestaPerdida));
    // True although mode 2 drops vouchers without an answer: the consult recovered the CAE, so the
    // setting doesn't come into play.
    EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
    EXPECT_EQ(solicitudes().size(), 1);
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 1);
    EXPECT_EQ(afip.store().comprobantes().size(), 1);
    const QStringList v = vouchers();
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v[0].section(u'|', 0, 1), "1|1");
    EXPECT_NE(v[0].section(u'|', 2), "Pendiente");

    // Dropped before any work, with "abort" set and a No to every question: the row stays
    // pending with the number sent, and the user is told.
    answer = mrNo;
    messages.clear();
    // The connection drops before AFIP does anything. The program can't tell this from a lost
    // answer, so it must keep the number it sent.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::de(FakeRespuesta::Tipo::Cortar));
    EXPECT_TRUE(emitir(50, QStringLiteral("A"), 1));
    // Mode 2 would drop the row, as it does after error 502 in WithoutAnAnswerTheSettingDecides.
    // There AFIP did answer; here the outcome is unknown, and the row with number 2 is what allows
    // it to be looked up later.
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
    // In modes 1 and 2 the prepared reply is the opposite of what the setting does. If the
    // question were asked by mistake, the row would come out wrong as well as the count of
    // messages.
    const Caso casos[] = {
        {0, mrYes, true, 1},  // ask: kept
        {0, mrNo, false, 1},  // ask: dropped
        {1, mrNo, true, 0},   // keep, silently
        {2, mrYes, false, 0}, // abort, without a question
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo);
        // A row left pending by the case before would be dealt with first by the next issue, so
        // each case starts with an empty table.
        exec("DELETE FROM emisionNerb");
        sinConexion(c.modo);
        answer = c.respuesta;
        messages.clear();
        afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(502));  // AFIP busy: no answer
        EXPECT_EQ(emitir(121, QStringLiteral("A"), 1), c.pendiente);
        EXPECT_EQ(vouchers().size(), c.pendiente ? 1 : 0);
        if (c.pendiente) {
            EXPECT_TRUE(vouchers().first().endsWith(QLatin1String("|Pendiente")));
        }
        EXPECT_EQ(messages.size(), c.preguntas) << texts().join(" | ").toStdString();
    }
}

// The program sends a number that AFIP has already given out and gets error 10016. It must ask
// AFIP for its last number before it takes a new one, and it renumbers just once.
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
    // With number 1 taken, the first case stores the second sale as 2. In the second case the
    // renumbered request is refused too, and the user sees the error. In the third the last number
    // can't be learnt, so the row waits with number 1 and nothing more is sent.
    const Caso casos[] = {
        {"renumbered once", 1, false, 1, false, 2},
        {"second 10016 shown", 2, false, -1, false, 2},
        {"consult fails: pending, same number", 1, true, 0, true, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        exec("DELETE FROM emisionNerb");
        ASSERT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
        // Read from the row and not assumed: AFIP's store isn't emptied between cases, so the
        // number goes up from one case to the next.
        const qint64 tomado = column("SELECT numero FROM emisionNerb").value(0).toLongLong();
        // This workstation's count falls behind AFIP's: the number just authorised goes out again.
        servicios->DMClasificadoresNerb().comprobantesGenerados(1, 1, -1);
        // Drops the request of the first sale, so that s[0] below is the attempt with the taken
        // number.
        afip.limpiarJournal();
        for (int i = 0; i < c.veces10016; ++i) afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(10016));
        if (c.consultaFalla) afip.script(QStringLiteral("FECompUltimoAutorizado"), FakeRespuesta::error(502));
        messages.clear();
        // The result is left unread, as it differs between the cases; the rows, the messages and
        // the requests decide.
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
        // Two requests were also sent in the case that ends in an error, and there too the second
        // carries the next number.
        if (s.size() > 1) {
            EXPECT_EQ(s[1].detalles[0].value("CbteDesde").toLongLong(), tomado + 1);
        }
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
    // The limit is 1000 a voucher. 2500 needs 3 numbers, so CbteHasta is CbteDesde + 2. 3000 also
    // needs 3, while one cent more needs 4 and gives a width of 3. With a maximum of 2 the 3
    // numbers of 2500 raise the question: No sends nothing and Yes sends the full range.
    const Caso casos[] = {
        {2500, "10", mrYes, 2}, {3000, "10", mrYes, 2}, {3000.01, "10", mrYes, 3}, {2500, "2", mrNo, -1}, {2500, "2", mrYes, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.monto) + " max " + c.maximo);
        // The setting's row is inserted where it still reads empty, so that setConfig finds one to
        // change.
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
            // Nothing was sent, so there is no s[0] for the checks below.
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
    // A new request with a key of its own, which isn't loaded. The certificate's dates are over,
    // and expiry is what the message expected below speaks of.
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
        // The first message must be the one about expiry: the certificate is looked at before
        // anything is sent, which the empty list of requests confirms.
        EXPECT_TRUE(messages.first().text.startsWith(QString::fromUtf8("No pueden emitirse comprobantes con un certificado expirado")));
    }
}

// Each case sells twice. The first sale puts voucher number 1 in AFIP's store, then its row is
// deleted and the count set back, which leaves things as if its answer had been lost. The second,
// identical sale sends number 1 again and must adopt AFIP's voucher, take number 2 or wait.
TEST_F(CAE, AfipsVouchersAfterTheNumberAreAdoptedOnlyWhenTheyAreThisSale)
{
    // AFIP authorised number 1 for a sale whose row the database lacks (its answer was lost):
    // posting the same sale again meets 10016, and what AFIP holds decides.
    struct Caso {
        const char* nombre;
        const char* campo;  // changed in AFIP's voucher; nullptr: this very sale
        const char* valor;
        FakeRespuesta consulta;  // the answer to FECompConsultar
        const char* esperado;    // the row: "numero|cae"; "=" is AFIP's CAE of number 1
        int solicitudes;
    };
    const FakeRespuesta normal = FakeRespuesta::de(FakeRespuesta::Tipo::Normal);
    // A voucher is this sale only if its data agree, not just its total: another date or another
    // net amount makes it someone else's, and number 2 is used. If the consult fails nothing is
    // known, so the row waits with number 1 and isn't renumbered.
    const Caso casos[] = {
        {"this sale: adopted", nullptr, nullptr, normal, "1|=", 1},
        {"other date: renumbered", "CbteFch", "20240102", normal, "2|nuevo", 2},
        {"other net, same total: renumbered", "ImpNeto", "99", normal, "2|nuevo", 2},
        {"consult 602: pending", nullptr, nullptr, FakeRespuesta::error(602), "1|Pendiente", 1},
        {"consult fault: pending", nullptr, nullptr, FakeRespuesta::de(FakeRespuesta::Tipo::FaultHttp500), "1|Pendiente", 1},
        {"consult connection dropped: pending", nullptr, nullptr, FakeRespuesta::de(FakeRespuesta::Tipo::Cortar), "1|Pendiente", 1},
    };
    // Keeping without a question, so that the cases whose consult fails end in a pending row
    // whatever answer the fixture has ready.
    sinConexion(1);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        exec("DELETE FROM emisionNerb");
        // AFIP's store is emptied too, so that every case begins at number 1, as the expected rows
        // take for granted.
        afip.store().vaciar();
        ASSERT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
        ASSERT_EQ(afip.store().comprobantes().size(), 1);
        // A copy. It is changed and given back to the store, and it keeps the CAE of number 1 for
        // the comparisons below.
        FakeComprobante afipUno = afip.store().comprobantes().first();
        if (c.campo) {
            afipUno.campos.insert(QLatin1String(c.campo), QLatin1String(c.valor));
            afip.store().agregar(afipUno);
        }
        exec("DELETE FROM emisionNerb");
        servicios->DMClasificadoresNerb().comprobantesGenerados(1, 1, -1);
        afip.limpiarJournal();
        // With the normal answer the fake replies from its store, including the field changed
        // above.
        afip.script(QStringLiteral("FECompConsultar"), c.consulta);
        messages.clear();
        EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1)) << texts().join(" | ").toStdString();
        const QStringList v = column("SELECT numero || '|' || cae FROM emisionNerb");
        ASSERT_EQ(v.size(), 1);
        const QString esperado = QString::fromLatin1(c.esperado);
        if (esperado.endsWith(QLatin1String("|="))) {
            EXPECT_EQ(v[0], QStringLiteral("1|") + afipUno.cae);
            // The XML kept with an adopted voucher is the consult's answer, since the one that
            // authorised it was never received.
            const QStringList xml = column("SELECT CAST(SUBSTRING(xml FROM 1 FOR 4000) AS VARCHAR(4000)) FROM emisionNerb");
            EXPECT_TRUE(xml.value(0).contains(QLatin1String("FECompConsultarResponse"))) << xml.value(0).toStdString();
        } else if (esperado.endsWith(QLatin1String("|nuevo"))) {
            // Renumbered: number 2 with a real CAE that isn't the one of number 1.
            EXPECT_EQ(v[0].section(u'|', 0, 0), esperado.section(u'|', 0, 0));
            EXPECT_NE(v[0].section(u'|', 1), QLatin1String("Pendiente"));
            EXPECT_NE(v[0].section(u'|', 1), afipUno.cae);
        } else {
            EXPECT_EQ(v[0], esperado);
        }
        const QList<FakeAsiento> s = solicitudes();
        ASSERT_EQ(s.size(), c.solicitudes);
        // The whole journal of the invoice service is checked, so the consults must fit the schema
        // as well as the authorisations.
        for (const FakeAsiento& a : afip.journal())
            if (a.servicio == FakeServicio::Wsfe && !a.cuerpo.isEmpty()) {
                EXPECT_EQ(errorDeEsquema(a.cuerpo, QStringLiteral("wsfev1.xsd")), QString()) << a.operacion.toStdString();
            }
        if (s.size() > 1) {
            EXPECT_EQ(s[1].detalles[0].value("CbteDesde"), "2");
        }
        // One CAE per sale in AFIP: never a second one for the adopted voucher.
        if (!c.campo) {
            EXPECT_EQ(afip.store().comprobantes().size(), 1);
        }
    }
}

// Two ways of not reaching AFIP: an answer that says "not now", and a port where nobody listens.
// In neither may the user see an AFIP error; what is left is the pending row or what the setting
// says.
TEST_F(CAE, TransientAnswersAndAClosedPortLeaveTheRowPendingWithoutAnError)
{
    // AFIP busy (500, 501, 502) or its ticket refused (600), with "keep": pending, nothing shown.
    sinConexion(1);
    // Lets the fake grant another login. The 600 case needs it, because there the program gives up
    // a ticket it has just obtained and asks for a new one.
    afip.setRechazarLoginRepetido(false);
    for (int codigo : {500, 501, 502, 600}) {
        SCOPED_TRACE(codigo);
        exec("DELETE FROM emisionNerb");
        messages.clear();
        ASSERT_TRUE(emitir(10, QStringLiteral("A"), 1));  // a ticket in hand
        // Counted with the ticket already in hand, so that the difference below holds only the
        // logins caused by the scripted code and the sale after it.
        const int antes = logins();
        afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::error(codigo));
        EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1));
        EXPECT_TRUE(vouchers().value(1).endsWith(QLatin1String("|Pendiente"))) << vouchers().join(" ").toStdString();
        EXPECT_EQ(messages.size(), 0) << texts().join(" | ").toStdString();
        // 600 drops the ticket: the next post logs in again; otherwise the ticket serves on.
        EXPECT_TRUE(emitir(5, QStringLiteral("A"), 1));
        // After 500, 501 or 502 the same ticket goes on being used, so no login is added. After
        // 600 exactly one is.
        EXPECT_EQ(logins() - antes, codigo == 600 ? 1 : 0);
    }

    // The WSFEv1 port closed: the setting decides, and nothing was sent to be looked up.
    afip.close(FakeServicio::Wsfe);
    struct Caso {
        int modo;
        bool guardado;
        int preguntas;
    };
    for (const Caso& c : {Caso{0, true, 1}, Caso{1, true, 0}, Caso{2, false, 0}}) {
        SCOPED_TRACE(c.modo);
        exec("DELETE FROM emisionNerb");
        sinConexion(c.modo);
        answer = mrYes;
        messages.clear();
        EXPECT_EQ(emitir(121, QStringLiteral("A"), 1), c.guardado);
        // The voucher's number isn't the point here, so it is taken from the row itself. What is
        // checked is one row, of type 1 and pending, or none at all.
        EXPECT_EQ(vouchers(), c.guardado ? QStringList{QStringLiteral("1|%1|Pendiente").arg(vouchers().value(0).section(u'|', 1, 1))}
                                         : QStringList());
        // An assertion and not an expectation, because the next lines read messages[0].
        ASSERT_EQ(messages.size(), c.preguntas) << texts().join(" | ").toStdString();
        if (c.preguntas) {
            EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8("No se puede establecer conexión con el servicio de AFIP")));
        }
    }
}

TEST_F(CAE, AnswerLateBeyondTheTimeoutKeepsTheNumberSent)
{
    // The answer comes after 3000 ms, well past this timeout. The value is only saved here; it is
    // the call to sinConexion that follows which loads it, so the two lines can't change places.
    prefs.Save(QStringLiteral("Nerb/Servicios"), QStringLiteral("TimeoutRespuesta"), QStringLiteral("1"));
    sinConexion(2);
    ASSERT_TRUE(emitir(10, QStringLiteral("A"), 1));
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::demora(3000));
    messages.clear();
    EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1));
    // Kept in spite of mode 2, as after a dropped connection: the request went out, so number 2
    // may have been used at AFIP.
    EXPECT_EQ(vouchers().value(1), "1|2|Pendiente");
    EXPECT_EQ(pedidosWsfe(QStringLiteral("FECompConsultar")), 1);
    EXPECT_EQ(texts(), QStringList{QString::fromUtf8(
                           "No se recibió la respuesta de AFIP. El comprobante queda pendiente y su CAE se obtendrá en lote")});
}

// Without a ticket nothing can be sent, and the program asks twice: about the login error and then
// about the missing connection. A second sale shows that the failed login isn't repeated at once.
TEST_F(CAE, WithoutATicketTheLoginErrorIsAsked)
{
    // WSAA fails: its error is asked about, then the setting ("ask") is; during the pause that
    // follows nobody logs in, and the question comes again.
    sinConexion(0);
    afip.script(QStringLiteral("loginCms"), FakeRespuesta::de(FakeRespuesta::Tipo::FaultHttp500));
    answer = mrYes;
    EXPECT_TRUE(emitir(121, QStringLiteral("A"), 1));
    EXPECT_TRUE(vouchers().value(0).endsWith(QLatin1String("|Pendiente")));
    ASSERT_EQ(messages.size(), 2) << texts().join(" | ").toStdString();
    // Only the beginning and the end are compared, as the text of the login error stands between
    // them.
    EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8("Se ha producido un error en la comunicación con los servicios de AFIP: ")));
    EXPECT_TRUE(messages[0].text.endsWith(QString::fromUtf8("¿Desea conservar la información para la obtención diferida del CAE?")));
    EXPECT_TRUE(messages[1].text.startsWith(QString::fromUtf8("No se puede establecer conexión con el servicio de AFIP")));
    EXPECT_TRUE(solicitudes().isEmpty());

    // The next issue stops at the pending voucher, whose ticket cannot be had either.
    const int antes = logins();
    answer = mrNo;
    messages.clear();
    // An exception and not a false result: the issue stops at the earlier pending voucher, before
    // the new sale gets a row or a question.
    EXPECT_THROW(emitir(50, QStringLiteral("A"), 1), qx::Exception);
    EXPECT_EQ(vouchers().size(), 1);
    // The pause after a failed login is still running, so WSAA isn't called again.
    EXPECT_EQ(logins(), antes);
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
}

// AFIP has given a CAE and the database refuses the row, so losing it would leave an authorised
// voucher without a record. With one failure the insert is repeated within the same issue. With
// two the invoice is cancelled, and the recovery stores voucher and invoice together.
TEST_F(CAE, AuthorisedVoucherWhoseInsertFailsIsStoredWithItsInvoice)
{
    // The first insert fails once (or twice) after AFIP's "A".
    exec("CREATE EXCEPTION e_falla 'falla de prueba'");
    exec("CREATE SEQUENCE g_falla");
    exec("CREATE TABLE fallas (veces INTEGER)");
    exec("INSERT INTO fallas VALUES (0)");
    // The count comes from a sequence because its value isn't undone by a rollback, so failed
    // inserts count too. With veces at 1 the first insert fails and the retry passes; with 2 the
    // retry fails as well, and the insert made by the recovery passes.
    exec("CREATE TRIGGER t_falla FOR emisionNerb BEFORE INSERT AS BEGIN "
         "IF (GEN_ID(g_falla, 1) <= (SELECT veces FROM fallas)) THEN EXCEPTION e_falla; END");
    for (int veces : {1, 2}) {
        SCOPED_TRACE(veces);
        exec("DELETE FROM emisionNerb");
        exec("ALTER SEQUENCE g_falla RESTART WITH 0");
        exec(QStringLiteral("UPDATE fallas SET veces = %1").arg(veces).toUtf8().constData());
        afip.store().vaciar();
        afip.limpiarJournal();
        // The first case authorised number 1 and AFIP's store has just been emptied. The count
        // goes back by one so that this case sends number 1 again, as the rows below expect.
        if (veces == 2) servicios->DMClasificadoresNerb().comprobantesGenerados(1, 1, -1);
        messages.clear();
        const bool hecho = emitir(121, QStringLiteral("A"), 1);
        ASSERT_EQ(afip.store().comprobantes().size(), 1);
        const QString cae = afip.store().comprobantes().first().cae;
        if (veces == 1) {
            // Retried once: the invoice issued holds the voucher, and nothing was said.
            EXPECT_TRUE(hecho);
            EXPECT_EQ(vouchers(), QStringList{QStringLiteral("1|1|") + cae});
            // The join counts the row only if its invoice exists, which shows that the voucher
            // wasn't left pointing to a cancelled one.
            EXPECT_EQ(column("SELECT COUNT(*) FROM emisionNerb e JOIN Factura f ON f.numero = e.factura"), QStringList{"1"});
            EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
            EXPECT_TRUE(wsaaLog().contains(QStringLiteral("CAE %1").arg(cae)));
        } else {
            // Both failed: said once; the recovery after the cancel stores AFIP's voucher with
            // its own invoice, and says so.
            EXPECT_FALSE(hecho);
            // The issue reports failure and yet the row is there, with the same CAE: the recovery
            // stored it after the cancel, without a new request to AFIP.
            EXPECT_EQ(vouchers(), QStringList{QStringLiteral("1|1|") + cae});
            EXPECT_EQ(column("SELECT f.tipo FROM emisionNerb e JOIN Factura f ON f.numero = e.factura"), QStringList{"A"});
            ASSERT_EQ(messages.size(), 2) << texts().join(" | ").toStdString();
            EXPECT_TRUE(messages[1].text.startsWith(QString::fromUtf8("Se obtuvo un CAE durante el proceso")));
            EXPECT_EQ(solicitudes().size(), 1);
        }
    }
}

namespace {

// The start-up check with the host's information pane recorded.
class Inicio : public CAE {
protected:
    void SetUp() override
    {
        CAE::SetUp();
        // Stops the check before enabling it again, so that it starts from nothing and reports to
        // this fixture's recorder.
        TEntidadFacturaE::detenerInicio();
        habilitar();
    }
    // As the module does when it registers.
    void habilitar()
    {
        TEntidadFacturaE::habilitarInicio(QString::fromUtf8("Factura Electrónica"), [this](const QString& m, const QString& t) {
            avisos << m + QStringLiteral(": ") + t;
            // Recorded at the moment of the notice, so that a test can tell whether an AFIP call
            // was under way when it was given.
            llamadas << soapCallsInProgress();
        });
    }
    void TearDown() override
    {
        // The callback holds this fixture's address, so the check is stopped before the fixture
        // goes away.
        TEntidadFacturaE::detenerInicio();
        CAE::TearDown();
    }
    // A few turns of an event loop with something to do, each followed by its idle moment.
    static void ocioso()
    {
        for (int i = 0; i < 5; ++i) {
            // The queue takes ownership of the event and deletes it once delivered. Without an
            // event processEvents would have nothing to do.
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
            QCoreApplication::processEvents();
        }
    }
    // A voucher entity made now (the fixture's broker keeps the ones it made before), on f.
    TEntidadFacturaE* nueva(TEntidadFactura* f)
    {
        auto* e = dynamic_cast<TEntidadFacturaE*>(broker.getEntity(QStringLiteral("Nerb"), TEntityType::etMain, f, nullptr));
        // An expectation, because an assertion of the test library can't be used in a function
        // that returns a value. The null result is therefore returned by hand.
        EXPECT_TRUE(e);
        if (!e) return nullptr;
        // The invoice is set before opening, so that the entity opens on that invoice's voucher.
        e->SetFilterParent(f);
        e->Open();
        return e;
    }
    QString aviso(const char* texto) const { return QString::fromUtf8("Factura Electrónica: ") + QString::fromUtf8(texto); }
    QStringList avisos;
    QList<int> llamadas;
};

}  // namespace

// Follows the start-up check through its life: silent until enabled, pending while an entity is
// alive, quiet under a modal window, one notice for each change of state, and finished once an
// entity with an invoice has served it.
TEST_F(Inicio, CertificateNoticeOncePerStateUntilAnEntityWithItsInvoiceServes)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    const char* const pronto = "El certificado expirará en menos de 7 días";
    certificado(ahora.addDays(-1), ahora.addDays(3));
    // Not before the module enables it.
    TEntidadFacturaE::detenerInicio();
    // With the check stopped, creating an entity mustn't set it going; the entity is destroyed at
    // once.
    TEntidadFacturaE::StaticClass()->CreateInstance().reset();
    EXPECT_FALSE(TEntidadFacturaE::inicioPendiente());
    habilitar();
    // An entity without an invoice. It is enough to make the check pending and to give notices,
    // but not to end it.
    std::unique_ptr<TDataEntity> suelta = TEntidadFacturaE::StaticClass()->CreateInstance();
    ASSERT_TRUE(suelta);
    EXPECT_TRUE(TEntidadFacturaE::inicioPendiente());
    {
        // Nothing is told over a modal window.
        QDialog modal;
        // The window lives only inside this block, so the idle turns after it find no modal window
        // and the notice can come out.
        modal.setModal(true);
        modal.show();
        ocioso();
        EXPECT_TRUE(avisos.isEmpty());
    }
    ocioso();
    // A second round in the same state, which must add nothing.
    ocioso();
    EXPECT_EQ(avisos, QStringList{aviso(pronto)});

    // Expired, renewed, and near its end again: each state told once.
    certificado(ahora.addDays(-30), ahora.addDays(-1));
    ocioso();
    certificado(ahora.addDays(-1), ahora.addDays(365));
    ocioso();
    certificado(ahora.addDays(-1), ahora.addDays(3));
    ocioso();
    // The notice about the 7 days appears twice because the state changed in between. The renewal
    // for a year changes the state too but has nothing to tell.
    EXPECT_EQ(avisos, (QStringList{aviso(pronto), aviso("El certificado ha expirado, debe obtener uno nuevo"), aviso(pronto)}));

    // The entity goes: so does the hook. One with its invoice serves it, and it is over.
    suelta.reset();
    EXPECT_FALSE(TEntidadFacturaE::inicioPendiente());
    ocioso();
    TEntidadFactura* f = factura(TEntityType::etOther);
    TEntidadFacturaE* e = nueva(f);
    EXPECT_TRUE(TEntidadFacturaE::inicioPendiente());
    ocioso();
    EXPECT_FALSE(TEntidadFacturaE::inicioPendiente());
    // Still 3: the certificate is in the state already told, so the entity with its invoice ends
    // the check without another notice.
    EXPECT_EQ(avisos.size(), 3);
    // Once finished the check stays finished, and a new entity doesn't bring it back.
    std::unique_ptr<TDataEntity> otra = TEntidadFacturaE::StaticClass()->CreateInstance();
    EXPECT_FALSE(TEntidadFacturaE::inicioPendiente());
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}

TEST_F(Inicio, NoStepWhileAnAfipCallLetsEventsThrough)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    certificado(ahora.addDays(-1), ahora.addDays(3));
    TEntidadFactura* f = factura(TEntityType::etOther);
    addFactura(f, 1, QStringLiteral("A"));
    TEntidadItemFactura* i = items(f);
    addItem(i, QStringLiteral("Consulta"), 1, 121);
    broker.releaseEntity(i);
    // Made with nueva and not with nerb, as the entity must be created after the check was enabled
    // in order to set it pending.
    TEntidadFacturaE* e = nueva(f);
    ASSERT_TRUE(TEntidadFacturaE::inicioPendiente());
    // The login and the request run event loops of their own; the check waits them out.
    afip.script(QStringLiteral("FECAESolicitar"), FakeRespuesta::demora(300));
    // The request waits 300 ms in an event loop of its own, which gives the check many chances to
    // run in the middle of the issue. None may be taken: the list of notices must still be empty
    // and the check pending afterwards.
    EXPECT_TRUE(e->Facturar(f)) << texts().join(" | ").toStdString();
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join(" | ").toStdString();
    EXPECT_TRUE(TEntidadFacturaE::inicioPendiente());
    ocioso();
    EXPECT_EQ(avisos, QStringList{aviso("El certificado expirará en menos de 7 días")});
    // One notice, given with no AFIP call in progress.
    EXPECT_EQ(llamadas, QList<int>{0});
    EXPECT_FALSE(TEntidadFacturaE::inicioPendiente());
    broker.releaseEntity(e);
    broker.releaseEntity(f);
}

// The amounts come from child entities of the invoice in place of its own fields: the IVA rows
// give the rates and the exempt amount, the other rows the taxes. The same figures are checked in
// the request, in AFIP's voucher and in the stored row.
TEST_F(CAE, RatesAndTaxesFromTheInvoicesChildRows)
{
    exec("CREATE TABLE ivaPrueba (factura INTEGER, codigo VARCHAR(10), factor DOUBLE PRECISION, monto DOUBLE PRECISION)");
    exec("CREATE TABLE impuestosPrueba (factura INTEGER, monto DOUBLE PRECISION)");
    // Both classes must be known to the broker before they are asked for by name below.
    broker.addClass(TIvaPrueba::StaticClass());
    broker.addClass(TImpuestosPrueba::StaticClass());
    TEntidadFactura* f = factura(TEntityType::etOther);
    const int n = addFactura(f, 1, QStringLiteral("A"));
    TEntidadItemFactura* i = items(f);
    addItem(i, QStringLiteral("Consulta"), 1, 200);
    broker.releaseEntity(i);
    // 21 % in two rows, 10.5 % in one, 7 exempt; two taxes.
    for (const char* fila : {"'5', 21, 10.5", "'4', 10.5, 10.5", "'5', 21, 10.5", "'3', 0, 7"})
        exec(QStringLiteral("INSERT INTO ivaPrueba VALUES (%1, %2)").arg(n).arg(QLatin1String(fila)));
    exec(QStringLiteral("INSERT INTO impuestosPrueba VALUES (%1, 2.5)").arg(n));
    exec(QStringLiteral("INSERT INTO impuestosPrueba VALUES (%1, 1.5)").arg(n));
    std::vector<TDataEntity*> hijos;
    for (const char* clase : {"IVA", "Impuestos"}) {
        // The children are opened on the invoice before it is issued and stay open until Facturar
        // has returned, as their rows are what the amounts are read from. They are released before
        // the invoice they depend on.
        auto* h = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther, f, nullptr));
        ASSERT_TRUE(h);
        h->SetFilterParent(f);
        h->Open();
        hijos.push_back(h);
    }
    TEntidadFacturaE* e = nerb(f);
    EXPECT_TRUE(e->Facturar(f)) << texts().join(" | ").toStdString();
    broker.releaseEntity(e);
    for (TDataEntity* h : hijos) broker.releaseEntity(h);
    broker.releaseEntity(f);

    const QList<FakeAsiento> s = solicitudes();
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(errorDeEsquema(s[0].cuerpo, QStringLiteral("wsfev1.xsd")), QString());
    const QMap<QString, QString>& d = s[0].detalles[0];
    // The net is rebuilt from the rates: 10.5 at 21 % is 50, twice, and 10.5 at 10.5 % is 100,
    // which makes 200.
    EXPECT_EQ(d.value("ImpNeto").toDouble(), 200);
    EXPECT_EQ(d.value("ImpOpEx").toDouble(), 7);
    EXPECT_EQ(d.value("ImpIVA").toDouble(), 31.5);
    EXPECT_EQ(d.value("ImpTrib").toDouble(), 4);
    // 200 net, 7 exempt, 31.5 of IVA (three rows of 10.5) and 4 of taxes.
    EXPECT_EQ(d.value("ImpTotal").toDouble(), 242.5);
    ASSERT_EQ(afip.store().comprobantes().size(), 1);
    const FakeComprobante c = afip.store().comprobantes().first();
    // One rate per codigo, whatever order the rows come in.
    QStringList tasas;
    for (const auto& a : c.iva)
        tasas << a.value("Id") + u'|' + QString::number(a.value("BaseImp").toDouble()) + u'|'
                     + QString::number(a.value("Importe").toDouble());
    // Sorted so that the comparison doesn't depend on the order in which the rates were sent. The
    // two rows of codigo 5 must have become one, with base 100 and IVA 21.
    tasas.sort();
    EXPECT_EQ(tasas, (QStringList{"4|100|10.5", "5|100|21"}));
    ASSERT_EQ(c.tributos.size(), 1);
    EXPECT_EQ(c.tributos[0].value("Importe").toDouble(), 4);
    // The casts give two fixed decimals, so that the amounts can be compared as text.
    EXPECT_EQ(column("SELECT CAST(iva AS NUMERIC(9,2)) || '|' || CAST(tributos AS NUMERIC(9,2)) || '|' || CAST(total AS NUMERIC(9,2)) FROM emisionNerb"),
              QStringList{"31.50|4.00|242.50"});
}
