#pragma once
// The test certificates of the fake AFIP, made at run time in a private folder (no key is ever
// committed): a TLS authority with the server certificate for 127.0.0.1, a second authority and
// a certificate for another host name (both refused by a client that trusts only the first),
// and the "AFIP" authority that signs client certificates with chosen validity windows.
// Everything is made with the OpenSSL command line, run as an argument list.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qx::fakeafip {

class FakeAfipPki {
public:
    // Creates every file in carpeta (which must exist); false with ultimoError() set on failure.
    bool crear(const QString& carpeta);

    const QString& carpeta() const { return FCarpeta; }
    // The authority a client must trust to reach the fake (the extra CA file).
    QString tlsCaFile() const { return archivo("tlsca.crt"); }
    // The authority that signs the certificates of the WSAA clients.
    QString afipCaFile() const { return archivo("afipca.crt"); }
    // Server certificate and key: trusted for 127.0.0.1, from another authority, for another host.
    QString servidorCert() const { return archivo("servidor.crt"); }
    QString servidorKey() const { return archivo("servidor.key"); }
    QString ajenoCert() const { return archivo("ajeno.crt"); }
    QString ajenoKey() const { return archivo("ajeno.key"); }
    QString otroHostCert() const { return archivo("otrohost.crt"); }
    QString otroHostKey() const { return archivo("otrohost.key"); }
    // A 1024-bit Diffie-Hellman group for the legacy TLS modes, made the first time it is asked.
    QString dhParams1024();

    // Signs a PEM certificate request with the AFIP authority, valid from notBefore to notAfter
    // (UTC). The request's subject is kept as it is (serialNumber "CUIT nnnnnnnnnnn" included).
    // Empty on failure.
    QByteArray issueClientCertificate(const QByteArray& csrPem, const QDateTime& notBefore,
                                      const QDateTime& notAfter);

    // A new RSA key and certificate request for subject (e.g.
    // "/CN=prueba/serialNumber=CUIT 20123456786"); the key's PEM goes to keyPem.
    QByteArray crearSolicitud(const QString& subject, QByteArray* keyPem);

    const QString& ultimoError() const { return FUltimoError; }

    // Runs openssl in carpeta with args, feeding entrada to its standard input; true when it
    // ended with 0, otherwise error holds its complaint. Safe on any thread.
    static bool correrOpenssl(const QString& carpeta, const QStringList& args, const QByteArray& entrada,
                              QByteArray* salida, QString* error);

private:
    bool openssl(const QStringList& args, const QByteArray& entrada = {}, QByteArray* salida = nullptr);

    QString archivo(const char* nombre) const;
    bool autoridad(const char* nombre, const QString& cn);
    bool servidor(const char* nombre, const char* ca, const QString& cn, const QString& san);

    QString FCarpeta;
    QString FUltimoError;
    int FSolicitudes = 0;
};

}  // namespace qx::fakeafip
