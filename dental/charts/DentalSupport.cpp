/*
 * Supplies the chart code with rounding, drawing scale, a focus frame, logging and bounds-checked
 * reading. The scale divides a device's resolution by a reference one, which SetScreenDpi can
 * override for the whole process. The log hook is also process-wide and guarded by a mutex, while
 * each ByteReader keeps only its own position.
 */
#include "dental/charts/DentalSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QtDebug>
#include <atomic>
#include <cmath>

namespace qx::dental {

namespace {

// A function-local static is set up on first use, so callers running during static initialisation
// find it ready.
std::atomic<int>& DpiOverride()
{
    static std::atomic<int> dpi{0};
    return dpi;
}

struct LogHook {
    QMutex mutex;
    DentalLogProc proc;
};

LogHook& Hook()
{
    static LogHook hook;
    return hook;
}

}  // namespace

// 2.5 gives 2 and 3.5 gives 4.
int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));  // the default FE_TONEAREST mode rounds half to even
}

void SetScreenDpi(int dpi)
{
    DpiOverride().store(dpi > 0 ? dpi : 0);
}

int ScreenDpi()
{
    if (const int dpi = DpiOverride().load(); dpi > 0) return dpi;
    if (qGuiApp)
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            if (const int dpi = Round(screen->logicalDotsPerInchY()); dpi > 0) return dpi;
    return 96;
}

double ScaleOf(const QPaintDevice* device)
{
    if (!device) return 1.0;
    const int dpi = device->logicalDpiY();
    // A 192 dpi device against a 96 dpi reference gives 2.0.
    return dpi > 0 ? double(dpi) / ScreenDpi() : 1.0;
}

double ScaleOf(const QPainter& painter)
{
    return ScaleOf(painter.device());
}

bool IsCtrlEnter(const QKeyEvent* k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier);
}

void DrawFocusRect(QPainter& painter, const Rect& r)
{
    if (r.Width() <= 0 || r.Height() <= 0) return;
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1));
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Every other pixel along the frame, starting at the top-left corner.
    auto dot = [&](int x, int y) {
        // Inverting a pixel twice restores it, so each may be visited only once per frame. That is
        // why the loops skip a bottom or right edge that coincides with the opposite one, and why
        // the second loop leaves out the corners.
        if (((x - r.Left) + (y - r.Top)) % 2 == 0) painter.drawPoint(x, y);
    };
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        dot(r.Left, y);
        if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
    }
    painter.restore();
}

void SetDentalLogProc(DentalLogProc proc)
{
    QMutexLocker lock(&Hook().mutex);
    Hook().proc = std::move(proc);
}

void DentalLog(const QString& message)
{
    DentalLogProc proc;
    {
        // The hook is copied under the lock and called outside it, so it may log or replace itself
        // without deadlocking.
        QMutexLocker lock(&Hook().mutex);
        proc = Hook().proc;
    }
    if (proc)
        proc(message);
    else
        qWarning().noquote() << message;
}

bool ByteReader::Read(qsizetype n, QByteArrayView& out)
{
    // Comparing with the bytes left avoids a sum that could overflow.
    if (n < 0 || n > Left()) return false;
    out = data_.sliced(pos_, n);
    pos_ += n;
    return true;
}

bool ByteReader::ReadByte(std::uint8_t& out)
{
    if (Left() < 1) return false;
    out = static_cast<std::uint8_t>(data_[pos_++]);
    return true;
}

bool ByteReader::ReadInt32(std::int32_t& out)
{
    if (Left() < 4) return false;
    std::uint32_t v = 0;
    // Shifting bytes into place works on any host byte order: 2C 01 00 00 gives 300.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
    pos_ += 4;
    out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace qx::dental
