/*
 * Turns the stored preferences and the current environment into SOAP clients ready to call AFIP's
 * login and invoicing services. clienteAfip gets the environment flag and the preference store
 * from the object installed with setEntornoAfip, reads a TAjustesAfip from that store, and applies
 * the resulting address, options and proxy to a client. Settings are read again on each call, so a
 * changed preference takes effect with the next client. With no environment installed, the testing
 * endpoints and the built-in defaults apply. anotarWsaaLog stands apart and just appends to a log
 * file.
 */
#include "billing/einvoicekit/UAjustesAfip.h"

#include "framework/core/IPrefStore.h"
#include "platform/net/SoapClient.h"
#include "platform/sys/Folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Borrowed, not owned: whoever installs an environment must set this back to null before
// destroying it, as the destructor of EInvoiceServices does.
IEntornoAfip* gEntorno = nullptr;

const QString kServicios = QStringLiteral("Nerb/Servicios");

// A null store, a failed load and a blank value all come back as an empty string, so callers
// handle the three alike.
QString cargar(IPrefStore* prefs, const QString& owner, const char* item)
{
    QString v;
    if (!prefs || !prefs->Load(owner, QLatin1String(item), v)) return {};
    return v.trimmed();
}

void texto(IPrefStore* prefs, const char* item, QString& destino)
{
    const QString v = cargar(prefs, kServicios, item);
    if (!v.isEmpty()) destino = v;
}

void entero(IPrefStore* prefs, const char* item, int& destino, int minimo, int maximo)
{
    // Text that is no number, or a number outside the range, leaves destino as it was: a stored
    // TimeoutConexion of "0" or "601" keeps the default 15.
    bool ok = false;
    const int v = cargar(prefs, kServicios, item).toInt(&ok);
    if (ok && v >= minimo && v <= maximo) destino = v;
}

QString conPuerto(const QString& host)
{
    // A host stored with its own port is kept whole; "wsaa.afip.gov.ar" becomes
    // "wsaa.afip.gov.ar:443".
    return host.contains(u':') ? host : host + QStringLiteral(":443");
}

}  // namespace

void setEntornoAfip(IEntornoAfip* entorno) { gEntorno = entorno; }
IEntornoAfip* entornoAfip() { return gEntorno; }

TAjustesAfip TAjustesAfip::leer(IPrefStore* prefs)
{
    TAjustesAfip a;
    texto(prefs, "WSAA_h", a.WSAA_h);
    texto(prefs, "WSAA_p", a.WSAA_p);
    texto(prefs, "WSFE_h", a.WSFE_h);
    texto(prefs, "WSFE_p", a.WSFE_p);
    texto(prefs, "NTP", a.NTP);
    a.CAFile = cargar(prefs, kServicios, "CAFile");
    entero(prefs, "TimeoutConexion", a.TimeoutConexion, 1, 600);
    entero(prefs, "TimeoutRespuesta", a.TimeoutRespuesta, 1, 3600);
    entero(prefs, "TLSCompat", a.TLSCompat, 0, 2);
    return a;
}

QString TAjustesAfip::host(TServicioAfip s, bool produccion) const
{
    if (s == TServicioAfip::saWSAA) return produccion ? WSAA_p : WSAA_h;
    return produccion ? WSFE_p : WSFE_h;
}

QString TAjustesAfip::direccion(TServicioAfip s, bool produccion) const
{
    return QStringLiteral("https://") + host(s, produccion)
        + (s == TServicioAfip::saWSAA ? QStringLiteral("/ws/services/LoginCms") : QStringLiteral("/wsfev1/service.asmx"));
}

QStringList TAjustesAfip::servidoresAfip() const
{
    return {conPuerto(WSAA_h), conPuerto(WSAA_p), conPuerto(WSFE_h), conPuerto(WSFE_p)};
}

qx::SoapOptions TAjustesAfip::opcionesSoap(const QNetworkProxy& proxy) const
{
    qx::SoapOptions o;
    // The settings are in seconds and the options in milliseconds: 15 becomes 15000.
    o.connectTimeoutMs = TimeoutConexion * 1000;
    o.answerTimeoutMs = TimeoutRespuesta * 1000;
    o.caFile = CAFile;
    o.proxy = proxy;
    // Only ever for AFIP's own hosts, and never touching certificate or host-name checks.
    if (TLSCompat == 1) o.cipherString = "DEFAULT:!kDHE";
    if (TLSCompat == 2) o.cipherString = "DEFAULT@SECLEVEL=1";
    if (!o.cipherString.isEmpty()) o.cipherHosts = servidoresAfip();
    return o;
}

QNetworkProxy proxyInternet(IPrefStore* prefs)
{
    const QString internet = QStringLiteral("General/Internet");
    bool ok = false;
    const int acceso = cargar(prefs, internet, "Acceso").toInt(&ok);
    const QString servidor = cargar(prefs, internet, "Proxy");
    // A missing "Acceso" fails the conversion, so ok is false and the connection is direct.
    if (!ok || acceso == 0 || servidor.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
    QString puerto = cargar(prefs, internet, "ProxyPort");
    if (puerto.isEmpty()) puerto = cargar(prefs, internet, "PuertoP");
    const int p = puerto.toInt(&ok);
    // An unusable port does not drop the proxy: "8080" is passed on, while "70000" or an empty
    // text gives port 0.
    return QNetworkProxy(QNetworkProxy::HttpProxy, servidor, ok && p > 0 && p < 65536 ? quint16(p) : 0);
}

std::unique_ptr<qx::SoapClient> clienteAfip(TServicioAfip s, bool UseWSDL, const QString& Addr,
                                            std::unique_ptr<qx::SoapClient> cliente, bool* produccion)
{
    IEntornoAfip* entorno = entornoAfip();
    IPrefStore* prefs = entorno ? entorno->prefStore() : nullptr;
    const bool prod = entorno && entorno->getEnProd();
    // Written before the address is checked, so the caller learns the environment even when the
    // result is null.
    if (produccion) *produccion = prod;
    const TAjustesAfip ajustes = TAjustesAfip::leer(prefs);
    QUrl url(Addr.isEmpty() ? ajustes.direccion(s, prod) : Addr);
    // Dropping the query turns ".../service.asmx?WSDL" into the endpoint itself.
    if (UseWSDL) url.setQuery(QString());
    // cliente was passed by value, so a rejected address also destroys the client that was handed
    // in.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return nullptr;
    // A reused client keeps its own timeouts, CA file and cipher options; just the proxy is read
    // afresh.
    qx::SoapOptions o = cliente ? cliente->options() : ajustes.opcionesSoap({});
    o.proxy = proxyInternet(prefs);
    if (!cliente) cliente = std::make_unique<qx::SoapClient>();
    cliente->setOptions(o);
    cliente->setUrl(url);
    return cliente;
}

void anotarWsaaLog(const QString& linea)
{
    // One lock for the process, so that lines from different threads do not interleave.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QString carpeta = qx::getUserFolder();
    QDir().mkpath(carpeta);
    QFile f(QDir(carpeta).filePath(QStringLiteral("wsaa.log")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + linea + u'\n').toUtf8());
}
