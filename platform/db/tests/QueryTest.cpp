// Queries over an embedded Firebird database: fetching, parameters, cached updates applied
// and cancelled through UpdateSql, update failures, :OLD_ binding, master-detail refresh and
// the one-directional mode.

#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/UpdateSql.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qx;

namespace {

// The database is a fixture member, so it outlives the queries and statements that test bodies
// create with pointers to it and to its transaction.
class QueryTest : public ::testing::Test {
protected:
    test::TempDatabase tmp{QStringLiteral("dataset")};

    void SetUp() override
    {
        // Row 1 fills everything but the photo, row 2 leaves Nulls, and row 3 has a balance of 0,
        // which must stay distinct from Null.
        tmp.exec(QStringLiteral("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), "
                                "TIPO CHAR(3), SALDO NUMERIC(15,2), ALTA DATE, NOTAS BLOB SUB_TYPE TEXT, "
                                "FOTO BLOB)"));
        tmp.exec(QStringLiteral("CREATE TABLE TURNO (ID INTEGER NOT NULL, PACIENTE INTEGER, HORA VARCHAR(5))"));
        tmp.exec(QStringLiteral("INSERT INTO PACIENTE VALUES (1, 'Ana Pérez', 'A', 10.5, '2026/03/01', 'nota', NULL)"));
        tmp.exec(QStringLiteral("INSERT INTO PACIENTE VALUES (2, 'Bruno', 'B', NULL, NULL, NULL, NULL)"));
        tmp.exec(QStringLiteral("INSERT INTO PACIENTE VALUES (3, 'Carla', 'AB', 0, NULL, NULL, NULL)"));
        // Patient 1 gets two rows, patient 2 one and patient 3 none; the master-detail test counts
        // on exactly 2, 1 and 0.
        for (auto [id, p, h] : std::initializer_list<std::tuple<int, int, const char*>>{
                 {1, 1, "08:00"}, {2, 1, "09:00"}, {3, 2, "10:00"}})
            tmp.exec(QStringLiteral("INSERT INTO TURNO VALUES (%1, %2, '%3')").arg(id).arg(p).arg(QLatin1String(h)));
    }

    // Reads in the same transaction as the queries under test, so it also sees their uncommitted
    // statements. A count that stays 0 therefore means the change is still in the cache, not that
    // isolation hides it. The condition is pasted into the SQL as it stands, quotes included.
    int count(const QString& where)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM PACIENTE WHERE ") + where);
        st.ExecQuery();
        const int n = st.Field(0).AsInteger();
        st.Close();
        return n;
    }

    // A cached-updates query with its three statements, as entities set them up.
    void entity(Query& q, UpdateSql& abm)
    {
        q.SetName(QStringLiteral("Query"));
        q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOMBRE, TIPO, SALDO, ALTA, NOTAS, FOTO FROM PACIENTE"),
                              QStringLiteral("ORDER BY CODIGO")};
        q.SetCachedUpdates(true);
        // The key itself is among the columns set, so the row has to be found by :OLD_CODIGO; with
        // :CODIGO, a change from 1 to 11 would look for row 11. TIPO, SALDO and ALTA are not
        // written back by this statement.
        abm.ModifySQL() = QStringList{QStringLiteral("UPDATE PACIENTE SET CODIGO = :CODIGO, NOMBRE = :NOMBRE, "
                                                     "NOTAS = :NOTAS, FOTO = :FOTO"),
                                      QStringLiteral("WHERE CODIGO = :OLD_CODIGO")};
        // The lower-case :nombre here and :Old_codigo in the delete check that parameters meet
        // their fields without regard to case.
        abm.InsertSQL() = QStringList{QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE) VALUES (:CODIGO, :nombre)")};
        abm.DeleteSQL() = QStringList{QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = :Old_codigo")};
        q.SetUpdateObject(&abm);
    }
};

}  // namespace

