// Keys, certificate requests, certificate checks and exports through the real OpenSSL command
// line. A test CA is made at test time; no key is kept in the source tree.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UFContraClaveRSA.h"
#include "billing/einvoicekit/UFPegarCertificado.h"
#include "platform/sys/Folders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <sys/stat.h>

namespace {

using nerbtest::Entorno;

// Qt widgets need a QApplication before they are built, so SetUp calls this first. The
// function-local static makes the first call create the object and later calls return the same
// one. QApplication keeps a reference to argc and uses argv for its whole life, which is why argc,
// name and argv are static too. The object is not deleted, so its destructor does not run at
// process exit.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "einvoicekit_llaves_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Looks the tool up in PATH and gives an empty string when it is not there; SetUp stops the test
// in that case, so the helpers below can take a usable path for granted.
QString opensslReal() { return QStandardPaths::findExecutable("openssl"); }

// codigo is the tool's exit code, or -1 when the process crashed. Tests that expect a refusal
// compare with "not 0", so they don't depend on which error code the tool picks.
struct Corrida {
    int codigo = -1;
    QByteArray salida, error;
};

// The real tool, run by the test itself; secrets go on standard input here too.
Corrida openssl(const QStringList& argumentos, const QByteArray& entrada = {}, const QString& carpeta = {})
{
    QProcess p;
    // With no folder given, the child inherits the working directory of the test process.
    if (!carpeta.isEmpty()) p.setWorkingDirectory(carpeta);
    p.start(opensslReal(), argumentos);
    p.waitForStarted();
    p.write(entrada);
    // Closing the channel after the write gives the tool its end of input. Without it, a command
    // that reads standard input to the end would wait for more, and the wait below would run to
    // its 60 seconds.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// A file that cannot be opened reads the same as an empty one. A check that the result contains
// something therefore also proves the file is there, while a check that it lacks something does
// not.
QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// It returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but not
// the calling test, which goes on with the failure recorded. Truncating an existing file replaces
// its content and keeps its permission bits.
void escribir(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(datos);
}

// The mask drops the file type bits, so the result compares directly with values such as 0600. The
// struct starts zeroed, so a path that stat cannot read gives 0, which matches no mode expected
// here.
mode_t modo(const QString& ruta)
{
    struct stat s{};
    ::stat(QFile::encodeName(ruta).constData(), &s);
    return s.st_mode & 0777;
}

// Empty parts are skipped, so the line break that ends a PEM text adds no empty last entry:
// "a\nb\n" gives two lines, not three. An empty input gives an empty list.
QStringList lineas(const QByteArray& pem) { return QString::fromLatin1(pem).split('\n', Qt::SkipEmptyParts); }

// What the test CA and the test keys are made of, in this test's own folder.
struct Material {
    QString carpeta;
    QString caLlave, caCertificado;
    QString llaveCifrada, llaveClara;  // one 2048-bit key, with and without "Clave de prueba"
    static constexpr const char* kClave = "Clave de prueba";

    // The order matters: the clear key must be on disk before the last command reads it to write
    // the enciphered copy. Checks here are EXPECT because a constructor cannot use ASSERT, so a
    // failed command shows up as a failure while the test still runs.
    Material()
    {
        carpeta = nerbtest::carpetaTemporal("material");
        caLlave = carpeta + "/ca.key";
        caCertificado = carpeta + "/ca.crt";
        llaveClara = carpeta + "/clara.pem";
        llaveCifrada = carpeta + "/cifrada.pem";
        EXPECT_EQ(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caLlave, "-out", caCertificado, "-subj",
                           "/CN=CA de prueba", "-days", "30"})
                      .codigo,
                  0);
        EXPECT_EQ(openssl({"genrsa", "-out", llaveClara, "2048"}).codigo, 0);
        // With "-passout stdin" the tool takes the first line of its input as the password. The
        // line break ends that line and is not part of the password, so the key opens with exactly
        // kClave.
        EXPECT_EQ(openssl({"rsa", "-aes256", "-in", llaveClara, "-passout", "stdin", "-out", llaveCifrada}, QByteArray(kClave) + "\n").codigo, 0);
    }

    // The request signed by the test CA.
    QStringList firmar(const QString& solicitud) const
    {
        const QString crt = solicitud + ".crt";
        // The certificate is written beside the request, as its name plus ".crt".
        // "-CAcreateserial" lets the tool make the CA's serial number file when there is none yet.
        // The call goes straight to the real tool, so a signing never appears in the log that the
        // wrapper script keeps.
        const Corrida r = openssl({"x509", "-req", "-in", solicitud, "-CA", caCertificado, "-CAkey", caLlave, "-CAcreateserial",
                                   "-days", "30", "-out", crt});
        EXPECT_EQ(r.codigo, 0) << r.error.toStdString();
        return lineas(leer(crt));
    }

