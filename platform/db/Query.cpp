#include "platform/db/Query.h"

#include "platform/db/DataSource.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/UpdateSql.h"

#include <algorithm>

namespace qx {

class Query::MasterLink : public DataLink {
public:
    explicit MasterLink(Query& q) : query_(q) {}

protected:
    void ActiveChanged() override { query_.masterChanged(); }
    void DataSetChanged() override { query_.masterChanged(); }
    void DataSetScrolled() override { query_.masterChanged(); }
    void RecordChanged(Field* f) override
    {
        if (!f) query_.masterChanged();
    }

private:
    Query& query_;
};

namespace {

FieldDef defOf(const SqlField& f, bool utf8)
{
    FieldDef d;
    d.name = f.AliasName().isEmpty() ? f.Name() : f.AliasName();
    d.required = !f.Nullable();
    const int chars = utf8 ? f.Size() / 4 : f.Size();
    switch (f.Type()) {
    case SqlFieldType::Text: d.type = FieldType::FixedChar; d.size = chars; break;
    case SqlFieldType::VarText: d.type = FieldType::String; d.size = chars; break;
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
    default: d.type = FieldType::String; d.size = chars; break;
    }
    return d;
}

}  // namespace

Query::Query(Database* database, Transaction* transaction) : database_(database), transaction_(transaction) {}

Query::~Query()
{
    CloseForDestruction();
    master_.reset();
}

void Query::SetDatabase(Database* db)
{
    if (db == database_) return;
    Close();
    database_ = db;
    statement_.reset();
}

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
    statement_.reset();
}

void Query::SetSQL(const QStringList& lines)
{
    Close();
    sql_ = lines;
}

// ---- parameters -----------------------------------------------------------------------

void Query::parseParams() const
{
    if (parsed_ && parsedFrom_ == sql_) return;
    const ParsedSql p = ParseSqlParams(sql_.join(QLatin1Char('\n')));
    std::vector<QueryParam> fresh;
    for (const QString& n : p.Names) {
        if (n.isEmpty()) continue;
        QueryParam q(n);
        for (const QueryParam& old : params_)
            if (old.Name().compare(n, Qt::CaseInsensitive) == 0 && old.Bound()) q.SetValue(old.Value());
        fresh.push_back(std::move(q));
    }
    params_ = std::move(fresh);
    parsedFrom_ = sql_;
    parsed_ = true;
}

int Query::ParamCount() const
{
    parseParams();
    return static_cast<int>(params_.size());
}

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
    other.parseParams();
    for (const QueryParam& o : other.params_)
        if (QueryParam* p = FindParam(o.Name())) {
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
        master_.reset();
        return;
    }
    if (!master_) master_ = std::make_unique<MasterLink>(*this);
    master_->SetDataSource(master);
}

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
    if (!Active() || reopening_) return;
    if (State() != DataSetState::Browse) return;
    if (masterValues() == usedMasterValues_) return;
    reopening_ = true;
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
    usedMasterValues_.clear();
    for (const QueryParam& p : params_) {
        Variant v = p.Value();
        if (!p.Bound()) {
            Field* f = m ? m->FindField(p.Name()) : nullptr;
            v = f && !m->IsEmpty() ? f->Value() : Variant::Null();
            usedMasterValues_.push_back(v);
        }
        statement_->ParamByName(p.Name()).SetValue(v);
    }
}

void Query::InternalOpen()
{
    if (!database_) throw EDatabaseError(QStringLiteral("%1: no tiene base de datos asignada").arg(Name()));
    Transaction* tr = GetTransaction();
    if (!tr) throw EDatabaseError(QStringLiteral("%1: no tiene transacción asignada").arg(Name()));
    if (sql_.join(QString()).trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("%1: la consulta no tiene texto SQL").arg(Name()));
    if (!tr->InTransaction()) tr->StartTransaction();
    if (!statement_) statement_ = std::make_unique<SqlStatement>(database_, tr);
    if (statement_->SQL() != sql_) statement_->SetSQL(sql_);
    bindParams();
    statement_->ExecQuery();

    utf8_ = database_->ConnectionCharset().startsWith(QLatin1String("UTF8"));
    std::vector<FieldDef> defs;
    const int n = statement_->FieldCount();
    for (int i = 0; i < n; ++i) defs.push_back(defOf(statement_->Field(i), utf8_));
    SetFieldDefs(defs);

    auto store = std::make_shared<RecordStore>();
    for (const FieldDef& d : defs) store->layout.push_back(StorageFor(d.type));
    SetStore(store);
    if (unidirectional_) {
        if (!statement_->Eof()) fetchRow();
        return;
    }
    try {
        for (; !statement_->Eof(); statement_->Next()) fetchRow();
    } catch (...) {
        statement_->Close();
        throw;
    }
    statement_->Close();
}

