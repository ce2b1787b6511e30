// The electronic-invoicing settings page, docked offscreen, with the real openssl command line
// and the fake AFIP: keys, requests, certificates, export passwords, the state per environment
// and what is saved.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UConfiguracionNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/fakeafip/FakeAfipFixture.h"
#include "billing/fakeafip/FakeAfipPki.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UNombreValorConfigFrame.h"
#include "platform/db/SqlStatement.h"
#include "platform/sys/Folders.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QString lives, and not in the unnamed one below. Failed comparisons then print the text
// itself.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qx::fakeafip;
using qx::TMsgDlgType;

namespace {

// Qt allows one QApplication per process, so it is made on first use and shared by the tests. It
// is not deleted, which keeps its destruction out of the static teardown at exit.
QApplication& app()
{
    // QApplication keeps references to argc and argv for as long as it lives, hence the statics.
    static int argc = 1;
    static char name[] = "einvoicekit_configuracion_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A dialog the page raised, as caught by the hook in SetUp.
struct Mensaje {
    QString texto;
    TMsgDlgType tipo;
};

// Shows the page in a tab widget and replaces everything that would wait for a user. Tests queue
// answers in respuestas, archivos, claves and pegado before they click, then read what the page
// asked and said from mensajes, elecciones, vistas and mostrado. Queues are served from the front,
// so answers must be added in the order the page asks.
class Pagina : public FakeAfipTest {
protected:
    void SetUp() override
    {
        app();
        nerbtest::carpetasPrivadas(QStringLiteral("pagina"));
        // ajustes() dereferences entorno, so it has to exist before the base fixture's SetUp can
        // ask for the preferences.
        entorno = std::make_unique<nerbtest::Entorno>();
        FakeAfipTest::SetUp();
        setEntornoAfip(&servicios().ConfiguracionNerb());
        // An empty queue answers OK, so plain notices need no preparation. A test that wants Yes
        // or No has to queue it, counting the notices that come before the question.
        qx::SetDialogHook([this](const QString& msg, TMsgDlgType tipo, qx::TMsgDlgButtons) {
            mensajes.append({msg, tipo});
            return respuestas.isEmpty() ? int(qx::mrOk) : respuestas.takeFirst();
        });
        carpeta = nerbtest::carpetaTemporal(QStringLiteral("archivos"));
        dock = std::make_unique<QTabWidget>();
        dock->resize(760, 520);
        // Docking makes the page a tab of dock, and Qt deletes it together with dock. The fixture
        // therefore never deletes it, and the pointer is stale once dock has been reset.
        pagina = new TConfiguracionNerb(servicios());
        // With nothing queued the empty path stands for a cancelled file dialog. The title, filter
        // and suggested name are recorded joined by bars.
        pagina->ElegirArchivo = [this](bool, const QString& titulo, const QString& filtro, const QString&, const QString& nombre) {
            elecciones.append(titulo + u'|' + filtro + u'|' + nombre);
            return archivos.isEmpty() ? QString() : archivos.takeFirst();
        };
        // False means the user cancelled. An accepted but empty password is a queued empty string,
        // which is a different answer. The counter goes up in both cases.
        pagina->PedirClave = [this](QString& clave) {
            ++clavesPedidas;
            if (claves.isEmpty()) return false;
            clave = claves.takeFirst();
            return true;
        };
        // One hook serves two windows, told apart by the title. With a title it shows the lines in
        // mostrar; without one it asks for text, and the lines of pegado are handed back, or a
        // cancel if there are none.
        pagina->VentanaCertificado = [this](QStringList& lineas, const QString& titulo, const QStringList& mostrar) {
            vistas.append(titulo);
            if (!titulo.isEmpty()) {
                mostrado = mostrar;
                return true;
            }
            lineas = pegado;
            return !pegado.isEmpty();
        };
        pagina->setPrefs(&entorno->preferencias);
        pagina->DoDockConfig(dock.get());
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is removed before anything it uses goes away.
        qx::SetDialogHook(nullptr);
        // The page works on the services inside entorno, so it is destroyed first and entorno
        // last. The base TearDown runs in between, while ajustes() can still answer.
        dock.reset();
        FakeAfipTest::TearDown();
        entorno.reset();
    }
    IPrefStore& ajustes() override { return entorno->preferencias; }

    EInvoiceServices& servicios() { return *entorno->servicios; }
    TConfigNerb& store() { return servicios().configNerb(); }

    void mostrar()
    {
        dock->show();
        dock->setCurrentWidget(pagina);
        // Delivers the pending show events, because the page makes its rows on being shown and the
        // tests use them right after this call.
        QApplication::processEvents();
    }
    QStringList textos() const
    {
        QStringList t;
        for (const Mensaje& m : mensajes) t << m.texto;
        return t;
    }

    // A key file of the fake's making, its request, and a certificate for it from AFIP's
    // authority valid until `hasta`.
    struct Material {
        QString llave;
        QByteArray csr;
    };
    Material material(const QString& nombre)
    {
        QByteArray pem;
        Material m;
        m.csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT 20123456786"), &pem);
        m.llave = carpeta + u'/' + nombre + QStringLiteral(".pem");
        QFile f(m.llave);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pem);
        return m;
    }
    QString certificado(const Material& m, const QDateTime& hasta, const QString& nombre)
    {
        // Validity starts two days back, so even a certificate that ended an hour ago has a start
        // earlier than its end.
        const QByteArray crt = afip.issueClientCertificate(m.csr, QDateTime::currentDateTimeUtc().addDays(-2), hasta);
        const QString ruta = carpeta + u'/' + nombre + QStringLiteral(".crt");
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(crt);
        return ruta;
    }
    // The page's "Cargar llave existente" with the key file, no password on it, and the given
    // export password.
    void cargarLlave(const Material& m, const QString& exportacion = QStringLiteral("exporto"))
    {
        archivos << m.llave;
        // Two passwords are asked for in this order: the one on the key file, here empty because
        // the file is in the clear, and then the export password to register.
        claves << QString() << exportacion;
        pagina->BCargarLlave->click();
    }
    void cargarCertificado(const QString& ruta)
    {
        archivos << ruta;
        pagina->BCargarCertificado->click();
    }

    std::unique_ptr<nerbtest::Entorno> entorno;
    std::unique_ptr<QTabWidget> dock;
    TConfiguracionNerb* pagina = nullptr;
    QString carpeta;
    QList<Mensaje> mensajes;
    QList<int> respuestas;
    QStringList archivos, elecciones, claves, vistas, mostrado, pegado;
    int clavesPedidas = 0;
};

// The last digit is a check digit over the first ten, with weights 5 4 3 2 7 6 5 4 3 2. For
// 20-12345678 the sum is 148, 148 mod 11 is 5, and 11 - 5 gives 6, so ending in 6 is valid and
// ending in 7 is not. For 30-71234567 the sum is 142, the remainder 10 and the digit 1, so the 2
// is refused.
TEST(CUIT, ValidoSoloConOnceDigitosYSeparadoresEnSuLugar)
{
    // Separators may be dashes or slashes but must stand in the 3rd and 12th positions.
    // "2-012345678-6" has the right digits and is still refused.
    struct Caso {
        const char* cuit;
        bool valido;
    } casos[] = {
        {"20123456786", true},      {"20-12345678-6", true},  {"20/12345678/6", true},
        {"20-12345678-7", false},   {"201234567860", false},  {"2012345678", false},
        {"2-012345678-6", false},   {"20-1234567-86", false}, {"2012345678A", false},
        {"20-1234A678-6", false},   {"", false},              {"30-71234567-2", false},
        {"27-00000000-0", false},   {"20000000001", true},
    };
    for (const Caso& c : casos) EXPECT_EQ(TConfiguracionNerb::CUITvalido(QString::fromLatin1(c.cuit)), c.valido) << c.cuit;
}

TEST_F(Pagina, DocksAsFacturaElectronicaWithItsThreeTabs)
{
    mostrar();
    ASSERT_EQ(dock->count(), 1);
    EXPECT_EQ(dock->tabText(0), "Factura Electrónica");
    EXPECT_EQ(pagina->PageControl1->tabText(0), "Datos Generales");
    EXPECT_EQ(pagina->PageControl1->tabText(1), "Certificados");
    EXPECT_EQ(pagina->PageControl1->tabText(2), "Comportamiento");
    ASSERT_TRUE(pagina->NVF.contains("Empresa") && pagina->NVF.contains("CUIT"));
    EXPECT_TRUE(pagina->RBHomologacion->isChecked());
    // With no key stored there is nothing a certificate or a request could belong to, so both stay
    // disabled.
    EXPECT_FALSE(pagina->GBCertificado->isEnabled());
    EXPECT_FALSE(pagina->BGenerarSolicitud->isEnabled());

    // Typed into like a user would.
    QTest::keyClicks(pagina->NVF["Empresa"]->Edit1, "Consultorio Sur");
    QTest::keyClicks(pagina->NVF["CUIT"]->Edit1, "20-12345678-6");
    pagina->AAceptarExecute();
    EXPECT_EQ(store().getConfig("Empresa"), "Consultorio Sur");
    EXPECT_EQ(store().getConfig("CUIT"), "20-12345678-6");

    // A wrong CUIT is refused with the message, and nothing is stored.
    pagina->NVF["CUIT"]->setValor("20-12345678-7");
    // Changed together with the bad CUIT, so that the last check can tell a save refused as a
    // whole from one that stores some fields before it stops.
    pagina->NVF["Empresa"]->setValor("Otra");
    EXPECT_ANY_THROW(pagina->AAceptarExecute());
    ASSERT_FALSE(mensajes.isEmpty());
    EXPECT_EQ(mensajes.last().texto,
              "El número de CUIT ingresado no es válido.\rDebe tener 11 dígitos numéricos y, opcionalmente, dos separadores, "
              "en la 3° y 12° posición");
    EXPECT_EQ(store().getConfig("Empresa"), "Consultorio Sur");
}

// A certificate is tied to one key, so the new key must clear the stored certificate, and with it
// the old export password.
TEST_F(Pagina, GeneratingAKeyAsksTheExportPasswordAndDropsTheCertificate)
{
    mostrar();
    const Material m = material("llave");
    cargarLlave(m);
    cargarCertificado(certificado(m, QDateTime::currentDateTimeUtc().addDays(300), "bueno"));
    ASSERT_EQ(pagina->LEstadoCertificado->text(), "Ya existe un certificado registrado") << textos().join("\n").toStdString();
    mensajes.clear();
    // Only the replacement question needs a queued answer; the notice that follows takes the
    // default OK.
    respuestas << qx::mrYes;  // replace the key
    // Accepted with an empty text, not cancelled: the key is still generated and "_exporta_h" ends
    // up empty.
    claves << QString();      // no export password
    pagina->BGenerarLlave->click();
    ASSERT_GE(mensajes.size(), 2) << textos().join("\n").toStdString();
    EXPECT_EQ(mensajes[0].texto,
              "Ya existe una llave registrada, si continúa, la existente se perderá.\r¿Desea reemplazar la llave existente?");
    EXPECT_EQ(mensajes[0].tipo, TMsgDlgType::mtConfirmation);
    EXPECT_TRUE(mensajes[1].texto.startsWith("A continuación deberá ingresar una clave de seguridad"));
    EXPECT_EQ(pagina->LEstadoLlave->text(), "Ya existe una llave RSA registrada");
    EXPECT_EQ(pagina->LEstadoCertificado->text(), "");
    EXPECT_TRUE(store().getConfig("_certificado_h").isEmpty());
    // The stored key is encrypted even though no export password was given, so that password is
    // not what decides how the key is kept.
    EXPECT_TRUE(store().getConfig("_key.pem_h").contains("ENCRYPTED"));
    EXPECT_TRUE(store().getConfig("_exporta_h").isEmpty());
    // A key is enough to enable the certificate group, but exporting a certificate needs one to be
    // registered.
    EXPECT_TRUE(pagina->GBCertificado->isEnabled());
    EXPECT_FALSE(pagina->BExportarCertificado->isEnabled());
}

TEST_F(Pagina, TheCertificateRequestNeedsAKeyAndTheIssuer)
{
    mostrar();
    // Called directly because the button is disabled while there is no key, and a click on a
    // disabled button does nothing.
    pagina->GenerarSolicitud();
    EXPECT_EQ(textos().value(0), "Debe generar una llave de encriptación, antes de poder generar el pedido de certificado.");
    cargarLlave(material("llave"));
    mensajes.clear();
    pagina->BGenerarSolicitud->click();
    EXPECT_EQ(textos().value(0), "Debe especificar la razón social y el CUIT antes de poder generar el pedido de certificado.");

    // Typed into the fields and not saved with AAceptarExecute. The last check finds the name in
    // the store, so asking for the request saves the page by itself.
    pagina->NVF["Empresa"]->setValor("Consultorio Sur");
    pagina->NVF["CUIT"]->setValor("20-12345678-6");
    mensajes.clear();
    elecciones.clear();
    const QString destino = carpeta + "/SolicitudDeCertificado.csr";
    archivos << destino;
    // OK answers the notice that the request was made, and Yes answers the question whether to see
    // it. Without the Yes the viewing window checked below would not be opened.
    respuestas << qx::mrOk << qx::mrYes;
    pagina->BGenerarSolicitud->click();
    ASSERT_EQ(mensajes.size(), 2) << textos().join("\n").toStdString();
    EXPECT_EQ(mensajes[0].texto, "Se generó la solicitud de certificado.\rSiga los pasos indicados por AFIP para obtener un "
                                 "certificado válido, y para asociarlo al servicio de facturación");
    EXPECT_EQ(mensajes[1].texto, "¿Desea ver la solicitud de certificado generada?");
    // The hook joins title, filter and name with bars, and the filter contains bars of its own, so
    // the text is compared whole and not split.
    EXPECT_EQ(elecciones.value(0), "Seleccione directorio y nombre de archivo|Solicitud de Certificado|*.csr;*.CSR|Todos los "
                                   "Archivos|*.*|SolicitudDeCertificado.csr");
    EXPECT_EQ(vistas.value(0), "Solicitud de certificado");
    EXPECT_TRUE(mostrado.join("\n").contains("BEGIN CERTIFICATE REQUEST"));
    EXPECT_EQ(store().getConfig("Empresa"), "Consultorio Sur") << "saved first";
}

TEST_F(Pagina, CertificatesAreRegisteredOnlyForTheirKey)
{
    ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
    mostrar();
    // Both requests carry the same subject, so the key is the only thing that can tell the two
    // certificates apart.
    const Material m = material("llave"), otra = material("otra");
    cargarLlave(m);
    mensajes.clear();
    cargarCertificado(certificado(otra, QDateTime::currentDateTimeUtc().addDays(300), "ajeno"));
    EXPECT_EQ(textos(), QStringList{"El certificado no se corresponde a la llave RSA registrada"});
    EXPECT_TRUE(store().getConfig("_certificado_h").isEmpty());

    mensajes.clear();
    QFile f(certificado(m, QDateTime::currentDateTimeUtc().addDays(300), "bueno"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The paste window hands over lines, so the file is split just as a user's pasted text would
    // be.
    pegado = QString::fromUtf8(f.readAll()).split('\n');
    pagina->BPegarCertificado->click();
    EXPECT_TRUE(mensajes.isEmpty()) << textos().join("\n").toStdString();
    EXPECT_TRUE(store().getConfig("_certificado_h").contains("BEGIN CERTIFICATE"));
    EXPECT_EQ(pagina->LEstadoCertificado->text(), "Ya existe un certificado registrado");
    // Asks whether the label itself was hidden. isVisible would also be false for a label on a tab
    // that is not in front, and so would prove nothing.
    EXPECT_TRUE(pagina->LAviso->isHidden()) << pagina->LAviso->text().toStdString();
    EXPECT_TRUE(pagina->BExportarCertificado->isEnabled());

    // Replacing asks first; "No" keeps it.
    respuestas << qx::mrNo;
    mensajes.clear();
    pagina->BPegarCertificado->click();
    // Exactly one message: after the No the page goes no further and reports nothing else.
    EXPECT_EQ(textos(), QStringList{"Ya existe un certificado registrado, para la llave actual.\r¿Desea reemplazarlo?"});
}

TEST_F(Pagina, ExpiryNoticesAndTheCauseOfATestThatCouldNotRun)
{
    mostrar();
    const Material m = material("llave");
    cargarLlave(m);
    // A single "now" for all the cases. The dates lie hours or days away from the limits, so the
    // time the test takes cannot move a case across one.
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // The narrowest notice that fits wins: six hours is also less than 7 days, but it must show
    // the 24-hour text.
    struct Caso {
        const char* nombre;
        QDateTime hasta;
        const char* aviso;  // empty: hidden
    } casos[] = {
        {"valid", ahora.addDays(300), ""},
        {"within 7 days", ahora.addDays(3), "El certificado expirará en menos de 7 días"},
        {"within 24 hours", ahora.addSecs(6 * 3600), "El certificado expirará en menos de 24 horas"},
        {"expired", ahora.addSecs(-3600), "El certificado ha expirado, debe obtener uno nuevo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString ruta = certificado(m, c.hasta, QString::fromLatin1(c.nombre).replace(' ', '_'));
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Written straight into the store, which avoids the replacement question the page would
        // ask from the second case on. ActualizarEstado then has to notice the change.
        ASSERT_TRUE(store().setDatos("_certificado_h", f.readAll()));
        pagina->ActualizarEstado();
        EXPECT_EQ(!pagina->LAviso->isHidden() ? pagina->LAviso->text() : QString(), QString::fromUtf8(c.aviso));
    }

    // Without the tool the page shows why the test failed, not an expiry.
    ajustes().Save("Nerb/Servicios", "OpenSSL", carpeta + "/no-existe/openssl");
    // The expired certificate of the last case is still stored, so an expiry notice would look
    // plausible here. A check that could not run must show the tool's own error instead.
    pagina->ActualizarEstado();
    ASSERT_TRUE(!pagina->LAviso->isHidden());
    EXPECT_EQ(pagina->LAviso->text(), servicios().DMCSR().ultimoError());
    EXPECT_NE(pagina->LAviso->text(), "El certificado ha expirado, debe obtener uno nuevo");
    EXPECT_FALSE(pagina->LAviso->text().isEmpty());
}

TEST_F(Pagina, TheExportPasswordGuardsTheKeyExport)
{
    mostrar();
    cargarLlave(material("llave"), "secreta");
    const QString digesto = store().getConfig("_exporta_h");
    // What is registered is the SHA-256 of the password as 64 upper-case hexadecimal characters,
    // not the password itself.
    EXPECT_EQ(digesto, QCryptographicHash::hash("secreta", QCryptographicHash::Sha256).toHex().toUpper());

    struct Caso {
        const char* nombre;
        QStringList claves;  // export password, then the new file password
        bool exportado;
        const char* ultimo;
    } casos[] = {
        {"wrong password", {"otra"}, false, "La clave ingresada no coincide con la clave de exportación registrada"},
        {"right password, file in the clear", {"secreta", ""}, true,
         "A continuación se le solicitará una contraseña, la cual se utilizará para encriptar la llave exportada.\rSi no ingresa "
         "una contraseña, la llave se exportará sin encriptar."},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new file name for each case, so a file exported by one case cannot satisfy the
        // existence check of another.
        const QString destino = carpeta + QStringLiteral("/exportada%1.pem").arg(n++);
        mensajes.clear();
        // Assigned and not appended: the refused export ends before it uses its file name, and the
        // leftover would otherwise be served to the next case.
        claves = c.claves;
        archivos = {destino};
        pagina->BExportarLlave->click();
        EXPECT_EQ(QFileInfo::exists(destino), c.exportado);
        // value() gives an empty text when no dialog came up, so the comparison fails instead of
        // the test crashing.
        EXPECT_EQ(textos().value(textos().size() - 1), QString::fromUtf8(c.ultimo));
        if (c.exportado) {
            QFile f(destino);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("PRIVATE KEY"));
            // This copy is not encrypted, so group and others must not be able to read it.
            EXPECT_EQ(QFileInfo(destino).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        }
    }

    // A stored digest with more than 64 characters is compared by its last 64.
    ASSERT_TRUE(store().setConfig("_exporta_h", "viejo" + digesto));
    // The stored text is now 5 + 64 = 69 characters, and its last 64 are the digest of "secreta",
    // so that password is still accepted. The second one encrypts the exported file.
    claves = {"secreta", "nueva"};
    archivos = {carpeta + "/cifrada.pem"};
    pagina->BExportarLlave->click();
    QFile cifrada(carpeta + "/cifrada.pem");
    ASSERT_TRUE(cifrada.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cifrada.readAll().contains("ENCRYPTED"));

    // No export password registered: the key is exported without asking for it.
    ASSERT_TRUE(store().setConfig("_exporta_h", ""));
    // Loading the key and the earlier exports have already raised the counter, so it starts again
    // here.
    clavesPedidas = 0;
    claves = {""};
    archivos = {carpeta + "/libre.pem"};
    pagina->BExportarLlave->click();
    EXPECT_EQ(clavesPedidas, 1) << "only the new file password";
    EXPECT_TRUE(QFileInfo::exists(carpeta + "/libre.pem"));
}

TEST_F(Pagina, SavingWritesTheRowsItShows)
{
    qx::SqlStatement st(&entorno->base.db(), &entorno->base.tr());
    // The page has not been shown yet, so the tables are created explicitly before rows are
    // inserted into them.
    store().asegurarTablas();
    // The columns are category, numeric id, text id, name and value. The VAT classes are
    // identified by the text id and leave the numeric one at 0; points of sale and concepts do the
    // opposite. The rows go in before mostrar so that the lists find them on being shown.
    for (const char* sql : {"INSERT INTO clasificadorNerb VALUES ('puntodeventa',3,'','3',0)",
                            "INSERT INTO clasificadorNerb VALUES ('iva',0,'3','0%',0)",
                            "INSERT INTO clasificadorNerb VALUES ('iva',0,'4','10.5%',0)",
                            "INSERT INTO clasificadorNerb VALUES ('iva',0,'5','21%',0)",
                            "INSERT INTO clasificadorNerb VALUES ('iva',0,'6','27%',0)",
                            "INSERT INTO clasificadorNerb VALUES ('iva',0,'8','5%',0)",
                            "INSERT INTO clasificadorNerb VALUES ('concepto',1,'','Productos',0)",
                            "INSERT INTO clasificadorNerb VALUES ('concepto',2,'','Servicios',0)",
                            "INSERT INTO clasificadorNerb VALUES ('concepto',3,'','Productos y Servicios',0)"})
        entorno->base.exec(QString::fromLatin1(sql));
    mostrar();
    // One point of sale: chosen whatever "_puntodeventa" says ("1").
    EXPECT_EQ(pagina->CBPuntoDeVenta->currentText(), "3");
    // No "_ivaid" yet: 21 %, not the seed index 4 (27 % in a list sorted by name).
    EXPECT_EQ(pagina->CBIVA->currentText(), "21%");
    EXPECT_EQ(pagina->CBConcepto->currentText(), "Productos y Servicios");
    EXPECT_EQ(pagina->EMontoLimite->text(), "1000");
    EXPECT_EQ(pagina->EMaxBoP->text(), "10");

    pagina->NVF["Empresa"]->setValor("Consultorio Sur");
    pagina->CBCategorizacion->setCurrentIndex(1);
    pagina->CBIVA->setCurrentIndex(pagina->CBIVA->findText("10.5%"));
    pagina->CBConcepto->setCurrentIndex(1);
    pagina->CBSinConexion->setCurrentIndex(2);
    pagina->EMontoLimite->setText("5000");
    pagina->EMaxBoP->setText("4");
    // click() and not setChecked(), so that the page reacts as it does to a user.
    pagina->RBProduccion->click();
    pagina->AAceptarExecute();
    // The VAT class is kept in two rows: "_ivaid" takes the text id of 10.5%, which is 4, and
    // "_iva" takes 1, its place after 0%. "_concepto" takes 2, the id of Servicios.
    struct Fila {
        const char* nombre;
        const char* valor;
    } filas[] = {
        {"Empresa", "Consultorio Sur"}, {"_modo", "Producción"}, {"_categorizacion", "1"},
        {"_iva", "1"},                  {"_ivaid", "4"},         {"_concepto", "2"},
        {"_puntodeventa", "3"},         {"_montolimite", "5000"}, {"_maxbop", "4"},
    };
    for (const Fila& f : filas) EXPECT_EQ(store().getConfig(f.nombre), QString::fromUtf8(f.valor)) << f.nombre;
    // What to do without a connection is saved in the preferences and not in configNerb, so it is
    // read back from there.
    QString sinConexion;
    ajustes().Load("Nerb/Comportamiento", "SinConexion", sinConexion);
    EXPECT_EQ(sinConexion, "2");

    // Shown again, the class comes back by its id.
    TConfiguracionNerb otra(servicios());
    otra.setPrefs(&entorno->preferencias);
    // This second page is never docked or shown, so the loading that showing would bring about is
    // started by hand.
    otra.FormShow();
    EXPECT_EQ(otra.CBIVA->currentText(), "10.5%");
    EXPECT_EQ(otra.CBSinConexion->currentIndex(), 2);
    EXPECT_TRUE(otra.RBProduccion->isChecked());
}

// Changing the radio button is enough to switch the whole view and the shared state behind
// getEnProd; nothing is saved in between. The "_h" rows are not touched, so the first key and
// certificate are back on returning to testing.
TEST_F(Pagina, EachEnvironmentShowsItsOwnKeyAndCertificate)
{
    mostrar();
    const Material m = material("llave");
    cargarLlave(m);
    cargarCertificado(certificado(m, QDateTime::currentDateTimeUtc().addDays(300), "bueno"));
    ASSERT_EQ(pagina->LEstadoCertificado->text(), "Ya existe un certificado registrado");
    pagina->RBProduccion->click();
    EXPECT_EQ(pagina->LEstadoLlave->text(), "");
    EXPECT_EQ(pagina->LEstadoCertificado->text(), "");
    EXPECT_FALSE(pagina->GBCertificado->isEnabled());
    EXPECT_TRUE(servicios().ConfiguracionNerb().getEnProd());
    pagina->RBHomologacion->click();
    EXPECT_EQ(pagina->LEstadoLlave->text(), "Ya existe una llave RSA registrada");
    EXPECT_EQ(pagina->LEstadoCertificado->text(), "Ya existe un certificado registrado");
}

TEST_F(Pagina, TheAfipRefreshFillsTheListsAndReportsItsFailure)
{
    mostrar();
    ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
    const Material m = material("llave");
    cargarLlave(m);
    // Registering the certificate refreshes the lists from AFIP.
    cargarCertificado(certificado(m, QDateTime::currentDateTimeUtc().addDays(300), "bueno"));
    EXPECT_EQ(pagina->CBPuntoDeVenta->count(), 2);
    EXPECT_EQ(pagina->CBIVA->currentText(), "21%");
    EXPECT_EQ(pagina->CBConcepto->count(), 3);
    EXPECT_TRUE(pagina->CBConcepto->isEnabled());

    mensajes.clear();
    // Only this one query fails, with a SOAP fault under HTTP 500. The refresh must stop with the
    // message for documents and keep the lists obtained earlier.
    afip.script("FEParamGetTiposDoc", FakeRespuesta::de(FakeRespuesta::Tipo::FaultHttp500));
    pagina->BActualizarAfip->click();
    EXPECT_EQ(textos(), QStringList{"No se puede obtener la información de documentos"});
    // The text shown to the user is also logged, with a prefix naming the operation, in the user
    // folder and not in its "nerb" subfolder.
    QFile log(qx::getUserFolder() + "config.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("Problema en actualización de clasificadores:No se puede obtener la información de documentos"));
    EXPECT_EQ(pagina->CBPuntoDeVenta->count(), 2) << "the stored lists stay";
}

TEST_F(Pagina, TheNoTicketNoticeShowsWhenWsaaRefuses)
{
    mostrar();
    const Material m = material("llave");
    cargarLlave(m);
    // Scripted before the certificate is loaded, because registering it already asks for a ticket.
    // The certificate itself is good for 300 days, so the notice can come only from the refusal.
    afip.script("loginCms", FakeRespuesta::de(FakeRespuesta::Tipo::CertificadoVencido));
    cargarCertificado(certificado(m, QDateTime::currentDateTimeUtc().addDays(300), "bueno"));
    EXPECT_TRUE(!pagina->LAviso->isHidden());
    EXPECT_EQ(pagina->LAviso->text(), "No han podido obtenerse los datos de AFIP");
    // The images are kept for a person to look at; nothing is compared with them.
    const QString png = qEnvironmentVariable("QX_TEST_TMP") + "/pagina-nerb-certificados.png";
    pagina->PageControl1->setCurrentIndex(1);
    dock->grab().save(png);
    pagina->PageControl1->setCurrentIndex(0);
    dock->grab().save(QString(png).replace("certificados", "datos"));
}

}  // namespace

// The general data typed as a user would at one and a half times the default font: Tab goes
// down the page as it is seen (the rows made on showing first), the number fields take digits
// only, and no value or button is cut.
TEST_F(Pagina, TheGeneralDataAreTypedTopToBottomAtALargerFont)
{
    // The font belongs to the whole application and would reach the later tests, so the normal one
    // is kept to be put back at the end.
    const QFont normal = QApplication::font();
    QFont grande = normal;
    grande.setPointSizeF(normal.pointSizeF() * 1.5);
    QApplication::setFont(grande);
    mostrar();
    // Keyboard focus exists only in an active window; before that focusWidget() can be null and
    // the Tab keys would have no receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dock.get()));
    QWidget* primera = nullptr;
    // Takes the first row from the layout and not by name, so the walk starts at what is seen on
    // top, whichever field that is.
    for (int i = 0; i < pagina->FilasVisibles->count() && !primera; ++i)
        if (auto* f = qobject_cast<TNombreValorFrame*>(pagina->FilasVisibles->itemAt(i)->widget())) primera = f->Edit1;
    ASSERT_TRUE(primera);
    primera->setFocus();
    QList<QWidget*> recorrido{primera};
    // The limit of 20 ends the walk if Tab goes round in a circle without ever reaching EMaxBoP.
    while (recorrido.size() < 20 && recorrido.last() != pagina->EMaxBoP) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        recorrido << QApplication::focusWidget();
    }
    QStringList nombres;
    int y = -1;
    for (QWidget* w : recorrido) {
        // Mapped to the page because the fields sit in different parents and their own coordinates
        // cannot be compared. Each stop must lie strictly lower than the one before; starting from
        // -1 lets the first one be at 0.
        const int abajo = w->mapTo(pagina, QPoint(0, 0)).y();
        // The edit inside each row is called "Edit1", so the row's own name is used to tell them
        // apart.
        nombres << (w->objectName() == "Edit1" ? w->parentWidget()->objectName() : w->objectName());
        EXPECT_GT(abajo, y) << nombres.join(" > ").toStdString();
        y = abajo;
    }
    EXPECT_EQ(nombres, QStringList({"NVFCUIT", "NVFEmpresa", "CBPuntoDeVenta", "CBCategorizacion", "CBIVA", "CBConcepto",
                                    "EMontoLimite", "EMaxBoP"}));

    struct Tecleo {
        QLineEdit* campo;
        const char* teclas;
        const char* queda;
    };
    // Refused characters are dropped one by one and the digits around them stay: "12ab,5.0" leaves
    // 1, 2, 5 and 0, which is "1250".
    for (const Tecleo& t : {Tecleo{pagina->EMontoLimite, "12ab,5.0", "1250"}, Tecleo{pagina->EMaxBoP, "x7-", "7"}}) {
        t.campo->setFocus();
        // The fields already hold their loaded values, so these are selected for the first key to
        // replace them.
        t.campo->selectAll();
        QTest::keyClicks(t.campo, t.teclas);
        EXPECT_EQ(t.campo->text(), t.queda) << t.teclas;
    }
    QTest::keyClicks(pagina->NVF["Empresa"]->Edit1, "Consultorio Sur");
    pagina->AAceptarExecute();
    EXPECT_EQ(store().getConfig("_montolimite"), "1250");
    EXPECT_EQ(store().getConfig("_maxbop"), "7");

    // Cut widgets are gathered and judged after the loop, so one run names them all and still
    // leaves an image of every tab.
    QStringList cortados;
    for (int t = 0; t < pagina->PageControl1->count(); ++t) {
        // Widgets on a tab that is not in front are not visible and would be skipped, so each tab
        // is brought forward and its layout allowed to settle first.
        pagina->PageControl1->setCurrentIndex(t);
        QApplication::processEvents();
        for (QWidget* w : pagina->PageControl1->currentWidget()->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            // A button narrower than its size hint cannot show its whole caption.
            if (qobject_cast<QPushButton*>(w) && w->width() < w->sizeHint().width()) cortados << w->objectName();
            // The six pixels leave room for the frame and margins around a line of text.
            if (qobject_cast<QLineEdit*>(w) && w->height() < w->fontMetrics().height() + 6) cortados << w->parentWidget()->objectName();
            // Labels that wrap are left out, since they may rightly be narrower than their hint.
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && !l->text().isEmpty()
                && (l->width() < l->sizeHint().width() || l->height() < l->fontMetrics().height()))
                cortados << l->parentWidget()->objectName() + "/" + l->text();
        }
        dock->grab().save(qEnvironmentVariable("QX_TEST_TMP") + QStringLiteral("/nerb-grande-%1.png").arg(t));
    }
    // Put back before the last check, so a failure there does not leave the large font to the
    // tests that follow.
    QApplication::setFont(normal);
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join(", ").toStdString();
}
