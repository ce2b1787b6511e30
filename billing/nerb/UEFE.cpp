/*
 * Issues electronic vouchers for invoices: posting a row of emisionNerb asks AFIP for its CAE and
 * stores the answer with the row. Facturar attaches the entity to an invoice, sends the pending
 * rows through validarLote, then inserts and posts; QueryAfterInsert fills the defaults and
 * QueryBeforePost talks to AFIP. A row without an answer may stay as "Pendiente" for a later
 * batch, and recuperarAnteriores brings in authorised vouchers the database lacks. FInternalEdit
 * marks the batch's own saves, FCAEValido a CAE in hand, FPostCompleto a stored row. setServicios
 * must have run before issuing.
 */
#include "billing/nerb/UEFE.h"

#include "billing/nerb/ULoteNerb.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UConfiguracionNerb.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/wsfeapi.h"
#include "billing/facturas/UEFactura.h"
#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Transaction.h"
#include "platform/net/SoapClient.h"
#include "platform/ui/Guard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QSet>
#include <algorithm>
#include <optional>
#include <cmath>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadFacturaE)

namespace {

// Borrowed, not owned: setServicios installs or clears it. Code that can do without the services
// tests it for null; the rest goes through clasificadores(), which throws.
EInvoiceServices* gServicios = nullptr;
// The certificate's expiry state, tested again once a day and whenever a key or certificate
// is registered or dropped.
int gEstadoCertificado = 0;
// When the state above was last worked out, in UTC, so a change of local time does not stretch or
// shorten the day it holds for.
QDateTime gCertificadoVisto;
// Called with the entity's row still open for editing, either after a failed post in Facturar or
// after a refusal in the batch. Its outcome is read from FPostCompleto, not from a return value.
TEntidadFacturaE::CompletarEnVentana gCompletar;

Field& addMoney(Query& q, const char* name, const char* label)
{
    Field& f = addField(q, name, FieldType::Float, 0, label);
    f.SetCurrency(true);
    return f;
}

// Rounds to cents, 2.346 to 2.35. The request's amounts pass through here before they are added up
// or compared.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// The two filters for sumaHijos. They split the invoice's IVA rows by factor: above zero the row
// counts as IVA, at zero or below as an exempt amount.
bool positivo(double f) { return f > 0; }
bool noPositivo(double f) { return f <= 0; }

// Also asked after a Post: a row that is still in Insert or Edit was not stored, even when no
// exception arrived.
bool editando(const DataSet& ds) { return ds.State() == DataSetState::Insert || ds.State() == DataSetState::Edit; }

// The hourglass for the scope, only where there is a screen.
struct Reloj {
    // Qt stacks override cursors, so the destructor may restore one only when this object has set
    // one. Without a GUI application it stays false and nothing is touched.
    bool puesto = false;
    Reloj()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            puesto = true;
        }
    }
    ~Reloj()
    {
        if (puesto) QGuiApplication::restoreOverrideCursor();
    }
};

const char* const kYaEmitida = "La factura ya ha sido emitida. No puede emitirse nuevamente";
const char* const kNoModificar = "No puede modificar una factura electrónica que ya posee CAE";
const char* const kNoEliminar =
    "No puede eliminarse una factura electrónica que ya posee CAE. Para anularla emita una nota de crédito";
const char* const kNoEliminarFactura =
    "No puede eliminarse una factura que ya posee CAE. Para anularla emita una nota de crédito";
const char* const kDocumentoInvalido = "El número de documento especificado no es válido para el tipo de documento seleccionado";
const char* const kCuitInvalido =
    "El número de CUIT ingresado no es válido.\rDebe tener 11 dígitos numéricos y, opcionalmente, dos separadores, en la 3° y 12° posición";

}  // namespace

static bool conCAE(DataSet& ds)
{
    // Null, empty and "Pendiente" count as no CAE. The guards on editing and deleting and the
    // retry of a failed insert rely on this one test.
    Field& cae = ds.FieldByName(QStringLiteral("cae"));
    return !cae.IsNull() && !cae.AsString().isEmpty() && cae.AsString() != QLatin1String("Pendiente");
}

// Shared by the entity's normal insert and by recuperarComprobante, which binds the parameters by
// name itself. A column added here has to be given a value there too.
const char* const TEntidadFacturaE::kInsertSQL =
    "INSERT INTO emisionNerb (factura,fechaemision,xml,cae,vtocae,tipo,tipovendido,puntodeventa,numero,fechadesde,fechahasta,"
    "vencimientopago,tipodocumento,numerodocumento,monto,opexentas,subtotal,iva,tributos,total) VALUES(:factura,:fechaemision,"
    ":xml,:cae,:vtocae,:tipo,:tipovendido,:puntodeventa,:numero,:fechadesde,:fechahasta,:vencimientopago,:tipodocumento,"
    ":numerodocumento,:monto,:opexentas,:subtotal,:iva,:tributos,:total)";
// An authorised voucher is never rewritten. A pending one completed in its window is stored
// with what was sent to AFIP, not only with the CAE AFIP gave for it.
const char* const TEntidadFacturaE::kModifySQL =
    "UPDATE emisionNerb SET numero = :numero, xml = :xml, cae = :cae, vtocae = :vtocae, fechaemision = :fechaemision, "
    "tipo = :tipo, tipovendido = :tipovendido, puntodeventa = :puntodeventa, fechadesde = :fechadesde, "
    "fechahasta = :fechahasta, vencimientopago = :vencimientopago, tipodocumento = :tipodocumento, "
    "numerodocumento = :numerodocumento, monto = :monto, opexentas = :opexentas, subtotal = :subtotal, iva = :iva, "
    "tributos = :tributos, total = :total WHERE factura = :Old_factura AND (cae IS NULL OR cae = '' OR cae = 'Pendiente')";
// Deleting keeps the row under the negated invoice number: the voucher of invoice 12 becomes -12.
// The count for invoice 12 then finds nothing, and the batch skips the row because it asks for
// factura > 0.
const char* const TEntidadFacturaE::kDeleteSQL = "UPDATE emisionNerb SET factura = -factura WHERE factura=:Old_factura";
// The same word is written out in several SQL texts of this file, so a change here has to be made
// in those as well.
const char* const TEntidadFacturaE::kPendiente = "Pendiente";
const char* const TEntidadFacturaE::kRecuperacionInterrumpida = "La recuperación se interrumpió por un problema de conexión con AFIP";

namespace {

// The start-up check. An idle call is a 0-ms shot armed again by the next event the
// application receives, so nothing spins while the program waits.
class Inicio : public QObject {
public:
    // Needs an application object, which the entity's constructor makes sure of through
    // hiloPrincipal(). Once the filter is on the application, events for its objects pass through
    // eventFilter and can arm the timer.
    Inicio()
    {
        FTimer.setSingleShot(true);
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { paso(); });
        QCoreApplication::instance()->installEventFilter(this);
        FTimer.start();
    }
    ~Inicio() override
    {
        // The application may already be gone when the last entity is destroyed at exit.
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    }
    void armar()
    {
        // A burst of events gives one shot, since an active timer is left alone. After parar()
        // nothing arms it again.
        if (!FParado && !FTimer.isActive()) FTimer.start();
    }
    void parar()
    {
        // Silences the object without deleting it. pararInicio uses this while paso() is still on
        // the stack, and paso() then disposes of the object itself.
        FParado = true;
        FTimer.stop();
        QCoreApplication::instance()->removeEventFilter(this);
    }
    // The entities alive since the check was enabled, in order of creation. The pointers are
    // borrowed; an entity takes itself out in its destructor.
    QList<TEntidadFacturaE*> instancias;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Timer events are left out because the shot's own event would otherwise arm the next one,
        // and the program would spin while idle. Returning false lets the event go on to its
        // receiver.
        if (o != &FTimer && e->type() != QEvent::Timer) armar();
        return false;
    }

private:
    void paso();
    QTimer FTimer;
    bool FParado = false;
};

// Exists while the start-up check is still to be done; inicioPendiente() just tests it for null.
Inicio* gInicio = nullptr;
bool gInicioHabilitado = false;
// Set once the check has found an entity to run the batch with. Entities created later then no
// longer register, until detenerInicio clears it.
bool gInicioServido = false;
int gAvisado = 1;  // the certificate state last told
QString gModulo;
TEntidadFacturaE::MostrarInfo gMostrarInfo;

bool hiloPrincipal()
{
    // The timer and the application's event filter have to live in the application's thread, so
    // entities created in other threads take no part.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// True while paso() runs the check, which tells pararInicio that the object is in use and must not
// be deleted on the spot.
bool gEnPaso = false;

void Inicio::paso()
{
    // Never inside an AFIP call that lets events through, nor under a modal window.
    if (qx::soapCallsInProgress() > 0) return;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::modalWindow()) return;
    // Without an entity there is nothing to run the check on. The next event arms the timer again.
    if (instancias.isEmpty()) return;
    gEnPaso = true;
    // What the batch raises is logged there and reaches the application's handler, once:
    // the hook has stopped by then.
    qx::Guarded([this] { instancias.first()->verificarInicio(); });
    gEnPaso = false;
    // Stopped during its own step: it goes once the step has returned.
    if (gInicio != this) deleteLater();
}

void pararInicio()
{
    Inicio* i = gInicio;
    // Cleared before the object is dealt with, so code that runs meanwhile sees the check as over,
    // and paso() can tell from it that it was stopped during its step.
    gInicio = nullptr;
    if (!i) return;
    if (gEnPaso) {
        i->parar();
        return;
    }
    delete i;
}

}  // namespace

TEntidadFacturaE::TEntidadFacturaE()
{
    // Registers when the check is enabled, has not been served and this is the main thread. The
    // first such entity creates the watcher.
    if (!gInicioHabilitado || gInicioServido || !hiloPrincipal()) return;
    if (!gInicio) gInicio = new Inicio();
    gInicio->instancias.append(this);
    gInicio->armar();
}

TEntidadFacturaE::~TEntidadFacturaE()
{
    if (!gInicio) return;
    // Must happen before the entity is gone, as paso() calls through the first pointer in the
    // list. When the last one leaves, the watcher goes too.
    gInicio->instancias.removeAll(this);
    if (gInicio->instancias.isEmpty()) pararInicio();
}

void TEntidadFacturaE::detenerInicio()
{
    pararInicio();
    // The module goes: a new load starts the check afresh.
    gInicioHabilitado = false;
    gInicioServido = false;
    gAvisado = 1;
    gMostrarInfo = nullptr;
    gModulo.clear();
}

bool TEntidadFacturaE::inicioPendiente() { return gInicio != nullptr; }

void TEntidadFacturaE::habilitarInicio(const QString& Modulo, MostrarInfo f)
{
    // Starts nothing by itself: entities constructed from now on register in their constructor. It
    // therefore has to be called before the entities that should serve the check exist.
    gInicioHabilitado = true;
    gModulo = Modulo;
    gMostrarInfo = std::move(f);
}

void TEntidadFacturaE::verificarInicio()
{
    // First tells the user about the certificate, then runs the pending batch on the first entity
    // that has an invoice as parent. With no such entity it returns with the watcher still in
    // place, so a later event tries again.
    if (!gServicios || !gInicio) return;
    const int estado = estadoCertificado();
    if (estado == 1) {
        // Back to valid, so the next warning of whatever kind is told once more.
        gAvisado = 1;
    } else if (estado != gAvisado) {
        // Once per state: a certificate renewed and then near its end again is told again.
        gAvisado = estado;
        const QString aviso = estado == 2   ? QStringLiteral("El certificado ha expirado, debe obtener uno nuevo")
                              : estado == 3 ? QStringLiteral("El certificado expirará en menos de 24 horas")
                                            : QString::fromUtf8("El certificado expirará en menos de 7 días");
        if (gMostrarInfo)
            gMostrarInfo(gModulo, aviso);
        else
            TDMwsaa::LogEvent(aviso);
    }
    // A copy, because the iterator is still used when pararInicio has stopped the watcher that
    // owns the list.
    const QList<TEntidadFacturaE*> vivas = gInicio->instancias;
    const auto servidora = std::find_if(vivas.cbegin(), vivas.cend(), [](TEntidadFacturaE* e) { return e->ParentEntity(); });
    if (servidora == vivas.cend()) return;
    TEntidadFacturaE* e = *servidora;
    // Marked as served and stopped before the batch: events let through during its calls to AFIP
    // cannot start it a second time.
    gInicioServido = true;
    pararInicio();
    // An expired certificate gets no request through, so the pending rows wait for a new one.
    if (estado == 2) return;
    try {
        e->validarLote();
    } catch (const qx::Abort&) {
        // An Abort is a silent stop and passes without an entry in the log; other failures are
        // logged and then go on to the caller.
        throw;
    } catch (const std::exception& x) {
        TDMwsaa::LogEvent(QStringLiteral("No se completó el lote de comprobantes pendientes: ") + QString::fromUtf8(x.what()));
        throw;
    }
}

void TEntidadFacturaE::setServicios(EInvoiceServices* Servicios)
{
    gServicios = Servicios;
    // State 0 means not tested. It is set when the services change and by the callback when
    // credentials change, which makes the next question go back to the certificate.
    gEstadoCertificado = 0;
    if (Servicios) Servicios->setAlCambiarCredenciales([] { gEstadoCertificado = 0; });
}

