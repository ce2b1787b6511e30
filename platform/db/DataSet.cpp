/*
 * Provides a dataset with a cursor, an edit buffer, calculated fields and change tracking over a
 * RecordStore. The view holds store record indexes in display order, the cursor is a position in
 * that view, and CurrentRecord turns it into a record index. Edit, Insert and Append fill the edit
 * buffer, SetFieldValue writes to it, and Post encodes it into the store. The store's generation
 * counter tells a dataset when its view is out of date. Calculated and lookup values live in a
 * separate array that is refilled when next read, and attached data sources hear of changes
 * through NotifyDataSources.
 */
#include "platform/db/DataSet.h"

#include "platform/db/DataSource.h"

#include <algorithm>

namespace qx {

namespace {

// Turns "ID; NOMBRE;;" into ID and NOMBRE: blanks around names are trimmed and empty parts are
// dropped.
QStringList splitNames(const QString& names)
{
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Text compare for Locate: trailing blanks of CHAR columns never decide a match.
bool textMatches(const QString& value, const QString& key, LocateOptions options)
{
    const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive
                                                                                   : Qt::CaseSensitive;
    // A partial key is taken as given, trailing blanks included, so "AB " does not match "ABC".
    if (options.testFlag(LocateOption::PartialKey)) return value.startsWith(key, cs);
    QStringView v(value);
    while (!v.isEmpty() && v.back() == QLatin1Char(' ')) v.chop(1);
    QStringView k(key);
    while (!k.isEmpty() && k.back() == QLatin1Char(' ')) k.chop(1);
    return v.compare(k, cs) == 0;
}

// Tells MatchRecord whether a key can be case-folded byte by byte. In UTF-8, bytes from 0x80 up
// belong to multi-byte characters, where that would not work.
bool asciiOnly(const QByteArray& b)
{
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Upper and lower case ASCII letters lie 32 apart ('A' is 65, 'a' is 97); other bytes pass through
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// Starts with an empty store of its own, so store_ can be used before SetStore supplies another
// one.
DataSet::DataSet() : store_(std::make_shared<RecordStore>()) {}

// The loop walks a copy of sources_, so a source that detaches itself during the callback does not
// disturb the iteration.
DataSet::~DataSet()
{
    // Sources outlive or die before us; either way they must stop pointing here.
    for (DataSource* s : std::vector<DataSource*>(sources_)) {
        try {
            s->dataSetGone();
        } catch (...) {
            // A link's handler must not stop the destruction.
        }
    }
    // The fields are still alive at this point. Clearing their back pointer keeps them from
    // reaching into a dataset that is being torn down.
    for (auto& f : fields_) f->dataSet_ = nullptr;
}

// ---- fields ---------------------------------------------------------------------------

Field& DataSet::AddField(std::unique_ptr<Field> field)
{
    // Data fields are tied to columns only by bindFields during opening, so they cannot join
    // later. Other kinds need just a value slot and may be added at any time.
    if (Active() && field->Kind() == FieldKind::Data)
        throw EDataSetError(QStringLiteral("No se pueden agregar campos de datos a «%1» mientras está abierto").arg(name_));
    if (FindField(field->FieldName()))
        throw EDataSetError(QStringLiteral("Campo «%1» duplicado en «%2»").arg(field->FieldName(), name_));
    field->dataSet_ = this;
    if (field->Kind() != FieldKind::Data) allocCalcSlot(*field);
    fields_.push_back(std::move(field));
    // Sent after the field is in the list, so a source that rebuilds its layout already finds it.
    if (Active()) NotifyDataSources(DataEvent::LayoutChange);
    return *fields_.back();
}

void DataSet::allocCalcSlot(Field& f)
{
    // Slots are numbered in order of creation, and RemoveField does not hand them back, so the
    // slot numbers of the remaining fields stay valid. Resizing keeps the present values, and the
    // cleared flag makes the new slot get computed on the next read.
    f.calcSlot_ = calcCount_++;
    calcValues_.resize(static_cast<size_t>(calcCount_), Variant::Null());
    calcValid_ = false;
}

Field& DataSet::CreateField(const QString& name, FieldType type, int size, FieldKind kind)
{
    return AddField(std::make_unique<Field>(name, type, size, kind));
}

void DataSet::RemoveField(Field& field)
{
    if (Active() && field.Kind() == FieldKind::Data)
        throw EDataSetError(QStringLiteral("No se pueden quitar campos de datos de «%1» mientras está abierto").arg(name_));
    // Holds the field until the function returns. Sources are notified while it is already out of
    // the list but still in memory, so pointers they hold are valid until they drop them.
    std::unique_ptr<Field> gone;
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        if (it->get() == &field) {
            gone = std::move(*it);
            fields_.erase(it);
            break;
        }
    // Links drop their pointer before the field goes.
    if (Active()) NotifyDataSources(DataEvent::LayoutChange);
}

void DataSet::ClearFields()
{
    if (Active()) throw EDataSetError(QStringLiteral("«%1» está abierto").arg(name_));
    fields_.clear();
    // Numbering can restart at zero because no field is left that holds a slot.
    calcCount_ = 0;
    calcValues_.clear();
}

Field& DataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EListError(QStringLiteral("Índice de campo fuera de límites (%1)").arg(index));
    return *fields_[static_cast<size_t>(index)];
}

// Blanks around the name are ignored, case does not matter, and the first match in field order
// wins. A miss gives null here, whereas FieldByName throws.
Field* DataSet::FindField(const QString& name) const
{
    const QString n = name.trimmed();
    for (const auto& f : fields_)
        // Case folding maps one code unit to one, so unequal lengths never match.
        if (f->FieldName().size() == n.size() && f->FieldName().compare(n, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& DataSet::FieldByName(const QString& name) const
{
    Field* f = FindField(name);
    if (!f) throw EDataSetError(QStringLiteral("%1: campo «%2» no encontrado").arg(name_.isEmpty() ? QStringLiteral("Conjunto de datos") : name_, name));
    return *f;
}

// Keeps the order of the names, which keyList relies on to pair fields with key values. An unknown
// name throws, and an empty string gives an empty list.
std::vector<Field*> DataSet::GetFieldList(const QString& names) const
{
    std::vector<Field*> out;
    for (const QString& n : splitNames(names)) out.push_back(&FieldByName(n));
    return out;
}

bool DataSet::HasPersistentFields() const
{
    // Data fields made by bindFields do not count as persistent, although they have the same kind
    // as declared ones.
    if (defaultFields_) return false;
    return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->Kind() == FieldKind::Data; });
}

// Several field types share one storage form: Currency is held as a double, and types not listed,
// such as Memo and FmtMemo, are held as text.
StorageKind DataSet::StorageFor(FieldType t)
{
    switch (t) {
    case FieldType::SmallInt:
    case FieldType::Integer: return StorageKind::Int32;
    case FieldType::LargeInt: return StorageKind::Int64;
    case FieldType::Float:
    case FieldType::Currency: return StorageKind::Double;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return StorageKind::DateTime;
    case FieldType::Boolean: return StorageKind::Bool;
    case FieldType::Blob: return StorageKind::Bytes;
    default: return StorageKind::Text;
    }
}

// Works in two modes. Without declared data fields it makes one field per column definition; with
// them it keeps the declared list. Both then go through the same matching by name, which sets the
// column index used to read and write values.
void DataSet::bindFields()
{
    const bool persistent = HasPersistentFields();
    if (!persistent) {
        // Generated fields go first, in column order; fields declared in code follow.
        std::vector<std::unique_ptr<Field>> kept = std::move(fields_);
        fields_.clear();
        for (const FieldDef& d : fieldDefs_) {
            auto f = std::make_unique<Field>(d.name, d.type, d.size);
            f->SetRequired(d.required);
            f->dataSet_ = this;
            fields_.push_back(std::move(f));
        }
        for (auto& k : kept) fields_.push_back(std::move(k));
        // Remembers that the data fields are generated, so unbindFields removes them on close and
        // the next opening builds them from the columns of that time.
        defaultFields_ = true;
    }
    for (auto& f : fields_) {
        if (f->Kind() != FieldKind::Data) continue;
        // Clears the index left by an earlier opening, since the columns may have another order
        // now.
        f->column_ = -1;
        for (int c = 0; c < static_cast<int>(fieldDefs_.size()); ++c) {
            const QString& col = fieldDefs_[static_cast<size_t>(c)].name;
            if (col.size() == f->FieldName().size() && col.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                f->column_ = c;
                break;
            }
        }
        // A declared field that has neither a column nor a value slot makes the opening fail, and
        // doOpen then undoes what was done so far.
        if (f->column_ < 0 && f->calcSlot_ < 0)
            throw EDataSetError(QStringLiteral("%1: campo «%2» no encontrado").arg(name_.isEmpty() ? QStringLiteral("Conjunto de datos") : name_, f->FieldName()));
    }
}

// Generated data fields are destroyed here, so pointers to them do not outlive the close. Declared
// fields stay and merely lose their column.
void DataSet::unbindFields()
{
    if (defaultFields_) {
        fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                     [](const auto& f) { return f->Kind() == FieldKind::Data; }),
                      fields_.end());
        defaultFields_ = false;
    }
    for (auto& f : fields_) f->column_ = -1;
}

// ---- open / close ---------------------------------------------------------------------

void DataSet::SetStore(std::shared_ptr<RecordStore> s)
{
    store_ = std::move(s);
    // Generation numbers belong to one store, so the stamp taken from the previous one is dropped.
    viewGeneration_ = 0;
}

void DataSet::Open()
{
    if (Active()) return;
    fire(BeforeOpen);
    doOpen();
    fire(AfterOpen);
    // AfterScroll runs on opening only when there is a record to stand on.
    if (!IsEmpty()) fire(AfterScroll);
}

void DataSet::doOpen()
{
    // The column definitions must be filled by the time this returns, since the binding and the
    // layout read them next. It stands outside the try block, so InternalClose is not called when
    // this step itself throws.
    InternalOpen();
    try {
        bindFields();
        // A store that already has a layout with the same number of columns keeps it, and the rows
        // encoded with it remain readable.
        if (store_->layout.size() != fieldDefs_.size()) {
            store_->layout.clear();
            for (const FieldDef& d : fieldDefs_) store_->layout.push_back(StorageFor(d.type));
        }
        viewGeneration_ = store_->generation;
        BuildView(view_);
    } catch (...) {
        // The state is still Inactive here because it changes only at the end of the function, so
        // a failed opening leaves the dataset closed.
        InternalClose();
        unbindFields();
        throw;
    }
    cursor_ = view_.empty() ? -1 : 0;
    // Right after opening, the cursor counts as being at the beginning. The end flag is set as
    // well only when there are no records.
    bof_ = true;
    eof_ = view_.empty();
    editing_ = false;
    modified_ = false;
    calcValid_ = false;
    // Comes last so that sources reacting to the new state find the view and the cursor ready.
    SetStateInternal(DataSetState::Browse);
}

// Does the work of Close without the BeforeClose and AfterClose events. Exceptions are swallowed
// because one leaving a noexcept function ends the program.
void DataSet::CloseForDestruction() noexcept
{
    if (!Active()) return;
    try {
        editing_ = false;
        editBuf_.clear();
        SetStateInternal(DataSetState::Inactive);
    } catch (...) {
        // A link's handler failed while hearing of the close; the close goes on.
        state_ = DataSetState::Inactive;
    }
    try {
        InternalClose();
    } catch (...) {
    }
    view_.clear();
    cursor_ = -1;
    unbindFields();
}

void DataSet::Close()
{
    if (!Active()) return;
    fire(BeforeClose);
    // Pending edits are dropped here without Post or Cancel; whoever wants to keep them must post
    // before closing.
    editing_ = false;
    editBuf_.clear();
    // The state changes before the rows go away, so sources reacting to it see a closed dataset
    // and not one that is half taken down.
    SetStateInternal(DataSetState::Inactive);
    InternalClose();
    view_.clear();
    cursor_ = -1;
    bof_ = eof_ = true;
    unbindFields();
    fire(AfterClose);
}

void DataSet::checkActive() const
{
    if (!Active())
        throw EDataSetError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado (%1)").arg(name_));
}

void DataSet::checkCanModify() const
{
    if (!CanModify())
        throw EDataSetError(QStringLiteral("No se puede modificar un conjunto de datos de sólo lectura (%1)").arg(name_));
}

void DataSet::SetStateInternal(DataSetState s)
{
    // Setting the same state again sends nothing and leaves the modified flag alone; a real change
    // clears it.
    if (state_ == s) return;
    state_ = s;
    modified_ = false;
    NotifyDataSources(DataEvent::UpdateState);
}

// ---- view -----------------------------------------------------------------------------

void DataSet::BuildView(std::vector<int>& view) const
{
    // Follows the store's order list and not the record array, because new records are appended to
    // the array wherever they belong in the sequence.
    view.clear();
    view.reserve(store_->order.size());
    for (int r : store_->order) {
        const Record& rec = store_->records[static_cast<size_t>(r)];
        // Records marked Deleted stay in the store as pending changes but are hidden here, so the
        // cursor cannot land on them.
        if (!rec.dead && rec.status != UpdateStatus::Deleted) view.push_back(r);
    }
}

int DataSet::findInView(int record) const
{
    const auto it = std::find(view_.begin(), view_.end(), record);
    return it == view_.end() ? -1 : static_cast<int>(it - view_.begin());
}

void DataSet::RefreshView(bool keepRecord)
{
    if (!Active()) return;
    // Remembers the record and not its position, because the rebuilt view may hold the same record
    // elsewhere.
    const int rec = keepRecord ? CurrentRecord() : -1;
    const int oldCursor = cursor_;
    viewGeneration_ = store_->generation;
    BuildView(view_);
    int pos = rec >= 0 ? findInView(rec) : -1;
    // If the record is gone, the old position is kept within range: with the cursor at 7 and five
    // records left it becomes 4. Without keepRecord the cursor goes to the first record.
    if (pos < 0) pos = view_.empty() ? -1 : std::clamp(keepRecord ? oldCursor : 0, 0, static_cast<int>(view_.size()) - 1);
    cursor_ = pos;
    if (view_.empty()) bof_ = eof_ = true;
    else {
        bof_ = !keepRecord;
        eof_ = false;
    }
    calcValid_ = false;
    NotifyDataSources(DataEvent::DataSetChange);
}

// Readers and navigation call this first, to notice when the store changed since the view was
// built. Equal generations return at once, so frequent calls are cheap. It tells the sources
// nothing, unlike RefreshView.
void DataSet::SyncView() const
{
    if (viewGeneration_ == store_->generation || state_ == DataSetState::Inactive) return;
    auto* self = const_cast<DataSet*>(this);
    // Must be read before the rebuild, since the cursor is a position in the old view.
    const int rec = CurrentRecord();
    self->viewGeneration_ = store_->generation;
    BuildView(self->view_);
    int pos = rec >= 0 ? self->findInView(rec) : -1;
    // A dataset that was empty has cursor -1, which is clamped to 0 once records appear.
    if (pos < 0 && !view_.empty()) pos = std::clamp(cursor_, 0, static_cast<int>(view_.size()) - 1);
    self->cursor_ = view_.empty() ? -1 : pos;
    if (view_.empty()) self->bof_ = self->eof_ = true;
    calcValid_ = false;
}

// Returns an index into the store's records, not a position in the view. The override set by
// WithRecord takes precedence over the cursor, and -1 means there is no record.
int DataSet::CurrentRecord() const
{
    if (overrideRecord_ >= 0) return overrideRecord_;
    if (cursor_ < 0 || cursor_ >= static_cast<int>(view_.size())) return -1;
    return view_[static_cast<size_t>(cursor_)];
}

// Makes another record current while fn runs, without moving the cursor or notifying anyone. The
// calculated values are saved and put back, also when fn throws, because computing them for the
// other record overwrites the shared array. Saving the former override lets calls nest.
void DataSet::WithRecord(int record, const std::function<void()>& fn) const
{
    const int savedOverride = overrideRecord_;
    std::vector<Variant> savedCalc = calcValues_;
    const bool savedValid = calcValid_;
    overrideRecord_ = record;
    calcValid_ = false;
    try {
        fn();
    } catch (...) {
        overrideRecord_ = savedOverride;
        calcValues_ = std::move(savedCalc);
        calcValid_ = savedValid;
        throw;
    }
    overrideRecord_ = savedOverride;
    calcValues_ = std::move(savedCalc);
    calcValid_ = savedValid;
}

bool DataSet::IsEmpty() const
{
    SyncView();
    // A row being inserted into an empty view counts as content, although the view does not hold
    // it yet.
    return view_.empty() && !(editing_ && state_ == DataSetState::Insert);
}

int DataSet::RecordCount() const
{
    SyncView();
    return static_cast<int>(view_.size());
}

int DataSet::RecNo() const
{
    SyncView();
    // Positions count from 1. Zero stands for no record, or for a row being inserted, which has no
    // position yet.
    if (state_ == DataSetState::Insert || cursor_ < 0) return 0;
    return cursor_ + 1;
}

void DataSet::SetRecNo(int recNo)
{
    checkActive();
    SyncView();
    if (recNo < 1 || recNo > static_cast<int>(view_.size())) return;
    // With the cursor at 2 and recNo 5 the distance is 5 - 1 - 2 = 2, which lands on index 4.
    // Numbers out of range were ignored above.
    MoveBy(recNo - 1 - cursor_);
}

// ---- navigation -----------------------------------------------------------------------

void DataSet::First()
{
    checkActive();
    CheckBrowseMode();
    // A unidirectional dataset cannot go back, so First is accepted only while the cursor has not
    // gone past the start.
    if (Unidirectional() && cursor_ > 0)
        throw EDataSetError(QStringLiteral("Operación no permitida en un conjunto de datos unidireccional"));
    fire(BeforeScroll);
    // Synchronizing after BeforeScroll takes in changes that its handler made to the store.
    SyncView();
    cursor_ = view_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = view_.empty();
    calcValid_ = false;
    NotifyDataSources(DataEvent::DataSetScroll);
    fire(AfterScroll);
}

void DataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    if (Unidirectional())
        throw EDataSetError(QStringLiteral("Operación no permitida en un conjunto de datos unidireccional"));
    fire(BeforeScroll);
    SyncView();
    // With an empty view this gives -1, the usual mark for no record.
    cursor_ = static_cast<int>(view_.size()) - 1;
    eof_ = true;
    bof_ = view_.empty();
    calcValid_ = false;
    NotifyDataSources(DataEvent::DataSetScroll);
    fire(AfterScroll);
}

// Returns the signed number of records actually moved, which may be less than asked. With ten
// records and the cursor at 8, MoveBy(5) steps to 9, finds nothing further, sets the end flag and
// returns 1.
int DataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (distance < 0 && Unidirectional())
        throw EDataSetError(QStringLiteral("Operación no permitida en un conjunto de datos unidireccional"));
    fire(BeforeScroll);
    SyncView();
    int moved = 0;
    // Once the end flag is set, moving forward does nothing more, and likewise for the beginning.
    // Standing on the last record does not set the flag; only trying to pass it does.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        while (distance > 0) {
            if (Unidirectional()) {
                // Only the current record is kept: the next one replaces it.
                if (!FetchNext()) {
                    eof_ = true;
                    break;
                }
                // FetchNext changed the store, so the view is rebuilt and the stamp renewed here;
                // otherwise the next SyncView would do it again.
                viewGeneration_ = store_->generation;
                BuildView(view_);
                cursor_ = static_cast<int>(view_.size()) - 1;
            } else if (cursor_ + 1 >= static_cast<int>(view_.size())) {
                eof_ = true;
                break;
            } else {
                ++cursor_;
            }
            ++moved;
            --distance;
        }
        while (distance < 0) {
            if (cursor_ <= 0) {
                bof_ = true;
                break;
            }
            --cursor_;
            --moved;
            ++distance;
        }
        if (view_.empty()) bof_ = eof_ = true;
        calcValid_ = false;
        // Sources hear of the scroll only if the cursor moved, while the BeforeScroll and
        // AfterScroll events run in either case.
        if (moved != 0) NotifyDataSources(DataEvent::DataSetScroll);
    }
    fire(AfterScroll);
    return moved;
}

