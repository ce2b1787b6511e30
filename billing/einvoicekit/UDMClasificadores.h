#pragma once
// TDMClasificadoresNerb: AFIP's parameter lists kept in clasificadorNerb, refreshed from WSFEv1,
// the authorisation header of every WSFEv1 call, and the answers the voucher entity asks for:
// the next voucher number, the AFIP type of an invoice letter, the concept, the IVA class and
// rate, whether a type carries IVA, and the type-B limits.
//
// An instance works on one configNerb store (its thread's attachment); the login service is
// shared and serialises itself.

#include "einvoicekit_export.h"

#include "billing/einvoicekit/wsfeapi.h"

#include <QDateTime>
#include <QFlags>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

class EInvoiceServices;
class TConfigNerb;

enum TClasificadorNerb {
    cfeIVA = 1,
    cfePuntoDeVenta = 2,
    cfeTipoDocumento = 4,
    cfeTributo = 8,
    cfeMoneda = 16,
    cfeComprobante = 32,
    cfeConcepto = 64,
};
Q_DECLARE_FLAGS(TClasificadores, TClasificadorNerb)
Q_DECLARE_OPERATORS_FOR_FLAGS(TClasificadores)
constexpr int kTodosLosClasificadores = 127;

// The category name of a list in clasificadorNerb.
EINVOICEKIT_EXPORT QString categoriaNerb(TClasificadorNerb c);

class EINVOICEKIT_EXPORT TDMClasificadoresNerb {
public:
    // store: the configNerb store of the calling thread; the context's own when null.
    explicit TDMClasificadoresNerb(EInvoiceServices& servicios, TConfigNerb* store = nullptr);

    // Fills Token, Sign and Cuit; raises "No se puede obtener autorización para actualizar
    // datos" only when no ticket can be had.
    void validarAuth(wsfe::FEAuthRequest& Auth);

    // Refreshes the chosen lists unless the last refresh is less than 5 days old. Raises the
    // message of the first failure (qx::Exception).
    void ActualizarClasificadores(TClasificadores cuales = TClasificadores(kTodosLosClasificadores));
    // Clears the last-refresh mark.
    void reset();

    // The next number of the voucher type at the point of sale ("_puntodeventa" when omitted).
    qint64 determinarSiguienteComprobante(int codigo, bool forzarActualizacion = false);
    qint64 determinarSiguienteComprobante(int puntoDeVenta, int codigo, bool forzarActualizacion);
    // The numbers used by accepted vouchers: cantidad more.
    void comprobantesGenerados(int codigo, qint64 cantidad);
    void comprobantesGenerados(int puntoDeVenta, int codigo, qint64 cantidad);
    // Σ (CbteHasta − CbteDesde + 1) of the accepted details.
    static qint64 numerosUsados(const QList<wsfe::FECAEDetResponse>& detalles);

    int tipoFactura(const QString& tipo);
    int determinarConcepto();
    // The buyer's document for an invoice made out to customer number cliente (0: none): 80
    // and the CUIT, 96 for a number of fewer than 11 digits, 99 and 0 otherwise.
    void determinarDocumento(qint64 cliente, int& tipo, qint64& numero);
    int determinarIVA();
    int determinarIVA(double factor);
    double factorIVA(int cual);
    bool discriminaIVA(int comprobante);
    double montoLimite(int comprobante, int documento);
    int cantidadLimite(int comprobante, int documento);

    // A response hook: logs "SOAP Response (" + method + "):" + the answer.
    static void LogSOAP(const QString& metodo, const QByteArray& respuesta);

    // For tests: the clock (local time) and whether an entity class is registered.
    void setReloj(std::function<QDateTime()> reloj) { FReloj = std::move(reloj); }
    void setClaseRegistrada(std::function<bool(const QString&)> f) { FClaseRegistrada = std::move(f); }

private:
    QDateTime ahora() const;
    bool claseRegistrada(const QString& clase) const;
    int puntoDeVenta();
    void obtenerUltimoEmitido(int puntoDeVenta);
    std::unique_ptr<ServiceSoap> servicio();
    int entero(const QString& fila, int porDefecto);

    EInvoiceServices& FServicios;
    TConfigNerb& FStore;
    QMap<QPair<int, int>, qint64> FUltimoComprobante;  // (point of sale, type) -> last number
    QMap<int, QDateTime> FUltimaActualizacion;          // per point of sale
    std::function<QDateTime()> FReloj;
    std::function<bool(const QString&)> FClaseRegistrada;
};