int TEntidadFacturaE::estadoCertificado()
{
    // Gives 1 for valid, 3 for expiring within a day, 4 within seven days and 2 for whatever else
    // the test answers, so an unforeseen result blocks issuing like an expired one. 0 comes back
    // when there are no services.
    if (!gServicios) return 0;
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    // Tested again after more than 86400 seconds, that is one day; exactly one day still uses the
    // kept state.
    if (gEstadoCertificado == 0 || !gCertificadoVisto.isValid() || gCertificadoVisto.secsTo(ahora) > 86400) {
        const ExpiracionCertificado e =
            gServicios->DMCSR().verificarExpiracionCertificado(!gServicios->ConfiguracionNerb().getEnProd());
        gEstadoCertificado = e == ExpiracionCertificado::ecValido      ? 1
                             : e == ExpiracionCertificado::ecExpiraEn1 ? 3
                             : e == ExpiracionCertificado::ecExpiraEn7 ? 4
                                                                       : 2;
        gCertificadoVisto = ahora;
    }
    return gEstadoCertificado;
}
EInvoiceServices* TEntidadFacturaE::servicios() { return gServicios; }
void TEntidadFacturaE::setCompletarEnVentana(CompletarEnVentana f) { gCompletar = std::move(f); }

TDMClasificadoresNerb& TEntidadFacturaE::clasificadores()
{
    // Throws instead of giving null, so callers use the reference without a test of their own.
    if (!gServicios) throw EEntityException(QStringLiteral("El servicio de factura electrónica no está disponible"));
    return gServicios->DMClasificadoresNerb();
}

void TEntidadFacturaE::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // configNerb and clasificadorNerb belong to the e-invoicing context, which makes them.
    Lista << QStringLiteral("CREATE TABLE emisionNerb (") << QStringLiteral("factura INTEGER NOT NULL,")
          << QStringLiteral("xml BLOB,") << QStringLiteral("fechaemision TIMESTAMP NOT NULL,")
          << QStringLiteral("cae VARCHAR(80) NOT NULL,") << QStringLiteral("vtocae VARCHAR(30),")
          << QStringLiteral("tipo INTEGER,") << QStringLiteral("tipovendido INTEGER,") << QStringLiteral("tipodocumento INTEGER,")
          << QStringLiteral("numerodocumento BIGINT,") << QStringLiteral("puntodeventa INTEGER,")
          << QStringLiteral("fechadesde TIMESTAMP,") << QStringLiteral("fechahasta TIMESTAMP,")
          << QStringLiteral("vencimientopago TIMESTAMP,") << QStringLiteral("monto DOUBLE PRECISION,")
          << QStringLiteral("opexentas DOUBLE PRECISION,") << QStringLiteral("subtotal DOUBLE PRECISION,")
          << QStringLiteral("iva DOUBLE PRECISION,") << QStringLiteral("tributos DOUBLE PRECISION,")
          << QStringLiteral("total DOUBLE PRECISION,") << QStringLiteral("numero BIGINT,")
          << QStringLiteral("PRIMARY KEY(factura,cae));");
}

void TEntidadFacturaE::initialize()
{
    TDecorableDataEntity::initialize();
    // The query reads the vouchers of one invoice number, given in :numero. That is why ubicar()
    // has to move the invoice first and then read this query again.
    Query->SQL() = {QStringLiteral("SELECT factura, xml,cae,fechaemision,vtocae,tipo,"),
                    QStringLiteral("tipovendido,tipodocumento,numerodocumento,fechadesde,"),
                    QStringLiteral("fechahasta,vencimientopago,total,monto,iva,tributos,"),
                    QStringLiteral("opexentas,subtotal,puntodeventa,numero"),
                    QStringLiteral("FROM emisionNerb WHERE factura = :numero")};
    qx::Query& q = *Query;
    addField(q, "factura", FieldType::Integer, 0, "Factura").SetVisible(false);
    addField(q, "xml", FieldType::Blob, 0, "xml").SetVisible(false);
    addField(q, "fechaemision", FieldType::DateTime, 0, "Fecha");
    // A change of type may split or join the IVA and takes another number; see QuerytipoChange.
    addField(q, "tipo", FieldType::Integer, 0, "Tipo").OnChange = [this](Field& f) { QuerytipoChange(f); };
    addField(q, "puntodeventa", FieldType::Integer, 0, "Punto de Venta");
    addField(q, "numero", FieldType::LargeInt, 0, "Número");
    addField(q, "tipovendido", FieldType::Integer, 0, "Concepto");
    addField(q, "fechadesde", FieldType::DateTime, 0, "Desde");
    addField(q, "fechahasta", FieldType::DateTime, 0, "Hasta");
    addField(q, "vencimientopago", FieldType::DateTime, 0, "Vencimiento Pago");
    addField(q, "tipodocumento", FieldType::Integer, 0, "Tipo Documento");
    addField(q, "numerodocumento", FieldType::LargeInt, 0, "Número Documento");
    // The amounts form a chain of change rules: monto and opexentas make subtotal, and subtotal,
    // iva and tributos make total. With monto 100, opexentas 20, iva 21 and tributos 3, subtotal
    // becomes 120 and total 144.
    addMoney(q, "monto", "Neto").OnChange = [this](Field& f) { QuerymontoChange(f); };
    addMoney(q, "opexentas", "Exento").OnChange = [this](Field& f) { QuerymontoChange(f); };
    Field& subtotal = addMoney(q, "subtotal", "Subtotal");
    // subtotal and total are results, so they are read-only for the user, and the rules write them
    // through EscribirCalculado.
    subtotal.SetReadOnly(true);
    subtotal.OnChange = [this](Field& f) { QueryivaChange(f); };
    addMoney(q, "iva", "IVA").OnChange = [this](Field& f) { QueryivaChange(f); };
    addMoney(q, "tributos", "Impuestos").OnChange = [this](Field& f) { QueryivaChange(f); };
    addMoney(q, "total", "Total").SetReadOnly(true);
    addField(q, "cae", FieldType::String, 80, "CAE").SetReadOnly(true);
    Field& vtocae = addField(q, "vtocae", FieldType::String, 30, "Fecha vto. CAE");
    vtocae.SetReadOnly(true);
    vtocae.OnGetText = [this](Field& f, QString& t, bool d) { QueryvtocaeGetText(f, t, d); };
    // A lookup field: it shows the invoice's numerador for the key kept in factura and is not a
    // column of emisionNerb, so it is missing from the SELECT above.
    Field& numerador = addField(q, "numerador", FieldType::Integer, 0, "Factura", FieldKind::Lookup);
    numerador.SetKeyFields(QStringLiteral("factura"));
    numerador.SetLookupKeyFields(QStringLiteral("numero"));
    numerador.SetLookupResultField(QStringLiteral("numerador"));
    QLookup->SQL() = {QStringLiteral("SELECT factura FROM emisionNerb WHERE factura=:factura")};

    Emitida = std::make_unique<SqlStatement>();
    // Counts rows in whatever state, pending ones included, so Facturada also answers yes for an
    // invoice that is still waiting for its CAE. ConCAE below counts authorised rows alone.
    Emitida->SetSQL({QStringLiteral("SELECT COUNT(*) FROM emisionNerb"), QStringLiteral("WHERE factura = :factura")});
    Pendientes = std::make_unique<SqlStatement>();
    // Ordered by point of sale and type so that the rows of one request lie together, and by
    // invoice within them. Negated rows are left out by factura > 0.
    Pendientes->SetSQL({QStringLiteral("SELECT factura,puntodeventa,tipo FROM emisionNerb"),
                        QStringLiteral("WHERE factura > 0 AND cae ="), QStringLiteral("'Pendiente'"),
                        QStringLiteral("ORDER BY puntodeventa,tipo,factura")});
    ConCAE = std::make_unique<SqlStatement>();
    ConCAE->SetSQL({QStringLiteral("SELECT COUNT(*) FROM emisionNerb WHERE factura = :factura AND cae <> 'Pendiente' AND cae <> ''")});
    ExisteNumero = std::make_unique<SqlStatement>();
    ExisteNumero->SetSQL({QStringLiteral("SELECT COUNT(*) FROM emisionNerb"), QStringLiteral("WHERE tipo = :tipo AND numero = :numero")});
}

void TEntidadFacturaE::DataModuleCreate()
{
    TDecorableDataEntity::DataModuleCreate();
    SetRelocateFields(QStringLiteral("factura"));
}

bool TEntidadFacturaE::ValidFilterParent(const EntityClass* Clazz) { return Clazz && Clazz->Clase() == QLatin1String("Factura"); }

void TEntidadFacturaE::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("fechaemision"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("cae"));
}

void TEntidadFacturaE::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                  QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index == 0) {
        KeyField = &Query->FieldByName(QStringLiteral("factura"));
        ShownField = &Query->FieldByName(QStringLiteral("numerador"));
        LookupClass = QStringLiteral("Factura");
        LookupKeyName = QStringLiteral("numero");
        LookupShownName = QStringLiteral("numerador");
    }
}

void TEntidadFacturaE::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    // The cascade of a deleted invoice: its voucher row is kept under the negated number, as
    // kDeleteSQL does for a voucher deleted by itself. BeforeParentUpdateRecord has turned down
    // invoices with a CAE before this.
    AddPrePosABM(QStringLiteral("Factura"),
                 QStringList{QStringLiteral("UPDATE emisionNerb SET"), QStringLiteral("factura = -factura"), QStringLiteral(" WHERE "),
                             QStringLiteral("factura = :Old_numero")},
                 UpdateKind::Delete, true);
}

void TEntidadFacturaE::Open()
{
    // Widened before the query reads the table. On later opens this costs one look in the set
    // AmpliarMontos keeps.
    AmpliarMontos(GetDatabase(), QStringLiteral("emisionNerb"),
                  {QStringLiteral("monto"), QStringLiteral("opexentas"), QStringLiteral("subtotal"), QStringLiteral("iva"),
                   QStringLiteral("tributos"), QStringLiteral("total")});
    TDecorableDataEntity::Open();
}

// ---------------------------------------------------------------------------------------------

TDataEntity* TEntidadFacturaE::factura() { return ParentEntity(); }

bool TEntidadFacturaE::claseRegistrada(const QString& Clase)
{
    // The entity's own broker comes first, the package-wide one when it has none. The answer tells
    // whether the installation has the optional "IVA" and "Impuestos" entities, which changes
    // where the amounts come from.
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    return broker && broker->EntityExists(Clase);
}

double TEntidadFacturaE::sumaHijos(const QString& Clase, bool (*Cuales)(double factor))
{
    // Adds up monto over the invoice's child rows of one class. A null filter takes all rows; with
    // a filter, rows count by their factor, and without that field none do. A missing child entity
    // or monto column gives 0. The child's cursor is left at the end.
    auto* f = dynamic_cast<TValidatedDataEntity*>(factura());
    TRelatedDataEntity* hijos = f ? f->getChildEntity(Clase) : nullptr;
    if (!hijos || !hijos->Query) return 0;
    if (!hijos->Active()) hijos->Open();
    DataSet& d = *hijos->Query;
    Field* factor = d.FindField(QStringLiteral("factor"));
    Field* monto = d.FindField(QStringLiteral("monto"));
    if (!monto) return 0;
    double suma = 0;
    for (d.First(); !d.Eof(); d.Next())
        if (!Cuales || (factor && Cuales(factor->AsFloat()))) suma += monto->AsFloat();
    return suma;
}

void TEntidadFacturaE::separarIVA(double Bruto, double f, double& Neto, double& Iva)
{
    // Iva is what remains after the rounded net, not a product, so both parts add up to the gross:
    // 100.00 at 0.21 gives 82.64 and 17.36. Bruto is taken by value, which lets a caller pass the
    // same variable as Bruto and Neto.
    Neto = round2(Bruto / (1.0 + f));
    Iva = round2(round2(Bruto) - Neto);
}

