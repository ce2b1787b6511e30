#pragma once
// The dataset: a cursor over records with fields, states, events, bookmarks, locating and
// change tracking. Query (Firebird) and MemTable (in memory) derive from it and supply the
// records; the state machine, the events and their order live here once.
//
// Event order, as callers rely on it:
//   Open     BeforeOpen, [state browse], AfterOpen, AfterScroll (when not empty)
//   Close    BeforeClose, [state inactive], AfterClose
//   First/Last/MoveBy/Next/Prior   BeforeScroll, AfterScroll (always both)
//   Insert/Append   BeforeInsert, BeforeScroll, [defaults], AfterInsert, AfterScroll
//   Edit     BeforeEdit, AfterEdit (on an empty dataset Edit inserts)
//   Post     [controls write their data], BeforePost, [required check], AfterPost
//   Cancel   BeforeCancel, AfterCancel
//   Delete   BeforeDelete, BeforeScroll, AfterDelete, AfterScroll (in insert state: Cancel)
//   Locate   BeforeScroll, AfterScroll when found
// Navigating or inserting while editing posts the pending edit first (or cancels it when
// nothing was changed).

#include "qxdb_export.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"
#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "platform/db/RecordStore.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace qx {

class DataSource;
class DataLink;

// Errors of the dataset layer itself (wrong state, unknown field, required value missing).
class QXDB_EXPORT EDataSetError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

enum class UpdateKind { Modify, Insert, Delete };
// Fail: raise the error; Abort: stop silently; Skip: leave this change cached; Applied: done.
enum class UpdateAction { Fail, Abort, Skip, Applied };

enum class DataEvent {
    FieldChange,
    RecordChange,
    DataSetChange,
    DataSetScroll,
    LayoutChange,
    UpdateRecord,
    UpdateState,
    CheckBrowseMode,
    FocusControl,
};

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// A position marker; stays valid while the record exists.
struct Bookmark {
    int record = -1;
    bool IsValid() const { return record >= 0; }
};

class QXDB_EXPORT DataSet {
public:
    using NotifyEvent = std::function<void(DataSet&)>;

    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& v) { name_ = v; }
    int Tag() const { return tag_; }
    void SetTag(int v) { tag_ = v; }

    // Fields. Fields added while closed are persistent: opening binds them to the result's
    // columns by name. Without persistent data fields, opening generates one field per column
    // and closing drops them again (calculated and lookup fields added in code stay).
    Field& AddField(std::unique_ptr<Field> field);
    Field& CreateField(const QString& name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    void RemoveField(Field& field);
    void ClearFields();
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int index) const;
    Field* FindField(const QString& name) const;  // case-insensitive
    Field& FieldByName(const QString& name) const;  // EDataSetError when missing
    // Fields named in a ";"-joined list, in order; EDataSetError for a missing one.
    std::vector<Field*> GetFieldList(const QString& names) const;
    bool DefaultFields() const { return defaultFields_; }
    // Whether fields were declared in code (persistent) rather than generated from the result.
    bool HasPersistentFields() const;
    const std::vector<FieldDef>& FieldDefs() const { return fieldDefs_; }

    // Opening and state.
    void Open();
    void Close();
    void SetActive(bool v) { v ? Open() : Close(); }
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    virtual bool CanModify() const { return !readOnly_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool v) { autoCalcFields_ = v; }

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);  // rows actually moved, negative backwards
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    virtual int RecordCount() const;
    int RecNo() const;  // 1-based; 0 when empty or inserting
    void SetRecNo(int recNo);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();  // posts a changed pending edit, cancels an unchanged one
    void UpdateRecord();     // asks the controls to write their pending data
    UpdateStatus RecordUpdateStatus() const;  // of the current record

    // Positions.
    Bookmark GetBookmark() const;
    void GotoBookmark(const Bookmark& b);  // EDataSetError when the record is gone
    bool BookmarkValid(const Bookmark& b) const;
    void FreeBookmark(Bookmark& b) { b.record = -1; }

    // Controls: while disabled no data source hears of changes; the last EnableControls
    // tells them everything changed.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Searching. keyFields are ";"-joined; several fields take an array of values.
    bool Locate(const QString& keyFields, const Variant& keyValues, LocateOptions options = {});
    // The result field(s) of the first matching record without moving: Null when none, one
    // value for one field, an array for several.
    Variant Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields);

    // Computes calculated and lookup fields of the current record now.
    void CalculateFields();

    // The stored values of some fields changed under the record being applied (or the current
    // one): another user saved it. They become the record's old values, and the fields this
    // user left unchanged show them too, so a change made here is kept and the rest is current.
    void RebaseRecord(const std::vector<std::pair<const Field*, Variant>>& stored);

    // Events.
    NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    NotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    NotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    NotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    NotifyEvent OnCalcFields;