TEST_F(QueryTest, FetchesTypedFieldsFromTheResult)
{
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT * FROM PACIENTE ORDER BY CODIGO")};
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    EXPECT_TRUE(q.DefaultFields());
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOMBRE")).AsString(), QStringLiteral("Ana Pérez"));
    // CHAR is told apart from VARCHAR because its values come padded to the declared length: the
    // stored 'A' reads as A and two blanks.
    EXPECT_EQ(q.FieldByName(QStringLiteral("TIPO")).DataType(), FieldType::FixedChar);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TIPO")).AsString(), QStringLiteral("A  "));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SALDO")).AsFloat(), 10.5);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ALTA")).AsDateTime(), EncodeDate(2026, 3, 1));
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOTAS")).DataType(), FieldType::Memo);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOTAS")).AsString(), QStringLiteral("nota"));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("CODIGO")).Required());
    q.Next();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("SALDO")).IsNull());
    // The search text ab has to match the padded, upper-case 'AB ' of row 3, so both case and
    // trailing blanks are disregarded. A hit also moves the cursor, which the next check relies
    // on.
    EXPECT_TRUE(q.Locate(QStringLiteral("TIPO"), Variant("ab"), LocateOption::CaseInsensitive));
    EXPECT_EQ(q.FieldByName(QStringLiteral("CODIGO")).AsInteger(), 3);
    EXPECT_FALSE(q.CanModify());  // neither cached updates nor an update object
    EXPECT_THROW(q.Edit(), EDataSetError);
    q.Close();
    EXPECT_EQ(q.FieldCount(), 0);  // generated fields go with the result
}

TEST_F(QueryTest, PersistentFieldsBindByNameAndMissingOnesFail)
{
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOMBRE FROM PACIENTE")};
    // A field created before opening makes the list persistent: the query selects two columns, but
    // FieldCount stays 1. The object is bound to its column rather than replaced, so the reference
    // taken here is still the field after Open.
    Field& nombre = q.CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40);
    nombre.SetDisplayLabel(QStringLiteral("Nombre"));
    q.Open();
    EXPECT_EQ(q.FieldCount(), 1);
    EXPECT_TRUE(q.HasPersistentFields());
    EXPECT_EQ(&q.FieldByName(QStringLiteral("nombre")), &nombre);
    q.Close();
    // No column of the result bears this name, so binding fails; Open must then throw and leave
    // the query closed, not half open.
    q.CreateField(QStringLiteral("INEXISTENTE"), FieldType::Integer);
    EXPECT_THROW(q.Open(), EDataSetError);
    EXPECT_FALSE(q.Active());
}

TEST_F(QueryTest, ParametersBindByNameAndRepeat)
{
    Query q(&tmp.db(), &tmp.tr());
    // The :no inside the literal is text, and :Desde and :desde are one parameter, hence a count
    // of 1. With the value 2 the range runs from 2 to 3 and finds two rows.
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO FROM PACIENTE WHERE CODIGO >= :Desde AND NOMBRE <> ':no' "),
                          QStringLiteral("AND CODIGO <= :desde + 1 ORDER BY CODIGO")};
    EXPECT_EQ(q.ParamCount(), 1);
    EXPECT_THROW(q.ParamByName(QStringLiteral("no")), EDatabaseError);
    q.ParamByName(QStringLiteral("DESDE")).SetAsInteger(2);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    Query other(&tmp.db(), &tmp.tr());
    other.SQL() = q.SQL();
    // The SQL has to be assigned first, since the parameters that receive the values come from its
    // text.
    other.AssignParamValues(q);
    other.Open();
    EXPECT_EQ(other.RecordCount(), 2);
}

