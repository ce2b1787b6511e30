/*
 * Keeps the invoice header consistent while it is edited, and builds whole invoices from other
 * entities. The field handlers form a chain: a new row or a new customer sets the type, the type
 * sets the fiscal number, and a change in any amount rewrites the total. facturarEntidad relies on
 * that chain: it inserts and posts the header, has copiarLineas write the items under the posted
 * number, and only then issues the invoice if the configuration asks for it. Whether the current
 * row is issued is cached in FEmitidaVerificado until the row changes or emitir runs.
 */
#include "billing/facturas/UEFactura.h"

#include "billing/facturas/UEItemFactura.h"
#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"
#include "billing/invoicekit/UMontos.h"
#include "billing/invoicekit/USeleccionarEmision.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Rtf.h"

#include <exception>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadFactura)
QX_DEFINE_ENTITY_CLASS(TEntidadFacturaPaciente)

namespace {

// Returns the field so that the caller can go on to set its flags or its OnChange handler.
Field& addMoney(Query& q, const char* name, const char* label)
{
    Field& f = addField(q, name, FieldType::Float, 0, label);
    f.SetCurrency(true);
    return f;
}

QString text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Hands the entity back to the broker it came from when the scope ends.
struct Devolver {
    // With a null broker or a null entity the destructor does nothing, so a failed getEntity needs
    // no special case. A copy of this struct would release the same entity twice.
    TEntityBroker* broker;
    TDataEntity* entidad = nullptr;
    ~Devolver()
    {
        if (broker && entidad) broker->releaseEntity(entidad);
    }
};

// Guards the Cancel calls below: after a successful Post there is no pending row left to cancel.
bool editing(const DataSet& ds)
{
    return ds.State() == DataSetState::Insert || ds.State() == DataSetState::Edit;
}

}  // namespace

// numero and fecha are not in the SET list, so an edit leaves the stored date and internal number
// as the insert wrote them.
const char* const TEntidadFactura::kModifySQL =
    "UPDATE Factura SET numerador = :numerador, notas=:notas, cliente=:cliente, tipo=:tipo, descargo = :descargo, "
    "total = :total, monto = :monto, impuestos = :impuestos WHERE numero=:Old_numero";
const char* const TEntidadFactura::kInsertSQL =
    "INSERT INTO Factura (numero,numerador,cliente,fecha,monto,total,descargo,notas,impuestos,tipo) "
    "VALUES(:numero,:numerador,:cliente,:fecha,:monto,:total,:descargo,:notas,:impuestos,:tipo)";
// Invoice 12 becomes -12: the "numero > 0" conditions in initialize then pass over it, while its
// tipo and numerador stay in place for kNumeradorSQL to count.
const char* const TEntidadFactura::kDeleteSQL = "UPDATE Factura SET numero = -numero WHERE numero = :Old_numero";
// Deleted invoices count too: their fiscal numbers are never given again.
const char* const TEntidadFactura::kNumeradorSQL = "SELECT MAX(numerador) FROM Factura WHERE tipo = :tipo";
const char* const TEntidadFactura::kExcepcionAlFacturar = "Excepción al facturar entidad:";

TEntidadFactura::TEntidadFactura() = default;
TEntidadFactura::~TEntidadFactura() = default;

// Statements are spread over several strings and end where a string closes with a semicolon. The
// NOT NULL columns match the fields that initialize marks as required or, for numerador, that
// QueryTipoChange fills; the index on tipo and numerador fits the search for the highest number of
// a type.
void TEntidadFactura::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE Factura (") << QStringLiteral("numero INTEGER NOT NULL,")
          << QStringLiteral("numerador INTEGER NOT NULL,") << QStringLiteral("fecha TIMESTAMP NOT NULL,")
          << QStringLiteral("monto DOUBLE PRECISION NOT NULL,") << QStringLiteral("descargo DOUBLE PRECISION,")
          << QStringLiteral("impuestos DOUBLE PRECISION,") << QStringLiteral("total DOUBLE PRECISION NOT NULL,")
          << QStringLiteral("tipo VARCHAR(20) NOT NULL,") << QStringLiteral("cliente INTEGER,")
          << QStringLiteral("notas BLOB,") << QStringLiteral("PRIMARY KEY(numero));")
          << QStringLiteral("CREATE INDEX ixFactura_cliente ON Factura(cliente);")
          << QStringLiteral("CREATE INDEX ixFactura_fecha ON Factura(fecha);")
          << QStringLiteral("CREATE INDEX ixFactura_numerador ON Factura(tipo,numerador);")
          << QStringLiteral("CREATE GENERATOR scFactura;");
}