protected:
    // For destructors of descendants: closes without events and without throwing.
    void CloseForDestruction() noexcept;

    // Supplies the records: fill FieldDefs (when generating) and the store.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    // Before a cursor is shown again after a change of rows (filters, indexes, master).
    virtual void BuildView(std::vector<int>& view) const;
    // Whether the view orders or filters records by their values; when it does not, a posted
    // insert keeps the place it was given and the view is not rebuilt (bulk loads stay linear).
    virtual bool ViewFollowsValues() const { return true; }
    // Whether edits are kept as cached changes (update status, old values).
    virtual bool TrackChanges() const { return false; }
    // Called for an edit or insert being posted and for a delete, before the store changes,
    // with the dataset positioned on the record (its new values visible). Throwing refuses.
    virtual void ApplyNow(UpdateKind) {}
    // Loads a deferred column (a blob reference) of a record.
    virtual Variant LoadDeferred(int record, int column, std::uint64_t slot);
    virtual bool Unidirectional() const { return false; }
    // One-directional datasets fetch the next record here; false at the end.
    virtual bool FetchNext() { return false; }

    // For descendants.
    RecordStore& Store() const { return *store_; }
    std::shared_ptr<RecordStore> SharedStore() const { return store_; }
    void SetStore(std::shared_ptr<RecordStore> s);
    void SetFieldDefs(std::vector<FieldDef> defs) { fieldDefs_ = std::move(defs); }
    static StorageKind StorageFor(FieldType t);
    void RefreshView(bool keepRecord = true);  // rebuilds the view, notifies the controls
    void SyncView() const;                     // catches up with changes made by a clone
    int CurrentRecord() const;                 // store index, -1 when none
    // Runs fn with the dataset's fields reading record `record` (no events).
    void WithRecord(int record, const std::function<void()>& fn) const;
    // Marks cached changes as applied / reverts them.
    void CommitChanges();
    void RevertChanges();
    std::vector<int> ChangedRecords() const;  // records with a cached change, natural order
    void NotifyDataSources(DataEvent e, Field* f = nullptr);
    void SetStateInternal(DataSetState s);
    int ViewSize() const { return static_cast<int>(view_.size()); }
    const std::vector<int>& View() const { return view_; }
    // A data field's storage column in the record layout, -1 for others.
    static int ColumnOf(const Field& f) { return f.column_; }
    Variant RecordValue(int record, int column) const;
    // keyText: the keys' text as UTF-8, computed once by callers that scan many records.
    bool MatchRecord(int record, const std::vector<Field*>& fields, const std::vector<Variant>& keys,
                     LocateOptions options, const std::vector<QByteArray>* keyText = nullptr) const;
    static std::vector<QByteArray> KeyText(const std::vector<Variant>& keys);

private:
    friend class Field;
    friend class DataSource;
    friend class MemTable;  // copies rows from its provider's store
    // Values of fields (Field forwards here).
    Variant GetFieldValue(const Field& f) const;
    void SetFieldValue(Field& f, const Variant& v);
    Variant GetOldValue(const Field& f) const;
    // Data sources attach themselves.
    void AttachDataSource(DataSource* s);
    void DetachDataSource(DataSource* s);
    void FocusField(Field& f);
    void allocCalcSlot(Field& f);
    void bindFields();
    void unbindFields();
    void doOpen();
    void checkActive() const;
    void checkCanModify() const;
    void beginInsertAppend();
    void endInsertAppend();
    void initRecord();
    void checkRequiredFields();
    void ensureCalc() const;
    void invalidateCalc() const { calcValid_ = false; }
    void fire(const NotifyEvent& e) { if (e) e(*this); }
    int findInView(int record) const;
    std::vector<Variant> keyList(const std::vector<Field*>& fields, const Variant& keyValues) const;
    Variant fieldValueOfRecord(const Field& f, int record) const;

    QString name_;
    int tag_ = 0;
    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<FieldDef> fieldDefs_;
    bool defaultFields_ = false;
    std::shared_ptr<RecordStore> store_;
    std::vector<int> view_;
    mutable std::uint64_t viewGeneration_ = 0;
    int cursor_ = -1;
    bool bof_ = true, eof_ = true;
    DataSetState state_ = DataSetState::Inactive;
    bool modified_ = false;
    bool readOnly_ = false;
    bool autoCalcFields_ = true;
    // Edit buffer of the record being edited or inserted.
    std::vector<Variant> editBuf_;
    bool editing_ = false;  // editBuf_ holds the current record (survives the calc state)
    int editRecord_ = -1;  // store index being edited, -1 while inserting
    int insertPos_ = -1;   // view position the new record goes to
    // Calculated values of the current record.
    mutable std::vector<Variant> calcValues_;
    mutable bool calcValid_ = false;
    mutable bool inCalc_ = false;
    mutable int overrideRecord_ = -1;
    int calcCount_ = 0;
    int disableCount_ = 0;
    DataSetState disableState_ = DataSetState::Inactive;
    std::vector<DataSource*> sources_;
};

}  // namespace qx