// ---- editing --------------------------------------------------------------------------

void DataSet::CheckBrowseMode()
{
    checkActive();
    NotifyDataSources(DataEvent::CheckBrowseMode);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        // Asks the sources to deliver what they still hold. That can set the modified flag, so the
        // choice between Post and Cancel has to come after it.
        UpdateRecord();
        if (modified_) Post();
        else Cancel();
    }
}

void DataSet::UpdateRecord()
{
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw EDataSetError(QStringLiteral("«%1» no está en edición ni en inserción").arg(name_));
    NotifyDataSources(DataEvent::UpdateRecord);
}

// Steps common to Insert and Append. A pending edit is finished first, and nothing of the new row
// exists yet, so an exception from either event handler stops the insertion with the dataset still
// browsing.
void DataSet::beginInsertAppend()
{
    checkActive();
    CheckBrowseMode();
    checkCanModify();
    fire(BeforeInsert);
    fire(BeforeScroll);
}

void DataSet::initRecord()
{
    // One Null per column, so that column indexes of fields address the buffer directly.
    editBuf_.assign(fieldDefs_.size(), Variant::Null());
    std::fill(calcValues_.begin(), calcValues_.end(), Variant::Null());
    calcValid_ = false;
    editing_ = true;
    for (auto& f : fields_) {
        const Variant d = f->DefaultValue();
        // An unassigned default means the field has none, and its value stays Null. Defaults go
        // straight to the buffer or the value slot, without validation or change events.
        if (d.isUnassigned()) continue;
        if (f->column_ >= 0) editBuf_[static_cast<size_t>(f->column_)] = d;
        else if (f->calcSlot_ >= 0) calcValues_[static_cast<size_t>(f->calcSlot_)] = d;
    }
}

