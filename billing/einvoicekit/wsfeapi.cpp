/*
 * Encodes WSFEv1 requests as SOAP envelopes, sends them and decodes the answers into plain
 * structs. Each ServiceSoap operation takes the same path: a sobre* function builds the envelope
 * through Escritor, llamar sends it, and a leer* function checks the answer's wrapper and reads it
 * through Lector. Unreadable numbers and a missing wrapper throw, while errors reported by the
 * service come back as data in Errors, so callers must look there too. Decoded events then go to
 * the log, where a process-wide set of codes, guarded by a mutex, suppresses repeats.
 */
#include "billing/einvoicekit/wsfeapi.h"

#include "billing/einvoicekit/UAjustesAfip.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QXmlStreamWriter>
#include <cmath>

namespace wsfe {

namespace {

// One namespace serves both environments, so unlike WSAA nothing here depends on the endpoint
// chosen.
const QString kNs = QStringLiteral("http://ar.gov.afip.dif.FEV1/");

// Never returns, so callers can use the checked value right after the test. Both texts go through
// a single two-argument arg call, so a percent sign quoted from the answer is not taken for a
// placeholder.
[[noreturn]] void malformada(const QString& operacion, const QString& detalle)
{
    throw qx::SoapError(qx::SoapFailure::Malformed,
                        QStringLiteral("La respuesta de WSFEv1 a %1 no se pudo interpretar: %2").arg(operacion, detalle));
}

// ---- writing ------------------------------------------------------------------------------

// Amounts go as C-locale text with "." and two decimals, whatever the user's regional settings.
QString importe(double v) { return QString::number(v, 'f', 2); }

// An exchange rate keeps up to six decimals, without trailing zeros.
QString cotizacion(double v)
{
    // Six fixed decimals guarantee a point for finite values, and it stops the trimming before the
    // integer zeros: 1050.5 goes from "1050.500000" to "1050.5", and 100 from "100.000000" through
    // "100." to "100".
    QString s = QString::number(v, 'f', 6);
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
    return s;
}

// Writes the elements inside an operation. Each abrir needs its cerrar, because closing goes by
// nesting and not by name: a missing one would push the following elements a level down. It holds
// only a reference to the writer, so it must not outlive the soapEnvelope callback.
class Escritor {
public:
    explicit Escritor(QXmlStreamWriter& w) : W(w) {}
    void abrir(const char* nombre) { W.writeStartElement(QLatin1String(nombre)); }
    void cerrar() { W.writeEndElement(); }
    void texto(const char* nombre, const QString& v) { W.writeTextElement(QLatin1String(nombre), v); }
    // Leaves the element out when the text is empty, where texto would write an empty one.
    void opcional(const char* nombre, const QString& v)
    {
        if (!v.isEmpty()) texto(nombre, v);
    }
    void entero(const char* nombre, qint64 v) { texto(nombre, QString::number(v)); }
    void monto(const char* nombre, double v) { texto(nombre, importe(v)); }
    void auth(const FEAuthRequest& a)
    {
        abrir("Auth");
        texto("Token", a.Token);
        texto("Sign", a.Sign);
        entero("Cuit", a.Cuit);
        cerrar();
    }

private:
    QXmlStreamWriter& W;
};

// contenido must close every element it opens, as the last writeEndElement is meant for the
// operation itself.
QByteArray sobre(const QString& operacion, const std::function<void(Escritor&)>& contenido)
{
    return qx::soapEnvelope([&](QXmlStreamWriter& w) {
        // The operation declares the namespace itself; its children inherit it unprefixed.
        w.writeStartElement(operacion);
        // Applies to the start tag just opened; after the first child it would go to the next
        // child instead.
        w.writeDefaultNamespace(kNs);
        Escritor e(w);
        contenido(e);
        w.writeEndElement();
    });
}

// ---- reading ------------------------------------------------------------------------------

class Lector {
public:
    // Both members are references, so the operation name and the node must outlive the reader; the
    // decoders pass a named local or their own parameter, not a temporary.
    Lector(const QString& operacion, const qx::XmlNode& n) : Op(operacion), N(n) {}

