#include "platform/db/ColumnUpgrade.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

#include <QRegularExpression>

namespace qx {

namespace {

constexpr int kFloatType = 10;  // RDB$FIELD_TYPE of FLOAT

bool plainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    return re.match(name).hasMatch();
}

}  // namespace

bool ColumnExists(Database& db, const QString& table, const QString& column)
{
    Transaction tr(&db);
    TransactionOptions options;
    options.Isolation = TransactionIsolation::ReadCommitted;
    options.RecVersion = true;
    options.ReadOnly = true;
    tr.SetOptions(options);
    tr.StartTransaction();
    SqlStatement st(&db, &tr);
    st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :Tabla "
                                 "AND TRIM(RDB$FIELD_NAME) = :Columna"));
    st.ParamByName(QStringLiteral("Tabla")).SetAsString(table);
    st.ParamByName(QStringLiteral("Columna")).SetAsString(column);
    st.ExecQuery();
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

    Transaction tr(&db);
    TransactionOptions options;
    options.Isolation = TransactionIsolation::ReadCommitted;
    options.RecVersion = true;
    options.Wait = false;
    tr.SetOptions(options);
    TransactionGuard guard(tr);

    QStringList floats;
    {
        SqlStatement st(&db, &tr);
        st.SetSQL({QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF"),
                   QStringLiteral("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"),
                   QStringLiteral("WHERE RF.RDB$RELATION_NAME = :Tabla AND F.RDB$FIELD_TYPE = :Tipo")});
        st.ParamByName(QStringLiteral("Tabla")).SetAsString(table.toUpper());
        st.ParamByName(QStringLiteral("Tipo")).SetAsInteger(kFloatType);
        st.ExecQuery();
        for (; !st.Eof(); st.Next()) floats << st.Field(0).AsString();
        st.Close();
    }
    QStringList altered;
    for (const QString& c : columns) {
        if (!floats.contains(c.toUpper())) continue;
        SqlStatement alter(&db, &tr);
        alter.SetSQLText(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE DOUBLE PRECISION").arg(table, c));
        alter.ExecQuery();
        altered << c;
    }
    guard.commit();
    return altered;
}

}  // namespace qx