    // A certificate of a new key, signed by the test CA, that ends in segundos from now.
    QByteArray certificadoQueVence(long segundos) const
    {
        // The command line's "-days" option counts whole days, too coarse for a certificate that
        // ended an hour ago, so this one is built with the library. The CA's key signs it and the
        // CA's certificate supplies the issuer name.
        BIO* b = BIO_new_file(QFile::encodeName(caLlave).constData(), "r");
        EVP_PKEY* ca = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        b = BIO_new_file(QFile::encodeName(caCertificado).constData(), "r");
        X509* caCert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        EVP_PKEY* clave = EVP_RSA_gen(2048);
        X509* x = X509_new();
        // The version field counts from zero, so 2 means X.509 version 3.
        X509_set_version(x, 2);
        // The C++ remainder keeps the sign of its left operand, so the serial stays between 1 and
        // 1999 even for a past date. For -3600 it is 1000 - 600 = 400; for 3600 it is 1600; for
        // three days, 259200 seconds, it is 1200.
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1000 + segundos % 1000);
        // The start lies 30 days back so that it still comes before the end when segundos is
        // negative. With -3600 the certificate was valid for almost 30 days and ended an hour ago.
        X509_gmtime_adj(X509_getm_notBefore(x), -30L * 86400);
        X509_gmtime_adj(X509_getm_notAfter(x), segundos);
        X509_set_pubkey(x, clave);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("vence"), -1, -1, 0);
        X509_set_issuer_name(x, X509_get_subject_name(caCert));
        // Signing comes last because the signature covers the fields set above; a change made
        // after it would leave the signature invalid.
        X509_sign(x, ca, EVP_sha256());
        BIO* m = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(m, x);
        char* datos = nullptr;
        // datos points into memory that the BIO owns, so the bytes are copied into the QByteArray
        // before BIO_free releases them.
        const long n = BIO_get_mem_data(m, &datos);
        QByteArray pem(datos, int(n));
        BIO_free(m);
        X509_free(x);
        X509_free(caCert);
        EVP_PKEY_free(clave);
        EVP_PKEY_free(ca);
        return pem;
    }
};

// A tool that logs every run and then runs the real one: argv, and of standard input only how
// many lines came, whether the last one ended with a line break and how many carriage returns.
QString envoltorio(const QString& carpeta, const QString& registro)
{
    const QString ruta = carpeta + "/openssl-registro";
    // Shell command substitution strips trailing line breaks, so an "x" is printed after the input
    // and then cut off, which keeps the last line break for the fin test. lineas counts line
    // breaks, so "a\nb" gives lineas=1 fin=no. The log never gets the input itself. The real tool
    // runs last, with the same arguments and input, so its exit code becomes the script's. The
    // two-argument arg() fills both places in one pass, so a "%2" inside the log path would stay
    // as it is.
    escribir(ruta, QStringLiteral("#!/bin/sh\n"
                                  "{ printf 'argv:'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; } >> '%1'\n"
                                  "entrada=$(cat; printf x); entrada=${entrada%x}\n"
                                  "n=$(printf '%s' \"$entrada\" | wc -l)\n"
                                  "cr=$(printf '%s' \"$entrada\" | tr -cd '\\r' | wc -c)\n"
                                  "case \"$entrada\" in '') fin=vacia;; *'\n') fin=si;; *) fin=no;; esac\n"
                                  "echo \"stdin: lineas=$n fin=$fin cr=$cr\" >> '%1'\n"
                                  "printf '%s' \"$entrada\" | '%2' \"$@\"\n")
                       .arg(registro, opensslReal())
                       .toUtf8());
    // The owner's execute bit is what lets the script be started as a program through its first
    // line.
    QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return ruta;
}

class LlavesTest : public testing::Test {
protected:
    void SetUp() override
    {
        app();
        nerbtest::carpetasPrivadas("llaves");
        // A fatal failure in SetUp keeps the test body from running, so a machine without the tool
        // gives this one message instead of a chain of failed commands.
        ASSERT_FALSE(opensslReal().isEmpty()) << "the openssl command line is needed";
    }

    // Where the private key lies while an operation works with it. The tests look here after each
    // kind of operation, failed ones included, and expect nothing. The name is appended with no
    // separator, so the folder text must end in one.
    static QString llaveDeTrabajo() { return CarpetaTrabajoNerb() + "key.pem"; }

    // Loads the test key into an environment.
    static void cargar(TDMCSR& csr, const Material& m, bool homologacion)
    {
        // The file is the enciphered test key, so this load takes the path that needs the
        // password. ASSERT leaves this helper alone; the calling test continues even when the load
        // failed.
        ASSERT_TRUE(csr.cargarLlave(homologacion, Material::kClave, m.llaveCifrada)) << csr.ultimoError().toStdString();
    }

