// The fake's SOAP work: WSAA's loginCms and WSFEv1's operations, with AFIP's answer shapes.
#include "billing/fakeafip/FakeAfipListas.h"
#include "billing/fakeafip/FakeAfipServicios.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimeZone>
#include <cmath>

namespace qx::fakeafip {

namespace {

// Also the namespace falla gets for the generic fault codes, even when the answer itself travels
// in a SOAP 1.2 envelope.
const QString kSoap11 = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kSoap12 = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString kFev1 = QStringLiteral("http://ar.gov.afip.dif.FEV1/");
const QString kWsaa = QStringLiteral("http://wsaa.view.sua.dvadac.desein.afip.gov");
// In seconds: 43200, added to the fake's shifted clock and not to the machine's.
constexpr qint64 kDuracionTicket = 12 * 3600;

using Tipo = FakeRespuesta::Tipo;

QString esc(const QString& s) { return s.toHtmlEscaped(); }

// Only the value is escaped; the name goes in as it stands. Nested markup therefore has to be
// joined around elem's result, because passing it as the value would turn its tags into text.
QString elem(const QString& nombre, const QString& valor)
{
    return u'<' + nombre + u'>' + esc(valor) + QStringLiteral("</") + nombre + u'>';
}

// AFIP's own time zone for every time it writes.
QString horaAfip(const QDateTime& t)
{
    // A fixed offset of three hours, with no daylight saving: 15:00 UTC is written as
    // 12:00:00.000-03:00. The instant stays the same, so a reader that honours the offset gets it
    // back exactly.
    return t.toOffsetFromUtc(-3 * 3600).toString(Qt::ISODateWithMs);
}

// The calendar day is the one at UTC-3, which differs from the UTC day late in the evening: 01:30
// UTC on the 2nd gives the 1st.
QString fechaAfip(const QDateTime& t, const char* formato = "yyyyMMdd")
{
    return t.toOffsetFromUtc(-3 * 3600).toString(QLatin1String(formato));
}

// Looks at direct children only and compares local names, so a client may use whatever prefix it
// likes. This needs documents parsed with namespace processing on, since localName is empty
// without it. With duplicates the first one wins; with none the result is a null element.
QDomElement hijo(const QDomElement& e, const QString& local)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (c.localName() == local) return c;
    return {};
}

// Follows a path such as "FeCAEReq/FeCabReq/PtoVta" one level at a time. A missing step yields a
// null element, so callers can ask for a deep path without checking each level.
QDomElement ruta(QDomElement e, const QString& camino)
{
    for (const QString& parte : camino.split(u'/')) {
        if (e.isNull()) break;
        e = hijo(e, parte);
    }
    return e;
}

// A missing element and an empty one both come back as an empty string; where the difference
// matters, use ruta and isNull, as anotarCampos does.
QString texto(const QDomElement& e, const QString& camino) { return ruta(e, camino).text().trimmed(); }

// The first element of the Body, null when the document is no SOAP envelope.
QDomElement operacionDe(const QDomDocument& doc)
{
    const QDomElement env = doc.documentElement();
    if (env.localName() != QLatin1String("Envelope")) return {};
    // No null check is needed on Body: the first child of a null element is again null, and its
    // localName is empty.
    return hijo(env, QStringLiteral("Body")).firstChildElement();
}

// The header is looked up under its lower-case key and its value compared with case. A request
// without the header, or with any other type, counts as SOAP 1.1.
bool esSoap12(const FakeAsiento& a)
{
    return a.cabeceras.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/soap+xml"));
}

QByteArray tipoContenido(const FakeAsiento& a)
{
    return esSoap12(a) ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";
}

// Both parts are inserted as raw XML, so they must arrive escaped and well formed. They are
// appended after arg() has run, so a "%1" inside them stays untouched. deformar searches for the
// literal "<soap:Body>" written here; change the prefix in both places.
QByteArray sobre(const FakeAsiento& a, const QString& cabecera, const QString& cuerpo)
{
    const QString ns = esSoap12(a) ? kSoap12 : kSoap11;
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                               "<soap:Envelope xmlns:soap=\"%1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">")
                    .arg(ns);
    if (!cabecera.isEmpty()) x += QStringLiteral("<soap:Header>") + cabecera + QStringLiteral("</soap:Header>");
    x += QStringLiteral("<soap:Body>") + cuerpo + QStringLiteral("</soap:Body></soap:Envelope>");
    return x.toUtf8();
}

// In SOAP 1.1 the code is the faultcode itself. SOAP 1.2 allows only a fixed set of top-level
// codes, so there it moves to the Subcode under a constant soap:Receiver. A code written with the
// "ns1:" prefix resolves to nsCodigo, which is declared on the same element.
Respuesta falla(const FakeAsiento& a, const QString& codigo, const QString& texto, const QString& nsCodigo)
{
    QString f;
    if (esSoap12(a)) {
        // One arg() call with three values replaces the markers in a single pass, so a fault text
        // that happens to contain "%1" is not expanded again.
        f = QStringLiteral("<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value><soap:Subcode>"
                           "<soap:Value xmlns:ns1=\"%1\">%2</soap:Value></soap:Subcode></soap:Code>"
                           "<soap:Reason><soap:Text xml:lang=\"es\">%3</soap:Text></soap:Reason></soap:Fault>")
                .arg(nsCodigo, esc(codigo), esc(texto));
    } else {
        f = QStringLiteral("<soap:Fault><faultcode xmlns:ns1=\"%1\">%2</faultcode><faultstring>%3</faultstring>"
                           "<detail/></soap:Fault>")
                .arg(nsCodigo, esc(codigo), esc(texto));
    }
    return {Respuesta::Accion::Responder, 500, tipoContenido(a), sobre(a, {}, f)};
}

// Shapes that are not a usable answer, made from the answer that would have been given.
Respuesta deformar(Respuesta r, Tipo t)
{
    // Applied even when the answer was a fault with status 500: the client sees success at the
    // HTTP level and has to notice the damage in the body.
    r.estado = 200;
    switch (t) {
    // Cut by bytes, rounding down: 1001 bytes become 500, which leaves the envelope without its
    // closing tags.
    case Tipo::Truncada: r.cuerpo.truncate(r.cuerpo.size() / 2); break;
    case Tipo::RaizIncorrecta:
        r.cuerpo = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body><h1>Servicio no disponible</h1></body></html>";
        break;
    case Tipo::CaracteresInvalidos: {
        // The 11 is the length of "<soap:Body>", so the control bytes land just inside the Body;
        // without that tag they go at the very start. XML 1.0 forbids these three characters, so a
        // conforming parser must reject the document.
        const qsizetype i = r.cuerpo.indexOf("<soap:Body>");
        r.cuerpo.insert(i < 0 ? 0 : i + 11, QByteArray("\x01\x02\x1b", 3));
        break;
    }
    default: break;
    }
    return r;
}

// Keep this in step with the cases in deformar. A type listed here without a case there would only
// have its status forced to 200.
bool esDeforme(Tipo t) { return t == Tipo::Truncada || t == Tipo::RaizIncorrecta || t == Tipo::CaracteresInvalidos; }

// The size has to be a multiple of 4, because the buffer is filled in 32-bit words and leftover
// bytes would stay zero. 384 bytes are 96 words and give 512 characters; 128 bytes give 172.
QString base64Azar(int bytes)
{
    QByteArray b(bytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(b.data()), bytes / 4);
    return QString::fromLatin1(b.toBase64());
}

// ---- WSAA ---------------------------------------------------------------------------------

Respuesta faltaWsaa(const FakeAsiento& a, const char* codigo, const char* texto)
{
    // The "ns1:" put in front must match the prefix that falla declares for the code's namespace.
    return falla(a, QLatin1String("ns1:") + QLatin1String(codigo), QString::fromUtf8(texto),
                 QStringLiteral("http://xml.apache.org/axis/"));
}

Respuesta faltaYaAutenticado(const FakeAsiento& a)
{
    return faltaWsaa(a, "coe.alreadyAuthenticated", "El CEE ya posee un TA valido para el acceso al WSN solicitado");
}

Respuesta faltaVencido(const FakeAsiento& a) { return faltaWsaa(a, "cms.cert.expired", "Certificado expirado"); }

Respuesta faltaNoAutorizado(const FakeAsiento& a)
{
    return faltaWsaa(a, "coe.notAuthorized", "Computador no autorizado a acceder al servicio");
}

// Builds the subject in a fixed order, whatever the order in the certificate. An attribute with
// several values is repeated and an absent one is left out, so the text may be shorter or even
// empty.
QString sujeto(const QSslCertificate& c)
{
    QStringList partes;
    const auto agregar = [&](QSslCertificate::SubjectInfo info, const char* clave) {
        for (const QString& v : c.subjectInfo(info)) partes << QLatin1String(clave) + u'=' + v;
    };
    agregar(QSslCertificate::SerialNumber, "SERIALNUMBER");
    agregar(QSslCertificate::CommonName, "CN");
    agregar(QSslCertificate::Organization, "O");
    agregar(QSslCertificate::CountryName, "C");
    return partes.join(QStringLiteral(", "));
}

// The ticket is a whole XML document carried as text inside loginCmsReturn, so the client must
// parse twice: first the envelope, then the string it contains. The uniqueId is a fresh random
// number below 2^31, not the one from the request.
Respuesta respuestaTicket(FakeAfip::Estado& e, const FakeAsiento& a, const FakeTicket& t, const QString& destino,
                          bool conCredenciales)
{
    QString ticket = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<loginTicketResponse version=\"1.0\"><header>")
        + elem(QStringLiteral("source"), QStringLiteral("CN=wsaahomo, O=AFIP, C=AR, SERIALNUMBER=CUIT 33693450239"))
        + elem(QStringLiteral("destination"), destino)
        + elem(QStringLiteral("uniqueId"), QString::number(QRandomGenerator::global()->bounded(1u << 31)))
        + elem(QStringLiteral("generationTime"), horaAfip(t.generado))
        + elem(QStringLiteral("expirationTime"), horaAfip(t.vence)) + QStringLiteral("</header>");
    if (conCredenciales)
        ticket += QStringLiteral("<credentials>") + elem(QStringLiteral("token"), t.token)
            + elem(QStringLiteral("sign"), t.sign) + QStringLiteral("</credentials>");
    ticket += QStringLiteral("</loginTicketResponse>\n");
    // Two encodings of the same text. In the CDATA form the ticket goes in unescaped; elem has
    // already turned every ">" in a value into "&gt;", so no value can close the section early. In
    // the other form the ticket's own tags are escaped, and its values a second time.
    const QString retorno = e.ticketEnCdata ? QStringLiteral("<![CDATA[") + ticket + QStringLiteral("]]>") : esc(ticket);
    const QString cuerpo = QStringLiteral("<loginCmsResponse xmlns=\"%1\"><loginCmsReturn>").arg(kWsaa) + retorno
        + QStringLiteral("</loginCmsReturn></loginCmsResponse>");
    return {Respuesta::Accion::Responder, 200, tipoContenido(a), sobre(a, {}, cuerpo)};
}