void TEntidadFacturaE::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    // Asked for first, so that without services the insert fails before a field is filled.
    TDMClasificadoresNerb& c = clasificadores();
    TDataEntity* inv = factura();
    if (!inv || !inv->Query) throw EEntityException(QStringLiteral("La factura electrónica requiere una factura"));
    const auto campo = [&DataSet](const char* n) -> Field& { return DataSet.FieldByName(QString::fromLatin1(n)); };
    const auto deFactura = [inv](const char* n) {
        Field* f = inv->Query->FindField(QString::fromLatin1(n));
        // A missing or null invoice field counts as 0, so the amounts can be added without further
        // tests.
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    bool ok = false;
    const int pv = gServicios->configNerb().getConfig(QStringLiteral("_puntodeventa")).trimmed().toInt(&ok);
    // A setting that is not a number becomes 0, which further down means asking for the point of
    // sale or taking 1.
    campo("puntodeventa").SetAsInteger(ok ? pv : 0);
    const TDateTime ahora = qx::Now();
    campo("fechaemision").SetAsDateTime(ahora);
    campo("factura").SetAsInteger(inv->Query->FieldByName(QStringLiteral("numero")).AsInteger());

    // The defaults are set as a whole; the type rule must not split them again.
    const int tipo = c.tipoFactura(inv->Query->FieldByName(QStringLiteral("tipo")).AsString());
    FPrevTipo = tipo;
    campo("tipo").SetAsInteger(tipo);
    double monto = deFactura("monto") + deFactura("descargo");
    campo("tipovendido").SetAsInteger(c.determinarConcepto());
    // These two stand when determinarDocumento finds nothing better for the customer; a null
    // customer is passed on as 0.
    int tipoDoc = 99;
    qint64 numeroDoc = 0;
    Field* cliente = inv->Query->FindField(QStringLiteral("cliente"));
    c.determinarDocumento(cliente && !cliente->IsNull() ? cliente->AsLargeInt() : 0, tipoDoc, numeroDoc);
    campo("tipodocumento").SetAsInteger(tipoDoc);
    campo("numerodocumento").SetAsLargeInt(numeroDoc);
    campo("fechadesde").SetAsDateTime(ahora);
    campo("fechahasta").SetAsDateTime(ahora);
    campo("vencimientopago").SetAsDateTime(ahora);
    campo("opexentas").SetAsFloat(0);
    // The row starts as pending. If it is stored without an answer from AFIP, the batch finds it
    // by this text.
    TEntidadFactura::EscribirCalculado(campo("cae"), Variant(QString::fromLatin1(kPendiente)));
    double iva = 0;
    // Types that show the IVA need it apart. Without an "IVA" entity the gross is split by the
    // default rate, so 121 at 0.21 becomes 100 and 21; with one, the sums come from its rows and
    // monto stays as it was.
    if (c.discriminaIVA(tipo)) {
        if (!claseRegistrada(QStringLiteral("IVA"))) {
            separarIVA(monto, c.factorIVA(c.determinarIVA()), monto, iva);
        } else {
            iva = sumaHijos(QStringLiteral("IVA"), positivo);
            campo("opexentas").SetAsFloat(sumaHijos(QStringLiteral("IVA"), noPositivo));
        }
    }
    campo("monto").SetAsFloat(monto);
    campo("iva").SetAsFloat(iva);
    campo("tributos").SetAsFloat(deFactura("impuestos"));
    // Called by hand to bring the visible fields in line with the type. As FPrevTipo already
    // equals the type, it neither splits the amounts nor takes a number.
    QuerytipoChange(campo("tipo"));
    // The point of sale has to be settled before the number, because siguienteNumero reads it from
    // the row.
    if (FDatoFaltante)
        pedirFaltantes();
    else if (campo("puntodeventa").AsInteger() == 0)
        campo("puntodeventa").SetAsInteger(1);
    // The number of the point of sale the row goes out with.
    campo("numero").SetAsLargeInt(siguienteNumero(tipo));
}

qint64 TEntidadFacturaE::siguienteNumero(int Tipo)
{
    const int pv = Query->FieldByName(QStringLiteral("puntodeventa")).AsInteger();
    // Numbers run by point of sale and type. A point of sale that is not positive is asked for as
    // 1.
    return clasificadores().determinarSiguienteComprobante(pv > 0 ? pv : 1, Tipo, false);
}

void TEntidadFacturaE::pedirFaltantes()
{
    if (!FDatoFaltante) return;
    DataSet& q = *Query;
    // Evaluated just before each question, so a field filled by an earlier answer, or recomputed
    // by the change rules, is not asked for.
    const auto cero = [&q](const char* n) {
        Field& f = q.FieldByName(QString::fromLatin1(n));
        return f.IsNull() || f.AsFloat() == 0;
    };
    const auto pedir = [&](const char* n) { FDatoFaltante(&q.FieldByName(QString::fromLatin1(n))); };
    if (cero("puntodeventa")) pedir("puntodeventa");
    const int td = q.FieldByName(QStringLiteral("tipodocumento")).AsInteger();
    // Type 99 without a number is asked about too, since that pair is the default for an
    // unidentified customer. The answer may bring the number with it, which is why numerodocumento
    // is tested after this.
    if (cero("tipodocumento") || (td == 99 && cero("numerodocumento"))) pedir("tipodocumento");
    if (cero("numerodocumento")) pedir("numerodocumento");
    // Parts come before results: opexentas may give a subtotal, and the amounts before total may
    // give the total, which makes those questions needless.
    for (const char* n : {"fechadesde", "fechahasta", "vencimientopago", "opexentas", "subtotal", "iva", "tributos", "total"})
        if (cero(n)) pedir(n);
}

void TEntidadFacturaE::QuerytipoChange(Field& Sender)
{
    DataSet& q = *Query;
    // Runs for a change by the user and once from QueryAfterInsert. Visibility is set in both
    // browsing and editing; amounts and number are touched only while the row is open and the
    // services are there.
    const int tipo = Sender.IsNull() ? 0 : Sender.AsInteger();
    q.FieldByName(QStringLiteral("iva")).SetVisible(tipo != 11);
    q.FieldByName(QStringLiteral("tributos")).SetVisible(tipo != 6 && tipo != 11);
    q.FieldByName(QStringLiteral("opexentas")).SetVisible(tipo != 6 && tipo != 11);
    if (!editando(q) || !gServicios) return;
    TDMClasificadoresNerb& c = clasificadores();
    const bool ahora = c.discriminaIVA(tipo);
    // Acts when the new type treats IVA differently from the previous one; a change between two
    // types of the same kind leaves the amounts alone. With an "IVA" entity the amounts come from
    // its rows and are not split here.
    if (!claseRegistrada(QStringLiteral("IVA")) && ahora != c.discriminaIVA(FPrevTipo)) {
        Field& monto = q.FieldByName(QStringLiteral("monto"));
        Field& iva = q.FieldByName(QStringLiteral("iva"));
        // At 0.21 a monto of 121 becomes 100 with iva 21, and going back joins them to 121 again.
        // Setting the fields sets off the rules for subtotal and total.
        if (ahora) {
            double neto = 0, parte = 0;
            separarIVA(monto.AsFloat(), c.factorIVA(c.determinarIVA()), neto, parte);
            monto.SetAsFloat(neto);
            iva.SetAsFloat(parte);
        } else {
            monto.SetAsFloat(round2(monto.AsFloat() + iva.AsFloat()));
            iva.SetAsFloat(0);
        }
    }
    // The type has its own run of numbers, so the number taken for the old one no longer applies.
    if (tipo != FPrevTipo) q.FieldByName(QStringLiteral("numero")).SetAsLargeInt(siguienteNumero(tipo));
    FPrevTipo = tipo;
}

void TEntidadFacturaE::QuerymontoChange(Field&)
{
    DataSet& q = *Query;
    // Writing subtotal sets off QueryivaChange in turn, which brings total up to date.
    TEntidadFactura::EscribirCalculado(
        q.FieldByName(QStringLiteral("subtotal")),
        Variant(q.FieldByName(QStringLiteral("monto")).AsFloat() + q.FieldByName(QStringLiteral("opexentas")).AsFloat()));
}

void TEntidadFacturaE::QueryivaChange(Field&)
{
    DataSet& q = *Query;
    const auto v = [&q](const char* n) { return q.FieldByName(QString::fromLatin1(n)).AsFloat(); };
    TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("total")), Variant(v("subtotal") + v("iva") + v("tributos")));
}

void TEntidadFacturaE::QueryvtocaeGetText(Field& Sender, QString& Text, bool DisplayText)
{
    Text.clear();
    // An edit control gets an empty text, as AFIP's date is not meant to be typed.
    if (!DisplayText || Sender.IsNull()) return;
    const QString s = Sender.AsString().trimmed();
    if (s.size() < 8) {
        Text = s;
        return;
    }
    const QChar sep = GlobalFormatSettings()->DateSeparator;
    // AFIP sends year, month and day run together: "20240315" is shown as 15/03/2024 where the
    // separator is a slash. Shorter texts are shown as they came.
    Text = s.mid(6, 2) + sep + s.mid(4, 2) + sep + s.left(4);
}

void TEntidadFacturaE::QueryAfterScroll(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterScroll(DataSet);
    // The service dates matter for a concept above 1; llenarDetalle sends them by the same test.
    const bool servicios = DataSet.FieldByName(QStringLiteral("tipovendido")).AsInteger() > 1;
    DataSet.FieldByName(QStringLiteral("fechadesde")).SetVisible(servicios);
    DataSet.FieldByName(QStringLiteral("fechahasta")).SetVisible(servicios);
}

void TEntidadFacturaE::QueryBeforeEdit(DataSet& DataSet)
{
    // The row whose post failed with the CAE in hand is not stored yet: it stays open.
    const bool sinGuardar = FCAEValido && DataSet.RecordUpdateStatus() == UpdateStatus::Inserted;
    if (conCAE(DataSet) && !sinGuardar) {
        MessageDlg(QString::fromUtf8(kNoModificar), TMsgDlgType::mtError, mbOK);
        throw Abort();
    }
    TDecorableDataEntity::QueryBeforeEdit(DataSet);
}

void TEntidadFacturaE::QueryBeforeDelete(DataSet& DataSet)
{
    // A credit note voids an authorised voucher; the voucher stays with its invoice.
    if (conCAE(DataSet)) {
        MessageDlg(QString::fromUtf8(kNoEliminar), TMsgDlgType::mtError, mbOK);
        throw Abort();
    }
    TDecorableDataEntity::QueryBeforeDelete(DataSet);
}

