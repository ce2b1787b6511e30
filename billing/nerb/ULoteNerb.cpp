/*
 * Turns pending voucher rows into requests and reads what the answer means for each voucher sent.
 * Rows are first split into groups, and the details built for a group are then given consecutive
 * number ranges. The reply is matched back to the request by those numbers, so leerRespuestaLote
 * needs the request exactly as it was numbered. Nothing is kept between calls: results travel in
 * return values, and numerarDetalles also writes into the list it is given.
 */
#include "billing/nerb/ULoteNerb.h"

#include "platform/net/SoapClient.h"

#include <QSet>
#include <cmath>

ECAEPendientes::ECAEPendientes(bool conexion)
    : qx::Exception(QStringLiteral("No se pueden procesar todos los CAE pendientes")), FConexion(conexion)
{
}

EInconsistenciaNerb::EInconsistenciaNerb() : qx::Exception(QStringLiteral("Inconsistencia grave de datos")) {}

ERecuperacionInterrumpida::ERecuperacionInterrumpida(const QString& causa)
    : qx::Exception(QString::fromUtf8("La recuperación se interrumpió por un problema de conexión con AFIP: ") + causa)
{
}

QList<GrupoNerb> agruparPendientes(const QList<FilaPendienteNerb>& Filas)
{
    QList<GrupoNerb> r;
    for (const FilaPendienteNerb& f : Filas) {
        // Only the last group is compared, so the rows must come sorted to get one group per pair:
        // types 6, 1, 6 at one point of sale give three groups.
        if (r.isEmpty() || r.last().PtoVta != f.puntodeventa || r.last().CbteTipo != f.tipo) r.append({f.puntodeventa, f.tipo, {}});
        r.last().facturas.append(f.factura);
    }
    return r;
}

qint64 numerosDelRango(double Total, double Limite)
{
    if (Limite <= 0 || Total <= Limite) return 1;
    const qint64 total = qRound64(Total * 100), tope = qRound64(Limite * 100);
    // A limit under half a cent rounds to 0 here and would divide by zero below.
    if (tope <= 0) return 1;
    // Division rounded up: 1000.00 with limit 400.00 is 139999 / 40000 = 3 numbers, while 800.00
    // is 119999 / 40000 = 2.
    return (total + tope - 1) / tope;
}

qint64 numerarDetalles(QList<wsfe::FECAEDetRequest>& Detalles, qint64 Siguiente, const std::function<double(int)>& Limite)
{
    for (wsfe::FECAEDetRequest& d : Detalles) {
        // An empty Limite means no limit; calling it would throw. With Siguiente 101, a detail
        // needing 3 numbers takes 101 to 103 and the next starts at 104.
        const qint64 n = numerosDelRango(d.ImpTotal, Limite ? Limite(d.DocTipo) : 0.0);
        d.CbteDesde = Siguiente;
        d.CbteHasta = Siguiente + n - 1;
        Siguiente += n;
    }
    return Siguiente;
}

bool consultarAntesDeNumerar(qint64 Numero, qint64 UltimoAfip, bool TomadoPorOtra)
{
    return Numero > 0 && Numero <= UltimoAfip && !TomadoPorOtra;
}

wsfe::FECAEDetRequest enviadoEntre(wsfe::FECAEDetRequest Enviado, const QDate& Emision, const QDate& Hoy,
                                   const wsfe::FECompConsResponse& Afip)
{
    const QDate d = fechaAFIP(Afip.CbteFch);
    // Without a valid Emision only Hoy bounds the date. Outside the span, the copy keeps the date
    // it came with.
    if (d.isValid() && (!Emision.isValid() || d >= Emision) && d <= Hoy) Enviado.CbteFch = Afip.CbteFch;
    return Enviado;
}

bool esErrorTransitorio(int Codigo) { return Codigo == 500 || Codigo == 501 || Codigo == 502 || Codigo == 600; }

bool hayErrorTransitorio(const QList<wsfe::Err>& Errores)
{
    for (const wsfe::Err& e : Errores)
        if (esErrorTransitorio(e.Code)) return true;
    return false;
}

