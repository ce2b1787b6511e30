#include "billing/einvoicekit/UCSR.h"

#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UProcesos.h"
#include "platform/crypto/Cipher.h"
#include "platform/crypto/StringCipher.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Registry.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr int kDigitosLargo = 5;
constexpr unsigned kCodigosRelleno = 158;  // padding bytes are codes 0 to 157

const char kAlfanumericos[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kCantidadAlfanumericos = sizeof(kAlfanumericos) - 1;  // 62

// One uniformly drawn byte below limite, from the system's random generator.
unsigned char azarMenorQue(unsigned limite)
{
    // The largest multiple of limite that fits a byte: values above it are drawn again.
    const unsigned tope = 256 - 256 % limite;
    for (;;) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("RAND_bytes");
        if (b < tope) return static_cast<unsigned char>(b % limite);
    }
}

void limpiar(QByteArray& datos)
{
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
    for (QChar c : getConfig(QStringLiteral("CUIT")))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digitos += c;
    return digitos.left(11);
}

QString TDMCSR::identificadorInstalacion() const
{
    qx::Registry ajustes(qx::LocalConfigFolder() + QStringLiteral("nerb.ini"), true);
    if (ajustes.OpenKey(QStringLiteral("Nerb"), false)) {
        const QString valor = ajustes.ReadString(QStringLiteral("IdentificadorInstalacion"));
        if (!valor.isEmpty()) return valor;
    }
    return FIdentificadorPorDefecto;
}

void TDMCSR::generarClave(QByteArray& clave)
{
    limpiar(clave);
    clave.resize(kLargoClave);
    for (int i = 0; i < kLargoClave; ++i) clave[i] = kAlfanumericos[azarMenorQue(kCantidadAlfanumericos)];
}

QString TDMCSR::cifrarClave(const QByteArray& clave) const
{
    QByteArray relleno = clave;
    while (relleno.size() < kLargoClave) relleno.append(static_cast<char>(azarMenorQue(kCodigosRelleno)));
    QString registro;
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
    limpiar(clave);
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
    if (largo < kLargoClave) claro.truncate(largo);
    // A pass phrase stored with the carriage return of a retried run still opens its key.
    if (claro.endsWith('\r')) {
        claro[claro.size() - 1] = '\0';
        claro.chop(1);
    }
    clave = std::move(claro);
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