void TEntidadFacturaE::QueryBeforePost(DataSet& DataSet)
{
    // Returning from this method lets the row be stored, with its CAE or as pending; throwing
    // Abort keeps it out. Every abort raised here sets FPostAbortado first, by which Facturar
    // knows the matter is decided and opens no completion window.
    FNuevoComprobante = false;
    // A new post by the user gets its one retry in QueryUpdateError again; an internal post leaves
    // the mark as it is.
    if (!FInternalEdit) FReintento = false;
    // Nothing is sent for the batch's own saves, nor when a CAE is already in hand: a post
    // repeated after a failed save would otherwise ask AFIP for a second voucher for the same
    // sale.
    if (FInternalEdit || FCAEValido || !gServicios) {
        TDecorableDataEntity::QueryBeforePost(DataSet);
        return;
    }
    // With an expired certificate no request is tried. A yes stores the row as pending, a no drops
    // it.
    if (estadoCertificado() == 2) {
        if (MessageDlg(QString::fromUtf8("No pueden emitirse comprobantes con un certificado expirado.\r¿Desea conservar la "
                                         "información para la obtención diferida del CAE?"),
                       TMsgDlgType::mtConfirmation, mbYes | mbNo)
            != mrYes) {
            FPostAbortado = true;
            throw Abort();
        }
        TDecorableDataEntity::QueryBeforePost(DataSet);
        return;
    }
    FPostCompleto = false;
    FPostAbortado = false;
    FCAEValido = false;
    FResponse.clear();
    TDMClasificadoresNerb& c = clasificadores();
    wsfe::FEAuthRequest auth;
    wsfe::FECAERequest pedido;
    // Empty stands for no usable answer. The steps below empty it on failures of the link and on
    // AFIP's passing errors, and what is left at the end decides between storing, refusing and
    // waiting.
    std::optional<wsfe::FECAEResponse> respuesta;
    const auto tomar = [](QString& t, const char* texto, const std::exception& e) {
        t = QString::fromUtf8(texto) + QString::fromUtf8(e.what());
        TDMwsaa::LogEvent(t);
    };
    QString falla;
    // Building the request is local: its failures are shown and the post stops.
    pedido.FeCabReq.CantReg = 1;
    pedido.FeCabReq.PtoVta = DataSet.FieldByName(QStringLiteral("puntodeventa")).AsInteger();
    pedido.FeCabReq.CbteTipo = DataSet.FieldByName(QStringLiteral("tipo")).AsInteger();
    wsfe::FECAEDetRequest detalle;
    try {
        llenarDetalle(detalle, pedido.FeCabReq.CbteTipo);
    } catch (const std::exception& e) {
        tomar(falla, "No se pudo armar el pedido de CAE: ", e);
        FPostAbortado = true;
        MessageDlg(falla, TMsgDlgType::mtError, mbOK);
        throw Abort();
    }
    // A total above the limit for this type and document goes out as one range of numbers. A limit
    // of 0 or less means there is none.
    const double limite = c.montoLimite(pedido.FeCabReq.CbteTipo, detalle.DocTipo);
    if (limite > 0 && detalle.ImpTotal > limite) {
        // Whole cents: an exact multiple of the limit uses exactly that many numbers.
        const qint64 total = qRound64(detalle.ImpTotal * 100), tope = qRound64(limite * 100);
        // Division rounded up: a total of 2500.00 with a limit of 1000.00 gives (250000 + 99999) /
        // 100000 = 3 numbers, while exactly 2000.00 gives 2. CbteHasta is then CbteDesde plus n -
        // 1, so 105 becomes the range 105 to 107.
        const qint64 n = (total + tope - 1) / tope;
        if (n > c.cantidadLimite(pedido.FeCabReq.CbteTipo, detalle.DocTipo)
            && MessageDlg(QString::fromUtf8("El monto facturado requiere más comprobantes agrupados de los que se han configurado "
                                            "como cantidad máxima. ¿Desea facturar de todas formas?"),
                          TMsgDlgType::mtConfirmation, mbYes | mbNo)
                   != mrYes) {
            FPostAbortado = true;
            throw Abort();
        }
        detalle.CbteHasta = detalle.CbteDesde + n - 1;
    }
    pedido.FeDetReq = {detalle};
    // Tells a request that left and got no answer from one that was not sent. In the first case
    // AFIP may hold a voucher, so it is asked about before the row is given up.
    bool enviado = false;
    std::unique_ptr<ServiceSoap> servicio;
    // Sends the request in its present state. Login and service are made on the first call and
    // reused, so the second call after a renumbering sends again over the same connection.
    // Failures end up as an empty respuesta, not as exceptions.
    const auto enviar = [&] {
        try {
            if (!servicio) {
                c.validarAuth(auth);
                servicio = GetServiceSoap(false, {}, nullptr, [this](const QString& m, const QByteArray& r) { guardarRespuesta(m, r); });
                if (!servicio) throw qx::Exception(QStringLiteral("No se puede obtener acceso al servicio de factura electrónica"));
            }
            respuesta = servicio->FECAESolicitar(auth, pedido);
            anotarEventos(respuesta->Events);
        } catch (const qx::SoapError& e) {
            tomar(falla, "Sin respuesta de AFIP al pedir el CAE: ", e);
            enviado = e.requestSent();
            respuesta.reset();
        } catch (const std::exception& e) {
            tomar(falla, "Sin respuesta de AFIP al pedir el CAE: ", e);
            respuesta.reset();
        }
    };
    enviar();
    if (respuesta && respuesta->FeCabResp.Resultado != QLatin1String("A") && tiene10016(*respuesta)) {
        // Another workstation took the number. AFIP's vouchers after it may be this very sale
        // (an answer lost earlier): adopt it; only when none is, send once more renumbered.
        wsfe::FECAEDetRequest& d = pedido.FeDetReq.first();
        const int pv = pedido.FeCabReq.PtoVta, tipo = pedido.FeCabReq.CbteTipo;
        bool consultado = false;
        try {
            // AFIP's own last number; the classifiers' would fall back on the database.
            const wsfe::FERecuperaLastCbteResponse u = servicio->FECompUltimoAutorizado(auth, pv, tipo);
            if (!u.Errors.isEmpty()) throw qx::Exception(u.Errors.first().Msg);
            const qint64 ultimo = u.CbteNro;
            c.determinarSiguienteComprobante(pv, tipo, true);
            consultado = true;
            // Numbers from the one sent up to AFIP's last that no row here holds could be this
            // sale. They are tried from the newest down, 20 at most: with 105 sent, 108 as the
            // last and 107 stored, the order is 108, 106, 105.
            const QSet<qint64> tomados = numerosTomados(pv, tipo, d.CbteDesde, ultimo);
            QList<qint64> candidatos;
            for (qint64 n = ultimo; n >= d.CbteDesde && n > 0 && candidatos.size() < 20; --n)
                if (!tomados.contains(n)) candidatos << n;
            for (qint64 n : candidatos) {
                wsfe::FECompConsultaReq q{tipo, n, pv};
                const wsfe::FECompConsultaResponse r = servicio->FECompConsultar(auth, q);
                // One lookup without a result stops the search. Renumbering on half an answer
                // could issue the sale twice.
                if (!r.Errors.isEmpty() || !r.ResultGet) throw qx::Exception(QStringLiteral("consulta sin resultado"));
                // The detail is moved to the candidate's number with its width kept, so coincide()
                // compares the size of the range and not where it lies.
                wsfe::FECAEDetRequest x = d;
                x.CbteDesde = n;
                x.CbteHasta = n + (d.CbteHasta - d.CbteDesde);
                if (coincide(*r.ResultGet, x)) {
                    adoptar(*r.ResultGet, pedido.FeCabReq);
                    TDecorableDataEntity::QueryBeforePost(DataSet);
                    return;
                }
            }
            // The range keeps its width behind AFIP's last number: 105 to 107 with 110 as the last
            // becomes 111 to 113. The row's numero follows, so the row and the request agree.
            const qint64 ancho = d.CbteHasta - d.CbteDesde;
            d.CbteDesde = ultimo + 1;
            d.CbteHasta = d.CbteDesde + ancho;
            DataSet.FieldByName(QStringLiteral("numero")).SetAsLargeInt(d.CbteDesde);
        } catch (const std::exception& e) {
            // Without AFIP's view of the numbers nothing is renumbered: the row waits.
            TDMwsaa::LogEvent(QStringLiteral("No se pudo verificar el número tomado (10016): ") + QString::fromUtf8(e.what()));
            consultado = false;
        }
        // The refusal for a taken number must not be read below as a final one. Without a second
        // sending, the row goes the way of a missing answer.
        respuesta.reset();
        if (consultado) enviar();
    }
    if (enviado && servicio) {
        // AFIP may have authorised what it never answered: ask for that number before
        // anything else, and never drop a row AFIP may hold a CAE for.
        if (adoptarConsultado(*servicio, auth, pedido.FeCabReq, pedido.FeDetReq.first())) {
            TDecorableDataEntity::QueryBeforePost(DataSet);
            return;
        }
        TDMwsaa::LogEvent(QStringLiteral("Respuesta perdida: el comprobante %1-%2-%3 queda pendiente")
                              .arg(pedido.FeCabReq.CbteTipo)
                              .arg(pedido.FeCabReq.PtoVta)
                              .arg(pedido.FeDetReq.first().CbteDesde));
        MessageDlg(QString::fromUtf8("No se recibió la respuesta de AFIP. El comprobante queda pendiente y su CAE se obtendrá en lote"),
                   TMsgDlgType::mtInformation, mbOK);
        TDecorableDataEntity::QueryBeforePost(DataSet);
        return;
    }
    QStringList mensajes;
    if (respuesta) {
        // Code 600 also drops the login ticket, so the next call has to obtain a new one instead
        // of repeating the refused one.
        for (const wsfe::Err& e : respuesta->Errors)
            if (e.Code == 600) gServicios->DMwsaa().invalidarTicket(gServicios->configNerb());
        // With these codes the request itself was not judged. Treating them as no answer allows
        // the row to be kept as pending, where a real refusal would drop it.
        const bool transitorio = std::any_of(respuesta->Errors.cbegin(), respuesta->Errors.cend(), [](const wsfe::Err& e) {
            return e.Code == 500 || e.Code == 501 || e.Code == 502 || e.Code == 600;
        });
        if (transitorio) {
            TDMwsaa::LogEvent(QStringLiteral("AFIP no pudo atender el pedido de CAE: ") + respuesta->Errors.first().Msg);
            respuesta.reset();
        }
    }
    if (respuesta && respuesta->FeCabResp.Resultado == QLatin1String("A") && !respuesta->FeDetResp.isEmpty()) {
        const wsfe::FECAEDetResponse& d = respuesta->FeDetResp.first();
        // Set before the row is saved. If the save fails, this flag makes QueryUpdateError try
        // again, keeps a repeated post from asking for another CAE, and has QueryAfterCancel look
        // for the voucher at AFIP.
        FCAEValido = true;
        FNuevoComprobante = true;
        DataSet.FieldByName(QStringLiteral("xml")).SetAsBytes(FResponse);
        DataSet.FieldByName(QStringLiteral("numero")).SetAsLargeInt(d.CbteDesde);
        TEntidadFactura::EscribirCalculado(DataSet.FieldByName(QStringLiteral("cae")), Variant(d.CAE));
        TEntidadFactura::EscribirCalculado(DataSet.FieldByName(QStringLiteral("vtocae")), Variant(d.CAEFchVto));
        // Moving the classifiers' count on is a convenience. A failure there must not cost the row
        // the CAE it has just received.
        try {
            c.comprobantesGenerados(pedido.FeCabReq.PtoVta, respuesta->FeCabResp.CbteTipo, TDMClasificadoresNerb::numerosUsados(respuesta->FeDetResp));
        } catch (const std::exception&) {
        }
        TDecorableDataEntity::QueryBeforePost(DataSet);
        return;
    }
    if (respuesta) {
        // General errors come first; the remarks on the voucher itself are shown when there are
        // none.
        for (const wsfe::Err& e : respuesta->Errors) mensajes << e.Msg;
        if (mensajes.isEmpty() && !respuesta->FeDetResp.isEmpty())
            for (const wsfe::Obs& o : respuesta->FeDetResp.first().Observaciones) mensajes << o.Msg;
    }
    if (!mensajes.isEmpty()) {
        // AFIP refused it: nothing is stored.
        FPostAbortado = true;
        MessageDlg(mensajes.join(QLatin1Char('\r')), TMsgDlgType::mtError, mbOK);
        throw Abort();
    }
    // No answer: pending, or not, as the user and the settings say.
    const QString conservar = QString::fromUtf8("\r¿Desea conservar la información para la obtención diferida del CAE?");
    const auto preguntar = [this](const QString& texto) {
        if (MessageDlg(texto, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
            FPostAbortado = true;
            throw Abort();
        }
    };
    TDMwsaa& wsaa = gServicios->DMwsaa();
    // The known causes of a failed login are asked about with their own text. A yes keeps the row
    // for now, but the setting read below still has its say.
    if (!wsaa.getTVal()) {
        const QString error = wsaa.ultimoError();
        if (!error.isEmpty())
            preguntar(QString::fromUtf8("Se ha producido un error en la comunicación con los servicios de AFIP: %1.").arg(error) + conservar);
        else if (wsaa.timeOff())
            preguntar(QString::fromUtf8("Se ha producido un error en la conexión con AFIP que requiere al menos 1 minuto sin actividad.")
                      + conservar);
    }
    // The setting for working without a connection: give up the row, ask once more, or store it as
    // pending without a question.
    switch (gServicios->ConfiguracionNerb().getSinConexion()) {
    case TComportamientoNerb::nerbCAbortar:
        FPostAbortado = true;
        throw Abort();
    case TComportamientoNerb::nerbCPreguntar:
        preguntar(QString::fromUtf8("No se puede establecer conexión con el servicio de AFIP.") + conservar);
        break;
    case TComportamientoNerb::nerbCContinuar:
        break;
    }
    TDecorableDataEntity::QueryBeforePost(DataSet);
}

bool TEntidadFacturaE::adoptarConsultado(ServiceSoap& Servicio, const wsfe::FEAuthRequest& Auth, const wsfe::FECAECabRequest& Cab,
                                         const wsfe::FECAEDetRequest& Det)
{
    // Looks up the number that was sent and takes AFIP's voucher when it matches the request.
    // Failed lookups, errors and mismatches give false, by which the caller leaves the row
    // pending. A number of 0 or less cannot be asked for.
    if (Det.CbteDesde <= 0) return false;
    wsfe::FECompConsultaResponse r;
    try {
        wsfe::FECompConsultaReq q;
        q.CbteTipo = Cab.CbteTipo;
        q.PtoVta = Cab.PtoVta;
        q.CbteNro = Det.CbteDesde;
        r = Servicio.FECompConsultar(Auth, q);
    } catch (const std::exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("No se pudo consultar el comprobante enviado: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!r.Errors.isEmpty() || !r.ResultGet) return false;
    if (!coincide(*r.ResultGet, Det)) return false;
    adoptar(*r.ResultGet, Cab);
    return true;
}

void TEntidadFacturaE::adoptar(const wsfe::FECompConsResponse& v, const wsfe::FECAECabRequest& Cab)
{
    DataSet& q = *Query;
    // Fills the open row from AFIP's voucher and does not post it: the caller goes on with the
    // post it is in. With FCAEValido set, the row is handled from here like one authorised at
    // once.
    FCAEValido = true;
    FNuevoComprobante = true;
    // FResponse holds the answer to the last call, which is here the lookup that found the
    // voucher.
    q.FieldByName(QStringLiteral("xml")).SetAsBytes(FResponse);
    q.FieldByName(QStringLiteral("numero")).SetAsLargeInt(v.CbteDesde);
    TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("cae")), Variant(v.CodAutorizacion));
    TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("vtocae")), Variant(v.FchVto));
    try {
        // The count moves on by the width of the range: 105 to 107 are three numbers.
        clasificadores().comprobantesGenerados(Cab.PtoVta, Cab.CbteTipo, v.CbteHasta - v.CbteDesde + 1);
    } catch (const std::exception&) {
    }
}

bool TEntidadFacturaE::tiene10016(const wsfe::FECAEResponse& r)
{
    // The code may come as a general error or as a remark on the voucher; the remarks are looked
    // at when there are no general errors.
    const QList<wsfe::Err>* lista = &r.Errors;
    if (lista->isEmpty() && !r.FeDetResp.isEmpty()) lista = &r.FeDetResp.first().Observaciones;
    return std::any_of(lista->cbegin(), lista->cend(), [](const wsfe::Err& e) { return e.Code == 10016; });
}

QSet<qint64> TEntidadFacturaE::numerosTomados(int PtoVta, int Tipo, qint64 Desde, qint64 Hasta)
{
    QSet<qint64> r;
    SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
    st.SetSQL({QStringLiteral("SELECT numero FROM emisionNerb WHERE puntodeventa = :pv AND tipo = :tipo AND numero BETWEEN :desde AND :hasta")});
    st.ParamByName(QStringLiteral("pv")).SetAsInteger(PtoVta);
    st.ParamByName(QStringLiteral("tipo")).SetAsInteger(Tipo);
    st.ParamByName(QStringLiteral("desde")).SetAsInt64(Desde);
    st.ParamByName(QStringLiteral("hasta")).SetAsInt64(Hasta);
    st.ExecQuery();
    // Both bounds belong to the range asked for, and what comes back are the numbers the rows are
    // stored under.
    for (; !st.Eof(); st.Next()) r.insert(st.Field(0).AsInt64());
    st.Close();
    return r;
}

