// In-memory tables: filters and indexes as tables of cases, clone cursors sharing rows,
// the change log, master-detail and structure copied from another dataset.

#include "platform/db/DataSource.h"
#include "platform/db/FilterExpression.h"
#include "platform/db/MemTable.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Debtors as the statements module keeps them: integer, float, date-time and text columns.
void fill(MemTable& t)
{
    t.SetName(QStringLiteral("CDSDeudores"));
    t.AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
    t.AddFieldDef(QStringLiteral("SALDO"), FieldType::Float);
    t.AddFieldDef(QStringLiteral("FECHA"), FieldType::DateTime);
    t.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 60);
    t.AddFieldDef(QStringLiteral("TIPO"), FieldType::FixedChar, 3);
    t.CreateDataSet();
    // A fecha of 0 and a null nombre mean that the field is not set, which leaves it Null. A
    // date-time is a sum: the date plus the time of day.
    struct Row {
        int codigo;
        double saldo;
        TDateTime fecha;
        const char* nombre;
        const char* tipo;
    };
    // The expected results below rest on these rows. Rows 1 and 5 tie on SALDO and FECHA, row 4
    // has Null in FECHA and NOMBRE, "bruno" is in lower case to tell the two text orders apart,
    // and "O'Brien" needs a doubled quote in filters.
    const Row rows[] = {
        {1, 100.0, EncodeDate(2026, 1, 10), "Ana", "A"},
        {2, -50.5, EncodeDate(2026, 2, 1) + EncodeTime(9, 30, 0), "O'Brien", "B"},
        {3, 0.0, EncodeDate(2025, 12, 31), "bruno", "A"},
        {4, 250.0, 0, nullptr, "C"},
        {5, 100.0, EncodeDate(2026, 1, 10), "Carla", "B"},
    };
    for (const Row& r : rows) {
        t.Append();
        t.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(r.codigo);
        t.FieldByName(QStringLiteral("SALDO")).SetAsFloat(r.saldo);
        if (r.fecha != 0) t.FieldByName(QStringLiteral("FECHA")).SetAsDateTime(r.fecha);
        if (r.nombre) t.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString::fromUtf8(r.nombre));
        t.FieldByName(QStringLiteral("TIPO")).SetAsString(QString::fromLatin1(r.tipo));
        t.Post();
    }
    // Makes the five rows the starting state. Otherwise the appends would stay in the change log
    // and spoil the change counts and the change index in the tests below.
    t.MergeChangeLog();
    t.First();
}

// Lists CODIGO for the visible rows in their current order, such as "2,3", or an empty string when
// there are none. It walks the cursor of the table itself and then puts it back, so a test can
// call it halfway without losing its place.
QString codes(DataSet& t)
{
    QStringList out;
    const Bookmark b = t.GetBookmark();
    t.DisableControls();
    for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName(QStringLiteral("CODIGO")).AsString();
    if (t.BookmarkValid(b)) t.GotoBookmark(b);
    t.EnableControls();
    return out.join(QLatin1Char(','));
}

}  // namespace

TEST(MemTableFilter, ExpressionsSelectTheExpectedRows)
{
    struct Case {
        const char* filter;
        const char* expected;
    };
    // Field names and keywords ignore letter case, but compared text does not. Row 4 shows how
    // Null behaves: its empty FECHA does not pass "FECHA < '01/01/2026'", which leaves row 3
    // alone. Dates are read both as year/month/day and in the form with the year last, and a date
    // without time means midnight. An empty filter lets all rows through.
    const Case cases[] = {
        {"CODIGO = 2", "2"},
        {"(CODIGO > 1) AND (CODIGO <= 3)", "2,3"},
        {"codigo <> 1 and saldo >= 100", "4,5"},
        {"SALDO < 0 OR CODIGO = 5", "2,5"},
        {"(NOMBRE = 'O''Brien')", "2"},
        {"NOMBRE LIKE 'C%'", "5"},
        {"NOMBRE LIKE '_runo'", "3"},
        {"NOMBRE IS NULL", "4"},
        {"NOMBRE IS NOT NULL AND (TIPO = 'A')", "1,3"},  // CHAR padding does not decide
        {"FECHA = '2026/01/10'", "1,5"},
        {"FECHA >= '2026/02/01 09:30:00'", "2"},
        {"FECHA < '01/01/2026'", "3"},
        {"NOMBRE = 'ana'", ""},  // comparisons keep letter case
        {"((CODIGO = 1) OR (CODIGO = 3)) AND (SALDO > 50)", "1"},
        {"", "1,2,3,4,5"},
    };
    for (const Case& c : cases) {
        // A new table for each case, so no filter or cursor position carries over.
        MemTable t;
        fill(t);
        t.SetFilter(QString::fromUtf8(c.filter));
        t.SetFiltered(true);
        EXPECT_EQ(codes(t), QString::fromLatin1(c.expected)) << c.filter;
    }
}

