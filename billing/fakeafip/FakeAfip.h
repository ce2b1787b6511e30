#pragma once
// A loopback AFIP for tests: WSAA loginCms and WSFEv1 over TLS, and an SNTP responder, each on
// an ephemeral port of 127.0.0.1, served from a thread of their own. A test points the
// e-invoicing settings at them, scripts faults per operation and reads a journal of every
// request. Nothing here ever listens on another address.

#include "billing/fakeafip/FakeAfipStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class IPrefStore;

namespace qx::fakeafip {

class FakeAfipPki;

enum class FakeServicio { Wsaa, Wsfe, Ntp };

enum class FakeTls {
    Normal,          // certificate for 127.0.0.1 from the test authority (caFile)
    OtraAutoridad,   // certificate for 127.0.0.1 from an authority nobody trusts
    OtroHost,        // certificate from the test authority for another host name
    LegacyDhePreferido,  // TLS 1.2, 1024-bit DHE first, ECDHE also offered, server preference
    LegacySoloDhe,       // TLS 1.2, 1024-bit DHE only
};

// One scripted answer, used up by the next request of its operation.
struct FakeRespuesta {
    enum class Tipo {
        Normal,           // the modelled answer
        Error,            // WSFEv1 Err (or, for 10016 and 10048 in FECAESolicitar, an Obs) with codigo
        FaultHttp500,     // HTTP 500 with a SOAP fault
        Demora,           // answers normally after demoraMs
        Cortar,           // drops the connection before any answer
        RespuestaPerdida, // does the work (authorises and stores), then drops the connection
        Truncada,         // the normal answer cut in half
        RaizIncorrecta,   // a well-formed document that is not a SOAP envelope
        CaracteresInvalidos,  // a control character that XML forbids inside the answer
        YaAutenticado,    // WSAA: coe.alreadyAuthenticated
        SinCredenciales,  // WSAA: a ticket without <credentials>
        CertificadoVencido,  // WSAA: cms.cert.expired
        Silencio,         // SNTP: no reply
        Basura,           // SNTP: a packet that is not SNTP
        Cuerpo,           // the given body as it is, HTTP 200
        Fragmentada,      // the normal answer in chunked transfer encoding
    };
    Tipo tipo = Tipo::Normal;
    int codigo = 0;
    int demoraMs = 0;
    QByteArray cuerpo;

    static FakeRespuesta error(int codigo) { return {Tipo::Error, codigo, 0, {}}; }
    static FakeRespuesta demora(int ms) { return {Tipo::Demora, 0, ms, {}}; }
    static FakeRespuesta de(Tipo t) { return {t, 0, 0, {}}; }
    static FakeRespuesta conCuerpo(QByteArray c) { return {Tipo::Cuerpo, 0, 0, std::move(c)}; }
};

// One request as the fake saw it. A failed TLS handshake is an entry with tlsError set.
struct FakeAsiento {
    QDateTime hora;  // UTC, system time
    FakeServicio servicio = FakeServicio::Wsfe;
    quint16 puerto = 0;
    QString ruta;
    QMap<QString, QString> cabeceras;  // header names in lower case
    QByteArray cuerpo;
    QString operacion;  // local name of the body's element, "sntp" for the time service
    // Key fields by path: "Auth/Token", "Auth/Sign", "Auth/Cuit", "FeCabReq/CbteTipo",
    // "PtoVta", "FeCompConsReq/CbteNro", "in0", "header/uniqueId", "service", ...
    QMap<QString, QString> campos;
    QList<QMap<QString, QString>> detalles;  // each FECAEDetRequest, by field name
    QString tlsError;
};

// A ticket WSAA issued.
struct FakeTicket {
    QString token;
    QString sign;
    QString servicio;
    qint64 cuit = 0;
    QByteArray certificado;  // SHA-256 of the signer certificate (DER)
    QDateTime generado;
    QDateTime vence;
};

class FakeAfip {
public:
    FakeAfip();
    ~FakeAfip();
    FakeAfip(const FakeAfip&) = delete;
    FakeAfip& operator=(const FakeAfip&) = delete;

    // Makes the test certificates in a new temporary folder and starts the three services on
    // their own thread. False with ultimoError() on failure.
    bool start();
    const QString& ultimoError() const;

    // "127.0.0.1:<port>" of each service.
    QString wsaaHost() const;
    QString wsfeHost() const;
    QString ntpHost() const;
    quint16 puerto(FakeServicio s) const;
    // The extra CA file a client needs to trust the fake's TLS certificate.
    QString caFile() const;
    // The authority WSAA accepts signers from, and the one that issues their certificates.
    QString afipCaFile() const;
    FakeAfipPki& pki();
    QByteArray issueClientCertificate(const QByteArray& csrPem, const QDateTime& notBefore,
                                      const QDateTime& notAfter);

    // Writes the e-invoicing service settings so that every endpoint (both environments), the
    // time server and the extra CA file point at this fake.
    void apuntarAjustes(IPrefStore& prefs) const;

    // Answers for the next requests of operacion ("loginCms", "FECAESolicitar", ..., "sntp"),
    // used up in order before the modelled behaviour resumes.
    void script(const QString& operacion, const FakeRespuesta& respuesta);
    void setClockOffset(qint64 segundos);
    QDateTime ahora() const;  // the fake's clock, UTC
    // Changes the certificate and protocol for the next connections; false when the legacy
    // group cannot be made.
    bool setTlsMode(FakeServicio s, FakeTls modo);
    // Stops listening on that service; the others go on.
    void close(FakeServicio s);

    // Switches of modelled rules, all on by default except CDATA.
    void setRechazarLoginRepetido(bool v);       // coe.alreadyAuthenticated while a ticket lasts
    void setExigirCondicionIvaReceptor(bool v);  // 10246 without CondicionIVAReceptorId
    void setTicketEnCdata(bool v);               // loginCmsReturn as CDATA instead of escaped

    QList<FakeAsiento> journal() const;
    void limpiarJournal();
    // The journal as text, for a failed test's log.
    QString journalTexto() const;
    QList<FakeTicket> tickets() const;
    FakeAfipStore& store();

    struct Estado;

private:
    std::unique_ptr<Estado> d;
};

// Printable name of a service, for messages.
QString nombreServicio(FakeServicio s);

}  // namespace qx::fakeafip
