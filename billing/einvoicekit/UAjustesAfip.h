#pragma once
// Where einvoicekit's AFIP clients get their settings: the environment (testing or production)
// from the e-invoicing settings, and the endpoints, extra CA file, timeouts, TLS allowance and
// the user's proxy from the preference store.

#include "einvoicekit_export.h"

#include <QNetworkProxy>
#include <QString>
#include <QStringList>
#include <memory>

class IPrefStore;

namespace qx {
class SoapClient;
struct SoapOptions;
}

// What the clients ask of the e-invoicing settings. The settings page installs itself here.
class IEntornoAfip {
public:
    virtual ~IEntornoAfip() = default;
    virtual bool getEnProd() = 0;
    virtual IPrefStore* prefStore() = 0;
};

EINVOICEKIT_EXPORT void setEntornoAfip(IEntornoAfip* entorno);
EINVOICEKIT_EXPORT IEntornoAfip* entornoAfip();

enum class TServicioAfip { saWSAA, saWSFE };

// The settings under "Nerb/Servicios".
struct EINVOICEKIT_EXPORT TAjustesAfip {
    QString WSAA_h = QStringLiteral("wsaahomo.afip.gov.ar");
    QString WSAA_p = QStringLiteral("wsaa.afip.gov.ar");
    QString WSFE_h = QStringLiteral("wswhomo.afip.gov.ar");
    QString WSFE_p = QStringLiteral("servicios1.afip.gov.ar");
    QString NTP = QStringLiteral("time.afip.gov.ar");
    QString CAFile;
    int TimeoutConexion = 15;   // seconds
    int TimeoutRespuesta = 60;  // seconds
    int TLSCompat = 0;          // 0 nothing, 1 no DHE key exchange, 2 security level 1

    // Reads what is stored; missing or unreadable items keep their defaults.
    static TAjustesAfip leer(IPrefStore* prefs);

    // host[:port] of a service in an environment.
    QString host(TServicioAfip s, bool produccion) const;
    // The service endpoint: https://host[:port] + the service's path.
    QString direccion(TServicioAfip s, bool produccion) const;
    // The four endpoints as host:port, the only ones the TLS allowance applies to.
    QStringList servidoresAfip() const;
    // Timeouts, extra CA file and allowance for a client of these services, with proxy.
    qx::SoapOptions opcionesSoap(const QNetworkProxy& proxy) const;
};

// The user's proxy for Internet access ("General/Internet"): none when "Acceso" is 0 or missing;
// otherwise "Proxy" with the port of "ProxyPort", or of "PuertoP" when that is empty.
EINVOICEKIT_EXPORT QNetworkProxy proxyInternet(IPrefStore* prefs);

// A client for a service's endpoint in the current environment (Addr empty) or for Addr, on
// cliente or a new one, with the settings' timeouts, CA file and TLS allowance and the user's
// proxy. Null when the address is not https with a host. produccion receives the environment.
// With UseWSDL the address names the WSDL document; the call goes to the endpoint it describes.
EINVOICEKIT_EXPORT std::unique_ptr<qx::SoapClient> clienteAfip(TServicioAfip s, bool UseWSDL, const QString& Addr,
                                                              std::unique_ptr<qx::SoapClient> cliente,
                                                              bool* produccion = nullptr);

// Appends a line to the login log (wsaa.log in the user's folder, readable by its owner only).
EINVOICEKIT_EXPORT void anotarWsaaLog(const QString& linea);