TEST_F(QueryTest, CachedUpdatesApplyThroughUpdateSql)
{
    Query q(&tmp.db(), &tmp.tr());
    UpdateSql abm;
    entity(q, abm);
    q.Open();
    // Modify row 1 (including its key, so :OLD_CODIGO must find the old row), delete row 2,
    // insert row 9.
    q.Edit();
    q.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(11);
    q.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Ana María"));
    // The length must be given: the first byte is zero, and without it the array would end there
    // and be empty.
    q.FieldByName(QStringLiteral("FOTO")).SetAsBytes(QByteArray("\x00\x01\x02", 3));
    q.Post();
    // Post has closed the edit but sent nothing; the record is marked Modified and still knows the
    // key it was read with.
    EXPECT_EQ(q.RecordUpdateStatus(), UpdateStatus::Modified);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CODIGO")).OldValue(), Variant(1));
    q.Next();
    q.Delete();
    q.Append();
    q.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(9);
    q.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Nuevo"));
    q.Post();
    EXPECT_EQ(q.RecordUpdateStatus(), UpdateStatus::Inserted);
    EXPECT_EQ(count(QStringLiteral("CODIGO = 11")), 0);  // nothing reached the database yet
    EXPECT_TRUE(q.UpdatesPending());

    QStringList kinds;
    // While the handler runs, the data set stands on the record being applied, even a deleted one,
    // so CODIGO can be read here. The handler executes the statement itself and must report
    // Applied for the record to leave the cache.
    q.OnUpdateRecord = [&](DataSet& ds, UpdateKind k, UpdateAction& a) {
        kinds << QString::number(static_cast<int>(k)) + QLatin1Char(':') +
                     ds.FieldByName(QStringLiteral("CODIGO")).AsString();
        abm.Apply(k);
        a = UpdateAction::Applied;
    };
    q.ApplyUpdates();
    tmp.tr().CommitRetaining();
    // Kind and key of each change: 0 is the modification, already under its new key 11, 2 the
    // deletion of row 2, 1 the insertion of row 9. The changes come in row order, not grouped by
    // kind.
    EXPECT_EQ(kinds.join(QLatin1Char(',')), QStringLiteral("0:11,2:2,1:9"));
    EXPECT_FALSE(q.UpdatesPending());
    EXPECT_EQ(count(QStringLiteral("CODIGO = 11 AND NOMBRE = 'Ana María'")), 1);
    // Key 1 is gone because it became 11, key 2 because it was deleted.
    EXPECT_EQ(count(QStringLiteral("CODIGO IN (1, 2)")), 0);
    EXPECT_EQ(count(QStringLiteral("CODIGO = 9")), 1);
    q.Close();
    // Reopening reads the photo back from the table, so the comparison does not rest on the value
    // still held in memory.
    q.Open();
    ASSERT_TRUE(q.Locate(QStringLiteral("CODIGO"), 11));
    EXPECT_EQ(q.FieldByName(QStringLiteral("FOTO")).AsBytes(), QByteArray("\x00\x01\x02", 3));
}

TEST_F(QueryTest, CancelUpdatesRestoresTheRowsAsRead)
{
    Query q(&tmp.db(), &tmp.tr());
    UpdateSql abm;
    entity(q, abm);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Cambiado"));
    q.Post();
    q.Next();
    q.Delete();
    q.Append();
    q.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(50);
    q.Post();
    // One row deleted and one added: 3 - 1 + 1 is 3 again. The count is therefore the same before
    // and after the cancel, and it takes the list of names below to show that the rows came back.
    EXPECT_EQ(q.RecordCount(), 3);
    q.CancelUpdates();
    EXPECT_FALSE(q.UpdatesPending());
    EXPECT_EQ(q.RecordCount(), 3);
    q.First();
    QStringList names;
    for (; !q.Eof(); q.Next()) names << q.FieldByName(QStringLiteral("NOMBRE")).AsString();
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("Ana Pérez,Bruno,Carla"));
}

