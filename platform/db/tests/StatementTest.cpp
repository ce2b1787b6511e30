/*
 * Runs statements against a scratch Firebird database and checks what comes back: converted
 * values, column metadata, bound parameters, blobs, encodings, server errors, cursor state and
 * transaction ends. The fixture gives each test its own database and one statement, `st`, in the
 * default transaction. Tables are made with tmp.exec, which commits retaining, while rows written
 * through `st` stay in the open transaction, where later statements already see them. `st` is
 * reused within a test, so the fields of one result have to be read before the next text is run.
 */
#include "platform/core/Exceptions.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qx;

namespace {

// `st` takes the address of the database inside `tmp`, so `tmp` has to stay declared first.
// Destruction goes the other way round: the statement is gone before the database is dropped.
class Statement : public ::testing::Test {
protected:
    test::TempDatabase tmp;
    SqlStatement st{&tmp.db()};

    // After a SELECT the first row is already current, so callers read Field() straight away
    // without calling Next().
    void run(const QString& sql)
    {
        st.SetSQLText(sql);
        st.ExecQuery();
    }
    // Uses its own statement so that the text and cursor of `st` are left alone. It runs in the
    // default transaction and therefore also counts rows not yet committed there. COUNT(*) gives
    // one row even for an empty table, so Field(0) can be read without testing Eof().
    int count(const QString& table)
    {
        SqlStatement c(&tmp.db());
        c.SetSQL({"SELECT COUNT(*) FROM ", table});
        c.ExecQuery();
        return c.Field(0).AsInteger();
    }
};

}  // namespace

