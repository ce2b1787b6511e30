// State machine, event order, fields, bookmarks, locate and data links of the dataset base,
// exercised through a standalone in-memory table.

#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"
#include "platform/db/RecordStore.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qx;

// Drives in-memory tables through edits, moves, searches and links, then checks the state,
// position, values and event order that result. Many tests start from a new Fixture: three rows,
// the cursor on the first, and an event log that is still empty. Tests that need other columns
// build their own MemTable, and the last test exercises the row builder alone. The printers that
// follow let a failed comparison show Qt text in readable form; they sit in Qt's namespace because
// googletest finds them by argument type.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }
inline void PrintTo(const QStringList& s, std::ostream* os) { *os << s.join(QStringLiteral(", ")).toStdString(); }
QT_END_NAMESPACE

namespace {

// A small table of patients with an event recorder wired to every dataset event.
struct Fixture {
    MemTable t;
    QStringList log;

    // Fills the rows before any handler is attached, so set-up leaves no entries in the log. ALTA
    // is never assigned and stays NULL in all three rows, which the search for a NULL value relies
    // on.
    Fixture()
    {
        t.SetName(QStringLiteral("Pacientes"));
        t.AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
        t.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 40);
        t.AddFieldDef(QStringLiteral("ALTA"), FieldType::Date);
        t.CreateDataSet();
        for (auto [c, n] : std::initializer_list<std::pair<int, const char*>>{{1, "Ana"}, {2, "Bruno"}, {3, "Carla"}}) {
            t.Append();
            t.FieldByName(QStringLiteral("CODIGO")).SetAsInteger(c);
            t.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString::fromUtf8(n));
            t.Post();
        }
        t.MergeChangeLog();
        t.First();
        // Each handler keeps a pointer to this Fixture, so a Fixture must not be copied or moved
        // once built. The name is kept as a bare pointer too, which works because the callers pass
        // literals.
        auto rec = [this](const char* name) { return [this, name](DataSet&) { log << QString::fromLatin1(name); }; };
        t.BeforeOpen = rec("BeforeOpen");
        t.AfterOpen = rec("AfterOpen");
        t.BeforeClose = rec("BeforeClose");
        t.AfterClose = rec("AfterClose");
        t.BeforeInsert = rec("BeforeInsert");
        t.AfterInsert = rec("AfterInsert");
        t.BeforeEdit = rec("BeforeEdit");
        t.AfterEdit = rec("AfterEdit");
        t.BeforePost = rec("BeforePost");
        t.AfterPost = rec("AfterPost");
        t.BeforeCancel = rec("BeforeCancel");
        t.AfterCancel = rec("AfterCancel");
        t.BeforeDelete = rec("BeforeDelete");
        t.AfterDelete = rec("AfterDelete");
        t.BeforeScroll = rec("BeforeScroll");
        t.AfterScroll = rec("AfterScroll");
    }
    Field& f(const char* n) { return t.FieldByName(QString::fromLatin1(n)); }
};

// One operation and what it must cause. setup may be empty; whatever it logs is discarded, so
// expected lists only the events of op.
struct EventCase {
    const char* name;
    std::function<void(Fixture&)> setup;
    std::function<void(Fixture&)> op;
    QStringList expected;
    DataSetState after;
};

}  // namespace