// Checks run from the outside in: signature, certificate dates, XML, service, times, and last the
// state left by earlier logins. The first failure decides the fault, and nothing is remembered
// until all have passed. Each value goes into the journal entry as soon as it is known, so a
// refused login still shows how far it got.
Respuesta loginCms(FakeAfip::Estado& e, FakeAsiento& a, const QDomElement& op, Tipo guion)
{
    const QString in0 = texto(op, QStringLiteral("in0"));
    a.campos.insert(QStringLiteral("in0"), in0);
    if (guion == Tipo::YaAutenticado) return faltaYaAutenticado(a);
    if (guion == Tipo::CertificadoVencido) return faltaVencido(a);

    // fromBase64 skips characters outside the alphabet by default, so line breaks in the text do
    // no harm, and junk shows up only as a failed verification.
    const QByteArray cms = QByteArray::fromBase64(in0.toLatin1());
    // The atomic counter gives each login its own file, firmante1.pem, firmante2.pem and so on, so
    // logins on different threads cannot read each other's signer.
    const QString firmante = QStringLiteral("firmante%1.pem").arg(++e.firmantes);
    const QString carpeta = e.pki.carpeta();
    QByteArray tra;
    QString error;
    // Signature and chain here; the validity window below, by the fake's own clock.
    const bool firmado = FakeAfipPki::correrOpenssl(
        carpeta, {"cms", "-verify", "-inform", "DER", "-CAfile", e.pki.afipCaFile(), "-purpose", "any", "-no_check_time",
                  "-signer", firmante},
        cms, &tra, &error);
    // The signer must be read before its file is removed, and the removal comes before the check
    // below so that a refused login leaves no file behind.
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(QDir(carpeta).filePath(firmante));
    QFile::remove(QDir(carpeta).filePath(firmante));
    if (!firmado || certs.isEmpty()) {
        a.campos.insert(QStringLiteral("error"), error);
        return faltaWsaa(a, "cms.bad", "CMS no es valido");
    }
    const QSslCertificate cert = certs.first();
    const QDateTime ahora = e.ahora();
    // A certificate whose validity has not begun gets the same fault as one that has run out.
    // Since ahora includes desfase, shifting the fake's clock is enough to reach either case.
    if (ahora > cert.expiryDate() || ahora < cert.effectiveDate()) return faltaVencido(a);
    static const QRegularExpression cuitRe(QStringLiteral("^CUIT (\\d{11})$"));
    // value(0) copes with a subject that has no serial number. On a mismatch captured(1) is empty,
    // and the login goes on until the service check; malformed XML is therefore reported ahead of
    // a missing CUIT.
    const QRegularExpressionMatch cuit = cuitRe.match(cert.subjectInfo(QSslCertificate::SerialNumber).value(0));
    a.campos.insert(QStringLiteral("cuit"), cuit.captured(1));

    QDomDocument doc;
    if (!doc.setContent(tra, true)) return faltaWsaa(a, "xml.bad", "No se pudo interpretar el XML");
    const QDomElement req = doc.documentElement();
    // The keys are paths below the request's root, such as "header/uniqueId". A missing element is
    // recorded as empty text, which the checks that follow refuse.
    for (const char* campo : {"header/uniqueId", "header/generationTime", "header/expirationTime", "service"})
        a.campos.insert(QLatin1String(campo), texto(req, QLatin1String(campo)));
    const QString uniqueId = a.campos.value(QStringLiteral("header/uniqueId"));
    const QDateTime generado = QDateTime::fromString(a.campos.value(QStringLiteral("header/generationTime")), Qt::ISODateWithMs);
    const QDateTime vence = QDateTime::fromString(a.campos.value(QStringLiteral("header/expirationTime")), Qt::ISODateWithMs);
    // Limits the length, not the value: one to ten digits, with no sign or spaces.
    static const QRegularExpression decimal(QStringLiteral("^\\d{1,10}$"));
    if (req.localName() != QLatin1String("loginTicketRequest") || !decimal.match(uniqueId).hasMatch()
        || !generado.isValid() || !vence.isValid())
        return faltaWsaa(a, "xml.bad", "No se pudo interpretar el XML");
    if (a.campos.value(QStringLiteral("service")) != QLatin1String("wsfe") || !cuit.hasMatch()) return faltaNoAutorizado(a);
    // Both limits are inclusive: a request generated exactly now, or expiring exactly now, is
    // still accepted.
    if (generado > ahora) return faltaWsaa(a, "xml.generationTime.invalid", "generationTime posee formato o dato inválido");
    if (vence < ahora) return faltaWsaa(a, "xml.expirationTime.expired", "expirationTime expiró");

    // The digest ties a ticket to one exact certificate, so a renewed certificate for the same
    // CUIT is not held back by the ticket of the old one.
    const QByteArray huella = cert.digest(QCryptographicHash::Sha256);
    FakeTicket t;
    {
        // One lock spans the duplicate checks and the recording. If it were released in between,
        // two equal logins at the same moment could both pass.
        QMutexLocker lock(&e.mutex);
        // The key uses the texts as received, so the same instant written with another offset
        // counts as a different request.
        const QString clave = uniqueId + u'|' + a.campos.value(QStringLiteral("header/generationTime"));
        if (e.solicitudesUsadas.contains(clave)) return faltaWsaa(a, "xml.uniqueId.repeated", "uniqueId repetido");
        // Refuses a second login while this certificate still has a live ticket. A ticket sent
        // without credentials is exempt here and is not stored below either, so it does not block
        // the next login.
        if (guion != Tipo::SinCredenciales && e.rechazarLoginRepetido) {
            for (const FakeTicket& previo : e.tickets)
                if (previo.certificado == huella && previo.servicio == QLatin1String("wsfe") && previo.vence > ahora)
                    return faltaYaAutenticado(a);
        }
        // Comes after the refusal above, so a request turned away as already authenticated does
        // not use up its uniqueId and may be sent again later.
        e.solicitudesUsadas.insert(clave);
        t.token = base64Azar(384);
        t.sign = base64Azar(128);
        t.servicio = QStringLiteral("wsfe");
        t.cuit = cuit.captured(1).toLongLong();
        t.certificado = huella;
        // The window opens a minute early. A login at 10:00:00 gives a ticket from 09:59:00 to
        // 22:00:00, which autorizado accepts at once.
        t.generado = ahora.addSecs(-60);
        t.vence = ahora.addSecs(kDuracionTicket);
        if (guion != Tipo::SinCredenciales) e.tickets.append(t);
    }
    return respuestaTicket(e, a, t, sujeto(cert), guion != Tipo::SinCredenciales);
}