void TEntidadFactura::initialize()
{
    TDecorableDataEntity::initialize();
    Query->SQL() = {QStringLiteral(
        "SELECT numero, numerador, cliente, fecha, monto, descargo, impuestos, total, notas, tipo FROM Factura WHERE numero > 0")};
    qx::Query& q = *Query;
    Field& numero = addField(q, "numero", FieldType::Integer, 0, "Número Interno");
    numero.SetReadOnly(true);
    numero.SetRequired(true);
    Field& tipo = addField(q, "tipo", FieldType::String, 20, "Tipo");
    tipo.SetRequired(true);
    // The handlers capture this, so they must not outlive the entity. This one is what gives an
    // invoice its fiscal number.
    tipo.OnChange = [this](Field& f) { QueryTipoChange(f); };
    addField(q, "numerador", FieldType::Integer, 0, "Número Fiscal");
    addField(q, "fecha", FieldType::DateTime, 0, "Fecha").SetRequired(true);
    addField(q, "cliente", FieldType::Integer, 0, "Cliente").OnChange = [this](Field& f) { QueryClienteChange(f); };
    Field& monto = addMoney(q, "monto", "Subtotal");
    // Closed to the user; code in this class writes it through EscribirCalculado. Being required,
    // it needs the 0 that QueryAfterInsert puts in.
    monto.SetReadOnly(true);
    monto.SetRequired(true);
    monto.OnChange = [this](Field& f) { QueryMontoChange(f); };
    addMoney(q, "impuestos", "Impuestos").OnChange = [this](Field& f) { QueryMontoChange(f); };
    addMoney(q, "descargo", "Descuento / Recargo").OnChange = [this](Field& f) { QueryDescargoChange(f); };
    Field& total = addMoney(q, "total", "Total");
    total.SetReadOnly(true);
    total.SetRequired(true);
    addField(q, "notas", FieldType::Blob, 0, "Notas");
    Field& articulos = addField(q, "cantidadArticulos", FieldType::Integer, 0, "Artículos", FieldKind::Calculated);
    articulos.SetReadOnly(true);
    articulos.SetVisible(false);
    // The name is not a column of Factura: it is found by matching cliente with the customer's
    // numero, so it appears in none of the SQL texts above.
    Field& nombre = addField(q, "NombreCliente", FieldType::String, 80, "Cliente", FieldKind::Lookup);
    nombre.SetKeyFields(QStringLiteral("cliente"));
    nombre.SetLookupKeyFields(QStringLiteral("numero"));
    nombre.SetLookupResultField(QStringLiteral("Nombre"));
    QLookup->SQL() = {QStringLiteral("SELECT cliente FROM Factura WHERE numero =:numero")};

    // Only the SQL text is set here. primerValor assigns the database and the transaction before
    // each run, since Query's may differ by then.
    Numerador = std::make_unique<SqlStatement>();
    Numerador->SetSQL({QString::fromLatin1(kNumeradorSQL)});
    TipoFacturaCliente = std::make_unique<SqlStatement>();
    // The latest invoice is the one with the highest internal number, deleted ones left out.
    TipoFacturaCliente->SetSQL(
        {QStringLiteral("SELECT FIRST 1 tipo FROM Factura WHERE cliente=:cliente AND numero > 0 ORDER BY numero DESC")});
}

void TEntidadFactura::DataModuleCreate()
{
    TDecorableDataEntity::DataModuleCreate();
    SetRelocateFields(QStringLiteral("numero"));
}

// Handles the indexes 0 to 2 announced by SortGroupsCount; another index adds nothing. The date
// group adds numero so that invoices with the same timestamp keep a fixed order.
void TEntidadFactura::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("numero"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("fecha")) << &Query->FieldByName(QStringLiteral("numero"));
    else if (Index == 2)
        List << &Query->FieldByName(QStringLiteral("numerador"));
}

