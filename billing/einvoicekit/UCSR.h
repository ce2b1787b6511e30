#pragma once
// TDMCSR: the keys of electronic invoicing. It is the serialised reader and writer of
// configNerb values for einvoicekit, keeps each environment's key pass phrase enciphered in
// configNerb and hands it to the OpenSSL tool on standard input. Testing ("_h") and
// production ("_p") keep separate keys, pass phrases and certificates.
//
// Pass phrase record ("_clave_h", "_clave_p"): the pass phrase's length in at least 5 decimal
// digits, then the Base64 Rijndael string encryption of the pass phrase padded to 128 bytes
// with random bytes of codes 0 to 157. The cipher key is SHA-1 of the installation identifier,
// which zero-pads to AES-192. The identifier is the machine-wide setting "Nerb"
// "IdentificadorInstalacion" of nerb.ini in the machine's settings folder (owner-readable
// only); without it, the default given at construction (the general installation serial),
// so a database carried from another installation opens once the setting holds the
// identifier its records were made with. Pass phrases are byte arrays, wiped after use.

#include "einvoicekit_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <exception>

class TConfigNerb;
struct ResultadoOpenSSL;
class TEjecutorOpenSSL;
class TProcesoExterno;

enum class ExpiracionCertificado { ecDesconocido, ecValido, ecExpirado, ecExpiraEn1, ecExpiraEn7 };

// The key operations run the OpenSSL tool and answer false (or the expiry state) instead of
// raising. A run succeeds only when the tool exits with code 0 and the operation's own test
// holds; the pass phrase goes on standard input only, one run per operation. The work
// folder's key.pem lives only while an operation needs it: it is written 0600 under the
// runner's process-wide mutex and deleted before the mutex is released. The cause of a
// failure is logged (config.log; the expiry test to wsaa.log) and kept in ultimoError.
class EINVOICEKIT_EXPORT TDMCSR {
public:
    static constexpr int kLargoClave = 128;

    TDMCSR(TConfigNerb& store, TEjecutorOpenSSL& openssl, QString identificadorPorDefecto);
    virtual ~TDMCSR();
    TDMCSR(const TDMCSR&) = delete;
    TDMCSR& operator=(const TDMCSR&) = delete;

    // The datos of the configNerb row, empty when there is none.
    virtual QString getConfig(const QString& cual);
    // Updates an existing row; a missing row is not created. True when one was updated.
    virtual bool setConfig(const QString& cual, const QString& valor);

    // The "CUIT" value's digits, at most the first 11.
    QString CUITlimpio();

    // The key text of the pass phrase cipher (see the top of this file).
    QString identificadorInstalacion() const;

    // Wipes clave and fills it with kLargoClave random digits and letters.
    static void generarClave(QByteArray& clave);
    // Enciphers the pass phrase into "_clave_h" or "_clave_p"; false when the row is missing.
    bool almacenarClave(bool homologacion, const QByteArray& clave);
    // Reads and deciphers it; false without a readable record. A record written with a
    // trailing "\r" gives the pass phrase without it.
    bool obtenerClave(bool homologacion, QByteArray& clave);
    // Writes the pass phrase + "\n" to the process's standard input and wipes it; false when
    // there is none or it could not be written.
    bool pasarClave(bool homologacion, TProcesoExterno& proceso);

    // The work folder and its files: key.pem from "_key.pem_h"/"_key.pem_p", certificado.crt
    // from "_certificado_h"/"_certificado_p". False when the row is empty or the file cannot
    // be written. Hold TEjecutorOpenSSL::mutexArchivoClave() from keyToFile to removeKeyFile.
    static QString libPath();
    bool keyToFile(bool homologacion);
    bool certToFile(bool homologacion);
    static void removeKeyFile();

    // A new 4096-bit RSA key, AES-256 enciphered under a new pass phrase; both replace the
    // environment's key and pass phrase only when the key was made.
    bool generarLlave(bool homologacion);
    // Loads an existing key file opened by the user's password, and stores it enciphered
    // again under a new pass phrase; the user's password is never stored.
    bool cargarLlave(bool homologacion, const QByteArray& clave, const QString& origen);
    // Writes the certificate request for AFIP to destino (replaced): subject country AR, the
    // "Empresa" value, the "_nombre" value and "CUIT " + the CUIT digits.
    bool generarCSR(bool homologacion, const QString& destino);
    // Writes the key to destino (0600), AES-256 enciphered under nuevaclave, or in the clear
    // when nuevaclave is empty.
    bool exportarLlave(bool homologacion, const QString& destino, const QByteArray& nuevaclave);
    // Whether the certificate (its PEM lines) belongs to the environment's key.
    bool verificarCertificado(bool homologacion, const QStringList& certificado);
    // The stored certificate's expiry: valid, expired, within 24 hours, within 7 days; a
    // test that cannot be made (no tool, unreadable certificate) answers ecExpirado and
    // keeps its cause in ultimoError.
    ExpiracionCertificado verificarExpiracionCertificado(bool homologacion);

    // Why the last key operation failed, in Spanish; never holds a secret.
    const QString& ultimoError() const { return FUltimoError; }

    // Record form, for the store and its readers.
    QString cifrarClave(const QByteArray& clave) const;
    bool descifrarClave(const QString& registro, QByteArray& clave) const;

    static QString sufijo(bool homologacion) { return homologacion ? QStringLiteral("_h") : QStringLiteral("_p"); }

protected:
    TConfigNerb& store() const { return FStore; }
    TEjecutorOpenSSL& openssl() const { return FOpenSSL; }

private:
    bool fallo(const QString& operacion, const QString& causa);
    bool fallo(const QString& operacion, const ResultadoOpenSSL& r);
    bool falloInesperado(const QString& operacion, const std::exception& e);

    TConfigNerb& FStore;
    TEjecutorOpenSSL& FOpenSSL;
    QString FIdentificadorPorDefecto;
    QString FUltimoError;
};