// ---- WSFEv1 -------------------------------------------------------------------------------

QString mensajeError(int codigo)
{
    switch (codigo) {
    case 500: return QStringLiteral("Error interno de aplicación.");
    case 501: return QStringLiteral("Error interno de base de datos.");
    case 502: return QStringLiteral("Error interno de base de datos - Transacción activa.");
    case 600: return QStringLiteral("ValidacionDeToken: No validaron las fechas del token GenTime, ExpTime, NowUTC.");
    case 602: return QStringLiteral("No existen datos en nuestros registros para los parametros ingresados.");
    case 10016:
        return QStringLiteral("El numero o fecha del comprobante no se corresponde con el proximo a autorizar. "
                              "Consultar metodo FECompUltimoAutorizado.");
    case 10048:
        return QStringLiteral("El campo 'Importe Total' ImpTotal, debe ser igual a la suma de ImpTotConc + ImpNeto + "
                              "ImpOpEx + ImpTrib + ImpIVA.");
    case 10051: return QStringLiteral("El importe de IVA informado no corresponde a la alícuota y la base imponible.");
    case 10017: return QStringLiteral("Solo los comprobantes B por consumidor final pueden informar un rango.");
    case 10246: return QStringLiteral("Campo Condicion Frente al IVA del receptor es obligatorio.");
    // Codes without a text of their own, for instance one chosen by a test's script, still get a
    // message: 1234 gives "Error 1234."
    default: return QStringLiteral("Error %1.").arg(codigo);
    }
}