TEST_F(Statement, TypesRoundTripWithMetadata)
{
    tmp.exec("CREATE TABLE V (ID INTEGER NOT NULL, S SMALLINT, B BIGINT, N NUMERIC(15,2), D DECIMAL(9,3), "
             "F FLOAT, DP DOUBLE PRECISION, C CHAR(5), VC VARCHAR(20), DT DATE, TM TIME, TS TIMESTAMP, "
             "BO BOOLEAN, NV INTEGER)");
    st.SetSQL({"INSERT INTO V (ID, S, B, N, D, F, DP, C, VC, DT, TM, TS, BO, NV)",
               "VALUES (:ID, :S, :B, :N, :D, :F, :DP, :C, :VC, :DT, :TM, :TS, :BO, :NV)"});
    // A TDateTime holds the day in its whole part and the time in its fraction, so adding a date
    // and a time gives the moment. A leap day and 250 ms make a lost day or lost fraction show.
    const TDateTime ts = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 250);
    st.ParamByName("ID").SetAsInteger(1);
    st.ParamByName("S").SetAsInteger(-123);
    st.ParamByName("B").SetAsInt64(9'000'000'000'123LL);
    st.ParamByName("N").SetAsDouble(1234567.895);  // rounds to cents on the server
    st.ParamByName("D").SetAsString("-12.5");       // the server converts text
    st.ParamByName("F").SetAsDouble(0.5);
    st.ParamByName("DP").SetAsDouble(1.0 / 3);
    st.ParamByName("C").SetAsString("ab");
    st.ParamByName("VC").SetAsInteger(42);
    st.ParamByName("DT").SetAsDateTime(ts);         // time part dropped by the column
    st.ParamByName("TM").SetAsDateTime(ts);         // day dropped
    st.ParamByName("TS").SetAsDateTime(ts);
    st.ParamByName("BO").SetAsBoolean(true);
    st.ParamByName("NV").SetNull();
    st.ExecQuery();
    EXPECT_EQ(st.RowsAffected(), 1);

    run("SELECT ID, S, B, N, D, F, DP, C, VC, DT, TM, TS, BO, NV, N * 2 AS DOBLE FROM V");
    ASSERT_FALSE(st.Eof());
    EXPECT_EQ(st.Field(0).AsInteger(), 1);
    EXPECT_EQ(st.Field(1).AsInteger(), -123);
    EXPECT_EQ(st.Field(2).AsInt64(), 9'000'000'000'123LL);
    EXPECT_DOUBLE_EQ(st.Field(3).AsFloat(), 1234567.90);
    // The fraction is cut, not rounded: 1234567.90 reads as 1234567.
    EXPECT_EQ(st.Field(3).AsInteger(), 1234567);
    EXPECT_EQ(st.Field(3).AsVariant().type(), VarType::Double);
    EXPECT_DOUBLE_EQ(st.Field(4).AsFloat(), -12.5);
    EXPECT_DOUBLE_EQ(st.Field(5).AsFloat(), 0.5);
    EXPECT_DOUBLE_EQ(st.Field(6).AsFloat(), 1.0 / 3);
    EXPECT_EQ(st.Field(7).AsString(), QString("ab   ")) << "CHAR keeps the padding";
    EXPECT_EQ(st.Field(8).AsString(), QString("42"));
    EXPECT_DOUBLE_EQ(st.Field(9).AsDateTime(), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(st.Field(10).AsDateTime(), EncodeTime(13, 45, 10, 250), 1e-9);
    EXPECT_NEAR(st.Field(11).AsDateTime(), ts, 1e-9);
    EXPECT_EQ(st.Field(11).AsVariant().type(), VarType::DateTime);
    EXPECT_TRUE(st.Field(12).AsBoolean());
    EXPECT_TRUE(st.Field(13).IsNull());
    // A NULL converts to 0 and to an empty string instead of throwing, so only IsNull() tells it
    // from a stored 0 or ''.
    EXPECT_EQ(st.Field(13).AsInteger(), 0);
    EXPECT_EQ(st.Field(13).AsString(), QString());
    EXPECT_TRUE(st.Field(13).AsVariant().isNull());
    EXPECT_FALSE(st.Field(0).IsNull());

    // The scale is a power of ten on an integer: NUMERIC(15,2) is kept in 8 bytes with scale -2,
    // DECIMAL(9,3) in 4 bytes with scale -3. Text sizes are the declared lengths, without the
    // length prefix of a VARCHAR. Only ID was declared NOT NULL.
    struct Meta {
        int index;
        const char* name;
        SqlFieldType type;
        int size, scale;
        bool nullable;
    } metas[] = {
        {0, "ID", SqlFieldType::Integer, 4, 0, false},  {1, "S", SqlFieldType::SmallInt, 2, 0, true},
        {3, "N", SqlFieldType::BigInt, 8, -2, true},    {4, "D", SqlFieldType::Integer, 4, -3, true},
        {5, "F", SqlFieldType::Float, 4, 0, true},      {7, "C", SqlFieldType::Text, 5, 0, true},
        {8, "VC", SqlFieldType::VarText, 20, 0, true},  {9, "DT", SqlFieldType::Date, 4, 0, true},
        {11, "TS", SqlFieldType::Timestamp, 8, 0, true}, {12, "BO", SqlFieldType::Boolean, 1, 0, true},
    };
    for (const Meta& m : metas) {
        const SqlField f = st.Field(m.index);
        EXPECT_EQ(f.Name(), QString(m.name));
        EXPECT_EQ(f.AliasName(), QString(m.name));
        EXPECT_EQ(f.RelationName(), QString("V"));
        EXPECT_EQ(f.Type(), m.type) << m.name;
        EXPECT_EQ(f.Size(), m.size) << m.name;
        EXPECT_EQ(f.Scale(), m.scale) << m.name;
        EXPECT_EQ(f.Nullable(), m.nullable) << m.name;
    }
    // Names are found whatever their case: the server folds the unquoted alias to DOBLE and
    // "doble" still reaches it. A computed column belongs to no table, so its relation name is
    // empty.
    const SqlField doble = st.FieldByName("doble");
    EXPECT_EQ(doble.AliasName(), QString("DOBLE"));
    EXPECT_EQ(doble.RelationName(), QString());
    EXPECT_DOUBLE_EQ(doble.AsFloat(), 2469135.80);
    EXPECT_THROW(st.FieldByName("NOEXISTE"), EDatabaseError);
    // The SELECT has 15 columns, so 14 is the last valid index. A bad index and an unknown name
    // raise different exception types.
    EXPECT_THROW(st.Field(15), EListError);
    EXPECT_FALSE(st.Next());
    EXPECT_THROW(st.Field(0).AsInteger(), EDatabaseError) << "no current row after the end";
}