void TEntidadFactura::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                 QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // The inherited lookups take the indexes below this one, and LookupCount adds one for the
    // customer. Comparing with the inherited count keeps the two in step if the base class gains a
    // lookup.
    if (Index == Inherited::LookupCount()) {
        KeyField = &Query->FieldByName(QStringLiteral("cliente"));
        ShownField = &Query->FieldByName(QStringLiteral("NombreCliente"));
        LookupClass = QStringLiteral("Cliente");
        LookupKeyName = QStringLiteral("numero");
        LookupShownName = QStringLiteral("Nombre");
    }
}

void TEntidadFactura::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    TDecorableDataEntity::SequencedData(Index, Data);
    // The inherited call comes first, so for index 0 this replaces whatever it stored.
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("numero"), QStringLiteral("scFactura")});
}

void TEntidadFactura::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString cliente = QStringLiteral("Cliente");
    // Invoices outlive their customer: deleting it leaves them with cliente 0, the value that
    // facturarEntidad also takes as no customer.
    AddPrePosABM(cliente,
                 QStringList{QStringLiteral("UPDATE Factura SET"), QStringLiteral("cliente = 0"), QStringLiteral(" WHERE "),
                             QStringLiteral("cliente = :Old_numero")},
                 UpdateKind::Delete, true);
    // A final consumer (number -DNI) made a customer of its own keeps its invoices.
    AddPrePosABM(cliente,
                 QStringList{QStringLiteral("UPDATE Factura SET"), QStringLiteral("cliente = :numero"),
                             QStringLiteral(" WHERE "), QStringLiteral("cliente = :Old_numero")},
                 UpdateKind::Modify, true);
}

void TEntidadFactura::Open()
{
    AmpliarMontos(GetDatabase(), QStringLiteral("Factura"),
                  {QStringLiteral("monto"), QStringLiteral("descargo"), QStringLiteral("impuestos"), QStringLiteral("total")});
    TDecorableDataEntity::Open();
}

TRelatedDataEntity* TEntidadFactura::Items() { return getChildEntity(QStringLiteral("ItemFactura")); }

// Lifts the read-only flag for one write and puts back the state it found, so a field that was
// writable stays writable. The flag is restored on an exception too; otherwise a rejected value
// would leave the field open to the user. Writing monto also leads to QueryMontoChange, which
// calls this again for total; that is harmless because each call keeps the flag of its own field.
void TEntidadFactura::EscribirCalculado(Field& Field, const Variant& Value)
{
    const bool soloLectura = Field.ReadOnly();
    Field.SetReadOnly(false);
    try {
        Field.SetValue(Value);
    } catch (...) {
        Field.SetReadOnly(soloLectura);
        throw;
    }
    Field.SetReadOnly(soloLectura);
}

// Runs the statement and returns the first column of its first row, or Null without rows. A MAX
// over no rows still yields one row holding NULL, so callers must test for null in either case.
// Using Query's own transaction lets the statement see changes that are not committed yet.
Variant TEntidadFactura::primerValor(SqlStatement& st)
{
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    // A transaction started here is neither committed nor rolled back here; it stays open for the
    // work that Query does next.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    Variant v = Variant::Null();
    try {
        st.ExecQuery();
        if (!st.Eof()) v = st.Field(0).AsVariant();
    } catch (...) {
        // The statements are members and run again and again, so they are closed on failure as
        // well as on success.
        if (st.Open()) st.Close();
        throw;
    }
    if (st.Open()) st.Close();
    return v;
}

// ---------------------------------------------------------------------------------------------
// Field rules

QString TEntidadFactura::TipoNuevaFactura(DataSet& DataSet)
{
    // With "A" in the row and "B" on the customer's latest invoice the result is "B"; if the
    // customer has no invoices, "A" stays.
    QString tipo;
    if (Field* f = DataSet.FindField(QStringLiteral("tipo")); f && !f->IsNull()) tipo = f->AsString();
    if (tipo.isEmpty()) tipo = QStringLiteral("X");
    Field* cliente = DataSet.FindField(QStringLiteral("cliente"));
    // Without a customer there is nothing to look up, so the row's own type or X stands.
    if (!cliente || cliente->IsNull()) return tipo;
    TipoFacturaCliente->ParamByName(QStringLiteral("cliente")).SetAsInteger(cliente->AsInteger());
    const Variant ultimo = primerValor(*TipoFacturaCliente);
    if (!ultimo.isEmptyOrNull() && !ultimo.toString().isEmpty()) tipo = ultimo.toString();
    return tipo;
}