void DataSet::endInsertAppend()
{
    SetStateInternal(DataSetState::Insert);
    // Default values do not count as changes, so CheckBrowseMode cancels an untouched new row
    // instead of posting it.
    modified_ = false;
    NotifyDataSources(DataEvent::DataSetChange);
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Insert()
{
    beginInsertAppend();
    SyncView();
    // The view position that the new row will take, in front of the record the cursor stands on; 0
    // in an empty view.
    insertPos_ = cursor_ < 0 ? 0 : cursor_;
    // No stored record lies behind the buffer, and GetOldValue reads this as having no old value.
    editRecord_ = -1;
    initRecord();
    endInsertAppend();
}

void DataSet::Append()
{
    beginInsertAppend();
    SyncView();
    // A position one past the last record makes Post put the row at the end of the store's order.
    insertPos_ = static_cast<int>(view_.size());
    editRecord_ = -1;
    initRecord();
    eof_ = true;
    endInsertAppend();
}

void DataSet::Edit()
{
    checkActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    SyncView();
    // With nothing to edit, the call becomes an insertion, so callers may find the dataset in
    // Insert state afterwards.
    if (view_.empty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    checkCanModify();
    fire(BeforeEdit);
    // Computes the calculated fields while still browsing, when old values are cleared first. Once
    // editing starts, recalculation no longer clears them, so leftovers from another record would
    // remain.
    ensureCalc();
    const int rec = CurrentRecord();
    editRecord_ = rec;
    // The buffer is a decoded copy, so the stored row stays untouched until Post, and Cancel only
    // has to drop the copy.
    editBuf_ = store_->records[static_cast<size_t>(rec)].cur.decode(store_->layout);
    // Deferred columns are loaded now so that the edit buffer holds real values.
    for (int c = 0; c < static_cast<int>(editBuf_.size()); ++c)
        if (store_->records[static_cast<size_t>(rec)].cur.isDeferred(c))
            editBuf_[static_cast<size_t>(c)] = RecordValue(rec, c);
    editing_ = true;
    SetStateInternal(DataSetState::Edit);
    NotifyDataSources(DataEvent::RecordChange);
    fire(AfterEdit);
}

void DataSet::checkRequiredFields()
{
    for (auto& f : fields_) {
        // Read-only fields are exempt because SetFieldValue refuses to write their columns.
        if (f->Kind() == FieldKind::Data && f->Required() && !f->ReadOnly() && f->IsNull()) {
            // Comes before the throw so that the sources can bring the user to the empty field.
            f->FocusControl();
            throw EDataSetError(QStringLiteral("Debe especificar un valor para el campo «%1»").arg(f->DisplayLabel()));
        }
    }
}

void DataSet::Post()
{
    checkActive();
    UpdateRecord();
    // UpdateRecord ran source code that may have ended the edit already, in which case nothing is
    // left to post.
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    NotifyDataSources(DataEvent::CheckBrowseMode);
    fire(BeforePost);
    // Checked after BeforePost, so that its handler can still fill in missing values.
    checkRequiredFields();
    const bool inserting = state_ == DataSetState::Insert;
    // Runs before the store is touched. If it throws, the buffer and the editing state remain, and
    // the user can correct the row and post again.
    ApplyNow(inserting ? UpdateKind::Insert : UpdateKind::Modify);
    RowData row = RowData::encode(store_->layout, editBuf_);
    int rec;
    int insertedAt = -1;
    if (inserting) {
        rec = static_cast<int>(store_->records.size());
        Record& r = store_->records.emplace_back();
        r.cur = std::move(row);
        // Without change tracking there is no pending change to remember, so the new record starts
        // as Unmodified.
        r.status = TrackChanges() ? UpdateStatus::Inserted : UpdateStatus::Unmodified;
        // Natural order: before the record the cursor stood on, or at the end.
        int before = -1;
        if (insertPos_ >= 0 && insertPos_ < static_cast<int>(view_.size())) before = view_[static_cast<size_t>(insertPos_)];
        // The view position is not usable in the order list, which also holds hidden records. With
        // view 4, 7, 2 and insert position 1, the new record goes in front of wherever 7 stands in
        // the order.
        auto it = before >= 0 ? std::find(store_->order.begin(), store_->order.end(), before) : store_->order.end();
        store_->order.insert(it, rec);
        insertedAt = std::clamp(insertPos_, 0, static_cast<int>(view_.size()));
        view_.insert(view_.begin() + insertedAt, rec);
    } else {
        rec = editRecord_;
        Record& r = store_->records[static_cast<size_t>(rec)];
        // Only the first change to an unmodified record saves its row as the original. Later edits
        // keep that original, and a record inserted but not yet accepted stays Inserted.
        if (TrackChanges() && r.status == UpdateStatus::Unmodified) {
            r.orig = std::make_unique<RowData>(std::move(r.cur));
            r.status = UpdateStatus::Modified;
        }
        r.cur = std::move(row);
    }
    // Tells other datasets on the same store to rebuild their views; this one renews its own stamp
    // below because it updates its view itself.
    ++store_->generation;
    editing_ = false;
    editBuf_.clear();
    editRecord_ = -1;
    // The view may order or filter records by their values.
    viewGeneration_ = store_->generation;
    int pos = insertedAt;
    // A plain insertion has already been placed in the view, which saves a full rebuild. A changed
    // record, or a view that depends on values, needs one.
    if (insertedAt < 0 || ViewFollowsValues()) {
        BuildView(view_);
        pos = findInView(rec);
    }
    if (pos < 0 && !view_.empty()) pos = std::clamp(insertPos_, 0, static_cast<int>(view_.size()) - 1);
    cursor_ = view_.empty() ? -1 : pos;
    bof_ = eof_ = view_.empty();
    calcValid_ = false;
    SetStateInternal(DataSetState::Browse);
    NotifyDataSources(DataEvent::DataSetChange);
    fire(AfterPost);
}

void DataSet::Cancel()
{
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
    NotifyDataSources(DataEvent::CheckBrowseMode);
    fire(BeforeCancel);
    const bool inserting = state_ == DataSetState::Insert;
    // The store was not touched by the edit, so dropping the buffer is the whole undo.
    editing_ = false;
    editBuf_.clear();
    editRecord_ = -1;
    // Goes back to where the insertion began. After Append on five records the insert position is
    // 5, which is clamped to the last index, 4. Cancelling an edit leaves the cursor alone.
    if (inserting && !view_.empty()) cursor_ = std::clamp(insertPos_, 0, static_cast<int>(view_.size()) - 1);
    if (inserting) eof_ = bof_ = view_.empty();
    calcValid_ = false;
    SetStateInternal(DataSetState::Browse);
    NotifyDataSources(DataEvent::DataSetChange);
    fire(AfterCancel);
}

void DataSet::Delete()
{
    checkActive();
    // A row being inserted is not in the store yet, so deleting it amounts to cancelling.
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    SyncView();
    if (view_.empty())
        throw EDataSetError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío (%1)").arg(name_));
    NotifyDataSources(DataEvent::CheckBrowseMode);
    if (state_ == DataSetState::Edit) {
        editing_ = false;
        editBuf_.clear();
    }
    checkCanModify();
    fire(BeforeDelete);
    fire(BeforeScroll);
    // The store changes only below this call, so an exception here leaves the record in place.
    ApplyNow(UpdateKind::Delete);
    const int rec = CurrentRecord();
    Record& r = store_->records[static_cast<size_t>(rec)];
    // A tracked record that existed before is only marked, so the deletion can still be reverted
    // or accepted. One that was merely inserted has no earlier state to keep and goes away
    // entirely.
    if (TrackChanges() && r.status != UpdateStatus::Inserted) {
        r.status = UpdateStatus::Deleted;
    } else {
        // The slot in the record array stays, emptied, because removing it would shift the indexes
        // that the view, the order list and bookmarks hold.
        r.dead = true;
        r.cur = RowData();
        r.orig.reset();
        store_->order.erase(std::remove(store_->order.begin(), store_->order.end(), rec), store_->order.end());
    }
    ++store_->generation;
    const int at = cursor_;
    viewGeneration_ = store_->generation;
    BuildView(view_);
    // Keeping the position moves the cursor to the following record. After deleting index 2 of
    // three records it is clamped to 1, the new last one.
    cursor_ = view_.empty() ? -1 : std::clamp(at, 0, static_cast<int>(view_.size()) - 1);
    bof_ = eof_ = view_.empty();
    calcValid_ = false;
    editing_ = false;
    SetStateInternal(DataSetState::Browse);
    NotifyDataSources(DataEvent::DataSetChange);
    fire(AfterDelete);
    fire(AfterScroll);
}

UpdateStatus DataSet::RecordUpdateStatus() const
{
    // The new row has no record index yet, so its status comes from the state and not from the
    // store.
    if (state_ == DataSetState::Insert && overrideRecord_ < 0) return UpdateStatus::Inserted;
    const int rec = CurrentRecord();
    if (rec < 0) return UpdateStatus::Unmodified;
    return store_->records[static_cast<size_t>(rec)].status;
}

// ---- cached changes -------------------------------------------------------------------

std::vector<int> DataSet::ChangedRecords() const
{
    std::vector<int> out;
    // Deleted records are still in the order list, so they are reported too, although the view
    // hides them.
    for (int r : store_->order) {
        const Record& rec = store_->records[static_cast<size_t>(r)];
        if (!rec.dead && rec.status != UpdateStatus::Unmodified) out.push_back(r);
    }
    return out;
}

void DataSet::CommitChanges()
{
    // The loop runs over a finished list, so accepting a record may change the order without
    // disturbing it. Emptied slots are dropped only after the last one.
    for (int r : ChangedRecords()) store_->accept(r);
    store_->dropDead();
}

void DataSet::RevertChanges()
{
    for (int r : ChangedRecords()) store_->revert(r);
    store_->dropDead();
}

// ---- bookmarks ------------------------------------------------------------------------

Bookmark DataSet::GetBookmark() const
{
    Bookmark b;
    // The bookmark holds the store index and not the view position, so it still finds its record
    // when the view is reordered.
    if (Active()) b.record = CurrentRecord();
    return b;
}

// A record that exists in the store but is deleted or left out of the view does not count as
// valid.
bool DataSet::BookmarkValid(const Bookmark& b) const
{
    if (!Active() || !b.IsValid() || b.record >= static_cast<int>(store_->records.size())) return false;
    SyncView();
    return findInView(b.record) >= 0;
}

void DataSet::GotoBookmark(const Bookmark& b)
{
    checkActive();
    CheckBrowseMode();
    SyncView();
    const int pos = b.IsValid() ? findInView(b.record) : -1;
    // Thrown before any scroll event or cursor change, though a pending edit has already been
    // posted or cancelled by then.
    if (pos < 0) throw EDataSetError(QStringLiteral("Registro no encontrado"));
    fire(BeforeScroll);
    cursor_ = pos;
    bof_ = eof_ = false;
    calcValid_ = false;
    NotifyDataSources(DataEvent::DataSetScroll);
    fire(AfterScroll);
}

// ---- controls -------------------------------------------------------------------------

void DataSet::DisableControls()
{
    // Calls nest. Only the outermost one records the state, which EnableControls later compares
    // with the current one.
    if (disableCount_++ == 0) disableState_ = state_;
}

void DataSet::EnableControls()
{
    // A surplus call is ignored, so the count never drops below zero.
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0) {
        // The events held back meanwhile are not replayed. Sources get one state event if the
        // state differs from the recorded one, then a general change event.
        if (disableState_ != state_) NotifyDataSources(DataEvent::UpdateState);
        NotifyDataSources(DataEvent::DataSetChange);
    }
}

void DataSet::AttachDataSource(DataSource* s)
{
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void DataSet::DetachDataSource(DataSource* s)
{
    sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

void DataSet::NotifyDataSources(DataEvent e, Field* f)
{
    // Focus requests pass even while controls are disabled, so checkRequiredFields can still point
    // to the field it complains about.
    if (disableCount_ > 0 && e != DataEvent::FocusControl) return;
    // Walks a copy, since a source may attach or detach others while handling the event.
    for (DataSource* s : std::vector<DataSource*>(sources_)) s->dataEvent(e, f);
}

void DataSet::FocusField(Field& f) { NotifyDataSources(DataEvent::FocusControl, &f); }

// ---- values ---------------------------------------------------------------------------

Variant DataSet::RecordValue(int record, int column) const
{
    const Record& r = store_->records[static_cast<size_t>(record)];
    // A deferred column that is null needs no loading; others are fetched on first use and stored
    // in the row. The generation is not raised, because the record's meaning does not change.
    if (r.cur.isDeferred(column) && !r.cur.isNull(column)) {
        Variant v = const_cast<DataSet*>(this)->LoadDeferred(record, column, r.cur.slot(column));
        // Keep the loaded contents so the next read costs nothing.
        const_cast<Record&>(r).cur = r.cur.replaced(store_->layout, column, v);
        return v;
    }
    return r.cur.value(store_->layout[static_cast<size_t>(column)], column);
}

Variant DataSet::LoadDeferred(int, int, std::uint64_t) { return Variant::Null(); }

// For a field without a column the record argument is not used: the value comes from the shared
// calculated array. Callers must therefore make the record current through WithRecord first, as
// Locate and Lookup do.
Variant DataSet::fieldValueOfRecord(const Field& f, int record) const
{
    if (f.column_ >= 0) return record >= 0 ? RecordValue(record, f.column_) : Variant::Null();
    ensureCalc();
    return calcValues_[static_cast<size_t>(f.calcSlot_)];
}

Variant DataSet::GetFieldValue(const Field& f) const
{
    // Takes precedence over every other source of the value, and even over the check for a closed
    // dataset.
    if (f.validating_) return *f.validating_;
    if (state_ == DataSetState::Inactive && overrideRecord_ < 0)
        throw EDataSetError(QStringLiteral("No se puede leer «%1»: el conjunto de datos está cerrado").arg(f.FieldName()));
    if (f.column_ >= 0) {
        // The override comes before the edit buffer, so code running under WithRecord reads stored
        // rows even while another row is being edited.
        if (overrideRecord_ >= 0) return RecordValue(overrideRecord_, f.column_);
        if (editing_) return editBuf_[static_cast<size_t>(f.column_)];
        SyncView();
        const int rec = CurrentRecord();
        return rec >= 0 ? RecordValue(rec, f.column_) : Variant::Null();
    }
    if (f.calcSlot_ < 0) return Variant::Null();
    // During an insertion calculated fields have values without a current record, so the test for
    // one applies only outside editing.
    if (overrideRecord_ < 0 && !editing_) {
        SyncView();
        if (CurrentRecord() < 0) return Variant::Null();
    }
    ensureCalc();
    return calcValues_[static_cast<size_t>(f.calcSlot_)];
}

Variant DataSet::GetOldValue(const Field& f) const
{
    if (f.column_ < 0 || !Active()) return Variant::Null();
    // While editing, the record under edit is used. For an insertion its index is -1, which leads
    // to Null below.
    int rec = overrideRecord_ >= 0 ? overrideRecord_ : (editing_ ? editRecord_ : CurrentRecord());
    if (rec < 0) return Variant::Null();
    const Record& r = store_->records[static_cast<size_t>(rec)];
    if (r.status == UpdateStatus::Inserted) return Variant::Null();
    // The saved original exists once a tracked change was posted; otherwise the stored row is
    // itself the old value. Deferred contents of an original are loaded on each call and not kept.
    if (r.orig) {
        if (r.orig->isDeferred(f.column_) && !r.orig->isNull(f.column_))
            return const_cast<DataSet*>(this)->LoadDeferred(rec, f.column_, r.orig->slot(f.column_));
        return r.orig->value(store_->layout[static_cast<size_t>(f.column_)], f.column_);
    }
    return RecordValue(rec, f.column_);
}

void DataSet::RebaseRecord(const std::vector<std::pair<const Field*, Variant>>& stored)
{
    // Refused while a row is being edited, because the buffer was copied from the values this
    // would replace. Under WithRecord it may go on.
    if (!Active() || (editing_ && overrideRecord_ < 0)) return;
    const int rec = overrideRecord_ >= 0 ? overrideRecord_ : CurrentRecord();
    if (rec < 0) return;
    Record& r = store_->records[static_cast<size_t>(rec)];
    if (r.status == UpdateStatus::Inserted) return;
    const std::vector<StorageKind>& layout = store_->layout;
    for (const auto& [f, value] : stored) {
        if (!f || f->GetDataSet() != this || f->column_ < 0) continue;
        const int col = f->column_;
        const Variant v = value.isEmptyOrNull() ? Variant::Null() : f->Convert(value);
        if (r.orig) {
            // A column the user has not changed follows the stored value, and a changed one keeps
            // the user's. With original 10 and current 10, a stored 12 sets both to 12; with
            // current 15 only the original becomes 12. The comparison must come before the
            // original is replaced.
            const Variant before = GetOldValue(*f);
            if (RecordValue(rec, col) == before) r.cur = r.cur.replaced(layout, col, v);
            *r.orig = r.orig->replaced(layout, col, v);
        } else {
            r.cur = r.cur.replaced(layout, col, v);
        }
    }
    invalidateCalc();
}

void DataSet::SetFieldValue(Field& f, const Variant& value)
{
    checkActive();
    const bool calcWrite = f.column_ < 0;
    // While fields are being calculated, only fields without a column may be written. The value
    // goes straight to its slot, with no validation, no event and no modified flag.
    if (state_ == DataSetState::CalcFields) {
        if (!calcWrite)
            throw EDataSetError(QStringLiteral("No se puede modificar «%1» mientras se calculan los campos").arg(f.FieldName()));
        calcValues_[static_cast<size_t>(f.calcSlot_)] = f.Convert(value);
        return;
    }
    // The second condition stops code that runs under WithRecord from writing to the buffer of a
    // different row.
    if (!editing_ || overrideRecord_ >= 0)
        throw EDataSetError(QStringLiteral("«%1» no está en edición ni en inserción").arg(name_));
    if (f.ReadOnly() && !calcWrite)
        throw EDataSetError(QStringLiteral("El campo «%1» no puede modificarse").arg(f.DisplayLabel()));
    const Variant v = value.isEmptyOrNull() ? Variant::Null() : f.Convert(value);
    // Validation comes before the value is stored, so a refused one leaves the buffer, the
    // modified flag and the sources as they were.
    f.Validate(v);
    if (calcWrite) {
        // Any recalculation still due runs first; done later, it could overwrite the value written
        // here.
        ensureCalc();
        calcValues_[static_cast<size_t>(f.calcSlot_)] = v;
    } else {
        editBuf_[static_cast<size_t>(f.column_)] = v;
        // The calculated fields are not recomputed at once but when one is next read, so several
        // writes in a row cost one calculation.
        if (autoCalcFields_) calcValid_ = false;
    }
    modified_ = true;
    NotifyDataSources(DataEvent::FieldChange, &f);
    if (f.OnChange) f.OnChange(f);
}

void DataSet::ensureCalc() const
{
    // The inCalc_ test lets an OnCalcFields handler read other calculated fields without starting
    // the calculation again.
    if (calcValid_ || inCalc_ || calcCount_ == 0) return;
    const_cast<DataSet*>(this)->CalculateFields();
}

// Refills the calculated values of the current record: lookup fields first, then the OnCalcFields
// handler, which can therefore use their results.
void DataSet::CalculateFields()
{
    if (inCalc_ || calcCount_ == 0) return;
    inCalc_ = true;
    const DataSetState saved = state_;
    state_ = DataSetState::CalcFields;
    // Restores the state however the function is left. The values are marked valid even after an
    // exception, so a failing handler does not run again at every read.
    struct Restore {
        DataSet* ds;
        DataSetState s;
        ~Restore()
        {
            ds->state_ = s;
            ds->inCalc_ = false;
            ds->calcValid_ = true;
        }
    } restore{this, saved};
    // In edit state values written by hand stay until something recomputes them.
    if (!(editing_ && overrideRecord_ < 0)) std::fill(calcValues_.begin(), calcValues_.end(), Variant::Null());
    for (auto& f : fields_) {
        if (f->Kind() != FieldKind::Lookup || !f->LookupDataSet()) continue;
        DataSet* ld = f->LookupDataSet();
        // A closed lookup dataset is passed over, and the field keeps what its slot holds, which
        // is Null outside editing.
        if (!ld->Active()) continue;
        std::vector<Variant> keys;
        bool anyNull = false;
        for (Field* k : GetFieldList(f->KeyFields())) {
            Variant v = k->Value();
            if (v.isEmptyOrNull()) anyNull = true;
            keys.push_back(v);
        }
        Variant result = Variant::Null();
        // A null in any key part gives a Null result without searching.
        if (!anyNull && !keys.empty()) {
            QString cacheKey;
            if (f->lookupCache_) {
                // Cached results hold only for one store in one generation, so a change in the
                // lookup dataset or a new store empties the cache.
                if (f->lookupStore_ != ld->store_.get() || f->lookupGeneration_ != ld->store_->generation) {
                    f->lookupValues_.clear();
                    f->lookupStore_ = ld->store_.get();
                    f->lookupGeneration_ = ld->store_->generation;
                }
                // The separator after each key keeps the parts apart: without it, keys 1 and 23
                // would give the same text as 12 and 3.
                for (const Variant& k : keys) cacheKey += k.toString() + QChar(0x1F);
                const auto hit = f->lookupValues_.find(cacheKey);
                if (hit != f->lookupValues_.end()) {
                    calcValues_[static_cast<size_t>(f->calcSlot_)] = hit->second;
                    continue;
                }
            }
            result = ld->Lookup(f->LookupKeyFields(), keys.size() == 1 ? keys[0] : Variant::Array(keys),
                                f->LookupResultField());
            // A search without a match is cached as Null too, so it is not repeated for every
            // record with the same key.
            if (f->lookupCache_) f->lookupValues_[cacheKey] = result.isEmptyOrNull() ? Variant::Null() : result;
        }
        calcValues_[static_cast<size_t>(f->calcSlot_)] = result.isEmptyOrNull() ? Variant::Null() : result;
    }
    fire(OnCalcFields);
}

// ---- locate / lookup ------------------------------------------------------------------

std::vector<Variant> DataSet::keyList(const std::vector<Field*>& fields, const Variant& keyValues) const
{
    std::vector<Variant> keys;
    if (fields.size() == 1) {
        // For a single field, the value may come bare or as an array of one element.
        keys.push_back(keyValues.isArray() && keyValues.arrayLength() == 1 ? keyValues[0] : keyValues);
    } else {
        if (!keyValues.isArray() || keyValues.arrayLength() != static_cast<int>(fields.size()))
            throw EDataSetError(QStringLiteral("Se esperaban %1 valores para buscar").arg(fields.size()));
        for (const Variant& v : keyValues.items()) keys.push_back(v);
    }
    // Keys take the type of their field once, not at every record.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].isEmptyOrNull()) {
            // Empty keys become Null, so they find records without a value, whereas the unassigned
            // mark used below finds nothing.
            keys[i] = Variant::Null();
            continue;
        }
        if (!IsStringType(fields[i]->DataType()) && !IsBlobType(fields[i]->DataType())) {
            try {
                keys[i] = fields[i]->Convert(keys[i]);
            } catch (const EConvertError&) {
                // Text such as "abc" searched in an Integer field cannot match, so the failed
                // conversion gives an empty result and not an error.
                keys[i] = Variant();  // matches nothing
            }
        }
    }
    return keys;
}

// Encodes the keys once per search instead of once per record. Null and array keys get an empty
// entry, so positions still line up with the fields.
std::vector<QByteArray> DataSet::KeyText(const std::vector<Variant>& keys)
{
    std::vector<QByteArray> out;
    for (const Variant& k : keys) out.push_back(k.isEmptyOrNull() || k.isArray() ? QByteArray() : k.toString().toUtf8());
    return out;
}

// All fields have to match their keys. Stored text is compared as raw UTF-8 bytes where possible,
// which avoids building a string for each record; deferred, calculated and non-text fields go
// through Variant values.
bool DataSet::MatchRecord(int record, const std::vector<Field*>& fields, const std::vector<Variant>& keys,
                          LocateOptions options, const std::vector<QByteArray>* keyText) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = *fields[i];
        const Variant& key = keys[i];
        if (key.isUnassigned()) return false;
        const int col = f.column_;
        const bool text = IsStringType(f.DataType()) || f.DataType() == FieldType::Memo ||
                          f.DataType() == FieldType::FmtMemo;
        if (col >= 0 && text && !store_->records[static_cast<size_t>(record)].cur.isDeferred(col)) {
            const RowData& row = store_->records[static_cast<size_t>(record)].cur;
            if (key.isNull()) {
                if (!row.isNull(col)) return false;
                continue;
            }
            if (row.isNull(col)) return false;
            const QByteArray k = keyText ? (*keyText)[i] : key.toString().toUtf8();
            const std::string_view v = row.bytes(col);
            const bool ci = options.testFlag(LocateOption::CaseInsensitive);
            if (!ci || asciiOnly(k)) {
                // Exact-case keys compare as UTF-8 bytes; folding case needs ASCII here.
                const bool partial = options.testFlag(LocateOption::PartialKey);
                // Lengths without trailing blanks are compared first, so "AB  " and "AB" both
                // count 2. A partial key keeps its blanks and only has to be no longer than the
                // value.
                size_t vn = v.size();
                size_t kn = static_cast<size_t>(k.size());
                if (!partial) {
                    while (vn && v[vn - 1] == ' ') --vn;
                    while (kn && k[static_cast<qsizetype>(kn - 1)] == ' ') --kn;
                    if (vn != kn) return false;
                } else if (vn < kn) {
                    return false;
                }
                bool ok = true;
                // Only the key's length is walked: the whole text for a full match, or just its
                // beginning for a partial one.
                for (size_t j = 0; j < kn && ok; ++j) {
                    const char a = v[j], b = k[static_cast<qsizetype>(j)];
                    if (!ci) ok = a == b;
                    else if (static_cast<unsigned char>(a) >= 0x80) ok = false;
                    else ok = lowerAscii(a) == lowerAscii(b);
                }
                if (!ok) return false;
                continue;
            }
            // Ignoring case with a key outside ASCII needs Unicode folding, so the value is
            // decoded and compared as a string.
            const QString sv = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
            if (!textMatches(sv, key.toString(), options)) return false;
            continue;
        }
        Variant v = col >= 0 ? RecordValue(record, col) : fieldValueOfRecord(f, record);
        if (key.isNull() || v.isEmptyOrNull()) {
            // Two missing values match each other, and a missing one never matches a present one.
            if (key.isNull() != v.isEmptyOrNull()) return false;
            continue;
        }
        if (text) {
            if (!textMatches(v.toString(), key.toString(), options)) return false;
        } else {
            try {
                if (CompareVariants(v, key) != 0) return false;
            } catch (const EConvertError&) {
                return false;
            }
        }
    }
    return true;
}

