// Criterion controls and filter/search strips over entities on an embedded Firebird database:
// each control kind gives its operation and a value of the field's type, pasted text that does
// not convert gives no criterion, the controls stop while the row is edited, a strip filters
// its entity, expands and collapses, and a lookup criterion finds (or fails on) its key in a
// lookup entity that starts closed.
#include "framework/views/DECheckBoxSearch.h"
#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchCheckBoxFrame.h"
#include "framework/views/UDESearchDateTimeFrame.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"
#include "framework/views/UFBFrame.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/tests/LineEditText.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

// gtest finds this overload by argument-dependent lookup, so it has to be declared in the
// namespace of QString, which these macros open when Qt is built inside one. Without it a failed
// comparison would not show the text as a plain quoted string.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class TEntidadPacienteB : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteB, TDataEntity)
public:
    // The name by which SetUp asks the broker for this entity, once the class has been registered.
    static QString Clase() { return QStringLiteral("PacienteB"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, HORA, ACTIVO, OSOCIAL"), QStringLiteral("FROM PACIENTE")};
        // The field types decide what the criteria produce: Integer and SmallInt fields give
        // Integer values, the Date field keeps only the day and the Time field only the hour.
        // Changing a type here changes the expectations of the tests below.
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 30);
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date);
        Query->CreateField(QStringLiteral("HORA"), FieldType::Time);
        Query->CreateField(QStringLiteral("ACTIVO"), FieldType::SmallInt);
        Query->CreateField(QStringLiteral("OSOCIAL"), FieldType::Integer);
        // No test posts a change: the one that calls Edit() leaves through Cancel(), so the rows
        // inserted in SetUp stay as they are.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteB)

// The lookup entity, sorted by its description first so that locating may use it.
class TEntidadObraSocialB : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadObraSocialB, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocialB"); }
    static bool Abstracta() { return false; }
    // Calls to Lookup so far. It lets the lookup test tell an Enter that resolves a key from one
    // that merely searches, because the second leaves the count as it was.
    int lookups = 0;
    bool Lookup(TFieldMatchList& c, TFieldMatchList& r) override
    {
        ++lookups;
        return TDataEntity::Lookup(c, r);
    }
    int SortGroupsCount() override { return 1; }
    // The group index goes unnamed because there is a single group. Order matters in the list: the
    // description leads and the code follows it.
    void AddSortGroupFields(int, QList<Field*>& List) override
    {
        List << &Query->FieldByName(QStringLiteral("DESCRIPCION")) << &Query->FieldByName(QStringLiteral("CODIGO"));
    }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION FROM OSOCIAL ORDER BY CODIGO")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 40);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialB)

namespace {

class SearchControls : public ::testing::Test {
protected:
    // Declared before the broker, which keeps working on this database, so that it is destroyed
    // after the broker. gtest builds a new fixture for each test, so no test sees the rows or
    // filters of another.
    test::TempDatabase tmp{QStringLiteral("search")};
    TEntityBroker broker;
    TDataEntity* e = nullptr;

    void SetUp() override
    {
        // Goes first because no QWidget may be built before the application object exists.
        test::app();
        // Answers every dialog with yes, so that no modal window can stop the run waiting for a
        // user. TearDown takes the hook away again.
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        broker.SetDataBase(&tmp.db());
        broker.addClass(TEntidadPacienteB::StaticClass());
        broker.addClass(TEntidadObraSocialB::StaticClass());
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(30), ALTA DATE, "
                 "HORA TIME, ACTIVO SMALLINT, OSOCIAL INTEGER)");
        // The rows are picked so that two criteria are needed to isolate one: names starting with
        // "Br" are rows 2 and 3, insurer 10 has rows 1 and 3, and only row 3 meets both.
        tmp.exec("INSERT INTO PACIENTE VALUES (1, 'Ana', '2026/03/04', '09:15:00', 1, 10)");
        tmp.exec("INSERT INTO PACIENTE VALUES (2, 'Bruno', '2025/12/31', '14:30:00', 0, 20)");
        tmp.exec("INSERT INTO PACIENTE VALUES (3, 'Brenda', '2026/01/15', '18:00:00', 1, 10)");
        tmp.exec("CREATE TABLE OSOCIAL (CODIGO INTEGER NOT NULL PRIMARY KEY, DESCRIPCION VARCHAR(40))");
        tmp.exec("INSERT INTO OSOCIAL VALUES (10, 'Obra Social Norte')");
        tmp.exec("INSERT INTO OSOCIAL VALUES (20, 'Obra Social Sur')");
        e = broker.getEntity(QStringLiteral("PacienteB"), TEntityType::etMain);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the entity
        // without checking it for null.
        ASSERT_TRUE(e);
        e->Open();
    }
    void TearDown() override { SetDialogHook(nullptr); }
    Field* F(const char* n) const { return &e->Query->FieldByName(QString::fromLatin1(n)); }
    QStringList codes() const
    {
        QStringList out;
        // Walks the rows that the current filter lets through. It moves the current row and leaves
        // the query at its end.
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F("CODIGO")->AsString();
        return out;
    }
    template <class C>
    static C* bind(C* c, const char* field, TDataEntity* entity)
    {
        // Here the field name is set before the source, while Strip sets the source first, so
        // between them the tests bind controls in both orders.
        c->SetDataField(QString::fromLatin1(field));
        c->SetDataSource(entity->Source.get());
        return c;
    }
};