void TEntidadFactura::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    FInsertArticulos = false;
    DataSet.FieldByName(QStringLiteral("fecha")).SetAsDateTime(qx::Now());
    // total is required as well and in this class only QueryMontoChange writes it, so this write
    // also gives the new row its total.
    EscribirCalculado(DataSet.FieldByName(QStringLiteral("monto")), Variant(0.0));
    // A new invoice starts with a type, and so with its fiscal number.
    DataSet.FieldByName(QStringLiteral("tipo")).SetAsString(TipoNuevaFactura(DataSet));
}

void TEntidadFactura::QueryClienteChange(Field& Sender)
{
    // Customers numbered 0 or below, such as the final consumers kept under a negative number,
    // leave the type as it is. For the others, setting tipo leads on to QueryTipoChange and so may
    // also change the fiscal number.
    if (!Sender.IsNull() && Sender.AsInteger() > 0)
        Query->FieldByName(QStringLiteral("tipo")).SetAsString(TipoNuevaFactura(*Query));
}

void TEntidadFactura::QueryTipoChange(Field& Sender)
{
    Field& numerador = Query->FieldByName(QStringLiteral("numerador"));
    // An invoice back on its stored type keeps its stored number.
    const Variant guardado = Sender.OldValue();
    // Say the stored invoice is type A, number 41. Changing it to B takes the next B number, and
    // changing it back to A gives 41 again instead of a new A number. Only an edited row has
    // stored values, hence the test on the state.
    if (Query->State() == DataSetState::Edit && !guardado.isEmptyOrNull() && guardado.toString() == Sender.AsString()) {
        numerador.SetValue(numerador.OldValue());
        return;
    }
    // The number only has meaning within a type, so it goes when the type goes.
    if (Sender.IsNull()) {
        numerador.Clear();
        return;
    }
    Numerador->ParamByName(QStringLiteral("tipo")).SetAsString(Sender.AsString());
    const Variant max = primerValor(*Numerador);
    // The first invoice of a type has no maximum and gets 1; after a maximum of 57 comes 58.
    numerador.SetAsInteger((max.isEmptyOrNull() ? 0 : max.toInt()) + 1);
}

// All three amounts are added, so a discount has to be negative: 100 with descargo -10 and
// impuestos 21 gives 111. Attached to monto and impuestos, and reached from descargo through
// QueryDescargoChange.
void TEntidadFactura::QueryMontoChange(Field&)
{
    const auto valor = [this](const char* n) { return Query->FieldByName(QString::fromLatin1(n)).AsFloat(); };
    EscribirCalculado(Query->FieldByName(QStringLiteral("total")),
                      Variant(valor("monto") + valor("descargo") + valor("impuestos")));
}

void TEntidadFactura::QueryDescargoChange(Field& Sender) { QueryMontoChange(Sender); }

void TEntidadFactura::QueryAfterPost(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterPost(DataSet);
    FInsertArticulos = false;
}

void TEntidadFactura::QueryAfterScroll(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterScroll(DataSet);
    // The cached answer belongs to the row just left.
    FEmitidaVerificado = 0;
}

// ---------------------------------------------------------------------------------------------
// Issuing

int TEntidadFactura::ElegirGenerador()
{
    // 0 comes back with no generators as well as with one, so the result alone does not prove that
    // a generator exists.
    if (GeneradoresFacturas().Count() < 2) return 0;
    TSeleccionarEmision dialogo(nullptr);
    return dialogo.seleccionar();
}

bool TEntidadFactura::emitir()
{
    const bool hecho = EmitirFactura(this);
    // Cleared whatever the outcome, so the next emitida asks again instead of repeating an answer
    // from before the attempt.
    FEmitidaVerificado = 0;
    return hecho;
}