// An empty list gives no element at all rather than an empty one, so an approved detail carries no
// Observaciones. The codes keep the order in which they were found.
QString lista(const char* nombre, const char* item, const QList<int>& codigos)
{
    if (codigos.isEmpty()) return {};
    QString x = u'<' + QLatin1String(nombre) + u'>';
    for (int c : codigos)
        x += u'<' + QLatin1String(item) + u'>' + elem(QStringLiteral("Code"), QString::number(c))
            + elem(QStringLiteral("Msg"), mensajeError(c)) + QStringLiteral("</") + QLatin1String(item) + u'>';
    return x + QStringLiteral("</") + QLatin1String(nombre) + u'>';
}

QString errores(const QList<int>& c) { return lista("Errors", "Err", c); }

// The operation's name becomes part of the element names: FEDummy is answered with FEDummyResponse
// holding FEDummyResult. The name is not escaped, so it must have been recognised before coming
// here; resultado is raw XML and is joined after arg() has run.
Respuesta respuestaWsfe(FakeAfip::Estado& e, const FakeAsiento& a, const QString& op, const QString& resultado)
{
    const QString cabecera = QStringLiteral("<FEHeaderInfo xmlns=\"%1\">").arg(kFev1)
        + elem(QStringLiteral("ambiente"), QStringLiteral("HomologacionExterno - efa"))
        + elem(QStringLiteral("fecha"), horaAfip(e.ahora())) + elem(QStringLiteral("id"), QStringLiteral("6.1.0.0"))
        + QStringLiteral("</FEHeaderInfo>");
    const QString cuerpo = QStringLiteral("<%1Response xmlns=\"%2\"><%1Result>").arg(op, kFev1) + resultado
        + QStringLiteral("</%1Result></%1Response>").arg(op);
    return {Respuesta::Accion::Responder, 200, tipoContenido(a), sobre(a, cabecera, cuerpo)};
}