TEST(DataSetEvents, OperationsFireTheirEventsInOrder)
{
    // A move at the end of the data still fires both scroll events. Insert and delete nest the
    // scroll events inside their own: BeforeInsert, BeforeScroll, AfterInsert, AfterScroll.
    // Leaving a row under edit first settles the edit, by posting if a field was changed and by
    // cancelling if not, and only then scrolls. A failed Locate has already announced BeforeScroll
    // when it finds nothing, so AfterScroll is missing there.
    const std::vector<EventCase> cases = {
        {"first", {}, [](Fixture& x) { x.t.First(); }, {"BeforeScroll", "AfterScroll"}, DataSetState::Browse},
        {"next", {}, [](Fixture& x) { x.t.Next(); }, {"BeforeScroll", "AfterScroll"}, DataSetState::Browse},
        {"next at eof", [](Fixture& x) { x.t.Last(); }, [](Fixture& x) { x.t.Next(); }, {"BeforeScroll", "AfterScroll"},
         DataSetState::Browse},
        {"insert", {}, [](Fixture& x) { x.t.Insert(); }, {"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"},
         DataSetState::Insert},
        {"append", {}, [](Fixture& x) { x.t.Append(); }, {"BeforeInsert", "BeforeScroll", "AfterInsert", "AfterScroll"},
         DataSetState::Insert},
        {"edit", {}, [](Fixture& x) { x.t.Edit(); }, {"BeforeEdit", "AfterEdit"}, DataSetState::Edit},
        {"edit twice", [](Fixture& x) { x.t.Edit(); }, [](Fixture& x) { x.t.Edit(); }, {}, DataSetState::Edit},
        {"post", [](Fixture& x) { x.t.Edit(); x.f("NOMBRE").SetAsString(QStringLiteral("Z")); },
         [](Fixture& x) { x.t.Post(); }, {"BeforePost", "AfterPost"}, DataSetState::Browse},
        {"cancel", [](Fixture& x) { x.t.Edit(); }, [](Fixture& x) { x.t.Cancel(); }, {"BeforeCancel", "AfterCancel"},
         DataSetState::Browse},
        {"delete", {}, [](Fixture& x) { x.t.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"},
         DataSetState::Browse},
        {"delete while inserting cancels", [](Fixture& x) { x.t.Insert(); }, [](Fixture& x) { x.t.Delete(); },
         {"BeforeCancel", "AfterCancel"}, DataSetState::Browse},
        {"next posts a changed edit",
         [](Fixture& x) { x.t.Edit(); x.f("NOMBRE").SetAsString(QStringLiteral("Z")); },
         [](Fixture& x) { x.t.Next(); }, {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"},
         DataSetState::Browse},
        {"next cancels an unchanged edit", [](Fixture& x) { x.t.Edit(); }, [](Fixture& x) { x.t.Next(); },
         {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}, DataSetState::Browse},
        {"close", {}, [](Fixture& x) { x.t.Close(); }, {"BeforeClose", "AfterClose"}, DataSetState::Inactive},
        {"locate found", {}, [](Fixture& x) { x.t.Locate(QStringLiteral("CODIGO"), 3); },
         {"BeforeScroll", "AfterScroll"}, DataSetState::Browse},
        {"locate missing", {}, [](Fixture& x) { x.t.Locate(QStringLiteral("CODIGO"), 9); }, {"BeforeScroll"},
         DataSetState::Browse},
        {"lookup does not scroll", {}, [](Fixture& x) { x.t.Lookup(QStringLiteral("CODIGO"), 3, QStringLiteral("NOMBRE")); },
         {}, DataSetState::Browse},
    };
    for (const EventCase& c : cases) {
        // A new table for each case keeps one operation's state and position from leaking into the
        // next.
        Fixture x;
        if (c.setup) c.setup(x);
        x.log.clear();
        c.op(x);
        EXPECT_EQ(x.log, c.expected) << c.name << ": got " << x.log.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(x.t.State(), c.after) << c.name;
    }
}

// With no rows there is no record to arrive at, so opening reports AfterOpen alone. The handlers
// are set before CreateDataSet because that call is what opens the table.
TEST(DataSetEvents, OpenFiresAfterScrollOnlyWithRecords)
{
    MemTable t;
    QStringList log;
    t.AddFieldDef(QStringLiteral("A"), FieldType::Integer);
    t.AfterOpen = [&](DataSet&) { log << QStringLiteral("AfterOpen"); };
    t.AfterScroll = [&](DataSet&) { log << QStringLiteral("AfterScroll"); };
    t.CreateDataSet();
    EXPECT_EQ(log, QStringList{QStringLiteral("AfterOpen")});
}

TEST(DataSetNavigation, EofBofMoveByAndRecNo)
{
    Fixture x;
    EXPECT_TRUE(x.t.Bof());
    EXPECT_FALSE(x.t.Eof());
    // MoveBy returns the rows really moved, not those asked for: from row 1 of 3, a request for 5
    // moves 2 and sets Eof. From row 3, a request for -5 moves -2 and sets Bof.
    EXPECT_EQ(x.t.MoveBy(5), 2);
    EXPECT_TRUE(x.t.Eof());
    EXPECT_EQ(x.t.RecNo(), 3);
    EXPECT_EQ(x.t.MoveBy(1), 0);
    EXPECT_EQ(x.t.MoveBy(-5), -2);
    EXPECT_TRUE(x.t.Bof());
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Ana"));
    x.t.Last();
    EXPECT_TRUE(x.t.Eof());
    EXPECT_EQ(x.t.RecordCount(), 3);
    // Deleting the last row leaves no following row to land on, so the cursor falls back to the
    // new last one, Bruno.
    x.t.Delete();
    EXPECT_EQ(x.t.RecordCount(), 2);
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Bruno"));
}

TEST(DataSetEditing, InsertPlacesTheRowAndCancelRestoresPosition)
{
    Fixture x;
    x.t.Next();  // Bruno
    // Insert opens the new row in front of the current one. Cancelling must bring the cursor back
    // to Bruno, not to the first row.
    x.t.Insert();
    EXPECT_TRUE(x.f("CODIGO").IsNull());
    x.t.Cancel();
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Bruno"));
    x.t.Insert();
    x.f("CODIGO").SetAsInteger(9);
    x.t.Post();
    // The posted row takes Bruno's place at position 2 and pushes him to 3, giving Ana, 9, Bruno,
    // Carla.
    EXPECT_EQ(x.t.RecNo(), 2);
    x.t.First();
    x.t.Next();
    EXPECT_EQ(x.f("CODIGO").AsInteger(), 9);
    x.t.Next();
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Bruno"));
}

// There is no record to edit in an empty table, so Edit starts a new row instead; callers must not
// assume the state is Edit afterwards.
TEST(DataSetEditing, EditOnEmptyDataSetInserts)
{
    MemTable t;
    t.AddFieldDef(QStringLiteral("A"), FieldType::Integer);
    t.CreateDataSet();
    t.Edit();
    EXPECT_EQ(t.State(), DataSetState::Insert);
}

TEST(DataSetEditing, RequiredFieldNamesItsDisplayLabel)
{
    MemTable t;
    // The final true marks the field as required.
    t.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 20, true);
    t.CreateDataSet();
    t.FieldByName(QStringLiteral("NOMBRE")).SetDisplayLabel(QStringLiteral("Apellido y nombre"));
    t.Append();
    try {
        t.Post();
        FAIL() << "post without a required value";
    } catch (const EDataSetError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Apellido y nombre"))) << e.Message().toStdString();
    }
    // The refused post leaves the row open in Insert, so the missing value can be supplied and the
    // same row posted again.
    EXPECT_EQ(t.State(), DataSetState::Insert);
    t.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString());  // empty text is a value
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
}