    QString texto(const char* ruta) const { return N.value(QLatin1String(ruta)); }
    // An absent element reads as 0, but one that is present and not a whole number, even an empty
    // one, throws. Callers that must tell 0 from absent also test nodo. ruta may be a path, as in
    // FeCabResp/Cuit.
    qint64 entero(const char* ruta) const
    {
        const qx::XmlNode* x = N.find(QLatin1String(ruta));
        if (!x) return 0;
        bool ok = false;
        const qint64 v = x->text.toLongLong(&ok);
        if (!ok) malformada(Op, QStringLiteral("%1 = \"%2\"").arg(QLatin1String(ruta), x->text));
        return v;
    }
    double numero(const char* ruta) const
    {
        const qx::XmlNode* x = N.find(QLatin1String(ruta));
        if (!x) return 0;
        bool ok = false;
        const double v = x->text.toDouble(&ok);
        if (!ok || !std::isfinite(v)) malformada(Op, QStringLiteral("%1 = \"%2\"").arg(QLatin1String(ruta), x->text));
        return v;
    }
    // Serves Errors, Events and Observaciones, which share the Code and Msg shape; children are
    // taken whatever their tag. An absent list gives an empty one.
    QList<Err> mensajes(const char* lista) const
    {
        QList<Err> r;
        const qx::XmlNode* l = N.find(QLatin1String(lista));
        if (!l) return r;
        for (const qx::XmlNode& item : l->children) {
            const Lector i(Op, item);
            r.append({int(i.entero("Code")), i.texto("Msg")});
        }
        return r;
    }
    // Calls f once per child, and not at all when the list is absent. The reader passed in is a
    // temporary, so f must copy out what it needs.
    template <class F>
    void cada(const char* lista, F&& f) const
    {
        if (const qx::XmlNode* l = N.find(QLatin1String(lista)))
            for (const qx::XmlNode& item : l->children) f(Lector(Op, item));
    }
    const qx::XmlNode* nodo(const char* ruta) const { return N.find(QLatin1String(ruta)); }