TEST(MemTableFilter, BadExpressionsGiveSpanishErrorsAndKeepTheOldFilter)
{
    const char* bad[] = {"CODIGO = ", "CODIGO == 1", "(CODIGO = 1", "NOEXISTE = 1", "NOMBRE = 'sin cerrar",
                         "CODIGO = 'x'", "CODIGO IS 1", "CODIGO = 1 AND", "CODIGO ~ 1", "= 1"};
    for (const char* f : bad) {
        MemTable t;
        fill(t);
        // A working filter is switched on first, so each bad text is checked as soon as it is set.
        // The failed call must leave both the old text and its rows, 4 and 5, in place.
        t.SetFilter(QStringLiteral("CODIGO > 3"));
        t.SetFiltered(true);
        try {
            t.SetFilter(QString::fromUtf8(f));
            // ADD_FAILURE does not return as FAIL would, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << f;
        } catch (const EDataSetError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Filtro no válido"))) << e.Message().toStdString();
        }
        EXPECT_EQ(t.Filter(), QStringLiteral("CODIGO > 3")) << f;
        EXPECT_EQ(codes(t), QStringLiteral("4,5")) << f;
    }
    MemTable t;
    fill(t);
    t.SetFilter(QStringLiteral("NOEXISTE = 1"));  // not filtered yet: checked when switched on
    // The failed switch must leave the table unfiltered, with all five rows showing.
    EXPECT_THROW(t.SetFiltered(true), EDataSetError);
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(codes(t), QStringLiteral("1,2,3,4,5"));
}

