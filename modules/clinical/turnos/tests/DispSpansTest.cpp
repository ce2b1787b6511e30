// The span arithmetic of availability generation, as tables of minutes of the day.
#include "modules/clinical/turnos/DispSpans.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace qx::turnos;

namespace {

// Hours and minutes become minutes since midnight, the unit of the tables here: H(11, 30) is 690.
constexpr int H(int h, int m = 0) { return h * 60 + m; }

// Makes the failure messages readable, since the tests compare whole lists of spans. The parts are
// not padded: 09:05 prints as 9:5. An empty list prints as nothing.
std::string show(const Spans& s)
{
    std::ostringstream o;
    for (const Span& x : s)
        o << "(" << x.inicio / 60 << ":" << x.inicio % 60 << "-" << x.fin / 60 << ":" << x.fin % 60 << ")";
    return o.str();
}

// One change to a list of spans: the interval from a to b is added to before or cut out of it, and
// the result must equal after exactly, order included.
struct SpanCase {
    const char* caso;
    Spans before;
    bool add;  // else cut
    int a, b;
    Spans after;
};

}  // namespace

// The rule on edges decides which case applies. An interval that overlaps a span merges with it:
// 8:00-12:00 plus 11:30-13:00 gives 8:00-13:00. One that merely touches stays separate: 8:00-12:00
// plus 12:00-13:00 gives two spans. Cutting follows the same rule, so an absence starting at 12:00
// leaves 8:00-12:00 whole.
TEST(DispSpans, AddAndCutKeepDisjointAscendingSpans)
{
    const SpanCase cases[] = {
        {"add to empty", {}, true, H(8), H(12), {{H(8), H(12)}}},
        {"extra availability extends the end", {{H(8), H(12)}}, true, H(11, 30), H(13), {{H(8), H(13)}}},
        {"extra availability before the start", {{H(8), H(12)}}, true, H(7), H(9), {{H(7), H(12)}}},
        {"apart, after", {{H(8), H(12)}}, true, H(16), H(20), {{H(8), H(12)}, {H(16), H(20)}}},
        {"apart, before", {{H(16), H(20)}}, true, H(8), H(12), {{H(8), H(12)}, {H(16), H(20)}}},
        {"touching the previous end stays after it", {{H(8), H(12)}}, true, H(12), H(13), {{H(8), H(12)}, {H(12), H(13)}}},
        {"touching the next start stays before it", {{H(12), H(13)}}, true, H(8), H(12), {{H(8), H(12)}, {H(12), H(13)}}},
        {"touching both sides goes between",
         {{H(8), H(10)}, {H(12), H(14)}},
         true,
         H(10),
         H(12),
         {{H(8), H(10)}, {H(10), H(12)}, {H(12), H(14)}}},
        {"bridging two merges them", {{H(8), H(10)}, {H(12), H(14)}}, true, H(9), H(13), {{H(8), H(14)}}},
        {"swallowing three",
         {{H(8), H(9)}, {H(10), H(11)}, {H(12), H(13)}, {H(16), H(17)}},
         true,
         H(8, 30),
         H(12, 30),
         {{H(8), H(13)}, {H(16), H(17)}}},
        {"absence splits", {{H(8), H(12)}}, false, H(10), H(11), {{H(8), H(10)}, {H(11), H(12)}}},
        {"absence over the whole interval", {{H(8), H(12)}}, false, H(7), H(13), {}},
        {"absence over the start", {{H(8), H(12)}}, false, H(7), H(9), {{H(9), H(12)}}},
        {"absence over the end", {{H(8), H(12)}}, false, H(11), H(13), {{H(8), H(11)}}},
        {"absence touching only", {{H(8), H(12)}}, false, H(12), H(13), {{H(8), H(12)}}},
        {"absence over several",
         {{H(8), H(10)}, {H(11), H(12)}, {H(13), H(15)}, {H(16), H(18)}},
         false,
         H(9),
         H(14),
         {{H(8), H(9)}, {H(14), H(15)}, {H(16), H(18)}}},
    };
    for (const SpanCase& c : cases) {
        // AddSpan and CutSpan change the list in place, so they get a copy and the table stays
        // intact for the message.
        Spans s = c.before;
        if (c.add)
            AddSpan(s, c.a, c.b);
        else
            CutSpan(s, c.a, c.b);
        EXPECT_EQ(s, c.after) << c.caso << ": expected " << show(c.after) << ", got " << show(s);
    }
}