TEST_F(Statement, DatesBeforeOriginAndAtMidnight)
{
    tmp.exec("CREATE TABLE D (TS TIMESTAMP)");
    // Covers a negative day, the origin itself, noon, Firebird's own day zero (1858-11-17) and a
    // time just short of midnight.
    const TDateTime values[] = {-1.25, 0, 0.5, EncodeDate(1858, 11, 17), EncodeDate(2099, 12, 31) + 0.99999999};
    for (TDateTime v : values) {
        run("DELETE FROM D");
        st.SetSQLText("INSERT INTO D VALUES (:TS)");
        st.ParamByName("TS").SetAsDateTime(v);
        st.ExecQuery();
        run("SELECT TS, CAST(TS AS VARCHAR(30)) FROM D");
        // A TIMESTAMP counts ten-thousandths of a second, and a day has 86400 * 10000 = 864e6 of
        // them, so the expectation is rounded to that grid. In the last value, 0.99999999 of a day
        // is 863999991.36 units; it becomes 863999991, which is 23:59:59.9991 and still the same
        // day.
        const double expected = std::round(v * 864e6) / 864e6;
        EXPECT_NEAR(st.Field(0).AsDateTime(), expected, 2e-9) << st.Field(1).AsString().toStdString();
    }
    run("SELECT CAST('1899-12-29 06:00' AS TIMESTAMP) FROM RDB$DATABASE");
    // Before the origin the fraction still counts forward from midnight: -1.25 is day -1 at 06:00,
    // not a day and a quarter back from 1899-12-30, which would be 18:00 on the 28th.
    EXPECT_DOUBLE_EQ(st.Field(0).AsDateTime(), -1.25);
}

TEST_F(Statement, GeneratorsInSelectAndInsert)
{
    tmp.exec("CREATE GENERATOR scCliente");
    tmp.exec("CREATE SEQUENCE SQ_OTRO");
    tmp.exec("CREATE TABLE CLIENTE (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(30))");
    // The generator name and the step are lines of their own, at index 1 and 3, so that each can
    // be replaced below without rebuilding the text.
    st.SetSQL({"SELECT GEN_ID(", "scCliente", ",", "10", ") FROM RDB$DATABASE"});
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInt64(), 10);
    // Changing a line is enough for the next ExecQuery to run the new text. The generator stood at
    // 10, so a step of 5 gives 15; SQ_OTRO then starts from its own zero and gives 5.
    st.SQL()[3] = "5";
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 15);
    st.SQL()[1] = "SQ_OTRO";
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 5);

    SqlStatement ins(&tmp.db());
    ins.SetSQLText("INSERT INTO CLIENTE (ID, NOMBRE) VALUES (GEN_ID(scCliente, 1), :Nombre)");
    ins.ParamByName("Nombre").SetAsString("Uno");
    ins.ExecQuery();
    ins.ParamByName("Nombre").SetAsString("Dos");
    ins.ExecQuery();
    // A step of 0 reads the generator without moving it: 15 from above plus one for each of the
    // two inserts is 17.
    run("SELECT GEN_ID(scCliente, 0) FROM RDB$DATABASE");
    EXPECT_EQ(st.Field(0).AsInteger(), 17);
    run("SELECT MAX(ID), COUNT(*) FROM CLIENTE");
    EXPECT_EQ(st.Field(0).AsInteger(), 17);
    EXPECT_EQ(st.Field(1).AsInteger(), 2);

    // A singleton result without a cursor: one row, then the end.
    run("INSERT INTO CLIENTE (ID, NOMBRE) VALUES (GEN_ID(scCliente, 1), 'Tres') RETURNING ID, NOMBRE");
    ASSERT_FALSE(st.Eof());
    EXPECT_EQ(st.Field(0).AsInteger(), 18);
    EXPECT_EQ(st.FieldByName("NOMBRE").AsString(), QString("Tres"));
    // With RETURNING the statement yields a row and still reports the row it inserted.
    EXPECT_EQ(st.RowsAffected(), 1);
    EXPECT_FALSE(st.Next());
    EXPECT_TRUE(st.Eof());
}