// One panel with every kind of criterion, as a module window designs it.
struct Strip {
    // The controls below are children of this panel and are deleted with it, so their pointers are
    // valid only while the Strip lives. Being declared before the strip, the panel is also
    // destroyed after it.
    QWidget panel;
    TFilBusFrame strip;
    TDESearchEdit* nombre;
    TDESearchEditFrame* codigoFrame;
    TDERadioSearch* radio;
    TDESearchCheckBoxFrame* activoFrame;
    TDESearchDateTimeFrame* momentoFrame;

    explicit Strip(TDataEntity* e)
    {
        new QLabel(QStringLiteral("Nombre:"), &panel);  // labels are not criteria
        nombre = new TDESearchEdit(&panel);
        nombre->SetSearchCriteria(QStringLiteral("LIKE"));
        codigoFrame = new TDESearchEditFrame(&panel);
        radio = new TDERadioSearch(&panel);
        radio->SetItems({QStringLiteral("Todas"), QStringLiteral("Norte"), QStringLiteral("Sur"), QStringLiteral("Otra")});
        // Four items but three values: item 0 has an empty value, items 1 and 2 stand for keys 10
        // and 20, and item 3 has no value at all. The tests use both ways of having nothing to
        // search for.
        radio->SetValues({QString(), QStringLiteral("10"), QStringLiteral("20")});
        activoFrame = new TDESearchCheckBoxFrame(&panel);
        activoFrame->SearchCheckBox->SetTrueValue(QStringLiteral("1"));
        momentoFrame = new TDESearchDateTimeFrame(&panel);
        // The element type is spelled out because the pointers are of different classes, and a
        // braced list of mixed types cannot be deduced. Each one converts to the common search
        // interface.
        for (IDESearch* s : std::initializer_list<IDESearch*>{nombre, codigoFrame->SearchEdit, radio, activoFrame->SearchCheckBox,
                                                              momentoFrame->DEDateTimeSearch1, momentoFrame->DEDateTimeSearch2})
            s->SetDataSource(e->Source.get());
        nombre->SetDataField(QStringLiteral("NOMBRE"));
        codigoFrame->SearchEdit->SetDataField(QStringLiteral("CODIGO"));
        radio->SetDataField(QStringLiteral("OSOCIAL"));
        activoFrame->SearchCheckBox->SetDataField(QStringLiteral("ACTIVO"));
        momentoFrame->DEDateTimeSearch1->SetDataField(QStringLiteral("ALTA"));
        momentoFrame->DEDateTimeSearch2->SetDataField(QStringLiteral("HORA"));
        // By now the panel holds the label and all the criteria, in the order in which the strip
        // will number them.
        strip.SetControlsPanel(&panel);
    }
    TFieldMatchList criteria() const
    {
        // Reads the controls again on each call, so a test can change them and ask once more.
        TFieldMatchList l;
        strip.GetCriteria(l);
        return l;
    }
};