// The four numbers are morning entry, morning exit, afternoon entry and afternoon exit, with 0 for
// an hour not given. A morning entry without a later morning exit opens one span up to the
// afternoon exit, and the afternoon entry then plays no part: 9:00, 8:00, 14:00, 18:00 gives
// 9:00-18:00. With no afternoon exit either, the day has no span.
TEST(DispSpans, SettingsHoursGiveTheDaysSpans)
{
    struct Case {
        const char* caso;
        int me, ms, te, ts;
        Spans spans;
    } const cases[] = {
        {"morning and afternoon", H(8), H(12), H(16), H(20), {{H(8), H(12)}, {H(16), H(20)}}},
        {"morning entry without exit runs to the afternoon exit", H(9), 0, 0, H(18), {{H(9), H(18)}}},
        {"morning exit before entry runs to the afternoon exit", H(9), H(8), H(14), H(18), {{H(9), H(18)}}},
        {"morning entry, no afternoon exit", H(9), 0, 0, 0, {}},
        {"afternoon only", 0, 0, H(14), H(18), {{H(14), H(18)}}},
        {"afternoon exit before entry", 0, 0, H(18), H(14), {}},
        {"nothing", 0, 0, 0, 0, {}},
        {"morning only", H(8), H(12), 0, 0, {{H(8), H(12)}}},
    };
    for (const Case& c : cases) {
        const Spans s = SettingsSpans(c.me, c.ms, c.te, c.ts);
        EXPECT_EQ(s, c.spans) << c.caso << ": expected " << show(c.spans) << ", got " << show(s);
    }
}

// A slot exists when its start lies inside the span, even if its end does not. From 9:00 to 9:50
// by 15 the last start is 9:45, which ends at 10:00, and a span of ten minutes still yields one
// slot of 30.
TEST(DispSpans, SlotsStepByTheLengthAndTheLastMayRunPastTheEnd)
{
    struct Case {
        const char* caso;
        Spans spans;
        int L;
        std::vector<int> starts;
    } const cases[] = {
        {"09:00 to 09:50 by 15", {{H(9), H(9, 50)}}, 15, {H(9), H(9, 15), H(9, 30), H(9, 45)}},
        {"two spans by 30", {{H(8), H(9)}, {H(16), H(17)}}, 30, {H(8), H(8, 30), H(16), H(16, 30)}},
        {"shorter than one slot", {{H(8), H(8, 10)}}, 30, {H(8)}},
        {"no spans", {}, 30, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SlotStarts(c.spans, c.L), c.starts) << c.caso;
    // 08:00 to 12:00 and 16:00 to 20:00 by 30 minutes: 16 slots.
    EXPECT_EQ(SlotStarts(SettingsSpans(H(8), H(12), H(16), H(20)), 30).size(), 16u);
#ifdef NDEBUG
    // A length of 0 or below would never step: no slot at all.
    EXPECT_TRUE(SlotStarts({{H(8), H(12)}}, 0).empty());
    // Compiled where NDEBUG is defined, the macro that switches assert off, so a debug build does
    // not make these two calls.
    EXPECT_TRUE(SlotStarts({{H(8), H(12)}}, -15).empty());
#endif
}

// Moments are days with the time as a fraction, so 10.0 / 24 past dia is 10:00, minute 600. What
// reaches beyond the day is cut to 0 or 1440. An interval that ends exactly at the day's midnight
// has no minute in it and counts as a miss.
TEST(DispSpans, ExceptionsAreClippedToTheDay)
{
    const qx::TDateTime dia = 45362;  // any whole day
    struct Case {
        const char* caso;
        double inicio, fin;
        bool hit;
        int a, b;
    } const cases[] = {
        {"inside", dia + 10.0 / 24, dia + 11.0 / 24, true, H(10), H(11)},
        {"from the day before", dia - 0.5, dia + 9.0 / 24, true, 0, H(9)},
        {"into the next day", dia + 20.0 / 24, dia + 1.5, true, H(20), 1440},
        {"the day before only", dia - 1, dia - 0.5, false, 0, 0},
        {"ending at midnight", dia - 0.5, dia, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1, a value no case expects, shows up a hit that leaves its results unset.
        // On a miss a and b are not looked at.
        int a = -1, b = -1;
        EXPECT_EQ(ClipToDay(c.inicio, c.fin, dia, a, b), c.hit) << c.caso;
        if (c.hit) EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.a, c.b)) << c.caso;
    }
}