// Typed search texts reach LIKE with any number of '%': each match must stay quick on long
// values, whatever the answer.
TEST(MemTableFilter, LikePatternsMatchRightAndQuickly)
{
    // Forty equal letters without a "b" are the hard case: a matcher that tried every way of
    // sharing them among the "%" signs would need a huge number of steps before saying no.
    const QString longA = QString(40, QLatin1Char('a'));
    const QString longText = QString(20000, QLatin1Char('a')) + QStringLiteral("b");
    struct Case {
        QString text;
        QString pattern;
        bool ci;
        bool expected;
    };
    // Besides the long texts, these cover the edges. Six "_" do not fit the five letters of
    // "Carla", an empty text matches "%" but not "_", and a run of "%" counts as one. In "abcabd"
    // the first "ab" is a false start, so "%abd" must try again further on. "mississippi" has two
    // "ss", so a pattern asking for three fails. The last case needs case folding beyond ASCII.
    const Case cases[] = {
        {longA, QStringLiteral("%a%a%a%a%a%a%a%a%b"), false, false},
        {longA, QStringLiteral("%a%a%a%a%a%a%a%a%a%b"), false, false},
        {longA + QStringLiteral("b"), QStringLiteral("%a%a%a%a%a%a%a%a%a%b"), false, true},
        {longText, QStringLiteral("%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%c"), false, false},
        {longText, QStringLiteral("%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b"), false, true},
        {longText, QStringLiteral("%A%_%A%B"), true, true},
        {longText, QStringLiteral("%A%_%A%B"), false, false},
        {longText, QString(5000, QLatin1Char('%')) + QStringLiteral("ab"), false, true},
        {QStringLiteral("Carla"), QStringLiteral("C%a"), false, true},
        {QStringLiteral("Carla"), QStringLiteral("C%l"), false, false},
        {QStringLiteral("Carla"), QStringLiteral("%ar%"), false, true},
        {QStringLiteral("Carla"), QStringLiteral("_a%_"), false, true},
        {QStringLiteral("Carla"), QStringLiteral("______"), false, false},
        {QStringLiteral("Carla"), QStringLiteral("%"), false, true},
        {QString(), QStringLiteral("%"), false, true},
        {QString(), QStringLiteral("_"), false, false},
        {QStringLiteral("abcabd"), QStringLiteral("%abd"), false, true},
        {QStringLiteral("abcab"), QStringLiteral("%ab%c"), false, false},
        {QStringLiteral("mississippi"), QStringLiteral("%iss%ipp%"), false, true},
        {QStringLiteral("mississippi"), QStringLiteral("m%ss%ss%ss%"), false, false},
        {QStringLiteral("ÁNGEL"), QStringLiteral("ángel"), true, true},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        // The pattern is cut to 60 characters in the message, as one of them starts with 5000 "%"
        // signs.
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.ci), c.expected) << c.pattern.left(60).toStdString();
        EXPECT_LT(timer.elapsed(), 500) << c.pattern.left(60).toStdString();
    }

    // The same through a filter on an in-memory table.
    MemTable t;
    t.AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
    t.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 200);
    t.CreateDataSet();
    for (int i = 1; i <= 50; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(i);
        // Row 7 alone ends in "b", so the other 49 rows are all slow misses for a pattern that
        // ends in "%b".
        t.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString(150, QLatin1Char('a')) + (i == 7 ? QStringLiteral("b") : QString()));
        t.Post();
    }
    QElapsedTimer timer;
    timer.start();
    t.SetFilter(QStringLiteral("NOMBRE LIKE '%a%a%a%a%a%a%a%a%a%a%a%a%b'"));
    t.SetFiltered(true);
    EXPECT_EQ(codes(t), QStringLiteral("7"));
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(MemTableIndexes, NamedIndexesOrderTheRows)
{
    struct Case {
        const char* fields;
        const char* desc;
        bool caseInsensitive;
        const char* expected;
    };
    // Ties keep the order of entry: SALDO gives 1 before 5, and still does when SALDO is
    // descending. Only a second key changes that, as with CODIGO descending, which puts 5 before
    // 1. Case-sensitive text puts "bruno" after "O'Brien", since capitals sort before small
    // letters; ignoring case moves it between "Ana" and "Carla".
    const Case cases[] = {
        {"SALDO", "", false, "2,3,1,5,4"},
        {"SALDO;CODIGO", "CODIGO", false, "2,3,5,1,4"},
        {"SALDO", "SALDO", false, "4,1,5,3,2"},
        {"NOMBRE", "", false, "4,1,5,2,3"},   // Null first, then case-sensitive text
        {"NOMBRE", "", true, "4,1,3,5,2"},
        {"FECHA;CODIGO", "", false, "4,3,1,5,2"},
    };
    for (const Case& c : cases) {
        MemTable t;
        fill(t);
        t.AddIndex(QStringLiteral("ix"), QString::fromLatin1(c.fields), QString::fromLatin1(c.desc), c.caseInsensitive);
        t.SetIndexName(QStringLiteral("ix"));
        EXPECT_EQ(codes(t), QString::fromLatin1(c.expected)) << c.fields << " desc " << c.desc;
        // Gives back the key fields alone, without the descending ones being marked.
        EXPECT_EQ(t.IndexFieldNames(), QString::fromLatin1(c.fields));
    }
}

TEST(MemTableIndexes, ReservedNamesEditsAndTheChangeIndex)
{
    MemTable t;
    fill(t);
    // The built-in orders can be neither replaced nor deleted under their reserved names.
    for (const QString& n : {MemTable::PrimaryKey, MemTable::DefaultOrder, MemTable::ChangeIndex}) {
        EXPECT_THROW(t.AddIndex(n, QStringLiteral("CODIGO")), EDataSetError) << n.toStdString();
        EXPECT_THROW(t.DeleteIndex(n), EDataSetError) << n.toStdString();
    }
    EXPECT_THROW(t.SetIndexName(QStringLiteral("nada")), EDataSetError);
    t.AddIndex(QStringLiteral("ixSaldo"), QStringLiteral("SALDO"), QStringLiteral("SALDO"));
    // Index names ignore letter case, so this one clashes with "ixSaldo" although its fields
    // differ.
    EXPECT_THROW(t.AddIndex(QStringLiteral("ixsaldo"), QStringLiteral("CODIGO")), EDataSetError);
    t.SetIndexName(QStringLiteral("ixSaldo"));
    // An edited row moves to its place in the order and the cursor follows it.
    ASSERT_TRUE(t.Locate(QStringLiteral("CODIGO"), 2));
    t.Edit();
    // The index is descending, so 999 beats 250 and moves row 2 to the top, where RecNo is 1.
    t.FieldByName(QStringLiteral("SALDO")).SetAsFloat(999);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("CODIGO")).AsInteger(), 2);
    EXPECT_EQ(t.RecNo(), 1);
    // This index shows just the rows with logged changes. The log was emptied in fill, so row 2 is
    // the one left.
    t.SetIndexName(MemTable::ChangeIndex);
    EXPECT_EQ(codes(t), QStringLiteral("2"));
    t.SetIndexName(MemTable::DefaultOrder);
    EXPECT_EQ(codes(t), QStringLiteral("1,2,3,4,5"));
    // The table is back on the default order by now, so the index being deleted is not in use.
    t.DeleteIndex(QStringLiteral("ixSaldo"));
    EXPECT_FALSE(t.HasIndex(QStringLiteral("ixSaldo")));
}