    const QString& Op;
    const qx::XmlNode& N;
};

// The <Op>Result inside <Op>Response, or a malformed-answer failure.
const qx::XmlNode& resultado(const QString& operacion, const qx::XmlNode& respuesta)
{
    // For FECAESolicitar the names required are FECAESolicitarResponse and FECAESolicitarResult,
    // so an answer to another operation fails here. The result is a reference into respuesta and
    // valid only while that tree lives.
    const qx::XmlNode* r = respuesta.name == operacion + QLatin1String("Response")
        ? respuesta.child(operacion + QLatin1String("Result"))
        : nullptr;
    if (!r) malformada(operacion, QStringLiteral("falta %1Result").arg(operacion));
    return *r;
}

// Fills the fields a queried invoice shares with a requested one; leerFECompConsultar passes its
// FECompConsResponse as the base part, filled in place. The lists are appended to, so d should
// arrive empty.
void leerDetalle(const Lector& l, FECAEDetRequest& d)
{
    d.Concepto = int(l.entero("Concepto"));
    d.DocTipo = int(l.entero("DocTipo"));
    d.DocNro = l.entero("DocNro");
    d.CbteDesde = l.entero("CbteDesde");
    d.CbteHasta = l.entero("CbteHasta");
    d.CbteFch = l.texto("CbteFch");
    d.ImpTotal = l.numero("ImpTotal");
    d.ImpTotConc = l.numero("ImpTotConc");
    d.ImpNeto = l.numero("ImpNeto");
    d.ImpOpEx = l.numero("ImpOpEx");
    d.ImpTrib = l.numero("ImpTrib");
    d.ImpIVA = l.numero("ImpIVA");
    d.FchServDesde = l.texto("FchServDesde");
    d.FchServHasta = l.texto("FchServHasta");
    d.FchVtoPago = l.texto("FchVtoPago");
    d.MonId = l.texto("MonId");
    d.MonCotiz = l.numero("MonCotiz");
    // Stays unset when absent; entero alone would turn that into a set 0.
    if (l.nodo("CondicionIVAReceptorId")) d.CondicionIVAReceptorId = int(l.entero("CondicionIVAReceptorId"));
    l.cada("Tributos", [&](const Lector& t) {
        d.Tributos.append({qint16(t.entero("Id")), t.texto("Desc"), t.numero("BaseImp"), t.numero("Alic"), t.numero("Importe")});
    });
    l.cada("Iva", [&](const Lector& a) { d.Iva.append({int(a.entero("Id")), a.numero("BaseImp"), a.numero("Importe")}); });
}

// A template because the answer structs share these two field names but no base type.
template <class T>
void errores(const Lector& l, T& r)
{
    r.Errors = l.mensajes("Errors");
    r.Events = l.mensajes("Events");
}

}  // namespace

// CantReg goes out as given, not counted from FeDetReq, so the caller has to keep the two in
// agreement. A new field must be written at its place in the WSDL sequence.
QByteArray sobreFECAESolicitar(const FEAuthRequest& Auth, const FECAERequest& FeCAEReq)
{
    return sobre(QStringLiteral("FECAESolicitar"), [&](Escritor& e) {
        e.auth(Auth);
        e.abrir("FeCAEReq");
        e.abrir("FeCabReq");
        e.entero("CantReg", FeCAEReq.FeCabReq.CantReg);
        e.entero("PtoVta", FeCAEReq.FeCabReq.PtoVta);
        e.entero("CbteTipo", FeCAEReq.FeCabReq.CbteTipo);
        e.cerrar();
        e.abrir("FeDetReq");
        for (const FECAEDetRequest& d : FeCAEReq.FeDetReq) {
            e.abrir("FECAEDetRequest");
            e.entero("Concepto", d.Concepto);
            e.entero("DocTipo", d.DocTipo);
            e.entero("DocNro", d.DocNro);
            e.entero("CbteDesde", d.CbteDesde);
            e.entero("CbteHasta", d.CbteHasta);
            e.opcional("CbteFch", d.CbteFch);
            e.monto("ImpTotal", d.ImpTotal);
            e.monto("ImpTotConc", d.ImpTotConc);
            e.monto("ImpNeto", d.ImpNeto);
            e.monto("ImpOpEx", d.ImpOpEx);
            e.monto("ImpTrib", d.ImpTrib);
            e.monto("ImpIVA", d.ImpIVA);
            e.opcional("FchServDesde", d.FchServDesde);
            e.opcional("FchServHasta", d.FchServHasta);
            e.opcional("FchVtoPago", d.FchVtoPago);
            e.opcional("MonId", d.MonId);
            // Written even when MonId is left out. Two decimals, as for amounts, would turn a rate
            // of 0.0125 into "0.01".
            e.texto("MonCotiz", cotizacion(d.MonCotiz));
            // Tests whether a value is set, not whether it is nonzero, so a set 0 is sent.
            if (d.CondicionIVAReceptorId) e.entero("CondicionIVAReceptorId", *d.CondicionIVAReceptorId);
            // An empty list drops the wrapper too, instead of sending an empty Tributos; Iva below
            // works the same way.
            if (!d.Tributos.isEmpty()) {
                e.abrir("Tributos");
                for (const Tributo& t : d.Tributos) {
                    e.abrir("Tributo");
                    e.entero("Id", t.Id);
                    e.opcional("Desc", t.Desc);
                    e.monto("BaseImp", t.BaseImp);
                    e.monto("Alic", t.Alic);
                    e.monto("Importe", t.Importe);
                    e.cerrar();
                }
                e.cerrar();
            }
            if (!d.Iva.isEmpty()) {
                e.abrir("Iva");
                for (const AlicIva& a : d.Iva) {
                    e.abrir("AlicIva");
                    e.entero("Id", a.Id);
                    e.monto("BaseImp", a.BaseImp);
                    e.monto("Importe", a.Importe);
                    e.cerrar();
                }
                e.cerrar();
            }
            e.cerrar();
        }
        e.cerrar();
        e.cerrar();
    });
}

QByteArray sobreFECompUltimoAutorizado(const FEAuthRequest& Auth, int PtoVta, int CbteTipo)
{
    return sobre(QStringLiteral("FECompUltimoAutorizado"), [&](Escritor& e) {
        e.auth(Auth);
        // PtoVta comes first here but last in FECompConsultar; each follows its own WSDL sequence.
        e.entero("PtoVta", PtoVta);
        e.entero("CbteTipo", CbteTipo);
    });
}

QByteArray sobreFECompConsultar(const FEAuthRequest& Auth, const FECompConsultaReq& FeCompConsReq)
{
    return sobre(QStringLiteral("FECompConsultar"), [&](Escritor& e) {
        e.auth(Auth);
        e.abrir("FeCompConsReq");
        e.entero("CbteTipo", FeCompConsReq.CbteTipo);
        e.entero("CbteNro", FeCompConsReq.CbteNro);
        e.entero("PtoVta", FeCompConsReq.PtoVta);
        e.cerrar();
    });
}

// operacion becomes the root element, and the same name must later match the answer in resultado.
QByteArray sobreFEParamGet(const QString& operacion, const FEAuthRequest& Auth)
{
    return sobre(operacion, [&](Escritor& e) { e.auth(Auth); });
}

FECAEResponse leerFECAESolicitar(const qx::XmlNode& respuesta)
{
    const QString op = QStringLiteral("FECAESolicitar");
    const Lector l(op, resultado(op, respuesta));
    FECAEResponse r;
    // Without a header the struct keeps its defaults, which leaves Resultado empty for the check
    // at the end.
    if (l.nodo("FeCabResp")) {
        FECAECabResponse& c = r.FeCabResp;
        c.Cuit = l.entero("FeCabResp/Cuit");
        c.PtoVta = int(l.entero("FeCabResp/PtoVta"));
        c.CbteTipo = int(l.entero("FeCabResp/CbteTipo"));
        c.FchProceso = l.texto("FeCabResp/FchProceso");
        c.CantReg = int(l.entero("FeCabResp/CantReg"));
        c.Resultado = l.texto("FeCabResp/Resultado");
        c.Reproceso = l.texto("FeCabResp/Reproceso");
    }
    l.cada("FeDetResp", [&](const Lector& d) {
        FECAEDetResponse x;
        x.Concepto = int(d.entero("Concepto"));
        x.DocTipo = int(d.entero("DocTipo"));
        x.DocNro = d.entero("DocNro");
        x.CbteDesde = d.entero("CbteDesde");
        x.CbteHasta = d.entero("CbteHasta");
        x.CbteFch = d.texto("CbteFch");
        x.Resultado = d.texto("Resultado");
        x.Observaciones = d.mensajes("Observaciones");
        x.CAE = d.texto("CAE");
        x.CAEFchVto = d.texto("CAEFchVto");
        r.FeDetResp.append(x);
    });
    errores(l, r);
    // An answer with Errors but no header result is returned normally; with neither, the fate of
    // the request is unknown and the caller must not take it for an outcome.
    if (r.FeCabResp.Resultado.isEmpty() && r.Errors.isEmpty()) malformada(op, QStringLiteral("sin resultado ni errores"));
    return r;
}

FERecuperaLastCbteResponse leerFECompUltimoAutorizado(const qx::XmlNode& respuesta)
{
    const QString op = QStringLiteral("FECompUltimoAutorizado");
    const Lector l(op, resultado(op, respuesta));
    FERecuperaLastCbteResponse r;
    r.PtoVta = int(l.entero("PtoVta"));
    r.CbteTipo = int(l.entero("CbteTipo"));
    r.CbteNro = l.entero("CbteNro");
    errores(l, r);
    // Tests for the element and not for zero, since entero also gives 0 when it is absent: an
    // explicit 0 is accepted, a missing number without Errors is not.
    if (!l.nodo("CbteNro") && r.Errors.isEmpty()) malformada(op, QStringLiteral("falta CbteNro"));
    return r;
}

FECompConsultaResponse leerFECompConsultar(const qx::XmlNode& respuesta)
{
    const QString op = QStringLiteral("FECompConsultar");
    const Lector l(op, resultado(op, respuesta));
    FECompConsultaResponse r;
    // A missing ResultGet leaves the optional unset, which is a normal return when Errors explains
    // it. Paths read through d are relative to ResultGet.
    if (const qx::XmlNode* g = l.nodo("ResultGet")) {
        const Lector d(op, *g);
        FECompConsResponse c;
        leerDetalle(d, c);
        c.Resultado = d.texto("Resultado");
        c.CodAutorizacion = d.texto("CodAutorizacion");
        c.EmisionTipo = d.texto("EmisionTipo");
        c.FchVto = d.texto("FchVto");
        c.FchProceso = d.texto("FchProceso");
        c.Observaciones = d.mensajes("Observaciones");
        c.PtoVta = int(d.entero("PtoVta"));
        c.CbteTipo = int(d.entero("CbteTipo"));
        r.ResultGet = c;
    }
    errores(l, r);
    if (!r.ResultGet && r.Errors.isEmpty()) malformada(op, QStringLiteral("sin ResultGet ni errores"));
    return r;
}

// operacion names the wrapper to expect, so one decoder serves several lists. An absent ResultGet
// gives an empty list and not an exception, so callers should check Errors before trusting an
// empty result.
ListaResponse<TipoNumerico> leerListaNumerica(const QString& operacion, const qx::XmlNode& respuesta)
{
    const Lector l(operacion, resultado(operacion, respuesta));
    ListaResponse<TipoNumerico> r;
    l.cada("ResultGet", [&](const Lector& t) {
        r.ResultGet.append({int(t.entero("Id")), t.texto("Desc"), t.texto("FchDesde"), t.texto("FchHasta")});
    });
    errores(l, r);
    return r;
}

// Works like leerListaNumerica, but ids stay text, so non-numeric codes and leading zeros survive.
ListaResponse<TipoTexto> leerListaTexto(const QString& operacion, const qx::XmlNode& respuesta)
{
    const Lector l(operacion, resultado(operacion, respuesta));
    ListaResponse<TipoTexto> r;
    l.cada("ResultGet", [&](const Lector& t) {
        r.ResultGet.append({t.texto("Id"), t.texto("Desc"), t.texto("FchDesde"), t.texto("FchHasta")});
    });
    errores(l, r);
    return r;
}

FEPtoVentaResponse leerPtosVenta(const qx::XmlNode& respuesta)
{
    const QString op = QStringLiteral("FEParamGetPtosVenta");
    const Lector l(op, resultado(op, respuesta));
    FEPtoVentaResponse r;
    l.cada("ResultGet", [&](const Lector& p) {
        // Nothing is filtered by Bloqueado or FchBaja; both are handed on as text for the caller
        // to judge.
        r.ResultGet.append({int(p.entero("Nro")), p.texto("EmisionTipo"), p.texto("Bloqueado"), p.texto("FchBaja")});
    });
    errores(l, r);
    return r;
}

}  // namespace wsfe

