/*
 * Runs an SQL query and turns the fetched rows into a dataset's record store, with named
 * parameters, an optional master, blobs loaded on demand and edits that are cached or sent at
 * once. Opening binds the parameters, executes, derives field definitions from the statement and
 * plans how each column is read; the rows then go through that plan, all of them, or one at a time
 * when forward-only. Parameters without a value of their own take it from the master's field of
 * the same name. The values used are remembered, and the query reopens when the master shows
 * others. Cached edits wait in the store until ApplyUpdates hands them one by one to the handler
 * or the update object.
 */
#include "platform/db/Query.h"

#include "platform/db/DataSource.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/FbCommon.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"

#include <algorithm>
#include <cstring>

namespace qx {

// Forwards the master's events to masterChanged, which works out whether the query must run again.
class Query::MasterLink : public DataLink {
public:
    explicit MasterLink(Query& q) : query_(q) {}

protected:
    void ActiveChanged() override { query_.masterChanged(); }
    void DataSetChanged() override { query_.masterChanged(); }
    void DataSetScrolled() override { query_.masterChanged(); }
    void RecordChanged(Field* f) override
    {
        // Events about one named field are left out, so setting a single field in the master does
        // not run the query by this path.
        if (!f) query_.masterChanged();
    }

private:
    Query& query_;
};

namespace {

// Copies the bytes because a value in the row buffer may lie at an address not aligned for its
// type, where reading through a cast pointer would be undefined. Only for trivially copyable
// types.
template <class T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The null flag is a short of its own beside the value; any nonzero content counts as Null.
bool nullAt(const unsigned char* row, const SqlColumnLayout& l) { return load<short>(row + l.nullOffset) != 0; }

// Returns a view into the fetch buffer, without a copy, so it must be used before the next row is
// fetched. Null gives a view whose data() is null, while an empty text has a valid pointer and
// size 0; fetchRow tells the two apart by that.
std::string_view charsAt(const unsigned char* row, const SqlColumnLayout& l)
{
    if (nullAt(row, l)) return {};
    const unsigned char* p = row + l.offset;
    // Fixed-length text comes with its full length, padding blanks included. Varying text starts
    // with a two-byte length: a stored length of 3 means the three bytes after it are the text.
    if (l.type == SQL_TEXT) return {reinterpret_cast<const char*>(p), l.length};
    return {reinterpret_cast<const char*>(p + 2), load<unsigned short>(p)};
}

// Maps a statement column to a field definition. The alias is preferred, since it is the name the
// query text gives the column.
FieldDef defOf(const SqlField& f, bool utf8)
{
    FieldDef d;
    d.name = f.AliasName().isEmpty() ? f.Name() : f.AliasName();
    d.required = !f.Nullable();
    // A UTF-8 column reserves four bytes per character, so a size of 40 bytes is a field of 10
    // characters.
    const int chars = utf8 ? f.Size() / 4 : f.Size();
    switch (f.Type()) {
    case SqlFieldType::Text: d.type = FieldType::FixedChar; d.size = chars; break;
    case SqlFieldType::VarText: d.type = FieldType::String; d.size = chars; break;
    // A negative scale marks a decimal kept as a scaled integer: 12345 with scale -2 is 123.45.
    // Such columns become Float, as an integer field would lose the decimals.
    case SqlFieldType::SmallInt: d.type = f.Scale() < 0 ? FieldType::Float : FieldType::SmallInt; break;
    case SqlFieldType::Integer: d.type = f.Scale() < 0 ? FieldType::Float : FieldType::Integer; break;
    case SqlFieldType::BigInt: d.type = f.Scale() < 0 ? FieldType::Float : FieldType::LargeInt; break;
    case SqlFieldType::Float:
    case SqlFieldType::Double: d.type = FieldType::Float; break;
    case SqlFieldType::Timestamp: d.type = FieldType::DateTime; break;
    case SqlFieldType::Date: d.type = FieldType::Date; break;
    case SqlFieldType::Time: d.type = FieldType::Time; break;
    case SqlFieldType::Blob: d.type = f.IsTextBlob() ? FieldType::Memo : FieldType::Blob; break;
    case SqlFieldType::Boolean: d.type = FieldType::Boolean; break;
    // Types without a case of their own are presented as text.
    default: d.type = FieldType::String; d.size = chars; break;
    }
    return d;
}

}  // namespace

Query::Query(Database* database, Transaction* transaction) : database_(database), transaction_(transaction) {}

Query::~Query()
{
    // Closed while this class's overrides can still be called, and before the master link, which
    // refers to this object, is released.
    CloseForDestruction();
    master_.reset();
}

void Query::SetDatabase(Database* db)
{
    if (db == database_) return;
    // The close comes first because it still needs the statement to end its cursor. The statement
    // is then dropped, as it was made for the old database; the next open creates another.
    Close();
    database_ = db;
    statement_.reset();
}

// The query's own transaction goes before the database's default one. Null is possible, and
// InternalOpen refuses to run without a transaction.
Transaction* Query::GetTransaction() const
{
    if (transaction_) return transaction_;
    return database_ ? database_->DefaultTransaction() : nullptr;
}

void Query::SetTransaction(Transaction* tr)
{
    if (tr == transaction_) return;
    Close();
    transaction_ = tr;
    // A statement keeps the transaction it was created with, so a new transaction needs a new
    // statement.
    statement_.reset();
}

void Query::SetSQL(const QStringList& lines)
{
    // Parameters aren't parsed here; parseParams notices the changed text when they are next
    // needed.
    Close();
    sql_ = lines;
}

// ---- parameters -----------------------------------------------------------------------

void Query::parseParams() const
{
    // The parsed list is good for as long as the text equals the one it came from, which lets
    // every accessor call this method freely.
    if (parsed_ && parsedFrom_ == sql_) return;
    const ParsedSql p = ParseSqlParams(sql_.join(QLatin1Char('\n')));
    std::vector<QueryParam> fresh;
    for (const QString& n : p.Names) {
        if (n.isEmpty()) continue;
        QueryParam q(n);
        // Values bound before a change of text are carried over by name, in any letter case.
        // Parameters that were unbound stay so and keep following the master.
        for (const QueryParam& old : params_)
            if (old.Name().compare(n, Qt::CaseInsensitive) == 0 && old.Bound()) q.SetValue(old.Value());
        fresh.push_back(std::move(q));
    }
    // Replaces the whole list, so references and pointers handed out by Params or FindParam must
    // not be used after the text has changed.
    params_ = std::move(fresh);
    parsedFrom_ = sql_;
    parsed_ = true;
}

int Query::ParamCount() const
{
    parseParams();
    return static_cast<int>(params_.size());
}

// The index counts from 0. The reference stays good until a changed text is parsed.
QueryParam& Query::Params(int index)
{
    parseParams();
    if (index < 0 || index >= static_cast<int>(params_.size()))
        throw EListError(QStringLiteral("Índice de parámetro fuera de límites (%1)").arg(index));
    return params_[static_cast<size_t>(index)];
}

QueryParam* Query::FindParam(const QString& name)
{
    parseParams();
    for (QueryParam& p : params_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

QueryParam& Query::ParamByName(const QString& name)
{
    QueryParam* p = FindParam(name);
    if (!p) throw EDatabaseError(QStringLiteral("%1: parámetro «%2» no encontrado").arg(Name().isEmpty() ? QStringLiteral("Consulta") : Name(), name));
    return *p;
}

void Query::AssignParamValues(const Query& other)
{
    // The other query may not have parsed its current text yet; FindParam sees to this one's.
    other.parseParams();
    for (const QueryParam& o : other.params_)
        if (QueryParam* p = FindParam(o.Name())) {
            // Names this query lacks are passed over. An unbound parameter is copied as unbound
            // too, so that it takes the master's value here as well and not an old one.
            if (o.Bound()) p->SetValue(o.Value());
            else p->Unbind();
        }
}

// ---- master ---------------------------------------------------------------------------

DataSource* Query::GetDataSource() const { return master_ ? master_->GetDataSource() : nullptr; }

void Query::SetDataSource(DataSource* master)
{
    if (master == GetDataSource()) return;
    if (master && master->GetDataSet() == this)
        throw EDataSetError(QStringLiteral("«%1» no puede ser su propio maestro").arg(Name()));
    if (!master) {
        // Rows already fetched stay as they are; the missing master shows at the next open, when
        // unbound parameters become Null.
        master_.reset();
        return;
    }
    if (!master_) master_ = std::make_unique<MasterLink>(*this);
    master_->SetDataSource(master);
}

// Lists, in parameter order, the master fields that feed unbound parameters. The master need not
// be active for this, unlike for reading the values.
std::vector<Field*> Query::MasterLinkFields() const
{
    std::vector<Field*> out;
    DataSet* m = master_ ? master_->GetDataSet() : nullptr;
    if (!m) return out;
    parseParams();
    for (const QueryParam& p : params_)
        if (!p.Bound())
            if (Field* f = m->FindField(p.Name())) out.push_back(f);
    return out;
}

// Collects one value for each unbound parameter, by the same rules as bindParams: Null when the
// master is inactive, empty or lacks the field. The two must stay alike, since masterChanged
// compares their results.
std::vector<Variant> Query::masterValues() const
{
    std::vector<Variant> out;
    DataSet* m = master_ && master_->Active() ? master_->GetDataSet() : nullptr;
    parseParams();
    for (const QueryParam& p : params_) {
        if (p.Bound()) continue;
        Field* f = m ? m->FindField(p.Name()) : nullptr;
        out.push_back(f && !m->IsEmpty() ? f->Value() : Variant::Null());
    }
    return out;
}

void Query::masterChanged()
{
    // Closing and opening below may set off further events; the flag keeps them from starting a
    // second reopen inside the first.
    if (!Active() || reopening_) return;
    // Reopening would throw away a record that is being edited.
    if (State() != DataSetState::Browse) return;
    // A move to a master row with the same values costs no query: if 7 was used for the last run,
    // another row with 7 leaves the rows alone and one with 8 runs it again.
    if (masterValues() == usedMasterValues_) return;
    reopening_ = true;
    // Restores the flag and the controls even when Open throws; otherwise the query would ignore
    // its master from then on and the controls would stay disabled.
    struct Done {
        Query& q;
        ~Done()
        {
            q.reopening_ = false;
            q.EnableControls();
        }
    } done{*this};
    DisableControls();
    Close();
    Open();
}

// ---- opening --------------------------------------------------------------------------

void Query::bindParams()
{
    parseParams();
    DataSet* m = master_ && master_->Active() ? master_->GetDataSet() : nullptr;
    // Rebuilt in full on each open, in parameter order and for unbound parameters only, as
    // masterValues does it.
    usedMasterValues_.clear();
    for (const QueryParam& p : params_) {
        Variant v = p.Value();
        if (!p.Bound()) {
            Field* f = m ? m->FindField(p.Name()) : nullptr;
            v = f && !m->IsEmpty() ? f->Value() : Variant::Null();
            usedMasterValues_.push_back(v);
        }
        // Every parameter is set, also to Null, because the statement is reused and would
        // otherwise still carry a value from the previous run.
        statement_->ParamByName(p.Name()).SetValue(v);
    }
}

// Checks what it needs before touching the server, then executes and builds definitions, store and
// plan in that order. A forward-only query leaves the cursor open after the first row; otherwise
// all rows are read and the cursor is closed.
void Query::InternalOpen()
{
    if (!database_) throw EDatabaseError(QStringLiteral("%1: no tiene base de datos asignada").arg(Name()));
    Transaction* tr = GetTransaction();
    if (!tr) throw EDatabaseError(QStringLiteral("%1: no tiene transacción asignada").arg(Name()));
    if (sql_.join(QString()).trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("%1: la consulta no tiene texto SQL").arg(Name()));
    if (!tr->InTransaction()) tr->StartTransaction();
    // The statement is kept from one open to the next and gets its text again only when that
    // differs, so a reopen for another master row changes just the parameter values.
    if (!statement_) statement_ = std::make_unique<SqlStatement>(database_, tr);
    if (statement_->SQL() != sql_) statement_->SetSQL(sql_);
    // Follows SetSQL because the statement's parameters come from its text, and precedes
    // ExecQuery, which uses their values.
    bindParams();
    statement_->ExecQuery();

    // Decides both the character count of text columns and whether their bytes are stored as they
    // come or taken as Latin-1.
    utf8_ = database_->ConnectionCharset().startsWith(QLatin1String("UTF8"));
    std::vector<FieldDef> defs;
    const int n = statement_->FieldCount();
    for (int i = 0; i < n; ++i) defs.push_back(defOf(statement_->Field(i), utf8_));
    SetFieldDefs(defs);

    auto store = std::make_shared<RecordStore>();
    for (const FieldDef& d : defs) store->layout.push_back(StorageFor(d.type));
    SetStore(store);
    // Needs the field definitions and the store's layout, both set just above, and has to run
    // before the first fetchRow.
    planColumns();
    if (unidirectional_) {
        // An empty result leaves the store without rows.
        if (!statement_->Eof()) fetchRow();
        return;
    }
    try {
        for (; !statement_->Eof(); statement_->Next()) fetchRow();
    } catch (...) {
        // The cursor must not stay open behind an open that failed.
        statement_->Close();
        throw;
    }
    statement_->Close();
}

// Chooses the way to read each column once per open, so that fetchRow doesn't test types and
// layouts again for every row.
void Query::planColumns()
{
    const RecordStore& st = Store();
    const auto& defs = FieldDefs();
    plan_.clear();
    fields_.clear();
    for (int c = 0; c < static_cast<int>(st.layout.size()); ++c) {
        const FieldType t = defs[static_cast<size_t>(c)].type;
        const StorageKind k = st.layout[static_cast<size_t>(c)];
        Fetch how = Fetch::Other;
        if (IsBlobType(t)) {
            how = Fetch::Deferred;
        } else if (k == StorageKind::Text && (t == FieldType::FixedChar || t == FieldType::String)) {
            const SqlFieldType s = statement_->Field(c).Type();
            const bool chars = s == SqlFieldType::Text || s == SqlFieldType::VarText;
            // Text fields may also come from SQL types that are not character types, through the
            // default case of defOf. Those are read through SqlField; real character columns are
            // read from the row buffer.
            how = chars ? (utf8_ ? Fetch::Chars : Fetch::Latin1Chars) : (utf8_ ? Fetch::OtherBytes : Fetch::OtherLatin1);
        } else if (k == StorageKind::Bytes) {
            how = Fetch::OtherBytes;
        }
        const SqlColumnLayout l = statement_->ColumnLayout(c);
        // A direct read needs storage kind, SQL type and, for integers, scale to agree. A
        // four-byte column with scale -2 has Double storage, fits none of the pairs and stays
        // Other, so fetchRow reads it with AsFloat.
        if (how == Fetch::Other) {
            // The common numbers and dates, read as SqlField reads them.
            if (k == StorageKind::Int32 && l.type == SQL_LONG && l.scale == 0) how = Fetch::Long;
            else if (k == StorageKind::Int32 && l.type == SQL_SHORT && l.scale == 0) how = Fetch::Short;
            else if (k == StorageKind::Int64 && l.type == SQL_INT64 && l.scale == 0) how = Fetch::Int64;
            else if (k == StorageKind::Double && (l.type == SQL_DOUBLE || l.type == SQL_D_FLOAT)) how = Fetch::Double;
            else if (k == StorageKind::Double && l.type == SQL_INT64) how = Fetch::ScaledInt64;
            else if (k == StorageKind::DateTime && l.type == SQL_TIMESTAMP) how = Fetch::Timestamp;
            else if (k == StorageKind::DateTime && l.type == SQL_TYPE_DATE) how = Fetch::Date;
        }
        plan_.push_back(ColumnPlan{how, k, l});
        fields_.push_back(statement_->Field(c));
    }
    // One builder, sized to the column count, serves all rows of this open.
    builder_ = std::make_unique<RowData::Builder>(static_cast<int>(plan_.size()));
}

// Encodes the current row column by column as planned and adds it to the store. Columns with a
// direct plan end in a continue; the code below the switch is reached only by the others.
void Query::fetchRow()
{
    RecordStore& st = Store();
    const int n = static_cast<int>(plan_.size());
    const unsigned char* row = statement_->RowBuffer();
    if (!row) throw EDatabaseError(QStringLiteral("No hay una fila actual."));
    // One pass: text, numbers and dates are read in place from the fetch buffer; only
    // unusual types go through SqlField.
    RowData::Builder& b = *builder_;
    // The builder is shared between rows, so what the previous one left must go first.
    b.reset();
    for (int c = 0; c < n; ++c) {
        const ColumnPlan& col = plan_[static_cast<size_t>(c)];
        const SqlColumnLayout& l = col.layout;
        switch (col.how) {
        case Fetch::Chars:
        case Fetch::Latin1Chars: {
            const std::string_view v = charsAt(row, l);
            // Tests the pointer and not the size, since an empty text is not Null.
            if (!v.data())
                b.setNull(c);
            else if (col.how == Fetch::Chars)
                b.setBytes(c, v.data(), static_cast<std::uint32_t>(v.size()));
            else
                b.setLatin1(c, v.data(), static_cast<std::uint32_t>(v.size()));
            continue;
        }
        case Fetch::Long:
        case Fetch::Short:
        case Fetch::Int64:
        case Fetch::Double:
        case Fetch::ScaledInt64:
        case Fetch::Timestamp:
        case Fetch::Date: {
            // Checked before the value is read, because a Null column has no meaningful value in
            // the buffer.
            if (nullAt(row, l)) {
                b.setNull(c);
                continue;
            }
            const unsigned char* p = row + l.offset;
            switch (col.how) {
            case Fetch::Long: b.setInt32(c, load<ISC_LONG>(p)); break;
            case Fetch::Short: b.setInt32(c, load<short>(p)); break;
            case Fetch::Int64: b.setInt64(c, load<qint64>(p)); break;
            case Fetch::Double: b.setDouble(c, load<double>(p)); break;
            // The stored integer is divided by the column's divisor: 12345 with a divisor of 100
            // gives 123.45.
            case Fetch::ScaledInt64: b.setDouble(c, double(load<qint64>(p)) / l.divisor); break;
            case Fetch::Timestamp: {
                const auto ts = load<ISC_TIMESTAMP>(p);
                // Date and time are joined into one double, the form DateTime storage takes; a
                // plain date uses the same conversion with time 0.
                b.setDouble(c, fb::fromIsc(ts.timestamp_date, ts.timestamp_time));
                break;
            }
            case Fetch::Date: b.setDouble(c, fb::fromIsc(load<ISC_DATE>(p), 0)); break;
            default: break;
            }
            continue;
        }
        case Fetch::Deferred:
        case Fetch::Other:
        case Fetch::OtherBytes:
        case Fetch::OtherLatin1: break;
        }
        const SqlField& f = fields_[static_cast<size_t>(c)];
        if (f.IsNull()) {
            b.setNull(c);
            continue;
        }
        if (col.how == Fetch::Deferred) {
            // Just the blob's id is stored, marked as deferred. The content is read by
            // LoadDeferred when it is asked for, so opening doesn't fetch blobs.
            b.setSlot(c, f.BlobId(), true);
            continue;
        }
        if (col.how == Fetch::OtherBytes || col.how == Fetch::OtherLatin1) {
            // Kept in a local so that the bytes stay alive while the builder reads them.
            const QByteArray v = f.AsBytes();
            if (col.how == Fetch::OtherLatin1)
                b.setLatin1(c, v.constData(), static_cast<std::uint32_t>(v.size()));
            else
                b.setBytes(c, v.constData(), static_cast<std::uint32_t>(v.size()));
            continue;
        }
        switch (col.kind) {
        case StorageKind::Int32: b.setInt32(c, f.AsInteger()); break;
        case StorageKind::Int64: b.setInt64(c, f.AsInt64()); break;
        case StorageKind::Double: b.setDouble(c, f.AsFloat()); break;
        case StorageKind::DateTime: b.setDouble(c, f.AsDateTime()); break;
        // Booleans have no setter of their own here and go into the slot as 1 or 0.
        case StorageKind::Bool: b.setSlot(c, f.AsBoolean() ? 1 : 0); break;
        case StorageKind::Text: {
            // Text is stored as UTF-8 whatever the connection's character set is.
            const QByteArray v = f.AsString().toUtf8();
            b.setBytes(c, v.constData(), static_cast<std::uint32_t>(v.size()));
            break;
        }
        case StorageKind::Bytes: {
            const QByteArray v = f.AsBytes();
            b.setBytes(c, v.constData(), static_cast<std::uint32_t>(v.size()));
            break;
        }
        }
    }
    // A forward-only query keeps one row at a time: its rows own their bytes.
    st.add(b.finish(unidirectional_ ? nullptr : &st.arena), UpdateStatus::Unmodified);
}

// The slot is the blob id that fetchRow stored, which is enough to find the content, so the record
// number isn't used.
Variant Query::LoadDeferred(int, int column, std::uint64_t slot)
{
    if (!statement_) throw EDatabaseError(QStringLiteral("La consulta no está abierta."));
    Transaction* tr = GetTransaction();
    // Reading a blob needs an active transaction, and the one used to open the query may have
    // ended since.
    if (tr && !tr->Active()) tr->StartTransaction();
    // Only Blob and Memo columns are deferred, so anything that is not a Blob here is text.
    if (FieldDefs()[static_cast<size_t>(column)].type == FieldType::Blob) return Variant(statement_->ReadBlob(slot));
    return Variant(statement_->ReadTextBlob(slot));
}

// Moves a forward-only query one row on. For other queries the cursor was closed when they opened,
// so the answer is false.
bool Query::FetchNext()
{
    if (!statement_ || !statement_->Open() || statement_->Eof()) return false;
    if (!statement_->Next()) return false;
    // Only the current row is kept; rows with cached changes stay for ApplyUpdates.
    RecordStore& st = Store();
    for (int r : st.order) {
        Record& rec = st.records[static_cast<size_t>(r)];
        if (rec.status == UpdateStatus::Unmodified) {
            rec.dead = true;
            // Lets go of the row's bytes at once. In this mode rows own their data, so memory
            // doesn't grow with the number of rows read.
            rec.cur = RowData();
        }
    }
    // Dead rows are removed before the new one is added.
    st.dropDead();
    fetchRow();
    return true;
}

void Query::InternalClose()
{
    // A query that read all its rows has no open cursor any more. The statement object itself is
    // kept for the next open.
    if (statement_ && statement_->Open()) {
        try {
            statement_->Close();
        } catch (...) {
            // The rows are gone either way; a failing cursor close leaves nothing to undo.
        }
    }
    SetStore(std::make_shared<RecordStore>());
}

void Query::SetUnidirectional(bool v)
{
    if (v == unidirectional_) return;
    // The mode decides how rows are fetched and who owns their bytes, so it can't change under an
    // open query.
    Close();
    unidirectional_ = v;
}

std::size_t Query::RecordBytes() const
{
    const RecordStore& st = Store();
    // The arena's blocks whole (their unused ends too), plus records that own their bytes.
    std::size_t n = st.arena.reserved();
    for (const Record& r : st.records) {
        // Pooled rows lie inside the arena and are already part of its size; adding them would
        // count them twice. With 65536 bytes reserved and one edited row of 200 bytes of its own,
        // the total is 65736.
        if (!r.cur.pooled()) n += r.cur.byteSize();
        if (r.orig && !r.orig->pooled()) n += r.orig->byteSize();
    }
    return n;
}

// ---- updates --------------------------------------------------------------------------

bool Query::CanModify() const
{
    // An edit needs somewhere to go: the cache or an update object. A handler in OnUpdateRecord
    // doesn't count by itself, as it is called from ApplyUpdates.
    return !ReadOnly() && (cachedUpdates_ || updateObject_ != nullptr);
}

void Query::SetCachedUpdates(bool v)
{
    if (v == cachedUpdates_) return;
    // Changes still waiting are discarded when the cache is switched off, so call ApplyUpdates
    // first to keep them.
    if (Active() && !v && UpdatesPending()) CancelUpdates();
    cachedUpdates_ = v;
}

void Query::SetUpdateObject(UpdateSql* u)
{
    updateObject_ = u;
    // An update object that already belongs to a dataset is not taken away from it.
    if (u && !u->GetDataSet()) u->SetDataSet(this);
}

bool Query::UpdatesPending() const { return Active() && !ChangedRecords().empty(); }

// Sends a change at once, and only when updates are not cached; cached ones wait for ApplyUpdates.
void Query::ApplyNow(UpdateKind kind)
{
    if (!cachedUpdates_ && updateObject_) updateObject_->Apply(kind);
}

// Sends the cached changes in the order ChangedRecords gives. If one fails, the exception leaves
// all of them pending, including those already sent, so a later call sends them again; the work
// done in the transaction has to be rolled back before that.
void Query::ApplyUpdates()
{
    if (!Active()) return;
    // Posts an open edit, so that it is among the changes collected next.
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Post();
    const std::vector<int> changed = ChangedRecords();
    std::vector<int> applied;
    for (int rec : changed) {
        const UpdateStatus s = Store().records[static_cast<size_t>(rec)].status;
        const UpdateKind kind = s == UpdateStatus::Inserted ? UpdateKind::Insert
                                : s == UpdateStatus::Deleted ? UpdateKind::Delete
                                                             : UpdateKind::Modify;
        // Starts as Fail, so a handler that returns without setting an action counts as a failure
        // and doesn't lose the change silently.
        UpdateAction action = UpdateAction::Fail;
        // While the lambda runs the fields show this record, which is where the handler and the
        // update object find their values.
        WithRecord(rec, [&] {
            try {
                if (OnUpdateRecord) {
                    OnUpdateRecord(*this, kind, action);
                    if (action == UpdateAction::Fail)
                        throw EDatabaseError(QStringLiteral("%1: el cambio no fue aplicado").arg(Name()));
                } else if (updateObject_) {
                    updateObject_->Apply(kind);
                    action = UpdateAction::Applied;
                } else {
                    throw EDatabaseError(QStringLiteral("%1: no hay con qué aplicar los cambios").arg(Name()));
                }
            } catch (const Abort&) {
                // Passed on without calling OnUpdateError: an abort is a wish to stop, not an
                // error to handle.
                throw;
            } catch (const Exception& e) {
                action = UpdateAction::Fail;
                // The handler may replace Fail with another action and so let the loop go on with
                // the next record; if it leaves Fail, the original exception continues.
                if (OnUpdateError) OnUpdateError(*this, e, kind, action);
                if (action == UpdateAction::Fail) throw;
            }
        });
        if (action == UpdateAction::Abort) throw Abort();
        // Records with any other outcome are not accepted and remain in the cache as changed.
        if (action == UpdateAction::Applied) applied.push_back(rec);
    }
    // Only now, with every change through, the cache forgets them.
    for (int rec : applied) Store().accept(rec);
    // Removal waits until the loop above is done, since the collected numbers index into the
    // records.
    Store().dropDead();
    RefreshView();
}

void Query::CommitUpdates()
{
    if (!Active()) return;
    // Ends the change log without calling the handler or the update object, so it suits changes
    // that have reached the database by another way.
    CommitChanges();
    RefreshView();
}

void Query::CancelUpdates()
{
    if (!Active()) return;
    // The edit in progress is cancelled first, so that it can't be posted onto a record that has
    // been reverted.
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Cancel();
    RevertChanges();
    RefreshView();
}

}  // namespace qx
