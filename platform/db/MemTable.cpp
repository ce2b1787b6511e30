/*
 * Fills a record store from one of three origins (a clone's shared rows, a provider's rows, or
 * declared columns with no rows) and then shows a chosen part of it in memory. Opening picks the
 * origin and marks the filter as not yet compiled; BuildView then narrows the base order by change
 * status, master key and filter, and sorts last by the current index. The setters for index,
 * filter and master fields store their value and, on an open table, have the view rebuilt. Each
 * build also remembers the master's key values it used, and master events are compared with them
 * to decide whether the detail must move.
 */
#include "platform/db/MemTable.h"

#include "platform/db/DataSource.h"

#include <algorithm>

namespace qx {

const QString MemTable::DefaultOrder = QStringLiteral("DEFAULT_ORDER");
const QString MemTable::ChangeIndex = QStringLiteral("CHANGEINDEX");
const QString MemTable::PrimaryKey = QStringLiteral("PRIMARY_KEY");

namespace {

// Names that AddIndex and DeleteIndex refuse, in any letter case, so that an entry of indexes_
// can't hide a built-in order.
bool reservedIndex(const QString& n)
{
    return n.compare(MemTable::DefaultOrder, Qt::CaseInsensitive) == 0 ||
           n.compare(MemTable::ChangeIndex, Qt::CaseInsensitive) == 0 ||
           n.compare(MemTable::PrimaryKey, Qt::CaseInsensitive) == 0;
}

// Splits a ";"-joined list, trimming names and dropping blank parts: "A; ;B" gives A and B, so B
// is at position 1. Callers that pair two lists by position count the names after this clean-up.
QStringList names(const QString& list)
{
    QStringList out;
    for (const QString& n : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) out << n.trimmed();
    return out;
}

}  // namespace

// Passes the master's events on to masterChanged, which alone decides whether the detail's rows
// have to change.
class MemTable::MasterLink : public DataLink {
public:
    explicit MasterLink(MemTable& t) : table_(t) {}

protected:
    void ActiveChanged() override { table_.masterChanged(); }
    void DataSetChanged() override { table_.masterChanged(); }
    void RecordChanged(Field* f) override
    {
        // An event that names a single field is ignored; only one without a field counts as a
        // change of the record.
        if (!f) table_.masterChanged();
    }
    void DataSetScrolled() override { table_.masterChanged(); }

private:
    // The table owns this link through master_, so the reference holds for as long as the link
    // exists.
    MemTable& table_;
};

MemTable::MemTable() = default;

MemTable::~MemTable()
{
    // Closing happens here because virtual calls made later, from the base destructor, would no
    // longer reach this class's overrides. The link goes after that, while the members it calls
    // into still exist.
    CloseForDestruction();
    master_.reset();
}

void MemTable::AddFieldDef(const QString& name, FieldType type, int size, bool required)
{
    // Declared columns are read only while the table opens, so a change to them on an open table
    // would not match the rows already laid out.
    if (Active()) throw EDataSetError(QStringLiteral("«%1» está abierta").arg(Name()));
    declared_.push_back(FieldDef{name, type, size, required});
}

void MemTable::CreateDataSet()
{
    if (Active()) Close();
    // The flag makes InternalOpen pass over the provider, so a table that has one can still be
    // created empty from its columns.
    creating_ = true;
    // Clears the flag on every way out. If Open throws, for example because there are no columns,
    // a flag left set would make the next ordinary open ignore the provider.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{creating_};
    Open();
}

void MemTable::CopyFieldsFrom(const DataSet& source)
{
    if (Active()) throw EDataSetError(QStringLiteral("«%1» está abierta").arg(Name()));
    // The table's own fields go first, so the copies end up in the same order as in the source.
    ClearFields();
    for (int i = 0; i < source.FieldCount(); ++i) {
        const Field& s = source.Fields(i);
        auto f = std::make_unique<Field>(s.FieldName(), s.DataType(), s.Size(), s.Kind());
        f->SetName(s.Name());
        f->SetDisplayLabel(s.DisplayLabel());
        f->SetDisplayWidth(s.DisplayWidth());
        f->SetDisplayFormat(s.DisplayFormat());
        f->SetEditFormat(s.EditFormat());
        f->SetEditMask(s.EditMask());
        f->SetRequired(s.Required());
        f->SetReadOnly(s.ReadOnly());
        f->SetVisible(s.Visible());
        f->SetTag(s.Tag());
        f->SetCurrency(s.Currency());
        f->SetDefaultExpression(s.DefaultExpression());
        f->SetKeyFields(s.KeyFields());
        // The lookup dataset is taken over as it is, so both tables look up in the same one, and
        // it has to stay alive for both.
        f->SetLookupDataSet(s.LookupDataSet());
        f->SetLookupKeyFields(s.LookupKeyFields());
        f->SetLookupResultField(s.LookupResultField());
        f->SetLookupCache(s.LookupCache());
        // The handlers now run for this table's fields too, so whatever they refer to must live as
        // long as this table needs it.
        f->OnValidate = s.OnValidate;
        f->OnChange = s.OnChange;
        f->OnGetText = s.OnGetText;
        f->OnSetText = s.OnSetText;
        AddField(std::move(f));
    }
}

// Makes this table a second cursor over the rows of an open table. Settings are put in place while
// this table is closed, so the view built after Open already follows them.
void MemTable::CloneCursor(MemTable& source, bool keepSettings)
{
    if (!source.Active()) throw EDataSetError(QStringLiteral("«%1» no está abierta").arg(source.Name()));
    Close();
    // The store is held by shared pointer, so the rows outlive the source table. InternalOpen
    // looks at cloneOf_ first, and Close leaves it set, so a reopened clone comes back to the same
    // rows.
    cloneOf_ = source.SharedStore();
    // The store's layout holds only storage kinds; names and types of the columns have to come
    // from the source's definitions.
    cloneDefs_ = source.FieldDefs();
    // Index definitions are copied by value: one added or deleted later in either table is not
    // seen by the other.
    indexes_ = source.indexes_;
    logChanges_ = source.logChanges_;
    SetReadOnly(source.ReadOnly());
    if (keepSettings) {
        indexName_ = source.indexName_;
        filterText_ = source.filterText_;
        filtered_ = source.filtered_;
        masterFields_ = source.masterFields_;
        SetMasterSource(source.MasterSource());
    } else {
        indexName_.clear();
        filterText_.clear();
        filtered_ = false;
    }
    Open();
}

// Chooses the origin of the rows in a fixed order: a clone's store, then the provider unless
// CreateDataSet is running, then the table's own columns without rows.
void MemTable::InternalOpen()
{
    if (cloneOf_) {
        SetFieldDefs(cloneDefs_);
        SetStore(cloneOf_);
    } else {
        auto store = std::make_shared<RecordStore>();
        SetStore(store);
        if (provider_ && !creating_) {
            copyRowsFrom(*provider_);
        } else {
            // Declared columns win over fields. When fields are used, just those of kind Data give
            // a column, since the other kinds have nothing stored in the row.
            std::vector<FieldDef> defs = declared_;
            if (defs.empty()) {
                for (int i = 0; i < FieldCount(); ++i) {
                    const Field& f = Fields(i);
                    if (f.Kind() == FieldKind::Data) defs.push_back(FieldDef{f.FieldName(), f.DataType(), f.Size(), f.Required()});
                }
            }
            if (defs.empty())
                throw EDataSetError(QStringLiteral("«%1» no tiene campos definidos").arg(Name()));
            SetFieldDefs(std::move(defs));
            // Column c of a row is encoded by layout[c], so the layout must keep the order and
            // length of the field definitions.
            for (const FieldDef& d : FieldDefs()) Store().layout.push_back(StorageFor(d.type));
        }
    }
    // The filter compiles against the fields, which are bound after this step.
    filterDirty_ = true;
}

void MemTable::InternalClose()
{
    // The rows stay with any clone that shares them.
    SetStore(std::make_shared<RecordStore>());
    // The expression was parsed against the fields of this opening, so it is dropped here;
    // InternalOpen marks it to be compiled again.
    filter_ = FilterExpression();
}

// Copies the rows of the provider's view, so its selection and order carry over. Each row goes
// either as encoded data or value by value, depending on how well the two layouts agree.
void MemTable::copyRowsFrom(DataSet& provider)
{
    const bool wasActive = provider.Active();
    if (!wasActive) provider.Open();
    struct CloseAgain {
        DataSet& p;
        bool active;
        // Runs on errors as well as on success. An exception that left a destructor would end the
        // program, which is why it is caught inside.
        ~CloseAgain()
        {
            if (!active) {
                try {
                    p.Close();
                } catch (...) {
                    // The copy is made; a failing close of the source must not lose it.
                }
            }
        }
    } closeAgain{provider, wasActive};

    // Columns: declared ones, else this table's data fields, else the provider's columns.
    std::vector<FieldDef> defs = declared_;
    if (defs.empty())
        for (int i = 0; i < FieldCount(); ++i)
            if (Fields(i).Kind() == FieldKind::Data)
                defs.push_back(FieldDef{Fields(i).FieldName(), Fields(i).DataType(), Fields(i).Size(), Fields(i).Required()});
    if (defs.empty()) defs = provider.FieldDefs();
    SetFieldDefs(defs);
    RecordStore& st = Store();
    for (const FieldDef& d : defs) st.layout.push_back(StorageFor(d.type));

    // For each column of this table, the provider's column that feeds it. With a provider A;B;C
    // and declared columns C;A it becomes 2, 0, and sameLayout is false already because 3 columns
    // are not 2.
    std::vector<int> sourceColumn;
    bool sameLayout = provider.FieldDefs().size() == defs.size();
    for (size_t c = 0; c < defs.size(); ++c) {
        int found = -1;
        const auto& pd = provider.FieldDefs();
        // The loop runs to the end, so when the provider has a name twice, its last column is
        // taken.
        for (size_t j = 0; j < pd.size(); ++j)
            if (pd[j].name.compare(defs[c].name, Qt::CaseInsensitive) == 0) found = static_cast<int>(j);
        if (found < 0)
            throw EDataSetError(QStringLiteral("%1: campo «%2» no encontrado en el origen de datos").arg(Name(), defs[c].name));
        sourceColumn.push_back(found);
        // Encoded rows can be taken over only if every column has the same position and the same
        // storage kind on both sides.
        if (found != static_cast<int>(c) || StorageFor(pd[static_cast<size_t>(found)].type) != st.layout[c])
            sameLayout = false;
    }
    // The provider's view has to be up to date before its record numbers are used to index its
    // records.
    provider.SyncView();
    const RecordStore& src = provider.Store();
    for (int rec : provider.View()) {
        const Record& r = src.records[static_cast<size_t>(rec)];
        // A deferred column holds just a slot that its own dataset knows how to load, such as the
        // blob id in a Query. A row with one can't be copied in encoded form and goes through
        // RecordValue instead.
        bool deferred = false;
        for (size_t c = 0; c < defs.size() && !deferred; ++c) deferred = r.cur.isDeferred(static_cast<int>(c));
        if (sameLayout && !deferred) {
            // Copied rows start as Unmodified, so they don't appear in the change log.
            st.add(r.cur, UpdateStatus::Unmodified);
            continue;
        }
        std::vector<Variant> values;
        values.reserve(defs.size());
        // Values are collected in this table's column order, as encode pairs them with the layout
        // by position.
        for (size_t c = 0; c < defs.size(); ++c) values.push_back(provider.RecordValue(rec, sourceColumn[c]));
        st.add(RowData::encode(st.layout, values), UpdateStatus::Unmodified);
    }
}

int MemTable::ChangeCount() const
{
    if (!Active()) return 0;
    return static_cast<int>(ChangedRecords().size());
}

void MemTable::MergeChangeLog()
{
    if (!Active()) return;
    // The view is rebuilt after the commit because CHANGEINDEX picks rows by their update status.
    CommitChanges();
    RefreshView();
}

void MemTable::CancelUpdates()
{
    if (!Active()) return;
    // An edit in progress is dropped first, so that it doesn't stay open on a record that the
    // revert changes or removes.
    if (State() == DataSetState::Edit || State() == DataSetState::Insert) Cancel();
    RevertChanges();
    RefreshView();
}

// ---- indexes --------------------------------------------------------------------------

void MemTable::AddIndex(const QString& name, const QString& fields, const QString& descFields, bool caseInsensitive)
{
    if (name.trimmed().isEmpty()) throw EDataSetError(QStringLiteral("El índice debe tener nombre"));
    if (reservedIndex(name)) throw EDataSetError(QStringLiteral("El nombre de índice «%1» está reservado").arg(name));
    if (HasIndex(name)) throw EDataSetError(QStringLiteral("El índice «%1» ya existe").arg(name));
    if (names(fields).isEmpty()) throw EDataSetError(QStringLiteral("El índice «%1» no tiene campos").arg(name));
    // The results are thrown away: the calls serve to resolve the names now. On a closed table the
    // names are first resolved when a view is sorted by this index.
    if (Active()) {
        GetFieldList(fields);
        GetFieldList(descFields);
    }
    indexes_.push_back(IndexDef{name, fields, descFields, caseInsensitive});
}

void MemTable::DeleteIndex(const QString& name)
{
    if (reservedIndex(name)) throw EDataSetError(QStringLiteral("El índice «%1» no puede borrarse").arg(name));
    const auto it = std::find_if(indexes_.begin(), indexes_.end(),
                                 [&](const IndexDef& d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == indexes_.end()) throw EDataSetError(QStringLiteral("Índice «%1» no encontrado").arg(name));
    // Compared before the erase, which makes the iterator invalid. Deleting the current index
    // brings the table back to natural order.
    const bool current = it->name.compare(indexName_, Qt::CaseInsensitive) == 0;
    indexes_.erase(it);
    if (current) {
        indexName_.clear();
        refreshIfActive();
    }
}

bool MemTable::HasIndex(const QString& name) const
{
    // The two built-in orders exist without an entry in indexes_.
    if (name.compare(DefaultOrder, Qt::CaseInsensitive) == 0 || name.compare(ChangeIndex, Qt::CaseInsensitive) == 0)
        return true;
    return std::any_of(indexes_.begin(), indexes_.end(),
                       [&](const IndexDef& d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void MemTable::SetIndexName(const QString& name)
{
    if (!name.isEmpty() && !HasIndex(name)) throw EDataSetError(QStringLiteral("Índice «%1» no encontrado").arg(name));
    // Comes before the new name is stored, so the old order stays in force if this call throws. An
    // empty name means natural order.
    if (Active()) CheckBrowseMode();
    indexName_ = name;
    refreshIfActive();
}

// Gives null for an empty name and for the built-in orders, so a null result means "no sorting",
// not "no index name"; BuildView tests for CHANGEINDEX by name. The pointer goes into indexes_ and
// is good only until that list changes.
const IndexDef* MemTable::currentIndex() const
{
    if (indexName_.isEmpty()) return nullptr;
    for (const IndexDef& d : indexes_)
        if (d.name.compare(indexName_, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

QString MemTable::IndexFieldNames() const
{
    const IndexDef* d = currentIndex();
    return d ? d->fields : QString();
}

// ---- master ---------------------------------------------------------------------------

DataSource* MemTable::MasterSource() const { return master_ ? master_->GetDataSource() : nullptr; }

void MemTable::SetMasterSource(DataSource* s)
{
    if (s == MasterSource()) return;
    // A table that is its own master would take its key from the rows which that key selects.
    if (s && s->GetDataSet() == this) throw EDataSetError(QStringLiteral("«%1» no puede ser su propio maestro").arg(Name()));
    if (!s) {
        master_.reset();
        // With the link gone no master event will arrive, so the rebuild that lifts the master
        // range is asked for here.
        refreshIfActive();
        return;
    }
    if (!master_) master_ = std::make_unique<MasterLink>(*this);
    master_->SetDataSource(s);
}

void MemTable::SetMasterFields(const QString& v)
{
    masterFields_ = v;
    refreshIfActive();
}

void MemTable::masterChanged()
{
    // A detail being edited keeps its rows until it posts or cancels.
    if (!Active() || State() != DataSetState::Browse) return;
    // Only a change of the master's key values moves the detail.
    std::vector<Variant> now;
    // Builds the same list as BuildView does, Null for an unknown field included, or the
    // comparison below would not hold. Without an active master the early return is skipped, and
    // the rebuild shows the rows without a master range. Example: after a build for key 7,
    // scrolling to another master row with 7 changes nothing, while a row with 8 rebuilds the
    // view.
    DataSet* m = master_ && master_->Active() ? master_->GetDataSet() : nullptr;
    if (m)
        for (const QString& n : names(masterFields_)) {
            Field* f = m->FindField(n);
            now.push_back(f ? f->Value() : Variant::Null());
        }
    if (now == masterValues_ && m) return;
    RefreshView(false);
    // The rows now belong to another master key, so the old position has no meaning among them.
    First();
}

void MemTable::refreshIfActive()
{
    if (Active()) RefreshView(false);
}

// ---- filter ---------------------------------------------------------------------------

void MemTable::compileFilter()
{
    // Emptied before parsing: if Parse throws, an expression that accepts everything remains, not
    // one for an earlier text.
    filter_ = FilterExpression();
    if (!filtered_ || filterText_.trimmed().isEmpty() || FieldDefs().empty()) return;
    filter_ = FilterExpression::Parse(filterText_, [this](const QString& n) -> const Field* { return FindField(n); });
}

// Text set while the table is closed or not filtered is only stored; a syntax error in it shows up
// at the first compile.
void MemTable::SetFilter(const QString& text)
{
    const QString old = filterText_;
    filterText_ = text;
    if (Active() && filtered_) {
        try {
            // Compiled before CheckBrowseMode, so a bad text fails before an edit in progress is
            // touched. The old text is then restored and compiled again, and the caller gets the
            // error.
            compileFilter();
        } catch (...) {
            filterText_ = old;
            compileFilter();
            throw;
        }
        CheckBrowseMode();
        RefreshView(false);
    }
}

void MemTable::SetFiltered(bool v)
{
    if (v == filtered_) return;
    filtered_ = v;
    if (Active()) {
        try {
            compileFilter();
        } catch (...) {
            // Text that doesn't parse leaves the table unfiltered and still usable. Switching off
            // can't end here, as compileFilter then returns before it parses.
            filtered_ = false;
            filter_ = FilterExpression();
            throw;
        }
        CheckBrowseMode();
        RefreshView(false);
    }
}

// ---- the view -------------------------------------------------------------------------

bool MemTable::ViewFollowsValues() const
{
    // True when a changed value or status may add, remove or move rows. The test of indexName_ is
    // needed besides currentIndex, which gives null for CHANGEINDEX.
    return filtered_ || filterDirty_ || currentIndex() || !indexName_.isEmpty() || (master_ && !masterFields_.isEmpty());
}

// Sorting comes last so that keys are decoded just for the rows that passed the other steps.
// Although const, a build also refreshes the compiled filter and masterValues_.
void MemTable::BuildView(std::vector<int>& view) const
{
    if (filterDirty_) {
        const_cast<MemTable*>(this)->compileFilter();
        // Cleared only after a successful compile, so text that throws is tried again by the next
        // build.
        filterDirty_ = false;
    }
    DataSet::BuildView(view);
    const bool changesOnly = indexName_.compare(ChangeIndex, Qt::CaseInsensitive) == 0;
    if (changesOnly)
        view.erase(std::remove_if(view.begin(), view.end(),
                                  [&](int r) { return Store().records[static_cast<size_t>(r)].status == UpdateStatus::Unmodified; }),
                   view.end());

    const IndexDef* idx = currentIndex();
    // Master range.
    auto* self = const_cast<MemTable*>(this);
    // Emptied even without a master, so that masterChanged compares with what this build really
    // used.
    self->masterValues_.clear();
    if (master_ && master_->Active() && !masterFields_.isEmpty()) {
        DataSet* m = master_->GetDataSet();
        const QStringList mf = names(masterFields_);
        // Master fields pair by position with the leading index fields. With MasterFields "ID" and
        // index "PEDIDO;LINEA", the master's ID is matched with PEDIDO; without an index it is
        // matched with this table's own ID.
        const QStringList detail = idx ? names(idx->fields) : mf;
        std::vector<Field*> fields;
        std::vector<Variant> keys;
        for (int i = 0; i < mf.size(); ++i) {
            Field* f = m->FindField(mf[i]);
            const Variant v = f ? f->Value() : Variant::Null();
            // Recorded before a missing detail field is skipped, to keep the list in step with the
            // one in masterChanged.
            self->masterValues_.push_back(v);
            Field* d = FindField(i < detail.size() ? detail[i] : mf[i]);
            if (!d) continue;
            fields.push_back(d);
            Variant k = v;
            // Brings the key to the detail field's type, so "12" is compared with an integer
            // column as 12. A value that can't be converted ends up as a Null key.
            if (!k.isEmptyOrNull() && !IsStringType(d->DataType())) {
                try {
                    k = d->Convert(k);
                } catch (const EConvertError&) {
                    k = Variant();
                }
            }
            keys.push_back(k.isEmptyOrNull() ? Variant::Null() : k);
        }
        const std::vector<QByteArray> keyText = KeyText(keys);
        if (!fields.empty())
            view.erase(std::remove_if(view.begin(), view.end(),
                                      [&](int r) { return !MatchRecord(r, fields, keys, {}, &keyText); }),
                       view.end());
    }

    if (!filter_.IsEmpty()) {
        // WithRecord makes the fields read record r while the lambda runs, whatever the cursor's
        // own position is.
        view.erase(std::remove_if(view.begin(), view.end(),
                                  [&](int r) {
                                      bool keep = false;
                                      WithRecord(r, [&] {
                                          keep = filter_.Evaluate([&](const Field& f) { return f.Value(); });
                                      });
                                      return !keep;
                                  }),
                   view.end());
    }

    if (idx) {
        const std::vector<Field*> fields = GetFieldList(idx->fields);
        const QStringList desc = names(idx->descFields);
        // One flag for each index field: "FECHA;NUMERO" with "FECHA" descending gives true, false.
        std::vector<bool> descending;
        for (Field* f : fields)
            descending.push_back(std::any_of(desc.begin(), desc.end(), [&](const QString& d) {
                return d.compare(f->FieldName(), Qt::CaseInsensitive) == 0;
            }));
        // Keys decoded once per record, not per comparison.
        std::vector<std::vector<Variant>> keys(Store().records.size());
        // Keys are stored by record number, not by place in the view, as the sort hands record
        // numbers to its comparison.
        for (int r : view) {
            auto& k = keys[static_cast<size_t>(r)];
            WithRecord(r, [&] {
                for (Field* f : fields) k.push_back(f->Value());
            });
        }
        const bool ci = idx->caseInsensitive;
        // A stable sort leaves rows with equal keys in the order they had before.
        std::stable_sort(view.begin(), view.end(), [&](int a, int b) {
            const auto& ka = keys[static_cast<size_t>(a)];
            const auto& kb = keys[static_cast<size_t>(b)];
            for (size_t i = 0; i < ka.size(); ++i) {
                int c;
                try {
                    c = CompareVariants(ka[i], kb[i], ci);
                } catch (const EConvertError&) {
                    c = 0;
                }
                // The first field that differs decides. For keys 5 and 3, c is above 0, so 5 comes
                // first only if the field is descending.
                if (c != 0) return descending[i] ? c > 0 : c < 0;
            }
            return false;
        });
    }
}

}  // namespace qx