// Defaults are expressions, so text needs its own quotes. They are evaluated when a row is
// appended and must be set before that. An expression of two quotes yields empty text, which is
// different from NULL.
TEST(DataSetEditing, DefaultExpressionsFillNewRows)
{
    MemTable t;
    t.AddFieldDef(QStringLiteral("ACTIVO"), FieldType::Integer);
    t.AddFieldDef(QStringLiteral("OBS"), FieldType::String, 10);
    t.AddFieldDef(QStringLiteral("TIPO"), FieldType::FixedChar, 3);
    t.CreateDataSet();
    t.FieldByName(QStringLiteral("ACTIVO")).SetDefaultExpression(QStringLiteral("1"));
    t.FieldByName(QStringLiteral("OBS")).SetDefaultExpression(QStringLiteral("''"));
    t.FieldByName(QStringLiteral("TIPO")).SetDefaultExpression(QStringLiteral("'A'"));
    t.Append();
    EXPECT_EQ(t.FieldByName(QStringLiteral("ACTIVO")).AsInteger(), 1);
    EXPECT_FALSE(t.FieldByName(QStringLiteral("OBS")).IsNull());
    EXPECT_EQ(t.FieldByName(QStringLiteral("TIPO")).AsString(), QStringLiteral("A  "));  // CHAR padded
}