// Copies the request into the journal entry, and the handlers below read their parameters from
// there. The keys are therefore a contract between this method and them.
void anotarCampos(FakeAsiento& a, const QDomElement& op)
{
    static const char* const campos[] = {
        "Auth/Token", "Auth/Sign", "Auth/Cuit", "FeCAEReq/FeCabReq/CantReg", "FeCAEReq/FeCabReq/PtoVta",
        "FeCAEReq/FeCabReq/CbteTipo", "PtoVta", "CbteTipo", "FeCompConsReq/CbteTipo", "FeCompConsReq/CbteNro",
        "FeCompConsReq/PtoVta", "ClaseCmp"};
    for (const char* c : campos) {
        const QDomElement x = ruta(op, QLatin1String(c));
        // Dropping "FeCAEReq/" makes the key "FeCabReq/PtoVta", distinct from the plain "PtoVta"
        // of FECompUltimoAutorizado. An absent element is not inserted, which lets later lookups
        // fall back to their default "0"; an empty one is stored as empty text.
        if (!x.isNull()) a.campos.insert(QString::fromLatin1(c).remove(QStringLiteral("FeCAEReq/")), x.text().trimmed());
    }
    const QDomElement dets = ruta(op, QStringLiteral("FeCAEReq/FeDetReq"));
    // Adds one map per detail in document order. caeSolicitar pairs these maps with the elements
    // by position, so none may be skipped, not even an empty one.
    for (QDomElement d = dets.firstChildElement(); !d.isNull(); d = d.nextSiblingElement()) {
        QMap<QString, QString> det;
        // Keeps only fields without children. Groups such as Iva and Tributos would collapse into
        // one run of text; listaDe reads them from the XML instead.
        for (QDomElement c = d.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.firstChildElement().isNull()) det.insert(c.localName(), c.text().trimmed());
        a.detalles.append(det);
    }
}

