#pragma once
// The binding of AFIP's electronic-invoicing service WSFEv1: the message types by AFIP's field
// names, their encoders and decoders, and ServiceSoap with the operations the system calls.
// Each operation returns a fully decoded answer (Errors, Observaciones and Events included) or
// throws qx::SoapError; an answer that cannot be read whole is a malformed-answer failure.

#include "einvoicekit_export.h"
#include "platform/net/SoapClient.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace wsfe {

struct FEAuthRequest {
    QString Token;
    QString Sign;
    qint64 Cuit = 0;
};

struct AlicIva {
    int Id = 0;
    double BaseImp = 0;
    double Importe = 0;
};

struct Tributo {
    qint16 Id = 0;
    QString Desc;
    double BaseImp = 0;
    double Alic = 0;
    double Importe = 0;
};

struct FECAECabRequest {
    int CantReg = 0;
    int PtoVta = 0;
    int CbteTipo = 0;
};

struct FECAEDetRequest {
    int Concepto = 0;
    int DocTipo = 0;
    qint64 DocNro = 0;
    qint64 CbteDesde = 0;
    qint64 CbteHasta = 0;
    QString CbteFch;  // yyyymmdd, like the other dates
    double ImpTotal = 0;
    double ImpTotConc = 0;
    double ImpNeto = 0;
    double ImpOpEx = 0;
    double ImpTrib = 0;
    double ImpIVA = 0;
    QString FchServDesde;
    QString FchServHasta;
    QString FchVtoPago;
    QString MonId;
    double MonCotiz = 0;
    std::optional<int> CondicionIVAReceptorId;  // left out when unset
    QList<Tributo> Tributos;                    // left out when empty
    QList<AlicIva> Iva;                         // left out when empty
};

struct FECAERequest {
    FECAECabRequest FeCabReq;
    QList<FECAEDetRequest> FeDetReq;
};

struct Err {
    int Code = 0;
    QString Msg;
};
using Obs = Err;
using Evt = Err;

struct FECAECabResponse {
    qint64 Cuit = 0;
    int PtoVta = 0;
    int CbteTipo = 0;
    QString FchProceso;
    int CantReg = 0;
    QString Resultado;  // "A" approved, "P" partly, otherwise rejected
    QString Reproceso;
};

struct FECAEDetResponse {
    int Concepto = 0;
    int DocTipo = 0;
    qint64 DocNro = 0;
    qint64 CbteDesde = 0;
    qint64 CbteHasta = 0;
    QString CbteFch;
    QString Resultado;
    QList<Obs> Observaciones;
    QString CAE;
    QString CAEFchVto;
};

struct FECAEResponse {
    FECAECabResponse FeCabResp;
    QList<FECAEDetResponse> FeDetResp;
    QList<Evt> Events;
    QList<Err> Errors;
};

struct FERecuperaLastCbteResponse {
    int PtoVta = 0;
    int CbteTipo = 0;
    qint64 CbteNro = 0;
    QList<Err> Errors;
    QList<Evt> Events;
};

struct FECompConsultaReq {
    int CbteTipo = 0;
    qint64 CbteNro = 0;
    int PtoVta = 0;
};

struct FECompConsResponse : FECAEDetRequest {
    QString Resultado;
    QString CodAutorizacion;
    QString EmisionTipo;
    QString FchVto;
    QString FchProceso;
    QList<Obs> Observaciones;
    int PtoVta = 0;
    int CbteTipo = 0;
};

struct FECompConsultaResponse {
    std::optional<FECompConsResponse> ResultGet;
    QList<Err> Errors;
    QList<Evt> Events;
};

// Parameter list entries: numeric ids, then text ids, then points of sale.
struct TipoNumerico {
    int Id = 0;
    QString Desc;
    QString FchDesde;
    QString FchHasta;
};
struct TipoTexto {
    QString Id;
    QString Desc;
    QString FchDesde;
    QString FchHasta;
};
struct PtoVenta {
    int Nro = 0;
    QString EmisionTipo;
    QString Bloqueado;
    QString FchBaja;
};
using CbteTipo = TipoNumerico;
using ConceptoTipo = TipoNumerico;
using DocTipo = TipoNumerico;
using TributoTipo = TipoNumerico;
using IvaTipo = TipoTexto;
using Moneda = TipoTexto;