    // Gives the pass phrase stored for one environment. If it cannot be had, the failure is
    // recorded and the result is whatever obtenerClave left in c.
    static QByteArray clave(TDMCSR& csr, bool homologacion)
    {
        QByteArray c;
        EXPECT_TRUE(csr.obtenerClave(homologacion, c));
        return c;
    }
};

TEST_F(LlavesTest, EveryOperationKeepsSecretsOffTheCommandLineAndRemovesTheKeyFile)
{
    const Material m;
    const QString registro = m.carpeta + "/corridas.log";
    Entorno e;
    // The preference names the program to run, so from here on each run made by csr leaves two log
    // lines, one for its arguments and one for its input. The runs the test makes itself through
    // openssl() bypass the script and are not counted.
    e.preferencias.valores["Nerb/Servicios/OpenSSL"] = envoltorio(m.carpeta, registro);
    TDMCSR& csr = e.servicios->DMCSR();
    ASSERT_TRUE(csr.setConfig("Empresa", "Consultorio Sur"));
    ASSERT_TRUE(csr.setConfig("CUIT", "20-12345678-9"));

    // A new key, stored enciphered: the stored pass phrase opens it, another does not.
    ASSERT_TRUE(csr.generarLlave(true)) << csr.ultimoError().toStdString();
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after generarLlave";
    const QByteArray pem = csr.getConfig("_key.pem_h").toLatin1();
    EXPECT_TRUE(pem.contains("ENCRYPTED"));
    const QString archivoPem = m.carpeta + "/guardada.pem";
    escribir(archivoPem, pem);
    // The environment flag chooses the stored entries: true goes with names ending in "_h" and
    // false with those ending in "_p". The pass phrase is read back here so that the real tool can
    // prove it opens the stored PEM.
    const QByteArray generada = clave(csr, true);
    EXPECT_EQ(generada.size(), 128);
    const Corrida bien = openssl({"rsa", "-passin", "stdin", "-in", archivoPem, "-text", "-noout"}, generada + "\n");
    EXPECT_EQ(bien.codigo, 0);
    EXPECT_TRUE(bien.salida.contains("Private-Key: (4096 bit")) << bien.salida.left(80).toStdString();
    EXPECT_NE(openssl({"rsa", "-passin", "stdin", "-in", archivoPem, "-noout"}, "otra clave\n").codigo, 0);

    const QString solicitud = m.carpeta + "/solicitud.csr";
    ASSERT_TRUE(csr.generarCSR(true, solicitud)) << csr.ultimoError().toStdString();
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after generarCSR";
    const QStringList certificado = m.firmar(solicitud);
    EXPECT_TRUE(csr.verificarCertificado(true, certificado)) << csr.ultimoError().toStdString();
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after verificarCertificado";
    // verificarCertificado takes the lines as an argument, but the expiry check reads the stored
    // certificate, so it has to be saved first.
    ASSERT_TRUE(csr.setConfig("_certificado_h", certificado.join('\n')));
    EXPECT_EQ(csr.verificarExpiracionCertificado(true), ExpiracionCertificado::ecValido) << csr.ultimoError().toStdString();
    ASSERT_TRUE(csr.exportarLlave(true, m.carpeta + "/exportada.pem", "Exportada-1"));
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after exportarLlave";
    ASSERT_TRUE(csr.exportarLlave(true, m.carpeta + "/clara-exportada.pem", {}));
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after exportarLlave without password";
    // This load goes to the other environment. The check after it shows that the key generated for
    // the first one keeps its own pass phrase.
    cargar(csr, m, false);
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << "after cargarLlave";
    EXPECT_EQ(clave(csr, true), generada);

    // Four secrets passed through the operations above: the two stored pass phrases, the export
    // password and the password of the loaded file. Arguments of a running process can be seen by
    // other users of the machine, so none of them may appear in a logged command.
    const QList<QByteArray> secretos = {generada, clave(csr, false), "Exportada-1", Material::kClave};
    const QStringList corridas = QString::fromUtf8(leer(registro)).split('\n', Qt::SkipEmptyParts);
    QStringList argvs, entradas;
    // Lines are sorted by their prefix, and both lists keep the order of the runs, so argvs[i] and
    // entradas[i] describe the same run.
    for (const QString& l : corridas) (l.startsWith("argv:") ? argvs : entradas) << l;
    // genrsa; req; rsa -modulus; x509 -modulus; three -checkend; two exports; the load's test
    // and its re-encryption.
    ASSERT_EQ(argvs.size(), 11) << corridas.join('\n').toStdString();
    ASSERT_EQ(entradas.size(), 11);
    for (const QString& a : argvs)
        for (const QByteArray& s : secretos) EXPECT_FALSE(a.contains(QString::fromLatin1(s))) << a.toStdString();
    // The number of lines shows how many secrets a command was given. Work on a certificate gets
    // no input, since it is public. Exporting with a password and the second step of loading get
    // two lines, one to open the key and one to encipher the result. cr=0 matters because a
    // carriage return would become part of a password.
    const QStringList esperadas = {
        "stdin: lineas=1 fin=si cr=0",  // genrsa: the new pass phrase
        "stdin: lineas=1 fin=si cr=0",  // req
        "stdin: lineas=1 fin=si cr=0",  // rsa -modulus
        "stdin: lineas=0 fin=vacia cr=0", "stdin: lineas=0 fin=vacia cr=0", "stdin: lineas=0 fin=vacia cr=0",
        "stdin: lineas=0 fin=vacia cr=0",
        "stdin: lineas=2 fin=si cr=0",  // export: pass phrase and the new password
        "stdin: lineas=1 fin=si cr=0",  // export in the clear
        "stdin: lineas=1 fin=si cr=0",  // load: the user's password
        "stdin: lineas=2 fin=si cr=0",  // load: the user's password and the new pass phrase
    };
    EXPECT_EQ(entradas, esperadas);
    // argvs[1] is the request, the second run. The CUIT was stored as 20-12345678-9 and goes into
    // the subject without its hyphens.
    EXPECT_TRUE(argvs[1].contains("[-subj] [/C=AR/O=Consultorio Sur/CN=Quelvix 1.0/serialNumber=CUIT 20123456789]"))
        << argvs[1].toStdString();
}