bool TEntidadFactura::emitida()
{
    // A "no" is kept as -1, apart from the 0 for unknown, so that an invoice not yet issued is not
    // looked up on every call.
    if (FEmitidaVerificado == 0) FEmitidaVerificado = FacturaEmitida(this) ? 1 : -1;
    return FEmitidaVerificado > 0;
}

// ---------------------------------------------------------------------------------------------
// An invoice from another entity

QString TEntidadFactura::DescripcionLinea(TDataEntity*) { return QString::fromUtf8("Sin descripción"); }

// Returns true once header and lines are written. Exceptions raised while doing so end here: Abort
// quietly, a std::exception with a message, both with false.
bool TEntidadFactura::facturarEntidad(TDataEntity* Entidad)
{
    if (!Entidad || !Entidad->Query) return false;
    DataSet& fuente = *Entidad->Query;
    Field* monto = fuente.FindField(QStringLiteral("monto"));
    // The source may hold its amount under either name. This is settled before Insert, so a source
    // without an amount leaves no new row behind.
    if (!monto) monto = fuente.FindField(QStringLiteral("total"));
    if (!monto) return false;
    bool resultado = false;
    try {
        if (!Active()) Open();
        // Insert runs QueryAfterInsert, so date, type, fiscal number and a zero subtotal are in
        // place before the source's values go in. Setting the customer after that may change type
        // and number once more.
        Query->Insert();
        // No customer (0) stays empty: the customers' lookup holds no row 0.
        if (Field* cliente = fuente.FindField(QStringLiteral("cliente")); cliente && !cliente->IsNull() && cliente->AsInteger() != 0)
            Query->FieldByName(QStringLiteral("cliente")).SetValue(cliente->Value());
        EscribirCalculado(Query->FieldByName(QStringLiteral("monto")), monto->Value());
        // Each of these is copied only if the source has such a field, and each write brings the
        // total up to date.
        for (const char* nombre : {"descargo", "impuestos"})
            if (Field* f = fuente.FindField(QString::fromLatin1(nombre)))
                Query->FieldByName(QString::fromLatin1(nombre)).SetValue(f->Value());
        Query->FieldByName(QStringLiteral("fecha")).SetAsDateTime(qx::Now());
        Query->Post();
        // Post can fail without throwing, so this flag has to be checked before any line is
        // written for the invoice.
        if (LastApplyFailed()) {
            // The failure was already shown; nothing half made stays on screen.
            if (editing(*Query)) Query->Cancel();
            return false;
        }
        resultado = copiarLineas(Entidad, monto->AsFloat());
    } catch (const Abort&) {
        // Abort is what copiarLineas throws when a line could not be applied. Its handler stands
        // before the general one so that no second message appears.
        if (editing(*Query)) Query->Cancel();
        return false;
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(kExcepcionAlFacturar) + text(e));
        if (editing(*Query)) Query->Cancel();
        return false;
    }
    // Issuing waits until the lines are in. It runs outside the try, so its exceptions reach the
    // caller, and its result is dropped: the invoice counts as made even if issuing it returns
    // false.
    if (resultado && ConfiguracionFacturas() && ConfiguracionFacturas()->getEA()) emitir();
    return resultado;
}