TEST_F(Statement, RepeatedNameBindsEverywhereAndOldNames)
{
    tmp.exec("CREATE TABLE P (ID INTEGER, A INTEGER, B INTEGER)");
    run("INSERT INTO P VALUES (1, 10, 10)");
    run("INSERT INTO P VALUES (2, 10, 20)");
    // The two uses of :A share one parameter, so there are three, not four, and setting "a" fills
    // both places: A becomes 7 and B becomes 8. Names match in any case. Both rows have A = 10, so
    // it is OLD_ID that narrows the update to one.
    st.SetSQL({"UPDATE P SET A = :A, B = :A + 1", "WHERE ID = :OLD_ID AND A = :Old_A"});
    ASSERT_EQ(st.ParamCount(), 3);
    st.ParamByName("a").SetAsInteger(7);
    st.ParamByName("OLD_ID").SetAsInteger(2);
    st.ParamByName("OLD_A").SetAsInteger(10);
    st.ExecQuery();
    EXPECT_EQ(st.RowsAffected(), 1);
    run("SELECT A, B FROM P WHERE ID = 2");
    EXPECT_EQ(st.Field(0).AsInteger(), 7);
    EXPECT_EQ(st.Field(1).AsInteger(), 8);
    run("UPDATE P SET A = A + 1");
    EXPECT_EQ(st.RowsAffected(), 2);
    run("DELETE FROM P WHERE ID = 99");
    EXPECT_EQ(st.RowsAffected(), 0);
}

TEST_F(Statement, ParamCheckOffSendsColonsAsWritten)
{
    tmp.exec("CREATE TABLE G (ID INTEGER)");
    // In the trigger body :x is a PSQL variable. With the check on it would be taken for a
    // parameter of the statement, and the trigger source would no longer reach the server as
    // written.
    st.SetParamCheck(false);
    st.SetSQL({"CREATE TRIGGER G_BI FOR G BEFORE INSERT AS", "DECLARE VARIABLE x INTEGER;", "BEGIN",
               "  x = 5;", "  NEW.ID = NEW.ID + :x;", "END"});
    st.ExecQuery();
    // The trigger takes effect on commit; retaining keeps the transaction active for the insert
    // that follows.
    tmp.tr().CommitRetaining();
    st.SetParamCheck(true);
    // A bare ? has no name and is reached by its index. The row reads back as 1 + 5 = 6, which
    // shows that the trigger ran.
    st.SetSQLText("INSERT INTO G VALUES (?)");
    ASSERT_EQ(st.ParamCount(), 1);
    st.Params(0).SetAsInteger(1);
    st.ExecQuery();
    run("SELECT ID FROM G");
    EXPECT_EQ(st.Field(0).AsInteger(), 6);
}