// Turns a group into one map per item: an Iva with a single AlicIva of Id 5, BaseImp 100 and
// Importe 21 gives a list of one map with those three keys. A null parent gives an empty list, so
// an absent group needs no check.
QList<QMap<QString, QString>> listaDe(const QDomElement& padre)
{
    QList<QMap<QString, QString>> r;
    for (QDomElement item = padre.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        QMap<QString, QString> m;
        for (QDomElement c = item.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            m.insert(c.localName(), c.text().trimmed());
        r.append(m);
    }
    return r;
}

// Err 600 unless Auth carries a live ticket of this CUIT.
bool autorizado(FakeAfip::Estado& e, const FakeAsiento& a)
{
    const QString token = a.campos.value(QStringLiteral("Auth/Token"));
    const QString sign = a.campos.value(QStringLiteral("Auth/Sign"));
    const qint64 cuit = a.campos.value(QStringLiteral("Auth/Cuit")).toLongLong();
    const QDateTime ahora = e.ahora();
    // Taken here, so a caller must not already hold it: QMutex is not recursive and would
    // deadlock.
    QMutexLocker lock(&e.mutex);
    // Token and sign together pick the ticket, and the first match decides at once. With the right
    // pair but another CUIT the answer is no, without looking further. Both ends of the time
    // window are inclusive.
    for (const FakeTicket& t : e.tickets)
        if (t.token == token && t.sign == sign) return t.cuit == cuit && t.generado <= ahora && ahora <= t.vence;
    return false;
}

// A missing or unreadable amount counts as 0, so optional amounts may be left out of the sums.
double numero(const QMap<QString, QString>& m, const char* campo) { return m.value(QLatin1String(campo)).toDouble(); }

// -1 marks an unknown id. It cannot be 0, because id 3 is a real rate of zero; callers must test
// for less than zero.
double tasaIva(int id)
{
    switch (id) {
    case 3: return 0.0;
    case 4: return 0.105;
    case 5: return 0.21;
    case 6: return 0.27;
    case 8: return 0.05;
    case 9: return 0.025;
    default: return -1.0;
    }
}

// A refused detail passes empty cae and vto, which still appear as empty elements. Absent numeric
// fields are answered as "0", while an absent CbteFch stays blank.
QString detalleRespuesta(const QMap<QString, QString>& d, const QString& resultado, const QList<int>& obs,
                         const QString& cae, const QString& vto)
{
    QString x = QStringLiteral("<FECAEDetResponse>");
    for (const char* c : {"Concepto", "DocTipo", "DocNro", "CbteDesde", "CbteHasta"})
        x += elem(QLatin1String(c), d.value(QLatin1String(c), QStringLiteral("0")));
    x += elem(QStringLiteral("CbteFch"), d.value(QStringLiteral("CbteFch"))) + elem(QStringLiteral("Resultado"), resultado);
    x += lista("Observaciones", "Obs", obs);
    x += elem(QStringLiteral("CAE"), cae) + elem(QStringLiteral("CAEFchVto"), vto) + QStringLiteral("</FECAEDetResponse>");
    return x;
}

// cantReg is the number the caller handled, not the CantReg that the request announced.
QString cabeceraRespuesta(const FakeAsiento& a, const QString& fchProceso, int cantReg, const QString& resultado)
{
    return QStringLiteral("<FeCabResp>") + elem(QStringLiteral("Cuit"), a.campos.value(QStringLiteral("Auth/Cuit"), QStringLiteral("0")))
        + elem(QStringLiteral("PtoVta"), a.campos.value(QStringLiteral("FeCabReq/PtoVta"), QStringLiteral("0")))
        + elem(QStringLiteral("CbteTipo"), a.campos.value(QStringLiteral("FeCabReq/CbteTipo"), QStringLiteral("0")))
        + elem(QStringLiteral("FchProceso"), fchProceso) + elem(QStringLiteral("CantReg"), QString::number(cantReg))
        + elem(QStringLiteral("Resultado"), resultado) + elem(QStringLiteral("Reproceso"), QStringLiteral("N"))
        + QStringLiteral("</FeCabResp>");
}

// Fourteen digits: one from 1 to 9, since the upper bound is exclusive, and thirteen from 0 to 9.
// It is built as text, and the first digit keeps it at fourteen even if read as a number. Nothing
// here compares it with earlier ones.
QString caeNuevo()
{
    QString cae = QString::number(QRandomGenerator::global()->bounded(1, 10));
    for (int i = 0; i < 13; ++i) cae += QString::number(QRandomGenerator::global()->bounded(10));
    return cae;
}

// Handles the details one after another against the store, so each sees what was approved before
// it in the same request. All rules are checked for a detail and their codes collected; a single
// code is enough to refuse it, while the others can still pass.
QString caeSolicitar(FakeAfip::Estado& e, const FakeAsiento& a, const QDomElement& op, std::optional<FakeRespuesta> guion)
{
    const QDateTime ahora = e.ahora();
    const QString fchProceso = fechaAfip(ahora, "yyyyMMddHHmmss");
    const qint64 cuit = a.campos.value(QStringLiteral("Auth/Cuit")).toLongLong();
    const int ptoVta = a.campos.value(QStringLiteral("FeCabReq/PtoVta")).toInt();
    const int tipo = a.campos.value(QStringLiteral("FeCabReq/CbteTipo")).toInt();
    const QDomElement dets = ruta(op, QStringLiteral("FeCAEReq/FeDetReq"));
    int aprobados = 0;
    QString detalles;
    int i = 0;
    // The index advances in the loop header so that the continue for a refused detail also moves
    // it; otherwise elements and journal maps would drift apart.
    for (QDomElement de = dets.firstChildElement(); !de.isNull(); de = de.nextSiblingElement(), ++i) {
        const QMap<QString, QString>& d = a.detalles.value(i);
        QList<int> obs;
        // Only 10016 and 10048 get here from a script; atenderWsfe answers the other scripted
        // codes before calling this method. The code is added to each detail, so the whole request
        // is refused and nothing is stored.
        if (guion && guion->tipo == Tipo::Error) obs << guion->codigo;
        const qint64 desde = d.value(QStringLiteral("CbteDesde")).toLongLong();
        const qint64 hasta = d.value(QStringLiteral("CbteHasta")).toLongLong();
        // With 7 as the last number, only 8 is accepted. If 8 is refused for another reason it is
        // not stored, so a 9 in the same request gets 10016 as well.
        if (desde != e.store.ultimo(cuit, ptoVta, tipo) + 1) obs << 10016;
        const double suma = numero(d, "ImpTotConc") + numero(d, "ImpNeto") + numero(d, "ImpOpEx")
            + numero(d, "ImpTrib") + numero(d, "ImpIVA");
        // Allows a cent of difference; the 1e-9 keeps binary rounding from refusing exactly one
        // cent. For a sum of 121.00 a total of 121.01 passes and 121.02 does not.
        if (std::fabs(numero(d, "ImpTotal") - suma) > 0.01 + 1e-9) obs << 10048;
        const auto iva = listaDe(hijo(de, QStringLiteral("Iva")));
        for (const auto& alic : iva) {
            const double tasa = tasaIva(alic.value(QStringLiteral("Id")).toInt());
            // For id 5 and a base of 100 the expected amount is 21.00, with the same one-cent
            // margin. The loop stops at the first bad rate, so the code appears once however many
            // are wrong.
            if (tasa < 0 || std::fabs(numero(alic, "BaseImp") * tasa - numero(alic, "Importe")) > 0.01 + 1e-9) {
                obs << 10051;
                break;
            }
        }
        // A range such as 8 to 10 passes only for type 6 with DocTipo 99; otherwise both ends must
        // be equal. A range running backwards is refused for every type.
        if (hasta < desde || (hasta > desde && !(tipo == 6 && d.value(QStringLiteral("DocTipo")) == QLatin1String("99"))))
            obs << 10017;
        // Only the presence of the field is tested; its value is not looked at.
        if (e.exigirCondicionIva && !d.contains(QStringLiteral("CondicionIVAReceptorId"))) obs << 10246;
        if (!obs.isEmpty()) {
            detalles += detalleRespuesta(d, QStringLiteral("R"), obs, {}, {});
            continue;
        }
        FakeComprobante c;
        c.cuit = cuit;
        c.ptoVta = ptoVta;
        c.cbteTipo = tipo;
        c.campos = d;
        c.iva = iva;
        c.tributos = listaDe(hijo(de, QStringLiteral("Tributos")));
        c.cae = caeNuevo();
        c.caeFchVto = fechaAfip(ahora.addDays(10));
        c.fchProceso = fchProceso;
        e.store.agregar(c);
        ++aprobados;
        detalles += detalleRespuesta(d, QStringLiteral("A"), {}, c.cae, c.caeFchVto);
    }
    // Two approved out of three give "P". An empty request has 0 of 0 approved and would come out
    // as "A" here, which is why the next line forces "R" when there are no details.
    const QString resultado = aprobados == i ? QStringLiteral("A") : aprobados == 0 ? QStringLiteral("R") : QStringLiteral("P");
    return cabeceraRespuesta(a, fchProceso, i, i == 0 ? QStringLiteral("R") : resultado) + QStringLiteral("<FeDetResp>")
        + detalles + QStringLiteral("</FeDetResp>");
}

QString compConsultar(FakeAfip::Estado& e, const FakeAsiento& a)
{
    const auto c = e.store.comprobante(a.campos.value(QStringLiteral("Auth/Cuit")).toLongLong(),
                                       a.campos.value(QStringLiteral("FeCompConsReq/PtoVta")).toInt(),
                                       a.campos.value(QStringLiteral("FeCompConsReq/CbteTipo")).toInt(),
                                       a.campos.value(QStringLiteral("FeCompConsReq/CbteNro")).toLongLong());
    // Parameters that are missing or not numeric were read as 0, so they normally end here as
    // well, not in an error of their own.
    if (!c) return errores({602});
    // The detail fields in the order of the request type, then what AFIP adds.
    static const char* const campos[] = {"Concepto", "DocTipo", "DocNro", "CbteDesde", "CbteHasta", "CbteFch",
                                         "ImpTotal", "ImpTotConc", "ImpNeto", "ImpOpEx", "ImpTrib", "ImpIVA",
                                         "FchServDesde", "FchServHasta", "FchVtoPago", "MonId", "MonCotiz",
                                         "CanMisMonExt", "CondicionIVAReceptorId"};
    QString x = QStringLiteral("<ResultGet>");
    for (const char* campo : campos) {
        const QString n = QLatin1String(campo);
        // Repeats the text the client sent, without reformatting numbers, and leaves out fields
        // the request did not have.
        if (c->campos.contains(n)) x += elem(n, c->campos.value(n));
    }
    // Writes the fields in the given order, because a QMap would hand them out alphabetically. A
    // field not named in orden is dropped from the answer.
    const auto items = [](const char* nombre, const char* item, const QList<QMap<QString, QString>>& l,
                          std::initializer_list<const char*> orden) {
        if (l.isEmpty()) return QString();
        QString s = u'<' + QLatin1String(nombre) + u'>';
        for (const auto& m : l) {
            s += u'<' + QLatin1String(item) + u'>';
            for (const char* k : orden)
                if (m.contains(QLatin1String(k))) s += elem(QLatin1String(k), m.value(QLatin1String(k)));
            s += QStringLiteral("</") + QLatin1String(item) + u'>';
        }
        return s + QStringLiteral("</") + QLatin1String(nombre) + u'>';
    };
    x += items("Tributos", "Tributo", c->tributos, {"Id", "Desc", "BaseImp", "Alic", "Importe"});
    x += items("Iva", "AlicIva", c->iva, {"Id", "BaseImp", "Importe"});
    x += elem(QStringLiteral("Resultado"), c->resultado) + elem(QStringLiteral("CodAutorizacion"), c->cae)
        + elem(QStringLiteral("EmisionTipo"), QStringLiteral("CAE")) + elem(QStringLiteral("FchVto"), c->caeFchVto)
        + elem(QStringLiteral("FchProceso"), c->fchProceso) + elem(QStringLiteral("PtoVta"), QString::number(c->ptoVta))
        + elem(QStringLiteral("CbteTipo"), QString::number(c->cbteTipo)) + QStringLiteral("</ResultGet>");
    return x;
}

}  // namespace

