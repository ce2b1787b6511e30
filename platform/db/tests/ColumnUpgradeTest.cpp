// Widening FLOAT money columns in place: only the listed FLOAT columns change, stored values
// stay as FLOAT held them, new values keep their cents, and a second run changes nothing.
#include "platform/db/ColumnUpgrade.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

QStringList types(test::TempDatabase& tmp, const QString& table)
{
    return tmp.column(QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) || ' ' || F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS RF "
                                     "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                     "WHERE RF.RDB$RELATION_NAME = '%1' ORDER BY RF.RDB$FIELD_POSITION")
                          .arg(table));
}

}  // namespace

TEST(ColumnUpgrade, WidensListedFloatColumnsOnce)
{
    test::TempDatabase tmp(QStringLiteral("widen"));
    tmp.exec("CREATE TABLE Viejo (numero INTEGER NOT NULL, monto FLOAT NOT NULL, otro FLOAT, total FLOAT)");
    tmp.exec("INSERT INTO Viejo VALUES (1, 350000.55, 1.5, 131072.01)");

    const QStringList altered = WidenFloatColumns(tmp.db(), QStringLiteral("Viejo"),
                                                  {QStringLiteral("monto"), QStringLiteral("total"), QStringLiteral("numero"),
                                                   QStringLiteral("falta")});
    EXPECT_EQ(altered, QStringList({"monto", "total"}));
    // 27 is DOUBLE PRECISION; the column left off the list stays FLOAT (10).
    EXPECT_EQ(types(tmp, "VIEJO"), QStringList({"NUMERO 8", "MONTO 27", "OTRO 10", "TOTAL 27"}));
    // Stored values are what FLOAT held.
    EXPECT_EQ(tmp.column("SELECT CAST(monto * 10000 AS BIGINT) FROM Viejo"), QStringList{"3500005625"});
    tmp.exec("INSERT INTO Viejo VALUES (2, 350000.55, NULL, NULL)");
    EXPECT_EQ(tmp.column("SELECT CAST(monto * 100 AS BIGINT) FROM Viejo WHERE numero = 2"), QStringList{"35000055"});

    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("Viejo"), {QStringLiteral("monto"), QStringLiteral("total")})
                    .isEmpty());
    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("NoExiste"), {QStringLiteral("monto")}).isEmpty());
}

TEST(ColumnUpgrade, RefusesNamesThatAreNotIdentifiers)
{
    test::TempDatabase tmp(QStringLiteral("widen"));
    tmp.exec("CREATE TABLE T (monto FLOAT)");
    for (const char* bad : {"T; DROP TABLE T", "T monto", "", "1T"})
        EXPECT_THROW(WidenFloatColumns(tmp.db(), QString::fromLatin1(bad), {QStringLiteral("monto")}), EDatabaseError) << bad;
    EXPECT_THROW(WidenFloatColumns(tmp.db(), QStringLiteral("T"), {QStringLiteral("monto TYPE INTEGER")}), EDatabaseError);
    EXPECT_EQ(types(tmp, "T"), QStringList{"MONTO 10"});
}

// The FLOAT columns are read for every table at once and kept until a DDL statement runs or
// its transaction ends through the connection; a table missing from that read is asked alone.
TEST(ColumnUpgrade, OneReadServesEveryTableUntilTheSchemaChanges)
{
    test::TempDatabase tmp(QStringLiteral("widen"));
    tmp.exec("CREATE TABLE Nuevo (n INTEGER)");
    tmp.exec("CREATE TABLE Otro (m DOUBLE PRECISION)");
    int reads = 0;
    tmp.db().SetStatementHook([&](const QString& sql) { reads += sql.contains(QLatin1String("RDB$FIELD_TYPE")); });

    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("Nuevo"), {QStringLiteral("n")}).isEmpty());
    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("Otro"), {QStringLiteral("m")}).isEmpty());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("NoExiste"), {QStringLiteral("monto")}).isEmpty());
    EXPECT_EQ(reads, 2);

    // Made after the read.
    tmp.exec("CREATE TABLE Tarde (monto FLOAT)");
    EXPECT_EQ(WidenFloatColumns(tmp.db(), QStringLiteral("Tarde"), {QStringLiteral("monto")}), QStringList{"monto"});
    tmp.exec("ALTER TABLE Otro ADD extra FLOAT");
    EXPECT_EQ(WidenFloatColumns(tmp.db(), QStringLiteral("Otro"), {QStringLiteral("extra")}), QStringList{"extra"});

    // Altered in a transaction that commits only after a read: the commit makes the read stale.
    Transaction other(&tmp.db());
    other.StartTransaction();
    SqlStatement alter(&tmp.db(), &other);
    alter.SetSQLText(QStringLiteral("ALTER TABLE Nuevo ADD luego FLOAT"));
    alter.ExecQuery();
    EXPECT_TRUE(WidenFloatColumns(tmp.db(), QStringLiteral("Otro"), {QStringLiteral("m")}).isEmpty());
    other.Commit();
    EXPECT_EQ(WidenFloatColumns(tmp.db(), QStringLiteral("Nuevo"), {QStringLiteral("luego")}), QStringList{"luego"});
    EXPECT_EQ(types(tmp, "NUEVO"), QStringList({"N 8", "LUEGO 27"}));
    tmp.db().SetStatementHook({});
}

// The user tables come from the same read as the FLOAT columns: asking both costs one
// statement, views are left out, and a table made later is seen after the schema changed.
TEST(ColumnUpgrade, UserTablesShareTheFloatRead)
{
    test::TempDatabase tmp(QStringLiteral("widen"));
    tmp.exec("CREATE TABLE Viejo (monto FLOAT)");
    tmp.exec("CREATE TABLE Otro (m INTEGER)");
    tmp.exec("CREATE VIEW Vista AS SELECT m FROM Otro");
    int reads = 0;
    tmp.db().SetStatementHook([&](const QString& sql) { reads += sql.contains(QLatin1String("RDB$RELATIONS")); });

    QStringList tables = UserTables(tmp.db());
    tables.sort();
    EXPECT_EQ(tables, QStringList({"OTRO", "VIEJO"}));
    EXPECT_EQ(WidenFloatColumns(tmp.db(), QStringLiteral("Viejo"), {QStringLiteral("monto")}), QStringList{"monto"});
    EXPECT_EQ(reads, 1);

    tmp.exec("CREATE TABLE Tarde (n INTEGER)");
    tables = UserTables(tmp.db());
    tables.sort();
    EXPECT_EQ(tables, QStringList({"OTRO", "TARDE", "VIEJO"}));
    EXPECT_EQ(reads, 2);
    tmp.db().SetStatementHook({});
}
