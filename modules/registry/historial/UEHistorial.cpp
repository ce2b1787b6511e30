/*
 * Keeps a list of the records visited in another entity and leads back to them. SetFilterParent
 * binds the history to a parent: it puts the kind's name into the SQL, chains itself into the
 * parent's BeforeScroll, loads the settings, purges old rows and works out which fields name and
 * identify a record. From then on each scroll stores the record being left, and GoToEntity turns a
 * stored key back into a search on the parent. Visits live in Historial and settings in
 * Historiable, both keyed by the kind's name in FEntidad. The helper statements must pass through
 * prepared before inTransaction, which looks at the transaction they are bound to.
 */
#include "modules/registry/historial/UEHistorial.h"

#include "framework/core/UEntityBroker.h"

#include "platform/core/DateTime.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Actions.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadHistorial)

const char* const TEntidadHistorial::kSinIdentificar = "Sin identificar";

namespace {

// The kind's name as an SQL literal; it comes from class metadata, quoted all the same.
QString quoted(const QString& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Chooses the fields that can describe a visit to a person; SetUpKeyFields leaves out numbers and
// other types.
bool isTextOrDate(FieldType t)
{
    switch (t) {
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return true;
    default: return false;
    }
}

bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime; }

// A number read from a stored key, typed as its field so locating compares like with like.
Variant keyNumber(const Field* f, double value)
{
    // A whole value for an integer field becomes an integer, so "30111222" is compared as
    // 30111222, while 2.5 stays a double. Date fields get a date again, since LlavesActuales
    // stored them as their number. Without a field the value is treated as a float.
    const FieldType t = f ? f->DataType() : FieldType::Float;
    if (isDateType(t)) return Variant::FromDateTime(value);
    if ((t == FieldType::SmallInt || t == FieldType::Integer) && value == std::trunc(value)) return Variant(int(value));
    if (t == FieldType::LargeInt && value == std::trunc(value)) return Variant(qint64(value));
    return Variant(value);
}

// The table a query reads: the word after the first FROM that has whitespace on both sides.
QString tableOf(const QStringList& sql)
{
    // The added blank lets a FROM at the very start match, and joining with line breaks makes a
    // line end count as whitespace. Upper case matches the way the RDB$ system tables store
    // unquoted names: "SELECT dni FROM Pacientes ORDER BY dni" gives PACIENTES.
    static const QRegularExpression from(QStringLiteral(R"([ \t\r\n]FROM[ \t\r\n]+([^ \t\r\n]+))"));
    const QRegularExpressionMatch m = from.match(QLatin1Char(' ') + sql.join(QLatin1Char('\n')).toUpper());
    return m.hasMatch() ? m.captured(1) : QString();
}

// Runs Fn in the statement's transaction, starting (and then committing or rolling back) one
// only when none is running: a running one belongs to its owner, who commits it.
template <class Fn>
void inTransaction(SqlStatement& St, Fn fn)
{
    Transaction* tr = St.GetTransaction();
    // Without a transaction object nothing is started and fn still runs. The flag is taken before
    // starting, so that only the call that started a transaction ends it.
    const bool started = tr && !tr->Active();
    if (started) tr->StartTransaction();
    try {
        fn();
    } catch (...) {
        // The error is passed on in either case; a transaction that was already running is left as
        // it is for its owner to decide.
        if (started) tr->RollbackRetaining();
        throw;
    }
    if (started) tr->CommitRetaining();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings

void TConfiguracionHistorial::SetRegistrando(bool Value)
{
    // An unchanged value returns before Save, so saving an untouched settings page writes nothing.
    if (Value == FRegistrando) return;
    FRegistrando = Value;
    Save();
}

void TConfiguracionHistorial::SetEdadMaxima(int Value)
{
    // Negative values become 0, which Purgar takes as no age limit. Clamping comes before the
    // comparison, so -5 over a current 0 counts as no change.
    Value = std::max(0, Value);
    if (Value == FEdadMaxima) return;
    FEdadMaxima = Value;
    Save();
}

void TConfiguracionHistorial::SetCantidadMaxima(int Value)
{
    // Clamped like the age: 0 means that the number of rows is not limited.
    Value = std::max(0, Value);
    if (Value == FCantMaxima) return;
    FCantMaxima = Value;
    Save();
}

void TConfiguracionHistorial::SetRepetidos(bool Value)
{
    if (Value == FRepetidos) return;
    FRepetidos = Value;
    Save();
}

void TConfiguracionHistorial::Load(const QString& Entidad)
{
    // A kind that is not recorded has no row in Historiable, so the defaults are its settings.
    // Without this reset the values of the kind loaded before would remain.
    FRegistrando = false;
    FEdadMaxima = 0;
    FCantMaxima = 0;
    FRepetidos = false;
    SqlStatement& st = FOwner->prepared(*FOwner->IBHConf,
        {QStringLiteral("SELECT edadmaxima,cantidadmaxima,permiterepetidos FROM Historiable WHERE entidad=:entidad")});
    inTransaction(st, [&] {
        st.ParamByName(QStringLiteral("entidad")).SetAsString(Entidad);
        st.ExecQuery();
        if (!st.Eof()) {
            // The existence of the row is itself the "recorded" flag; no column holds it.
            FRegistrando = true;
            FEdadMaxima = st.Field(0).AsInteger();
            FCantMaxima = st.Field(1).AsInteger();
            FRepetidos = st.Field(2).AsInteger() > 0;
        }
        st.Close();
    });
}

void TConfiguracionHistorial::Save()
{
    // The empty list binds the statement to the query's database and transaction without giving it
    // a text, so inTransaction sees the right transaction. The texts follow inside.
    SqlStatement& st = FOwner->prepared(*FOwner->IBHConf, {});
    inTransaction(st, [&] {
        const QString entidad = FOwner->FEntidad;
        if (FRegistrando) {
            FOwner->prepared(st, {QStringLiteral("SELECT * FROM Historiable WHERE entidad=:entidad")});
            st.ParamByName(QStringLiteral("entidad")).SetAsString(entidad);
            st.ExecQuery();
            const bool exists = !st.Eof();
            // The cursor is closed before the same statement receives its next text.
            st.Close();
            // Both texts use the same four parameter names, so one set of assignments below serves
            // either.
            FOwner->prepared(st, {exists ? QStringLiteral("UPDATE Historiable SET edadmaxima=:edadmaxima, "
                                                          "cantidadmaxima=:cantidadmaxima,permiterepetidos=:permiterepetidos "
                                                          "WHERE entidad=:entidad")
                                         : QStringLiteral("INSERT INTO Historiable (entidad,edadmaxima,cantidadmaxima,permiterepetidos) "
                                                          "VALUES(:entidad,:edadmaxima,:cantidadmaxima,:permiterepetidos)")});
            st.ParamByName(QStringLiteral("entidad")).SetAsString(entidad);
            st.ParamByName(QStringLiteral("edadmaxima")).SetAsInteger(FEdadMaxima);
            st.ParamByName(QStringLiteral("cantidadmaxima")).SetAsInteger(FCantMaxima);
            st.ParamByName(QStringLiteral("permiterepetidos")).SetAsInteger(FRepetidos ? 1 : 0);
            st.ExecQuery();
        } else {
            // Switching the recording off removes the row and its limits; switching it on again
            // inserts whatever limits this object then holds.
            FOwner->prepared(st, {QStringLiteral("DELETE FROM Historiable WHERE entidad=:entidad")});
            st.ParamByName(QStringLiteral("entidad")).SetAsString(entidad);
            st.ExecQuery();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Class

void TEntidadHistorial::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // Visits are numbered within each kind, hence the key of entidad and numero. The first
    // settings row makes Pacientes recorded from the start, with at most 50 visits kept for 2
    // days.
    Lista << QStringLiteral("CREATE TABLE Historial (") << QStringLiteral("entidad VARCHAR(80) NOT NULL,")
          << QStringLiteral("numero INTEGER NOT NULL,") << QStringLiteral("dia TIMESTAMP NOT NULL,")
          << QStringLiteral("nombre VARCHAR(60) NOT NULL,") << QStringLiteral("llaves VARCHAR(120) NOT NULL,")
          << QStringLiteral("PRIMARY KEY(entidad,numero));") << QStringLiteral("CREATE TABLE Historiable (")
          << QStringLiteral("entidad VARCHAR(80) NOT NULL,") << QStringLiteral("permiterepetidos INTEGER,")
          << QStringLiteral("edadmaxima INTEGER,") << QStringLiteral("cantidadmaxima INTEGER,")
          << QStringLiteral("PRIMARY KEY(entidad));") << QString()
          << QStringLiteral("INSERT INTO Historiable (entidad,cantidadmaxima,edadmaxima)")
          << QStringLiteral("VALUES('Pacientes',50,2);");
}

// The count and ValidParent walk the registered classes by index, the history's own included;
// ValidFilterParent is what turns that one down.
int TEntidadHistorial::ValidParentCount() { return EntityBroker()->ClassCount(); }

QString TEntidadHistorial::ValidParent(int i)
{
    const EntityClass* c = EntityBroker()->GetClass(i);
    return c ? c->Clase() : QString();
}

TEntidadHistorial::TEntidadHistorial() = default;
TEntidadHistorial::~TEntidadHistorial() = default;

void TEntidadHistorial::initialize()
{
    TValidatedDataEntity::initialize();
    FConfig = std::make_unique<TConfiguracionHistorial>(this);
    // The kind's literal stands alone at index 1, here and in IBNextNum, because SetFilterParent
    // replaces that line by its index; moving it would overwrite another part of the statement.
    // The order by numero matters too: recordVisit takes the last row as the latest visit.
    Query->SQL() = {QStringLiteral("SELECT entidad,numero,nombre,llaves,dia FROM Historial WHERE entidad="),
                    QStringLiteral("'HISTORIAL'"), QStringLiteral("ORDER BY numero")};
    qx::Query& q = *Query;
    Field& entidad = q.CreateField(QStringLiteral("entidad"), FieldType::String, 80);
    entidad.SetRequired(true);
    entidad.SetVisible(false);
    Field& numero = q.CreateField(QStringLiteral("numero"), FieldType::Integer);
    numero.SetRequired(true);
    numero.SetVisible(false);
    q.CreateField(QStringLiteral("nombre"), FieldType::String, 60);
    Field& llaves = q.CreateField(QStringLiteral("llaves"), FieldType::String, 120);
    llaves.SetRequired(true);
    llaves.SetVisible(false);
    q.CreateField(QStringLiteral("dia"), FieldType::DateTime).SetDisplayFormat(QStringLiteral("hh:mm dd/mm/yy"));

    IBNextNum = std::make_unique<SqlStatement>();
    IBNextNum->SetSQL({QStringLiteral("SELECT MAX(numero) FROM Historial WHERE entidad="), QStringLiteral("'HISTORIAL'")});
    IBPEPKey = std::make_unique<SqlStatement>();
    // Asks the system tables for the columns of a table's primary key. RDB$PRIMARY is the prefix
    // the server gives to the index of a key declared without a constraint name, as in the two
    // tables created above.
    IBPEPKey->SetSQL({QStringLiteral(
        "SELECT IxS.RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS IxS, RDB$INDICES Ix WHERE Ix.RDB$RELATION_NAME = :Tabla "
        "AND Ix.RDB$INDEX_NAME LIKE 'RDB$PRIMARY%' AND IxS.RDB$INDEX_NAME = Ix.RDB$INDEX_NAME;")});
    // These two get their text at each use, through prepared.
    IBDelete = std::make_unique<SqlStatement>();
    IBHConf = std::make_unique<SqlStatement>();

    // History rows are never edited by hand.
    for (TAction* a : {static_cast<TAction*>(ABorrar), static_cast<TAction*>(AModificar), static_cast<TAction*>(AAgregar),
                       AOrdenar, AImprimir}) {
        // Dropping the update handler keeps it from enabling the action again.
        a->OnUpdate = nullptr;
        a->setEnabled(false);
    }
}

void TEntidadHistorial::ActionsUpdate(TAction* Action, bool& Handled)
{
    TValidatedDataEntity::ActionsUpdate(Action, Handled);
    // Runs after the base class, which may have enabled these actions, and marks them as handled
    // so the disabled state stands.
    if (Action == ABorrar || Action == AModificar || Action == AAgregar || Action == AOrdenar || Action == AImprimir) {
        Action->setEnabled(false);
        Handled = true;
    }
}

void TEntidadHistorial::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    List << &Query->FieldByName(QStringLiteral("numero"));
}

// No class at all is accepted; only the history itself is refused as a parent.
bool TEntidadHistorial::ValidFilterParent(const EntityClass* Clazz) { return !Clazz || Clazz->Clase() != Clase(); }

void TEntidadHistorial::Validate()
{
    TValidatedDataEntity::Validate();
    // A revisit changes only the date and the number, so a row keeps its name and key. The number
    // is part of the primary key, so the row has to be found by its old value.
    ABMObject->ModifySQL() = {
        QStringLiteral("UPDATE Historial SET dia=:dia,numero=:numero WHERE entidad=:Old_entidad AND numero=:Old_numero")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO Historial (entidad,numero,nombre,llaves,dia) VALUES(:entidad,:numero,:nombre,:llaves,:dia)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM Historial WHERE entidad = :Old_entidad AND numero=:Old_numero")};
}

SqlStatement& TEntidadHistorial::prepared(SqlStatement& St, const QStringList& Sql)
{
    // Bound again at each use because the query's database or transaction may have changed since.
    // An empty Sql keeps the current text, and an equal one is not set again. The reference
    // returned is St itself.
    if (St.GetDatabase() != Query->GetDatabase()) St.SetDatabase(Query->GetDatabase());
    if (St.GetTransaction() != Query->GetTransaction()) St.SetTransaction(Query->GetTransaction());
    if (!Sql.isEmpty() && St.SQL() != Sql) St.SetSQL(Sql);
    return St;
}

// ---------------------------------------------------------------------------------------------
// Attaching

DataSet* TEntidadHistorial::parentData() const { return FParent && FParent->Source ? FParent->Source->GetDataSet() : nullptr; }

void TEntidadHistorial::unhook()
{
    // Only a handler this instance put in is given back: an instance that never hooked must
    // not wipe its parent's own handler.
    if (FHooked && FHookedEntity && FHookedData) FHookedData->BeforeScroll = FOldBS;
    // Cleared even when no handler was given back, so a second call does nothing.
    FHooked = false;
    FHookedData = nullptr;
    FHookedEntity = nullptr;
}

void TEntidadHistorial::CleanUp()
{
    // Has to come before FOldBS is cleared, since unhook gives that handler back to the parent's
    // data set.
    unhook();
    TValidatedDataEntity::CleanUp();
    FOldBS = nullptr;
}

void TEntidadHistorial::SetUpParentDataSource(TRelatedDataEntity* Parent)
{
    // The history is not filtered through a master link: it lists the rows of its kind.
    if (!Parent) Query->Close();
    Query->SetDataSource(nullptr);
    FMasterChildFields.clear();
}

void TEntidadHistorial::SetFilterParent(TRelatedDataEntity* Parent)
{
    // Must precede the new hook. Binding again to the same data set would otherwise save this
    // object's own handler in FOldBS, and ParentBeforeScroll would call itself without end.
    unhook();
    TValidatedDataEntity::SetFilterParent(Parent);
    Query->SetDataSource(nullptr);
    if (!Parent) {
        FEntidad.clear();
        BaseSQL()[1] = QStringLiteral("''");
        IBNextNum->SQL()[1] = QStringLiteral("''");
        RenderSQL();
        FOldBS = nullptr;
        return;
    }
    if (!RecordsVisitsOf(Parent)) {
        // Bound to the parent all the same, but silent: no settings read, no purge, no hook.
        Query->Close();
        // With no kind set, nothing of the previous parent's name is left for the settings or the
        // log.
        FEntidad.clear();
        FOldBS = nullptr;
        return;
    }
    try {
        // Reopened on the next visit: rows another instance or the purge changed show then.
        Query->Close();
        FEntidad = Parent->NombreEntidad(false);
        BaseSQL()[1] = quoted(FEntidad);
        IBNextNum->SQL()[1] = quoted(FEntidad);
        RenderSQL();
        if (DataSet* ds = parentData()) {
            // The parent's own handler is saved before it is replaced, and ParentBeforeScroll goes
            // on calling it.
            FOldBS = ds->BeforeScroll;
            ds->BeforeScroll = [this](DataSet& d) { ParentBeforeScroll(d); };
            FHooked = true;
            FHookedData = ds;
            FHookedEntity = Parent;
        }
        // Runs after hooking because a kind that is not recorded makes it call CleanUp, which
        // takes the hook out again, and throw Abort. The key fields are then not looked up, and
        // the handler below passes over Abort without logging.
        CheckConfig();
        SetUpKeyFields();
    } catch (const std::exception& e) {
        // The history stays inactive for this parent.
        if (!dynamic_cast<const Abort*>(&e)) EntityLog(QStringLiteral("[Historial] %1: %2").arg(FEntidad, QString::fromUtf8(e.what())));
    }
}

bool TEntidadHistorial::RecordsVisitsOf(const TRelatedDataEntity* Parent) const
{
    // Both sides must be main instances, so an entity opened for another purpose, such as the one
    // behind the settings page, records nothing.
    return Parent && EntityType() == TEntityType::etMain && Parent->EntityType() == TEntityType::etMain;
}

void TEntidadHistorial::CheckConfig()
{
    // The settings are read on each binding, so limits changed on the settings page apply from the
    // next one.
    FConfig->Load(FEntidad);
    if (FConfig->Registrando()) {
        Purgar();
        return;
    }
    CleanUp();
    // Abort leaves SetFilterParent's try block early without being reported as an error.
    throw Abort();
}

void TEntidadHistorial::SetConfigEntity(const QString& Entidad)
{
    // Only an unattached instance may be moved between kinds: with a parent, FEntidad belongs to
    // that parent, and changing it would file visits under another name. Asking for the current
    // kind does not read the settings again.
    if (Entidad == FEntidad || FParent) return;
    FEntidad = Entidad;
    FConfig->Load(FEntidad);
}

void TEntidadHistorial::Purgar()
{
    SqlStatement& st = prepared(*IBDelete, {});
    inTransaction(st, [&] {
        const int edad = FConfig->EdadMaxima();
        // The age goes first, so the count below sees only the rows that are left. With a limit of
        // 2, rows dated before Date() - 2 are deleted; 0 deletes none by age.
        if (edad > 0) {
            prepared(st, {QStringLiteral("DELETE FROM Historial WHERE entidad = :entidad AND dia < :dia")});
            st.ParamByName(QStringLiteral("entidad")).SetAsString(FEntidad);
            st.ParamByName(QStringLiteral("dia")).SetAsDateTime(Date() - edad);
            st.ExecQuery();
        }
        const int cantidad = FConfig->CantidadMaxima();
        if (cantidad > 0) {
            prepared(st, {QStringLiteral("SELECT COUNT(*) FROM Historial WHERE entidad =:entidad")});
            st.ParamByName(QStringLiteral("entidad")).SetAsString(FEntidad);
            st.ExecQuery();
            const int n = st.Eof() ? 0 : st.Field(0).AsInteger();
            st.Close();
            if (n > cantidad) {
                // Revisits renumber rows, so numbers have gaps: the last number to go is read
                // from the rows themselves (the (n - C)-th oldest), which keeps exactly C.
                prepared(st, {QStringLiteral("SELECT numero FROM Historial WHERE entidad=:entidad ORDER BY numero ROWS :desde TO :desde")});
                st.ParamByName(QStringLiteral("entidad")).SetAsString(FEntidad);
                // With 53 rows and a limit of 50 this is 3. If the three lowest numbers are 4, 9
                // and 12, the query returns 12 and the delete takes the rows up to 12, leaving 50.
                st.ParamByName(QStringLiteral("desde")).SetAsInteger(n - cantidad);
                st.ExecQuery();
                const bool found = !st.Eof();
                const int numero = found ? st.Field(0).AsInteger() : 0;
                st.Close();
                if (found) {
                    prepared(st, {QStringLiteral("DELETE FROM Historial WHERE entidad=:entidad AND numero<=:numero")});
                    st.ParamByName(QStringLiteral("entidad")).SetAsString(FEntidad);
                    st.ParamByName(QStringLiteral("numero")).SetAsInteger(numero);
                    st.ExecQuery();
                }
            }
        }
    });
    // The deletions are kept even when the transaction was already running.
    if (Transaction* tr = st.GetTransaction(); tr && tr->Active()) tr->CommitRetaining();
}

void TEntidadHistorial::SetUpKeyFields()
{
    // Emptied first, so a parent whose table or key cannot be found ends up with no key fields;
    // recordVisit then stores nothing for it.
    FParentIdFields.clear();
    FParentKeyFields.clear();
    FLocater.Clear();
    if (!FParent) return;
    qx::Query& pq = *FParent->Query;
    int size = 0;
    // Stops once the fields chosen could fill the 60 characters of nombre. With text fields of 40
    // and 30 the sum is 70 after the second, and a third is not taken.
    for (int i = 0; i < pq.FieldCount() && size <= 59; ++i) {
        Field& f = pq.Fields(i);
        if (!f.Visible() || !isTextOrDate(f.DataType())) continue;
        FParentIdFields << i;
        size += f.DataSize();
    }
    const QString tabla = tableOf(pq.SQL());
    if (tabla.isEmpty()) return;
    SqlStatement& st = prepared(*IBPEPKey, {});
    inTransaction(st, [&] {
        st.ParamByName(QStringLiteral("Tabla")).SetAsString(tabla);
        for (st.ExecQuery(); !st.Eof(); st.Next()) {
            // The system tables pad names with blanks, hence the trim. A key column the parent's
            // query does not select is skipped.
            Field* f = pq.FindField(st.Field(0).AsString().trimmed());
            if (!f) continue;
            // The locater and the key field list grow together, so part i of a stored key belongs
            // to locater entry i in GoToEntity.
            FLocater.Add(f, Variant::Null());
            FParentKeyFields << f->Index();
        }
        st.Close();
    });
}

// ---------------------------------------------------------------------------------------------
// Recording

QString TEntidadHistorial::LlavesActuales() const
{
    QStringList parts;
    if (!FParent) return QString();
    qx::Query& pq = *FParent->Query;
    // The parts are joined by semicolons in the order of FParentKeyFields, so a key of 7 and 2024
    // is stored as "7;2024". GoToEntity splits it the same way.
    for (int i : FParentKeyFields) {
        Field& f = pq.Fields(i);
        // The shortest text that reads back as the same number, so the key is found again.
        parts << (isDateType(f.DataType()) && !f.IsNull() ? QString::number(f.AsFloat(), 'g', QLocale::FloatingPointShortest)
                                                           : f.AsString());
    }
    return parts.join(QLatin1Char(';'));
}

QString TEntidadHistorial::NombreActual() const
{
    QString text;
    if (FParent) {
        qx::Query& pq = *FParent->Query;
        for (int i : FParentIdFields) {
            if (text.size() > 59) break;
            Field& f = pq.Fields(i);
            if (f.IsNull()) continue;
            QString value = f.AsString();
            if (!text.isEmpty()) value.prepend(QLatin1Char(','));
            // The comma counts towards the 60 characters of the column: after 58 characters,
            // ",Juan" is cut to ",J".
            text += value.left(60 - text.size());
        }
    }
    return text.isEmpty() ? QString::fromUtf8(kSinIdentificar) : text;
}

void TEntidadHistorial::ParentBeforeScroll(DataSet& DataSet)
{
    // This runs before the cursor moves, so the parent's fields still hold the record being left.
    // An empty data set has none to store.
    if (!DataSet.IsEmpty()) {
        try {
            recordVisit();
        } catch (const std::exception& e) {
            // Browsing goes on whatever the history could not store.
            if (!dynamic_cast<const Abort*>(&e)) EntityLog(QStringLiteral("[Historial] %1: %2").arg(FEntidad, QString::fromUtf8(e.what())));
        }
    }
    // Called outside the try block, so an exception from the parent's own handler still reaches
    // the scroll.
    if (FOldBS) FOldBS(DataSet);
}

void TEntidadHistorial::recordVisit()
{
    const QString llaves = LlavesActuales();
    // SetFilterParent leaves the query closed, so the first visit opens it with the rows of the
    // current kind.
    if (!Query->Active()) Open();
    qx::Query& q = *Query;
    q.DisableControls();
    struct Enable {
        qx::Query& q;
        // Enables the controls again on each way out, the early returns and exceptions included.
        ~Enable() { q.EnableControls(); }
    } enable{q};
    q.Last();
    Field& fLlaves = q.FieldByName(QStringLiteral("llaves"));
    // Leaving the same record as last time adds nothing, even when repeats are allowed.
    if (!q.IsEmpty() && fLlaves.AsString() == llaves) return;
    // Without repeats, an earlier visit to the same record is moved instead of stored twice. Edit
    // and Post give it a new number and time through QueryAfterEdit: of rows 1, 2 and 3, a return
    // to the first leaves 2, 3 and 4. Reopening then shows it in its new place.
    if (!FConfig->Repetidos() && !llaves.isEmpty() && q.Locate(QStringLiteral("llaves"), Variant(llaves))) {
        q.Edit();
        q.Post();
        q.Close();
        Open();
        return;
    }
    q.Append();
    // The kind, number and date are filled in by QueryAfterInsert, so only the name and key are
    // set here.
    q.FieldByName(QStringLiteral("nombre")).SetAsString(NombreActual());
    fLlaves.SetAsString(llaves);
    // A visit without a key could not be found again, so the new row is dropped.
    if (llaves.isEmpty()) {
        q.Cancel();
        return;
    }
    try {
        q.Post();
    } catch (const std::exception&) {
        // A failed Post leaves the row in insert state; cancelling it returns the query to
        // browsing for the next visit.
        if (q.State() == DataSetState::Insert) q.Cancel();
    }
}

void TEntidadHistorial::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("entidad")).SetAsString(FEntidad);
    // Shares the numbering with a revisit. The state is Insert at this point, so the base class's
    // edit handler is not run.
    QueryAfterEdit(DataSet);
}

void TEntidadHistorial::QueryAfterEdit(DataSet& DataSet)
{
    if (DataSet.State() == DataSetState::Edit) TValidatedDataEntity::QueryAfterEdit(DataSet);
    SqlStatement& st = prepared(*IBNextNum, {});
    int next = 1;
    inTransaction(st, [&] {
        st.ExecQuery();
        // The new number is one above the kind's highest, 13 after 12, so the row sorts last; gaps
        // lower down are not filled.
        next = (st.Eof() ? 0 : st.Field(0).AsInteger()) + 1;
        st.Close();
    });
    DataSet.FieldByName(QStringLiteral("numero")).SetAsInteger(next);
    DataSet.FieldByName(QStringLiteral("dia")).SetAsDateTime(Now());
}

// ---------------------------------------------------------------------------------------------
// Going back

void TEntidadHistorial::GoToEntity()
{
    if (!FParent || !Query->Active() || Query->IsEmpty()) return;
    const QStringList pieces = Query->FieldByName(QStringLiteral("llaves")).AsString().split(QLatin1Char(';'));
    for (int i = 0; i < FLocater.Count(); ++i) {
        // A stored key with fewer parts than the locater gives an empty text for the missing ones.
        const QString piece = pieces.value(i);
        bool number = false;
        const double value = piece.toDouble(&number);
        FLocater.setValue(i, number ? keyNumber(FLocater.getField(i), value) : Variant(piece));
    }
    // The record is found by its whole key whatever the parent is sorted by (a sorted
    // entity drops criteria outside its sort), and on a copy, since locating edits the list.
    TFieldMatchList criteria = FLocater;
    // The parent's setting is saved here and put back on both ways out, so a failed search does
    // not change how the parent locates later.
    const bool forced = FParent->ForceInSort();
    FParent->SetForceInSort(false);
    try {
        FParent->Locate(criteria);
    } catch (...) {
        FParent->SetForceInSort(forced);
        throw;
    }
    FParent->SetForceInSort(forced);
}
