// The availability grid: its cell list, the paint rule, the 180-day rules with a fixed today,
// the hours and texts read from a fixture of slots, the days a notification refreshes, the
// selection kept across refreshes, Ctrl-resizing, and the grid painted offscreen.
#include "modules/clinical/turnos/DisponibilidadGrid.h"
#include "modules/clinical/turnos/tests/TurnoDispFixture.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QTest>

using namespace qx;
using namespace turnos_test;

namespace {

// An empty text, the default, leaves disponibles empty instead of adding one blank string to it.
RDisponibilidadEntry entry(qint64 m, const char* d = "")
{
    RDisponibilidadEntry e;
    e.momento = m;
    if (*d) e.disponibles << QString::fromLatin1(d);
    return e;
}

// Entries are joined by single spaces, so n entries whose texts hold no space give n - 1 spaces.
QString momentos(const TDisponibilidadList& l)
{
    QStringList out;
    for (int i = 0; i < l.Count(); ++i) out << QString::number(l.at(i).momento) + ":" + l.at(i).disponibles.join(",");
    return out.join(" ");
}

// Stands in for today in the fixture and is the default start date, so the look-back limits and
// column dates don't depend on the day the tests run.
const QDate kLunes(2024, 3, 11);

// Installs a recording scheduler, a fixed today and the fixture's broker around each test. Tests
// add slots before calling made(), or call Reset() afterwards, because the grid shows what it read
// at its last refresh.
class TurnoGrid : public DispFixture {
protected:
    RecordingScheduler rec;
    // The broker that was in place before SetUp, put back by TearDown.
    TEntityBroker* former = nullptr;
    std::unique_ptr<TDisponibilidadGrid> grid;

    void SetUp() override
    {
        DispFixture::SetUp();
        turnos::SetGenerationScheduler(&rec);
        // Set before a grid exists, so its first start date is already checked against the fixed
        // day.
        TDisponibilidadGrid::Today() = [] { return kLunes; };
        former = SetEntityBroker(&broker);
    }
    void TearDown() override
    {
        // The grid goes first, while the notifier and the broker it was working with are still
        // there.
        grid.reset();
        turnos::ReleaseNotifier();
        SetEntityBroker(former);
        TDisponibilidadGrid::Today() = nullptr;
        DispFixture::TearDown();
    }
    // Replaces any earlier grid. With the default start it also ends in a Reset, so slots added
    // beforehand are in Cells() when it returns.
    TDisponibilidadGrid& made(const QDate& start = kLunes)
    {
        grid = std::make_unique<TDisponibilidadGrid>();
        grid->resize(900, 420);
        grid->SetStartDate(start);
        if (start == kLunes) grid->Reset();
        return *grid;
    }
    // Returns null when the list has no entry at exactly that minute. The pointer goes into the
    // grid's own list, so fetch it again after a refresh.
    const RDisponibilidadEntry* cell(const QDate& d, int h, int m) { return grid->Cells().Find(MomentoDe(d, h * 60 + m)); }
};

}  // namespace