TEST_F(QueryTest, UpdateFailedWhenNoRowIsTouchedAndNothingIsMarkedApplied)
{
    Query q(&tmp.db(), &tmp.tr());
    UpdateSql abm;
    entity(q, abm);
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("X"));
    q.Post();
    tmp.exec(QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = 1"));  // the row went away meanwhile
    // With no OnUpdateRecord handler, the query applies the change through its update object
    // itself. The UPDATE runs without a server error but matches no row, and that alone has to
    // count as a failure.
    try {
        q.ApplyUpdates();
        FAIL() << "an update touching no row must fail";
    } catch (const EUpdateFailed& e) {
        EXPECT_EQ(e.Kind(), UpdateKind::Modify);
        EXPECT_EQ(e.RowsAffected(), 0);
    }
    // The failed change stays in the cache with its status, so it can be applied again or
    // cancelled.
    EXPECT_TRUE(q.UpdatesPending());
    EXPECT_EQ(q.RecordUpdateStatus(), UpdateStatus::Modified);

    // The update-error handler decides: abort stops silently and keeps the change cached.
    int errors = 0;
    // A handler replaces the exception with its own decision: with Abort, the caller gets the
    // Abort exception in place of EUpdateFailed.
    q.OnUpdateError = [&](DataSet&, const Exception&, UpdateKind, UpdateAction& a) {
        ++errors;
        a = UpdateAction::Abort;
    };
    EXPECT_THROW(q.ApplyUpdates(), Abort);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(q.UpdatesPending());
    // Skip lets ApplyUpdates return normally although this record was not written, so a caller has
    // to ask UpdatesPending to learn whether everything was saved.
    q.OnUpdateError = [](DataSet&, const Exception&, UpdateKind, UpdateAction& a) { a = UpdateAction::Skip; };
    q.ApplyUpdates();
    EXPECT_TRUE(q.UpdatesPending());  // skipped, still cached
}

TEST_F(QueryTest, OldParametersTakeTheValuesAsRead)
{
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOMBRE FROM PACIENTE ORDER BY CODIGO")};
    UpdateSql u;
    // One statement uses the new and the old value of the same field: 'Sra. ' joined to 'Ana
    // Pérez' gives 'Sra. Ana Pérez'. If :OLD_ took the edited value, the WHERE would find no row.
    u.ModifySQL() = QStringList{QStringLiteral("UPDATE PACIENTE SET NOMBRE = :Nombre || :old_NOMBRE"),
                                QStringLiteral("WHERE CODIGO = :OLD_CODIGO AND NOMBRE = :Old_Nombre")};
    q.SetUpdateObject(&u);  // no cache: posting applies at once
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Sra. "));
    q.Post();
    EXPECT_EQ(count(QStringLiteral("NOMBRE = 'Sra. Ana Pérez'")), 1);
    // Applied on posting, the record counts as unmodified again, with nothing left to send.
    EXPECT_EQ(q.RecordUpdateStatus(), UpdateStatus::Unmodified);
}

TEST_F(QueryTest, DetailFollowsTheMasterRow)
{
    Query master(&tmp.db(), &tmp.tr());
    master.SQL() = QStringList{QStringLiteral("SELECT CODIGO FROM PACIENTE ORDER BY CODIGO")};
    DataSource src(&master);
    Query detail(&tmp.db(), &tmp.tr());
    // The parameter carries the name of a master field, and that name makes the link; no value is
    // assigned here.
    detail.SQL() = QStringList{QStringLiteral("SELECT ID, HORA FROM TURNO WHERE PACIENTE = :CODIGO ORDER BY ID")};
    detail.SetDataSource(&src);
    int opens = 0;
    // Counts the openings, so that the test can tell a single refresh from several.
    detail.AfterOpen = [&](DataSet&) { ++opens; };
    // The master is opened first, so that the detail finds a current row to take CODIGO from.
    master.Open();
    detail.Open();
    EXPECT_EQ(detail.RecordCount(), 2);
    ASSERT_EQ(detail.MasterLinkFields().size(), 1u);
    EXPECT_EQ(detail.MasterLinkFields()[0]->FieldName(), QStringLiteral("CODIGO"));
    // Moving the master is enough: the detail runs again with CODIGO 2 and holds the one row at
    // 10:00.
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("HORA")).AsString(), QStringLiteral("10:00"));
    master.Next();
    EXPECT_TRUE(detail.IsEmpty());
    const int before = opens;
    // Between the two calls the master may move any number of times; the detail catches up once,
    // in EnableControls, hence exactly one more opening.
    master.DisableControls();
    master.First();
    EXPECT_TRUE(detail.IsEmpty());  // controls disabled: the detail has not heard yet
    master.EnableControls();
    EXPECT_EQ(detail.RecordCount(), 2);
    EXPECT_EQ(opens, before + 1);
    // An assigned parameter no longer follows the master.
    detail.ParamByName(QStringLiteral("CODIGO")).SetAsInteger(2);
    detail.Close();
    detail.Open();
    master.Next();
    master.Next();
    // The master now stands on patient 3, who has no rows in TURNO. The one row left belongs to
    // patient 2, the assigned value; a detail still following would be empty.
    EXPECT_EQ(detail.RecordCount(), 1);
}