// Writes the items of the invoice just posted, from one of two sources: the lines of Entidad, kept
// by a class named "Item" plus its own class name (ItemRecibo for Recibo), or else a single line
// made from its concepto field. Returns false if it finds no broker or neither source; failures
// while writing leave as exceptions for facturarEntidad to handle.
bool TEntidadFactura::copiarLineas(TDataEntity* Entidad, double Monto)
{
    // The entity's own broker is preferred to the general one, and the same broker must take back
    // what it hands out, which is why Devolver carries it.
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    if (!broker) return false;
    auto* relacionada = dynamic_cast<TRelatedDataEntity*>(Entidad);
    const QString claseLineas = QStringLiteral("Item") + Entidad->ClaseEntidad();
    Field* concepto = Entidad->Query->FindField(QStringLiteral("concepto"));
    const bool conLineas = relacionada && broker->EntityExists(claseLineas);
    if (!conLineas && !concepto) return false;

    Devolver items{broker, broker->getEntity(QStringLiteral("ItemFactura"), TEntityType::etOther, this, nullptr)};
    auto* lineas = dynamic_cast<TRelatedDataEntity*>(items.entidad);
    // Covers both a null entity and one of another type, since dynamic_cast gives null for either.
    if (!lineas) throw EEntityException(QStringLiteral("No hay una clase registrada para los artículos de la factura"));
    // The filter is set before Open so that the query opens for this invoice only.
    lineas->SetFilterParent(this);
    lineas->Open();
    DataSet& q = *lineas->Query;
    // Read after the header was posted; this is the key that ties each item to the invoice.
    const int factura = Query->FieldByName(QStringLiteral("numero")).AsInteger();
    const auto escribir = [&](int numero, const QString& articulo, const Variant& cantidad, const Variant& precio,
                              const Variant& impuestos) {
        q.Insert();
        q.FieldByName(QStringLiteral("factura")).SetAsInteger(factura);
        // Goes through EscribirCalculado so that the write works even if the line number is
        // read-only.
        EscribirCalculado(q.FieldByName(QStringLiteral("numero")), Variant(numero));
        // A description longer than 80 characters is cut to its first 80.
        q.FieldByName(QStringLiteral("articulo")).SetAsString(articulo.left(80));
        q.FieldByName(QStringLiteral("cantidad")).SetValue(cantidad);
        q.FieldByName(QStringLiteral("precio")).SetValue(precio);
        // Without a tax value the field is left as Insert set it, not overwritten with null.
        if (!impuestos.isEmptyOrNull()) q.FieldByName(QStringLiteral("impuestos")).SetValue(impuestos);
        q.Post();
        // Stops at the first line that fails; the lines after it are not tried.
        if (lineas->LastApplyFailed()) throw Abort();
    };
    try {
        if (conLineas) {
            // Lives only in this block, so the source's lines go back to the broker before the
            // invoice items do.
            Devolver origen{broker, broker->getEntity(claseLineas, TEntityType::etOther, Entidad, nullptr)};
            auto* detalle = dynamic_cast<TRelatedDataEntity*>(origen.entidad);
            if (!detalle) throw EEntityException(QStringLiteral("No se pudieron leer las líneas de %1").arg(Entidad->ClaseEntidad()));
            detalle->SetFilterParent(relacionada);
            detalle->Open();
            DataSet& d = *detalle->Query;
            int numero = 0;
            // Lines are numbered 1, 2, 3 in the order the source gives them, whatever numbers they
            // had there. A source with no lines writes no items and still counts as success.
            for (d.First(); !d.Eof(); d.Next()) {
                // Falls back to the given value both when the source has no such field and when it
                // is null: a missing quantity becomes 1, while a missing price stays null.
                const auto valor = [&d](const char* n, const Variant& otro) {
                    Field* f = d.FindField(QString::fromLatin1(n));
                    return f && !f->IsNull() ? f->Value() : otro;
                };
                escribir(++numero, DescripcionLinea(detalle), valor("cantidad", Variant(1)), valor("precio", Variant::Null()),
                         valor("impuestos", Variant::Null()));
            }
        } else {
            QString texto;
            if (!concepto->IsNull()) {
                const QByteArray datos = concepto->AsBytes();
                // A concept held in a blob is taken as RTF and reduced to plain text; other field
                // types are read as they are. A null concept leaves the text empty.
                texto = IsBlobType(concepto->DataType()) ? RtfToPlainText(datos) : concepto->AsString();
            }
            texto = texto.trimmed();
            // The line needs an article: an empty concept reads as a line without description.
            if (texto.isEmpty()) texto = DescripcionLinea(Entidad);
            // One unit at the full amount: for 1500 the line is 1 x 1500, so the items add up to
            // the subtotal copied into the header.
            escribir(1, texto, Variant(1), Variant(Monto), Variant::Null());
        }
    } catch (...) {
        // Drops the unfinished item, then rethrows the same exception, so that facturarEntidad can
        // still tell Abort from an error it has to show.
        if (editing(q)) q.Cancel();
        throw;
    }
    if (editing(q)) q.Cancel();
    return true;
}