template <class T>
struct ListaResponse {
    QList<T> ResultGet;
    QList<Err> Errors;
    QList<Evt> Events;
};
using CbteTipoResponse = ListaResponse<CbteTipo>;
using ConceptoTipoResponse = ListaResponse<ConceptoTipo>;
using DocTipoResponse = ListaResponse<DocTipo>;
using FETributoResponse = ListaResponse<TributoTipo>;
using IvaTipoResponse = ListaResponse<IvaTipo>;
using MonedaResponse = ListaResponse<Moneda>;
using FEPtoVentaResponse = ListaResponse<PtoVenta>;

// Request envelopes, in WSDL element order.
EINVOICEKIT_EXPORT QByteArray sobreFECAESolicitar(const FEAuthRequest& Auth, const FECAERequest& FeCAEReq);
EINVOICEKIT_EXPORT QByteArray sobreFECompUltimoAutorizado(const FEAuthRequest& Auth, int PtoVta, int CbteTipo);
EINVOICEKIT_EXPORT QByteArray sobreFECompConsultar(const FEAuthRequest& Auth, const FECompConsultaReq& FeCompConsReq);
// For the FEParamGet* operations that take only Auth.
EINVOICEKIT_EXPORT QByteArray sobreFEParamGet(const QString& operacion, const FEAuthRequest& Auth);

// Decoders of the Body's answer element; throw a malformed-answer qx::SoapError.
EINVOICEKIT_EXPORT FECAEResponse leerFECAESolicitar(const qx::XmlNode& respuesta);
EINVOICEKIT_EXPORT FERecuperaLastCbteResponse leerFECompUltimoAutorizado(const qx::XmlNode& respuesta);
EINVOICEKIT_EXPORT FECompConsultaResponse leerFECompConsultar(const qx::XmlNode& respuesta);
EINVOICEKIT_EXPORT ListaResponse<TipoNumerico> leerListaNumerica(const QString& operacion, const qx::XmlNode& respuesta);
EINVOICEKIT_EXPORT ListaResponse<TipoTexto> leerListaTexto(const QString& operacion, const qx::XmlNode& respuesta);
EINVOICEKIT_EXPORT FEPtoVentaResponse leerPtosVenta(const qx::XmlNode& respuesta);

}  // namespace wsfe

class EINVOICEKIT_EXPORT ServiceSoap {
public:
    explicit ServiceSoap(std::unique_ptr<qx::SoapClient> client);

    wsfe::FECAEResponse FECAESolicitar(const wsfe::FEAuthRequest& Auth, const wsfe::FECAERequest& FeCAEReq);
    wsfe::FERecuperaLastCbteResponse FECompUltimoAutorizado(const wsfe::FEAuthRequest& Auth, int PtoVta, int CbteTipo);
    wsfe::FECompConsultaResponse FECompConsultar(const wsfe::FEAuthRequest& Auth, const wsfe::FECompConsultaReq& FeCompConsReq);
    wsfe::DocTipoResponse FEParamGetTiposDoc(const wsfe::FEAuthRequest& Auth);
    wsfe::FEPtoVentaResponse FEParamGetPtosVenta(const wsfe::FEAuthRequest& Auth);
    wsfe::ConceptoTipoResponse FEParamGetTiposConcepto(const wsfe::FEAuthRequest& Auth);
    wsfe::CbteTipoResponse FEParamGetTiposCbte(const wsfe::FEAuthRequest& Auth);
    wsfe::IvaTipoResponse FEParamGetTiposIva(const wsfe::FEAuthRequest& Auth);
    wsfe::FETributoResponse FEParamGetTiposTributos(const wsfe::FEAuthRequest& Auth);
    wsfe::MonedaResponse FEParamGetTiposMonedas(const wsfe::FEAuthRequest& Auth);

    qx::SoapClient& client() { return *FClient; }

private:
    qx::XmlNode llamar(const QString& operacion, const QByteArray& sobre);
    std::unique_ptr<qx::SoapClient> FClient;
};

// A client of Addr (the current environment's WSFEv1 endpoint when empty), on HTTPRIO or a new
// client, with the user's proxy; Hook, when given, receives every raw answer. Null when there
// is no usable address. With UseWSDL the address is the WSDL document's.
EINVOICEKIT_EXPORT std::unique_ptr<ServiceSoap> GetServiceSoap(bool UseWSDL = false, const QString& Addr = {},
                                                              std::unique_ptr<qx::SoapClient> HTTPRIO = nullptr,
                                                              qx::SoapClient::ResponseHook Hook = {});

// Events of WSFEv1 answers go to wsaa.log, each code once per process: AFIP announces
// mandatory changes there.
EINVOICEKIT_EXPORT void anotarEventos(const QList<wsfe::Evt>& eventos);