// In the "-subj" syntax a slash starts a new field, a plus sign joins two values into one field
// and a backslash escapes the next character. A company name holding all three must come back
// unchanged as one O value.
TEST_F(LlavesTest, RequestSubjectKeepsSlashPlusAndAccentsInOneName)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    const QString destino = m.carpeta + "/pedido.csr";
    EXPECT_FALSE(csr.generarCSR(true, destino)) << "no key yet";
    cargar(csr, m, true);
    ASSERT_TRUE(csr.setConfig("Empresa", QStringLiteral("Pérez / Hijos + Cía. \\ SRL")));
    ASSERT_TRUE(csr.setConfig("CUIT", "20-12345678-9"));
    ASSERT_TRUE(csr.generarCSR(true, destino)) << csr.ultimoError().toStdString();
    const Corrida r = openssl({"req", "-noout", "-subject", "-nameopt", "utf8", "-in", destino});
    EXPECT_EQ(QString::fromUtf8(r.salida).trimmed(),
              QStringLiteral("subject=C=AR, O=Pérez / Hijos + Cía. \\ SRL, CN=Quelvix 1.0, serialNumber=CUIT 20123456789"));
    const Corrida campos = openssl({"req", "-noout", "-subject", "-nameopt", "multiline", "-in", destino});
    // The multiline form prints a heading and then one line per field: C, O, CN and serialNumber
    // make 1 + 4 = 5. A company name split at its slash or plus sign would change that count.
    EXPECT_EQ(QString::fromUtf8(campos.salida).trimmed().split('\n').size(), 5) << campos.salida.toStdString();
    // A request is signed with its own key, so this check shows that the request was signed by the
    // key whose public half it carries.
    EXPECT_EQ(openssl({"req", "-verify", "-noout", "-in", destino}).codigo, 0);

    // Control characters are refused before the tool runs.
    for (const QString& empresa : {QStringLiteral("Línea\nOtra"), QStringLiteral("Con\ttabulador"), QStringLiteral("Borrar\x7f")}) {
        ASSERT_TRUE(csr.setConfig("Empresa", empresa));
        escribir(destino, "pedido anterior");
        EXPECT_FALSE(csr.generarCSR(true, destino)) << empresa.toStdString();
        EXPECT_TRUE(csr.ultimoError().contains("caracteres de control"));
    }
    EXPECT_TRUE(leer(qx::getUserFolder() + "config.log").contains("caracteres de control"));
}

TEST_F(LlavesTest, CertificateMatchesOnlyItsOwnKey)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    cargar(csr, m, true);
    ASSERT_TRUE(csr.setConfig("Empresa", "Consultorio Sur"));
    const QString solicitud = m.carpeta + "/propia.csr";
    ASSERT_TRUE(csr.generarCSR(true, solicitud));
    // The match is between the key's modulus and the certificate's. The CA's own certificate is
    // well formed and still fails, because it carries another key. The broken and empty inputs
    // have no modulus to compare and must not count as a match.
    const struct {
        const char* nombre;
        QStringList certificado;
        bool coincide;
    } casos[] = {
        {"signed for the key", m.firmar(solicitud), true},
        {"of another key", lineas(leer(m.caCertificado)), false},
        {"not a certificate", {"-----BEGIN CERTIFICATE-----", "basura", "-----END CERTIFICATE-----"}, false},
        {"empty", {}, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(csr.verificarCertificado(true, c.certificado), c.coincide) << c.nombre;
        EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << c.nombre;
    }
    // The certificate is the one that matched above, so the refusal comes from the environment,
    // which has no key loaded.
    EXPECT_FALSE(csr.verificarCertificado(false, casos[0].certificado)) << "production has no key";
}