TEST_F(SearchControls, EachControlKindGivesItsOperationAndATypedValue)
{
    Strip s(e);
    ASSERT_EQ(s.strip.GetSCount(), 6);  // the date-time frame gives two
    // Criteria are numbered in the order they were created: name 0, code 1, radio 2, check box 3,
    // then the two pickers as 4 and 5.
    EXPECT_EQ(s.strip.SearchCtrl(4), s.momentoFrame->DEDateTimeSearch1);
    EXPECT_EQ(s.criteria().Count(), 0);  // nothing typed, chosen or checked

    struct Expect {
        const char* op;
        // Compared by address: the criterion must point to the entity's own field, not to another
        // one of the same name.
        Field* field;
        VarType type;
        QString text;
    };
    auto check = [&](const std::vector<Expect>& want) {
        const TFieldMatchList l = s.criteria();
        // The count is settled first so that the indexes below stay within both lists. A fatal
        // assertion leaves only this lambda, not the test that calls it.
        ASSERT_EQ(l.Count(), int(want.size()));
        for (int i = 0; i < l.Count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(l.Strings(i), QString::fromLatin1(want[i].op));
            EXPECT_EQ(l.getField(i), want[i].field);
            EXPECT_EQ(l.getValue(i).type(), want[i].type);
            EXPECT_EQ(l.getValue(i).toString(), want[i].text);
        }
    };

    s.nombre->setText(QStringLiteral("Br"));
    s.codigoFrame->SearchEdit->setText(QStringLiteral("2"));
    // Item 2 is "Sur", whose value "20" must arrive as an Integer because OSOCIAL is an integer
    // field.
    s.radio->SetItemIndex(2);
    s.activoFrame->SearchCheckBox->setChecked(true);
    // Both pickers get a full date and time on purpose. ALTA must drop the 10:00 and keep
    // 2026-01-01, while HORA must drop the day and keep 12:00.
    s.momentoFrame->DEDateTimeSearch1->SetDateTime(EncodeDate(2026, 1, 1) + EncodeTime(10, 0, 0));
    s.momentoFrame->DEDateTimeSearch1->SetChecked(true);
    s.momentoFrame->DEDateTimeSearch2->SetDateTime(EncodeDate(2026, 1, 1) + EncodeTime(12, 0, 0));
    s.momentoFrame->DEDateTimeSearch2->SetChecked(true);
    // The expected list follows the order of the controls in the panel. LIKE adds its wildcard
    // only at the end, so "Br" becomes "Br%".
    check({{"LIKE", F("NOMBRE"), VarType::String, "Br%"},
           {"=", F("CODIGO"), VarType::Integer, "2"},
           {"=", F("OSOCIAL"), VarType::Integer, "20"},
           {"=", F("ACTIVO"), VarType::Integer, "1"},
           {">=", F("ALTA"), VarType::DateTime, Variant::FromDateTime(EncodeDate(2026, 1, 1)).toString()},
           {">=", F("HORA"), VarType::DateTime, Variant::FromDateTime(EncodeTime(12, 0, 0)).toString()}});

    // OLIKE wraps the text; the radio item without a value, the unchecked box with an empty
    // FalseValue, the greyed box and unchecked pickers give nothing.
    s.nombre->SetSearchCriteria(QStringLiteral("OLIKE"));
    s.radio->SetItemIndex(3);
    s.activoFrame->SearchCheckBox->setCheckState(Qt::PartiallyChecked);
    s.momentoFrame->DEDateTimeSearch2->SetChecked(false);
    s.codigoFrame->SearchEdit->clear();
    s.momentoFrame->DEDateTimeSearch1->Clear();  // date-time 0: no criterion though checked
    // Of the six criteria only the name is left, now with a wildcard on both sides.
    check({{"OLIKE", F("NOMBRE"), VarType::String, "%Br%"}});
    // Item 0 does have a value, but an empty one; it must be ignored just like item 3, which has
    // none.
    s.radio->SetItemIndex(0);
    s.activoFrame->SearchCheckBox->setChecked(false);
    s.nombre->Clear();
    s.nombre->SetSearchCriteria(QStringLiteral("LIKE"));
    check({});  // "LIKE" on an empty text is no criterion
}

