/*
 * Reads Firebird's system tables to find user tables, columns and FLOAT columns, and turns FLOAT
 * columns into DOUBLE PRECISION. The table list and the FLOAT lists share one cache in
 * Database::Impl, stamped with the schema change counter, and UserTables and WidenFloatColumns
 * reload it when the stamp no longer matches. ColumnExists queries the database on each call and
 * leaves the cache alone. Schema reads run in short read-only transactions, while the ALTER
 * statements share one separate writing transaction.
 */
#include "platform/db/ColumnUpgrade.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/DbInternal.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QRegularExpression>

namespace qx {

namespace {

constexpr int kFloatType = 10;  // RDB$FIELD_TYPE of FLOAT

bool plainIdentifier(const QString& name)
{
    // The pattern takes one letter and up to 30 more letters, digits, underscores or dollar signs.
    // Table and column names are pasted into the ALTER text because SQL cannot bind identifiers as
    // parameters, so this check has to come first.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    return re.match(name).hasMatch();
}

// A read-committed, read-only transaction for reading the schema.
void startReadOnly(Transaction& tr)
{
    TransactionOptions options;
    options.Isolation = TransactionIsolation::ReadCommitted;
    // With record versions on, a row that another transaction is changing is read in its last
    // committed version.
    options.RecVersion = true;
    options.ReadOnly = true;
    tr.SetOptions(options);
    tr.StartTransaction();
}

// The flag covers the time before the first load, and the counter covers schema changes made since
// then.
bool floatsFresh(const Database::Impl& d) { return d.floatsValid && d.floatsRead == d.schemaChanges; }

// Reads the FLOAT columns of every user table in one statement, with a key for each table;
// kept for the connection until its schema changes. Runs under the connection's lock.
void readAllFloats(Database& db)
{
    Database::Impl& d = *db.impl();
    Transaction tr(&db);
    startReadOnly(tr);
    SqlStatement st(&db, &tr);
    // Taken before the query runs: a schema change counted during the read leaves this stamp
    // behind, and the next caller reloads.
    const quint64 generation = d.schemaChanges;
    QHash<QString, QStringList> all;
    // Every user table, with a Null column when it has no FLOAT one.
    st.SetSQL({QStringLiteral("SELECT TRIM(R.RDB$RELATION_NAME), TRIM(FL.RDB$FIELD_NAME) FROM RDB$RELATIONS R"),
               QStringLiteral("LEFT JOIN (SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF"),
               QStringLiteral("  JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE F.RDB$FIELD_TYPE = :Tipo) FL"),
               QStringLiteral("ON FL.RDB$RELATION_NAME = R.RDB$RELATION_NAME"),
               QStringLiteral("WHERE R.RDB$SYSTEM_FLAG = 0 AND R.RDB$VIEW_BLR IS NULL")});
    st.ParamByName(QStringLiteral("Tipo")).SetAsInteger(kFloatType);
    st.ExecQuery();
    for (; !st.Eof(); st.Next()) {
        // Indexing the hash creates the entry even when the second column is Null. UserTables
        // depends on this, since it returns the keys as the table list.
        QStringList& list = all[st.Field(0).AsString()];
        if (!st.Field(1).IsNull()) list << st.Field(1).AsString();
    }
    // The cache is replaced only after the last row was read, so a failing query leaves the former
    // contents and stamp as they were.
    d.floatColumns = std::move(all);
    d.floatsRead = generation;
    d.floatsValid = true;
    st.Close();
    tr.Commit();
}

// The table's FLOAT columns. Every table's are read in one statement and kept for the
// connection until its schema changes; a table that was not there then is asked on its own.
QStringList floatColumnsOf(Database& db, const QString& table)
{
    Database::Impl& d = *db.impl();
    std::lock_guard lock(d.mutex);
    const bool fresh = floatsFresh(d);
    if (fresh && d.floatColumns.contains(table)) return d.floatColumns.value(table);
    if (!fresh) {
        readAllFloats(db);
        // After a full reload a missing table simply gives an empty list, with no second query.
        return d.floatColumns.value(table);
    }

    // Reached only when the cache is fresh but lacks this name, which includes views and system
    // tables because the bulk query filters them out. The answer is not added to the cache.
    Transaction tr(&db);
    startReadOnly(tr);
    SqlStatement st(&db, &tr);
    QStringList found;
    st.SetSQL({QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF"),
               QStringLiteral("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"),
               QStringLiteral("WHERE RF.RDB$RELATION_NAME = :Tabla AND F.RDB$FIELD_TYPE = :Tipo")});
    st.ParamByName(QStringLiteral("Tabla")).SetAsString(table);
    st.ParamByName(QStringLiteral("Tipo")).SetAsInteger(kFloatType);
    st.ExecQuery();
    for (; !st.Eof(); st.Next()) found << st.Field(0).AsString();
    st.Close();
    tr.Commit();
    return found;
}

}  // namespace

QStringList UserTables(Database& db)
{
    Database::Impl& d = *db.impl();
    std::lock_guard lock(d.mutex);
    if (!floatsFresh(d)) readAllFloats(db);
    // Hash keys come in no particular order, so a caller that needs a sorted list must sort it.
    return d.floatColumns.keys();
}

bool ColumnExists(Database& db, const QString& table, const QString& column)
{
    Transaction tr(&db);
    startReadOnly(tr);
    SqlStatement st(&db, &tr);
    st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :Tabla "
                                 "AND TRIM(RDB$FIELD_NAME) = :Columna"));
    st.ParamByName(QStringLiteral("Tabla")).SetAsString(table);
    st.ParamByName(QStringLiteral("Columna")).SetAsString(column);
    st.ExecQuery();
    // COUNT(*) yields one row even when nothing matches, so the number decides and not the
    // presence of a row.
    const bool found = !st.Eof() && st.Field(0).AsInteger() > 0;
    st.Close();
    tr.Commit();
    return found;
}

QStringList WidenFloatColumns(Database& db, const QString& table, const QStringList& columns)
{
    if (!plainIdentifier(table)) throw EDatabaseError(QStringLiteral("Nombre de tabla inválido: %1").arg(table));
    for (const QString& c : columns)
        if (!plainIdentifier(c)) throw EDatabaseError(QStringLiteral("Nombre de columna inválido: %1").arg(c));

    // Unquoted identifiers are stored in upper case, so the names are folded for the comparison.
    // The ALTER text uses them unquoted and reaches the same columns.
    const QStringList floats = floatColumnsOf(db, table.toUpper());
    bool any = false;
    for (const QString& c : columns) any = any || floats.contains(c.toUpper());
    // Leaves before a writing transaction is started, so repeated calls on a table already widened
    // cost no more than the cached lookup.
    if (!any) return {};

    Transaction tr(&db);
    TransactionOptions options;
    options.Isolation = TransactionIsolation::ReadCommitted;
    options.RecVersion = true;
    // A lock held by another transaction makes the ALTER fail at once instead of waiting for it.
    options.Wait = false;
    tr.SetOptions(options);
    // The guard undoes the transaction if an ALTER throws before commit is reached, so the columns
    // change together or not at all.
    TransactionGuard guard(tr);

    QStringList altered;
    for (const QString& c : columns) {
        if (!floats.contains(c.toUpper())) continue;
        SqlStatement alter(&db, &tr);
        alter.SetSQLText(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE DOUBLE PRECISION").arg(table, c));
        alter.ExecQuery();
        // Reports the caller's own spelling of the name, not the upper-case form used for the
        // comparison.
        altered << c;
    }
    guard.commit();
    return altered;
}

}  // namespace qx