using namespace wsfe;

void anotarEventos(const QList<Evt>& eventos)
{
    // Shared by all callers and threads and never cleared: a code once logged stays quiet until
    // the process ends, even if its text changes.
    static QMutex mutex;
    static QSet<int> anotados;
    for (const Evt& e : eventos) {
        {
            // Check and insert share one lock, so two threads with the same code cannot both pass.
            // It is released before logging, so the log call does not hold up other threads.
            QMutexLocker lock(&mutex);
            if (anotados.contains(e.Code)) continue;
            anotados.insert(e.Code);
        }
        anotarWsaaLog(QStringLiteral("Evento de WSFEv1 %1: %2").arg(e.Code).arg(e.Msg));
    }
}

ServiceSoap::ServiceSoap(std::unique_ptr<qx::SoapClient> client) : FClient(std::move(client)) {}

qx::XmlNode ServiceSoap::llamar(const QString& operacion, const QByteArray& sobre)
{
    // The action is the namespace followed by the operation name. The literal repeats kNs, so the
    // two must change together.
    return FClient->call(operacion, QByteArrayLiteral("http://ar.gov.afip.dif.FEV1/") + operacion.toLatin1(), sobre);
}

namespace {

// Runs after decoding, so a malformed answer throws before its events are logged, while an answer
// carrying Errors still has them logged.
template <class R>
R conEventos(R r)
{
    anotarEventos(r.Events);
    return r;
}

}  // namespace

