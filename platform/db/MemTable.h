#pragma once
// An in-memory table: rows copied once from a provider dataset (or appended by hand to a
// standalone table with declared fields), then browsed, filtered, sorted by named indexes,
// located and edited in memory. Clone cursors share the rows and keep their own position,
// index, filter and master link.

#include "qxdb_export.h"

#include "platform/db/DataSet.h"
#include "platform/db/FilterExpression.h"

#include <QString>
#include <memory>
#include <vector>

namespace qx {

class DataSource;

struct IndexDef {
    QString name;
    QString fields;      // ";"-joined
    QString descFields;  // the fields of `fields` sorted descending
    bool caseInsensitive = false;
};

class QXDB_EXPORT MemTable : public DataSet {
public:
    // Built-in orders: natural order, and the changed rows only. Neither may be added or
    // deleted, nor PRIMARY_KEY.
    static const QString DefaultOrder;  // "DEFAULT_ORDER"
    static const QString ChangeIndex;   // "CHANGEINDEX"
    static const QString PrimaryKey;    // "PRIMARY_KEY"

    MemTable();
    ~MemTable() override;

    // Standalone tables: declared columns; CreateDataSet opens the table empty.
    void AddFieldDef(const QString& name, FieldType type, int size = 0, bool required = false);
    void ClearFieldDefs() { declared_.clear(); }
    const std::vector<FieldDef>& DeclaredFieldDefs() const { return declared_; }
    void CreateDataSet();

    // Copies the fields of `source` as fields of this table (kind, size, labels, formats,
    // flags, lookup definition and handlers), so that this table mirrors it. Closed only.
    void CopyFieldsFrom(const DataSet& source);

    // The provider: opening copies every row of it (opened for the copy when closed and
    // closed again afterwards).
    DataSet* Provider() const { return provider_; }
    void SetProvider(DataSet* provider) { provider_ = provider; }

    // Shares the rows of `source`; keepSettings also takes its index, filter and master link.
    void CloneCursor(MemTable& source, bool keepSettings);

    // Change log: when on, edits keep their update status and old values until merged.
    bool LogChanges() const { return logChanges_; }
    void SetLogChanges(bool v) { logChanges_ = v; }
    int ChangeCount() const;
    void MergeChangeLog();
    void CancelUpdates();

    // Indexes.
    void AddIndex(const QString& name, const QString& fields, const QString& descFields = {},
                  bool caseInsensitive = false);
    void DeleteIndex(const QString& name);
    const std::vector<IndexDef>& IndexDefs() const { return indexes_; }
    bool HasIndex(const QString& name) const;
    const QString& IndexName() const { return indexName_; }
    void SetIndexName(const QString& name);
    // The fields the current order uses, ";"-joined (empty in natural order).
    QString IndexFieldNames() const;

    // Master-detail: only rows whose leading index fields (or, without an index, the fields
    // of the same names) equal the master's MasterFields are shown.
    DataSource* MasterSource() const;
    void SetMasterSource(DataSource* s);
    const QString& MasterFields() const { return masterFields_; }
    void SetMasterFields(const QString& v);

    // Filter.
    const QString& Filter() const { return filterText_; }
    void SetFilter(const QString& text);  // EDataSetError when it does not parse (while filtered)
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool v);

    bool CanModify() const override { return !ReadOnly(); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void BuildView(std::vector<int>& view) const override;
    bool ViewFollowsValues() const override;
    bool TrackChanges() const override { return logChanges_; }

private:
    class MasterLink;
    friend class MasterLink;
    void copyRowsFrom(DataSet& provider);
    void compileFilter();
    void masterChanged();
    const IndexDef* currentIndex() const;
    void refreshIfActive();

    std::vector<FieldDef> declared_;
    DataSet* provider_ = nullptr;
    std::shared_ptr<RecordStore> cloneOf_;
    std::vector<FieldDef> cloneDefs_;
    bool logChanges_ = true;
    std::vector<IndexDef> indexes_;
    QString indexName_;
    std::unique_ptr<MasterLink> master_;
    QString masterFields_;
    std::vector<Variant> masterValues_;
    QString filterText_;
    bool filtered_ = false;
    FilterExpression filter_;
    bool creating_ = false;
    mutable bool filterDirty_ = false;
};

}  // namespace qx
