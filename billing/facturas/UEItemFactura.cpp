/*
 * Keeps an invoice's lines and its subtotal in step, using the parent invoice entity as shared
 * state. A new row asks the database for the next line number, and a change of price or quantity
 * recomputes monto, a calculated field with no column of its own. When a row is applied while the
 * invoice is open, QueryUpdateRecord first posts the new subtotal on the invoice, then asks the
 * decorators, and only then lets the inherited code write the line. After a post or delete the
 * invoice is refreshed, and continuous entry starts the next row.
 */
#include "billing/facturas/UEItemFactura.h"

#include "billing/facturas/UEFactura.h"
#include "billing/invoicekit/UMontos.h"

#include "framework/core/EntityFields.h"
#include "framework/core/EntityClass.h"

#include "platform/core/Exceptions.h"
#include "platform/db/Transaction.h"

#include <exception>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadItemFactura)

namespace {

// Restores the invoice's background mode however the step ends.
struct SegundoPlano {
    TDataEntity* e;
    bool antes;
    // Members are initialised in declaration order and before the body, so antes holds the mode
    // found on entry. Nested uses therefore each put back what they met.
    explicit SegundoPlano(TDataEntity* entidad) : e(entidad), antes(entidad->segundoPlano()) { e->setSegundoPlano(true); }
    ~SegundoPlano() { e->setSegundoPlano(antes); }
};

}  // namespace

// The row is found by its key as it was before the edit. The SET list leaves factura and numero
// out, so an update cannot renumber a line or move it to another invoice.
const char* const TEntidadItemFactura::kModifySQL =
    "UPDATE ItemFactura SET precio = :precio, cantidad = :cantidad, impuestos = :impuestos, articulo = :articulo "
    "WHERE factura = :Old_factura AND numero=:Old_numero";
const char* const TEntidadItemFactura::kInsertSQL =
    "INSERT INTO ItemFactura (factura,numero,cantidad,precio,impuestos,articulo) "
    "VALUES(:factura,:numero,:cantidad,:precio,:impuestos,:articulo)";
const char* const TEntidadItemFactura::kDeleteSQL =
    "DELETE FROM ItemFactura WHERE factura = :Old_factura AND numero = :Old_numero";

TEntidadItemFactura::TEntidadItemFactura() = default;
TEntidadItemFactura::~TEntidadItemFactura() = default;

void TEntidadItemFactura::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE ItemFactura(") << QStringLiteral("factura INTEGER NOT NULL,")
          << QStringLiteral("numero INTEGER NOT NULL,") << QStringLiteral("articulo VARCHAR(80) NOT NULL,")
          << QStringLiteral("cantidad DOUBLE PRECISION NOT NULL,") << QStringLiteral("precio DOUBLE PRECISION NOT NULL,")
          << QStringLiteral("impuestos DOUBLE PRECISION,") << QStringLiteral("PRIMARY KEY(factura,numero));");
}