FECAEResponse ServiceSoap::FECAESolicitar(const FEAuthRequest& Auth, const FECAERequest& FeCAEReq)
{
    // The answer tree is a temporary that lives to the end of this expression, long enough for the
    // decoder to copy out what it keeps.
    return conEventos(leerFECAESolicitar(llamar(QStringLiteral("FECAESolicitar"), sobreFECAESolicitar(Auth, FeCAEReq))));
}

FERecuperaLastCbteResponse ServiceSoap::FECompUltimoAutorizado(const FEAuthRequest& Auth, int PtoVta, int CbteTipo)
{
    return conEventos(leerFECompUltimoAutorizado(
        llamar(QStringLiteral("FECompUltimoAutorizado"), sobreFECompUltimoAutorizado(Auth, PtoVta, CbteTipo))));
}

FECompConsultaResponse ServiceSoap::FECompConsultar(const FEAuthRequest& Auth, const FECompConsultaReq& FeCompConsReq)
{
    return conEventos(
        leerFECompConsultar(llamar(QStringLiteral("FECompConsultar"), sobreFECompConsultar(Auth, FeCompConsReq))));
}

DocTipoResponse ServiceSoap::FEParamGetTiposDoc(const FEAuthRequest& Auth)
{
    // One name feeds the envelope, the action and the answer check, so they cannot drift apart.
    const QString op = QStringLiteral("FEParamGetTiposDoc");
    return conEventos(leerListaNumerica(op, llamar(op, sobreFEParamGet(op, Auth))));
}