TEST(DisponibilidadList, KeepsItsOrderDeletesADayAndFindsExactly)
{
    TDisponibilidadList l;
    // Moments count minutes, so dia + 600 is 10:00 that day and dia + 1440 is the next midnight.
    const qint64 dia = MomentoDe(kLunes, 0);
    l.Add(entry(dia + 600, "a"));
    l.Add(entry(dia + 660, "b"));
    l.Add(entry(dia + 630, "c"));          // between
    l.Add(entry(dia + 480, "d"));          // at the front
    l.Add(entry(dia + 1440 + 600, "e"));   // the next day, appended
    l.Add(entry(dia - 1440 + 600, "f"));   // the day before
    l.Add(entry(dia + 630, "g"));          // equal: after the one there
    EXPECT_EQ(momentos(l).count(' '), 6);
    QStringList order;
    for (int i = 0; i < l.Count(); ++i) order << l.at(i).disponibles.join("");
    // As offsets from dia the order is -840, 480, 600, 630, 630, 660, 2040. The two entries at 630
    // are both kept, c before g because it was added first.
    EXPECT_EQ(order, QStringList({"f", "d", "a", "c", "g", "b", "e"}));
    struct Case {
        qint64 m;
        // Null means nothing may be found. The minutes on either side of 600 must miss, so a
        // lookup that returns the nearest entry would fail.
        const char* found;
    } const cases[] = {{dia + 600, "a"}, {dia + 601, nullptr}, {dia + 599, nullptr}, {dia + 480, "d"}, {dia + 1440 + 600, "e"}};
    for (const Case& c : cases) {
        const RDisponibilidadEntry* e = l.Find(c.m);
        EXPECT_EQ(e ? e->disponibles.join("") : QString("none"), c.found ? QString::fromLatin1(c.found) : QString("none")) << c.m;
    }
    // Removes the five entries from 480 to 660 and leaves f and e, which belong to the
    // neighbouring days.
    l.Delete(kLunes);
    order.clear();
    for (int i = 0; i < l.Count(); ++i) order << l.at(i).disponibles.join("");
    EXPECT_EQ(order, QStringList({"f", "e"}));
    // Deleting a day that has no entries changes nothing.
    l.Delete(kLunes.addDays(5));
    EXPECT_EQ(l.Count(), 2);
}

TEST(DisponibilidadList, ThePaintRuleFollowsWhichTextsArePresent)
{
    struct Case {
        // Presence of available, used and overlapping texts, in that order. The table covers all
        // eight combinations: one flag alone picks its own mode, two or more give Split.
        bool d, u, s;
        TModoCelda modo;
    } const cases[] = {
        {false, false, false, TModoCelda::Unused}, {false, true, false, TModoCelda::Used},
        {true, false, false, TModoCelda::Available}, {false, false, true, TModoCelda::Overlap},
        {true, true, false, TModoCelda::Split}, {true, false, true, TModoCelda::Split},
        {false, true, true, TModoCelda::Split}, {true, true, true, TModoCelda::Split},
    };
    for (const Case& c : cases) EXPECT_EQ(ModoCelda(c.d, c.u, c.s), c.modo) << c.d << c.u << c.s;
}

TEST_F(TurnoGrid, StartDateAndDaysFollowTheLookBackRules)
{
    withDisp();
    addSlot(100, 10, 0, 0, 11);
    TDisponibilidadGrid& g = made();
    EXPECT_EQ(g.NumDays(), 15);
    EXPECT_EQ(g.model()->columnCount(), 15);
    // With 15 columns the last one shows 25/03, so the range requested reaches one day past it.
    EXPECT_EQ(rec.pedidos.last(), "11/03-26/03") << "the hours' range: 16 days, both bounds";
    struct Case {
        const char* caso;
        int diasAtras;
        // Days before today at which the grid must really start; 0 means the date was replaced by
        // today.
        int esperadoAtras;
        bool refrescado;
    } const cases[] = {
        {"200 days back becomes today", 200, 0, true},
        {"181 days back becomes today", 181, 0, true},
        {"exactly 180 days back stays, not refreshed", 180, 180, false},
        {"179 days back stays and is refreshed", 179, 179, true},
    };
    for (const Case& c : cases) {
        g.SetStartDate(kLunes.addDays(3));  // somewhere else first
        // Counts the refreshes of the day the grid should end up on, which for the rejected dates
        // is today. A day never refreshed counts as 0.
        const int antes = g.Refreshes().value(kLunes.addDays(-c.esperadoAtras));
        g.SetStartDate(kLunes.addDays(-c.diasAtras));
        EXPECT_EQ(g.StartDate(), kLunes.addDays(-c.esperadoAtras)) << c.caso;
        EXPECT_EQ(g.Refreshes().value(kLunes.addDays(-c.esperadoAtras)) > antes, c.refrescado) << c.caso;
    }
    // Days: more columns refresh only the days added.
    g.SetStartDate(kLunes);
    // Going from 15 to 20 columns adds offsets 15 to 19, so offset 16 is a new day. Its count need
    // not be 0, since the starts at offset 3 already covered offsets 3 to 17; hence the baseline.
    const int onceBefore = g.Refreshes().value(kLunes.addDays(16));
    const int firstBefore = g.Refreshes().value(kLunes);
    g.SetNumDays(20);
    EXPECT_EQ(g.model()->columnCount(), 20);
    EXPECT_EQ(g.Refreshes().value(kLunes.addDays(16)), onceBefore + 1);
    EXPECT_EQ(g.Refreshes().value(kLunes), firstBefore);
    // Shrinking must keep the cells of the day that stays visible.
    g.SetNumDays(1);
    EXPECT_EQ(g.model()->columnCount(), 1);
    EXPECT_TRUE(cell(kLunes, 10, 0));
}