TEST_F(Statement, BlobsTextAndBinaryAbove64K)
{
    tmp.exec("CREATE TABLE B (ID INTEGER, T BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)");
    QString text;
    // Grows past 200,000 characters, so the blob cannot travel in a single segment, whose length
    // is limited to 64K. The accented letters are all in Latin-1, the connection's character set.
    for (int i = 0; text.size() < 200'000; ++i) text += QString("Línea %1: año, señal, ÁÉÍÓÚ ü ç ß ÿ\n").arg(i);
    QByteArray bin(150'000, Qt::Uninitialized);
    // Since 7 is odd, every block of 256 bytes holds each byte value once, zero included. Adding i
    // / 256 shifts the next block: byte 0 is 0 and byte 256 is 1, so swapping neighbouring blocks
    // would be noticed.
    for (int i = 0; i < bin.size(); ++i) bin[i] = char((i * 7 + i / 256) & 0xFF);

    st.SetSQLText("INSERT INTO B VALUES (:ID, :T, :BIN)");
    st.ParamByName("ID").SetAsInteger(1);
    st.ParamByName("T").SetAsString(text);
    st.ParamByName("BIN").SetAsBlob(bin);
    st.ExecQuery();
    st.ParamByName("ID").SetAsInteger(2);
    // An empty text is stored as an empty blob, not as NULL; the second row is checked for that
    // difference against BIN, which is NULL.
    st.ParamByName("T").SetAsString("");
    st.ParamByName("BIN").SetNull();
    st.ExecQuery();
    tmp.tr().CommitRetaining();

    run("SELECT ID, T, BIN FROM B ORDER BY ID");
    ASSERT_FALSE(st.Eof());
    // Both columns report the type Blob; only IsTextBlob() tells them apart. It also matches what
    // AsVariant() holds: a string for T, bytes for BIN.
    EXPECT_TRUE(st.Field(1).IsTextBlob());
    EXPECT_FALSE(st.Field(2).IsTextBlob());
    EXPECT_EQ(st.Field(1).Type(), SqlFieldType::Blob);
    EXPECT_EQ(st.Field(1).AsString(), text);
    EXPECT_EQ(st.Field(1).AsVariant().toString(), text);
    EXPECT_EQ(st.Field(2).AsBlob(), bin);
    EXPECT_EQ(st.Field(2).AsVariant().toBytes(), bin);
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.Field(1).AsString(), QString());
    EXPECT_FALSE(st.Field(1).IsNull());
    EXPECT_TRUE(st.Field(2).IsNull());
    EXPECT_TRUE(st.Field(2).AsBlob().isEmpty());

    // The length is asked of the server, so bytes lost on writing could not be hidden by a
    // matching loss on reading.
    run("SELECT OCTET_LENGTH(BIN) FROM B WHERE ID = 1");
    EXPECT_EQ(st.Field(0).AsInteger(), bin.size());
}

TEST_F(Statement, Latin1RoundTripAndCharactersOutsideIt)
{
    tmp.exec("CREATE TABLE L (ID INTEGER, TXT VARCHAR(300), C CHAR(3))");
    QString all;
    // Latin-1 codes equal the first 256 Unicode code points, so each number is its own character.
    // From 0x20 to 0xFF without 0x7F there are 223, which fits VARCHAR(300).
    for (int c = 0x20; c <= 0xFF; ++c)
        if (c != 0x7F) all += QChar(c);
    st.SetSQLText("INSERT INTO L (ID, TXT, C) VALUES (:ID, :TXT, :C)");
    st.ParamByName("ID").SetAsInteger(1);
    st.ParamByName("TXT").SetAsString(all);
    st.ParamByName("C").SetAsString("ñ");
    st.ExecQuery();
    run("SELECT TXT, C, OCTET_LENGTH(TXT) FROM L");
    EXPECT_EQ(st.Field(0).AsString(), all);
    EXPECT_EQ(st.Field(1).AsString(), QString("ñ  "));
    EXPECT_EQ(st.Field(2).AsInteger(), all.size()) << "one byte per character";

    st.SetSQLText("SELECT ID FROM L WHERE TXT = 'Ñandú'");
    st.ExecQuery();  // Latin-1 literal in the text is fine
    EXPECT_TRUE(st.Eof());

    st.SetSQLText("INSERT INTO L (ID, TXT) VALUES (:ID, :Texto)");
    st.ParamByName("ID").SetAsInteger(2);
    st.ParamByName("Texto").SetAsString("Precio 10 €");
    // The euro sign is U+20AC, beyond 0xFF, so the value has no Latin-1 form. Setting it is
    // accepted; ExecQuery throws, and the message has to name the character, its code point and
    // the parameter.
    try {
        st.ExecQuery();
        FAIL() << "a non Latin-1 character was sent";
    } catch (const EEncodingError& e) {
        EXPECT_TRUE(e.Message().contains("€")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("Texto")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("U+20AC")) << e.Message().toStdString();
    }
    // The same rule holds for the statement text, not just for bound values.
    st.SetSQLText("SELECT 'ok ✓' FROM RDB$DATABASE");
    EXPECT_THROW(st.ExecQuery(), EEncodingError);
    EXPECT_EQ(count("L"), 1) << "nothing written by the failed insert";
}

TEST_F(Statement, ServerErrorsCarryCodesAndTextWithoutValues)
{
    st.SetSQLText("SELEC 1 FROM RDB$DATABASE");
    try {
        st.ExecQuery();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.SqlCode(), -104);
        EXPECT_EQ(e.GdsCode(), gds::dsql_error);
        EXPECT_TRUE(e.ServerText().contains("Token unknown")) << e.ServerText().toStdString();
        EXPECT_TRUE(e.ServerText().contains("SELEC")) << e.ServerText().toStdString();
        EXPECT_EQ(e.Statement(), QString("SELEC 1 FROM RDB$DATABASE"));
        EXPECT_EQ(e.Message(), e.ServerText());
    }

    tmp.exec("CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, CLAVE VARCHAR(20))");
    st.SetSQL({"INSERT INTO U (ID, CLAVE)", "VALUES (:ID, :Clave)"});
    st.ParamByName("ID").SetAsInteger(1);
    st.ParamByName("Clave").SetAsString("secreto");
    st.ExecQuery();
    // The parameters keep their values after a run, so executing again inserts ID 1 a second time
    // and breaks the primary key.
    try {
        st.ExecQuery();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.HasGdsCode(gds::unique_key_violation)) << e.ServerText().toStdString();
        EXPECT_EQ(e.SqlCode(), -803);
        // Statement() gives the text as written, its lines joined by newlines and with parameter
        // names in place of the bound values.
        EXPECT_EQ(e.Statement(), QString("INSERT INTO U (ID, CLAVE)\nVALUES (:ID, :Clave)"));
        EXPECT_FALSE(e.Statement().contains("secreto"));
    }

    st.SetSQLText("SELECT * FROM NOEXISTE");
    try {
        st.ExecQuery();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.SqlCode(), -204);
        EXPECT_TRUE(e.ServerText().contains("NOEXISTE"));
    }
}