void TEntidadItemFactura::initialize()
{
    TDecorableDataEntity::initialize();
    // Despite its name, :numero is compared with factura, so it carries an invoice number and not
    // a line number. monto is absent because it is calculated per row.
    Query->SQL() = {QStringLiteral("SELECT factura,numero, cantidad,precio,impuestos,articulo FROM ItemFactura WHERE factura=:numero")};
    qx::Query& q = *Query;
    Field& factura = addField(q, "factura", FieldType::Integer, 0, "Factura");
    factura.SetRequired(true);
    factura.SetVisible(false);
    Field& numero = addField(q, "numero", FieldType::Integer, 0, "Número");
    numero.SetReadOnly(true);
    numero.SetRequired(true);
    Field& articulo = addField(q, "articulo", FieldType::String, 80, "Artículo");
    articulo.SetRequired(true);
    Field& cantidad = addField(q, "cantidad", FieldType::Float, 0, "Cantidad");
    cantidad.SetRequired(true);
    cantidad.SetDisplayFormat(QStringLiteral("########0.###"));
    // Quantity and price each recompute the amount on change, so it is up to date while the row is
    // still being edited.
    cantidad.OnChange = [this](Field&) { CalcularMonto(*Query); };
    Field& precio = addField(q, "precio", FieldType::Float, 0, "Precio");
    precio.SetRequired(true);
    precio.SetCurrency(true);
    precio.OnChange = [this](Field&) { CalcularMonto(*Query); };
    addField(q, "impuestos", FieldType::Float, 0, "Impuestos").SetCurrency(true);
    Field& monto = addField(q, "monto", FieldType::Float, 0, "Monto", FieldKind::Calculated);
    monto.SetReadOnly(true);
    monto.SetCurrency(true);

    // Both statements are kept and reused; they get their database and transaction just before
    // each run. In this one :numero is the invoice, while in SumMonto it is the line to leave out.
    IBSecuencia = std::make_unique<SqlStatement>();
    IBSecuencia->SetSQL({QStringLiteral("SELECT MAX(numero) FROM ItemFactura WHERE factura=:numero")});
    SumMonto = std::make_unique<SqlStatement>();
    SumMonto->SetSQL({QStringLiteral("SELECT precio,impuestos,cantidad  FROM ItemFactura WHERE factura=:factura AND numero<>:numero")});
}

bool TEntidadItemFactura::ValidFilterParent(const EntityClass* Clazz)
{
    // A null class is refused before Clase() is asked of it.
    return Clazz && Clazz->Clase() == QLatin1String("Factura");
}

void TEntidadItemFactura::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // The position in this table is the sort group index, and its length must agree with
    // SortGroupsCount(). An index outside 0 to 2 adds nothing to the list.
    static const char* const kGrupos[] = {"numero", "articulo", "precio"};
    if (Index >= 0 && Index < 3) List << &Query->FieldByName(QString::fromLatin1(kGrupos[Index]));
}

void TEntidadItemFactura::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    // This statement belongs to the deletion of a Factura, so :Old_numero is the invoice's number
    // here, whereas in kDeleteSQL it is the line's. It removes all the lines of that invoice at
    // once.
    AddPrePosABM(QStringLiteral("Factura"), QStringList{QStringLiteral("DELETE FROM ItemFactura WHERE factura= :Old_numero")},
                 UpdateKind::Delete, true);
}

void TEntidadItemFactura::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    // A deleted invoice takes its items along (the delete cascade above runs before the
    // invoice's own statement): they do not keep it.
    if (UpdateKind == UpdateKind::Delete) return;
    TDecorableDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
}

void TEntidadItemFactura::Open()
{
    // Done before the inherited open, so the three stored amount columns are handled before the
    // query reads the table.
    AmpliarMontos(GetDatabase(), QStringLiteral("ItemFactura"),
                  {QStringLiteral("cantidad"), QStringLiteral("precio"), QStringLiteral("impuestos")});
    TDecorableDataEntity::Open();
}

// Null when there is no parent or it is of another class, so callers test the result before using
// it.
TEntidadFactura* TEntidadItemFactura::factura() const { return dynamic_cast<TEntidadFactura*>(ParentEntity()); }

// ---------------------------------------------------------------------------------------------
// Line amount and numbering

void TEntidadItemFactura::CalcularMonto(DataSet& DataSet)
{
    Field& monto = DataSet.FieldByName(QStringLiteral("monto"));
    const Field& precio = DataSet.FieldByName(QStringLiteral("precio"));
    const Field& cantidad = DataSet.FieldByName(QStringLiteral("cantidad"));
    const Field& impuestos = DataSet.FieldByName(QStringLiteral("impuestos"));
    // In other states the row is neither being calculated nor edited, and monto is left untouched.
    if (DataSet.State() != DataSetState::CalcFields && DataSet.State() != DataSetState::Insert &&
        DataSet.State() != DataSetState::Edit)
        return;
    // A missing price or quantity empties the amount rather than making it zero; QueryUpdateRecord
    // then leaves the line out of the subtotal.
    if (precio.IsNull() || cantidad.IsNull()) {
        monto.Clear();
        return;
    }
    // The tax is per unit, not per line: price 100, tax 21 and quantity 2 give (100 + 21) x 2 =
    // 242.
    monto.SetAsFloat((precio.AsFloat() + impuestos.AsFloat()) * cantidad.AsFloat());
}