bool TEntidadFacturaE::coincide(const wsfe::FECompConsResponse& v, const wsfe::FECAEDetRequest& d)
{
    // Amounts may differ by one cent; the small addition keeps an exact cent from failing through
    // binary rounding.
    const auto cerca = [](double a, double b) { return std::abs(a - b) < 0.01 + 1e-9; };
    // A voucher is taken for the sale when it has an authorisation and agrees in document, date,
    // concept, amounts and width of range. The number is not compared: the callers choose which
    // number to ask for.
    return !v.CodAutorizacion.isEmpty() && v.DocTipo == d.DocTipo && v.DocNro == d.DocNro && v.CbteFch == d.CbteFch
        && v.Concepto == d.Concepto && cerca(v.ImpTotal, d.ImpTotal) && cerca(v.ImpNeto, d.ImpNeto) && cerca(v.ImpIVA, d.ImpIVA)
        && v.CbteHasta - v.CbteDesde == d.CbteHasta - d.CbteDesde;
}

void TEntidadFacturaE::llenarDetalle(wsfe::FECAEDetRequest& d, int CbteTipo)
{
    DataSet& q = *Query;
    const auto f = [&q](const char* n) -> Field& { return q.FieldByName(QString::fromLatin1(n)); };
    const auto fecha = [](const Field& c) { return c.IsNull() ? QString() : qx::ToQDate(c.AsDateTime()).toString(QStringLiteral("yyyyMMdd")); };
    const auto valor = [&f](const char* n) { return f(n).IsNull() ? 0.0 : f(n).AsFloat(); };
    TDMClasificadoresNerb& c = clasificadores();
    // Builds what goes to AFIP from the current row. In QueryBeforePost the row is open and takes
    // the final amounts back; in the batch it is being browsed, so the detail is built and the row
    // stays untouched.
    d.CbteDesde = d.CbteHasta = f("numero").AsLargeInt();
    d.Concepto = f("tipovendido").AsInteger();
    d.DocTipo = f("tipodocumento").AsInteger();
    d.DocNro = f("numerodocumento").AsLargeInt();
    // The voucher is dated on the day it is sent, not on the row's fechaemision, so a pending row
    // goes out with the date of its batch.
    d.CbteFch = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    if (d.Concepto > 1) {
        d.FchServDesde = fecha(f("fechadesde"));
        d.FchServHasta = fecha(f("fechahasta"));
        // A due date that is missing or already past is sent as today's.
        d.FchVtoPago = f("vencimientopago").IsNull() || f("vencimientopago").AsDateTime() < qx::Now() ? d.CbteFch
                                                                                                      : fecha(f("vencimientopago"));
    }
    d.ImpOpEx = round2(valor("opexentas"));
    d.ImpTotConc = 0;
    d.ImpNeto = round2(valor("monto"));
    d.ImpIVA = 0;
    // The row's own values are kept beside the working copies, so that the end of the method can
    // tell whether they changed.
    const double ivaFila = valor("iva"), tributosFila = valor("tributos");
    double iva = ivaFila, tributos = tributosFila;
    if (c.discriminaIVA(CbteTipo)) {
        // llenarIva may change both arguments, so tributos must be passed on to llenarTributos
        // after it. The IVA sent is the sum of the rounded amounts of the rates, not the row's
        // figure.
        d.Iva = llenarIva(d, iva, tributos);
        iva = 0;
        for (const wsfe::AlicIva& a : d.Iva) iva += a.Importe;
        d.ImpIVA = round2(iva);
    }
    d.Tributos = llenarTributos(tributos);
    if (tributos <= 0) {
        tributos = 0;
        for (const wsfe::Tributo& t : d.Tributos) tributos += t.Importe;
    }
    d.ImpTrib = round2(tributos);
    // The parts always make the total that goes out, so it never differs from their sum.
    d.ImpTotal = round2(d.ImpNeto + d.ImpTotConc + d.ImpOpEx + d.ImpIVA + d.ImpTrib);
    d.MonId = QStringLiteral("PES");
    d.MonCotiz = 1;
    d.CondicionIVAReceptorId = condicionIVAReceptor(CbteTipo, d.DocTipo);
    if (editando(q)) {
        // What is sent is what the row keeps; the field rules recompute total from these.
        if (c.discriminaIVA(CbteTipo) && std::abs(ivaFila - d.ImpIVA) > 0.001) f("iva").SetAsFloat(d.ImpIVA);
        if (std::abs(tributosFila - d.ImpTrib) > 0.001) f("tributos").SetAsFloat(d.ImpTrib);
        // A total the rules have left at zero is filled in; a positive one stays as the rules made
        // it.
        if (valor("total") <= 0) TEntidadFactura::EscribirCalculado(f("total"), Variant(d.ImpTotal));
    }
}

QList<wsfe::AlicIva> TEntidadFacturaE::llenarIva(const wsfe::FECAEDetRequest& d, double& Iva, double& Tributos)
{
    TDMClasificadoresNerb& c = clasificadores();
    QList<wsfe::AlicIva> r;
    // Two ways to the rates: one entry for each codigo of the invoice's IVA rows, or, when that
    // gives nothing, one entry at the default rate.
    if (claseRegistrada(QStringLiteral("IVA"))) {
        auto* inv = dynamic_cast<TValidatedDataEntity*>(factura());
        TRelatedDataEntity* hijos = inv ? inv->getChildEntity(QStringLiteral("IVA")) : nullptr;
        if (hijos && hijos->Query) {
            if (!hijos->Active()) hijos->Open();
            DataSet& h = *hijos->Query;
            Field* codigo = h.FindField(QStringLiteral("codigo"));
            Field* factor = h.FindField(QStringLiteral("factor"));
            Field* monto = h.FindField(QStringLiteral("monto"));
            // By codigo in order of first appearance: the IVA amount of each rate.
            QList<QPair<QString, QPair<double, double>>> grupos;  // codigo, (factor, sum)
            if (codigo && factor && monto)
                for (h.First(); !h.Eof(); h.Next()) {
                    // Rows without a positive factor are the exempt part, which goes out in
                    // ImpOpEx; a zero factor would also break the division below.
                    if (factor->IsNull() || factor->AsFloat() <= 0) continue;
                    const QString k = codigo->AsString();
                    auto g = std::find_if(grupos.begin(), grupos.end(), [&k](const auto& x) { return x.first == k; });
                    if (g == grupos.end())
                        grupos.append({k, {factor->AsFloat(), monto->AsFloat()}});
                    else
                        g->second.second += monto->AsFloat();
                }
            double suma = 0;
            for (const auto& g : grupos) {
                const double fac = g.second.first, monto = g.second.second;
                // The base is worked back from the tax: an IVA of 21 at factor 21 gives 21 * 100 /
                // 21 = 100. factor is a percentage, while determinarIVA takes a fraction, hence
                // the division by 100.
                r.append(wsfe::AlicIva{c.determinarIVA(fac / 100.0), round2(monto * 100.0 / fac), round2(monto)});
                suma += monto;
            }
            // Gives the caller the sum of the rates in place of the row's figure.
            if (!r.isEmpty()) Iva = suma;
        }
    }
    if (r.isEmpty()) {
        wsfe::AlicIva a;
        a.Id = c.determinarIVA();
        a.BaseImp = d.ImpNeto;
        // A row without IVA gets it from the net, and the same amount is taken out of the taxes: a
        // net of 100 at 0.21 with taxes of 25 gives IVA 21 and leaves taxes of 4. Taxes below the
        // IVA end at 0.
        if (Iva <= 0) {
            // The taxes of such an invoice hold its IVA.
            Iva = c.factorIVA(a.Id) * d.ImpNeto;
            if (round2(Tributos) > 0) Tributos = std::max(0.0, round2(Tributos) - Iva);
        }
        a.Importe = round2(Iva);
        r.append(a);
    }
    return r;
}

QList<wsfe::Tributo> TEntidadFacturaE::llenarTributos(double& Tributos)
{
    // Without a figure on the row, the sum comes from the invoice's "Impuestos" rows, if that
    // entity exists. It goes back through the reference, so the caller sees it too.
    if (Tributos <= 0 && claseRegistrada(QStringLiteral("Impuestos"))) Tributos = sumaHijos(QStringLiteral("Impuestos"), nullptr);
    if (round2(Tributos) <= 0) return {};
    // The taxes go out as one entry against the subtotal. The rate is derived from both: 3 on a
    // base of 120 gives 2.5, and a base of 0 gives a rate of 0 instead of a division by zero.
    wsfe::Tributo t;
    t.Id = 99;
    t.Desc = QStringLiteral("Impuestos aplicables");
    const Field& subtotal = Query->FieldByName(QStringLiteral("subtotal"));
    t.BaseImp = round2(subtotal.IsNull() ? 0 : subtotal.AsFloat());
    t.Importe = round2(Tributos);
    t.Alic = t.BaseImp > 0 ? round2(t.Importe * 100 / t.BaseImp) : 0;
    return {t};
}

int TEntidadFacturaE::condicionIVAReceptor(int CbteTipo, int DocTipo)
{
    TDataEntity* inv = factura();
    Field* cliente = inv && inv->Query ? inv->Query->FindField(QStringLiteral("cliente")) : nullptr;
    // An unidentified document or an invoice without a customer is reported as final consumer,
    // which is code 5 here as in the match on the text below.
    if (DocTipo == 99 || !cliente || cliente->IsNull() || cliente->AsInteger() == 0) return 5;
    QString posicion;
    // A failed read leaves posicion empty, and the default by voucher type at the end takes over.
    // Issuing does not stop for it.
    try {
        SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
        st.SetSQL({QStringLiteral("SELECT IVA FROM Cliente WHERE numero = :numero")});
        st.ParamByName(QStringLiteral("numero")).SetAsInteger(cliente->AsInteger());
        st.ExecQuery();
        if (!st.Eof()) posicion = st.Field(0).AsString().trimmed();
        st.Close();
    } catch (const std::exception&) {
    }
    if (posicion.compare(QLatin1String("Inscripto"), Qt::CaseInsensitive) == 0) return 1;
    if (posicion.compare(QLatin1String("Exento"), Qt::CaseInsensitive) == 0) return 4;
    if (posicion.compare(QLatin1String("Consumidor Final"), Qt::CaseInsensitive) == 0) return 5;
    if (posicion.compare(QLatin1String("Monotributista"), Qt::CaseInsensitive) == 0) return 6;
    // AFIP's own answer decides; A (and its notes) as registered, others as final consumer.
    const bool letraA = CbteTipo >= 1 && CbteTipo <= 5;
    TDMwsaa::LogEvent(QStringLiteral("Condición frente al IVA desconocida del cliente %1 (\"%2\"); se informa %3")
                          .arg(cliente->AsInteger())
                          .arg(posicion, letraA ? QStringLiteral("Inscripto") : QStringLiteral("Consumidor Final")));
    return letraA ? 1 : 5;
}

void TEntidadFacturaE::QueryAfterPost(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterPost(DataSet);
    // A post can come back without an exception although the update was not applied, so the row
    // counts as complete after this test.
    if (LastApplyFailed()) return;
    // Facturar and the batch clear this before opening the completion window and read it
    // afterwards.
    FPostCompleto = true;
    if (FNuevoComprobante) {
        // The voucher is stored by now, so a failure of the follow-up is logged and does not turn
        // the post into an error.
        try {
            comprobanteNuevo();
        } catch (const std::exception& e) {
            TDMwsaa::LogEvent(QStringLiteral("comprobanteNuevo: ") + QString::fromUtf8(e.what()));
        }
    }
}

void TEntidadFacturaE::QueryAfterCancel(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterCancel(DataSet);
    // Cancels made by the batch are left out, and so is a row that got no CAE. What remains is a
    // voucher AFIP authorised and this cancel has just thrown away.
    if (!FCAEValido || FInternalEdit) return;
    // A CAE obtained for a row that was not stored: AFIP's vouchers the database lacks.
    FCAEValido = false;
    int recuperados = 0;
    try {
        // Looks through AFIP's numbers for those the database lacks, and so finds the lost voucher
        // again along with others from before.
        recuperados = recuperarAnteriores();
    } catch (const std::exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("No se recuperaron los comprobantes autorizados: ") + QString::fromUtf8(e.what()));
    }
    if (recuperados > 0)
        MessageDlg(QString::fromUtf8("Se obtuvo un CAE durante el proceso, el cual ha sido agregado automáticamente como una nueva factura"),
                   TMsgDlgType::mtInformation, mbOK);
    // Told apart from the count: some vouchers may have been recovered before the link failed.
    if (recuperacionInterrumpida())
        MessageDlg(QString::fromUtf8(kRecuperacionInterrumpida), TMsgDlgType::mtWarning, mbOK);
}