TEST_F(Statement, FirstRecordPositioningAndLineReplacement)
{
    tmp.exec("CREATE TABLE R (ID INTEGER)");
    for (int i = 1; i <= 3; ++i) run(QString("INSERT INTO R VALUES (%1)").arg(i));
    st.SetSQL({"SELECT ID FROM R", "ORDER BY ID"});
    // Ends the transaction so that Prepare() below really runs without one.
    tmp.tr().Commit();
    st.Prepare();  // no transaction needed to prepare
    EXPECT_EQ(st.FieldCount(), 1);
    EXPECT_EQ(st.StatementType(), SqlStatementType::Select);
    tmp.tr().StartTransaction();
    // Without the move to the first record, ExecQuery only opens the cursor: nothing is fetched,
    // RecordCount() is 0 and the first Next() brings row 1.
    st.SetGoToFirstRecordOnExecute(false);
    st.ExecQuery();
    EXPECT_TRUE(st.Open());
    EXPECT_FALSE(st.Eof());
    EXPECT_EQ(st.RecordCount(), 0);
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.Field(0).AsInteger(), 1);
    st.SetGoToFirstRecordOnExecute(true);
    // Replacing a line discards the prepared statement at once, even with the earlier cursor still
    // open; ExecQuery prepares the new text.
    st.SQL()[1] = "ORDER BY ID DESC";
    EXPECT_FALSE(st.Prepared());
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 3);
    EXPECT_TRUE(st.Bof());
    // Starts at 1 because ExecQuery has already fetched the first row; two more calls to Next()
    // succeed. RecordCount() counts rows fetched so far, so it reaches 3 only at the end.
    int seen = 1;
    while (st.Next()) ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(st.RecordCount(), 3);
    st.Close();
    EXPECT_FALSE(st.Open());
    EXPECT_TRUE(st.Prepared());

    run("SELECT ID FROM R WHERE ID > 10");
    EXPECT_TRUE(st.Eof());
    EXPECT_FALSE(st.Next());
}