TEST_F(SearchControls, TextThatDoesNotFitTheFieldNeverBecomesACriterion)
{
    TDESearchEdit codigo;
    bind(&codigo, "CODIGO", e);
    // Real key events, so each character passes the check of the edit: 1, 2, 1 and 1 get through
    // and the rest is dropped, which leaves "1211".
    QTest::keyClicks(&codigo, QStringLiteral("1a2' OR 1=1"));
    EXPECT_EQ(codigo.text(), "1211");  // letters, quotes, blanks and "=" refused while typing
    // Pasted text skips the per-key check; the value does not.
    QApplication::clipboard()->setText(QStringLiteral("2 OR 1=1"));
    codigo.clear();
    codigo.paste();
    EXPECT_EQ(codigo.text(), "2 OR 1=1");
    // The text stays as pasted, but conversion is all or nothing: the leading 2 is not taken as
    // the value.
    EXPECT_TRUE(codigo.GetValue().isNull());
    // Blanks around a number do not spoil it: " 3 " converts to the integer 3.
    codigo.setText(QStringLiteral(" 3 "));
    EXPECT_EQ(codigo.GetValue().type(), VarType::Integer);
    EXPECT_EQ(codigo.GetValue().toInt(), 3);

    // A text field takes a search text longer than the field.
    TDESearchEdit nombre;
    // 30 is the size of NOMBRE. Binding has to raise the limit, since a search text may need room
    // for more than a stored name.
    nombre.setMaxLength(30);
    bind(&nombre, "NOMBRE", e);
    EXPECT_GT(nombre.maxLength(), 30);
    TDESearchEdit fecha;
    bind(&fecha, "ALTA", e);
    // The text is read day first. A day that does not exist gives a null value instead of rolling
    // over into March, while the 28th converts normally.
    fecha.setText(QStringLiteral("31/02/2026"));
    EXPECT_TRUE(fecha.GetValue().isNull());
    fecha.setText(QStringLiteral("28/02/2026"));
    EXPECT_EQ(fecha.GetValue().toDateTime(), EncodeDate(2026, 2, 28));
}

TEST_F(SearchControls, ControlsStopWhileTheRowIsEditedAndEnterSearches)
{
    Strip s(e);
    int searches = 0;
    // The same counter is hooked to all the criteria, so each step below also proves that one
    // action causes exactly one search.
    for (int i = 0; i < s.strip.GetSCount(); ++i) s.strip.SearchCtrl(i)->SetOnSearch([&](QObject*) { ++searches; });
    // Enter searches even with the edit empty; deciding that there is nothing to filter by is left
    // to the handler.
    QTest::keyClick(s.nombre, Qt::Key_Return);
    EXPECT_EQ(searches, 1);
    // The radio buttons, the check box and the pickers search as soon as they change, without
    // Enter.
    s.radio->findChildren<QRadioButton*>().at(1)->click();
    EXPECT_EQ(searches, 2);
    s.activoFrame->SearchCheckBox->setChecked(true);
    EXPECT_EQ(searches, 3);
    s.momentoFrame->DEDateTimeSearch1->SetChecked(true);
    EXPECT_EQ(searches, 4);

    // Nothing is called on the controls here: they learn of the edit state through their data
    // source. The text edit turns read-only while the others are disabled, and Cancel() must bring
    // them all back.
    e->Query->Edit();
    EXPECT_TRUE(s.nombre->isReadOnly());
    EXPECT_FALSE(s.activoFrame->SearchCheckBox->isEnabled());
    EXPECT_FALSE(s.momentoFrame->DEDateTimeSearch1->isEnabled());
    EXPECT_FALSE(s.radio->findChildren<QRadioButton*>().at(0)->isEnabled());
    e->Query->Cancel();
    EXPECT_FALSE(s.nombre->isReadOnly());
    EXPECT_TRUE(s.activoFrame->SearchCheckBox->isEnabled());
    EXPECT_TRUE(s.momentoFrame->DEDateTimeSearch1->isEnabled());
    EXPECT_TRUE(s.radio->findChildren<QRadioButton*>().at(0)->isEnabled());
}