void TEntidadFacturaE::QueryUpdateError(DataSet& DataSet, const qx::Exception& E, UpdateKind UpdateKind,
                                        UpdateAction& UpdateAction)
{
    if (FInternalEdit) {
        // During the batch an error is not put to the user. The save ends, guardarFila reports
        // false, and the row stays for another run.
        UpdateAction = UpdateAction::Abort;
        return;
    }
    // Limited to the first failure of an insert that carries a CAE. FReintento keeps a second
    // failure from coming back in here.
    if (FCAEValido && !FReintento && UpdateKind == UpdateKind::Insert && conCAE(DataSet)) {
        // AFIP authorised this voucher: it is stored with its invoice, trying the insert once more.
        const auto campo = [&DataSet](const char* n) { return DataSet.FieldByName(QString::fromLatin1(n)).AsString(); };
        TDMwsaa::LogEvent(QStringLiteral("No se guardó el comprobante autorizado tipo %1, punto de venta %2, número %3, CAE %4, "
                                         "factura %5: %6. Se intenta otra vez")
                              .arg(campo("tipo"), campo("puntodeventa"), campo("numero"), campo("cae"), campo("factura"),
                                   E.Message()));
        FReintento = true;
        // Marks the second try as internal, so an error inside it takes the short way out above.
        // Fin clears the mark on every way out, exceptions included.
        FInternalEdit = true;
        struct Fin {
            TEntidadFacturaE& e;
            ~Fin() { e.FInternalEdit = false; }
        } fin{*this};
        try {
            // Set to Fail beforehand, so Applied can only come from the call that stores the row.
            UpdateAction = UpdateAction::Fail;
            QueryUpdateRecord(DataSet, UpdateKind, UpdateAction);
            if (UpdateAction == UpdateAction::Applied) {
                TDMwsaa::LogEvent(QStringLiteral("Comprobante autorizado número %1 guardado con la factura %2")
                                      .arg(campo("numero"), campo("factura")));
                return;
            }
        } catch (const qx::Abort&) {
            UpdateAction = UpdateAction::Abort;
            return;
        } catch (const qx::Exception& otra) {
            // Cleared early: the base class now deals with the second error as with an ordinary
            // one, and the user may go on editing the row.
            FInternalEdit = false;
            TDMwsaa::LogEvent(QStringLiteral("Tampoco se guardó el comprobante autorizado: ") + otra.Message());
            TDecorableDataEntity::QueryUpdateError(DataSet, otra, UpdateKind, UpdateAction);
            return;
        } catch (const std::exception& otra) {
            TDMwsaa::LogEvent(QStringLiteral("Tampoco se guardó el comprobante autorizado: ") + QString::fromUtf8(otra.what()));
        }
        FInternalEdit = false;
    }
    TDecorableDataEntity::QueryUpdateError(DataSet, E, UpdateKind, UpdateAction);
}

bool TEntidadFacturaE::ValidFieldContent(Field* Field, bool InPost)
{
    // Extends the base check to numerodocumento by type of document: 80 and 86 must pass the CUIT
    // test, while 87, 89, 90 and 96 need a whole number, so an empty field fails for them. Other
    // types take what is there.
    if (!TDecorableDataEntity::ValidFieldContent(Field, InPost)) return false;
    if (!Field || Field->FieldName().compare(QLatin1String("numerodocumento"), Qt::CaseInsensitive) != 0) return true;
    const int tipo = Query->FieldByName(QStringLiteral("tipodocumento")).AsInteger();
    const QString texto = Field->IsNull() ? QString() : Field->AsString().trimmed();
    QString mensaje;
    if (tipo == 80 || tipo == 86) {
        if (!TConfiguracionNerb::CUITvalido(texto)) mensaje = QString::fromUtf8(kCuitInvalido);
    } else if (tipo == 87 || tipo == 89 || tipo == 90 || tipo == 96) {
        bool ok = false;
        texto.toLongLong(&ok);
        if (!ok) mensaje = QString::fromUtf8(kDocumentoInvalido);
    }
    if (mensaje.isEmpty()) return true;
    // While posting, the messages are collected with the field; on leaving the field, the user is
    // told at once.
    if (InPost)
        AddInvalid(Field, mensaje);
    else
        MessageDlg(mensaje, TMsgDlgType::mtError, mbOK);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Issuing

qint64 TEntidadFacturaE::contar(SqlStatement& St, int Factura)
{
    // The statements were made in initialize() without a database, so they are tied to the query's
    // current one at each use. A transaction is started if none runs, and it is left open for the
    // query.
    St.SetDatabase(Query->GetDatabase());
    St.SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    St.ParamByName(QStringLiteral("factura")).SetAsInteger(Factura);
    qint64 n = 0;
    try {
        St.ExecQuery();
        if (!St.Eof()) n = St.Field(0).AsInt64();
    } catch (...) {
        // Closed on failure too, since the same prepared statement is used again for the next
        // invoice.
        if (St.Open()) St.Close();
        throw;
    }
    if (St.Open()) St.Close();
    return n;
}

bool TEntidadFacturaE::Facturada(TDataEntity* Factura)
{
    if (!Factura || !Factura->Query) return false;
    // A pending row counts as issued. Otherwise an invoice waiting for the batch could be issued
    // once more and end up with two vouchers.
    return contar(*Emitida, Factura->Query->FieldByName(QStringLiteral("numero")).AsInteger()) > 0;
}

void TEntidadFacturaE::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    // A deleted invoice negates its pending voucher (the cascade); other changes as usual.
    if (UpdateKind != UpdateKind::Delete) {
        TDecorableDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
        return;
    }
    Field* numero = DataSet.FindField(QStringLiteral("numero"));
    if (!numero) return;
    // The number as stored is used, since that is what the rows of emisionNerb refer to.
    const Variant viejo = numero->OldValue();
    // An invoice without a stored number or without an authorised voucher may go. A pending
    // voucher follows it through the cascade set up in Validate().
    if (viejo.isEmptyOrNull() || contar(*ConCAE, viejo.toInt()) == 0) return;
    // A credit note voids it; the invoice would otherwise be issued a second time.
    MessageDlg(QString::fromUtf8(kNoEliminarFactura), TMsgDlgType::mtError, mbOK);
    UpdateAction = UpdateAction::Abort;
}

bool TEntidadFacturaE::Facturar(TDataEntity* Factura, TDatoFaltante DatoFaltante)
{
    FDatoFaltante = std::move(DatoFaltante);
    // The callback may refer to things of the caller, so it is dropped on the way out, even when
    // Facturar throws. Left in place, it would also be called by a later insert.
    struct Limpiar {
        TDatoFaltante& f;
        ~Limpiar() { f = nullptr; }
    } limpiar{FDatoFaltante};
    return Facturar(Factura);
}

