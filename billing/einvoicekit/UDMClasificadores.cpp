/*
 * Keeps AFIP's WSFEv1 parameter lists in the local store and answers questions about vouchers from
 * them. A refresh logs in, reads each chosen list, reconciles it with the stored rows and last of
 * all writes the date mark that holds off the next refresh for five days. The answers read those
 * rows and the configuration values, and fall back to fixed codes when nothing matches. Next
 * voucher numbers come from a cache in the instance, filled from AFIP or, failing that, from the
 * database, and moved forward by comprobantesGenerados between readings.
 */
#include "billing/einvoicekit/UDMClasificadores.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "framework/core/UEntityBroker.h"
#include "platform/core/Exceptions.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

const QString kFormatoMarca = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// The service marks an open-ended row with the text NULL, so only that text passes; an empty field
// or an actual date counts as no longer in force.
bool vigente(const QString& fchHasta) { return fchHasta.trimmed().compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0; }

// "21%" gives 0.21; 0.21 when unreadable.
double tasa(const QString& nombre)
{
    // The last character is dropped as the percent sign, and a decimal comma is tried when the
    // point form fails: "10,5%" becomes "10,5", then 10.5, and returns 0.105.
    QString n = nombre.trimmed();
    n.chop(1);
    bool ok = false;
    double v = n.toDouble(&ok);
    if (!ok) v = QString(n).replace(u',', u'.').toDouble(&ok);
    return (ok ? v : 21.0) / 100.0;
}

void lanzar(const QString& mensaje) { throw qx::Exception(mensaje); }

}  // namespace

// Expects a single flag; a combination of flags matches no case and gives an empty name. The
// readers below pass "iva" and "comprobante" as literals, so a name changed here must change there
// too.
QString categoriaNerb(TClasificadorNerb c)
{
    switch (c) {
    case cfeIVA: return QStringLiteral("iva");
    case cfePuntoDeVenta: return QStringLiteral("puntodeventa");
    case cfeTipoDocumento: return QStringLiteral("documento");
    case cfeTributo: return QStringLiteral("tributo");
    case cfeMoneda: return QStringLiteral("moneda");
    case cfeComprobante: return QStringLiteral("comprobante");
    case cfeConcepto: return QStringLiteral("concepto");
    }
    return {};
}

// The store is held by reference and not owned, so it must outlive this object.
TDMClasificadoresNerb::TDMClasificadoresNerb(EInvoiceServices& servicios, TConfigNerb* store)
    : FServicios(servicios), FStore(store ? *store : servicios.configNerb())
{
}

QDateTime TDMClasificadoresNerb::ahora() const { return FReloj ? FReloj() : QDateTime::currentDateTime(); }

// With neither a test function nor a broker every class counts as unregistered, which leads
// determinarConcepto to 3 and determinarDocumento to 99 and 0.
bool TDMClasificadoresNerb::claseRegistrada(const QString& clase) const
{
    if (FClaseRegistrada) return FClaseRegistrada(clase);
    TEntityBroker* broker = EntityBroker();
    return broker && broker->EntityExists(clase);
}

// The default replaces a value that is empty, not a number or too large for int. A stored "0" is a
// readable value and is returned as 0.
int TDMClasificadoresNerb::entero(const QString& fila, int porDefecto)
{
    bool ok = false;
    const int v = FStore.getConfig(fila).trimmed().toInt(&ok);
    return ok ? v : porDefecto;
}

void TDMClasificadoresNerb::LogSOAP(const QString& metodo, const QByteArray& respuesta)
{
    TDMwsaa::LogEvent(QStringLiteral("SOAP Response (") + metodo + QStringLiteral("):") + QString::fromUtf8(respuesta));
}

void TDMClasificadoresNerb::validarAuth(wsfe::FEAuthRequest& Auth)
{
    TDMwsaa& wsaa = FServicios.DMwsaa();
    // The login object is shared, so the service is named before the ticket is asked for.
    wsaa.setServicio(QStringLiteral("wsfe"));
    if (wsaa.obtenerTRA(FStore)) {
        const TTicketAfip t = wsaa.ticket();
        if (!t.token.isEmpty()) {
            if (Auth.Token != t.token) {
                Auth.Token = t.token;
                Auth.Sign = t.sign;
            }
            // Separators are dropped before conversion and at most 11 digits are kept. A row
            // without digits leaves Cuit at 0 and does not raise, since only a missing ticket
            // does.
            bool ok = false;
            QString digitos;
            for (QChar c : FStore.getConfig(QStringLiteral("CUIT")))
                if (c.isDigit()) digitos += c;
            const qint64 cuit = digitos.left(11).toLongLong(&ok);
            Auth.Cuit = ok ? cuit : 0;
            return;
        }
    }
    if (FServicios.ConfiguracionNerb().depurarSOAP()) TDMwsaa::LogEvent(QStringLiteral("validarAuth fallido"));
    lanzar(QStringLiteral("No se puede obtener autorización para actualizar datos"));
}

