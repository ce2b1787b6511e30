/*
 * Manages the RSA key, its pass phrase, the certificate request and the certificate for the
 * testing and production environments. The enciphered key and its pass phrase are rows of the
 * configuration store; an operation copies the key to a file in the work folder, runs the OpenSSL
 * tool on it, feeds secrets through standard input and removes the file again. Since those file
 * names are fixed, each operation holds TEjecutorOpenSSL::mutexArchivoClave while it uses them.
 * Most failures go through fallo, which keeps the cause in FUltimoError and logs it.
 */
#include "billing/einvoicekit/UCSR.h"

#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UProcesos.h"
#include "platform/core/Exceptions.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/StringCipher.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace {

// Width of the decimal length in front of a stored pass phrase: 12 bytes are written as "00012".
constexpr int kDigitosLargo = 5;
constexpr unsigned kCodigosRelleno = 158;  // padding bytes are codes 0 to 157

const char kAlfanumericos[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// The subtraction leaves out the string's closing null, which must not be drawn.
constexpr unsigned kCantidadAlfanumericos = sizeof(kAlfanumericos) - 1;  // 62

// One uniformly drawn byte below limite, from the system's random generator.
unsigned char azarMenorQue(unsigned limite)
{
    // The largest multiple of limite that fits a byte: values above it are drawn again.
    const unsigned tope = 256 - 256 % limite;
    for (;;) {
        unsigned char b = 0;
        // A failing generator throws instead of yielding a predictable byte.
        if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("RAND_bytes");
        // With limite 62, tope is 248: bytes 248 to 255 are drawn again, and each of the 62
        // results comes from exactly four bytes. A plain remainder over all 256 would favour the
        // first eight.
        if (b < tope) return static_cast<unsigned char>(b % limite);
    }
}

void limpiar(QByteArray& datos)
{
    // OPENSSL_cleanse is not optimised away as a plain fill could be. data() detaches a shared
    // QByteArray, so the bytes of another copy stay untouched: each holder has to wipe its own.
    if (!datos.isEmpty()) OPENSSL_cleanse(datos.data(), size_t(datos.size()));
    datos.clear();
}

}  // namespace

TDMCSR::TDMCSR(TConfigNerb& store, TEjecutorOpenSSL& openssl, QString identificadorPorDefecto)
    : FStore(store), FOpenSSL(openssl), FIdentificadorPorDefecto(std::move(identificadorPorDefecto))
{
}

TDMCSR::~TDMCSR() = default;

QString TDMCSR::getConfig(const QString& cual) { return FStore.getConfig(cual); }

bool TDMCSR::setConfig(const QString& cual, const QString& valor) { return FStore.setConfig(cual, valor); }

QString TDMCSR::CUITlimpio()
{
    QString digitos;
    // Keeps ASCII digits and cuts at eleven: "12-34567890-1" gives "12345678901". Fewer digits are
    // returned as they are, without padding or a check.
    for (QChar c : getConfig(QStringLiteral("CUIT")))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digitos += c;
    return digitos.left(11);
}

QString TDMCSR::identificadorInstalacion() const
{
    // A value in nerb.ini wins over the default given to the constructor. The result keys the pass
    // phrase cipher, so records written under one identifier cannot be recovered under another.
    qx::Registry ajustes(qx::LocalConfigFolder() + QStringLiteral("nerb.ini"), true);
    if (ajustes.OpenKey(QStringLiteral("Nerb"), false)) {
        const QString valor = ajustes.ReadString(QStringLiteral("IdentificadorInstalacion"));
        if (!valor.isEmpty()) return valor;
    }
    return FIdentificadorPorDefecto;
}

void TDMCSR::generarClave(QByteArray& clave)
{
    // Wipes what the caller's buffer held before. Letters and digits alone also mean that the pass
    // phrase fits on one input line of the tool.
    limpiar(clave);
    clave.resize(kLargoClave);
    for (int i = 0; i < kLargoClave; ++i) clave[i] = kAlfanumericos[azarMenorQue(kCantidadAlfanumericos)];
}