TEST_F(LlavesTest, LoadingAKeyStoresItEncipheredUnderANewPassPhrase)
{
    const Material m;
    const QString texto = m.carpeta + "/texto.pem";
    escribir(texto, "esto no es una llave\n");
    // The modulus identifies an RSA key whatever its encryption or pass phrase, so comparing it
    // later proves that the stored key is still the user's key.
    const QByteArray moduloOriginal = openssl({"rsa", "-in", m.llaveClara, "-modulus", "-noout"}).salida;
    // The wrong password differs from the right one by a trailing space, so a load that trimmed
    // passwords would fail this test. An unencrypted key needs no password, so it loads with any
    // text given.
    const struct {
        const char* nombre;
        QString archivo;
        QByteArray clave;
        bool carga;
    } casos[] = {
        {"encrypted, right password", m.llaveCifrada, Material::kClave, true},
        {"encrypted, wrong password", m.llaveCifrada, "Clave de prueba ", false},
        {"encrypted, empty password", m.llaveCifrada, "", false},
        {"unencrypted", m.llaveClara, "cualquiera", true},
        {"not a key", texto, Material::kClave, false},
        {"missing file", m.carpeta + "/no-existe.pem", Material::kClave, false},
    };
    for (const auto& c : casos) {
        // A new environment for each case, so a key stored by a successful case cannot hide a
        // failed one that stored nothing or left something behind.
        Entorno e;
        TDMCSR& csr = e.servicios->DMCSR();
        EXPECT_EQ(csr.cargarLlave(true, c.clave, c.archivo), c.carga) << c.nombre << ": " << csr.ultimoError().toStdString();
        EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << c.nombre;
        const QByteArray guardada = csr.getConfig("_key.pem_h").toLatin1();
        // A failed load must store neither half: a key without its pass phrase, or the reverse,
        // could not be used.
        if (!c.carga) {
            EXPECT_TRUE(guardada.isEmpty()) << c.nombre;
            EXPECT_TRUE(csr.getConfig("_clave_h").isEmpty()) << c.nombre;
            continue;
        }
        EXPECT_TRUE(guardada.contains("ENCRYPTED")) << c.nombre;
        EXPECT_NE(guardada, leer(c.archivo)) << c.nombre;
        const QString copia = m.carpeta + "/copia.pem";
        escribir(copia, guardada);
        QByteArray nueva = clave(csr, true);
        // The stored pass phrase has 128 characters while the passwords in the table have far
        // fewer, so the size alone shows that a new one was made.
        EXPECT_EQ(nueva.size(), 128) << c.nombre << ": the user's password is not what is stored";
        const Corrida r = openssl({"rsa", "-passin", "stdin", "-in", copia, "-modulus", "-noout"}, nueva + "\n");
        EXPECT_EQ(r.salida, moduloOriginal) << c.nombre;
    }
}

TEST_F(LlavesTest, ExportedKeyOpensWithExactlyTheTypedPasswordAndIsPrivate)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    cargar(csr, m, true);
    const QByteArray modulo = openssl({"rsa", "-in", m.llaveClara, "-modulus", "-noout"}).salida;

    const QString cifrada = m.carpeta + "/exportada.pem";
    // The target exists already and is readable by everyone. Writing over a file keeps its mode,
    // so the 0600 expected below requires the export to restrict the permissions itself.
    escribir(cifrada, "anterior");
    ::chmod(QFile::encodeName(cifrada).constData(), 0644);
    ASSERT_TRUE(csr.exportarLlave(true, cifrada, "Nueva clave ñ1"));
    EXPECT_EQ(modo(cifrada), mode_t(0600));
    EXPECT_TRUE(leer(cifrada).contains("ENCRYPTED"));
    EXPECT_EQ(openssl({"rsa", "-passin", "stdin", "-in", cifrada, "-modulus", "-noout"}, QByteArray("Nueva clave ñ1") + "\n").salida, modulo);
    // The tool ends the password at the line feed, so here the carriage return counts as part of
    // it and the key must stay closed. This shows the export did not take a stray carriage return
    // into the password.
    EXPECT_NE(openssl({"rsa", "-passin", "stdin", "-in", cifrada, "-noout"}, QByteArray("Nueva clave ñ1") + "\r\n").codigo, 0);
    EXPECT_NE(openssl({"rsa", "-passin", "stdin", "-in", cifrada, "-noout"}, "Nueva clave\n").codigo, 0);

    const QString clara = m.carpeta + "/clara-exportada.pem";
    ASSERT_TRUE(csr.exportarLlave(true, clara, {}));
    // This key has no password, so the file mode is the one protection it has.
    EXPECT_EQ(modo(clara), mode_t(0600));
    EXPECT_FALSE(leer(clara).contains("ENCRYPTED"));
    EXPECT_EQ(openssl({"rsa", "-in", clara, "-modulus", "-noout"}).salida, modulo);

    // Nothing to export: no file is left behind.
    const QString nada = m.carpeta + "/nada.pem";
    EXPECT_FALSE(csr.exportarLlave(false, nada, "x"));
    EXPECT_FALSE(QFile::exists(nada));
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo()));
}