TEST(DataSetFields, ValidateRefusesAndChangeFollows)
{
    Fixture x;
    Field& nombre = x.f("NOMBRE");
    QStringList seen;
    // The handler already sees the proposed value through the field. Throwing rejects it: the
    // field returns to its former value and OnChange is not called, which is why the log has no
    // change entry for X.
    nombre.OnValidate = [&](Field& f) {
        seen << QStringLiteral("validate:") + f.AsString();
        if (f.AsString() == QStringLiteral("X")) throw Abort();
    };
    nombre.OnChange = [&](Field& f) { seen << QStringLiteral("change:") + f.AsString(); };
    x.t.Edit();
    EXPECT_THROW(nombre.SetAsString(QStringLiteral("X")), Abort);
    EXPECT_EQ(nombre.AsString(), QStringLiteral("Ana"));
    nombre.SetAsString(QStringLiteral("Eva"));
    EXPECT_EQ(seen, (QStringList{"validate:X", "validate:Eva", "change:Eva"}));
    // Handlers are plain values: saved, replaced and put back.
    auto saved = nombre.OnValidate;
    nombre.OnValidate = nullptr;
    // With no validator the value is accepted, so the field holds X from here on.
    nombre.SetAsString(QStringLiteral("X"));
    nombre.OnValidate = saved;
    // Assigning the value the field already holds still runs the validator, so the restored
    // handler throws again.
    EXPECT_THROW(nombre.SetAsString(QStringLiteral("X")), Abort);
}

TEST(DataSetFields, ConversionsTextsAndFormats)
{
    MemTable t;
    t.AddFieldDef(QStringLiteral("I"), FieldType::Integer);
    t.AddFieldDef(QStringLiteral("F"), FieldType::Float);
    t.AddFieldDef(QStringLiteral("D"), FieldType::Date);
    t.AddFieldDef(QStringLiteral("TS"), FieldType::DateTime);
    t.AddFieldDef(QStringLiteral("B"), FieldType::Blob);
    t.CreateDataSet();
    t.Append();
    Field& i = t.FieldByName(QStringLiteral("I"));
    Field& f = t.FieldByName(QStringLiteral("F"));
    Field& d = t.FieldByName(QStringLiteral("D"));
    Field& ts = t.FieldByName(QStringLiteral("TS"));
    i.SetAsString(QStringLiteral("42"));
    EXPECT_EQ(i.AsInteger(), 42);
    // Text that does not convert must throw before the stored value is touched; 42 survives.
    EXPECT_THROW(i.SetAsString(QStringLiteral("x")), EConvertError);
    EXPECT_EQ(i.AsInteger(), 42);
    f.SetAsFloat(1234.5);
    f.SetDisplayFormat(QStringLiteral("#,##0.00"));
    // In the format, the comma and point only mark grouping and decimals; the output uses the
    // regional signs, so 1234.5 shows as 1.234,50.
    EXPECT_EQ(f.DisplayText(), QStringLiteral("1.234,50"));
    EXPECT_EQ(f.AsString(), QStringLiteral("1234,5"));  // regional decimal separator
    f.SetAsString(QStringLiteral("12,25"));
    EXPECT_EQ(f.AsFloat(), 12.25);
    // Puts back the value that the check after Post expects.
    f.SetAsFloat(1234.5);
    d.SetAsString(QStringLiteral("25/12/2026"));
    EXPECT_EQ(d.AsDateTime(), EncodeDate(2026, 12, 25));
    d.SetDisplayFormat(QStringLiteral("yyyy/mm/dd"));
    EXPECT_EQ(d.DisplayText(), QStringLiteral("2026/12/25"));
    // Date and time add up because a time is a fraction of a day: 10:30 is 10.5 / 24 = 0.4375.
    ts.SetAsDateTime(EncodeDate(2026, 1, 2) + EncodeTime(10, 30, 0));
    EXPECT_EQ(ts.AsString(), QStringLiteral("02/01/2026 10:30:00"));
    // display is true when DisplayText asks and false when Text asks, so the prefix is shown but
    // never reaches the text being edited. AsString does not go through this handler, so it can be
    // called from inside it.
    i.OnGetText = [](Field& fld, QString& text, bool display) {
        text = (display ? QStringLiteral("N° ") : QString()) + fld.AsString();
    };
    EXPECT_EQ(i.DisplayText(), QStringLiteral("N° 42"));
    EXPECT_EQ(i.Text(), QStringLiteral("42"));
    EXPECT_TRUE(i.IsValidChar(QLatin1Char('7')));
    EXPECT_FALSE(i.IsValidChar(QLatin1Char('a')));
    EXPECT_TRUE(t.FieldByName(QStringLiteral("I")).IsValidChar(QLatin1Char('-')));
    i.SetMaxValue(100);
    // The limit is inclusive: 101 is refused and 100 accepted. It is checked on assignment, so
    // raising it lets 101 in at once.
    EXPECT_THROW(i.SetAsInteger(101), EDataSetError);
    i.SetAsInteger(100);
    i.SetMaxValue(1000);  // raised at run time
    i.SetAsInteger(101);
    EXPECT_EQ(i.AsInteger(), 101);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("F")).AsFloat(), 1234.5);
}

