/*
 * Builds a small set of certificate authorities and certificates by running the openssl program
 * inside one folder. crear has to succeed first: it sets FCarpeta, writes the files that the
 * openssl ca command works from and makes the authorities before the certificates they sign.
 * Client requests and certificates come later, one openssl run each, with files numbered by
 * FSolicitudes. Commands name their files relative to the folder, while the code here reads and
 * writes the same files by full path.
 */
#include "billing/fakeafip/FakeAfipPki.h"

#include "billing/einvoicekit/UProcesos.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace qx::fakeafip {

namespace {

// Replaces any earlier content, and counts a partial write as a failure.
bool escribir(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(datos) == datos.size();
}

// A file that cannot be opened and an empty one give the same empty result.
QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The form openssl ca takes for its dates, always in UTC: 09:30 at UTC-3 ends in 123000Z.
QString fechaCa(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + u'Z'; }

}  // namespace

QString FakeAfipPki::archivo(const char* nombre) const { return QDir(FCarpeta).filePath(QLatin1String(nombre)); }

bool FakeAfipPki::openssl(const QStringList& args, const QByteArray& entrada, QByteArray* salida)
{
    return correrOpenssl(FCarpeta, args, entrada, salida, &FUltimoError);
}

// Depends on its arguments alone, with no member state, which lets it run without an object.
// Standard input is closed after writing so that openssl sees its end. salida receives whatever
// was printed even when the run fails; both pointers may be null.
bool FakeAfipPki::correrOpenssl(const QString& carpeta, const QStringList& args, const QByteArray& entrada,
                                QByteArray* salida, QString* error)
{
    TProcesoExterno p;
    p.setComando(QStringList{QStringLiteral("openssl")} + args);
    p.setDirectorioDeTrabajo(carpeta);
    p.setPipes({procPipe::ppIn, procPipe::ppOut, procPipe::ppErr});
    if (!p.iniciar()) {
        if (error) *error = p.mensajeError();
        return false;
    }
    p.inputWrite(entrada);
    p.inputClose();
    QByteArray out, err;
    p.outputRead(out);
    p.errorRead(err);
    const bool aTiempo = p.esperar(30000);
    if (salida) *salida = out;
    if (!aTiempo || p.codigoSalida() != 0) {
        if (error) *error = QStringLiteral("openssl %1: %2").arg(args.value(0), QString::fromUtf8(err).trimmed());
        return false;
    }
    return true;
}