TEST_F(Statement, RetainingKeepsCursorOpenCommitClosesIt)
{
    tmp.exec("CREATE TABLE C (ID INTEGER)");
    SqlStatement ins(&tmp.db());
    ins.SetSQLText("INSERT INTO C VALUES (:ID)");
    for (int i = 1; i <= 10; ++i) {
        ins.ParamByName("ID").SetAsInteger(i);
        ins.ExecQuery();
    }
    tmp.tr().CommitRetaining();
    st.SetSQLText("SELECT ID FROM C ORDER BY ID");
    st.ExecQuery();
    // ExecQuery stands on row 1, so two steps lead to row 3.
    ASSERT_TRUE(st.Next());
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.Field(0).AsInteger(), 3);

    // The cursor has to survive both kinds of retaining end, going on to 4 after the commit and to
    // 5 after the rollback.
    ins.ParamByName("ID").SetAsInteger(100);
    ins.ExecQuery();
    tmp.tr().CommitRetaining();
    ASSERT_TRUE(st.Open());
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.Field(0).AsInteger(), 4);
    ins.ParamByName("ID").SetAsInteger(200);
    ins.ExecQuery();
    tmp.tr().RollbackRetaining();
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.Field(0).AsInteger(), 5);

    int ends = 0;
    bool cursorOpenAtEnd = false;
    // The handler refers to local variables, while the transaction lives on in the fixture. It is
    // removed before the test returns, and the last Rollback, which no longer raises `ends`, shows
    // that it is gone.
    const int handler = tmp.tr().AddEndHandler([&] {
        ++ends;
        cursorOpenAtEnd = st.Open();
    });
    tmp.tr().CommitRetaining();
    EXPECT_EQ(ends, 0) << "retaining does not end the transaction";
    tmp.tr().Commit();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(cursorOpenAtEnd) << "handlers run before the cursors close";
    EXPECT_FALSE(st.Open());
    // A cursor closed by the commit behaves like one at its end: Next() returns false and does not
    // throw.
    EXPECT_TRUE(st.Eof());
    EXPECT_FALSE(st.Next());
    tmp.tr().StartTransaction();
    EXPECT_EQ(count("C"), 11) << "100 kept, 200 rolled back";
    tmp.tr().RemoveEndHandler(handler);
    tmp.tr().Rollback();
    EXPECT_EQ(ends, 1);
}