// Parses the body on its own, apart from the handlers' parsing. Malformed XML and XML that is no
// envelope give the same empty result.
QString operacionSoap(const QByteArray& cuerpo)
{
    QDomDocument doc;
    if (!doc.setContent(cuerpo, true)) return {};
    return operacionDe(doc).localName();
}

Respuesta atenderWsaa(FakeAfip::Estado& e, FakeAsiento& a, const std::optional<FakeRespuesta>& guion)
{
    // A scripted delay does not alter the content, so from here on it counts as a normal answer.
    const Tipo t = guion && guion->tipo != Tipo::Demora ? guion->tipo : Tipo::Normal;
    // These three outcomes return before loginCms runs: no ticket is issued and the request's
    // uniqueId is not used up.
    if (t == Tipo::Cortar) return {Respuesta::Accion::Cortar, 0, {}, {}};
    if (t == Tipo::Cuerpo) return {Respuesta::Accion::Responder, 200, tipoContenido(a), guion->cuerpo};
    if (t == Tipo::FaultHttp500) return faltaWsaa(a, "cms.internal", "Error interno");
    QDomDocument doc;
    doc.setContent(a.cuerpo, true);
    const QDomElement op = operacionDe(doc);
    Respuesta r = op.localName() == QLatin1String("loginCms")
        ? loginCms(e, a, op, t)
        : falla(a, QStringLiteral("soapenv:Server.userException"), QStringLiteral("No such operation"), kSoap11);
    // Set only after loginCms has done its work. The ticket exists although the client may never
    // read it, so with rechazarLoginRepetido on, the retry is refused as already authenticated.
    // The same holds for the damaged answers below.
    if (t == Tipo::RespuestaPerdida) r.accion = Respuesta::Accion::ResponderYCortar;
    if (esDeforme(t)) r = deformar(r, t);
    r.fragmentada = t == Tipo::Fragmentada;
    return r;
}