TEST_F(LlavesTest, ExpiryStateOfTheStoredCertificate)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    // causa tells whether an error text is expected. An expired certificate and an unreadable one
    // give the same state, ecExpirado, and the error text is what tells them apart. The limits are
    // 86400 seconds for one day and 604800 for seven: 3600 falls under the first, three days
    // (259200) between them, and 30 days beyond both.
    const struct {
        const char* nombre;
        QByteArray certificado;
        ExpiracionCertificado estado;
        bool causa;
    } casos[] = {
        {"expired an hour ago", m.certificadoQueVence(-3600), ExpiracionCertificado::ecExpirado, false},
        {"ends within 24 hours", m.certificadoQueVence(3600), ExpiracionCertificado::ecExpiraEn1, false},
        {"ends within 7 days", m.certificadoQueVence(3 * 86400), ExpiracionCertificado::ecExpiraEn7, false},
        {"valid for 30 days", m.certificadoQueVence(30 * 86400), ExpiracionCertificado::ecValido, false},
        {"garbage", "-----BEGIN CERTIFICATE-----\nbasura\n-----END CERTIFICATE-----\n", ExpiracionCertificado::ecExpirado, true},
        {"none stored", {}, ExpiracionCertificado::ecExpirado, true},
    };
    for (const auto& c : casos) {
        // Written straight to the configuration store under the "_p" name, which is the entry read
        // when the flag is false.
        ASSERT_TRUE(e.servicios->configNerb().setDatos("_certificado_p", c.certificado));
        EXPECT_EQ(csr.verificarExpiracionCertificado(false), c.estado) << c.nombre;
        EXPECT_EQ(!csr.ultimoError().isEmpty(), c.causa) << c.nombre << ": " << csr.ultimoError().toStdString();
    }

    // A tool that cannot start counts as expired; the runner's reason is kept and logged.
    ASSERT_TRUE(e.servicios->configNerb().setDatos("_certificado_p", m.certificadoQueVence(30 * 86400)));
    // The certificate just stored is good for 30 days, so the expired result below comes from the
    // tool alone. An answer that could not be obtained is treated as the worst one.
    e.preferencias.valores["Nerb/Servicios/OpenSSL"] = "/no/existe/openssl";
    EXPECT_EQ(csr.verificarExpiracionCertificado(false), ExpiracionCertificado::ecExpirado);
    const QString motivo = QStringLiteral("No se pudo ejecutar el programa «/no/existe/openssl»: no existe o no se puede ejecutar.");
    EXPECT_EQ(csr.ultimoError(), motivo);
    EXPECT_TRUE(QString::fromUtf8(leer(qx::getUserFolder() + "wsaa.log")).contains(motivo));
}

TEST_F(LlavesTest, RequestOverAnOldFileWithAFailingToolReportsFailure)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    // The load runs the tool, so it has to come before the preference is pointed at the failing
    // scripts.
    cargar(csr, m, true);
    const QString destino = m.carpeta + "/vieja.csr";
    // An exit code of 0 is not enough for success: the second script leaves no request and the
    // third reports its error only as text. Each script first reads its input to the end, so the
    // process writing the pass phrase does not meet a closed pipe.
    const struct {
        const char* nombre;
        const char* script;
    } casos[] = {
        {"exits with 1", "#!/bin/sh\ncat >/dev/null\nexit 1\n"},
        {"exits with 0, writes nothing", "#!/bin/sh\ncat >/dev/null\nexit 0\n"},
        {"reports a private key error", "#!/bin/sh\ncat >/dev/null\necho 'Could not read private key' >&2\nexit 0\n"},
    };
    for (const auto& c : casos) {
        const QString herramienta = m.carpeta + "/falla";
        escribir(herramienta, c.script);
        QFile::setPermissions(herramienta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        e.preferencias.valores["Nerb/Servicios/OpenSSL"] = herramienta;
        // The real tool makes a valid old request on standard output. If it survived the failed
        // run, it could be taken for the new one although it has another subject, so the file has
        // to be gone afterwards.
        escribir(destino, openssl({"req", "-new", "-key", m.llaveClara, "-subj", "/CN=vieja"}).salida);
        EXPECT_FALSE(csr.generarCSR(true, destino)) << c.nombre;
        EXPECT_FALSE(QFile::exists(destino)) << c.nombre;
        EXPECT_FALSE(QFile::exists(llaveDeTrabajo())) << c.nombre;
    }
}

