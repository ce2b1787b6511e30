/*
 * Keeps a day's working hours as sorted, disjoint minute intervals and turns them into appointment
 * starts. AddSpan and CutSpan edit the caller's list in place, SettingsSpans builds a list through
 * AddSpan, and SlotStarts steps through the result. ClipToDay and MinuteOfDay bring date-times
 * into the same minutes.
 */
#include "modules/clinical/turnos/DispSpans.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace qx::turnos {

void AddSpan(Spans& spans, int a, int b)
{
    auto hit = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.fin > a && s.inicio < b; });
    if (hit != spans.end()) {
        hit->inicio = std::min(hit->inicio, a);
        hit->fin = std::max(hit->fin, b);
        // The widened interval may now reach the ones after it.
        for (std::size_t i = 1; i < spans.size();) {
            // Unlike the overlap test above, this counts touching ends: 480-600 and 600-720 stay
            // apart when added, but become one span once a later overlapping add gets here.
            if (spans[i].inicio <= spans[i - 1].fin) {
                spans[i - 1].fin = std::max(spans[i - 1].fin, spans[i].fin);
                spans.erase(spans.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        return;
    }
    // After the last interval ending at or before a: a span touching its predecessor's end
    // stays behind it, so the order holds.
    auto pos = spans.begin();
    for (auto it = spans.begin(); it != spans.end(); ++it)
        if (it->fin <= a) pos = it + 1;
    spans.insert(pos, Span{a, b});
}

void CutSpan(Spans& spans, int a, int b)
{
    for (std::size_t i = 0; i < spans.size();) {
        Span& s = spans[i];
        if (s.fin <= a || s.inicio >= b) {
            ++i;
            continue;
        }
        if (a <= s.inicio && b >= s.fin) {
            spans.erase(spans.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (s.inicio < a && b < s.fin) {
            // The tail is copied out first because the insert can invalidate s. Cutting 600-660
            // from 480-720 leaves 480-600 and 660-720.
            const Span tail{b, s.fin};
            s.fin = a;
            spans.insert(spans.begin() + std::ptrdiff_t(i) + 1, tail);
            return;
        }
        if (a <= s.inicio && b < s.fin) {
            s.inicio = b;
            return;
        }
        s.fin = a;
        ++i;
    }
}

Spans SettingsSpans(int me, int ms, int te, int ts)
{
    Spans spans;
    int e = me;
    if (0 < e && e < ms) {
        AddSpan(spans, e, ms);
        // Zero lets the afternoon be added below; in the other branch e stays positive, so the
        // afternoon is skipped.
        e = 0;
    } else if (e > 0) {
        if (ts > e) AddSpan(spans, e, ts);
    }
    if (e == 0 && 0 < te && te < ts) AddSpan(spans, te, ts);
    return spans;
}

int MinuteOfDay(TDateTime value) { return static_cast<int>(std::llround(std::fabs(value - std::trunc(value)) * 1440.0)); }

bool ClipToDay(TDateTime inicio, TDateTime fin, TDateTime Dia, int& a, int& b)
{
    const double d = std::floor(Dia);
    const double lo = std::max(inicio, d);
    const double hi = std::min(fin, d + 1);
    if (hi <= lo) return false;
    a = static_cast<int>(std::llround((lo - d) * 1440.0));
    b = static_cast<int>(std::llround((hi - d) * 1440.0));
    // Less than half a minute can round to a == b, which counts as nothing.
    return b > a;
}

std::vector<int> SlotStarts(const Spans& spans, int L)
{
    std::vector<int> out;
    assert(L > 0);
    if (L <= 0) return out;
    for (const Span& s : spans)
        for (int t = s.inicio; t < s.fin; t += L) out.push_back(t);
    return out;
}

}  // namespace qx::turnos