// Clones work on the same rows and change log, while index, filter and position belong to each
// cursor.
TEST(MemTableClones, ClonesShareRowsAndKeepTheirOwnCursor)
{
    MemTable a;
    fill(a);
    a.AddIndex(QStringLiteral("ixNombre"), QStringLiteral("NOMBRE"));
    a.SetIndexName(QStringLiteral("ixNombre"));
    a.SetFilter(QStringLiteral("CODIGO > 1"));
    a.SetFiltered(true);

    MemTable kept, plain;
    // With true the clone takes over the index and filter of the source. With false it starts in
    // the default order with all rows.
    kept.CloneCursor(a, true);
    plain.CloneCursor(a, false);
    EXPECT_EQ(codes(kept), codes(a));
    EXPECT_EQ(codes(plain), QStringLiteral("1,2,3,4,5"));

    // A change through one cursor is seen by the others; their positions stay their own.
    plain.Last();
    ASSERT_TRUE(a.Locate(QStringLiteral("CODIGO"), 3));
    a.Edit();
    a.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Zoe"));
    a.Post();
    EXPECT_EQ(plain.FieldByName(QStringLiteral("CODIGO")).AsInteger(), 5);
    // Two steps from the first row lead to CODIGO 3 in the default order of this cursor, which is
    // the row edited through the other one.
    plain.First();
    plain.Next();
    plain.Next();
    EXPECT_EQ(plain.FieldByName(QStringLiteral("NOMBRE")).AsString(), QStringLiteral("Zoe"));
    // "Zoe" sorts after "O'Brien" just as "bruno" did, so the order by name stays 4,5,2,3 after
    // the edit.
    EXPECT_EQ(codes(kept), QStringLiteral("4,5,2,3"));
    plain.Append();
    plain.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(6);
    plain.Post();
    EXPECT_EQ(a.RecordCount(), 5);  // 2..6 pass the filter
    // One edit through a and one append through plain: the third cursor counts both, as the log is
    // shared.
    EXPECT_EQ(kept.ChangeCount(), 2);
    // Closing the first cursor leaves the rows with the clones.
    a.Close();
    EXPECT_EQ(plain.RecordCount(), 6);
}

TEST(MemTableChanges, LogChangesOnAndOff)
{
    MemTable t;
    fill(t);
    // The cursor is on row 1, where fill left it. Row 1 is edited and row 2 deleted, which makes
    // two logged changes.
    t.Edit();
    t.FieldByName(QStringLiteral("SALDO")).SetAsFloat(1);
    t.Post();
    t.Next();
    t.Delete();
    EXPECT_EQ(t.ChangeCount(), 2);
    t.CancelUpdates();
    // Undoing the changes must bring the deleted row back to its old place, not to the end.
    EXPECT_EQ(codes(t), QStringLiteral("1,2,3,4,5"));
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("SALDO")).AsFloat(), 100.0);
    // With the log off an edit becomes part of the starting state at once, so the count stays 0
    // and the row does not report itself as modified.
    t.SetLogChanges(false);
    t.Edit();
    t.FieldByName(QStringLiteral("SALDO")).SetAsFloat(1);
    t.Post();
    EXPECT_EQ(t.ChangeCount(), 0);
    EXPECT_EQ(t.RecordUpdateStatus(), UpdateStatus::Unmodified);
}