bool TEntidadFacturaE::Facturar(TDataEntity* Factura)
{
    Reloj reloj;
    // The class test makes the static_cast below valid. Anything that is not an invoice gives
    // false without a message.
    if (!Factura || !safeIs(Factura, TEntidadFactura::StaticClass())) return false;
    auto* inv = static_cast<TEntidadFactura*>(Factura);
    // The entity may come from a pool with another invoice still attached. Changing the parent
    // before Open makes the query read this invoice's vouchers.
    if (ParentEntity() != inv) {
        SetFilterParent(inv);
        SetParentDataSet(inv->Query.get());
    }
    if (!Active()) Open();
    // Tested before the batch, so an invoice that is itself pending is turned down here and is
    // dealt with in a batch, not by a second row.
    if (Facturada(inv)) {
        MessageDlg(QString::fromUtf8(kYaEmitida), TMsgDlgType::mtError, mbOK);
        return false;
    }
    // validarLote moves the cursors of the invoice and of this query. Both places are kept and
    // found again after it, on success and on failure, so the caller's invoice is still the
    // current one.
    const Variant numero = inv->Query->FieldByName(QStringLiteral("numero")).Value();
    const int actual = Query->Eof() && Query->Bof() ? 0 : Query->FieldByName(QStringLiteral("factura")).AsInteger();
    try {
        validarLote();
    } catch (...) {
        inv->Query->Locate(QStringLiteral("numero"), numero);
        if (actual > 0) Query->Locate(QStringLiteral("factura"), Variant(actual));
        throw;
    }
    inv->Query->Locate(QStringLiteral("numero"), numero);
    if (actual > 0) Query->Locate(QStringLiteral("factura"), Variant(actual));

    // The classifier lists, when a day old.
    try {
        const QString marca = gServicios ? gServicios->configNerb().getConfig(QStringLiteral("_ultimactualizacion")).trimmed() : QString();
        QDateTime t = QDateTime::fromString(marca, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // The mark may hold date and time or the date alone, which then counts from midnight. A
        // mark that is missing or cannot be read has the lists fetched.
        if (!t.isValid()) t = QDateTime(QDate::fromString(marca, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        if (!t.isValid() || t.secsTo(QDateTime::currentDateTime()) > 86400)
            clasificadores().ActualizarClasificadores(TClasificadores(kTodosLosClasificadores));
    } catch (const std::exception& e) {
        // Old lists are good enough to go on with, so a failed update is logged and issuing
        // continues.
        TDMwsaa::LogEvent(QStringLiteral("No se actualizaron los clasificadores: ") + QString::fromUtf8(e.what()));
    }

    // Left over from an earlier voucher, a set FCAEValido would let the new row be stored without
    // asking AFIP.
    FCAEValido = false;
    FPostAbortado = false;
    bool resultado = false;
    try {
        // Sets off QueryAfterInsert, which fills the row and may put questions through the
        // callback. If that fails, the half-filled row is cancelled before the error goes on.
        Query->Insert();
    } catch (...) {
        if (editando(*Query)) Query->Cancel();
        throw;
    }
    try {
        Query->Post();
        // Success needs more than the absence of an exception: the update must have been applied
        // and the row must have left editing.
        resultado = !LastApplyFailed() && !editando(*Query);
    } catch (const Abort&) {
        resultado = false;
    }
    if (!resultado) {
        // The window opens for a row that is still open and whose fate was not decided in
        // QueryBeforePost, such as one that failed a field check. Posting it there goes through
        // the same events again.
        if (!FPostAbortado && gCompletar && editando(*Query)) {
            FPostCompleto = false;
            gCompletar(this);
            resultado = FPostCompleto;
        }
        // Cancelling leads to QueryAfterCancel, which recovers the voucher if a CAE was obtained
        // and could not be stored.
        if (editando(*Query)) Query->Cancel();
    }
    return resultado;
}

void TEntidadFacturaE::guardarRespuesta(const QString& Metodo, const QByteArray& Respuesta)
{
    // Hook for the SOAP services made in this file. The raw answer of the latest call is kept
    // because it goes into the xml column when the row is saved, so it must be read before another
    // call is made.
    FResponse = Respuesta;
    if (gServicios && gServicios->ConfiguracionNerb().depurarSOAP())
        TDMwsaa::LogEvent(QStringLiteral("Respuesta SOAP (") + Metodo + QStringLiteral("):") + QString::fromUtf8(Respuesta));
}


// ---------------------------------------------------------------------------------------------
// Pending batch

namespace {

QString textoDe(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The pending rows, in batch order.
QList<FilaPendienteNerb> leerPendientes(SqlStatement& St)
{
    QList<FilaPendienteNerb> r;
    St.ExecQuery();
    // The columns come as factura, puntodeventa and tipo, in the order FilaPendienteNerb is
    // filled.
    for (; !St.Eof(); St.Next()) r.append({St.Field(0).AsInteger(), St.Field(1).AsInteger(), St.Field(2).AsInteger()});
    St.Close();
    return r;
}

}  // namespace

bool TEntidadFacturaE::ubicar(int Factura)
{
    TDataEntity* inv = factura();
    // Moves to the row of one invoice. The invoice goes first, because this query reads the
    // vouchers of the current invoice. False means that the invoice or its voucher is not there,
    // and then the cursors may have moved all the same.
    if (!inv || !inv->Query || !inv->Query->Locate(QStringLiteral("numero"), Variant(Factura))) return false;
    // Read again: another workstation may have stored its CAE meanwhile.
    if (Active()) Query->Close();
    Open();
    if (Query->IsEmpty()) return false;
    if (Query->FieldByName(QStringLiteral("factura")).AsInteger() == Factura) return true;
    return Query->Locate(QStringLiteral("factura"), Variant(Factura));
}

bool TEntidadFacturaE::guardarFila(const std::function<void(DataSet&)>& Asignar)
{
    DataSet& q = *Query;
    try {
        // Saves changes to the current row, so ubicar() must have found it first. The batch calls
        // this with FInternalEdit set, by which the post stores the row and sends nothing.
        // Failures are logged and give false, with the row out of editing.
        q.Edit();
        Asignar(q);
        q.Post();
        if (!LastApplyFailed() && !editando(q)) return true;
    } catch (const std::exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("No se pudo guardar el comprobante %1: %2")
                              .arg(q.FieldByName(QStringLiteral("factura")).AsInteger())
                              .arg(textoDe(e)));
    }
    if (editando(q)) q.Cancel();
    return false;
}

void TEntidadFacturaE::validarLote()
{
    // Sends the rows still waiting for a CAE, grouped by point of sale and type. Without services
    // or an invoice as parent it does nothing, since the rows are reached through the invoice
    // query.
    if (!gServicios || !Query) return;
    TDataEntity* inv = factura();
    if (!inv || !inv->Query) return;
    if (!Active()) Open();
    Pendientes->SetDatabase(Query->GetDatabase());
    Pendientes->SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    QList<FilaPendienteNerb> filas = leerPendientes(*Pendientes);
    if (filas.isEmpty()) return;

    // Where both cursors stand now; an empty query is kept as null or 0, and nothing is then
    // looked for at the end.
    const Variant invActual = inv->Query->IsEmpty() ? Variant::Null() : inv->Query->FieldByName(QStringLiteral("numero")).Value();
    const int actual = Query->IsEmpty() ? 0 : Query->FieldByName(QStringLiteral("factura")).AsInteger();
    struct Fin {
        TEntidadFacturaE* e;
        TDataEntity* inv;
        Variant invActual;
        int actual;
        ~Fin()
        {
            // The order matters: the cancel comes while FInternalEdit is still set, so
            // QueryAfterCancel does not start a recovery. Errors are logged here because this may
            // run while another exception is on its way.
            try {
                if (editando(*e->Query)) e->Query->Cancel();
            } catch (const std::exception& x) {
                TDMwsaa::LogEvent(QStringLiteral("No se pudo cancelar la edición del comprobante: ") + textoDe(x));
            }
            e->FInternalEdit = false;
            try {
                if (!invActual.isEmptyOrNull()) inv->Query->Locate(QStringLiteral("numero"), invActual);
                if (actual > 0) e->Query->Locate(QStringLiteral("factura"), Variant(actual));
            } catch (const std::exception& x) {
                TDMwsaa::LogEvent(QStringLiteral("No se pudo volver a la factura: ") + textoDe(x));
            }
        }
    } fin{this, inv, invActual, actual};

    std::unique_ptr<ServiceSoap> servicio =
        GetServiceSoap(false, {}, nullptr, [this](const QString& m, const QByteArray& r) { guardarRespuesta(m, r); });
    if (!servicio) {
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes: no se puede obtener acceso al servicio de factura electrónica"));
        return;
    }
    // From here on QueryBeforePost stores without sending. Fin clears it again, whichever way the
    // method ends.
    FInternalEdit = true;
    // Each pass reads the pending rows again; a completed refusal changes them. Every pass but
    // the last settles one voucher, so the run ends.
    const int maxPasadas = int(filas.size()) + 1;
    for (int pasada = 0; pasada < maxPasadas; ++pasada) {
        if (pasada > 0) filas = leerPendientes(*Pendientes);
        bool otra = false;
        for (const GrupoNerb& g : agruparPendientes(filas)) {
            // False means the user completed a refused voucher. The groups were built from the old
            // list, so the loop is left and the rows are read anew.
            if (!enviarLote(*servicio, g)) {
                otra = true;
                break;
            }
        }
        if (!otra) break;
    }
}

bool TEntidadFacturaE::enviarLote(ServiceSoap& Servicio, const GrupoNerb& Grupo)
{
    // Handles one group: ask AFIP's last number, adopt what it already holds, number and send the
    // rest, store the answers. True means the next group may follow, even if rows stay pending;
    // false means a refused voucher was completed; an exception ends the run.
    TDMClasificadoresNerb& c = clasificadores();
    const int pv = Grupo.PtoVta, tipo = Grupo.CbteTipo;
    const QString grupo = QStringLiteral("punto de venta %1, tipo %2").arg(pv).arg(tipo);
    // A failure of the link, or AFIP unable to attend: nothing more this run, rows pending.
    const auto sinConexion = [&](const QString& causa) {
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): sin conexión con AFIP: ") + causa);
        throw ECAEPendientes(true);
    };
    const auto erroresTransitorios = [&](const QList<wsfe::Err>& errores) {
        // Errors of other kinds pass through, and the caller goes on to deal with them.
        if (!hayErrorTransitorio(errores)) return;
        for (const wsfe::Err& e : errores)
            if (e.Code == 600) gServicios->DMwsaa().invalidarTicket(gServicios->configNerb());
        sinConexion(QStringLiteral("%1 %2").arg(errores.first().Code).arg(errores.first().Msg));
    };
    wsfe::FEAuthRequest auth;
    try {
        c.validarAuth(auth);
    } catch (const std::exception& e) {
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): ") + textoDe(e));
        throw;
    }

    // AFIP's last number of this point of sale and type.
    qint64 ultimo = 0;
    try {
        const wsfe::FERecuperaLastCbteResponse u = Servicio.FECompUltimoAutorizado(auth, pv, tipo);
        anotarEventos(u.Events);
        erroresTransitorios(u.Errors);
        if (!u.Errors.isEmpty()) {
            TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): sin último número de AFIP: ")
                              + u.Errors.first().Msg);
            return true;
        }
        ultimo = u.CbteNro;
    } catch (const ECAEPendientes&) {
        // Let through by itself, since the handler below would otherwise take the stop just raised
        // for a failure of this call and go on with the next group.
        throw;
    } catch (const std::exception& e) {
        if (esFallaDeConexion(e)) sinConexion(textoDe(e));
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): sin último número de AFIP: ")
                          + textoDe(e));
        return true;
    }
    // The classifiers' count follows AFIP's.
    try {
        // The count may be corrected either way: 40 here against 42 at AFIP adds 2, and 44 against
        // 42 takes 2 off. A failure is passed over, as the numbers below are taken from ultimo.
        const qint64 cache = c.determinarSiguienteComprobante(pv, tipo, false) - 1;
        if (cache != ultimo) c.comprobantesGenerados(pv, tipo, ultimo - cache);
    } catch (const std::exception&) {
    }

    // The group's rows still pending, each with its detail as it stands.
    struct Fila {
        int factura;
        qint64 numero;
        QDate emision;
        wsfe::FECAEDetRequest detalle;
    };
    QList<Fila> filas;
    for (int f : Grupo.facturas) {
        if (!ubicar(f)) {
            TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes: la factura %1 no se encuentra").arg(f));
            continue;
        }
        DataSet& q = *Query;
        // ubicar() has just read the row again; it is left out if its CAE has arrived in the
        // meantime.
        if (q.FieldByName(QStringLiteral("cae")).AsString() != QLatin1String(kPendiente)) continue;
        Fila fila{f, q.FieldByName(QStringLiteral("numero")).AsLargeInt(),
                  qx::ToQDate(q.FieldByName(QStringLiteral("fechaemision")).AsDateTime()), {}};
        llenarDetalle(fila.detalle, tipo);
        filas.append(fila);
    }
    if (filas.isEmpty()) return true;
    const auto limite = [&c, tipo](int docTipo) { return c.montoLimite(tipo, docTipo); };

    // Rows AFIP may already hold, from an answer lost earlier, are looked up first: a match
    // is adopted, and without an answer the group waits with its numbers.
    QHash<qint64, QSet<int>> otras;  // number -> rows holding it
    {
        // Numbers above AFIP's last cannot have been authorised yet. The lowest and highest of the
        // others bound one query, which finds the rows that hold the same numbers.
        qint64 menor = 0, mayor = 0;
        for (const Fila& f : filas)
            if (f.numero > 0 && f.numero <= ultimo) {
                menor = menor == 0 ? f.numero : std::min(menor, f.numero);
                mayor = std::max(mayor, f.numero);
            }
        if (mayor > 0) {
            SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
            st.SetSQL({QStringLiteral("SELECT numero, factura FROM emisionNerb WHERE puntodeventa = :pv AND tipo = :tipo "
                                      "AND numero BETWEEN :desde AND :hasta")});
            st.ParamByName(QStringLiteral("pv")).SetAsInteger(pv);
            st.ParamByName(QStringLiteral("tipo")).SetAsInteger(tipo);
            st.ParamByName(QStringLiteral("desde")).SetAsInt64(menor);
            st.ParamByName(QStringLiteral("hasta")).SetAsInt64(mayor);
            st.ExecQuery();
            for (; !st.Eof(); st.Next()) otras[st.Field(0).AsInt64()].insert(st.Field(1).AsInteger());
            st.Close();
        }
    }
    const QDate hoy = QDate::currentDate();
    QSet<qint64> adoptados;
    // i moves on when a row stays; an adopted row is removed, and the next one then takes its
    // place.
    for (int i = 0; i < filas.size();) {
        Fila& f = filas[i];
        QSet<int> quienes = otras.value(f.numero);
        // Leaves the other rows under this number. Whether there are some is part of the decision
        // to ask AFIP about it.
        quienes.remove(f.factura);
        if (!consultarAntesDeNumerar(f.numero, ultimo, !quienes.isEmpty())) {
            ++i;
            continue;
        }
        wsfe::FECompConsultaResponse r;
        try {
            r = Servicio.FECompConsultar(auth, wsfe::FECompConsultaReq{tipo, f.numero, pv});
            anotarEventos(r.Events);
            erroresTransitorios(r.Errors);
        } catch (const ECAEPendientes&) {
            throw;
        } catch (const std::exception& e) {
            if (esFallaDeConexion(e)) sinConexion(textoDe(e));
            // A failure that is not the connection's is turned into an error entry, so the test
            // below handles both alike.
            r.Errors.append({0, textoDe(e)});
        }
        if (!r.Errors.isEmpty() || !r.ResultGet) {
            TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo
                              + QStringLiteral("): no se pudo consultar el comprobante %1; el grupo queda pendiente: %2")
                                    .arg(f.numero)
                                    .arg(r.Errors.isEmpty() ? QStringLiteral("sin resultado") : r.Errors.first().Msg));
            // Without knowing what AFIP holds under that number, a new one could authorise the
            // same sale twice. The whole group waits.
            return true;
        }
        wsfe::FECAEDetRequest enviado = f.detalle;
        enviado.CbteDesde = f.numero;
        // The range as it would have been sent: with number 50 and three numbers needed for the
        // total, it ends at 52.
        enviado.CbteHasta = f.numero + numerosDelRango(enviado.ImpTotal, limite(enviado.DocTipo)) - 1;
        const wsfe::FECompConsResponse& v = *r.ResultGet;
        // adoptados keeps two rows with the same number and the same amounts from both taking one
        // voucher. ubicar() comes last, as it moves the cursors and is needed just for a match.
        if (v.Resultado == QLatin1String("A") && !adoptados.contains(v.CbteDesde)
            && coincide(v, enviadoEntre(enviado, f.emision, hoy, v)) && ubicar(f.factura)) {
            const bool guardado = guardarFila([&](DataSet& q) {
                FNuevoComprobante = true;
                q.FieldByName(QStringLiteral("xml")).SetAsBytes(FResponse);
                q.FieldByName(QStringLiteral("numero")).SetAsLargeInt(v.CbteDesde);
                TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("cae")), Variant(v.CodAutorizacion));
                TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("vtocae")), Variant(v.FchVto));
            });
            FNuevoComprobante = false;
            if (!guardado) return true;  // the next run finds it again
            adoptados.insert(v.CbteDesde);
            filas.removeAt(i);
            continue;
        }
        ++i;
    }
    if (filas.isEmpty()) return true;

    // The rest from AFIP's next number, each row keeping the number it goes out with.
    QList<wsfe::FECAEDetRequest> detalles;
    for (const Fila& f : filas) detalles << f.detalle;
    // Numbers are given without gaps from AFIP's last plus one, a row over its limit taking a
    // range.
    numerarDetalles(detalles, ultimo + 1, limite);
    QList<int> enviadas;
    wsfe::FECAERequest pedido;
    for (int i = 0; i < filas.size(); ++i) {
        const qint64 numero = detalles[i].CbteDesde;
        // The new number is saved before sending, so that a lost answer can be looked up later by
        // the number the row holds.
        if (filas[i].numero != numero
            && (!ubicar(filas[i].factura)
                || !guardarFila([numero](DataSet& q) { q.FieldByName(QStringLiteral("numero")).SetAsLargeInt(numero); }))) {
            // Never sent under a number the row does not hold.
            TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes: la factura %1 queda para el próximo lote").arg(filas[i].factura));
            // Stops instead of skipping: the numbers after this one would leave a gap. If the
            // second of three rows cannot be saved, the first alone is sent.
            break;
        }
        enviadas << filas[i].factura;
        pedido.FeDetReq << detalles[i];
    }
    if (enviadas.isEmpty()) return true;
    pedido.FeCabReq.CantReg = int(pedido.FeDetReq.size());
    pedido.FeCabReq.PtoVta = pv;
    pedido.FeCabReq.CbteTipo = tipo;

    // Cleared so that the answer to an earlier lookup cannot be stored as the answer to this
    // request.
    FResponse.clear();
    wsfe::FECAEResponse respuesta;
    try {
        respuesta = Servicio.FECAESolicitar(auth, pedido);
        anotarEventos(respuesta.Events);
    } catch (const std::exception& e) {
        if (esFallaDeConexion(e)) sinConexion(textoDe(e));
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): ") + textoDe(e));
        throw ECAEPendientes(false);
    }
    // For an answer that does not fit what was sent. The run stops without guessing which row a
    // CAE belongs to.
    const auto inconsistencia = [&] {
        TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo
                          + QStringLiteral("): la respuesta de AFIP no corresponde a lo enviado; los comprobantes se consultarán"));
        throw EInconsistenciaNerb();
    };
    RespuestaLoteNerb r;
    try {
        r = leerRespuestaLote(pedido, respuesta);
    } catch (const EInconsistenciaNerb&) {
        inconsistencia();
    }
    if (r.transitoria) erroresTransitorios(respuesta.Errors);

    // Every accepted voucher is stored; the others keep AFIP's answer and stay pending.
    for (int i = 0; i < enviadas.size(); ++i) {
        const RespuestaDetalleNerb& d = r.detalles[i];
        if (!ubicar(enviadas[i])) {
            // AFIP has authorised a voucher whose row can no longer be found, which is treated
            // like an answer that does not fit. A refused one is passed over, as there is nothing
            // to store.
            if (d.estado == EstadoDetalleNerb::Aceptado) inconsistencia();
            continue;
        }
        if (d.estado == EstadoDetalleNerb::Aceptado) {
            guardarFila([&](DataSet& q) {
                FNuevoComprobante = true;
                q.FieldByName(QStringLiteral("numero")).SetAsLargeInt(d.CbteDesde);
                q.FieldByName(QStringLiteral("xml")).SetAsBytes(FResponse);
                TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("cae")), Variant(d.CAE));
                TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("vtocae")), Variant(d.CAEFchVto));
            });
            FNuevoComprobante = false;
        } else {
            // The row stays pending; what changes is the stored answer, which tells why.
            guardarFila([this](DataSet& q) { q.FieldByName(QStringLiteral("xml")).SetAsBytes(FResponse); });
        }
    }
    try {
        // The count moves on by the numbers accepted, so a range counts with its full width.
        if (r.numerosAceptados > 0) c.comprobantesGenerados(pv, tipo, r.numerosAceptados);
    } catch (const std::exception&) {
    }
    if (r.rechazado < 0) return true;

    // A refusal: the user completes that voucher in its window, or the run stops.
    const QString motivo = r.mensaje.isEmpty() ? r.errores.join(QLatin1Char('\r')) : r.mensaje;
    TDMwsaa::LogEvent(QStringLiteral("Lote de CAE pendientes (") + grupo + QStringLiteral("): AFIP rechazó la factura %1: ")
                          .arg(enviadas.value(r.rechazado))
                      + QString(motivo).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    // In silent mode there is nobody to complete the voucher, so the run ends with the rows
    // pending.
    if (ModoSilencioso() || !ubicar(enviadas.value(r.rechazado))) throw ECAEPendientes(false);
    Query->Edit();
    if (!motivo.isEmpty()) MessageDlg(motivo, TMsgDlgType::mtError, mbOK);
    FPostCompleto = false;
    if (gCompletar) {
        // Lets the post made in the window go through the full QueryBeforePost and reach AFIP,
        // where an internal one would be stored unsent. It is set again afterwards, also on an
        // exception, for the rest of the batch.
        FInternalEdit = false;
        try {
            gCompletar(this);
        } catch (...) {
            FInternalEdit = true;
            throw;
        }
        FInternalEdit = true;
    }
    if (editando(*Query)) Query->Cancel();
    // The window was closed without a stored row, or there is no window: the run stops, and the
    // refusal comes up again with the next batch.
    if (!FPostCompleto) throw ECAEPendientes(false);
    return false;
}

