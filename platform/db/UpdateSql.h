#pragma once
// The statements that write a dataset's changed row: one each for modify, insert and delete.
// Apply(kind) binds every parameter from the dataset's field of that name: ":NOMBRE" takes
// the current (new) value, ":OLD_NOMBRE" (any letter case, also ":Old_nombre") the value as
// read. A statement that touches other than exactly one row raises EUpdateFailed. Parameters
// without a field of their name keep the value the caller gave them.
// Placeholder texts ("NOUPDATE", "DUMMY QUERY") are the callers' business: they decide not to
// call Apply.
//
// Another workstation may have saved the row since it was read. Before a plain single-table
// "UPDATE t SET c = :c, ... WHERE <old values>" or "DELETE FROM t WHERE ..." runs, the row its
// WHERE picks is read and locked, and every column the modify statement assigns from a
// parameter of its own name must still hold the value this dataset read, unless this
// connection wrote the row last (its version is one of its transactions); otherwise EUpdateConflict, and
// the record takes the stored values as its old ones (RebaseRecord), so the next try goes
// through. Other statement shapes, and a WHERE that picks no row or several, run as they are.

#include "qxdb_export.h"

#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"

#include <QStringList>
#include <array>
#include <memory>

namespace qx {

class Database;
class Transaction;
class SqlStatement;

class QXDB_EXPORT EUpdateFailed : public EDatabaseError {
public:
    EUpdateFailed(UpdateKind kind, qint64 rows);
    UpdateKind Kind() const { return kind_; }
    qint64 RowsAffected() const { return rows_; }

protected:
    EUpdateFailed(UpdateKind kind, qint64 rows, const QString& message);

private:
    UpdateKind kind_;
    qint64 rows_;
};

class QXDB_EXPORT EUpdateConflict : public EUpdateFailed {
public:
    explicit EUpdateConflict(UpdateKind kind);
};

class QXDB_EXPORT UpdateSql {
public:
    UpdateSql();
    ~UpdateSql();
    UpdateSql(const UpdateSql&) = delete;
    UpdateSql& operator=(const UpdateSql&) = delete;

    QStringList& ModifySQL() { return sql_[0]; }
    QStringList& InsertSQL() { return sql_[1]; }
    QStringList& DeleteSQL() { return sql_[2]; }
    QStringList& SQL(UpdateKind kind) { return sql_[index(kind)]; }
    const QStringList& SQL(UpdateKind kind) const { return sql_[index(kind)]; }

    // The dataset whose fields give the values. A Query also gives its database and
    // transaction unless set here.
    DataSet* GetDataSet() const { return dataSet_; }
    void SetDataSet(DataSet* ds) { dataSet_ = ds; }
    void SetDatabase(Database* db) { database_ = db; }
    void SetTransaction(Transaction* tr) { transaction_ = tr; }

    // Binds the parameters of the kind's statement from the dataset's current record.
    void SetParams(UpdateKind kind);
    // Runs the kind's statement as bound; EUpdateFailed unless exactly one row was touched.
    void ExecSQL(UpdateKind kind);
    void Apply(UpdateKind kind)
    {
        SetParams(kind);
        ExecSQL(kind);
    }
    // The statement of a kind, for callers that set extra parameters themselves.
    SqlStatement& Statement(UpdateKind kind);
    // Off for statements that are not about the dataset's own row (they may touch any rows).
    void SetCheckConflicts(bool v) { checkConflicts_ = v; }
    bool CheckConflicts() const { return checkConflicts_; }

private:
    static int index(UpdateKind k) { return k == UpdateKind::Modify ? 0 : (k == UpdateKind::Insert ? 1 : 2); }
    std::array<QStringList, 3> sql_;
    void bindParams(SqlStatement& st) const;
    void checkConflict(UpdateKind kind);
    std::array<std::unique_ptr<SqlStatement>, 3> statements_;
    std::unique_ptr<SqlStatement> check_, lock_;
    bool checkConflicts_ = true;
    DataSet* dataSet_ = nullptr;
    Database* database_ = nullptr;
    Transaction* transaction_ = nullptr;
};

}  // namespace qx