Respuesta atenderWsfe(FakeAfip::Estado& e, FakeAsiento& a, const std::optional<FakeRespuesta>& guion)
{
    const Tipo t = guion && guion->tipo != Tipo::Demora ? guion->tipo : Tipo::Normal;
    QDomDocument doc;
    doc.setContent(a.cuerpo, true);
    const QDomElement op = operacionDe(doc);
    // Comes before the scripted outcomes, so the journal entry holds the request's fields even
    // when the connection is cut or a fixed body is returned.
    anotarCampos(a, op);
    if (t == Tipo::Cortar) return {Respuesta::Accion::Cortar, 0, {}, {}};
    if (t == Tipo::Cuerpo) return {Respuesta::Accion::Responder, 200, tipoContenido(a), guion->cuerpo};
    if (t == Tipo::FaultHttp500)
        return falla(a, QStringLiteral("soap:Server"), QStringLiteral("Server was unable to process request."), kSoap11);

    const QString nombre = op.localName();
    // An operation counts as a parameter list exactly when there is content for its name, so a new
    // list needs no entry in conocidas.
    const bool esLista = !listaParametros(nombre).isEmpty();
    static const QStringList conocidas = {QStringLiteral("FEDummy"), QStringLiteral("FECAESolicitar"),
                                          QStringLiteral("FECompUltimoAutorizado"), QStringLiteral("FECompConsultar")};
    if (!esLista && !conocidas.contains(nombre))
        return falla(a, QStringLiteral("soap:Client"),
                     QStringLiteral("Server did not recognize the value of HTTP Header SOAPAction: %1.")
                         .arg(a.cabeceras.value(QStringLiteral("soapaction"))),
                     kSoap11);

    QString resultado;
    // A scripted 10016 or 10048 on FECAESolicitar is left for caeSolicitar, which reports it as an
    // observation on each detail. Any other scripted error, say 501, goes into the Errors block
    // and the operation does not run.
    const bool errorGuion = t == Tipo::Error && !(nombre == QLatin1String("FECAESolicitar")
                                                  && (guion->codigo == 10016 || guion->codigo == 10048));
    // Tested first because FEDummy needs no ticket; a scripted error does not affect it either.
    if (nombre == QLatin1String("FEDummy")) {
        resultado = elem(QStringLiteral("AppServer"), QStringLiteral("OK")) + elem(QStringLiteral("DbServer"), QStringLiteral("OK"))
            + elem(QStringLiteral("AuthServer"), QStringLiteral("OK"));
    } else if (errorGuion || !autorizado(e, a)) {
        // A scripted error takes precedence over the ticket check, so the test gets its code even
        // with an invalid token; otherwise the reason is 600.
        const QString err = errores({errorGuion ? guion->codigo : 600});
        // Each operation keeps its usual fields next to the error: a zero CbteNro for the last
        // number, a header with "R" and no details for a CAE request. The rest return the errors
        // alone.
        if (nombre == QLatin1String("FECompUltimoAutorizado"))
            resultado = elem(QStringLiteral("PtoVta"), a.campos.value(QStringLiteral("PtoVta"), QStringLiteral("0")))
                + elem(QStringLiteral("CbteTipo"), a.campos.value(QStringLiteral("CbteTipo"), QStringLiteral("0")))
                + elem(QStringLiteral("CbteNro"), QStringLiteral("0")) + err;
        else if (nombre == QLatin1String("FECAESolicitar"))
            resultado = cabeceraRespuesta(a, fechaAfip(e.ahora(), "yyyyMMddHHmmss"), 0, QStringLiteral("R")) + err;
        else
            resultado = err;
    } else if (nombre == QLatin1String("FECAESolicitar")) {
        resultado = caeSolicitar(e, a, op, guion);
    } else if (nombre == QLatin1String("FECompUltimoAutorizado")) {
        const qint64 ultimo = e.store.ultimo(a.campos.value(QStringLiteral("Auth/Cuit")).toLongLong(),
                                             a.campos.value(QStringLiteral("PtoVta")).toInt(),
                                             a.campos.value(QStringLiteral("CbteTipo")).toInt());
        resultado = elem(QStringLiteral("PtoVta"), a.campos.value(QStringLiteral("PtoVta")))
            + elem(QStringLiteral("CbteTipo"), a.campos.value(QStringLiteral("CbteTipo")))
            + elem(QStringLiteral("CbteNro"), QString::number(ultimo));
    } else if (nombre == QLatin1String("FECompConsultar")) {
        resultado = compConsultar(e, a);
    } else {
        // Only the parameter lists are left at this point. Their content is already XML and must
        // not go through elem, which would escape its tags.
        resultado = QStringLiteral("<ResultGet>") + QString::fromUtf8(listaParametros(nombre)) + QStringLiteral("</ResultGet>");
    }
    Respuesta r = respuestaWsfe(e, a, nombre, resultado);
    // By now an approved invoice is in the store. A client that loses this answer can still find
    // it through FECompConsultar, and sending the same number again gets 10016.
    if (t == Tipo::RespuestaPerdida) r.accion = Respuesta::Accion::ResponderYCortar;
    if (esDeforme(t)) r = deformar(r, t);
    r.fragmentada = t == Tipo::Fragmentada;
    return r;
}

}  // namespace qx::fakeafip