void TEntidadItemFactura::QueryCalcFields(DataSet& DataSet)
{
    TDecorableDataEntity::QueryCalcFields(DataSet);
    CalcularMonto(DataSet);
}

void TEntidadItemFactura::QueryAfterInsert(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterInsert(DataSet);
    Variant factura = DataSet.FieldByName(QStringLiteral("factura")).Value();
    // The open invoice's current number takes precedence over what the new row holds in factura.
    if (TEntidadFactura* f = this->factura(); f && f->Active() && !f->Query->IsEmpty())
        factura = f->Query->FieldByName(QStringLiteral("numero")).Value();
    SqlStatement& st = *IBSecuencia;
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    Transaction* tr = Query->GetTransaction();
    // The query needs a running transaction; one already started is joined, not restarted.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    st.ParamByName(QStringLiteral("numero")).SetValue(factura);
    int ultimo = 0;
    try {
        st.ExecQuery();
        if (!st.Eof() && !st.Field(0).IsNull()) ultimo = st.Field(0).AsInteger();
    } catch (...) {
        // The statement outlives this call, so it is closed before the error travels on; otherwise
        // the next run would find it open.
        if (st.Open()) st.Close();
        throw;
    }
    if (st.Open()) st.Close();
    TEntidadFactura::EscribirCalculado(DataSet.FieldByName(QStringLiteral("numero")), Variant(ultimo + 1));
}

// ---------------------------------------------------------------------------------------------
// The invoice's subtotal

double TEntidadItemFactura::sumaOtrasLineas(DataSet& DataSet)
{
    // Adds up the stored lines of the invoice except the one being applied, whose values in the
    // table are about to be replaced. The caller adds the new amount itself.
    SqlStatement& st = *SumMonto;
    st.SetDatabase(Query->GetDatabase());
    st.SetTransaction(Query->GetTransaction());
    // An edited or deleted row is looked up by its old key, the one the table still holds. A new
    // row has no old value, so its current key serves.
    const auto clave = [&DataSet](const char* n) {
        const Field& f = DataSet.FieldByName(QString::fromLatin1(n));
        const Variant viejo = f.OldValue();
        return viejo.isEmptyOrNull() ? f.Value() : viejo;
    };
    st.ParamByName(QStringLiteral("factura")).SetValue(clave("factura"));
    st.ParamByName(QStringLiteral("numero")).SetValue(clave("numero"));
    double suma = 0;
    try {
        for (st.ExecQuery(); !st.Eof(); st.Next())
            suma += (st.Field(0).AsFloat() + st.Field(1).AsFloat()) * st.Field(2).AsFloat();
    } catch (...) {
        if (st.Open()) st.Close();
        throw;
    }
    if (st.Open()) st.Close();
    return suma;
}