TEST(DataSetFields, BlobStreamWritesOnReleaseAndTruncates)
{
    MemTable t;
    t.AddFieldDef(QStringLiteral("B"), FieldType::Blob);
    t.CreateDataSet();
    t.Append();
    Field& b = t.FieldByName(QStringLiteral("B"));
    {
        // The inner block matters: the bytes are checked only after the stream has been released
        // at its end.
        auto s = CreateBlobStream(b, QIODevice::WriteOnly);
        s->write("hola mundo");
    }
    EXPECT_EQ(b.AsBytes(), QByteArray("hola mundo"));
    {
        auto s = CreateBlobStream(b, QIODevice::ReadWrite);
        // The stream opens with the present content. Truncate cuts at the current position, so
        // seeking to 4 in "hola mundo" keeps the first four bytes, "hola".
        s->seek(4);
        s->Truncate();
        s->close();
    }
    EXPECT_EQ(b.AsBytes(), QByteArray("hola"));
    t.Post();
    auto r = CreateBlobStream(b, QIODevice::ReadOnly);
    EXPECT_EQ(r->readAll(), QByteArray("hola"));
}

// Follows two derived fields of one row: a length computed by a handler and a name fetched from
// another table by key. Neither is typed in by the user, so each must follow its source when that
// source changes.
TEST(DataSetFields, CalculatedAndLookupFields)
{
    MemTable obras;
    obras.AddFieldDef(QStringLiteral("ID"), FieldType::Integer);
    obras.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 30);
    obras.CreateDataSet();
    for (auto [id, n] : std::initializer_list<std::pair<int, const char*>>{{10, "OSDE"}, {20, "IOMA"}}) {
        obras.Append();
        obras.FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        obras.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString::fromLatin1(n));
        obras.Post();
    }
    obras.First();

    MemTable p;
    p.AddFieldDef(QStringLiteral("NOMBRE"), FieldType::String, 30);
    p.AddFieldDef(QStringLiteral("OSOCIAL"), FieldType::Integer);
    Field& largo = p.CreateField(QStringLiteral("LARGO"), FieldType::Integer, 0, FieldKind::Calculated);
    Field& os = p.CreateField(QStringLiteral("OBRA"), FieldType::String, 30, FieldKind::Lookup);
    os.SetKeyFields(QStringLiteral("OSOCIAL"));
    // The lookup field holds a pointer to obras, which is declared before p and therefore outlives
    // it.
    os.SetLookupDataSet(&obras);
    os.SetLookupKeyFields(QStringLiteral("ID"));
    os.SetLookupResultField(QStringLiteral("NOMBRE"));
    int calcs = 0;
    // The handler runs in its own CalcFields state, whatever state the table was in. It refers to
    // largo by reference, so the field must outlive the handler.
    p.OnCalcFields = [&](DataSet& ds) {
        ++calcs;
        EXPECT_EQ(ds.State(), DataSetState::CalcFields);
        largo.SetAsInteger(ds.FieldByName(QStringLiteral("NOMBRE")).AsString().size());
    };
    p.CreateDataSet();
    p.Append();
    p.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Juana"));
    p.FieldByName(QStringLiteral("OSOCIAL")).SetAsInteger(20);
    EXPECT_EQ(largo.AsInteger(), 5);  // recomputed on change (AutoCalcFields)
    p.Post();
    EXPECT_EQ(os.AsString(), QStringLiteral("IOMA"));
    EXPECT_EQ(obras.RecNo(), 1);  // looking up did not move the lookup dataset
    // Derived values can be searched like stored ones: "Juana" has 5 letters.
    EXPECT_TRUE(p.Locate(QStringLiteral("LARGO"), 5));
    // Only a lower bound is checked, so the number of recalculations per change is left free.
    EXPECT_GE(calcs, 1);

    // A cached lookup answers from its cache until the lookup rows change.
    os.SetLookupCache(true);
    EXPECT_EQ(os.AsString(), QStringLiteral("IOMA"));
    // This moves obras itself, unlike the lookups before it, because the edit must hit row 20.
    ASSERT_TRUE(obras.Locate(QStringLiteral("ID"), 20));
    obras.Edit();
    obras.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("IOMA Provincia"));
    obras.Post();
    // Returning to the row makes the lookup field answer again, now with the changed name.
    p.First();
    EXPECT_EQ(os.AsString(), QStringLiteral("IOMA Provincia"));
}