TEST_F(QueryTest, OneDirectionalKeepsOnlyTheCurrentRow)
{
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO FROM PACIENTE ORDER BY CODIGO")};
    q.SetUnidirectional(true);
    q.Open();
    QList<int> seen;
    for (; !q.Eof(); q.Next()) seen << q.FieldByName(QStringLiteral("CODIGO")).AsInteger();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
    // The bound is 1 rather than an exact figure, since the loop has run past the end and the last
    // row may or may not be kept there.
    EXPECT_LE(q.RecordCount(), 1);
    // Rows already passed are not held, so there is nothing to step back to.
    EXPECT_THROW(q.Prior(), EDataSetError);
}

TEST_F(QueryTest, MemTableCopiesAQueryThroughItsProvider)
{
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOMBRE, NOTAS FROM PACIENTE ORDER BY CODIGO")};
    MemTable copy;
    copy.SetProvider(&q);
    // Opening the copy opens the provider, takes over its rows and closes it. The memo texts must
    // be copied in that time too, as the NOTAS check below shows.
    copy.Open();
    EXPECT_FALSE(q.Active());  // opened for the copy, closed again
    EXPECT_EQ(copy.RecordCount(), 3);
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NOTAS")).AsString(), QStringLiteral("nota"));
    copy.Edit();
    copy.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Sólo en memoria"));
    copy.Post();
    // The edit is counted as a change of the copy alone; the table is not touched.
    EXPECT_EQ(copy.ChangeCount(), 1);
    EXPECT_EQ(count(QStringLiteral("NOMBRE = 'Sólo en memoria'")), 0);
}

TEST_F(QueryTest, BlobsAreReadWhenFirstUsedAlsoAfterTheTransactionEnds)
{
    // At 100,000 bytes the photo exceeds the 65,535 that one blob segment can hold, so it has to
    // be written and read in several pieces.
    const QByteArray photo(100000, '\x7f');
    {
        // The inner block destroys the statement before the transaction is committed.
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("UPDATE PACIENTE SET FOTO = :F, NOTAS = :N WHERE CODIGO = 2"));
        st.ParamByName(QStringLiteral("F")).SetAsBlob(photo);
        st.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("texto largo: ñandú"));
        st.ExecQuery();
    }
    tmp.tr().Commit();
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOTAS, FOTO FROM PACIENTE ORDER BY CODIGO")};
    q.Open();
    // The rows hold blob ids only; the cursor's transaction may end before the contents are read.
    tmp.tr().Commit();
    // Row 2 has both blobs, row 1 just the memo and row 3 neither. A Null memo reads as an empty
    // text, while IsNull for the photo must be right before its contents are fetched.
    struct Row {
        int codigo;
        QString notas;
        bool fotoNull;
    } expected[] = {{1, "nota", true}, {2, QStringLiteral("texto largo: ñandú"), false}, {3, "", true}};
    for (const Row& r : expected) {
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(QStringLiteral("CODIGO")).AsInteger(), r.codigo);
        EXPECT_EQ(q.FieldByName(QStringLiteral("NOTAS")).AsString(), r.notas) << r.codigo;
        EXPECT_EQ(q.FieldByName(QStringLiteral("FOTO")).IsNull(), r.fotoNull) << r.codigo;
        if (!r.fotoNull) {
            EXPECT_EQ(q.FieldByName(QStringLiteral("FOTO")).AsBytes(), photo);
        }
        q.Next();
    }
    // A read value stays with the row: the second read needs no transaction.
    q.First();
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("FOTO")).AsBytes().size(), photo.size());
}