ConceptoTipoResponse ServiceSoap::FEParamGetTiposConcepto(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetTiposConcepto");
    return conEventos(leerListaNumerica(op, llamar(op, sobreFEParamGet(op, Auth))));
}

CbteTipoResponse ServiceSoap::FEParamGetTiposCbte(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetTiposCbte");
    return conEventos(leerListaNumerica(op, llamar(op, sobreFEParamGet(op, Auth))));
}

FETributoResponse ServiceSoap::FEParamGetTiposTributos(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetTiposTributos");
    return conEventos(leerListaNumerica(op, llamar(op, sobreFEParamGet(op, Auth))));
}

IvaTipoResponse ServiceSoap::FEParamGetTiposIva(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetTiposIva");
    // The ids come back as text here, while AlicIva::Id in a request is an int, so using one for
    // the other needs a conversion.
    return conEventos(leerListaTexto(op, llamar(op, sobreFEParamGet(op, Auth))));
}

MonedaResponse ServiceSoap::FEParamGetTiposMonedas(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetTiposMonedas");
    return conEventos(leerListaTexto(op, llamar(op, sobreFEParamGet(op, Auth))));
}

FEPtoVentaResponse ServiceSoap::FEParamGetPtosVenta(const FEAuthRequest& Auth)
{
    const QString op = QStringLiteral("FEParamGetPtosVenta");
    return conEventos(leerPtosVenta(llamar(op, sobreFEParamGet(op, Auth))));
}


std::unique_ptr<ServiceSoap> GetServiceSoap(bool UseWSDL, const QString& Addr, std::unique_ptr<qx::SoapClient> HTTPRIO,
                                            qx::SoapClient::ResponseHook Hook)
{
    // Ownership of HTTPRIO passes on here. The environment is not asked for, since kNs fits both.
    std::unique_ptr<qx::SoapClient> cliente = clienteAfip(TServicioAfip::saWSFE, UseWSDL, Addr, std::move(HTTPRIO));
    if (!cliente) return nullptr;
    // Skipped for an empty Hook, so that a hook already set on a supplied client is not replaced
    // by nothing.
    if (Hook) cliente->setResponseHook(std::move(Hook));
    return std::make_unique<ServiceSoap>(std::move(cliente));
}
