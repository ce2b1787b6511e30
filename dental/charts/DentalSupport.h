#pragma once
// Small helpers every drawing and reading routine of the chart library shares: the rectangle
// in the edge form the chart geometry is written in, the one rounding rule, the drawing scale,
// the focus frame, a bounds-checked byte reader and the library's log hook.

#include "dentalcharts_export.h"

#include <QByteArrayView>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <type_traits>

class QKeyEvent;

class QPainter;
class QPaintDevice;

namespace qx::dental {

// Left/Top inclusive, Right/Bottom exclusive; widths may come out negative and callers test that.
struct Rect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr Rect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
    constexpr Rect Shrunk(int d) const { return Inflated(-d, -d); }
    constexpr Rect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    constexpr bool operator==(const Rect&) const = default;
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
};

// The platform's rounding: halves go to the even neighbour.
DENTALCHARTS_EXPORT int Round(double v);

// Reference pixels per inch of "the screen": the scale of a drawing is the device's pixels per
// inch over this. 0 restores the default (the primary screen's, 96 without one).
DENTALCHARTS_EXPORT void SetScreenDpi(int dpi);
DENTALCHARTS_EXPORT int ScreenDpi();
DENTALCHARTS_EXPORT double ScaleOf(const QPaintDevice* device);
DENTALCHARTS_EXPORT double ScaleOf(const QPainter& painter);

// The dotted inverting frame of a focused item; drawing it twice leaves the pixels as they were.
DENTALCHARTS_EXPORT void DrawFocusRect(QPainter& painter, const Rect& r);

// Ctrl+Enter (either Enter key): the keyboard's way to apply or edit what is selected.
DENTALCHARTS_EXPORT bool IsCtrlEnter(const QKeyEvent* k);

// Where the library reports damaged stored data. Without a hook the message goes to qWarning.
using DentalLogProc = std::function<void(const QString& message)>;
DENTALCHARTS_EXPORT void SetDentalLogProc(DentalLogProc proc);
DENTALCHARTS_EXPORT void DentalLog(const QString& message);

// Reads a byte buffer front to back; every read checks the bytes left and fails whole.
class DENTALCHARTS_EXPORT ByteReader {
public:
    explicit ByteReader(QByteArrayView data) : data_(data) {}
    qsizetype Left() const { return data_.size() - pos_; }
    qsizetype Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    bool Read(qsizetype n, QByteArrayView& out);
    bool ReadByte(std::uint8_t& out);
    bool ReadInt32(std::int32_t& out);  // little-endian

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

// A Pascal-style set of a small enumeration: bit n stands for value n.
template <typename E, typename Bits>
class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> values)
    {
        for (E v : values) Include(v);
    }
    static constexpr EnumSet FromBits(Bits b)
    {
        EnumSet s;
        s.bits_ = b;
        return s;
    }
    constexpr Bits ToBits() const { return bits_; }
    constexpr bool Contains(E v) const { return (bits_ >> Index(v)) & 1u; }
    constexpr void Include(E v) { bits_ = static_cast<Bits>(bits_ | (Bits(1) << Index(v))); }
    constexpr void Exclude(E v) { bits_ = static_cast<Bits>(bits_ & ~(Bits(1) << Index(v))); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr bool operator==(const EnumSet&) const = default;

private:
    static constexpr unsigned Index(E v) { return static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(v)); }
    Bits bits_ = 0;
};

}  // namespace qx::dental
