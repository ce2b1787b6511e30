// Statements of the same text sharing one compiled server statement while a StatementReuse
// lives: only idle ones give theirs up, nothing compiled before DDL is handed on, and the one
// that gave its statement up still runs.
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

const QString kText = QStringLiteral("SELECT A, B FROM T WHERE A >= :Desde ORDER BY A");

QStringList rows(SqlStatement& st, int desde)
{
    st.ParamByName(QStringLiteral("Desde")).SetAsInteger(desde);
    QStringList out;
    for (st.ExecQuery(); !st.Eof(); st.Next()) out << st.Field(1).AsString();
    st.Close();
    return out;
}

struct Reuse : ::testing::Test {
    test::TempDatabase tmp{QStringLiteral("reuse")};
    void SetUp() override
    {
        tmp.exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
        tmp.exec("INSERT INTO T VALUES (1, 'uno')");
        tmp.exec("INSERT INTO T VALUES (2, 'dos')");
        tmp.exec("INSERT INTO T VALUES (3, 'tres')");
    }
};

}  // namespace

TEST_F(Reuse, AnIdleTwinGivesItsStatementUpOnlyInsideTheScope)
{
    SqlStatement a(&tmp.db());
    a.SetSQLText(kText);
    EXPECT_EQ(rows(a, 1), QStringList({"uno", "dos", "tres"}));
    SqlStatement b(&tmp.db());
    b.SetSQLText(kText);
    EXPECT_EQ(rows(b, 2), QStringList({"dos", "tres"}));
    EXPECT_TRUE(a.Prepared());  // no scope: each compiles its own

    {
        StatementReuse reuse(&tmp.db());
        SqlStatement c(&tmp.db());
        c.SetSQLText(kText);
        EXPECT_EQ(rows(c, 3), QStringList{"tres"});
        EXPECT_FALSE(a.Prepared());
        EXPECT_TRUE(b.Prepared());
        // The one that gave it up prepares again and reads what it read before.
        EXPECT_EQ(rows(a, 1), QStringList({"uno", "dos", "tres"}));
        EXPECT_FALSE(b.Prepared());  // the idle one now
        EXPECT_EQ(rows(c, 2), QStringList({"dos", "tres"}));

        // A statement with its cursor open keeps its statement and goes on fetching.
        SqlStatement d(&tmp.db());
        d.SetSQLText(QStringLiteral("SELECT B FROM T ORDER BY A"));
        d.ExecQuery();
        SqlStatement e(&tmp.db());
        e.SetSQLText(d.SQLText());
        e.ExecQuery();
        EXPECT_EQ(e.Field(0).AsString(), "uno");
        EXPECT_TRUE(d.Prepared());
        EXPECT_EQ(d.Field(0).AsString(), "uno");
        EXPECT_TRUE(d.Next());
        EXPECT_EQ(d.Field(0).AsString(), "dos");
        e.Close();
        d.Close();
    }
    SqlStatement f(&tmp.db());
    f.SetSQLText(kText);
    EXPECT_EQ(rows(f, 1).size(), 3);
    EXPECT_TRUE(a.Prepared());  // no scope: nothing taken any more
}

TEST_F(Reuse, NothingCompiledBeforeDdlIsHandedOn)
{
    StatementReuse reuse(&tmp.db());
    const QString all = QStringLiteral("SELECT * FROM T");
    SqlStatement before(&tmp.db());
    before.SetSQLText(all);
    before.Prepare();
    EXPECT_EQ(before.FieldCount(), 2);

    tmp.exec("ALTER TABLE T ADD C INTEGER");
    SqlStatement after(&tmp.db());
    after.SetSQLText(all);
    EXPECT_EQ(after.FieldCount(), 3);
    EXPECT_TRUE(before.Prepared());
}