TEST(DataSetPositions, BookmarksSurviveInsertsAndDie)
{
    Fixture x;
    x.t.Next();
    Bookmark b = x.t.GetBookmark();
    x.t.First();
    // The new row goes in front of Ana, so Bruno moves from position 2 to 3. The bookmark must
    // follow the record, not its number.
    x.t.Insert();
    x.f("CODIGO").SetAsInteger(7);
    x.t.Post();
    x.t.GotoBookmark(b);
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Bruno"));
    x.t.Delete();
    // Once its record is deleted a bookmark is invalid, and going to it throws instead of landing
    // on a neighbour. Test it with BookmarkValid first.
    EXPECT_FALSE(x.t.BookmarkValid(b));
    EXPECT_THROW(x.t.GotoBookmark(b), EDataSetError);
    x.t.FreeBookmark(b);
    EXPECT_FALSE(b.IsValid());
}

TEST(DataSetSearch, LocateAndLookupCases)
{
    Fixture x;
    x.t.Append();
    x.f("CODIGO").SetAsInteger(4);
    x.f("NOMBRE").SetAsString(QStringLiteral("carlos"));
    x.t.Post();
    struct Case {
        const char* fields;
        Variant values;
        LocateOptions options;
        int expectCode;  // 0: not found
    };
    // The first match in row order wins: partial "CAR" without regard to case stops at Carla, code
    // 3, although carlos matches too, while case-sensitive "car" reaches only carlos, code 4. The
    // text "2" is converted for an integer field, and "dos", which cannot be, counts as not found.
    // Several fields take an array with one value each, and all must match. Field names ignore
    // case.
    const std::vector<Case> cases = {
        {"NOMBRE", Variant("Carla"), {}, 3},
        {"NOMBRE", Variant("carla"), {}, 0},
        {"NOMBRE", Variant("carla"), LocateOption::CaseInsensitive, 3},
        {"NOMBRE", Variant("Car"), LocateOption::PartialKey, 3},
        {"NOMBRE", Variant("car"), LocateOption::PartialKey, 4},
        {"NOMBRE", Variant("CAR"), LocateOption::PartialKey | LocateOption::CaseInsensitive, 3},
        {"CODIGO", Variant("2"), {}, 2},
        {"CODIGO", Variant("dos"), {}, 0},
        {"CODIGO;NOMBRE", Variant::Array({Variant(2), Variant("Bruno")}), {}, 2},
        {"codigo;nombre", Variant::Array({Variant(2), Variant("Ana")}), {}, 0},
        {"ALTA", Variant::Null(), {}, 1},
    };
    for (const Case& c : cases) {
        // Starts each case from row 1, whatever the previous case found.
        x.t.First();
        const bool found = x.t.Locate(QString::fromLatin1(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.expectCode != 0) << c.fields << " " << c.values.toString().toStdString();
        if (found) {
            EXPECT_EQ(x.f("CODIGO").AsInteger(), c.expectCode) << c.fields;
        }
    }
    x.t.First();
    EXPECT_EQ(x.t.Lookup(QStringLiteral("CODIGO"), 3, QStringLiteral("NOMBRE")), Variant("Carla"));
    // Asking for several result fields returns an array in the order they are named, here CODIGO
    // first.
    const Variant both = x.t.Lookup(QStringLiteral("NOMBRE"), Variant("Bruno"), QStringLiteral("CODIGO;NOMBRE"));
    ASSERT_TRUE(both.isArray());
    EXPECT_EQ(both[0], Variant(2));
    // A key without a match gives NULL.
    EXPECT_TRUE(x.t.Lookup(QStringLiteral("CODIGO"), 99, QStringLiteral("NOMBRE")).isNull());
    EXPECT_EQ(x.f("CODIGO").AsInteger(), 1);  // Lookup did not move
    // An unknown field name is an error and throws, unlike a value that is merely not found.
    EXPECT_THROW(x.t.Locate(QStringLiteral("NOPE"), 1), EDataSetError);
}

// Disabling is counted, so two calls need two enables. The two moves in between are not reported
// one by one; the last enable sends a single change.
TEST(DataSetControls, DisableNestsAndEnableTellsSourcesOnce)
{
    Fixture x;
    DataSource src(&x.t);
    int changes = 0;
    src.OnDataChange = [&](DataSource&, Field*) { ++changes; };
    x.t.DisableControls();
    x.t.DisableControls();
    x.t.Next();
    x.t.Next();
    x.t.EnableControls();
    EXPECT_TRUE(x.t.ControlsDisabled());
    EXPECT_EQ(changes, 0);
    x.t.EnableControls();
    EXPECT_FALSE(x.t.ControlsDisabled());
    EXPECT_EQ(changes, 1);
    x.t.EnableControls();  // an extra enable is harmless
    EXPECT_FALSE(x.t.ControlsDisabled());
}

TEST(DataSourceLinks, StateChangesAutoEditAndFieldLink)
{
    Fixture x;
    DataSource src;
    QStringList log;
    // States are logged as numbers: 1 is Browse and 2 is Edit, so reordering the enumerators
    // breaks the expected text.
    src.OnStateChange = [&](DataSource& s) { log << QStringLiteral("state:%1").arg(static_cast<int>(s.State())); };
    // Attached after the handler is set, so the attachment itself produces the first entry,
    // state:1.
    src.SetDataSet(&x.t);
    FieldLink link;
    QString shown;
    // GetField is null while no field is bound, so a handler must test it before reading.
    link.OnDataChange = [&](FieldLink& l) { shown = l.GetField() ? l.GetField()->AsString() : QString(); };
    link.OnEditingChange = [&](FieldLink& l) { log << QStringLiteral("editing:%1").arg(l.Editing()); };
    link.OnUpdateData = [&](FieldLink& l) { l.GetField()->SetAsString(QStringLiteral("Tecleado")); };
    bool focused = false;
    link.OnFocusRequest = [&](FieldLink&) { focused = true; };
    bool enabled = true;
    link.OnControlsEnabled = [&](FieldLink&, bool v) { enabled = v; };
    link.SetDataSource(&src);
    link.SetFieldName(QStringLiteral("NOMBRE"));
    EXPECT_EQ(shown, QStringLiteral("Ana"));
    x.t.Next();
    EXPECT_EQ(shown, QStringLiteral("Bruno"));

    src.SetAutoEdit(false);
    // With automatic editing off, the link may not put a browsing table into Edit; it returns
    // false and changes nothing.
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(x.t.State(), DataSetState::Browse);
    src.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    // Marks the link as holding text not yet in the field. Without this mark the post would have
    // nothing to collect from OnUpdateData.
    link.SetModified();
    x.t.Post();  // the link writes its pending text first
    EXPECT_EQ(x.f("NOMBRE").AsString(), QStringLiteral("Tecleado"));
    EXPECT_FALSE(link.Modified());
    x.f("NOMBRE").FocusControl();
    EXPECT_TRUE(focused);
    src.SetControlsEnabled(false);
    EXPECT_FALSE(enabled);
    // Links hear of a state change before the source's own handler.
    EXPECT_EQ(log.join(QLatin1Char(',')), QStringLiteral("state:1,editing:1,state:2,editing:0,state:1"));
    // Closing must detach the link from its field, so a control never reads a field of a closed
    // table.
    x.t.Close();
    EXPECT_EQ(link.GetField(), nullptr);
    EXPECT_EQ(src.State(), DataSetState::Inactive);
}

TEST(DataSourceLinks, FieldLinkMovedBetweenOpenSourcesFindsItsFieldAgain)
{
    Fixture x, y;
    y.t.Next();
    DataSource first(&x.t);
    DataSource second(&y.t);
    FieldLink link;
    QString shown;
    link.OnDataChange = [&](FieldLink& l) { shown = l.GetField() ? l.GetField()->AsString() : QString(); };
    // The name is set before there is a source; it is kept and resolved when one is attached.
    link.SetFieldName(QStringLiteral("NOMBRE"));
    link.SetDataSource(&first);
    // Addresses are compared because both tables have a NOMBRE field; equal names would not show
    // which table the link is bound to.
    ASSERT_EQ(link.GetField(), &x.f("NOMBRE"));
    EXPECT_EQ(shown, QStringLiteral("Ana"));
    link.SetDataSource(&second);
    EXPECT_EQ(link.GetField(), &y.f("NOMBRE"));
    EXPECT_EQ(shown, QStringLiteral("Bruno"));
    // A field the former dataset lacked is found once the link reaches one that has it.
    MemTable codes;
    codes.AddFieldDef(QStringLiteral("CODIGO"), FieldType::Integer);
    codes.CreateDataSet();
    DataSource third(&codes);
    link.SetDataSource(&third);
    // No NOMBRE here, so the field is null, but the link keeps the name and finds the field again
    // on returning to the first source.
    EXPECT_EQ(link.GetField(), nullptr);
    link.SetDataSource(&first);
    EXPECT_EQ(link.GetField(), &x.f("NOMBRE"));
    EXPECT_EQ(shown, QStringLiteral("Ana"));
}

TEST(DataSetFields, LookupTurnedCalculatedAndRemovedFieldsLeaveLinksClean)
{
    Fixture x;
    // The field is added while the table is already open and is never given lookup keys, so it
    // must work as a plain calculated field once its kind changes.
    Field& shown = x.t.CreateField(QStringLiteral("OBRA"), FieldType::String, 20, FieldKind::Lookup);
    shown.SetKind(FieldKind::Calculated);  // as for instances nobody shows
    shown.SetVisible(false);
    x.t.Edit();
    shown.SetAsString(QStringLiteral("a mano"));  // calculated values may be written while editing
    EXPECT_EQ(shown.AsString(), QStringLiteral("a mano"));
    x.t.Cancel();

    DataSource src(&x.t);
    FieldLink link;
    link.SetDataSource(&src);
    link.SetFieldName(QStringLiteral("OBRA"));
    ASSERT_EQ(link.GetField(), &shown);
    // The link holds a pointer to this field, so removal has to clear it; otherwise the link would
    // be left pointing at a field no longer in the table. The reference shown is not used after
    // this.
    x.t.RemoveField(shown);
    EXPECT_EQ(link.GetField(), nullptr);
}

// Fetched Latin-1 text is converted to UTF-8 a word at a time: every length around the word
// size, with characters above 0x7F at every place, must give what Qt gives, and the column
// after it must keep its own bytes.
TEST(RecordBuilder, Latin1TextBecomesUtf8WhateverItsLengthAndAccents)
{
    // One builder serves all cases, so reset must leave nothing behind from a longer row before
    // it.
    RowData::Builder b(2);
    for (int n = 0; n <= 26; ++n) {
        std::vector<std::string> cases;
        cases.reserve(static_cast<size_t>(n) + 2);
        cases.emplace_back(static_cast<size_t>(n), 'a');
        cases.emplace_back(static_cast<size_t>(n), '\xF1');  // all "ñ"
        // Puts one accented letter at each place and a second three places on when it fits. For
        // length 8, place 2 also marks 5, while place 5 has no partner because 5 + 3 is past the
        // end.
        for (int at = 0; at < n; ++at) {
            std::string s;
            for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
            s[static_cast<size_t>(at)] = '\xE9';
            if (at + 3 < n) s[static_cast<size_t>(at + 3)] = '\xFA';
            cases.push_back(s);
        }
        for (const std::string& s : cases) {
            b.reset();
            b.setLatin1(0, s.data(), static_cast<std::uint32_t>(s.size()));
            // The second column is written right after the converted text, so a conversion that
            // writes too far or miscounts its length shows up here.
            b.setBytes(1, "fin", 3);
            const RowData r = b.finish();
            const QByteArray want = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())).toUtf8();
            EXPECT_EQ(QByteArray(r.bytes(0).data(), static_cast<qsizetype>(r.bytes(0).size())), want) << "length " << n;
            EXPECT_EQ(r.bytes(1), "fin");
            // The size follows the converted text, not the input: eight accented letters become 16
            // bytes, so the row takes kPrefix + 2 + 16 + 16 + 3 = kPrefix + 37.
            EXPECT_EQ(r.byteSize(), RowData::Builder::kPrefix + 2 + 16 + want.size() + 3);
        }
    }
}
