#pragma once
// qx::SqlStatement: one SQL statement with named parameters and a forward-only cursor.
//
//   qx::SqlStatement st(&db, &tr);                 // tr defaults to db.DefaultTransaction()
//   st.SetSQL({"SELECT ID, NOMBRE FROM PACIENTE", "WHERE ID = :Id"});
//   st.ParamByName("Id").SetAsInteger(7);          // unknown name: EDatabaseError
//   st.ExecQuery();                                // positions on the first row (default)
//   for (; !st.Eof(); st.Next())
//       use(st.Field(0).AsInteger(), st.FieldByName("nombre").AsString());
//   st.Close();
//
// SQL() is a list of lines; change any line (SQL()[4] = "...") and the next Prepare/ExecQuery
// re-prepares. With ParamCheck() on (the default) ":Name" outside '...' literals, "..."
// identifiers and comments is a parameter; a name that repeats is one parameter bound at
// every place; ":OLD_Name" is the parameter "OLD_Name". Names compare without case.
// With ParamCheck off the text goes to the server as written.
// With ParamCheck off, "?" marks are unnamed parameters (Params(i) after Prepare).
// Params(i) counts distinct parameters in order of first appearance. Values stay set across
// executions until changed; when the text changes, the names that remain keep their values.
//
// Fields: Field(i) / FieldByName(name) (alias, case-insensitive; unknown: EDatabaseError) give
// a cheap handle valid while the statement stays prepared. Column metadata is read once per
// prepare; rows are fetched into one buffer, so Next() allocates nothing.
// Text is ISO8859_1 on the wire (see Charset.h). CHAR values keep their trailing blanks.
// NUMERIC/DECIMAL read as doubles (AsFloat, AsVariant); AsInteger/AsInt64 truncate them.
// Dates are qx::TDateTime; DATE columns have no fraction, TIME columns no whole days.
// After Commit/Rollback of its transaction the cursor is closed; retaining keeps it.

#include "qxdb_export.h"

#include "platform/core/DateTime.h"
#include "platform/core/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qx {

class Database;
class Transaction;
class SqlStatement;

enum class SqlFieldType {
    Unknown, Text /*CHAR*/, VarText /*VARCHAR*/, SmallInt, Integer, BigInt, Float, Double,
    Timestamp, Date, Time, Blob, Array, Boolean, Null
};

enum class SqlStatementType {
    Unknown, Select, Insert, Update, Delete, DDL, GetSegment, PutSegment, ExecProcedure,
    StartTrans, Commit, Rollback, SelectForUpdate, SetGenerator, SavePoint
};

struct SqlStatementData;

// A column of the current row. Reading a Null value: IsNull() is true, AsString() gives "",
// AsInteger()/AsFloat() give 0, AsVariant() gives Variant::Null().
class QXDB_EXPORT SqlField {
public:
    SqlField(const SqlStatementData* data, int index) : data_(data), index_(index) {}

    int Index() const { return index_; }
    // Metadata.
    QString Name() const;          // the column's field name ("" for expressions)
    QString AliasName() const;     // the name the query gives it
    QString RelationName() const;  // the table, "" for expressions
    SqlFieldType Type() const;
    int SubType() const;           // blob subtype: 1 = text
    int Size() const;              // bytes of the value (CHAR/VARCHAR: maximum length)
    int Scale() const;             // as Firebird gives it: NUMERIC(15,2) = -2
    int CharSet() const;           // Firebird character set id
    bool Nullable() const;
    bool IsTextBlob() const;

    // Values of the current row.
    bool IsNull() const;
    std::int32_t AsInteger() const;
    qint64 AsInt64() const;
    double AsFloat() const;
    double AsDouble() const { return AsFloat(); }
    bool AsBoolean() const;
    QString AsString() const;      // text blobs are read whole
    TDateTime AsDateTime() const;
    QByteArray AsBytes() const;    // raw bytes: blobs and CHAR/VARCHAR as stored
    // CHAR/VARCHAR bytes as stored, pointing into the row buffer (valid until Next); empty for
    // Null and for other types.
    std::string_view RawChars() const;
    QByteArray AsBlob() const { return AsBytes(); }
    Variant AsVariant() const;
    // The blob's id, 0 for Null: read it later with SqlStatement::ReadBlob in a transaction
    // that sees the row, without fetching the contents with every row.
    quint64 BlobId() const;

private:
    const SqlStatementData* data_;
    int index_;
};

// Where a column lies in the fetch buffer, for a reader that copies whole rows (a dataset's
// fetch) without a call per value. Types are Firebird's SQL_xxx codes without the null bit.
struct SqlColumnLayout {
    unsigned type = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;
    int scale = 0;
    double divisor = 1.0;  // a scaled integer divided by it is the value
};

// One distinct input parameter. Setters store the value; it is converted for the server at
// execution (a text for an INTEGER column is converted by the server; bytes for a blob column
// become a blob written in the statement's transaction).
class QXDB_EXPORT SqlParam {
public:
    SqlParam(SqlStatementData* data, int index) : data_(data), index_(index) {}

