/*
 * Lets an entity show an in-memory table, built with its query's fields and handlers, in place of
 * the query. Open builds the table through CreateDataSet, links it to the parent and runs the
 * query's open events on it; rows come from a clone of the class's shared copy or through a
 * provider. Many overrides then test FMyData: null sends the call on to the related layer,
 * otherwise they work on the table. Lookups, handlers and data sources are moved onto the table
 * when it is built, and FreeDataSet moves them back before the table goes.
 */
#include "framework/views/UInMemoryDataEntity.h"

#include "framework/views/UInMemoryData.h"
#include "framework/views/ViewsSupport.h"

#include "platform/db/DataSource.h"
#include "platform/db/DbError.h"
#include "platform/ui/Rtf.h"

#include <algorithm>

using namespace qx;
using qx::views::errorText;
using qx::views::withControlsDisabled;

namespace {

// Read by the constructor as an entity's starting mode; a later change does not reach entities
// that already exist, which keep their own FUseInMemory.
bool gCanUseInMemory = false;
// Read again at each build, open and reload, so a change also affects how tables already built get
// their rows the next time.
bool gCanCopyDataBase = false;

bool isEditing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }



// Back to a remembered row; a row that is gone leaves the cursor where it is.
void backTo(DataSet& ds, const Bookmark& b)
{
    // DoFilter and ClearFilter come here after the set of visible rows has changed, so the
    // bookmark is checked first. A jump that still throws is ignored: losing the position must not
    // undo the filter change.
    try {
        if (b.IsValid() && !ds.IsEmpty() && ds.BookmarkValid(b)) ds.GotoBookmark(b);
    } catch (const std::exception&) {
    }
}

