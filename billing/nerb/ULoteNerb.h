#pragma once
// The plain parts of the pending-voucher batch and of the recovery: the groups of pending
// rows, their numbering with the type-B ranges, which rows AFIP may already hold, and what an
// answer of FECAESolicitar means for each voucher sent. Nothing here touches a dataset.

#include "billing/einvoicekit/wsfeapi.h"
#include "platform/core/Exceptions.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// "No se pueden procesar todos los CAE pendientes"; conexion when AFIP could not be reached
// or could not attend (the rows stay pending and the next run tries again).
class ECAEPendientes : public qx::Exception {
public:
    explicit ECAEPendientes(bool conexion = false);
    bool conexion() const { return FConexion; }

private:
    bool FConexion;
};

// "Inconsistencia grave de datos": AFIP's answer does not fit what was sent.
class EInconsistenciaNerb : public qx::Exception {
public:
    EInconsistenciaNerb();
};

// A connectivity failure while vouchers were being recovered.
class ERecuperacionInterrumpida : public qx::Exception {
public:
    explicit ERecuperacionInterrumpida(const QString& causa);
};

struct FilaPendienteNerb {
    int factura = 0;
    int puntodeventa = 0;
    int tipo = 0;
};

// One request of the batch: a run of rows of equal point of sale and type.
struct GrupoNerb {
    int PtoVta = 0;
    int CbteTipo = 0;
    QList<int> facturas;
};

// The runs of equal point of sale and type, in the rows' order.
QList<GrupoNerb> agruparPendientes(const QList<FilaPendienteNerb>& Filas);

// The numbers one detail of that total takes under the type-B limit (0: no limit), in whole
// cents: an exact multiple of the limit takes exactly that many.
qint64 numerosDelRango(double Total, double Limite);

// Numbers the details in order from Siguiente, each range as its limit says (Limite gets the
// detail's DocTipo); answers the number after the last one used.
qint64 numerarDetalles(QList<wsfe::FECAEDetRequest>& Detalles, qint64 Siguiente, const std::function<double(int)>& Limite);

// A pending row AFIP may already hold (an answer lost earlier): its number is at or below
// AFIP's last and no other voucher row holds it.
bool consultarAntesDeNumerar(qint64 Numero, qint64 UltimoAfip, bool TomadoPorOtra);

// The detail Enviado as AFIP would have it if it was sent on some day from Emision to Hoy:
// the date it went out is not kept, so AFIP's date is taken when it lies in that span.
wsfe::FECAEDetRequest enviadoEntre(wsfe::FECAEDetRequest Enviado, const QDate& Emision, const QDate& Hoy,
                                   const wsfe::FECompConsResponse& Afip);

enum class EstadoDetalleNerb { SinRespuesta, Aceptado, Rechazado };

struct RespuestaDetalleNerb {
    EstadoDetalleNerb estado = EstadoDetalleNerb::SinRespuesta;
    qint64 CbteDesde = 0;
    qint64 CbteHasta = 0;
    QString CAE;
    QString CAEFchVto;
    QStringList observaciones;
};

struct RespuestaLoteNerb {
    QList<RespuestaDetalleNerb> detalles;  // one per request detail, in request order
    bool transitoria = false;              // Err 500, 501, 502 or 600: nothing was done
    bool ticketVencido = false;            // Err 600
    int rechazado = -1;                    // the request detail to complete; -1 when all were accepted
    QString mensaje;                       // AFIP's texts, "\r" between them
    qint64 numerosAceptados = 0;           // numbers used by the accepted details
    QStringList errores;                   // the header's Errors, "code: text"
    bool todoAceptado() const { return rechazado < 0 && !transitoria; }
};

// Reads AFIP's answer to Pedido. Answer details are matched by CbteDesde (by index when they
// agree); one that matches no request detail raises EInconsistenciaNerb.
RespuestaLoteNerb leerRespuestaLote(const wsfe::FECAERequest& Pedido, const wsfe::FECAEResponse& Respuesta);

// AFIP could not attend the request (it was not carried out): 500, 501, 502 and 600.
bool esErrorTransitorio(int Codigo);
bool hayErrorTransitorio(const QList<wsfe::Err>& Errores);
// A failure of the link to AFIP: time-out, connection or TLS.
bool esFallaDeConexion(const std::exception& E);

// "yyyymmdd"; an invalid date when the text gives none.
QDate fechaAFIP(const QString& Texto);