TEST_F(TurnoGrid, HoursComeFromTheSlotsOrOneNoonRow)
{
    withDisp();
    TDisponibilidadGrid& g = made();
    // With no slots there is still one row, at minute 720. HasHoras() is what tells this
    // placeholder from a real slot at noon.
    EXPECT_EQ(g.Horas(), QList<int>({12 * 60}));
    EXPECT_FALSE(g.HasHoras());
    EXPECT_EQ(g.model()->rowCount(), 1);
    addSlot(100, 8, 0, 0, 11);
    addSlot(200, 8, 0, 0, 11);
    addSlot(100, 16, 30, 0, 12);
    addSlot(100, 8, 30, 0, 20);
    addSlot(100, 7, 0, 0, 30);  // beyond the range
    g.Reset();
    // Rows are the distinct times over the whole range: two providers at 08:00 share one row, and
    // 08:30 has a row though only the 20th uses it. 07:00 on the 30th lies past 26/03 and adds
    // none.
    EXPECT_EQ(g.Horas(), QList<int>({8 * 60, 8 * 60 + 30, 16 * 60 + 30}));
    EXPECT_TRUE(g.HasHoras());
    EXPECT_EQ(g.model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "08:00");
    EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "12/03/2024");
}

TEST_F(TurnoGrid, CellsListTheProvidersByTheirSlotsState)
{
    withDisp();
    // The fourth argument is the slot's state. Here 0 lands in disponibles, 1 and 3 in entregados,
    // and -2 in superpuestos.
    addSlot(100, 10, 0, 0);
    addSlot(200, 10, 0, 3);
    addSlot(300, 10, 0, -2);
    addSlot(400, 10, 0, 0);
    addSlot(300, 11, 0, 1);
    addSlot(0, 12, 0, 1);
    addSlot(0, 13, 0, 0);
    // Free at the same time as the slot without provider, yet missing from the cell, which shows
    // only "-".
    addSlot(100, 13, 0, 0);
    TDisponibilidadGrid& g = made();
    const RDisponibilidadEntry* e = cell(kLunes, 10, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->disponibles, QStringList({"Ibáñez, Laura", "Luna, Sol"}));
    // Runs parallel to disponibles: the same index gives the name and its DNI.
    EXPECT_EQ(e->dniDisponibles, QList<int>({100, 400}));
    EXPECT_EQ(e->entregados, QStringList({"Sosa, Raúl"}));
    EXPECT_EQ(e->superpuestos, QStringList({"Paz, Ema"}));
    e = cell(kLunes, 11, 0);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->disponibles.isEmpty());
    EXPECT_EQ(e->entregados, QStringList({"Paz, Ema"}));
    // Slots with no provider show "-" and end the cell.
    e = cell(kLunes, 12, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->entregados, QStringList({"-"}));
    e = cell(kLunes, 13, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->disponibles, QStringList({"-"}));

    // What a selection answers.
    struct Case {
        int h;
        // The first free provider answers, and the full list holds only the free ones: at 10:00
        // neither the taken nor the overlapping name appears. With none free, as at 11:00, the
        // taken one answers. A "-" cell gives empty texts and DNI 0.
        const char* prestador;
        int dni;
        const char* prestadores;
    } const cases[] = {
        {10, "Ibáñez, Laura", 100, "Ibáñez, Laura\nLuna, Sol"},
        {11, "Paz, Ema", 300, "Paz, Ema"},
        {12, "", 0, ""},
        {13, "", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(g.SelectMoment(kLunes, c.h * 60));
        EXPECT_EQ(g.SelectedDate(), kLunes);
        EXPECT_EQ(g.SelectedTime(), c.h * 60);
        EXPECT_EQ(g.SelectedPrestador(), QString::fromUtf8(c.prestador)) << c.h;
        EXPECT_EQ(g.SelectedPrestadorDNI(), c.dni) << c.h;
        EXPECT_EQ(g.SelectedPrestadores(), QString::fromUtf8(c.prestadores)) << c.h;
    }
}