// Makes a self-signed P-256 authority in a single step. The key is left without a passphrase
// (-nodes), because later signing runs have nobody to type one.
bool FakeAfipPki::autoridad(const char* nombre, const QString& cn)
{
    const QString base = QLatin1String(nombre);
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", base + ".key", "-out", base + ".crt", "-days", "3650", "-subj", "/CN=" + cn,
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool FakeAfipPki::servidor(const char* nombre, const char* ca, const QString& cn, const QString& san)
{
    // RSA, because the legacy modes offer DHE-RSA suites only.
    const QString base = QLatin1String(nombre);
    // The extensions come from this file because x509 -req does not take them from the request by
    // default. subjectAltName is the one that matters to a client, which checks the host it called
    // against it.
    const QString ext = base + ".ext";
    if (!escribir(archivo(nombre) + ".ext",
                  QStringLiteral("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                                 "extendedKeyUsage=serverAuth\nsubjectAltName=%1\n").arg(san).toUtf8()))
        return false;
    const QString cab = QLatin1String(ca);
    return openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr",
                    "-subj", "/CN=" + cn})
        && openssl({"x509", "-req", "-in", base + ".csr", "-CA", cab + ".crt", "-CAkey", cab + ".key",
                    "-CAcreateserial", "-days", "3650", "-sha256", "-extfile", ext, "-out", base + ".crt"});
}

bool FakeAfipPki::crear(const QString& carpeta)
{
    FCarpeta = carpeta;
    FUltimoError.clear();
    // An openssl ca setup with relative paths, valid only when run in the folder. unique_subject =
    // no lets the same subject be certified more than once, for instance with different validity
    // windows.
    const QString ca = QStringLiteral(
        "[ca]\ndefault_ca = afip\n"
        "[afip]\ndir = .\ndatabase = ./index.txt\nnew_certs_dir = ./emitidos\ncertificate = ./afipca.crt\n"
        "private_key = ./afipca.key\nserial = ./serial\ndefault_md = sha256\npolicy = politica\n"
        "unique_subject = no\nemail_in_dn = no\nx509_extensions = cliente\n"
        "[politica]\ncommonName = supplied\n"
        "[cliente]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature, nonRepudiation\n");
    // openssl ca expects its database and serial file to exist already. The serial is read as
    // hexadecimal, so the first client certificate gets 0x1000, which is 4096.
    if (!QDir(carpeta).mkpath(QStringLiteral("emitidos")) || !escribir(archivo("index.txt"), {})
        || !escribir(archivo("serial"), "1000\n") || !escribir(archivo("afipca.cnf"), ca.toUtf8())) {
        FUltimoError = QStringLiteral("No se pudo preparar la carpeta %1").arg(carpeta);
        return false;
    }
    // Order matters: each authority's key and certificate must be on disk before servidor() signs
    // with them. The chain stops at the first failure.
    return autoridad("tlsca", QStringLiteral("Quelvix prueba TLS"))
        && autoridad("otraca", QStringLiteral("Otra autoridad"))
        && autoridad("afipca", QStringLiteral("AFIP prueba"))
        && servidor("servidor", "tlsca", QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1,DNS:localhost"))
        && servidor("ajeno", "otraca", QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1,DNS:localhost"))
        && servidor("otrohost", "tlsca", QStringLiteral("otro.ejemplo"), QStringLiteral("DNS:otro.ejemplo"));
}

QString FakeAfipPki::dhParams1024()
{
    // Being static, the mutex is shared by all instances, so two threads cannot both find the file
    // missing and generate it at once. Later calls just return the path.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QString ruta = archivo("dh1024.pem");
    // DSA-style generation takes milliseconds; a safe prime of that size takes seconds.
    if (!QFile::exists(ruta) && !openssl({"dhparam", "-dsaparam", "-out", "dh1024.pem", "1024"})) return {};
    return ruta;
}

QByteArray FakeAfipPki::issueClientCertificate(const QByteArray& csrPem, const QDateTime& notBefore,
                                               const QDateTime& notAfter)
{
    // The counter is shared with crearSolicitud: if that made solicitud1.key, the next certificate
    // uses cliente2.csr and cliente2.crt.
    const QString n = QString::number(++FSolicitudes);
    const QString csr = QStringLiteral("cliente%1.csr").arg(n);
    const QString crt = QStringLiteral("cliente%1.crt").arg(n);
    if (!escribir(QDir(FCarpeta).filePath(csr), csrPem)) return {};
    // The policy names only commonName, and openssl ca drops unlisted subject fields unless
    // -preserveDN is given; without it serialNumber would be lost. -batch suppresses the
    // confirmation questions, and -notext keeps the output to the PEM block.
    if (!openssl({"ca", "-batch", "-config", "afipca.cnf", "-preserveDN", "-notext", "-in", csr, "-out", crt,
                  "-startdate", fechaCa(notBefore), "-enddate", fechaCa(notAfter)}))
        return {};
    return leer(QDir(FCarpeta).filePath(crt));
}

QByteArray FakeAfipPki::crearSolicitud(const QString& subject, QByteArray* keyPem)
{
    const QString n = QString::number(++FSolicitudes);
    const QString key = QStringLiteral("solicitud%1.key").arg(n);
    QByteArray csr;
    // With no -out, the request is printed on standard output and captured in csr; the key goes to
    // a file that is read back below.
    if (!openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj", subject}, {}, &csr))
        return {};
    if (keyPem) *keyPem = leer(QDir(FCarpeta).filePath(key));
    return csr;
}

}  // namespace qx::fakeafip
