/*
 * Logs in to WSAA: wraps the signed request in a loginCms envelope, sends it through a SOAP client
 * and takes the ticket text out of the answer. GetLoginCMS settles the client and its matching
 * namespace together, and LoginCMS keeps both for every later call.
 */
#include "billing/einvoicekit/wsaaapi.h"

#include "billing/einvoicekit/UAjustesAfip.h"

#include <QXmlStreamWriter>

namespace {

// AFIP's recorded exchanges write loginCms in the service URL's namespace; it follows the
// environment, not an edited host setting.
QString espacioWsaa(bool produccion)
{
    return produccion ? QStringLiteral("https://wsaa.afip.gov.ar/ws/services/LoginCms")
                      : QStringLiteral("https://wsaahomo.afip.gov.ar/ws/services/LoginCms");
}

QByteArray sobre(const QString& in0, const QString& ns)
{
    return qx::soapEnvelope([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("loginCms"));
        // Must come before in0 is written: the declaration attaches to the element just opened,
        // and in0 inherits it.
        w.writeDefaultNamespace(ns);
        w.writeTextElement(QStringLiteral("in0"), in0);
        w.writeEndElement();
    });
}

}  // namespace

LoginCMS::LoginCMS(std::unique_ptr<qx::SoapClient> client, QString ns) : FClient(std::move(client)), FNs(std::move(ns)) {}

QString LoginCMS::loginCms(const QString& in0)
{
    return leerLoginCmsResponse(FClient->call(QStringLiteral("loginCms"), QByteArray(), sobre(in0, FNs)));
}

QByteArray sobreLoginCms(const QString& in0, bool produccion) { return sobre(in0, espacioWsaa(produccion)); }

QString leerLoginCmsResponse(const qx::XmlNode& respuesta)
{
    const qx::XmlNode* r = respuesta.name == QLatin1String("loginCmsResponse") ? respuesta.child(QStringLiteral("loginCmsReturn")) : nullptr;
    // An empty ticket counts as a missing one, so callers get non-empty text or an exception.
    if (!r || r->text.isEmpty())
        throw qx::SoapError(qx::SoapFailure::Malformed, QStringLiteral("La respuesta de WSAA no contiene el ticket de acceso."));
    return r->text;
}

std::unique_ptr<LoginCMS> GetLoginCMS(bool UseWSDL, const QString& Addr, std::unique_ptr<qx::SoapClient> HTTPRIO)
{
    bool produccion = false;
    // Fills in produccion, from which the namespace below is chosen, so it has to run first.
    std::unique_ptr<qx::SoapClient> cliente = clienteAfip(TServicioAfip::saWSAA, UseWSDL, Addr, std::move(HTTPRIO), &produccion);
    if (!cliente) return nullptr;
    return std::make_unique<LoginCMS>(std::move(cliente), espacioWsaa(produccion));
}