double TEntidadFacturaE::fechaAFIP(const QString& Texto)
{
    const QDate d = ::fechaAFIP(Texto);
    // 0 stands for a missing or unreadable date; the callers turn it into a null column or the
    // current time.
    return d.isValid() ? qx::FromQDate(d) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Recovery of vouchers AFIP authorised

int TEntidadFacturaE::recuperarAnteriores()
{
    // Goes through the numbers of invoice types A, B and C at the configured point of sale and
    // stores those the database lacks. Returns how many vouchers were added; the flag tells
    // whether the connection ended the search early.
    FRecuperacionInterrumpida = false;
    if (!gServicios) return 0;
    bool ok = false;
    const int pv = gServicios->configNerb().getConfig(QStringLiteral("_puntodeventa")).trimmed().toInt(&ok);
    if (!ok || pv == 0) return 0;
    if (!Active()) Open();
    TDMClasificadoresNerb& c = clasificadores();
    int cuantos = 0;
    QSet<int> vistos;
    try {
        for (const char* letra : {"A", "B", "C"}) {
            const int tipo = c.tipoFactura(QString::fromLatin1(letra));
            // Two letters may lead to the same type code, which is then searched once.
            if (vistos.contains(tipo)) continue;
            vistos.insert(tipo);
            const qint64 ultimo = c.determinarSiguienteComprobante(pv, tipo, false) - 1;
            if (ultimo <= 0) continue;
            // One read of the numbers held, a type-B range by all its numbers.
            QSet<qint64> tomados;
            SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
            st.SetSQL({QStringLiteral("SELECT numero, total, tipodocumento FROM emisionNerb WHERE puntodeventa = :pv "
                                      "AND tipo = :tipo AND numero BETWEEN 1 AND :hasta")});
            st.ParamByName(QStringLiteral("pv")).SetAsInteger(pv);
            st.ParamByName(QStringLiteral("tipo")).SetAsInteger(tipo);
            st.ParamByName(QStringLiteral("hasta")).SetAsInt64(ultimo);
            st.ExecQuery();
            for (; !st.Eof(); st.Next()) {
                const qint64 desde = st.Field(0).AsInt64();
                // A stored row stands for as many numbers as its total needs under the limit:
                // first number 50 with three numbers marks 50, 51 and 52, so the tail of a range
                // is not taken for missing.
                const qint64 n = numerosDelRango(st.Field(1).AsFloat(), c.montoLimite(tipo, st.Field(2).AsInteger()));
                for (qint64 k = desde; k < desde + n; ++k) tomados.insert(k);
            }
            st.Close();
            for (qint64 n = 1; n <= ultimo; ++n) {
                if (tomados.contains(n) || !recuperarComprobante(tipo, pv, n)) continue;
                ++cuantos;
                // After a range 60 to 62 is stored under 60, n becomes 62 and the loop goes on
                // with 63.
                n = std::max(n, FUltimoRecuperado);  // the rest of its range
            }
        }
    } catch (const ERecuperacionInterrumpida& e) {
        // Vouchers stored before the break have been committed one by one and stay; a later call
        // starts over and finds them taken.
        TDMwsaa::LogEvent(e.Message() + QStringLiteral(" (%1 recuperados)").arg(cuantos));
        FRecuperacionInterrumpida = true;
    }
    return cuantos;
}

bool TEntidadFacturaE::recuperarComprobante(int Tipo, int PtoVta, qint64 Numero)
{
    if (!gServicios) return false;
    std::unique_ptr<ServiceSoap> servicio =
        GetServiceSoap(false, {}, nullptr, [this](const QString& m, const QByteArray& r) { guardarRespuesta(m, r); });
    if (!servicio) return false;
    TDMClasificadoresNerb& c = clasificadores();
    wsfe::FEAuthRequest auth;
    c.validarAuth(auth);
    // Emptied so that the blob stored below can only be the answer to this lookup.
    FResponse.clear();
    wsfe::FECompConsultaResponse r;
    try {
        r = servicio->FECompConsultar(auth, wsfe::FECompConsultaReq{Tipo, Numero, PtoVta});
    } catch (const std::exception& e) {
        // A failure of the connection ends the whole search, since the next numbers would fail
        // alike. Other errors go to the caller as they are.
        if (esFallaDeConexion(e)) throw ERecuperacionInterrumpida(textoDe(e));
        throw;
    }
    anotarEventos(r.Events);
    if (hayErrorTransitorio(r.Errors)) {
        for (const wsfe::Err& e : r.Errors)
            if (e.Code == 600) gServicios->DMwsaa().invalidarTicket(gServicios->configNerb());
        throw ERecuperacionInterrumpida(QStringLiteral("%1 %2").arg(r.Errors.first().Code).arg(r.Errors.first().Msg));
    }
    // A number AFIP does not know or did not approve is no voucher to recover.
    if (!r.ResultGet || r.ResultGet->Resultado != QLatin1String("A")) return false;
    const wsfe::FECompConsResponse& v = *r.ResultGet;
    // A type-B range is stored once, under its first number.
    if (v.CbteDesde > 0 && v.CbteDesde != Numero) return false;
    // The end of the range, by which the caller skips its other numbers. It is not below Numero,
    // even when AFIP gives no end.
    FUltimoRecuperado = std::max(Numero, v.CbteHasta);

    // The invoice is found or made before the voucher, whose factura column needs its number.
    const int factura = facturaRecuperada(v, Tipo, Numero);
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    SqlStatement st(Query->GetDatabase(), tr);
    // Written by a statement of its own, not through the query: the change rules and the request
    // to AFIP in QueryBeforePost must not run for a voucher that is already authorised.
    st.SetSQL({QString::fromLatin1(kInsertSQL)});
    const auto p = [&st](const char* n) { return st.ParamByName(QString::fromLatin1(n)); };
    const auto fecha = [&](const char* n, const QString& texto) {
        const double d = fechaAFIP(texto);
        if (d == 0)
            p(n).SetNull();
        else
            p(n).SetAsDateTime(d);
    };
    p("factura").SetAsInteger(factura);
    const double emision = fechaAFIP(v.CbteFch);
    // The column does not take null, so an unreadable date becomes the current time, where the
    // other dates are left null.
    p("fechaemision").SetAsDateTime(emision == 0 ? qx::Now() : emision);
    p("xml").SetAsBlob(FResponse);
    p("cae").SetAsString(v.CodAutorizacion);
    p("vtocae").SetAsString(v.FchVto);
    p("tipo").SetAsInteger(Tipo);
    p("tipovendido").SetAsInteger(v.Concepto);
    p("puntodeventa").SetAsInteger(PtoVta);
    p("numero").SetAsInt64(Numero);
    fecha("fechadesde", v.FchServDesde);
    fecha("fechahasta", v.FchServHasta);
    fecha("vencimientopago", v.FchVtoPago);
    p("tipodocumento").SetAsInteger(v.DocTipo);
    p("numerodocumento").SetAsInt64(v.DocNro);
    // AFIP's own amounts; no rule recomputes them.
    p("monto").SetAsDouble(v.ImpNeto);
    p("opexentas").SetAsDouble(v.ImpOpEx);
    p("subtotal").SetAsDouble(round2(v.ImpNeto + v.ImpOpEx + v.ImpTotConc));
    p("iva").SetAsDouble(v.ImpIVA);
    p("tributos").SetAsDouble(v.ImpTrib);
    p("total").SetAsDouble(v.ImpTotal);
    try {
        st.ExecQuery();
        // Committed voucher by voucher, so a later failure does not undo this one. The retaining
        // form keeps the transaction open for the query that shares it.
        if (tr) tr->CommitRetaining();
    } catch (...) {
        if (tr && tr->InTransaction()) tr->RollbackRetaining();
        throw;
    }
    // The entity's rows show it when next read: this may run inside the query's own cancel.
    return true;
}

int TEntidadFacturaE::facturaRecuperada(const wsfe::FECompConsResponse& v, int Tipo, qint64 Numero)
{
    TDMClasificadoresNerb& c = clasificadores();
    // Its own invoice: that type and fiscal number, no voucher yet, the same total.
    {
        SqlStatement st(Query->GetDatabase(), Query->GetTransaction());
        // An invoice is matched by its printed number, numerador, among those without a row in
        // emisionNerb. Several types can share that number, so type and total are compared below.
        st.SetSQL({QStringLiteral("SELECT f.numero, f.tipo, f.total FROM Factura f WHERE f.numerador = :numerador AND f.numero > 0 "
                                  "AND NOT EXISTS (SELECT 1 FROM emisionNerb e WHERE e.factura = f.numero) ORDER BY f.numero")});
        st.ParamByName(QStringLiteral("numerador")).SetAsInt64(Numero);
        st.ExecQuery();
        QList<std::tuple<int, QString, double>> candidatas;
        for (; !st.Eof(); st.Next()) candidatas.append({st.Field(0).AsInteger(), st.Field(1).AsString(), st.Field(2).AsFloat()});
        st.Close();
        // The invoice keeps its type as text, which the classifiers have to translate first.
        // Totals may differ by a cent, and the lowest invoice number that fits is taken.
        for (const auto& [numero, tipo, total] : candidatas)
            if (c.tipoFactura(tipo) == Tipo && std::abs(total - v.ImpTotal) < 0.01 + 1e-9) return numero;
    }
    // Otherwise an automatic invoice of AFIP's amounts.
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    TDataEntity* f = broker ? broker->getEntity(QStringLiteral("Factura"), TEntityType::etOther) : nullptr;
    if (!f || !f->Query) throw EEntityException(QStringLiteral("No se puede crear la factura del comprobante recuperado"));
    // Gives the entity back to the broker it was taken from on every way out, after the returned
    // number has been read.
    struct Devolver {
        TEntityBroker* b;
        TDataEntity* f;
        ~Devolver() { b->releaseEntity(f); }
    } devolver{broker, f};
    if (!f->Active()) f->Open();
    DataSet& q = *f->Query;
    q.Insert();
    try {
        // This type marks an invoice made by the program for a voucher whose sale is not in the
        // database.
        q.FieldByName(QStringLiteral("tipo")).SetAsString(QString::fromUtf8("Automática"));
        q.FieldByName(QStringLiteral("numerador")).SetAsInteger(int(Numero));
        // Calculated fields, written directly so that the invoice shows AFIP's amounts without
        // rows to add up.
        TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("monto")), Variant(v.ImpNeto));
        TEntidadFactura::EscribirCalculado(q.FieldByName(QStringLiteral("total")), Variant(v.ImpTotal));
        const double d = fechaAFIP(v.CbteFch);
        q.FieldByName(QStringLiteral("fecha")).SetAsDateTime(d == 0 ? qx::Now() : d);
        q.Post();
    } catch (...) {
        // The entity goes back to the broker on leaving, so it must not be handed on with a
        // half-made invoice still open.
        if (editando(q)) q.Cancel();
        throw;
    }
    // A post that came back without an exception but stored nothing is turned into an error: a
    // voucher must not be tied to an invoice that does not exist.
    if (f->LastApplyFailed() || editando(q)) {
        if (editando(q)) q.Cancel();
        throw EEntityException(QStringLiteral("No se puede crear la factura del comprobante recuperado"));
    }
    // Read after the post, when the new invoice has its number.
    return q.FieldByName(QStringLiteral("numero")).AsInteger();
}