    int Index() const { return index_; }
    QString Name() const;   // "" for a "?" placeholder
    bool IsNull() const;    // Null or never set
    Variant Value() const;

    void SetAsInteger(std::int32_t value);
    void SetAsInt64(qint64 value);
    void SetAsDouble(double value);
    void SetAsFloat(double value) { SetAsDouble(value); }
    void SetAsBoolean(bool value);
    void SetAsString(const QString& value);   // EEncodingError at execution when not Latin-1
    void SetAsDateTime(TDateTime value);
    void SetAsBlob(const QByteArray& bytes);
    void SetNull();
    void SetValue(const Variant& value);       // unassigned counts as Null

private:
    SqlStatementData* data_;
    int index_;
};

class QXDB_EXPORT SqlStatement {
public:
    explicit SqlStatement(Database* database = nullptr, Transaction* transaction = nullptr);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    Database* GetDatabase() const;
    void SetDatabase(Database* database);
    // The statement's own transaction, else the database's default transaction.
    Transaction* GetTransaction() const;
    void SetTransaction(Transaction* transaction);

    QStringList& SQL();
    const QStringList& SQL() const;
    void SetSQL(const QStringList& lines);
    void SetSQLText(const QString& text);  // split at line breaks
    QString SQLText() const;               // lines joined with "\n"

    bool ParamCheck() const;
    void SetParamCheck(bool value);
    bool GoToFirstRecordOnExecute() const;
    void SetGoToFirstRecordOnExecute(bool value);  // default true

    // Raises DbError with the statement text on a server error. Works without an active
    // transaction (a short read-only one is used then).
    void Prepare();
    bool Prepared() const;
    void Unprepare();     // frees the server statement
    SqlStatementType StatementType() const;  // prepares when needed

    // Runs the statement in GetTransaction(), which must be active. A SELECT opens the cursor
    // and, with GoToFirstRecordOnExecute, fetches the first row (Eof() tells whether one came).
    void ExecQuery();
    bool Open() const;    // a cursor is open
    bool Eof() const;     // no current row
    bool Bof() const;     // the current row is the first one
    bool Next();          // fetches the next row; false (and Eof()) at the end
    void Close();         // closes the cursor; the statement stays prepared
    int RecordCount() const;  // rows fetched so far
    qint64 RowsAffected() const;  // of the last INSERT/UPDATE/DELETE execution, -1 unknown

    // The contents of a blob whose id a field of this statement gave (SqlField::BlobId), read
    // in the statement's transaction.
    QByteArray ReadBlob(quint64 blobId) const;
    // The same for a text blob, decoded as the connection's character set.
    QString ReadTextBlob(quint64 blobId) const;

    // The current row's bytes as fetched (nullptr without a current row), laid out as
    // ColumnLayout tells; valid until Next or Close.
    const unsigned char* RowBuffer() const;
    SqlColumnLayout ColumnLayout(int index) const;  // EListError outside the range

    int FieldCount() const;  // prepares when needed
    SqlField Field(int index) const;               // EListError outside the range
    SqlField Fields(int index) const { return Field(index); }
    SqlField FieldByName(const QString& name) const;
    int FieldIndex(const QString& name) const;     // -1 when absent

    int ParamCount() const;  // distinct parameters; parses the text when needed
    SqlParam Param(int index);                     // EListError outside the range
    SqlParam Params(int index) { return Param(index); }
    SqlParam ParamByName(const QString& name);
    int ParamIndex(const QString& name) const;     // -1 when absent
    QStringList ParamNames() const;

    // The text sent to the server: parameters replaced by "?" when ParamCheck is on.
    QString ProcessedSQL() const;

    SqlStatementData* data() const { return d_.get(); }

private:
    std::unique_ptr<SqlStatementData> d_;
};

// While one lives, a statement being prepared takes the server statement of an idle statement of
// the same connection with the same text (no open cursor, no row, prepared since the last DDL
// run or ended through the connection) instead of compiling it again; the one it was taken
// from prepares again when it runs next. For a burst of short-lived statements of the same
// texts, such as opening every entity class once.
class QXDB_EXPORT StatementReuse {
public:
    explicit StatementReuse(Database* database);
    ~StatementReuse();
    StatementReuse(const StatementReuse&) = delete;
    StatementReuse& operator=(const StatementReuse&) = delete;

private:
    Database* database_;
};

// Parsing of ":Name" parameters as SqlStatement does it, for other layers and tests.
struct QXDB_EXPORT ParsedSql {
    QString Text;               // parameters replaced by "?"
    QStringList Names;          // distinct names in order of first appearance ("" for "?")
    std::vector<int> Positions; // for each "?" of Text, its index into Names
};
QXDB_EXPORT ParsedSql ParseSqlParams(const QString& sql);

}  // namespace qx