// Builds the record that descifrarClave reads: the true length in five digits, then the cipher
// text of the pass phrase filled up with random bytes to kLargoClave. A longer pass phrase is
// enciphered whole, without filling.
QString TDMCSR::cifrarClave(const QByteArray& clave) const
{
    QByteArray relleno = clave;
    while (relleno.size() < kLargoClave) relleno.append(static_cast<char>(azarMenorQue(kCodigosRelleno)));
    QString registro;
    // The padded copy holds the pass phrase in clear, so it is wiped on the way out of an
    // exception as well.
    try {
        qx::crypto::StringCipher cifrador(qx::crypto::CipherAlgorithm::Rijndael);
        cifrador.InitStr(identificadorInstalacion(), qx::crypto::HashAlgorithm::Sha1, qx::crypto::TextEncoding::Windows1252);
        registro = QStringLiteral("%1").arg(clave.size(), kDigitosLargo, 10, QLatin1Char('0')) + cifrador.EncryptBytes(relleno);
    } catch (...) {
        limpiar(relleno);
        throw;
    }
    limpiar(relleno);
    return registro;  // the cipher burns its key as it goes
}

bool TDMCSR::descifrarClave(const QString& registro, QByteArray& clave) const
{
    // Cleared first, so that each false return leaves clave empty and no earlier pass phrase can
    // be taken for the result.
    limpiar(clave);
    // There must be at least one character of cipher text after the length.
    if (registro.size() <= kDigitosLargo) return false;
    bool numero = false;
    const int largo = registro.left(kDigitosLargo).toInt(&numero);
    if (!numero || largo < 0) return false;
    QByteArray claro;
    try {
        qx::crypto::StringCipher cifrador(qx::crypto::CipherAlgorithm::Rijndael);
        cifrador.InitStr(identificadorInstalacion(), qx::crypto::HashAlgorithm::Sha1, qx::crypto::TextEncoding::Windows1252);
        claro = cifrador.DecryptBytes(registro.mid(kDigitosLargo));
    } catch (const qx::crypto::ECipherError&) {
        return false;
    }
    // Cuts off the random filling. From kLargoClave upwards cifrarClave added none, so the whole
    // text is kept.
    if (largo < kLargoClave) claro.truncate(largo);
    // A pass phrase stored with the carriage return of a retried run still opens its key.
    if (claro.endsWith('\r')) {
        // chop just shortens the array, so the byte is overwritten first.
        claro[claro.size() - 1] = '\0';
        claro.chop(1);
    }
    clave = std::move(claro);
    // A record of length "00000" deciphers to nothing and counts as no pass phrase.
    return !clave.isEmpty();
}

bool TDMCSR::almacenarClave(bool homologacion, const QByteArray& clave)
{
    return FStore.setConfig(QStringLiteral("_clave") + sufijo(homologacion), cifrarClave(clave));
}

bool TDMCSR::obtenerClave(bool homologacion, QByteArray& clave)
{
    return descifrarClave(FStore.getConfig(QStringLiteral("_clave") + sufijo(homologacion)), clave);
}

// Gives the stored pass phrase to a running tool, as the input step of the operations that open
// the registered key. Returns false before writing anything when no pass phrase can be deciphered.
bool TDMCSR::pasarClave(bool homologacion, TProcesoExterno& proceso)
{
    QByteArray clave;
    if (!obtenerClave(homologacion, clave)) return false;
    // Built in place, so no reallocation leaves a copy of the pass phrase behind.
    QByteArray linea(clave.size() + 1, '\n');
    std::memcpy(linea.data(), clave.constData(), size_t(clave.size()));
    limpiar(clave);
    const bool escrito = proceso.inputWrite(linea);
    limpiar(linea);
    return escrito;
}

// ---------------------------------------------------------------------------------------------
// Keys and certificates

