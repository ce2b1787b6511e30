#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace qx;

TEST(Database, CreateQueryDrop)
{
    QString path;
    {
        test::TempDatabase tmp;
        path = tmp.path();
        ASSERT_TRUE(tmp.db().Connected());
        ASSERT_TRUE(QFile::exists(path));
        tmp.exec("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40))");
        SqlStatement ins(&tmp.db());
        ins.SetSQL({"INSERT INTO T (ID, NOMBRE)", "VALUES (:Id, :Nombre)"});
        ins.ParamByName("id").SetAsInteger(1);
        ins.ParamByName("NOMBRE").SetAsString("Peña");
        ins.ExecQuery();
        EXPECT_EQ(ins.RowsAffected(), 1);
        SqlStatement sel(&tmp.db());
        sel.SetSQLText("SELECT ID, NOMBRE FROM T");
        sel.ExecQuery();
        ASSERT_FALSE(sel.Eof());
        EXPECT_EQ(sel.Field(0).AsInteger(), 1);
        EXPECT_EQ(sel.FieldByName("nombre").AsString(), QString("Peña"));
        EXPECT_FALSE(sel.Next());
        EXPECT_TRUE(sel.Eof());
    }
    EXPECT_FALSE(QFile::exists(path));
}