TEST_F(LlavesTest, FailedKeyGenerationKeepsTheKeyInUse)
{
    const Material m;
    Entorno e;
    TDMCSR& csr = e.servicios->DMCSR();
    cargar(csr, m, true);
    // The stored key and its pass phrase are noted as a pair. Replacing just one of them would
    // leave a key that cannot be opened, so both must be unchanged after the failure.
    const QString llave = csr.getConfig("_key.pem_h"), registro = csr.getConfig("_clave_h");
    const QString herramienta = m.carpeta + "/falla";
    escribir(herramienta, "#!/bin/sh\ncat >/dev/null\necho 'genrsa: interrumpido' >&2\nexit 1\n");
    QFile::setPermissions(herramienta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    e.preferencias.valores["Nerb/Servicios/OpenSSL"] = herramienta;
    EXPECT_FALSE(csr.generarLlave(true));
    // The message joins the exit code with what the tool wrote to its error output, without the
    // final line break.
    EXPECT_EQ(csr.ultimoError(), "OpenSSL terminó con código 1: genrsa: interrumpido");
    EXPECT_EQ(csr.getConfig("_key.pem_h"), llave);
    EXPECT_EQ(csr.getConfig("_clave_h"), registro);
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo()));
    EXPECT_TRUE(leer(qx::getUserFolder() + "config.log").contains("No se pudo generar la llave RSA: OpenSSL terminó con código 1"));
}

TEST_F(LlavesTest, PasswordWindowMasksWhatIsTypedAndForgetsIt)
{
    TFContraClaveRSA ventana;
    EXPECT_EQ(ventana.windowTitle(), "Contraseña");
    EXPECT_EQ(ventana.EClave->echoMode(), QLineEdit::Password);
    struct Caso {
        bool aceptar;
        bool resultado;
        QString clave;
    };
    for (const Caso& c : {Caso{true, true, "Mi clave 1"}, Caso{false, false, "previa"}}) {
        QString mostrado;
        // obtenerClave runs the window and does not return until it closes, so the typing is
        // queued beforehand and happens inside the window's own event loop. The lambda can hold
        // references to c and mostrado because it has run by the time the call returns.
        QTimer::singleShot(0, &ventana, [&] {
            QTest::keyClicks(ventana.EClave, QStringLiteral("Mi clave 1"));
            // displayText gives what the screen shows, the mask characters, where text would give
            // the password itself.
            mostrado = ventana.EClave->displayText();
            ventana.grab().save(qEnvironmentVariable("QX_TEST_TMP") + "/contraclave.png");
            QTest::mouseClick(c.aceptar ? ventana.BAceptar : ventana.BCancelar, Qt::LeftButton);
        });
        QString clave = "previa";
        EXPECT_EQ(ventana.obtenerClave(clave), c.resultado);
        EXPECT_EQ(clave, c.clave);
        EXPECT_FALSE(mostrado.contains("clave")) << "masked";
        // "Mi clave 1" has ten characters, so ten mask characters are shown. The same window
        // serves both rounds: had the first left its text behind, the second would show twenty.
        EXPECT_EQ(mostrado.size(), 10);
        EXPECT_TRUE(ventana.EClave->text().isEmpty()) << "cleared on exit";
    }
}

TEST_F(LlavesTest, PasteWindowGivesTheLinesAndClearsItself)
{
    TFPegarCertificado ventana;
    EXPECT_EQ(ventana.windowTitle(), "Pegue el certificado");
    struct Caso {
        bool aceptar;
        bool resultado;
        QStringList lineas;
    };
    for (const Caso& c : {Caso{true, true, {"-----BEGIN CERTIFICATE-----", "MIIB", "-----END CERTIFICATE-----"}}, Caso{false, false, {"sin cambios"}}}) {
        // The keys are queued before the blocking call, as in the password test. Two presses of
        // Return split the text into the three lines expected on accepting; on cancelling, the
        // caller's list must keep its old content.
        QTimer::singleShot(0, &ventana, [&] {
            QTest::keyClicks(ventana.Memo, "-----BEGIN CERTIFICATE-----");
            QTest::keyClick(ventana.Memo, Qt::Key_Return);
            QTest::keyClicks(ventana.Memo, "MIIB");
            QTest::keyClick(ventana.Memo, Qt::Key_Return);
            QTest::keyClicks(ventana.Memo, "-----END CERTIFICATE-----");
            ventana.grab().save(qEnvironmentVariable("QX_TEST_TMP") + "/pegarcertificado.png");
            QTest::mouseClick(c.aceptar ? ventana.BAceptar : ventana.BCancelar, Qt::LeftButton);
        });
        QStringList lineas{"sin cambios"};
        EXPECT_EQ(ventana.obtenerCertificado(lineas), c.resultado);
        EXPECT_EQ(lineas, c.lineas);
        EXPECT_TRUE(ventana.Memo->toPlainText().isEmpty());
    }
}

}  // namespace