TEST(MemTableMaster, DetailShowsTheMasterRowsChildren)
{
    MemTable master;
    fill(master);
    DataSource src(&master);
    MemTable detail;
    detail.AddFieldDef(QStringLiteral("DEUDOR"), FieldType::Integer);
    detail.AddFieldDef(QStringLiteral("ITEM"), FieldType::Integer);
    detail.CreateDataSet();
    // Pairs of DEUDOR and ITEM, entered out of order. Debtor 1 has two items, 2 and 3 have one
    // each, and 4 has none.
    for (auto [d, i] : std::initializer_list<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {3, 1}}) {
        detail.Append();
        detail.FieldByName(QStringLiteral("DEUDOR")).SetAsInteger(d);
        detail.FieldByName(QStringLiteral("ITEM")).SetAsInteger(i);
        detail.Post();
    }
    // The master field CODIGO is matched with the leading field of the active index, DEUDOR;
    // nothing else links the two names. The second field orders the children, and being descending
    // it gives "2,1" for debtor 1.
    detail.AddIndex(QStringLiteral("ixPadre"), QStringLiteral("DEUDOR;ITEM"), QStringLiteral("ITEM"));
    detail.SetIndexName(QStringLiteral("ixPadre"));
    detail.SetMasterSource(&src);
    detail.SetMasterFields(QStringLiteral("CODIGO"));
    // Reads the detail through its own cursor. Moving the master is enough to change the result,
    // with no refresh in between.
    auto items = [&] {
        QStringList out;
        for (detail.First(); !detail.Eof(); detail.Next()) out << detail.FieldByName(QStringLiteral("ITEM")).AsString();
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(items(), QStringLiteral("2,1"));
    master.Next();
    EXPECT_EQ(items(), QStringLiteral("1"));
    master.Next();
    master.Next();  // 4: no children
    EXPECT_TRUE(detail.IsEmpty());
    // Without a master the detail is no longer restricted, and all four rows come back.
    detail.SetMasterSource(nullptr);
    EXPECT_EQ(detail.RecordCount(), 4);
}

TEST(MemTableStructure, CopiesFieldsWithTheirSettingsAndHandlers)
{
    MemTable source;
    source.AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
    source.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 40);
    Field& c = source.CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
    c.SetDisplayLabel(QStringLiteral("Código"));
    c.SetRequired(true);
    c.SetName(QStringLiteral("QueryCODIGO"));
    source.CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetVisible(false);
    // Calculated, with no field definition behind it: its value comes from OnCalcFields and not
    // from stored data.
    Field& calc = source.CreateField(QStringLiteral("DOBLE"), FieldType::Integer, 0, FieldKind::Calculated);
    int validated = 0;
    c.OnValidate = [&](Field&) { ++validated; };
    source.CreateDataSet();

    MemTable copy;
    // The copy gets its whole structure from here, so this must come before CreateDataSet. Field
    // handlers come along too, which the validation count below proves.
    copy.CopyFieldsFrom(source);
    // Set on the copy itself, as the source has no such handler to pass on.
    copy.OnCalcFields = [&](DataSet& ds) {
        ds.FieldByName(QStringLiteral("DOBLE")).SetAsInteger(2 * ds.FieldByName(QStringLiteral("CODIGO")).AsInteger());
    };
    copy.CreateDataSet();
    ASSERT_EQ(copy.FieldCount(), 3);
    Field& cc = copy.FieldByName(QStringLiteral("CODIGO"));
    EXPECT_EQ(cc.DisplayLabel(), QStringLiteral("Código"));
    EXPECT_EQ(cc.Name(), QStringLiteral("QueryCODIGO"));
    EXPECT_TRUE(cc.Required());
    EXPECT_FALSE(copy.FieldByName(QStringLiteral("NOMBRE")).Visible());
    EXPECT_TRUE(copy.FieldByName(QStringLiteral("DOBLE")).Calculated());
    copy.Append();
    cc.SetAsInteger(21);
    // Validation runs when the value is set, before Post, and through the handler that was given
    // to the source field.
    EXPECT_EQ(validated, 1);
    copy.Post();
    // Twice the 21 entered above. The calculated field has its value once the row is posted.
    EXPECT_EQ(copy.FieldByName(QStringLiteral("DOBLE")).AsInteger(), 42);
    (void)calc;
}
