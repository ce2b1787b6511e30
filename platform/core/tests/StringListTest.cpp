/*
 * Covers the string list in its different roles: sorted collection, holder of attached objects,
 * name=value store, and reader and writer of delimited or line-based text. Most cases change a
 * list step by step and then compare its entire contents, so later checks depend on the state left
 * by earlier calls. Attached objects are tracked through a destruction counter, which shows when
 * the list deletes them. Reading and writing of delimited text are checked separately and then
 * against each other.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/StringList.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

QStringList entries(const TStringList& list) { return list.toQStringList(); }

// Counts its own destructions, to see whether the list deleted it.
struct Tracked {
    // The counter is held by pointer because it has to be readable after the object is gone, so it
    // must outlive every instance.
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    ~Tracked() { ++*deaths_; }
    int* deaths_;
};

}  // namespace

TEST(TStringList, SortedAddAnswersTheIndexInCollationOrder)
{
    TStringList list;
    // Comparison follows language order and ignores case, which puts "clientes" before "Pacientes"
    // although its first letter has the higher character code. Each index below is the position at
    // the moment of adding and shifts as later entries go in front.
    list.setSorted(true);
    EXPECT_EQ(list.Add("Pacientes"), 0);
    EXPECT_EQ(list.Add("clientes"), 0);
    EXPECT_EQ(list.Add("Estudios"), 1);
    EXPECT_EQ(list.Add("Álvarez"), 0);   // accented letters sort with their base letter
    EXPECT_EQ(list.Add("Ñandú"), 3);
    EXPECT_EQ(list.Add("Nube"), 3);      // n before ñ
    EXPECT_EQ(list.Add("Oso"), 5);       // ñ before o
    EXPECT_EQ(entries(list), QStringList({"Álvarez", "clientes", "Estudios", "Nube", "Ñandú", "Oso", "Pacientes"}));
    int index = -1;
    EXPECT_TRUE(list.Find("ESTUDIOS", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find("Facturas", index));
    EXPECT_EQ(index, 3);  // where it would go
    // A sorted list refuses writes at a chosen position, since they could break the order that
    // Find relies on.
    EXPECT_THROW(list.Insert(0, "x"), EListError);
    EXPECT_THROW(list.setStrings(0, "x"), EListError);
}

TEST(TStringList, DuplicatesPolicyOfASortedList)
{
    TStringList list;
    list.setSorted(true);
    list.AddStrings(QStringList{"b", "a", "c"});
    EXPECT_EQ(list.Add("B"), 1);  // dupIgnore: the existing entry's index, nothing added
    EXPECT_EQ(list.Count(), 3);
    // The policy acts on later additions only; entries already in the list are not examined again.
    list.setDuplicates(TDuplicates::dupError);
    EXPECT_THROW(list.Add("b"), EListError);
    list.setDuplicates(TDuplicates::dupAccept);
    EXPECT_EQ(list.Add("b"), 1);
    EXPECT_EQ(list.Count(), 4);
    list.setCaseSensitive(true);
    list.setDuplicates(TDuplicates::dupError);
    EXPECT_NO_THROW(list.Add("B"));  // another string when case counts
}

TEST(TStringList, IndexOfIgnoresCaseUnlessAsked)
{
    TStringList list;
    list.AddStrings(QStringList{"Paciente", "HistoriaClinica", "Estudio"});
    EXPECT_EQ(list.IndexOf("historiaclinica"), 1);
    EXPECT_EQ(list.IndexOf("ESTUDIO"), 2);
    EXPECT_EQ(list.IndexOf("Estudió"), -1);  // accents count
    EXPECT_EQ(list.IndexOf("Turno"), -1);
    list.setCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("historiaclinica"), -1);
    EXPECT_EQ(list.IndexOf("HistoriaClinica"), 1);
}

TEST(TStringList, ObjectsAreObservedUnlessOwned)
{
    int deaths = 0;
    {
        // Locals are destroyed in reverse order, so the list goes first and this object after it.
        // A list that wrongly deleted it would push the counter past 1.
        Tracked kept(&deaths);
        TStringList observing;
        observing.AddObject("a", &kept);
        EXPECT_EQ(observing.ObjectAs<Tracked>(0), &kept);
        EXPECT_EQ(observing.IndexOfObject(&kept), 0);
        observing.Delete(0);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);  // only `kept` going out of scope

    deaths = 0;
    {
        // Deleting "a" brings the count to 1 and replacing the object of "b" to 2. The replacement
        // and the object of "c" go when the list does, which makes 4.
        TStringList owning(true);
        owning.AddObject("a", new Tracked(&deaths));
        owning.AddObject("b", new Tracked(&deaths));
        owning.AddObject("c", new Tracked(&deaths));
        // A bare void pointer has no type whose destructor could run, and 17 is a number stored in
        // the pointer, not an address, so deleting it would be undefined behaviour.
        owning.AddObject("code", reinterpret_cast<void*>(std::intptr_t(17)));  // never deleted
        owning.Delete(0);
        EXPECT_EQ(deaths, 1);
        owning.setObjects(0, new Tracked(&deaths));  // replaces b's object
        EXPECT_EQ(deaths, 2);
        TStringList copy;
        // The copy is destroyed before the owner. If it took ownership along with the pointers,
        // the same objects would be deleted twice.
        copy.Assign(owning);  // copies pointers, owns nothing
        EXPECT_EQ(copy.Objects(0), owning.Objects(0));
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(copy.Objects(2)), 17);
    }
    EXPECT_EQ(deaths, 4);  // the list deleted the two it still held, the copy none
}

TEST(TStringList, IndexesOutsideTheListRaise)
{
    TStringList list;
    list.Add("solo");
    EXPECT_THROW(list[1], EListError);
    EXPECT_THROW(list.Strings(-1), EListError);
    EXPECT_THROW(list.Objects(1), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    // An insertion index may equal the count, which appends, but may not go beyond it: with one
    // entry, 1 works and 3 raises.
    EXPECT_THROW(list.Insert(3, "x"), EListError);
    EXPECT_NO_THROW(list.Insert(1, "fin"));
    list.Exchange(0, 1);
    EXPECT_EQ(entries(list), QStringList({"fin", "solo"}));
    list.Move(1, 0);
    EXPECT_EQ(entries(list), QStringList({"solo", "fin"}));
    // A month list with fewer than 13 entries fails at the first missing one.
    TStringList meses;
    // The leading comma creates an empty entry 0, so the month names start at index 1.
    meses.setCommaText(",enero,febrero");
    EXPECT_EQ(meses[1], "enero");
    EXPECT_THROW(meses[12], EListError);
}

TEST(TStringList, NamesAndValues)
{
    TStringList params;
    params.setText("lc_ctype=ISO8859_1\nuser_name=SYSDBA\npassword=a=b\nsin separador");
    EXPECT_EQ(params.Values("USER_NAME"), "SYSDBA");
    EXPECT_EQ(params.Values("password"), "a=b");  // split at the first "="
    // A missing name gives an empty text and no error; use IndexOfName to find out whether the
    // name is there.
    EXPECT_EQ(params.Values("role"), "");
    EXPECT_EQ(params.IndexOfName("Password"), 2);
    EXPECT_EQ(params.Names(3), "");
    EXPECT_EQ(params.ValueFromIndex(0), "ISO8859_1");
    // A known name is changed in place, an unknown one is appended, and an empty value removes the
    // line. Removing "lc_ctype" moves the other entries up by one.
    params.setValues("user_name", "ana");
    params.setValues("role", "admin");
    params.setValues("lc_ctype", "");
    EXPECT_EQ(entries(params), QStringList({"user_name=ana", "password=a=b", "sin separador", "role=admin"}));

    TStringList sorted;
    sorted.setSorted(true);
    sorted.AddStrings(QStringList{"a=1", "m=2"});
    // Assigning by name has to work on a sorted list too, even though writing to an entry by index
    // raises there.
    sorted.setValues("a", "9");
    EXPECT_EQ(entries(sorted), QStringList({"a=9", "m=2"}));
}

TEST(TStringList, CommaTextReading)
{
    // Outside quotes, blanks separate entries just as commas do, and blanks around a comma add
    // nothing. Inside quotes, a doubled quote stands for one. The closing quote ends its entry
    // even when text follows directly, so "a"b gives two entries. A comma at the end adds an empty
    // entry. Empty text means no entries, while a pair of quotes means one empty entry.
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {",Enero,Febrero", {"", "Enero", "Febrero"}},
        {"a b,c", {"a", "b", "c"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"dijo \"\"hola\"\"\",x", {"dijo \"hola\"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"  a , b  ", {"a", "b"}},
        {"", {}},
        {"\"sin cierre", {"sin cierre"}},
        {"\"\"", {""}},
        {"\"a\"b,c", {"a", "b", "c"}},
        {"Miércoles,Sábado", {"Miércoles", "Sábado"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.setCommaText(QString::fromUtf8(c.text));
        EXPECT_EQ(entries(list), c.expected) << c.text;
    }
}

TEST(TStringList, CommaTextWritingQuotesWhatReadingWouldSplit)
{
    // Entries holding a blank, a tab, a comma or a quote are quoted. An empty entry among others
    // is written as nothing between commas, but a single empty entry needs its quotes, or it would
    // read back as an empty list.
    const struct {
        QStringList items;
        const char* expected;
    } cases[] = {
        {{"a b", "c", "\"q\"", "", "x,y"}, "\"a b\",c,\"\"\"q\"\"\",,\"x,y\""},
        {{""}, "\"\""},
        {{}, ""},
        {{"uno", "dos"}, "uno,dos"},
        {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.AddStrings(c.items);
        EXPECT_EQ(list.CommaText(), QString::fromUtf8(c.expected));
        TStringList back;
        back.setCommaText(list.CommaText());
        // One empty string after a non-empty text is the one thing that does not come back.
        if (!(c.items.size() > 1 && c.items.last().isEmpty())) {
            EXPECT_EQ(entries(back), c.items) << c.expected;
        }
    }
}

TEST(TStringList, DelimitedTextUsesItsOwnDelimiterAndQuote)
{
    TStringList list;
    list.setDelimiter(QLatin1Char(';'));
    list.setQuoteChar(QLatin1Char('\''));
    list.setDelimitedText("uno;'dos tres';'it''s'");
    EXPECT_EQ(entries(list), QStringList({"uno", "dos tres", "it's"}));
    EXPECT_EQ(list.DelimitedText(), "uno;'dos tres';'it''s'");
    // CommaText keeps to the comma and double quote whatever delimiters are set, so the apostrophe
    // in "it's" needs no quoting here.
    EXPECT_EQ(list.CommaText(), "uno,\"dos tres\",it's");
}

TEST(TStringList, TextJoinsAndSplitsLines)
{
    TStringList list;
    // CR LF, a lone CR and a lone LF each end a line, and CR LF counts once. Text puts a break
    // after every line, the last included, so a final break in the input does not create an extra
    // empty entry.
    list.setText("a\r\nb\rc\n\nd");
    EXPECT_EQ(entries(list), QStringList({"a", "b", "c", "", "d"}));
    EXPECT_EQ(list.Text(), "a\nb\nc\n\nd\n");
    list.setText("solo\n");
    EXPECT_EQ(entries(list), QStringList({"solo"}));
    list.setText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
    // The configured line break applies to writing; the reading above accepted all three kinds
    // without it.
    list.setLineBreak("\r\n");
    list.AddStrings(QStringList{"x", "y"});
    EXPECT_EQ(list.Text(), "x\r\ny\r\n");
}

TEST(TStringList, CustomSortAndMove)
{
    TStringList list;
    list.AddStrings(QStringList{"10", "9", "100"});
    // The comparison receives two indexes into the list and answers negative, zero or positive. As
    // text, "10" and "100" would come before "9"; comparing them as numbers puts "9" first.
    list.CustomSort([](const TStringList& l, int a, int b) { return l[a].toInt() - l[b].toInt(); });
    EXPECT_EQ(entries(list), QStringList({"9", "10", "100"}));
    TStringList moved(std::move(list));
    EXPECT_EQ(moved.Count(), 3);
    // The source must remain a usable, empty list after the move, so asking for its count is
    // allowed.
    EXPECT_EQ(list.Count(), 0);
}