bool esFallaDeConexion(const std::exception& E)
{
    const auto* s = dynamic_cast<const qx::SoapError*>(&E);
    if (!s) return false;
    return s->kind() == qx::SoapFailure::Timeout || s->kind() == qx::SoapFailure::Connection || s->kind() == qx::SoapFailure::Tls;
}

RespuestaLoteNerb leerRespuestaLote(const wsfe::FECAERequest& Pedido, const wsfe::FECAEResponse& R)
{
    RespuestaLoteNerb r;
    const int n = int(Pedido.FeDetReq.size());
    r.detalles.resize(n);
    for (const wsfe::Err& e : R.Errors) {
        r.errores << QStringLiteral("%1: %2").arg(e.Code).arg(e.Msg);
        // Code 600 is also transient, so both flags end up set.
        if (e.Code == 600) r.ticketVencido = true;
    }
    if (hayErrorTransitorio(R.Errors)) {
        r.transitoria = true;
        // Leaves every detail in SinRespuesta and mensaje empty; the texts are only in errores.
        return r;
    }
    QSet<int> vistos;
    for (int j = 0; j < R.FeDetResp.size(); ++j) {
        const wsfe::FECAEDetResponse& a = R.FeDetResp[j];
        int i = j < n && Pedido.FeDetReq[j].CbteDesde == a.CbteDesde ? j : -1;
        for (int k = 0; i < 0 && k < n; ++k)
            if (Pedido.FeDetReq[k].CbteDesde == a.CbteDesde && !vistos.contains(k)) i = k;
        // A second answer for a detail already matched also ends here.
        if (i < 0 || vistos.contains(i)) throw EInconsistenciaNerb();
        vistos.insert(i);
        RespuestaDetalleNerb& d = r.detalles[i];
        d.CbteDesde = a.CbteDesde;
        d.CbteHasta = a.CbteHasta;
        for (const wsfe::Obs& o : a.Observaciones) d.observaciones << o.Msg;
        // An "A" without a CAE stays in SinRespuesta.
        if (a.Resultado == QLatin1String("A") && !a.CAE.isEmpty()) {
            d.estado = EstadoDetalleNerb::Aceptado;
            d.CAE = a.CAE;
            d.CAEFchVto = a.CAEFchVto;
            r.numerosAceptados += a.CbteHasta >= a.CbteDesde ? a.CbteHasta - a.CbteDesde + 1 : 1;
        } else if (a.Resultado != QLatin1String("A")) {
            d.estado = EstadoDetalleNerb::Rechazado;
        }
    }
    // Picks the first refusal in request order, whatever the order of the answers.
    for (int i = 0; i < n && r.rechazado < 0; ++i)
        if (r.detalles[i].estado == EstadoDetalleNerb::Rechazado) r.rechazado = i;
    // Refused as a whole (Errors, no details): the group's first voucher is completed.
    if (r.rechazado < 0 && R.FeCabResp.Resultado != QLatin1String("A") && R.FeCabResp.Resultado != QLatin1String("P") && n > 0)
        r.rechazado = 0;
    QStringList textos;
    for (const wsfe::Err& e : R.Errors) textos << e.Msg;
    // The refused detail's observations serve only when the header brought no errors.
    if (textos.isEmpty() && r.rechazado >= 0) textos = r.detalles[r.rechazado].observaciones;
    r.mensaje = textos.join(QLatin1Char('\r'));
    return r;
}

QDate fechaAFIP(const QString& Texto)
{
    const QString t = Texto.trimmed();
    if (t.size() < 8) return {};
    bool a = false, m = false, d = false;
    const int anio = t.left(4).toInt(&a), mes = t.mid(4, 2).toInt(&m), dia = t.mid(6, 2).toInt(&d);
    if (!a || !m || !d) return {};
    // An impossible day such as "20240230" gives an invalid QDate; characters after the eighth are
    // ignored.
    return QDate(anio, mes, dia);
}