bool DataSet::Locate(const QString& keyFields, const Variant& keyValues, LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const std::vector<Field*> fields = GetFieldList(keyFields);
    const std::vector<Variant> keys = keyList(fields, keyValues);
    const std::vector<QByteArray> keyText = KeyText(keys);
    // Calculated key fields have to be recomputed for each record, so the costlier WithRecord is
    // used only when one is among the keys.
    const bool needCalc = std::any_of(fields.begin(), fields.end(), [](Field* f) { return f->column_ < 0; });
    SyncView();
    fire(BeforeScroll);
    int found = -1;
    for (int i = 0; i < static_cast<int>(view_.size()) && found < 0; ++i) {
        const int rec = view_[static_cast<size_t>(i)];
        bool ok = false;
        if (needCalc) WithRecord(rec, [&] { ok = MatchRecord(rec, fields, keys, options, &keyText); });
        else ok = MatchRecord(rec, fields, keys, options, &keyText);
        if (ok) found = i;
    }
    // The cursor and both end flags stay as they were, although BeforeScroll has already run and a
    // pending edit was finished.
    if (found < 0) return false;
    cursor_ = found;
    bof_ = eof_ = false;
    calcValid_ = false;
    NotifyDataSources(DataEvent::DataSetScroll);
    fire(AfterScroll);
    return true;
}