TEST_F(Statement, TransactionGuardAndDefaultAction)
{
    tmp.exec("CREATE TABLE T (ID INTEGER)");
    tmp.tr().Commit();
    Transaction& tr = tmp.tr();
    {
        TransactionGuard guard(tr);
        run("INSERT INTO T VALUES (1)");
    }  // not told to commit
    EXPECT_FALSE(tr.Active());
    {
        TransactionGuard guard(tmp.db());  // the default transaction
        run("INSERT INTO T VALUES (2)");
        guard.commit();
    }
    EXPECT_FALSE(tr.Active());
    tr.StartTransaction();
    {
        TransactionGuard guard(tr);  // found active: keeps it
        run("INSERT INTO T VALUES (3)");
        guard.commit();
    }
    ASSERT_TRUE(tr.Active());
    try {
        // The guard is destroyed while the exception unwinds, before the catch block is entered.
        // It undoes row 4 but leaves the transaction it found active.
        TransactionGuard guard(tr);
        run("INSERT INTO T VALUES (4)");
        throw std::runtime_error("falla");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(tr.Active());
    run("SELECT LIST(ID) FROM (SELECT ID FROM T ORDER BY ID)");
    // Rows 1 and 4 were left without commit() and are gone; 2 and 3 stay.
    EXPECT_EQ(st.Field(0).AsString(), QString("2,3"));

    {
        // Declared before the statement, so the statement is destroyed first and the transaction
        // then ends, still active, by its default action.
        Transaction scoped(&tmp.db());
        scoped.StartTransaction();
        SqlStatement ins(&tmp.db(), &scoped);
        ins.SetSQLText("INSERT INTO T VALUES (5)");
        ins.ExecQuery();
    }  // default action: rollback
    {
        Transaction scoped(&tmp.db());
        scoped.SetDefaultAction(TransactionAction::Commit);
        scoped.StartTransaction();
        SqlStatement ins(&tmp.db(), &scoped);
        ins.SetSQLText("INSERT INTO T VALUES (6)");
        ins.ExecQuery();
    }
    tr.Commit();
    tr.StartTransaction();
    run("SELECT LIST(ID) FROM (SELECT ID FROM T ORDER BY ID)");
    // Row 5 went with the default rollback; row 6 was kept by the default action set to Commit.
    EXPECT_EQ(st.Field(0).AsString(), QString("2,3,6"));

    Transaction idle(&tmp.db());
    SqlStatement orphan(&tmp.db(), &idle);
    orphan.SetSQLText("SELECT 1 FROM RDB$DATABASE");
    // ExecQuery does not start a transaction by itself. Ending an idle transaction or starting an
    // active one is an error too.
    EXPECT_THROW(orphan.ExecQuery(), EDatabaseError);
    EXPECT_THROW(idle.Commit(), EDatabaseError);
    EXPECT_THROW(tr.StartTransaction(), EDatabaseError);
}

TEST_F(Statement, ScaledNumbersReadExactly)
{
    // The three precisions are stored in 2, 4 and 8 bytes, so each literal passes through every
    // width of scaled integer.
    tmp.exec("CREATE TABLE M (S NUMERIC(4,2), L NUMERIC(9,2), B NUMERIC(18,4))");
    struct Case {
        const char* literal;
        double value;
        qint64 whole;  // truncated toward zero
    } cases[] = {{"0.07", 0.07, 0}, {"7.00", 7.0, 7}, {"12.34", 12.34, 12}, {"-0.01", -0.01, 0},
                 {"-1.99", -1.99, -1},  {"99.99", 99.99, 99}, {"0.29", 0.29, 0}};
    for (const Case& c : cases) {
        run("DELETE FROM M");
        run(QString("INSERT INTO M VALUES (%1, %1, %1)").arg(c.literal));
        run("SELECT S, L, B FROM M");
        for (int i = 0; i < 3; ++i) {
            // Compared exactly, without tolerance. 0.29 is stored as 29 with scale -2, and 29 /
            // 100 in doubles is the very value the literal 0.29 has. As whole numbers, -1.99 gives
            // -1, not -2.
            EXPECT_EQ(st.Field(i).AsFloat(), c.value) << c.literal << " column " << i;
            EXPECT_EQ(st.Field(i).AsInt64(), c.whole) << c.literal << " column " << i;
            EXPECT_EQ(st.Field(i).AsVariant().toDouble(), c.value) << c.literal;
        }
    }
}

TEST_F(Statement, OptionalFilterParameterAndNullParams)
{
    tmp.exec("CREATE TABLE F (ID INTEGER, NOMBRE VARCHAR(20))");
    run("INSERT INTO F VALUES (1, 'Ana')");
    run("INSERT INTO F VALUES (2, 'Luis')");
    run("INSERT INTO F VALUES (3, NULL)");
    // One parameter fills both places. When it is Null the first condition holds for all 3 rows;
    // with 'Luis' only row 2 matches, as comparing the NULL name in row 3 is not true.
    st.SetSQL({"SELECT COUNT(*) FROM F", "WHERE (:Nombre IS NULL OR NOMBRE = :Nombre)"});
    st.ParamByName("Nombre").SetNull();
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 3);
    st.ParamByName("Nombre").SetAsString("Luis");
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 1);
    st.ParamByName("Nombre").SetValue(Variant());  // unassigned binds Null
    st.ExecQuery();
    EXPECT_EQ(st.Field(0).AsInteger(), 3);

    st.SetSQLText("UPDATE F SET NOMBRE = :N WHERE ID = :ID");
    st.ParamByName("ID").SetValue(Variant(1));
    st.ParamByName("N").SetValue(Variant::Null());
    st.ExecQuery();
    EXPECT_EQ(st.RowsAffected(), 1);
    // Row 3 was NULL from the start and row 1 has just been set to it.
    run("SELECT COUNT(*) FROM F WHERE NOMBRE IS NULL");
    EXPECT_EQ(st.Field(0).AsInteger(), 2);
}