void Query::fetchRow()
{
    RecordStore& st = Store();
    const int n = static_cast<int>(st.layout.size());
    const auto& defs = FieldDefs();
    // Variable-length values first: their sizes decide the record's.
    thread_local std::vector<QByteArray> bytes;
    bytes.resize(static_cast<size_t>(n));
    std::uint32_t tail = 0;
    for (int c = 0; c < n; ++c) {
        QByteArray& b = bytes[static_cast<size_t>(c)];
        b = QByteArray();
        const StorageKind k = st.layout[static_cast<size_t>(c)];
        if (k != StorageKind::Text && k != StorageKind::Bytes) continue;
        const FieldType t = defs[static_cast<size_t>(c)].type;
        if (IsBlobType(t)) continue;  // read on first use
        const SqlField f = statement_->Field(c);
        if (f.IsNull()) continue;
        if (t == FieldType::FixedChar || t == FieldType::String) {
            b = f.AsBytes();
            tail += static_cast<std::uint32_t>(utf8_ ? b.size() : 2 * b.size());
        } else if (k == StorageKind::Bytes) {
            b = f.AsBytes();
            tail += static_cast<std::uint32_t>(b.size());
        } else {
            b = f.AsString().toUtf8();
            tail += static_cast<std::uint32_t>(b.size());
        }
    }
    RowData::Builder builder(n);
    builder.reset(tail);
    for (int c = 0; c < n; ++c) {
        const SqlField f = statement_->Field(c);
        if (f.IsNull()) {
            builder.setNull(c);
            continue;
        }
        if (IsBlobType(defs[static_cast<size_t>(c)].type)) {
            builder.setSlot(c, f.BlobId(), true);
            continue;
        }
        switch (st.layout[static_cast<size_t>(c)]) {
        case StorageKind::Int32: builder.setInt32(c, f.AsInteger()); break;
        case StorageKind::Int64: builder.setInt64(c, f.AsInt64()); break;
        case StorageKind::Double: builder.setDouble(c, f.AsFloat()); break;
        case StorageKind::DateTime: builder.setDouble(c, f.AsDateTime()); break;
        case StorageKind::Bool: builder.setSlot(c, f.AsBoolean() ? 1 : 0); break;
        case StorageKind::Text: {
            const QByteArray& b = bytes[static_cast<size_t>(c)];
            const FieldType t = defs[static_cast<size_t>(c)].type;
            if (!utf8_ && (t == FieldType::FixedChar || t == FieldType::String))
                builder.setLatin1(c, b.constData(), static_cast<std::uint32_t>(b.size()));
            else
                builder.setBytes(c, b.constData(), static_cast<std::uint32_t>(b.size()));
            break;
        }
        case StorageKind::Bytes: {
            const QByteArray& b = bytes[static_cast<size_t>(c)];
            builder.setBytes(c, b.constData(), static_cast<std::uint32_t>(b.size()));
            break;
        }
        }
    }
    st.add(builder.finish(), UpdateStatus::Unmodified);
}

Variant Query::LoadDeferred(int, int column, std::uint64_t slot)
{
    if (!statement_) throw EDatabaseError(QStringLiteral("La consulta no está abierta."));
    Transaction* tr = GetTransaction();
    if (tr && !tr->Active()) tr->StartTransaction();
    if (FieldDefs()[static_cast<size_t>(column)].type == FieldType::Blob) return Variant(statement_->ReadBlob(slot));
    return Variant(statement_->ReadTextBlob(slot));
}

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
            rec.cur = RowData();
        }
    }
    st.dropDead();
    fetchRow();
    return true;
}

void Query::InternalClose()
{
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
    Close();
    unidirectional_ = v;
}

std::size_t Query::RecordBytes() const
{
    std::size_t n = 0;
    for (const Record& r : Store().records) n += r.cur.byteSize() + (r.orig ? r.orig->byteSize() : 0);
    return n;
}

// ---- updates --------------------------------------------------------------------------

bool Query::CanModify() const
{
    return !ReadOnly() && (cachedUpdates_ || updateObject_ != nullptr);
}

void Query::SetCachedUpdates(bool v)
{
    if (v == cachedUpdates_) return;
    if (Active() && !v && UpdatesPending()) CancelUpdates();
    cachedUpdates_ = v;
}

void Query::SetUpdateObject(UpdateSql* u)
{
    updateObject_ = u;
    if (u && !u->GetDataSet()) u->SetDataSet(this);
}

bool Query::UpdatesPending() const { return Active() && !ChangedRecords().empty(); }

void Query::ApplyNow(UpdateKind kind)
{
    if (!cachedUpdates_ && updateObject_) updateObject_->Apply(kind);
}

void Query::ApplyUpdates()
{
    if (!Active()) return;
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Post();
    const std::vector<int> changed = ChangedRecords();
    std::vector<int> applied;
    for (int rec : changed) {
        const UpdateStatus s = Store().records[static_cast<size_t>(rec)].status;
        const UpdateKind kind = s == UpdateStatus::Inserted ? UpdateKind::Insert
                                : s == UpdateStatus::Deleted ? UpdateKind::Delete
                                                             : UpdateKind::Modify;
        UpdateAction action = UpdateAction::Fail;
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
                throw;
            } catch (const Exception& e) {
                action = UpdateAction::Fail;
                if (OnUpdateError) OnUpdateError(*this, e, kind, action);
                if (action == UpdateAction::Fail) throw;
            }
        });
        if (action == UpdateAction::Abort) throw Abort();
        if (action == UpdateAction::Applied) applied.push_back(rec);
    }
    // Only now, with every change through, the cache forgets them.
    for (int rec : applied) Store().accept(rec);
    Store().dropDead();
    RefreshView();
}

void Query::CommitUpdates()
{
    if (!Active()) return;
    CommitChanges();
    RefreshView();
}

void Query::CancelUpdates()
{
    if (!Active()) return;
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Cancel();
    RevertChanges();
    RefreshView();
}

}  // namespace qx
