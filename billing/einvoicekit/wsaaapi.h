#pragma once
// The binding of AFIP's login service WSAA: one operation, loginCms, that trades a signed login
// request (Base64 CMS) for a login ticket.

#include "einvoicekit_export.h"
#include "platform/net/SoapClient.h"

#include <QString>
#include <memory>

class EINVOICEKIT_EXPORT LoginCMS {
public:
    // ns: the namespace loginCms is written in, the environment's service URL.
    LoginCMS(std::unique_ptr<qx::SoapClient> client, QString ns);
    // The login ticket response XML (loginCmsReturn, escaped text or CDATA). Throws qx::SoapError.
    QString loginCms(const QString& in0);
    qx::SoapClient& client() { return *FClient; }
    const QString& espacio() const { return FNs; }

private:
    std::unique_ptr<qx::SoapClient> FClient;
    QString FNs;
};

// The request envelope of loginCms in an environment.
EINVOICEKIT_EXPORT QByteArray sobreLoginCms(const QString& in0, bool produccion);
// The ticket inside a loginCmsResponse; throws a malformed-answer qx::SoapError without one.
EINVOICEKIT_EXPORT QString leerLoginCmsResponse(const qx::XmlNode& respuesta);

// A client of the current environment's WSAA endpoint (Addr empty) or of Addr, on HTTPRIO or a
// new client, with the user's proxy. Null when there is no usable address. With UseWSDL the
// address is the WSDL document's and the call goes to the endpoint it describes.
EINVOICEKIT_EXPORT std::unique_ptr<LoginCMS> GetLoginCMS(bool UseWSDL = false, const QString& Addr = {},
                                                        std::unique_ptr<qx::SoapClient> HTTPRIO = nullptr);
