#pragma once
// A dataset over a Firebird SELECT: SQL as lines (changed while closed), :named parameters,
// master-detail through a data source, cached updates applied through an update object or an
// update-record handler, and a one-directional mode that keeps only the current row.
//
//   qx::Query q(&db, &tr);
//   q.SQL() = QStringList{"SELECT CODIGO, NOMBRE FROM PACIENTE", "WHERE OSOCIAL = :OS"};
//   q.ParamByName("OS").SetValue(3);
//   q.SetCachedUpdates(true);
//   q.SetUpdateObject(&abm);          // an UpdateSql with its three statements
//   q.Open();                          // starts the transaction when it is not active
//   ... Edit/Post ...
//   q.ApplyUpdates();                  // one statement per cached change
//   tr.CommitRetaining();
//
// Opening reads every row at once into compact records (one allocation each); blobs are read
// with their row. With a master source, parameters nobody assigned take the value of the
// master's field of the same name, and the query reopens when those values change.

#include "qxdb_export.h"

#include "platform/db/DataSet.h"
#include "platform/db/SqlStatement.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace qx {

class Database;
class Transaction;
class DataSource;
class SqlStatement;
class UpdateSql;

// A parameter of the query. Unassigned until a value is set; unassigned ones follow the master.
class QXDB_EXPORT QueryParam {
public:
    explicit QueryParam(QString name) : name_(std::move(name)) {}
    const QString& Name() const { return name_; }
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& v) { value_ = v.isUnassigned() ? Variant::Null() : v; }
    void SetAsString(const QString& v) { SetValue(Variant(v)); }
    void SetAsInteger(int v) { SetValue(Variant(v)); }
    void SetAsFloat(double v) { SetValue(Variant(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(Variant::FromDateTime(v)); }
    void Clear() { value_ = Variant::Null(); }
    bool IsNull() const { return value_.isEmptyOrNull(); }
    bool Bound() const { return !value_.isUnassigned(); }
    void Unbind() { value_ = Variant(); }

private:
    QString name_;
    Variant value_;
};

class QXDB_EXPORT Query : public DataSet {
public:
    using UpdateRecordEvent = std::function<void(DataSet&, UpdateKind, UpdateAction&)>;
    using UpdateErrorEvent = std::function<void(DataSet&, const Exception&, UpdateKind, UpdateAction&)>;

    explicit Query(Database* database = nullptr, Transaction* transaction = nullptr);
    ~Query() override;

    Database* GetDatabase() const { return database_; }
    void SetDatabase(Database* db);  // closes the query when it changes
    // The query's own transaction, else the database's default one.
    Transaction* GetTransaction() const;
    void SetTransaction(Transaction* tr);

    // The statement text. Change it while closed; SetSQL closes an open query first.
    QStringList& SQL() { return sql_; }
    const QStringList& SQL() const { return sql_; }
    void SetSQL(const QStringList& lines);
    QString SQLText() const { return sql_.join(QLatin1Char('\n')); }

    // Parameters of the current text, in order of first appearance (a repeated name is one).
    int ParamCount() const;
    QueryParam& Params(int index);
    QueryParam& ParamByName(const QString& name);  // EDatabaseError when the text has none so named
    QueryParam* FindParam(const QString& name);
    // Values of the parameters of `other` with the same names.
    void AssignParamValues(const Query& other);

    bool UnidirectionalMode() const { return unidirectional_; }
    void SetUnidirectional(bool v);

    // Master-detail.
    DataSource* GetDataSource() const;
    void SetDataSource(DataSource* master);
    // The master's fields that feed unassigned parameters (same names), in parameter order.
    std::vector<Field*> MasterLinkFields() const;

    // Cached updates.
    bool CachedUpdates() const { return cachedUpdates_; }
    void SetCachedUpdates(bool v);
    UpdateSql* UpdateObject() const { return updateObject_; }
    void SetUpdateObject(UpdateSql* u);
    bool UpdatesPending() const;
    // Runs one update per cached change, in row order: OnUpdateRecord when set, else the
    // update object. Changes are marked applied only when all of them went through; an
    // Abort answer stops with qx::Abort (silent), a failure with its error.
    void ApplyUpdates();
    void CommitUpdates();  // forgets the cached changes as they are now
    void CancelUpdates();  // back to the rows as read

    UpdateRecordEvent OnUpdateRecord;
    UpdateErrorEvent OnUpdateError;

    bool CanModify() const override;

    // Bytes held by the records (for the memory-per-row figure): the fetch arena's blocks and
    // the records edits made.
    std::size_t RecordBytes() const;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool TrackChanges() const override { return cachedUpdates_; }
    void ApplyNow(UpdateKind kind) override;
    bool Unidirectional() const override { return unidirectional_; }
    bool FetchNext() override;
    // Blob columns are fetched as ids and read when first used.
    Variant LoadDeferred(int record, int column, std::uint64_t slot) override;

private:
    class MasterLink;
    friend class MasterLink;
    void parseParams() const;
    void bindParams();
    void planColumns();
    void fetchRow();
    void masterChanged();
    std::vector<Variant> masterValues() const;

    Database* database_ = nullptr;
    Transaction* transaction_ = nullptr;
    QStringList sql_;
    mutable QStringList parsedFrom_;
    mutable bool parsed_ = false;
    mutable std::vector<QueryParam> params_;
    bool unidirectional_ = false;
    bool cachedUpdates_ = false;
    UpdateSql* updateObject_ = nullptr;
    std::unique_ptr<MasterLink> master_;
    std::vector<Variant> usedMasterValues_;
    std::unique_ptr<SqlStatement> statement_;
    bool utf8_ = false;
    bool reopening_ = false;
    // How each column goes from the fetch buffer into a record, decided once per open.
    enum class Fetch : std::uint8_t {
        Other, Deferred, Chars, Latin1Chars, OtherBytes, OtherLatin1,
        // Read straight from the fetch buffer.
        Long, Short, Int64, Double, ScaledInt64, Timestamp, Date
    };
    struct ColumnPlan {
        Fetch how = Fetch::Other;
        StorageKind kind = StorageKind::Text;
        SqlColumnLayout layout;
    };
    std::vector<ColumnPlan> plan_;
    std::vector<SqlField> fields_;
    std::unique_ptr<RowData::Builder> builder_;  // kept from row to row
};

}  // namespace qx