namespace {

// One fixed name for both environments and all operations: two running at once would overwrite or
// delete each other's key, hence the mutex around each use.
QString rutaLlave() { return CarpetaTrabajoNerb() + QStringLiteral("key.pem"); }
QString rutaCertificado() { return CarpetaTrabajoNerb() + QStringLiteral("certificado.crt"); }

// One secret line on the tool's standard input, built in place and wiped.
bool escribirSecreto(TProcesoExterno& proceso, const QByteArray& secreto)
{
    // The buffer starts as newlines and is one byte longer than the secret, so the last byte stays
    // as the line end the tool reads up to.
    QByteArray linea(secreto.size() + 1, '\n');
    std::memcpy(linea.data(), secreto.constData(), size_t(secreto.size()));
    const bool escrito = proceso.inputWrite(linea);
    limpiar(linea);
    return escrito;
}

// OpenSSL's sign of a wrong password or an unreadable key, whatever its version's wording.
bool errorDeLlave(const QByteArray& error) { return error.toLower().contains("private key"); }

// An unreadable file and an empty one both give an empty array; the callers look for PEM text in
// it, so both count as no key.
QByteArray leerArchivo(const QString& ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool tieneControles(const QString& texto)
{
    // Newlines and tabs are in this category too.
    for (QChar c : texto)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// A value of the request subject: "\", "/" and "+" would end it or add names.
QString escaparSujeto(QString valor)
{
    // The backslash goes first: later it would double the ones just added for "/" and "+". "A/B"
    // becomes "A\/B".
    valor.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    valor.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    valor.replace(QLatin1Char('+'), QStringLiteral("\\+"));
    return valor;
}

QString textoDe(const std::exception& e)
{
    // A qx::Exception carries its text as a QString; what() of other exceptions is bytes in the
    // local encoding.
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    return QString::fromLocal8Bit(e.what());
}

QString causaDe(const ResultadoOpenSSL& r)
{
    // The runner's own message wins; otherwise the cause is the exit code with at most the first
    // three lines of the tool's error output.
    if (!r.mensajeError.isEmpty()) return r.mensajeError;
    const QString texto = QString::fromLocal8Bit(r.error).trimmed().section(QLatin1Char('\n'), 0, 2);
    return QStringLiteral("OpenSSL terminó con código %1%2").arg(r.codigoSalida).arg(texto.isEmpty() ? QString() : QStringLiteral(": ") + texto);
}

}  // namespace

QString TDMCSR::libPath() { return CarpetaTrabajoNerb(); }

// Writes the registered key, still enciphered, to the work folder. The caller must hold
// mutexArchivoClave and call removeKeyFile afterwards, also on failure, since a partial file may
// remain. A missing or empty row gives false.
bool TDMCSR::keyToFile(bool homologacion)
{
    const auto pem = FStore.datos(QStringLiteral("_key.pem") + sufijo(homologacion));
    return pem && !pem->isEmpty() && EscribirArchivoPrivado(rutaLlave(), *pem);
}

bool TDMCSR::certToFile(bool homologacion)
{
    // The certificate holds no secret, so there is no matching removal as there is for the key;
    // the next use overwrites the file.
    const auto crt = FStore.datos(QStringLiteral("_certificado") + sufijo(homologacion));
    return crt && !crt->isEmpty() && EscribirArchivoPrivado(rutaCertificado(), *crt);
}

void TDMCSR::removeKeyFile() { QFile::remove(rutaLlave()); }

// Returns false in every case, so that an operation can record its failure and leave in one
// statement.
bool TDMCSR::fallo(const QString& operacion, const QString& causa)
{
    FUltimoError = causa;
    LogEventConfig(operacion + QStringLiteral(": ") + causa);
    return false;
}

bool TDMCSR::fallo(const QString& operacion, const ResultadoOpenSSL& r) { return fallo(operacion, causaDe(r)); }

bool TDMCSR::falloInesperado(const QString& operacion, const std::exception& e)
{
    // The operation may have left the key file behind when the database failed.
    {
        // Taking the mutex here cannot deadlock with the operation that failed: the handler of a
        // function try block runs after the locals of that block, its QMutexLocker included, have
        // been destroyed. Calling this from inside an operation's body while it holds the lock
        // would break that, unless the mutex is recursive.
        QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
        removeKeyFile();
    }
    return fallo(operacion, textoDe(e));
}

// Draws a new pass phrase, has OpenSSL create a 4096-bit key enciphered with it, and stores both
// for the environment. The store is written last, so a failed run of the tool leaves the
// registered key as it was.
bool TDMCSR::generarLlave(bool homologacion)
try {
    const QString operacion = QStringLiteral("No se pudo generar la llave RSA");
    FUltimoError.clear();
    QByteArray clave;
    generarClave(clave);
    QByteArray pem;
    ResultadoOpenSSL r;
    {
        QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
        const QString llave = rutaLlave();
        // The tool writes into a file that is already private.
        if (!EscribirArchivoPrivado(llave, {})) {
            limpiar(clave);
            return fallo(operacion, QStringLiteral("no se puede escribir en la carpeta de trabajo."));
        }
        // "-passout stdin" takes the pass phrase from the first input line, which keeps it off the
        // command line, where other processes could read it.
        r = FOpenSSL.ejecutar({QStringLiteral("genrsa"), QStringLiteral("-aes256"), QStringLiteral("-out"), llave,
                               QStringLiteral("-passout"), QStringLiteral("stdin"), QStringLiteral("4096")},
                              {procPipe::ppErr}, [&](TProcesoExterno& p) { return escribirSecreto(p, clave); },
                              TEjecutorOpenSSL::kEsperaLlave);
        pem = leerArchivo(llave);
        // Removed before the outcome is examined, so that success and failure alike leave no key
        // on disk.
        removeKeyFile();
    }
    // The exit code alone is not enough: the file was created empty beforehand, so its content
    // must show that a key was written.
    if (!r.exito() || !pem.contains("-----BEGIN")) {
        limpiar(clave);
        return fallo(operacion, r.exito() ? QStringLiteral("OpenSSL no escribió la llave.") : causaDe(r));
    }
    const QString registro = cifrarClave(clave);
    limpiar(clave);
    // Key and pass phrase go in one call because neither is of use without the other.
    if (!FStore.setDatosVarios({{QStringLiteral("_key.pem") + sufijo(homologacion), pem},
                                {QStringLiteral("_clave") + sufijo(homologacion), registro.toLatin1()}}))
        return fallo(operacion, QStringLiteral("faltan las filas de la llave en la configuración."));
    return true;
} catch (const std::exception& e) {
    return falloInesperado(QStringLiteral("No se pudo generar la llave RSA"), e);
}

// Registers a key file the user already has. A first run tests the pass phrase and the key without
// writing anything; a second writes the key again under a newly drawn pass phrase. clave opens the
// given file and is not stored.
bool TDMCSR::cargarLlave(bool homologacion, const QByteArray& clave, const QString& origen)
try {
    const QString operacion = QStringLiteral("No se pudo cargar la llave «%1»").arg(origen);
    FUltimoError.clear();
    if (!QFileInfo(origen).isFile()) return fallo(operacion, QStringLiteral("el archivo no existe."));
    // Taken before the first run and held to the end, as the second run writes to the shared key
    // file.
    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    const ResultadoOpenSSL prueba =
        FOpenSSL.ejecutar({QStringLiteral("rsa"), QStringLiteral("-passin"), QStringLiteral("stdin"), QStringLiteral("-in"), origen,
                           QStringLiteral("-check"), QStringLiteral("-noout")},
                          {procPipe::ppOut, procPipe::ppErr}, [&](TProcesoExterno& p) { return escribirSecreto(p, clave); });
    if (!prueba.exito() || errorDeLlave(prueba.error)) return fallo(operacion, prueba);

    // Stored enciphered again under a pass phrase of ours, whatever protected the file.
    QByteArray nueva;
    generarClave(nueva);
    const QString llave = rutaLlave();
    if (!EscribirArchivoPrivado(llave, {})) {
        limpiar(nueva);
        return fallo(operacion, QStringLiteral("no se puede escribir en la carpeta de trabajo."));
    }
    // With both "-passin stdin" and "-passout stdin", OpenSSL reads the first line as the input
    // password and the second as the output one, so clave has to be sent before nueva.
    const ResultadoOpenSSL r = FOpenSSL.ejecutar(
        {QStringLiteral("rsa"), QStringLiteral("-aes256"), QStringLiteral("-passin"), QStringLiteral("stdin"), QStringLiteral("-in"),
         origen, QStringLiteral("-passout"), QStringLiteral("stdin"), QStringLiteral("-out"), llave},
        {procPipe::ppErr}, [&](TProcesoExterno& p) { return escribirSecreto(p, clave) && escribirSecreto(p, nueva); });
    const QByteArray pem = leerArchivo(llave);
    removeKeyFile();
    // "ENCRYPTED" stands in the header of a protected PEM key, in the traditional format as in
    // PKCS#8, so a key written in clear is refused here and not stored.
    if (!r.exito() || errorDeLlave(r.error) || !pem.contains("ENCRYPTED")) {
        limpiar(nueva);
        return fallo(operacion, r.exito() ? QStringLiteral("OpenSSL no escribió la llave.") : causaDe(r));
    }
    const QString registro = cifrarClave(nueva);
    limpiar(nueva);
    if (!FStore.setDatosVarios({{QStringLiteral("_key.pem") + sufijo(homologacion), pem},
                                {QStringLiteral("_clave") + sufijo(homologacion), registro.toLatin1()}}))
        return fallo(operacion, QStringLiteral("faltan las filas de la llave en la configuración."));
    return true;
} catch (const std::exception& e) {
    return falloInesperado(QStringLiteral("No se pudo cargar la llave"), e);
}

// Writes a certificate request for the registered key to destino. The subject is built from the
// company name, the system name and the CUIT in the configuration.
bool TDMCSR::generarCSR(bool homologacion, const QString& destino)
try {
    const QString operacion = QStringLiteral("No se pudo generar la solicitud de certificado");
    FUltimoError.clear();
    const QString empresa = getConfig(QStringLiteral("Empresa"));
    const QString nombre = getConfig(QStringLiteral("_nombre"));
    // escaparSujeto deals with three characters only, so names with control characters are refused
    // instead of reaching the subject.
    if (tieneControles(empresa) || tieneControles(nombre))
        return fallo(operacion, QStringLiteral("la razón social o el nombre del sistema tienen caracteres de control."));
    // An Empresa of "A+B" gives "/C=AR/O=A\+B/CN=...": the escaped plus stays part of the name.
    const QString sujeto = QStringLiteral("/C=AR/O=") + escaparSujeto(empresa) + QStringLiteral("/CN=") + escaparSujeto(nombre) +
                           QStringLiteral("/serialNumber=CUIT ") + CUITlimpio();
    // The save dialog confirmed the overwrite; an old file must not pass for a new request.
    if (QFileInfo::exists(destino) && !QFile::remove(destino))
        return fallo(operacion, QStringLiteral("no se puede reemplazar el archivo «%1».").arg(destino));

    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    // Even a failed keyToFile can leave a partly written file, hence the removal in this branch.
    if (!keyToFile(homologacion)) {
        removeKeyFile();
        return fallo(operacion, QStringLiteral("no hay una llave registrada."));
    }
    // The configuration path is relative, so it depends on the working directory the tool is run
    // in.
    const ResultadoOpenSSL r = FOpenSSL.ejecutar(
        {QStringLiteral("req"), QStringLiteral("-config"), QStringLiteral("./openssl.cnf"), QStringLiteral("-new"), QStringLiteral("-key"),
         rutaLlave(), QStringLiteral("-passin"), QStringLiteral("stdin"), QStringLiteral("-subj"), sujeto, QStringLiteral("-utf8"),
         QStringLiteral("-out"), destino},
        {procPipe::ppErr}, [&](TProcesoExterno& p) { return pasarClave(homologacion, p); });
    removeKeyFile();
    if (!r.exito() || errorDeLlave(r.error)) return fallo(operacion, r);
    // size() is 0 for a missing file as well, so this covers both no file and an empty one.
    if (QFileInfo(destino).size() <= 0) return fallo(operacion, QStringLiteral("OpenSSL no escribió la solicitud."));
    return true;
} catch (const std::exception& e) {
    return falloInesperado(QStringLiteral("No se pudo generar la solicitud de certificado"), e);
}

// Writes the registered key to destino, enciphered with nuevaclave, or in clear when nuevaclave is
// empty. The stored key and its pass phrase are not changed.
bool TDMCSR::exportarLlave(bool homologacion, const QString& destino, const QByteArray& nuevaclave)
try {
    const QString operacion = QStringLiteral("No se pudo exportar la llave RSA");
    FUltimoError.clear();
    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    if (!keyToFile(homologacion)) {
        removeKeyFile();
        return fallo(operacion, QStringLiteral("no hay una llave registrada."));
    }
    // Private before the tool writes into it, with or without a password.
    if (!EscribirArchivoPrivado(destino, {})) {
        removeKeyFile();
        return fallo(operacion, QStringLiteral("no se puede escribir el archivo «%1».").arg(destino));
    }
    QStringList argumentos{QStringLiteral("rsa")};
    // Without a cipher option the rsa command writes the key unprotected. This option, "-passout"
    // and the second input line depend on the same test and must change together.
    if (!nuevaclave.isEmpty()) argumentos << QStringLiteral("-aes256");
    argumentos << QStringLiteral("-passin") << QStringLiteral("stdin") << QStringLiteral("-in") << rutaLlave();
    if (!nuevaclave.isEmpty()) argumentos << QStringLiteral("-passout") << QStringLiteral("stdin");
    argumentos << QStringLiteral("-out") << destino;
    const ResultadoOpenSSL r = FOpenSSL.ejecutar(argumentos, {procPipe::ppErr}, [&](TProcesoExterno& p) {
        // The order matters: the first line opens the stored key and the second protects the
        // exported one. If the stored pass phrase cannot be read, the second is not sent.
        return pasarClave(homologacion, p) && (nuevaclave.isEmpty() || escribirSecreto(p, nuevaclave));
    });
    removeKeyFile();
    // Applied again once the tool has finished with the file.
    QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!r.exito() || errorDeLlave(r.error) || QFileInfo(destino).size() <= 0) {
        // An incomplete export is deleted so that it cannot be mistaken for a usable key.
        QFile::remove(destino);
        return fallo(operacion, r.exito() ? QStringLiteral("OpenSSL no escribió la llave.") : causaDe(r));
    }
    return true;
} catch (const std::exception& e) {
    return falloInesperado(QStringLiteral("No se pudo exportar la llave RSA"), e);
}

// Checks that a certificate belongs to the registered key by comparing their RSA moduli, which are
// equal when both hold the same public key. Dates and issuer are not looked at.
bool TDMCSR::verificarCertificado(bool homologacion, const QStringList& certificado)
try {
    const QString operacion = QStringLiteral("No se pudo verificar el certificado");
    FUltimoError.clear();
    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    // The lines arrive without their ends, so they are joined again and the last one is closed
    // too.
    if (!EscribirArchivoPrivado(rutaCertificado(), (certificado.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        return fallo(operacion, QStringLiteral("no se puede escribir en la carpeta de trabajo."));
    if (!keyToFile(homologacion)) {
        removeKeyFile();
        return fallo(operacion, QStringLiteral("no hay una llave registrada."));
    }
    const ResultadoOpenSSL llave = FOpenSSL.ejecutar(
        {QStringLiteral("rsa"), QStringLiteral("-passin"), QStringLiteral("stdin"), QStringLiteral("-in"), rutaLlave(),
         QStringLiteral("-modulus"), QStringLiteral("-noout")},
        {procPipe::ppOut, procPipe::ppErr}, [&](TProcesoExterno& p) { return pasarClave(homologacion, p); });
    // The modulus has been read by now, and the certificate needs no key, so the file goes before
    // the second run.
    removeKeyFile();
    if (!llave.exito() || errorDeLlave(llave.error)) return fallo(operacion, llave);
    const ResultadoOpenSSL cert = FOpenSSL.ejecutar({QStringLiteral("x509"), QStringLiteral("-in"), rutaCertificado(),
                                                     QStringLiteral("-modulus"), QStringLiteral("-noout")},
                                                    {procPipe::ppOut, procPipe::ppErr});
    if (!cert.exito()) return fallo(operacion, cert);
    const QByteArray a = llave.salida.trimmed(), b = cert.salida.trimmed();
    // Testing the prefix keeps two empty or unexpected outputs from counting as a match.
    if (!a.startsWith("Modulus=") || a != b) {
        // A mismatch is an answer, not a failed operation, so it is kept for the caller but not
        // logged through fallo.
        FUltimoError = QStringLiteral("El certificado no se corresponde a la llave RSA registrada");
        return false;
    }
    return true;
} catch (const std::exception& e) {
    return falloInesperado(QStringLiteral("No se pudo verificar el certificado"), e);
}

// Asks OpenSSL up to three times whether the registered certificate ends within a given span, from
// the shortest to the longest; the first yes decides. One with three days left passes 1 and 86400
// seconds, fails 604800 and gives ecExpiraEn7.
ExpiracionCertificado TDMCSR::verificarExpiracionCertificado(bool homologacion)
try {
    FUltimoError.clear();
    // A check that cannot be completed counts as expired. FUltimoError tells the cases apart: it
    // stays empty when the certificate really has expired.
    const auto falla = [this](const QString& causa) {
        FUltimoError = causa;
        LogEventWsaa(QStringLiteral("No se pudo verificar la expiración del certificado: ") + causa);
        return ExpiracionCertificado::ecExpirado;
    };
    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    if (!certToFile(homologacion)) return falla(QStringLiteral("no hay un certificado registrado."));
    const struct {
        int segundos;
        ExpiracionCertificado siExpira;
    } pasos[] = {
        {1, ExpiracionCertificado::ecExpirado},
        {86400, ExpiracionCertificado::ecExpiraEn1},
        {604800, ExpiracionCertificado::ecExpiraEn7},
    };
    for (const auto& paso : pasos) {
        const ResultadoOpenSSL r = FOpenSSL.ejecutar(
            {QStringLiteral("x509"), QStringLiteral("-checkend"), QString::number(paso.segundos), QStringLiteral("-in"), rutaCertificado()},
            {procPipe::ppOut, procPipe::ppErr});
        if (r.exito() && r.salida.contains("will not expire")) continue;
        // Exit code 1 is also OpenSSL's general failure code, so the printed sentence is needed to
        // tell an expiring certificate from an error.
        if (r.iniciado && r.aTiempo && r.codigoSalida == 1 && r.salida.contains("Certificate will expire")) return paso.siExpira;
        return falla(causaDe(r));
    }
    // Reached when all three spans passed, so more than seven days are left.
    return ExpiracionCertificado::ecValido;
} catch (const std::exception& e) {
    // No key file is written by this check, so there is none to remove, and the message goes to
    // wsaa.log like its other failures.
    FUltimoError = textoDe(e);
    LogEventWsaa(QStringLiteral("No se pudo verificar la expiración del certificado: ") + FUltimoError);
    return ExpiracionCertificado::ecExpirado;
}