TEST_F(QueryTest, TextsComeBackWhateverTheirLengthAndAccents)
{
    // Accents at the start, at a word's edge and at the end, long runs of plain letters, an
    // empty text, a Null, a padded CHAR and a text larger than a quarter of an arena block.
    const QString big = QString(20000, QLatin1Char('a')) + QStringLiteral("ñ");
    // An empty QVariant stands for Null. The tipo texts are written out to three characters
    // because CHAR(3) comes back padded; accented ones also count as three characters, though they
    // may take more bytes.
    const struct {
        int id;
        QVariant nombre;
        QString tipo;
    } cases[] = {{10, QStringLiteral("Ñandú"), QStringLiteral("Ñ  ")},
                 {11, QStringLiteral("abcdefgé"), QStringLiteral("AB ")},
                 {12, QStringLiteral("abcdefghijklmnopqrstuvwxyzáéíóú"), QStringLiteral("ÁÉÍ")},
                 {13, QString(), QStringLiteral("   ")},
                 {14, QVariant(), QStringLiteral("X  ")},
                 {15, big, QStringLiteral("Z  ")}};
    // NOMBRE holds 40 characters, so the long text of 20,001 needs a column of its own.
    tmp.exec(QStringLiteral("ALTER TABLE PACIENTE ADD LARGO VARCHAR(21000)"));
    for (const auto& c : cases) {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE, TIPO, LARGO) VALUES (:C, :N, :T, :L)"));
        st.ParamByName(QStringLiteral("C")).SetAsInteger(c.id);
        const QString text = c.nombre.toString();
        if (c.nombre.isNull()) {
            st.ParamByName(QStringLiteral("N")).SetNull();
            st.ParamByName(QStringLiteral("L")).SetNull();
        } else {
            // The first 40 characters go to NOMBRE and the whole text to LARGO. Just case 15 is
            // really cut; case 12, the next longest, has 31.
            st.ParamByName(QStringLiteral("N")).SetAsString(text.left(40));
            st.ParamByName(QStringLiteral("L")).SetAsString(text);
        }
        st.ParamByName(QStringLiteral("T")).SetAsString(c.tipo);
        st.ExecQuery();
    }
    // Enough rows to fill several blocks of the record arena.
    tmp.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 100; BEGIN WHILE (I < 3100) DO BEGIN "
                            "INSERT INTO PACIENTE (CODIGO, NOMBRE, TIPO, LARGO) VALUES (:I, 'Paciente número ' || :I, 'P', "
                            "'Ñ' || LPAD('', 60, 'x') || :I); I = I + 1; END END"));
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{QStringLiteral("SELECT CODIGO, NOMBRE, TIPO, LARGO FROM PACIENTE ORDER BY CODIGO")};
    q.Open();
    // Three rows from SetUp, six cases and the 3,000 of the block.
    EXPECT_EQ(q.RecordCount(), 3 + 6 + 3000);
    for (const auto& c : cases) {
        ASSERT_TRUE(q.Locate(QStringLiteral("CODIGO"), Variant(c.id))) << c.id;
        EXPECT_EQ(q.FieldByName(QStringLiteral("NOMBRE")).IsNull(), c.nombre.isNull()) << c.id;
        EXPECT_EQ(q.FieldByName(QStringLiteral("NOMBRE")).AsString(), c.nombre.toString().left(40)) << c.id;
        EXPECT_EQ(q.FieldByName(QStringLiteral("LARGO")).AsString(), c.nombre.toString()) << c.id;
        EXPECT_EQ(q.FieldByName(QStringLiteral("TIPO")).AsString(), c.tipo) << c.id;
    }
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOMBRE")).AsString(), QStringLiteral("Paciente número 3099"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("LARGO")).AsString(), QStringLiteral("Ñ") + QString(60, QLatin1Char('x')) + QStringLiteral("3099"));
}