// Returns null when the service can't be had, so callers test the result before use. The response
// hook is installed only while SOAP debugging is on.
std::unique_ptr<ServiceSoap> TDMClasificadoresNerb::servicio()
{
    const bool depurar = FServicios.ConfiguracionNerb().depurarSOAP();
    std::unique_ptr<ServiceSoap> s = GetServiceSoap(false, {}, nullptr, depurar ? qx::SoapClient::ResponseHook(LogSOAP) : qx::SoapClient::ResponseHook());
    if (!s && depurar) TDMwsaa::LogEvent(QStringLiteral("No se puede obtener acceso al servicio de factura electrónica"));
    return s;
}

// An empty mark parses as no date, so the next ActualizarClasificadores goes to AFIP whatever its
// age.
void TDMClasificadoresNerb::reset() { FStore.setConfig(QStringLiteral("_ultimactualizacion"), QString()); }

void TDMClasificadoresNerb::ActualizarClasificadores(TClasificadores cuales)
{
    const QString marca = FStore.getConfig(QStringLiteral("_ultimactualizacion")).trimmed();
    QDateTime ultima = QDateTime::fromString(marca, kFormatoMarca);
    // A mark holding only a date is read as midnight of that day. If this fails too, ultima stays
    // invalid and the refresh goes ahead.
    if (!ultima.isValid()) ultima = QDateTime(QDate::fromString(marca, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
    // The second comparison covers a clock that was set back: a mark in the future would otherwise
    // give a negative age, pass as recent and block refreshing until that date.
    if (ultima.isValid() && ultima.secsTo(ahora()) < 5 * 86400 && ultima <= ahora()) return;

    const bool depurar = FServicios.ConfiguracionNerb().depurarSOAP();
    if (depurar) TDMwsaa::LogEvent(QStringLiteral("Actualizar Clasificadores"));
    std::unique_ptr<ServiceSoap> s = servicio();
    if (!s) lanzar(QStringLiteral("No se puede obtener acceso al servicio"));
    wsfe::FEAuthRequest Auth;
    // Logging in before the first list lets a login failure surface with the login service's own
    // message, where inside paso it would be reported as the failure of a list.
    try {
        validarAuth(Auth);
    } catch (const qx::Exception&) {
        lanzar(FServicios.DMwsaa().ultimoError().isEmpty() ? QStringLiteral("No se puede obtener autorización para actualizar datos")
                                                            : FServicios.DMwsaa().ultimoError());
    }

    QStringList avisos;
    // Runs one list from request to store. A failure is logged in detail but raised with the short
    // text of falla, and it ends the whole refresh: lists already reconciled stay stored, while
    // the mark isn't written, so the next call starts over.
    const auto paso = [&](TClasificadorNerb c, const char* falla, const std::function<QList<FilaClasificadorNerb>()>& leer) {
        if (!cuales.testFlag(c)) return;
        try {
            // Repeated for each list because the ticket may have been replaced since the last
            // request; Auth holds a copy of the token and would go on sending the old one.
            validarAuth(Auth);
            const QList<FilaClasificadorNerb> lista = leer();
            FStore.conciliarClasificador(categoriaNerb(c), lista, &avisos);
        } catch (const std::exception& e) {
            // The library's own exceptions carry their text as QString, which is preferred to
            // decoding what() in the local 8-bit encoding.
            const auto* q = dynamic_cast<const qx::Exception*>(&e);
            const auto* soap = dynamic_cast<const qx::SoapError*>(&e);
            TDMwsaa::LogEvent(QString::fromUtf8(falla) + QStringLiteral(": ")
                              + (q ? q->Message() : soap ? soap->message() : QString::fromLocal8Bit(e.what())));
            lanzar(QString::fromUtf8(falla));
        }
    };
    // An answer with errors lists nothing: the stored rows stay. Err 600 is AFIP refusing the
    // token, which the next login replaces.
    const auto revisar = [this](const auto& r) {
        anotarEventos(r.Events);
        if (!r.Errors.isEmpty()) {
            for (const wsfe::Err& e : r.Errors)
                if (e.Code == 600) FServicios.DMwsaa().invalidarTicket(FStore);
            // Raised inside paso's try block, so this code and text reach the log and the caller
            // sees the text of falla.
            throw qx::Exception(QStringLiteral("%1: %2").arg(r.Errors.first().Code).arg(r.Errors.first().Msg));
        }
        return r.ResultGet;
    };
    const auto numericos = [](const QList<wsfe::TipoNumerico>& items, const std::function<bool(const wsfe::TipoNumerico&)>& guardar) {
        QList<FilaClasificadorNerb> l;
        for (const auto& i : items)
            if (guardar(i)) l.append({i.Id, QString(), i.Desc.trimmed(), 0});
        return l;
    };
    const auto porFecha = [](const wsfe::TipoNumerico& i) { return vigente(i.FchHasta); };

    paso(cfeTipoDocumento, "No se puede obtener la información de documentos",
         [&] { return numericos(revisar(s->FEParamGetTiposDoc(Auth)), porFecha); });
    paso(cfePuntoDeVenta, "No se puede obtener la información de puntos de venta", [&] {
        // The word boundaries keep out CAEA points of sale: in "CAEA" the letter after "CAE"
        // continues the word, so there is no match, while "CAE - WS" matches.
        static const QRegularExpression cae(QStringLiteral("\\bCAE\\b"));
        QList<FilaClasificadorNerb> l;
        for (const auto& p : revisar(s->FEParamGetPtosVenta(Auth)))
            if (vigente(p.FchBaja) && p.Bloqueado.trimmed() == QLatin1String("N") && cae.match(p.EmisionTipo.toUpper()).hasMatch())
                l.append({p.Nro, QString(), QString(), 0});
        return l;
    });
    paso(cfeConcepto, "No se puede obtener la información de conceptos",
         [&] { return numericos(revisar(s->FEParamGetTiposConcepto(Auth)), porFecha); });
    paso(cfeComprobante, "No se puede obtener la información de tipos de comprobante", [&] {
        // Only descriptions containing FACTURA are kept. The stored list is also the one
        // obtenerUltimoEmitido walks, so this filter decides which types AFIP is asked about
        // there.
        return numericos(revisar(s->FEParamGetTiposCbte(Auth)), [](const wsfe::TipoNumerico& i) {
            return vigente(i.FchHasta) && i.Desc.toUpper().contains(QLatin1String("FACTURA"));
        });
    });
    paso(cfeIVA, "No se puede obtener la información de alícuotas de IVA", [&] {
        QList<FilaClasificadorNerb> l;
        // These ids go into idstr and leave identificador at 0, which is why the IVA lookups below
        // try idstr first and use identificador only when it is empty.
        for (const auto& i : revisar(s->FEParamGetTiposIva(Auth)))
            if (vigente(i.FchHasta)) l.append({0, i.Id.trimmed(), i.Desc.trimmed(), 0});
        return l;
    });
    paso(cfeTributo, "No se puede obtener la información de tributos",
         [&] { return numericos(revisar(s->FEParamGetTiposTributos(Auth)), porFecha); });
    paso(cfeMoneda, "No se puede obtener la información de monedas y cotizaciones", [&] {
        QList<FilaClasificadorNerb> l;
        for (const auto& i : revisar(s->FEParamGetTiposMonedas(Auth)))
            if (vigente(i.FchHasta)) l.append({0, i.Id.trimmed(), i.Desc.trimmed(), 1});
        return l;
    });
    for (const QString& a : avisos) TDMwsaa::LogEvent(QStringLiteral("Clasificador de AFIP ajustado: ") + a);
    // Reached only when no chosen list failed.
    FStore.setConfig(QStringLiteral("_ultimactualizacion"), ahora().toString(kFormatoMarca));
}

// ---------------------------------------------------------------------------------------------

int TDMClasificadoresNerb::puntoDeVenta() { return entero(QStringLiteral("_puntodeventa"), 1); }

// Rejected details and reversed ranges add nothing. An accepted detail from 5 to 7 counts 7 - 5 +
// 1 = 3.
qint64 TDMClasificadoresNerb::numerosUsados(const QList<wsfe::FECAEDetResponse>& detalles)
{
    qint64 n = 0;
    for (const auto& d : detalles)
        if (d.Resultado == QLatin1String("A") && d.CbteHasta >= d.CbteDesde) n += d.CbteHasta - d.CbteDesde + 1;
    return n;
}

void TDMClasificadoresNerb::obtenerUltimoEmitido(int pv)
{
    try {
        std::unique_ptr<ServiceSoap> s = servicio();
        if (!s) throw qx::Exception(QStringLiteral("No se puede obtener acceso al servicio"));
        wsfe::FEAuthRequest Auth;
        // Answers are gathered here and copied to the cache only after the last type has replied,
        // so a failure halfway never mixes part of AFIP's numbers with those of the fallback.
        QMap<QPair<int, int>, qint64> nuevos;
        for (const FilaClasificadorNerb& t : FStore.clasificador(QStringLiteral("comprobante"))) {
            validarAuth(Auth);
            const wsfe::FERecuperaLastCbteResponse r = s->FECompUltimoAutorizado(Auth, pv, t.identificador);
            anotarEventos(r.Events);
            if (!r.Errors.isEmpty()) {
                for (const wsfe::Err& e : r.Errors)
                    if (e.Code == 600) FServicios.DMwsaa().invalidarTicket(FStore);
                throw qx::Exception(r.Errors.first().Msg);
            }
            nuevos.insert({pv, t.identificador}, r.CbteNro);
        }
        for (auto it = nuevos.constBegin(); it != nuevos.constEnd(); ++it) FUltimoComprobante[it.key()] = it.value();
    } catch (const std::exception&) {
        // What the database knows, authorised vouchers only.
        try {
            // The fallback covers every point of sale the store returns, not just pv. If this read
            // fails as well, the cached numbers stay as they were and nothing is raised.
            for (const auto& [p, tipo, numero] : FStore.ultimosEmitidos()) FUltimoComprobante[{p, tipo}] = numero;
        } catch (const std::exception& e) {
            TDMwsaa::LogEvent(QStringLiteral("No se pudieron leer los últimos comprobantes: ") + QString::fromLocal8Bit(e.what()));
        }
    }
}

qint64 TDMClasificadoresNerb::determinarSiguienteComprobante(int codigo, bool forzar)
{
    return determinarSiguienteComprobante(puntoDeVenta(), codigo, forzar);
}

qint64 TDMClasificadoresNerb::determinarSiguienteComprobante(int pv, int codigo, bool forzar)
{
    const QDateTime ultima = FUltimaActualizacion.value(pv);
    // Asks again when forced, when this point of sale was never read, when the reading is over
    // four hours old, or when it lies in the future after a clock change.
    if (forzar || !ultima.isValid() || ultima.secsTo(ahora()) > 4 * 3600 || ultima > ahora()) {
        obtenerUltimoEmitido(pv);
        FUltimaActualizacion[pv] = ahora();
    }
    // A pair with no known number starts at 1; a last number of 120 gives 121.
    return FUltimoComprobante.value({pv, codigo}, 0) + 1;
}

void TDMClasificadoresNerb::comprobantesGenerados(int codigo, qint64 cantidad) { comprobantesGenerados(puntoDeVenta(), codigo, cantidad); }

void TDMClasificadoresNerb::comprobantesGenerados(int pv, int codigo, qint64 cantidad)
{
    // Advances the cache without asking AFIP: with 120 as the last number and cantidad 3 it
    // becomes 123, so the next voucher is 124. Without this call the same number would be given
    // again until the next reading.
    FUltimoComprobante[{pv, codigo}] = FUltimoComprobante.value({pv, codigo}, 0) + cantidad;
}

// ---------------------------------------------------------------------------------------------

int TDMClasificadoresNerb::tipoFactura(const QString& tipo)
{
    QString t = tipo.trimmed().toUpper();
    const QList<FilaClasificadorNerb> tipos = FStore.clasificador(QStringLiteral("comprobante"));
    for (const auto& f : tipos)
        if (f.nombre.toUpper() == t) return f.identificador;
    // The blank makes a lone letter match as a word of its own: " B" is found in "FACTURA B",
    // whereas a bare "A" or "C" would match inside the word FACTURA of any type.
    if (t.size() == 1) t = u' ' + t;
    if (!t.trimmed().isEmpty()) {
        for (const auto& f : tipos) {
            const QString n = f.nombre.toUpper();
            if (n.contains(t) || t.contains(n)) return f.identificador;
        }
    }
    // A Monotributista issues C; a Responsable Inscripto and a seller of used goods, B.
    return entero(QStringLiteral("_categorizacion"), 0) == 1 ? 11 : 6;
}

int TDMClasificadoresNerb::determinarConcepto()
{
    // A configured concept other than 0 wins. Otherwise it follows the registered classes:
    // services only give 2, goods only give 1, and both or neither give 3.
    const int c = entero(QStringLiteral("_concepto"), 0);
    if (c != 0) return c;
    const bool servicio = claseRegistrada(QStringLiteral("Servicio")), inventariable = claseRegistrada(QStringLiteral("Inventariable"));
    if (servicio && !inventariable) return 2;
    if (inventariable && !servicio) return 1;
    return 3;
}

void TDMClasificadoresNerb::determinarDocumento(qint64 cliente, int& tipo, qint64& numero)
{
    // Set first so that each early return leaves the answer for an unidentified buyer.
    tipo = 99;
    numero = 0;
    if (cliente == 0 || !claseRegistrada(QStringLiteral("Cliente"))) return;
    try {
        const std::optional<qint64> cuit = FStore.cuitDeCliente(cliente);
        if (!cuit || *cuit <= 0) return;
        numero = *cuit;
        // 10000000000 is the smallest number of 11 digits, so 12345678 gives 96 and anything from
        // that limit up gives 80.
        tipo = *cuit < 10000000000LL ? 96 : 80;
    } catch (const std::exception& e) {
        tipo = 99;
        numero = 0;
        TDMwsaa::LogEvent(QStringLiteral("No se pudo leer el documento del cliente: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Tries in turn the configured id, if it is still in the list, then id 5, if listed, then the row
// at the position in "_iva". The closing 5 is left for an empty list or a position outside it.
int TDMClasificadoresNerb::determinarIVA()
{
    const QList<FilaClasificadorNerb> iva = FStore.clasificador(QStringLiteral("iva"), true);
    const auto id = [](const FilaClasificadorNerb& f) { return f.idstr.isEmpty() ? f.identificador : f.idstr.toInt(); };
    const QString elegido = FStore.getConfig(QStringLiteral("_ivaid")).trimmed();
    for (const auto& f : iva)
        if (!elegido.isEmpty() && f.idstr == elegido) return id(f);
    for (const auto& f : iva)
        if (id(f) == 5) return 5;
    // This is a position in the list and not an id: 0, also the default, takes the first row.
    const int n = entero(QStringLiteral("_iva"), 0);
    if (n >= 0 && n < iva.size()) return id(iva[n]);
    return 5;
}

int TDMClasificadoresNerb::determinarIVA(double factor)
{
    // Rates come from parsed text and division, so they are compared with a tolerance; 0.001 still
    // tells 0.105 from 0.21. With no match the answer is 5.
    for (const auto& f : FStore.clasificador(QStringLiteral("iva"), true))
        if (qAbs(tasa(f.nombre) - factor) < 0.001) return f.idstr.isEmpty() ? f.identificador : f.idstr.toInt();
    return 5;
}

double TDMClasificadoresNerb::factorIVA(int cual)
{
    const QList<FilaClasificadorNerb> iva = FStore.clasificador(QStringLiteral("iva"));
    // The text ids are searched through the whole list before any numeric one, so a row with a
    // matching idstr wins wherever it stands. An unknown id gives 0.21.
    for (const auto& f : iva)
        if (f.idstr == QString::number(cual)) return tasa(f.nombre);
    for (const auto& f : iva)
        if (f.idstr.isEmpty() && f.identificador == cual) return tasa(f.nombre);
    return 0.21;
}

bool TDMClasificadoresNerb::discriminaIVA(int comprobante)
{
    for (const auto& f : FStore.clasificador(QStringLiteral("comprobante"))) {
        if (f.identificador != comprobante) continue;
        const QString n = f.nombre.toUpper();
        const qsizetype blanco = n.indexOf(u' ');
        // The first word is cut off because FACTURA itself contains a C. "FACTURA C" leaves "C"
        // and gives false, "FACTURA B" leaves "B" and gives true; a type not in the list gives
        // false.
        return !(blanco < 0 ? QString() : n.mid(blanco + 1)).contains(u'C');
    }
    return false;
}

double TDMClasificadoresNerb::montoLimite(int comprobante, int documento)
{
    // The limit applies only to type 6 made out to document 99, the pair determinarDocumento gives
    // for an unidentified buyer; other combinations return 0.
    return comprobante == 6 && documento == 99 ? entero(QStringLiteral("_montolimite"), 1000) : 0;
}

int TDMClasificadoresNerb::cantidadLimite(int comprobante, int documento)
{
    return comprobante == 6 && documento == 99 ? entero(QStringLiteral("_maxbop"), 10) : 0;
}