TEST_F(TurnoGrid, ANotificationRefreshesItsDaysOnlyAndTheSelectionStays)
{
    withDisp();
    addSlot(100, 10, 0, 0, 11);
    addSlot(100, 10, 30, 0, 12);
    addSlot(100, 10, 0, 0, 14);
    TDisponibilidadGrid& g = made();
    // Monday has no slot at 10:30; the row exists because of the 12th. The selection therefore
    // rests on a cell without an entry and must survive all the same.
    ASSERT_TRUE(g.SelectMoment(kLunes, 10 * 60 + 30));
    const QMap<QDate, int> before = g.Refreshes();
    exec("UPDATE DisponibilidadT SET Entregado = 2 WHERE Dia = '2024/03/12'");
    {
        turnos::ChangedDays& c = turnos::DiasCambiados();
        // The handlers run with this mutex held. The enclosing block releases it before events are
        // processed.
        std::lock_guard<std::mutex> lock(c.mutex);
        turnos::Notifier()->runHandlers({QDate(2024, 3, 12), QDate(2024, 3, 14)});
    }
    // Lets work queued for this thread run before the counts are compared.
    QCoreApplication::processEvents();
    for (int i = 0; i < 15; ++i) {
        const QDate d = kLunes.addDays(i);
        // The 13th lies between the two notified days and must stay untouched: the days are taken
        // one by one, not as a range.
        const bool touched = d == QDate(2024, 3, 12) || d == QDate(2024, 3, 14);
        EXPECT_EQ(g.Refreshes().value(d), before.value(d) + (touched ? 1 : 0)) << d.toString().toStdString();
    }
    EXPECT_EQ(cell(kLunes.addDays(1), 10, 30)->entregados, QStringList({"Ibáñez, Laura"}));
    EXPECT_EQ(g.SelectedDate(), kLunes);
    EXPECT_EQ(g.SelectedTime(), 10 * 60 + 30);
    // A refresh that drops the selected time row drops the selection.
    exec("DELETE FROM DisponibilidadT WHERE EXTRACT(MINUTE FROM Inicio) = 30");
    g.Reset();
    EXPECT_EQ(g.Horas(), QList<int>({10 * 60}));
    // No selection is -1, because 0 would be a valid time, midnight.
    EXPECT_EQ(g.SelectedTime(), -1);
    EXPECT_FALSE(g.SelectedDate().isValid());
}

