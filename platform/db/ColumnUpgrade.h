#pragma once
// Schema checks and upgrades of older tables. ColumnExists tells whether a table has a
// column. WidenFloatColumns: the one-time widening of money columns made as FLOAT by older create scripts: each listed column
// of the table still stored as FLOAT becomes DOUBLE PRECISION in place. Firebird keeps the
// stored values (what FLOAT held); new writes keep their cents.

#include "qxdb_export.h"

#include <QString>
#include <QStringList>

namespace qx {

class Database;

// Names as stored (upper case for unquoted identifiers), bound as parameters; read in a
// read-only transaction of its own. A failing read raises qx::DbError.
QXDB_EXPORT bool ColumnExists(Database& db, const QString& table, const QString& column);

// The user tables (not views) of the database, as stored; read with the FLOAT columns below
// and kept with them, so asking both costs one statement.
QXDB_EXPORT QStringList UserTables(Database& db);

// Runs every needed ALTER in one transaction of its own and commits; answers the columns it
// changed (empty when none was FLOAT, or the table does not exist). Names are identifiers of
// the caller's own schema; anything else is refused with EDatabaseError before any change.
// A failing ALTER rolls the whole step back and raises qx::DbError. The FLOAT columns of every
// table are read in one statement and kept for the connection until a DDL statement runs or
// ends through it.
QXDB_EXPORT QStringList WidenFloatColumns(Database& db, const QString& table, const QStringList& columns);

}  // namespace qx