TEST_F(QueryTest, NumbersAndDatesMatchTheStatementsOwnReading)
{
    // Every common numeric and date type, at its edges, scaled and not, and Null: the query's
    // records must hold what SqlStatement reads from the same row.
    tmp.exec(QStringLiteral("CREATE TABLE N (ID INTEGER NOT NULL, S SMALLINT, I INTEGER, B BIGINT, N2 NUMERIC(15,2), "
                            "N9 NUMERIC(9,2), DP DOUBLE PRECISION, D DATE, TS TIMESTAMP)"));
    // Row 1 takes the lowest integers and negative scaled values, row 2 the highest integers and
    // small fractions, row 3 zeros and the outermost dates.
    tmp.exec(QStringLiteral("INSERT INTO N VALUES (1, -32768, -2147483648, -9223372036854775808, -12345678901.23, "
                            "-1234567.89, -1.5e300, '1899-12-29', '1899-12-29 18:00:00')"));
    tmp.exec(QStringLiteral("INSERT INTO N VALUES (2, 32767, 2147483647, 9223372036854775807, 0.01, 0.05, 2.5e-300, "
                            "'2026-03-01', '2026-03-01 23:59:59.9999')"));
    tmp.exec(QStringLiteral("INSERT INTO N VALUES (3, 0, 0, 0, 0, 0, 0, '0001-01-01', '9999-12-31 00:00:00.0001')"));
    tmp.exec(QStringLiteral("INSERT INTO N (ID) VALUES (4)"));
    const QString sql = QStringLiteral("SELECT * FROM N ORDER BY ID");
    Query q(&tmp.db(), &tmp.tr());
    q.SQL() = QStringList{sql};
    q.Open();
    ASSERT_EQ(q.RecordCount(), 4);
    // The statement reads the same SQL in step with the query, both ordered by ID, so column c of
    // one is column c of the other. The row count checked above keeps the query from ending first.
    SqlStatement st(&tmp.db(), &tmp.tr());
    st.SetSQLText(sql);
    st.ExecQuery();
    for (int row = 1; !st.Eof(); st.Next(), q.Next(), ++row) {
        for (int c = 0; c < st.FieldCount(); ++c) {
            const Field& f = q.Fields(c);
            SCOPED_TRACE(QStringLiteral("row %1, %2").arg(row).arg(f.FieldName()).toStdString());
            EXPECT_EQ(f.IsNull(), st.Field(c).IsNull());
            if (f.IsNull()) continue;
            // The field's type picks the getter used on both sides. Comparisons are exact,
            // floating-point ones included, so a conversion that differs in the last bit fails.
            switch (f.DataType()) {
            case FieldType::SmallInt:
            case FieldType::Integer: EXPECT_EQ(f.AsInteger(), st.Field(c).AsInteger()); break;
            // Compared as 64-bit integers, since a double cannot hold 9223372036854775807 exactly
            // and would round it up by one.
            case FieldType::LargeInt: EXPECT_EQ(f.AsLargeInt(), st.Field(c).AsInt64()); break;
            case FieldType::Float: EXPECT_EQ(f.AsFloat(), st.Field(c).AsFloat()); break;
            default: EXPECT_EQ(f.AsDateTime(), st.Field(c).AsDateTime()); break;
            }
        }
    }
    EXPECT_EQ(q.FieldByName(QStringLiteral("S")).DataType(), FieldType::SmallInt);
    EXPECT_EQ(q.FieldByName(QStringLiteral("TS")).DataType(), FieldType::DateTime);
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N2")).AsFloat(), -12345678901.23);
    EXPECT_EQ(q.FieldByName(QStringLiteral("B")).AsLargeInt(), std::numeric_limits<qint64>::min());
    // The whole part is the day and the fraction the time of day, added away from zero: 29
    // December 1899 is day -1 and 18:00 is 0.75, which gives -1.75. Plain arithmetic on the time
    // line would give -0.25.
    EXPECT_EQ(q.FieldByName(QStringLiteral("TS")).AsDateTime(), -1.75);  // a day and a quarter before the origin
}
