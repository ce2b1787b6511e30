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

class TConfigNerb;
class TEjecutorOpenSSL;
class TProcesoExterno;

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

    // Record form, for the store and its readers.
    QString cifrarClave(const QByteArray& clave) const;
    bool descifrarClave(const QString& registro, QByteArray& clave) const;

    static QString sufijo(bool homologacion) { return homologacion ? QStringLiteral("_h") : QStringLiteral("_p"); }

protected:
    TConfigNerb& store() const { return FStore; }
    TEjecutorOpenSSL& openssl() const { return FOpenSSL; }

private:
    TConfigNerb& FStore;
    TEjecutorOpenSSL& FOpenSSL;
    QString FIdentificadorPorDefecto;
};
