#pragma once
// The span arithmetic of availability generation, free of database and widgets: a day's
// working intervals as disjoint spans in whole minutes of the day, kept in ascending order,
// and the slots of one appointment length cut from them.

#include "platform/core/DateTime.h"

#include <vector>

namespace qx::turnos {

struct Span {
    int inicio = 0;  // minutes since midnight
    int fin = 0;
    bool operator==(const Span&) const = default;
};
using Spans = std::vector<Span>;

// Adds (a, b): merged into the first interval it overlaps (touching ends do not overlap),
// which then swallows the intervals it reaches; otherwise inserted after the last interval
// that ends at or before a.
void AddSpan(Spans& spans, int a, int b);
// Removes (a, b) from the intervals, splitting, shortening or dropping them.
void CutSpan(Spans& spans, int a, int b);

// The settings' hours of one weekday (minutes, 0 for an empty or invalid cell): a morning
// span when its entry is before its exit; a morning entry without a valid exit runs to the
// afternoon exit; otherwise the afternoon span.
Spans SettingsSpans(int mananaEntrada, int mananaSalida, int tardeEntrada, int tardeSalida);

// The part of [inicio, fin] (date-times) that falls on day Dia, as minutes of that day;
// false when nothing of it does.
bool ClipToDay(TDateTime inicio, TDateTime fin, TDateTime Dia, int& a, int& b);

// The whole minute of the day a time of day (or a date-time) stands for.
int MinuteOfDay(TDateTime value);

// The slot starts (minutes) of length L over the intervals in order; the last slot of an
// interval may run past its end. L <= 0 gives no slot (and asserts in debug builds).
std::vector<int> SlotStarts(const Spans& spans, int L);

}  // namespace qx::turnos