// Empty parts are dropped, so ";A;B" gives A and B. LocalUpdateSort relies on this when it puts a
// separator before each name, the first included.
QStringList splitList(const QString& list) { return list.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// A calculated or lookup field of another dataset, made again for the in-memory table.
void copyVirtualField(MemTable& to, const Field& s)
{
    // The kind is given at construction, so the field is calculated or lookup from the start. The
    // lookup settings below refer to the same lookup dataset as the source field.
    auto f = std::make_unique<Field>(s.FieldName(), s.DataType(), s.Size(), s.Kind());
    f->SetName(s.Name());
    f->SetDisplayLabel(s.DisplayLabel());
    f->SetDisplayWidth(s.DisplayWidth());
    f->SetDisplayFormat(s.DisplayFormat());
    f->SetEditFormat(s.EditFormat());
    f->SetVisible(s.Visible());
    f->SetReadOnly(s.ReadOnly());
    f->SetKeyFields(s.KeyFields());
    f->SetLookupDataSet(s.LookupDataSet());
    f->SetLookupKeyFields(s.LookupKeyFields());
    f->SetLookupResultField(s.LookupResultField());
    f->SetLookupCache(s.LookupCache());
    f->OnValidate = s.OnValidate;
    f->OnChange = s.OnChange;
    f->OnGetText = s.OnGetText;
    f->OnSetText = s.OnSetText;
    to.AddField(std::move(f));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Unit functions

QString VarArrayToString(const Variant& V)
{
    // Anything but an array gives an empty text.
    QString out;
    if (!V.isArray()) return out;
    for (int i = 0; i < V.arrayLength(); ++i) {
        qint64 n = 0;
        try {
            // An element that cannot be read as an integer becomes a zero character instead of
            // being skipped, so the text keeps one character per element.
            n = V[i].toInt64();
        } catch (const std::exception&) {
            n = 0;
        }
        // The mask keeps each character within 0..255: 321 (0x141) gives 0x41, "A", and -1 gives
        // 0xFF. RichDataToString depends on this when it turns the text into Latin-1 bytes.
        out += QChar(static_cast<char16_t>(n & 0xFF));
    }
    return out;
}

QString RichDataToString(const QByteArray& Data) { return RtfToPlainText(Data); }

QString RichDataToString(const Variant& Data)
{
    if (Data.isEmptyOrNull()) return {};
    if (Data.type() == VarType::Bytes) return RtfToPlainText(Data.toBytes());
    // The elements were already cut to one byte each, so the Latin-1 conversion gives back exactly
    // those bytes.
    if (Data.isArray()) return RtfToPlainText(VarArrayToString(Data).toLatin1());
    return RtfToPlainText(Data.toString().toLatin1());
}

void CreateCDSasQ(std::unique_ptr<MemTable>& CDS, qx::Query& Query, qx::Query* LookupQuery)
{
    // The old table is destroyed before the new one exists; pointers to its fields are dead from
    // here on.
    CDS.reset();
    CDS = std::make_unique<MemTable>();
    CDS->SetName(QStringLiteral("DemoData") + Query.Name());
    CDS->SetAutoCalcFields(true);
    // The handlers are taken as they stand now. One that is set on the query later must be handed
    // to the table separately, as SetUpParentDataSource does with AfterInsert.
    CDS->AfterInsert = Query.AfterInsert;
    CDS->AfterEdit = Query.AfterEdit;
    CDS->BeforePost = Query.BeforePost;
    CDS->AfterPost = Query.AfterPost;
    CDS->AfterCancel = Query.AfterCancel;
    CDS->BeforeDelete = Query.BeforeDelete;
    CDS->AfterDelete = Query.AfterDelete;
    if (Query.FieldCount() > 0) {
        CDS->CopyFieldsFrom(Query);
        if (LookupQuery && LookupQuery->GetDataSource()) {
            for (int i = 0; i < LookupQuery->FieldCount(); ++i) {
                const Field& f = LookupQuery->Fields(i);
                // Only calculated and lookup fields are added, and a name the table already has
                // from Query is kept as it is.
                if (f.Kind() != FieldKind::Data && !CDS->FindField(f.FieldName())) copyVirtualField(*CDS, f);
            }
        }
    }
    // CreateDataSet empties the query's handler right after this call, so it must be taken here.
    CDS->OnCalcFields = Query.OnCalcFields;
}

// ---------------------------------------------------------------------------------------------
// TInMemoryLookup

void TInMemoryLookup::resetFields(DataSet* DataSet)
{
    if (!DataSet) return;
    // The slots are walked by reference, so the assignment below rebinds the lookup itself. A
    // field already in the dataset is left alone, and a slot whose name the dataset lacks keeps
    // its old field.
    for (Field*& f : FFields) {
        if (!f || f->GetDataSet() == DataSet) continue;
        if (Field* other = DataSet->FindField(f->FieldName())) f = other;
    }
}

void TInMemoryLookup::FieldValidate(Field& Field)
{
    // The same lookup may have been bound to another dataset, so its fields are moved to the one
    // being typed in before the related layer reads them.
    resetFields(Field.GetDataSet());
    try {
        TRelatedLookup::FieldValidate(Field);
    } catch (const Abort&) {
        throw;  // a value the lookup entity does not hold stays refused
    } catch (const std::exception& e) {
        // The error ends here: the method returns normally and the typed value is not refused
        // because the lookup failed.
        EntityLog(QStringLiteral("[%1] búsqueda de %2: %3").arg(Owner()->ClaseEntidad(), Field.FieldName(), errorText(e)));
    }
}

void TInMemoryLookup::SetLookupResult(const Variant& Value, Field* Field)
{
    // Shown values in calculated fields are written as they are; a stored field of a browsing
    // in-memory table takes the value through an edit of its row.
    auto* table = Field && Field->Kind() == FieldKind::Data ? dynamic_cast<MemTable*>(Field->GetDataSet()) : nullptr;
    // A row already in edit or insert takes the value directly and is posted by whoever began the
    // edit. An empty table has no row to edit.
    if (!table || table->State() != DataSetState::Browse || table->IsEmpty()) {
        TRelatedLookup::SetLookupResult(Value, Field);
        return;
    }
    table->Edit();
    try {
        TRelatedLookup::SetLookupResult(Value, Field);
        table->Post();
    } catch (...) {
        // Reached also when Post is refused, for example by a BeforePost handler that aborts. The
        // edit opened here is undone, so the table does not stay in edit mode, and the error goes
        // on to the caller.
        table->Cancel();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// TInMemoryDataEntity: class level

QX_DEFINE_ENTITY_CLASS(TInMemoryDataEntity)

bool TInMemoryDataEntity::CanUseInMemory(bool NewVal) { return std::exchange(gCanUseInMemory, NewVal); }
bool TInMemoryDataEntity::CanCopyDataBase(bool NewVal) { return std::exchange(gCanCopyDataBase, NewVal); }
bool TInMemoryDataEntity::CanUseInMemory() { return gCanUseInMemory; }
bool TInMemoryDataEntity::CanCopyDataBase() { return gCanCopyDataBase; }

// Only the mode is fixed here; the table is built later, by Open or DoFilter.
TInMemoryDataEntity::TInMemoryDataEntity() : FUseInMemory(gCanUseInMemory) {}

TInMemoryDataEntity::~TInMemoryDataEntity()
{
    // The in-memory table holds copies of the query's handlers, which point here.
    FMyData.reset();
    if (Source) Source->SetDataSet(Query.get());
    if (LookupSource) LookupSource->SetDataSet(QLookup.get());
    // The table above goes before the shared data it may have been cloned from. Left to
    // themselves, the members would be destroyed in reverse order of declaration, the shared data
    // first.
    FOwnedMain.reset();
}

DataSet& TInMemoryDataEntity::WorkData() const
{
    if (FMyData) return *FMyData;
    return *Query;
}

// ---------------------------------------------------------------------------------------------
// The in-memory table

void TInMemoryDataEntity::SetUseInMemory(bool Value)
{
    if (Value == FUseInMemory) return;
    FUseInMemory = Value;
    // Switching on builds nothing until the next Open or DoFilter. Switching off frees the table
    // at once and puts the query back behind the sources, without opening it.
    if (!Value) FreeDataSet();
}

TInMemoryData* TInMemoryDataEntity::GetMainData()
{
    // Shared data is found by class name, so instances of one class use the same object. One made
    // below dies with this instance, which is why callers ask again instead of keeping the
    // pointer.
    if (TInMemoryData* found = TInMemoryData::getData(ClaseEntidad())) return found;
    FOwnedMain = std::make_unique<TInMemoryData>(this);
    FOwnedMain->Open(gCanCopyDataBase);
    return FOwnedMain.get();
}

bool TInMemoryDataEntity::cloneShared()
{
    TInMemoryData* main = TInMemoryData::getData(ClaseEntidad());
    // False means that nothing was cloned and the table is as it was; the callers decide whether
    // that is worth a log entry.
    if (!FMyData || !main || !main->getLocalCopy()->Active()) return false;
    // The clone keeps its own parent link and filter; the shared copy has neither.
    DataSource* master = FMyData->MasterSource();
    const QString masterFields = FMyData->MasterFields();
    const QString filter = FMyData->Filter();
    const bool filtered = FMyData->Filtered();
    // The link is taken off while the rows are cloned and put back from the saved values below.
    FMyData->SetMasterSource(nullptr);
    FMyData->CloneCursor(*main->getLocalCopy(), false);
    // The index, which leads with the parent-link fields, is chosen before the link is set again,
    // the same order as in SetUpParentDataSource.
    LocalUpdateSort();
    if (master) {
        FMyData->SetMasterSource(master);
        FMyData->SetMasterFields(masterFields);
    }
    if (!filter.isEmpty()) {
        FMyData->SetFilter(filter);
        // The switch is restored apart from the text, because a filter may be set but turned off.
        FMyData->SetFiltered(filtered);
    }
    return true;
}

void TInMemoryDataEntity::CreateDataSet()
{
    // FCreated is set only at the very end, so a build that throws halfway is started again by the
    // next call.
    if (FCreated) return;
    CreateCDSasQ(FMyData, *Query, QLookup.get());
    // The query's calculation handler is set aside and removed while the table does the
    // calculating. CreateCDSasQ has already taken it, so this must stay after that call;
    // FreeDataSet gives it back.
    FQueryCalc = Query->OnCalcFields;
    Query->OnCalcFields = nullptr;
    SetDoCalcLookups(true);
    // In copy mode this also tries to clone. If the class has no shared data yet, cloneShared
    // answers false and the clone is made further down. The second call repeats the work with the
    // sources already showing the table.
    SetLookupData();
    Source->SetDataSet(FMyData.get());
    LookupSource->SetDataSet(FMyData.get());
    SetLookupData();
    // This makes the shared data when the class has none, so it must come before cloneShared,
    // which only looks for it.
    TInMemoryData* main = GetMainData();
    if (gCanCopyDataBase) {
        try {
            if (!cloneShared()) EntityLog(QStringLiteral("[%1] sin copia en memoria: la entidad no muestra filas").arg(ClaseEntidad()));
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] no se pudo copiar la tabla en memoria: %2").arg(ClaseEntidad(), errorText(e)));
        }
    } else {
        // Without copying, only the provider is attached here; the rows are read when Open opens
        // the table.
        FMyData->SetProvider(main->getProvider());
    }
    LocalUpdateSort();
    // Tells the shared data which fields get numbers; QueryAfterInsert later has it fill them
    // through SetSeqValues.
    main->SetUpSeqFields(FSequencedFields);
    FCreated = true;
}

void TInMemoryDataEntity::FreeDataSet()
{
    // Cleared so that the next CreateDataSet builds a new table instead of returning early.
    FCreated = false;
    // Nothing may keep pointing at the table's fields.
    for (int i = 0; i < EntityLookupCount(); ++i)
        if (auto* lookup = dynamic_cast<TInMemoryLookup*>(getLData(i))) lookup->resetFields(Query.get());
    // The handler is empty when no table was built, as when the mode is switched off before the
    // first Open. The query still has its own handler then, and it must not be overwritten.
    if (FQueryCalc) Query->OnCalcFields = FQueryCalc;
    FQueryCalc = nullptr;
    if (Source) Source->SetDataSet(Query.get());
    if (LookupSource) LookupSource->SetDataSet(QLookup.get());
    // Last, once the lookups and both sources have been pointed back at the queries.
    FMyData.reset();
}

void TInMemoryDataEntity::reloadData()
{
    if (!FMyData) return;
    try {
        // The position must be read before Close. It is a row number, not a key, so after the
        // reload another record may stand there; 0 means there is no position to return to.
        const int row = FMyData->Active() ? FMyData->RecNo() : 0;
        FMyData->Close();
        if (gCanCopyDataBase) {
            cloneShared();
        } else {
            // The provider is asked for again because the shared data may have been replaced since
            // the table was built.
            FMyData->SetProvider(GetMainData()->getProvider());
            FMyData->Open();
        }
        // Changes are logged only while the entity can be edited; the setting is renewed each time
        // the rows are read again.
        FMyData->SetLogChanges(!FReadOnly);
        LocalUpdateSort();
        // Comes after the sort, so the number counts in the displayed order. If fewer rows came
        // back the last one is taken: row 7 of 5 becomes 5.
        if (row > 0 && !FMyData->IsEmpty()) FMyData->SetRecNo(std::min(row, FMyData->RecordCount()));
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] no se pudieron releer las filas en memoria: %2").arg(ClaseEntidad(), errorText(e)));
    }
}

// The related layer is asked too, because the query may be the open dataset while no table is
// built.
bool TInMemoryDataEntity::GetActive() const { return (FMyData && FMyData->Active()) || TRelatedDataEntity::GetActive(); }

void TInMemoryDataEntity::Open()
{
    if (!FUseInMemory) {
        TRelatedDataEntity::Open();
        return;
    }
    // In memory the rows come from the class's copy (or its provider): the entity's own query
    // stays closed, so opening reads nothing more from the database. Its open events run for
    // the table instead (sort groups, parent link, lookups, action events).
    if (Query->Active()) Query->Close();
    CreateDataSet();
    // Needs the table to exist: without it SetUpParentDataSource does only the related layer's
    // part.
    if (FParent) SetUpParentDataSource(FParent);
    // This reaches the table's change log only if the table is already open, as a fresh clone is.
    // The setting is applied again below, once the table is open in either mode.
    SetReadOnly(StatementsAreReadOnly());
    try {
        // From here on no standard exception reaches the caller: an Abort ends the opening
        // silently and others are logged. A caller that needs rows must check GetActive
        // afterwards, as DoLocate does.
        QueryBeforeOpen(*FMyData);
        // The provider belongs to the class's shared data, which may have been made again.
        if (!FMyData->Active() && !gCanCopyDataBase) FMyData->SetProvider(GetMainData()->getProvider());
        // A cloned table is already active by now, so this mostly serves the provider mode.
        if (!FMyData->Active()) FMyData->Open();
        FMyData->SetLogChanges(!FReadOnly);
        LocalUpdateSort();
        QueryAfterOpen(*FMyData);
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] no se pudieron abrir las filas en memoria: %2").arg(ClaseEntidad(), errorText(e)));
    }
}

void TInMemoryDataEntity::RefreshDataSet()
{
    if (!FMyData) {
        TRelatedDataEntity::RefreshDataSet();
        return;
    }
    // No reload while FSegundoPlano is set; EntityChanged keeps the same rule.
    if (!FSegundoPlano) reloadData();
}

void TInMemoryDataEntity::Close()
{
    // The table is closed but not freed: FCreated stays true and the next Open uses it again.
    if (FMyData && FMyData->Active()) FMyData->Close();
    TRelatedDataEntity::Close();
}

void TInMemoryDataEntity::SetReadOnly(bool Value)
{
    TRelatedDataEntity::SetReadOnly(Value);
    if (FMyData && FMyData->Active()) FMyData->SetLogChanges(!Value);
}

// ---------------------------------------------------------------------------------------------
// Sorting

QString TInMemoryDataEntity::IndexFields(const QString& Fields)
{
    // With FParentSort "ID_A", the list ";NAME;id_a;DATE" becomes "ID_A;NAME;DATE": the link field
    // moves to the front and its repeat, matched without regard to case, is dropped.
    QStringList fields = splitList(Fields);
    if (FParentSort.isEmpty()) return fields.join(QLatin1Char(';'));
    for (const QString& link : splitList(FParentSort)) {
        const auto at = std::find_if(fields.begin(), fields.end(),
                                     [&](const QString& f) { return f.compare(link, Qt::CaseInsensitive) == 0; });
        if (at != fields.end()) fields.erase(at);
    }
    // When the link fields were the whole list, the parent sort is returned alone, without a
    // trailing separator.
    return fields.isEmpty() ? FParentSort : FParentSort + QLatin1Char(';') + fields.join(QLatin1Char(';'));
}

void TInMemoryDataEntity::LocalUpdateSort()
{
    // An index is chosen only on an open table, so callers may come here at any moment; Open and
    // reloadData call again after opening.
    if (!FMyData || !FMyData->Active()) return;
    withControlsDisabled(*FMyData, [&] {
        const QList<Field*>* group = GetSortFields(FCurrentSort);
        if (FCurrentSort >= 0 && group) {
            const QString prefix = QStringLiteral("ixSG_") + QString::number(FCurrentSort);
            QString list, desc;
            for (Field* f : *group) {
                list += QLatin1Char(';') + f->FieldName();
                // A negative Tag means descending. Fields A with tag 1 and B with tag -2 give the
                // list ";A;B" and the descending list "B".
                if (f->Tag() < 0) desc += (desc.isEmpty() ? QString() : QStringLiteral(";")) + f->FieldName();
            }
            const QString fields = IndexFields(list);
            QString name;
            // An existing index is used again only if its fields and descending fields match,
            // since a group's content or the parent link may have changed under the same number.
            // That comparison also keeps "ixSG_1" from taking an index of group 12, whose name
            // begins the same way.
            const auto& defs = FMyData->IndexDefs();
            for (auto it = defs.rbegin(); it != defs.rend() && name.isEmpty(); ++it)
                if (it->name.startsWith(prefix) && it->fields.compare(fields, Qt::CaseInsensitive) == 0 &&
                    it->descFields.compare(desc, Qt::CaseInsensitive) == 0)
                    name = it->name;
            if (name.isEmpty()) {
                // The number of definitions so far is the suffix: group 2 with four definitions
                // gives "ixSG_2_4".
                name = prefix + QLatin1Char('_') + QString::number(defs.size());
                try {
                    FMyData->AddIndex(name, fields, desc);
                } catch (const std::exception& e) {
                    EntityLog(QStringLiteral("[%1] índice %2: %3").arg(ClaseEntidad(), name, errorText(e)));
                    // Leaves only the lambda, with the index in use before still in force.
                    return;
                }
            }
            FMyData->SetIndexName(name);
        } else if (!FParentSort.isEmpty()) {
            // With no sort group the rows still need an index on the link fields. The name is
            // fixed and is not checked against the fields, so SetUpParentDataSource must delete
            // this index when the link changes.
            const QString name = QStringLiteral("ixPadre");
            try {
                if (!FMyData->HasIndex(name)) FMyData->AddIndex(name, FParentSort);
                FMyData->SetIndexName(name);
            } catch (const std::exception& e) {
                EntityLog(QStringLiteral("[%1] índice %2: %3").arg(ClaseEntidad(), name, errorText(e)));
            }
        }
    });
}

void TInMemoryDataEntity::UpdateSort()
{
    TRelatedDataEntity::UpdateSort();
    LocalUpdateSort();
}

int TInMemoryDataEntity::FieldInSort(Field* Field)
{
    // Sort groups hold the query's fields, which live as long as the entity (the in-memory
    // table may be freed and made again); the table's fields stand for them by name.
    const QList<qx::Field*>* group = GetSortFields(FCurrentSort);
    if (!FMyData || !Field || !group) return TRelatedDataEntity::FieldInSort(Field);
    for (qx::Field* f : *group)
        if (f == Field || f->FieldName().compare(Field->FieldName(), Qt::CaseInsensitive) == 0) return f->Tag();
    // Zero says the field is not in the current group; otherwise the caller gets the query field's
    // Tag, whose sign gives the direction.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Parent link

void TInMemoryDataEntity::SetUpParentDataSource(TRelatedDataEntity* Parent)
{
    TRelatedDataEntity::SetUpParentDataSource(Parent);
    if (!FMyData) return;
    if (!Parent) {
        // Losing the parent removes the link and turns filtering off, but the filter text stays in
        // the table.
        FMyData->SetMasterFields(QString());
        FMyData->SetMasterSource(nullptr);
        FMyData->SetFiltered(false);
        return;
    }
    // Open comes here each time; a table already linked to this parent keeps its indexes and link
    // untouched.
    if (FMyData->MasterSource() == Parent->Source.get()) return;
    // The old field names are cleared before the source changes, so they are not applied to the
    // new parent.
    FMyData->SetMasterFields(QString());
    FMyData->SetMasterSource(Parent->Source.get());
    QStringList master, own;
    // The list holds pairs, parent field first: ID, PARENT_ID, YEAR, YEAR_REF gives master
    // "ID;YEAR" and own "PARENT_ID;YEAR_REF". A last name without a partner is ignored.
    for (int i = 0; i + 1 < FMasterChildFields.size(); i += 2) {
        master << FMasterChildFields[i];
        own << FMasterChildFields[i + 1];
    }
    const QString parentSort = own.join(QLatin1Char(';'));
    // Indexes made so far lead with the old link fields and cannot serve the new link, so all but
    // the table's built-in ones are dropped.
    if (parentSort != FParentSort) {
        FParentSort = parentSort;
        // The names are collected first because deleting an index changes the list being walked.
        std::vector<QString> names;
        for (const IndexDef& d : FMyData->IndexDefs())
            if (d.name != MemTable::PrimaryKey && d.name != MemTable::DefaultOrder && d.name != MemTable::ChangeIndex)
                names.push_back(d.name);
        for (const QString& n : names) {
            try {
                FMyData->DeleteIndex(n);
            } catch (const std::exception&) {
            }
        }
        FMyData->SetIndexName(QString());
    }
    // The index for the new link must be in place before the master fields are set.
    LocalUpdateSort();
    FMyData->SetMasterFields(master.join(QLatin1Char(';')));
    FMyData->AfterInsert = Query->AfterInsert;
}

bool TInMemoryDataEntity::VerifyRelatedStatus(TAction* Sender, bool DisableQuery)
{
    const bool answer = TRelatedDataEntity::VerifyRelatedStatus(Sender, DisableQuery);
    // The check below can only turn a yes into a no. While the parent row is being edited, the
    // related layer's answer stands.
    if (!answer || !FParent || !FMyData || isEditing(FParent->Source->State())) return answer;
    DataSource* master = FMyData->MasterSource();
    DataSet* ds = master ? master->GetDataSet() : nullptr;
    // A linked parent dataset that is closed or has no rows offers no row to work under, so the
    // answer is no.
    return !(ds && (!ds->Active() || ds->IsEmpty()));
}

// ---------------------------------------------------------------------------------------------
// Filter, locate and lookup

void TInMemoryDataEntity::DoFilter(TFieldMatchList& Criteria, bool Adding)
{
    if (FUseInMemory) CreateDataSet();  // a filter set before the first open belongs to the table
    if (!FMyData) {
        TRelatedDataEntity::DoFilter(Criteria, Adding);
        return;
    }
    // The same typed literals as the database path: a value that does not fit its field is
    // refused before anything changes, and no value can add conditions of its own.
    QList<TFilterValue> equalities;
    const QString condition = MakeFilter(Criteria, equalities).trimmed();
    const QString old = FMyData->Filter();
    // Adding to a filter that is empty or switched off counts as setting a new one.
    const bool adding = Adding && FMyData->Filtered() && !old.isEmpty();
    // Adding nothing changes nothing, whereas an empty condition without Adding goes on and clears
    // the filter.
    if (adding && condition.isEmpty()) return;
    // The brackets keep each part whole: "A=1 OR B=2" plus "C=3" gives "(A=1 OR B=2) AND (C=3)".
    // Without them AND would bind to B=2 alone.
    const QString text = adding ? QStringLiteral("(") + old + QStringLiteral(") AND (") + condition + QStringLiteral(")") : condition;
    withControlsDisabled(*FMyData, [&] {
        const Bookmark b = FMyData->Active() ? FMyData->GetBookmark() : Bookmark{};
        // Filtering is off while the text changes, so the rows are filtered again only once the
        // new text is in place.
        FMyData->SetFiltered(false);
        FMyData->SetFilter(text);
        FMyData->SetFiltered(!text.isEmpty());
        if (FMyData->Active()) backTo(*FMyData, b);
    });
    if (adding) {
        // These field values are what QueryAfterInsert writes into new rows. Earlier ones stay in
        // force, but a new value for the same field replaces the old one.
        for (const TFilterValue& v : FCurrentFilters) {
            const bool replaced = std::any_of(equalities.begin(), equalities.end(), [&](const TFilterValue& n) {
                return n.FieldName.compare(v.FieldName, Qt::CaseInsensitive) == 0;
            });
            if (!replaced) equalities.prepend(v);
        }
    }
    FCurrentFilter = text;
    FCurrentFilters = equalities;
}

void TInMemoryDataEntity::ClearFilter()
{
    if (!FMyData) {
        TRelatedDataEntity::ClearFilter();
        return;
    }
    withControlsDisabled(*FMyData, [&] {
        const Bookmark b = FMyData->Active() ? FMyData->GetBookmark() : Bookmark{};
        FMyData->SetFiltered(false);
        FMyData->SetFilter(QString());
        if (FMyData->Active()) backTo(*FMyData, b);
    });
    FCurrentFilter.clear();
    // Cleared together with the text; otherwise new rows would still be filled with the values of
    // the old filter.
    FCurrentFilters.clear();
}

bool TInMemoryDataEntity::Locate(TFieldMatchList& FieldMatch)
{
    // The sort test knows the query's fields: criteria on the table's fields move to the
    // query's fields of the same names (the search itself goes by name).
    for (int i = 0; FMyData && i < FieldMatch.Count(); ++i) {
        Field* f = FieldMatch.getField(i);
        Field* q = f && f->GetDataSet() == FMyData.get() ? Query->FindField(f->FieldName()) : nullptr;
        if (!q) continue;
        // Read before setField and written back after it unless it is just the field's name, so a
        // text of the criterion's own survives the change of field.
        const QString text = FieldMatch.Strings(i);
        FieldMatch.setField(i, q);
        if (text.compare(f->FieldName(), Qt::CaseInsensitive) != 0) FieldMatch.SetStrings(i, text);
    }
    return TRelatedDataEntity::Locate(FieldMatch);
}

bool TInMemoryDataEntity::DoLocate(TFieldMatchList& Criteria)
{
    if (!FMyData) return TRelatedDataEntity::DoLocate(Criteria);
    // Locating opens a closed entity by itself, unlike DoLookup. Open may fail with only a log
    // entry, hence the second check on the next line.
    if (!GetActive()) Open();
    if (!FMyData || !FMyData->Active() || Criteria.Count() == 0) return false;
    return LocateIn(*FMyData, Criteria);
}

bool TInMemoryDataEntity::DoLookup(TFieldMatchList& Criteria, TFieldMatchList& Results)
{
    if (!FMyData) return TRelatedDataEntity::DoLookup(Criteria, Results);
    // A closed table is not opened for a lookup; the answer is simply false.
    if (!FMyData->Active() || Criteria.Count() == 0) return false;
    return LookupIn(*FMyData, Criteria, Results);
}

// ---------------------------------------------------------------------------------------------
// Changes and lookups

void TInMemoryDataEntity::EntityChanged()
{
    TRelatedDataEntity::EntityChanged();
    // A row being edited or inserted is left alone, because a reload closes the table under it.
    // That change is then not read until something else causes a reload.
    if (FMyData && !FSegundoPlano && FMyData->State() != DataSetState::Edit && FMyData->State() != DataSetState::Insert)
        reloadData();
}

// FreeDataSet and SetLookupData rebind only lookups of this type, so a descendant that makes
// others must derive them from it.
std::unique_ptr<TEntityLookup> TInMemoryDataEntity::NewLookupData() { return std::make_unique<TInMemoryLookup>(this); }

void TInMemoryDataEntity::SetLookupData()
{
    if (FMyData) {
        FMyData->Close();
        for (int i = 0; i < EntityLookupCount(); ++i) {
            TEntityLookup* lookup = getLData(i);
            TDataEntity* e = lookup ? lookup->getEntity(TLookupMember::lmChild) : nullptr;
            // Each closed child entity is opened and closed once; one that works in memory keeps
            // its table built after Close. An active child is left as it is, so its position is
            // not lost.
            if (!e || e->Active()) continue;
            try {
                e->Open();
                e->Close();
            } catch (const std::exception& ex) {
                EntityLog(QStringLiteral("[%1] búsqueda en %2: %3").arg(ClaseEntidad(), e->ClaseEntidad(), errorText(ex)));
            }
        }
    }
    TRelatedDataEntity::SetLookupData();
    if (FMyData) {
        // The lookups were declared on the query's fields; in memory they work on the table's
        // fields of the same names, which carry the same hooks.
        for (int i = 0; i < EntityLookupCount(); ++i) {
            auto* lookup = dynamic_cast<TInMemoryLookup*>(getLData(i));
            if (!lookup) continue;
            for (TLookupMember m : {TLookupMember::lmMain, TLookupMember::lmChild}) {
                Field* q = lookup->getField(TLookupMember::lmMain, m);
                Field* own = q ? FMyData->FindField(q->FieldName()) : nullptr;
                // On a repeated call the lookup may already hold the table's own field, and then
                // there is nothing to copy.
                if (!own || own == q) continue;
                own->OnValidate = q->OnValidate;
                own->OnGetText = q->OnGetText;
            }
            // Must follow the copying above: after the rebinding the lookup no longer leads to the
            // query's field and its hooks.
            lookup->resetFields(FMyData.get());
        }
    }
    // The table was closed at the top, so copy mode clones the rows again. In provider mode it
    // stays closed until Open or reloadData.
    if (FMyData && gCanCopyDataBase) {
        try {
            cloneShared();
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] no se pudo copiar la tabla en memoria: %2").arg(ClaseEntidad(), errorText(e)));
        }
    }
}

void TInMemoryDataEntity::CleanCalculatedFields()
{
    TRelatedDataEntity::CleanCalculatedFields();
    if (!FMyData) return;
    for (int i = 0; i < FMyData->FieldCount(); ++i) {
        Field& f = FMyData->Fields(i);
        // Stored fields keep their visibility and handlers; only calculated and lookup fields are
        // silenced.
        if (f.Kind() == FieldKind::Data) continue;
        f.SetVisible(false);
        f.OnChange = nullptr;
        f.OnValidate = nullptr;
    }
    FMyData->SetAutoCalcFields(false);
    FMyData->OnCalcFields = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Inserting and posting in memory

void TInMemoryDataEntity::QueryAfterInsert(DataSet& DataSet)
{
    if (!inMemory(DataSet)) {
        TRelatedDataEntity::QueryAfterInsert(DataSet);
        return;
    }
    // The related layer's steps on the in-memory row; numbers come from the counters.
    for (const TFilterValue& fixed : FCurrentFilters)
        if (Field* f = FMyData->FindField(fixed.FieldName)) f->SetValue(fixed.Value);
    qx::DataSet* master = FMyData->MasterSource() ? FMyData->MasterSource()->GetDataSet() : nullptr;
    // Runs after the filter values, so where both name the same field the parent's value wins.
    if (master && master->Active()) {
        for (int i = 0; i + 1 < FMasterChildFields.size(); i += 2) {
            Field* from = master->FindField(FMasterChildFields[i]);
            Field* to = FMyData->FindField(FMasterChildFields[i + 1]);
            if (from && to) to->SetValue(from->Value());
        }
    }
    // The shared data is only looked up, not made, for an insert. The counters come last, over any
    // value set above.
    if (TInMemoryData* main = TInMemoryData::getData(ClaseEntidad())) main->SetSeqValues(DataSet);
}

void TInMemoryDataEntity::QueryBeforePost(DataSet& DataSet)
{
    if (!inMemory(DataSet)) {
        TRelatedDataEntity::QueryBeforePost(DataSet);
        return;
    }
    // The first field that does not pass stops the post with an Abort, and a post begun by
    // SetLookupResult is then cancelled there.
    for (int i = 0; i < FMyData->FieldCount(); ++i)
        if (!ValidFieldContent(&FMyData->Fields(i), true)) throw Abort();
}