TEST_F(SearchControls, AStripFiltersItsEntity)
{
    Strip s(e);
    // Only the name edit has a handler, but it collects the criteria of the whole strip, so the
    // radio choice takes part too. With no criteria it clears the filter instead of applying an
    // empty list.
    s.nombre->SetOnSearch([&](QObject*) {
        TFieldMatchList l;
        if (s.strip.GetCriteria(l) > 0) e->Filter(l, false);
        else e->ClearFilter();
    });
    s.radio->SetItemIndex(1);  // obra social 10
    QTest::keyClicks(s.nombre, QStringLiteral("Br"));
    QTest::keyClick(s.nombre, Qt::Key_Return);
    // "Br%" alone would give rows 2 and 3, and insurer 10 alone rows 1 and 3; a single "3" shows
    // that the criteria are joined with AND.
    EXPECT_EQ(codes(), QStringList{"3"});
    EXPECT_TRUE(e->CurrentFilter().contains(QStringLiteral("NOMBRE LIKE 'Br%'")));
    s.radio->Clear();
    s.nombre->Clear();
    // With both controls empty the count is 0, so the handler takes the ClearFilter branch and the
    // three rows come back.
    QTest::keyClick(s.nombre, Qt::Key_Return);
    EXPECT_EQ(codes(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(e->CurrentFilter(), "");
}

TEST_F(SearchControls, StripsWithoutCriteriaExpandAndCollapse)
{
    QWidget labels;
    new QLabel(QStringLiteral("Sólo un rótulo"), &labels);
    TFilBusFrame empty;
    empty.SetControlsPanel(&labels);
    EXPECT_EQ(empty.GetSCount(), 0);
    // An index outside the list gives null, so callers can ask without checking the count first.
    EXPECT_EQ(empty.SearchCtrl(0), nullptr);
    EXPECT_EQ(empty.StaticText1->buddy(), &labels);

    // A free strip between 41 and 94 pixels.
    TFilBusFrame strip;
    strip.setMinimumHeight(41);
    strip.setMaximumHeight(94);
    // Starts at its minimum height, that is, collapsed, so the button on offer must be the one
    // that expands.
    strip.resize(126, 41);
    strip.SetControlsPanel(&labels);  // the buttons follow the height from here on
    // The strip is never shown, so isVisible() would be false for both buttons. isHidden() tells
    // which one was explicitly hidden.
    EXPECT_FALSE(strip.ExpandButton->isHidden());
    EXPECT_TRUE(strip.CollapseButton->isHidden());
    // One call toggles between the two limits: from 41 up to 94, and the next one back to 41.
    ASSERT_TRUE(strip.ExpandCollapse());
    EXPECT_EQ(strip.height(), 94);
    EXPECT_TRUE(strip.ExpandButton->isHidden());
    EXPECT_FALSE(strip.CollapseButton->isHidden());
    ASSERT_TRUE(strip.ExpandCollapse());
    EXPECT_EQ(strip.height(), 41);

    // A strip laid out in its panel gives the height to the panel.
    QWidget host;
    auto* hostLayout = new QVBoxLayout(&host);
    QWidget* panel = new QWidget;
    hostLayout->addWidget(panel);
    // The stretch takes the spare height of the host, so the panel can grow and shrink without the
    // layout spreading it.
    hostLayout->addStretch();
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* laid = new TFilBusFrame;
    laid->setMinimumHeight(41);
    laid->setMaximumHeight(94);
    layout->addWidget(laid);
    host.resize(300, 300);
    // The panel is held at 41, so the strip could not grow by resizing only itself; expanding has
    // to change the height of the panel as well.
    panel->setFixedHeight(41);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(laid->ExpandCollapse());
    // Layouts react to size changes through posted events, so the heights are up to date only
    // after these have been processed.
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), 94);
    EXPECT_EQ(laid->height(), 94);
    ASSERT_TRUE(laid->ExpandCollapse());
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), 41);
}