// Searches like Locate but leaves the cursor, the events and any pending edit alone, which lets
// CalculateFields query another dataset without disturbing it. The first match in view order wins.
Variant DataSet::Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields)
{
    checkActive();
    const std::vector<Field*> fields = GetFieldList(keyFields);
    const std::vector<Field*> results = GetFieldList(resultFields);
    const std::vector<Variant> keys = keyList(fields, keyValues);
    const std::vector<QByteArray> keyText = KeyText(keys);
    const bool needCalc = std::any_of(fields.begin(), fields.end(), [](Field* f) { return f->column_ < 0; });
    SyncView();
    for (int rec : view_) {
        Variant out;
        bool ok = false;
        auto probe = [&] {
            ok = MatchRecord(rec, fields, keys, {}, &keyText);
            if (!ok) return;
            // One result field gives a bare value; several give an array in the order they were
            // named.
            if (results.size() == 1) {
                out = results[0]->column_ >= 0 ? RecordValue(rec, results[0]->column_)
                                               : fieldValueOfRecord(*results[0], rec);
            } else {
                std::vector<Variant> items;
                for (Field* r : results)
                    items.push_back(r->column_ >= 0 ? RecordValue(rec, r->column_) : fieldValueOfRecord(*r, rec));
                out = Variant::Array(std::move(items));
            }
        };
        // A calculated result field needs the matching record to be current as well, even when the
        // keys are stored columns.
        const bool resultCalc = std::any_of(results.begin(), results.end(), [](Field* f) { return f->column_ < 0; });
        if (needCalc || resultCalc) WithRecord(rec, probe);
        else probe();
        if (ok) return out;
    }
    // Null means no match here, so a caller cannot tell it from a match whose result field is
    // Null.
    return Variant::Null();
}

}  // namespace qx