TEST_F(TurnoGrid, CtrlResizingOneColumnOrRowResizesThemAll)
{
    withDisp();
    addSlot(100, 10, 0, 0);
    addSlot(100, 11, 0, 0);
    addSlot(100, 12, 0, 0);
    TDisponibilidadGrid& g = made();
    g.show();
    // The drags below use on-screen section positions, so the window has to be laid out first.
    QTest::qWaitForWindowExposed(&g);
    QHeaderView* h = g.horizontalHeader();
    // Presses on the last pixel of the section, where the header's resize handle is, and drags by
    // the given pixels; a negative value shrinks it.
    auto drag = [](QHeaderView* header, int section, int by, Qt::KeyboardModifiers mods, Qt::Orientation o) {
        const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
        const QPoint from = o == Qt::Horizontal ? QPoint(edge, header->height() / 2) : QPoint(header->width() / 2, edge);
        const QPoint to = o == Qt::Horizontal ? from + QPoint(by, 0) : from + QPoint(0, by);
        QTest::mousePress(header->viewport(), Qt::LeftButton, mods, from);
        // Built by hand because QTest::mouseMove takes neither a held button nor modifiers, and
        // the header needs both during the drag.
        QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, mods, to);
    };
    // Taken from column 2, which the first drag must not touch, so it serves as the reference for
    // both checks.
    const int w0 = h->sectionSize(2);
    drag(h, 0, 30, Qt::NoModifier, Qt::Horizontal);
    EXPECT_EQ(h->sectionSize(2), w0) << "without Ctrl only that column";
    EXPECT_NE(h->sectionSize(0), w0);
    drag(h, 1, -20, Qt::ControlModifier, Qt::Horizontal);
    const int w1 = h->sectionSize(1);
    EXPECT_NE(w1, w0);
    // Column 0 had its own width after the first drag, so this also shows that a differing column
    // is brought into line.
    for (int i = 0; i < h->count(); ++i) EXPECT_EQ(h->sectionSize(i), w1) << i;
    QHeaderView* v = g.verticalHeader();
    drag(v, 0, 14, Qt::ControlModifier, Qt::Vertical);
    const int h1 = v->sectionSize(0);
    for (int i = 0; i < v->count(); ++i) EXPECT_EQ(v->sectionSize(i), h1) << i;
    // Rows created later take the default size, so it has to follow the drag too.
    EXPECT_EQ(v->defaultSectionSize(), h1);
}

TEST_F(TurnoGrid, EachModeIsPaintedInItsColour)
{
    withDisp();
    addSlot(100, 10, 0, 0);   // available
    addSlot(100, 11, 0, 2);   // used
    addSlot(100, 12, 0, -2);  // overlap
    addSlot(100, 13, 0, 0);   // split: free and taken
    addSlot(200, 13, 0, 1);
    TDisponibilidadGrid& g = made();
    // The first four colours are those for unused, available, used and overlap, as the checks
    // below show.
    g.SetColors(RGBColor(128, 128, 128), RGBColor(255, 255, 255), RGBColor(0, 0, 200), RGBColor(0, 0, 0), clBtnFace);
    g.horizontalHeader()->setDefaultSectionSize(120);
    g.verticalHeader()->setDefaultSectionSize(44);
    g.show();
    QTest::qWaitForWindowExposed(&g);
    const QImage img = g.grab().toImage();
    img.save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("disponibilidadgrid.png"));
    // Samples a pixel six in from the cell's right edge, at the fraction fy of its height. In a
    // row of about 44 pixels, 0.25 falls near 11 and 0.8 near 35, on either side of the middle
    // where a split cell divides.
    auto at = [&](int row, int col, double fy) {
        const QRect r = g.visualRect(g.model()->index(row, col));
        // The image covers the whole grid with its headers, while visualRect is relative to the
        // viewport, so the point has to be mapped.
        const QPoint p = g.viewport()->mapTo(&g, QPoint(r.right() - 6, r.top() + int(r.height() * fy)));
        return img.pixelColor(p);
    };
    EXPECT_EQ(at(0, 0, 0.8), QColor(255, 255, 255)) << "available";
    EXPECT_EQ(at(1, 0, 0.8), QColor(0, 0, 200)) << "used";
    EXPECT_EQ(at(2, 0, 0.8), QColor(0, 0, 0)) << "overlap";
    EXPECT_EQ(at(3, 0, 0.8), QColor(0, 0, 200)) << "split, lower half";
    EXPECT_EQ(at(3, 0, 0.25), g.palette().color(QPalette::Base)) << "split, upper half";
    // Column 1 is the 12th, which has no slots, so the cell has no entry to paint.
    EXPECT_EQ(at(0, 1, 0.5), QColor(128, 128, 128)) << "unused";
}
