#pragma once
// TDMwsaa: the login ticket of AFIP's services. It builds the login ticket request (TRA) with
// times in AFIP's clock, signs it as CMS with the OpenSSL tool, trades it at WSAA's loginCms for
// a token and sign, and keeps the ticket in configNerb so that every workstation and process
// reuses it while it lasts.
//
// One service serves every thread: one mutex serialises logins and signings, and the ticket is
// read and written under it. A caller on another thread passes its own configNerb store (its own
// attachment); the cache row is read and written through it.
//
// Ticket cache, per service: the row "_tra_" + service holds the ticket of the environment named
// in "_tra_" + service + "_modo" ("h" or "p"); the other environment's ticket waits in
// "_tra_" + service + "_" + its mode. Its datos: the length of the expiration text, the
// expiration in AR time as "yyyy-mm-dd hh:mm:ss", the length of the sign, the sign, the length
// of the token, the token; each length decimal, padded with "0" to 4 digits.
//
// AR time is UTC-3 all year, whatever the machine's time zone.

#include "einvoicekit_export.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

class IPrefStore;
class TConfigNerb;
class TDMCSR;
class TEjecutorOpenSSL;
class TEstadoNerb;

struct TTicketAfip {
    QString token;
    QString sign;
};

class EINVOICEKIT_EXPORT TDMwsaa {
public:
    static constexpr int kPausaSegundos = 60;
    static constexpr int kMinimoSegundos = 60;     // a ticket with less left is not used
    static constexpr int kRenovarSegundos = 600;   // from then on a new one is asked for
    static constexpr qint64 kDesfaseAvisoMs = 5 * 60 * 1000;

    // The objects must outlive the service; preferencias may be null.
    TDMwsaa(TConfigNerb& store, TDMCSR& csr, TEjecutorOpenSSL& openssl, TEstadoNerb& estado, IPrefStore* preferencias);
    ~TDMwsaa();
    TDMwsaa(const TDMwsaa&) = delete;
    TDMwsaa& operator=(const TDMwsaa&) = delete;

    // Makes a valid ticket of the current environment available (ticket()); false when none can
    // be had. Every failure is logged to wsaa.log; nothing is raised. store: the caller's
    // configNerb store, the service's own when omitted.
    bool obtenerTRA();
    bool obtenerTRA(TConfigNerb& store);
    // The token is not empty and more than a minute is left by AFIP's clock.
    bool getTVal();

    // The service the ticket is for ("wsfe" at creation). Only a change of name resets the
    // pause and the clock offset.
    void setServicio(const QString& servicio);
    QString servicio();
    // Ends the pause and forgets the clock offset.
    void Reset();
    // Drops the ticket in memory and in the cache row (when the row still holds it), so that the
    // next call logs in anew: for AFIP refusing the token.
    void invalidarTicket();
    void invalidarTicket(TConfigNerb& store);

    TTicketAfip ticket();
    QString ultimoError();
    bool timeOff();
    // The ticket's expiration, UTC; invalid without a ticket.
    QDateTime expiracion();

    // Held by every login and ticket access; a worker takes it around its own use of ticket().
    QMutex& mutex() { return FMutex; }

    // AFIP's clock: the system clock plus the last measured offset.
    QDateTime ahoraAfip();

    // For tests: the system clock (UTC).
    void setReloj(std::function<QDateTime()> reloj);

    // "2026-01-05T21:22:00.396-03:00", "...Z", "...+00:00", or without offset (AR time); also
    // with a blank for "T". Invalid when it is none of these.
    static QDateTime leerHoraAfip(const QString& texto);
    static QTimeZone zonaAR() { return QTimeZone(-3 * 3600); }
    // The one-line TRA for service with AFIP time t.
    static QString textoTRA(qint64 uniqueId, const QDateTime& t, const QString& servicio);

    // The e-invoicing log (wsaa.log).
    static void LogEvent(const QString& texto);

private:
    QDateTime ahora() const;
    bool enPausa() const;
    void setTimeOff();
    bool vigente(qint64 margenSegundos) const;
    void limpiarTicket();
    bool login(TConfigNerb& store, bool produccion);
    bool obtenerHoraAFIP();
    QString generarTRA(TConfigNerb& store, bool produccion);
    bool firmarPedido(TConfigNerb& store, bool produccion, const QString& pedido, QString& firmado);
    bool extraerTicket(TConfigNerb& store, bool produccion, const QString& respuesta);
    void almacenarTicket(TConfigNerb& store, bool produccion);
    bool recuperarTicket(TConfigNerb& store, bool produccion);

    TConfigNerb& FStore;
    TDMCSR& FCSR;
    TEjecutorOpenSSL& FOpenSSL;
    TEstadoNerb& FEstado;
    IPrefStore* FPreferencias;
    QMutex FMutex;
    std::function<QDateTime()> FReloj;

    std::optional<qint64> FAFIPDelta;  // ms, AFIP minus local; none: not measured
    TTicketAfip FTicket;
    QDateTime FTicketExpiration;  // UTC
    std::optional<bool> FCargado; // the environment whose cache row was read
    bool FTicketProduccion = false;
    QString FServicio = QStringLiteral("wsfe");
    qint64 FUID = 0;
    QString FUltimoError;
    QDateTime FTimeOffHasta;      // local clock, UTC
};