// Both windows from the keyboard alone, at the default font and at one and a half times it:
// the password window takes Tab to its buttons and Escape; the paste window's memo gives Tab
// back to the buttons (a certificate has no tabs) and Escape closes it.
TEST_F(LlavesTest, KeyAndPasteWindowsWorkFromTheKeyboardAtTwoFontSizes)
{
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end; otherwise later tests would run with the larger one.
    const QFont normal = QApplication::font();
    for (const double escala : {1.0, 1.5}) {
        QFont f = normal;
        f.setPointSizeF(normal.pointSizeF() * escala);
        // Set before the windows are built, so that they lay themselves out with the scaled font.
        QApplication::setFont(f);
        const QString sufijo = escala == 1.0 ? QStringLiteral("") : QStringLiteral("-grande");
        // Collects the names of controls that are smaller than the size they ask for, which means
        // cut text. Width is checked for buttons alone, since a line edit scrolls its text; height
        // is checked for both.
        const auto enteros = [](QWidget* ventana) {
            QStringList cortados;
            for (QPushButton* b : ventana->findChildren<QPushButton*>())
                if (b->width() < b->sizeHint().width()) cortados << b->objectName();
            for (QWidget* w : ventana->findChildren<QWidget*>())
                if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)) && w->height() < w->sizeHint().height())
                    cortados << w->objectName();
            return cortados;
        };
        for (const bool escape : {false, true}) {
            TFContraClaveRSA clave;
            QStringList recorrido, cortados;
            QTimer::singleShot(0, &clave, [&] {
                // Until the window is active there may be no focus widget, and the key presses
                // below go to whatever focusWidget returns.
                EXPECT_TRUE(QTest::qWaitForWindowActive(&clave));
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mi clave 1"));
                // Two Tabs go from the password field to BAceptar and then BCancelar. In the
                // accepting round, Backtab returns to BAceptar and Space presses it.
                for (int i = 0; i < 2; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    recorrido << QApplication::focusWidget()->objectName();
                }
                cortados = enteros(&clave);
                clave.grab().save(qEnvironmentVariable("QX_TEST_TMP") + "/contraclave-teclado" + sufijo + ".png");
                if (escape) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                } else {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                }
            });
            QString tecleada;
            EXPECT_EQ(clave.obtenerClave(tecleada), !escape) << escala;
            EXPECT_EQ(tecleada, escape ? QString() : QStringLiteral("Mi clave 1")) << escala;
            EXPECT_EQ(recorrido, QStringList({"BAceptar", "BCancelar"})) << escala;
            EXPECT_TRUE(cortados.isEmpty()) << cortados.join(' ').toStdString() << " " << escala;
        }
        for (const bool escape : {false, true}) {
            TFPegarCertificado pegar;
            QString foco, trasTab;
            QTimer::singleShot(0, &pegar, [&] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(&pegar));
                foco = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
                QWidget* memo = QApplication::focusWidget();
                QTest::keyClicks(memo, "-----BEGIN CERTIFICATE-----");
                QTest::keyClick(memo, Qt::Key_Return);
                QTest::keyClicks(memo, "MIIB");
                // A plain text edit normally inserts a tab character here. The focus must move to
                // BAceptar instead, and the expected lines below hold no tab.
                QTest::keyClick(memo, Qt::Key_Tab);
                trasTab = QApplication::focusWidget()->objectName();
                pegar.grab().save(qEnvironmentVariable("QX_TEST_TMP") + "/pegarcertificado-teclado" + sufijo + ".png");
                // In the memo Return adds a line, so accepting from the keyboard depends on the
                // Tab above having reached the button.
                QTest::keyClick(QApplication::focusWidget(), escape ? Qt::Key_Escape : Qt::Key_Return);
            });
            QStringList lineas{"sin cambios"};
            EXPECT_EQ(pegar.obtenerCertificado(lineas), !escape) << escala;
            EXPECT_EQ(foco, "Memo") << escala;
            EXPECT_EQ(trasTab, "BAceptar") << escala;
            EXPECT_EQ(lineas, escape ? QStringList{"sin cambios"} : QStringList({"-----BEGIN CERTIFICATE-----", "MIIB"})) << escala;
        }
    }
    QApplication::setFont(normal);
}