TEST_F(SearchControls, LookupCriterionOpensItsClosedEntityAndFindsOrFails)
{
    auto* os = static_cast<TEntidadObraSocialB*>(broker.getEntity(QStringLiteral("ObraSocialB"), TEntityType::etLookup));
    ASSERT_TRUE(os);
    // The entity must start closed, to prove that the control opens it by itself when a key is
    // looked up.
    if (os->Active()) os->Close();
    TDESearchLookupFrame frame;
    TDESearchLookup* l = frame.SearchLookup;
    bind(l, "OSOCIAL", e);
    l->SetLookupEntity(os);
    l->SetLookupKeyField(QStringLiteral("CODIGO"));
    l->SetLookupSearchField(QStringLiteral("DESCRIPCION"));
    // The key field can be resolved while the entity is closed, because initialize() creates the
    // fields without opening the query.
    EXPECT_EQ(l->KeyFieldOfLookup(), &os->Query->FieldByName(QStringLiteral("CODIGO")));
    QStringList events;
    l->OnSearch = [&](QObject*) { events << QStringLiteral("search"); };

    // Enter on a typed key makes a single lookup, fills the description beside it and then fires a
    // single search.
    QTest::keyClicks(l, QStringLiteral("20"));
    QTest::keyClick(l, Qt::Key_Return);
    EXPECT_TRUE(os->Active());
    EXPECT_EQ(os->lookups, 1);
    EXPECT_EQ(events, QStringList{"search"});
    EXPECT_EQ(l->text(), "20");
    EXPECT_EQ(l->KeyValue().toInt(), 20);
    EXPECT_EQ(frame.SearchEdit->text(), "Obra Social Sur");
    EXPECT_EQ(l->GetValue().type(), VarType::Integer);
    // Enter right after a find is an ordinary search.
    QTest::keyClick(l, Qt::Key_Return);
    EXPECT_EQ(os->lookups, 1);
    EXPECT_EQ(events.size(), 2);

    // A key that does not exist empties both edits and still searches.
    l->clear();
    QTest::keyClicks(l, QStringLiteral("99"));
    QTest::keyClick(l, Qt::Key_Return);
    EXPECT_EQ(l->text(), "");
    EXPECT_EQ(frame.SearchEdit->text(), "");
    EXPECT_TRUE(l->FoundSearchValue().isNull());
    EXPECT_EQ(events.size(), 3);

    // A description: no exact row, a partial one found by locating.
    QTest::keyClicks(frame.SearchEdit, QStringLiteral("obra social n"));
    QTest::keyClick(frame.SearchEdit, Qt::Key_Return);
    EXPECT_EQ(l->text(), "10");
    EXPECT_EQ(frame.SearchEdit->text(), "Obra Social Norte");
    EXPECT_EQ(frame.SearchEdit->selectedText(), "orte");
    EXPECT_EQ(events.size(), 4);

    // The lookup window: OnLookup, then the row the user picks.
    int asked = 0;
    l->OnLookup = [&](QObject*) { ++asked; };
    // The hook takes the place of the selection window: it writes the key and description of the
    // chosen row and returns true for a pick. It chooses 20 because the edits now show 10, so the
    // change can be seen.
    TDESearchLookup::SetSelectHook([&](TDataEntity* entity, Variant& key, Variant& search) {
        EXPECT_EQ(entity, os);
        key = 20;
        search = QStringLiteral("Obra Social Sur");
        return true;
    });
    QTest::keyClick(frame.SearchEdit, Qt::Key_Return, Qt::ControlModifier);
    // The hook is static and its lambda refers to locals of this test, so it must be gone before
    // they are.
    TDESearchLookup::SetSelectHook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(l->text(), "20");
    EXPECT_EQ(frame.SearchEdit->text(), "Obra Social Sur");
    broker.releaseEntity(os);
}

// The key criterion keeps its design at the default font; at one and a half times it its caption
// and as many digits of the key as at the default font stay whole.
TEST_F(SearchControls, LookupCriterionGrowsWithALargerFont)
{
    const QFont normal = QApplication::font();
    struct Restore {
        QFont font;
        // The font belongs to the whole application. Restoring it in a destructor also covers the
        // assertions that leave the test early, which would otherwise pass the large font on to
        // later tests.
        ~Restore() { QApplication::setFont(font); }
    } restore{normal};
    int digitsAtDefault = 0;
    // The default size has to come first, because its digit count is the yardstick for the larger
    // one.
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(font);
        // Built anew in each pass, after the font is set, so that it lays itself out with that
        // font from the start.
        TDESearchLookupFrame frame;
        frame.Label1->setText(QString::fromUtf8("Médico"));
        // Eight digits, the number that must remain visible at either size.
        frame.SearchLookup->setText(QStringLiteral("30111222"));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        const int shown = test::DigitsShown(frame.SearchLookup);
        if (scale == 1.0) {
            digitsAtDefault = shown;
            // The exact design positions hold only at the default font. The key edit spans x 68 to
            // 155 and the description starts at 160, which leaves a small gap.
            EXPECT_EQ(frame.SearchLookup->geometry(), QRect(68, 4, 88, 22));
            EXPECT_EQ(frame.SearchEdit->geometry().topLeft(), QPoint(160, 4));
        } else {
            EXPECT_GE(shown, digitsAtDefault);
        }
        EXPECT_GE(shown, 8);
        EXPECT_GE(frame.Label1->width(), frame.Label1->sizeHint().width());
        EXPECT_GE(frame.Label1->height(), frame.Label1->fontMetrics().height());
        EXPECT_GE(frame.SearchLookup->height(), frame.SearchLookup->fontMetrics().height() + 4);
        // right() is the last pixel inside the widget, so a strict comparison is enough to prove
        // that neighbours do not overlap.
        EXPECT_LT(frame.Label1->geometry().right(), frame.SearchLookup->x());
        EXPECT_LT(frame.SearchLookup->geometry().right(), frame.SearchEdit->x());
        // Leaves a picture of each size for inspection by eye, named with its scale (1 and 1.5).
        // It goes to the directory in QX_TEST_TMP, or to the system's temporary one if that is not
        // set, and the test does not depend on the save succeeding.
        frame.grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()))
                              .filePath(QStringLiteral("criterio-clave-%1.png").arg(scale)));
    }
}

}  // namespace

