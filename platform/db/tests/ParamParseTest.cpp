/*
 * Checks how named parameters are found in SQL text, first in the parser alone and then through
 * SqlStatement, with no database attached. A table of statements feeds one parameterised test,
 * which compares the rewritten text, the names and the name behind each question mark. The second
 * test carries one statement through several edits, so its later steps depend on values set
 * earlier.
 */
#include "platform/core/Exceptions.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

struct ParseCase {
    const char* sql;
    const char* text;                 // what goes to the server
    std::vector<const char*> names;   // distinct parameters
    // Holds indexes into names, in the order of the marks: for :a + :B + :A it is 0, 1, 0, since
    // the third mark shares the first name whatever its case.
    std::vector<int> positions;       // parameter of each "?"
};

// Lets gtest show the SQL of a failing case; it has to stay in the namespace of ParseCase to be
// found.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.sql; }

class ParamParse : public ::testing::TestWithParam<ParseCase> {};

}  // namespace

TEST_P(ParamParse, NamesAndText)
{
    const ParseCase& c = GetParam();
    const ParsedSql p = ParseSqlParams(QString::fromUtf8(c.sql));
    EXPECT_EQ(p.Text.toStdString(), c.text);
    QStringList expected;
    for (const char* n : c.names) expected << QString::fromUtf8(n);
    EXPECT_EQ(p.Names, expected) << "got " << p.Names.join(",").toStdString();
    EXPECT_EQ(p.Positions, c.positions);
}

// Colons inside literals, quoted names and comments stay text, and an unclosed quote swallows the
// rest. Plain question marks are not merged: two of them give two empty names. A colon before a
// digit or a blank starts no parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamParse,
    ::testing::Values(
        ParseCase{"SELECT * FROM T WHERE A = :A", "SELECT * FROM T WHERE A = ?", {"A"}, {0}},
        ParseCase{"WHERE H = '10:30' AND Y = :Y", "WHERE H = '10:30' AND Y = ?", {"Y"}, {0}},
        ParseCase{"SELECT 'it''s :no' || :p FROM X", "SELECT 'it''s :no' || ? FROM X", {"p"}, {0}},
        ParseCase{"SELECT \"Col:x\", \"a\"\":b\" FROM T WHERE v = :v", "SELECT \"Col:x\", \"a\"\":b\" FROM T WHERE v = ?",
                  {"v"}, {0}},
        ParseCase{"SELECT 1 -- :nope 'x\nFROM T WHERE a = :a", "SELECT 1 -- :nope 'x\nFROM T WHERE a = ?", {"a"}, {0}},
        ParseCase{"/* :nope ' */ SELECT :b FROM T", "/* :nope ' */ SELECT ? FROM T", {"b"}, {0}},
        ParseCase{"SET X = :a + :B + :A", "SET X = ? + ? + ?", {"a", "B"}, {0, 1, 0}},
        ParseCase{"WHERE ID = :OLD_ID AND N = :Old_Nombre AND M = :NUEVO_1",
                  "WHERE ID = ? AND N = ? AND M = ?", {"OLD_ID", "Old_Nombre", "NUEVO_1"}, {0, 1, 2}},
        ParseCase{"VALUES (?, :x, ?)", "VALUES (?, ?, ?)", {"", "x", ""}, {0, 1, 2}},
        ParseCase{"SELECT a FROM T WHERE b = :1 OR c = : d", "SELECT a FROM T WHERE b = :1 OR c = : d", {}, {}},
        ParseCase{"SELECT ':a FROM T", "SELECT ':a FROM T", {}, {}},
        ParseCase{"SELECT 'año' FROM T WHERE n = :Año", "SELECT 'año' FROM T WHERE n = ?", {"Año"}, {0}}));

TEST(SqlStatementParams, ByNameByIndexAndMissing)
{
    SqlStatement st;
    // Four markers give three parameters, because :A on the last line is :a again.
    st.SetSQL({"UPDATE T SET A = :a,", "B = :b", "WHERE ID = :OLD_ID AND A <> :A"});
    ASSERT_EQ(st.ParamCount(), 3);
    EXPECT_EQ(st.ParamNames(), (QStringList{"a", "b", "OLD_ID"}));
    EXPECT_EQ(st.ParamIndex("OLD_id"), 2);
    st.Params(1).SetAsInteger(5);
    EXPECT_EQ(st.ParamByName("B").Value().toInt(), 5);
    EXPECT_TRUE(st.ParamByName("a").IsNull());
    try {
        st.ParamByName("NoExiste");
        FAIL() << "no error for a missing parameter";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(IsServerError(e));
        EXPECT_TRUE(e.Message().contains("NoExiste")) << e.Message().toStdString();
    }
    EXPECT_THROW(st.Param(3), EListError);

    // A value survives a change of another line; a name that leaves takes its value along.
    st.ParamByName("OLD_ID").SetAsInteger(9);
    // Changing the list in place must be enough for the names to be parsed again.
    st.SQL()[1] = "C = :c";
    EXPECT_EQ(st.ParamNames(), (QStringList{"a", "c", "OLD_ID"}));
    EXPECT_EQ(st.ParamByName("old_id").Value().toInt(), 9);
    EXPECT_TRUE(st.ParamByName("c").IsNull());

    // With parsing off, the colon names stay in the text as written.
    st.SetParamCheck(false);
    EXPECT_EQ(st.ParamCount(), 0);
    EXPECT_EQ(st.ProcessedSQL(), st.SQLText());
}