// Order matters here: invoice subtotal, decorators, then the line. Setting UpdateAction to Abort
// and returning early keeps the line from being written. Without an open, non-empty invoice the
// first two steps are skipped and the inherited code handles the line alone.
void TEntidadItemFactura::QueryUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    if (TEntidadFactura* f = factura(); f && f->Active() && !f->Query->IsEmpty()) {
        // Lasts until the end of this block, so the inherited update at the bottom runs with the
        // invoice's former mode restored.
        SegundoPlano fondo(f);
        qx::Query& fq = *f->Query;
        Field& monto = fq.FieldByName(QStringLiteral("monto"));
        // Kept for the case where a decorator refuses the line after the new subtotal has been
        // posted.
        const Variant anterior = monto.Value();
        try {
            const double otras = sumaOtrasLineas(DataSet);
            const Field& linea = DataSet.FieldByName(QStringLiteral("monto"));
            const bool conLinea = UpdateKind != UpdateKind::Delete && !linea.IsNull();
            if (fq.State() != DataSetState::Edit) fq.Edit();
            TEntidadFactura::EscribirCalculado(monto, Variant(conLinea ? otras + linea.AsFloat() : otras));
            fq.Post();
            // A failed apply is reported by this flag, so it is turned into an exception to share
            // the clean-up below with the other errors.
            if (f->LastApplyFailed()) throw EEntityException(QStringLiteral("no se pudo actualizar el subtotal de la factura"));
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
            // Cancel drops an edit that was not posted, and CancelUpdates drops a change that was
            // posted but not applied. The two cover failures on either side of Post.
            if (fq.State() == DataSetState::Edit || fq.State() == DataSetState::Insert) fq.Cancel();
            fq.CancelUpdates();
            UpdateAction = UpdateAction::Abort;
            return;
        }
        // A decorator that refuses the line stops it; the invoice gets its former subtotal back.
        bool rechazada = false;
        try {
            NotificarDecoradores(DataSet);
        } catch (const Abort&) {
            // Abort counts as a plain refusal and is not logged, unlike other exceptions. Both
            // lead to the same rollback.
            rechazada = true;
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
            rechazada = true;
        }
        if (rechazada) {
            try {
                // The earlier Post ended the edit, so a new one is opened to write the old
                // subtotal. If this throws, the error is logged and the line is still aborted.
                fq.Edit();
                TEntidadFactura::EscribirCalculado(monto, anterior);
                fq.Post();
            } catch (const std::exception& e) {
                EntityLog(QStringLiteral("[%1] %2").arg(ClaseEntidad(), QString::fromUtf8(e.what())));
                if (fq.State() == DataSetState::Edit) fq.Cancel();
            }
            UpdateAction = UpdateAction::Abort;
            return;
        }
    }
    TDecorableDataEntity::QueryUpdateRecord(DataSet, UpdateKind, UpdateAction);
}

// Decorators that do not offer the interface are passed over. An exception from one leaves the
// loop, so later ones are not told, and QueryUpdateRecord treats it as a refusal.
void TEntidadItemFactura::NotificarDecoradores(DataSet& DataSet)
{
    for (std::size_t i = 0; i < FModificadores.size(); ++i)
        if (auto* d = qobject_cast<IDecoradorItemFactura*>(FModificadores[i].get())) d->ItemActualizado(DataSet);
}

// ---------------------------------------------------------------------------------------------
// After the line reached the database

void TEntidadItemFactura::QueryAfterPost(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterPost(DataSet);
    // After a failed apply nothing new was stored, so the invoice is not refreshed and no further
    // row is started.
    if (LastApplyFailed()) return;
    TEntidadFactura* f = factura();
    if (!f) return;
    // Read before Refresh, which may leave the invoice dataset on a different row.
    const Variant numero = f->Active() ? f->Query->FieldByName(QStringLiteral("numero")).Value() : Variant::Null();
    f->Refresh();
    if (FMultInsert) {
        // The invoice must be current again before Insert, because QueryAfterInsert takes the new
        // line's invoice number from that row.
        if (!numero.isEmptyOrNull() && f->Active()) f->Query->Locate(QStringLiteral("numero"), numero);
        Query->Insert();
    }
}

void TEntidadItemFactura::QueryAfterDelete(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterDelete(DataSet);
    // Without continuous entry there is no next row to start, so a refresh is enough.
    if (TEntidadFactura* f = factura()) f->Refresh();
}

void TEntidadItemFactura::QueryAfterCancel(DataSet& DataSet)
{
    TDecorableDataEntity::QueryAfterCancel(DataSet);
    // Cancelling a row is how continuous entry ends; otherwise the next posted line would start
    // another.
    FMultInsert = false;
}
