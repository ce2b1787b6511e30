/*
 * Converts between a window's outer rectangle and the client rectangle that QWidget::setGeometry
 * takes, using the frame margins measured at that moment. SetFrameBounds picks a reachable target,
 * applies it at once and, unless the window is visible and already marked as framed, leaves a
 * FrameFixer to apply it again when the margins change. The fixer is a child of the window, which
 * is how a later SetFrameBounds finds it and gives it the new target. The text functions only
 * format and parse the four numbers.
 */
#include "platform/ui/WindowBounds.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace qx {

namespace {

// Set on a window once its frame is known for good.
const char* const kFramed = "qxFramed";

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// While the window has no frame yet, both rectangles are equal and the margins are all zero.
Margins frameMargins(const QWidget* w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// A frame at 100,100 of 400x300 with margins 8, 30, 8, 8 gives a client area at 108,130 of
// 384x262.
QRect clientFor(const QRect& frame, const Margins& m)
{
    return frame.adjusted(m.left, m.top, -m.right, -m.bottom);
}

// Applies the outer rectangle again once the window is framed: the window manager reports the
// frame a little after the first show, so the fixer listens for a short while.
class FrameFixer : public QObject {
public:
    FrameFixer(QWidget* w, const QRect& r) : QObject(w), window_(w), target_(r)
    {
        w->installEventFilter(this);
        if (w->isVisible()) start();
    }
    // Clearing applied_ makes the next apply() set the geometry even if the margins are the same;
    // nothing is scheduled here.
    void setTarget(const QRect& r)
    {
        target_ = r;
        applied_ = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show: start(); break;
        case QEvent::Move:
        case QEvent::Resize:
            // The zero timer runs apply() after the current event is done. Moves before the first
            // Show are ignored, as there is no frame to measure.
            if (started_) QTimer::singleShot(0, this, [this] { apply(); });
            break;
        default: break;
        }
        return false;
    }

private:
    // Only a frame that changed moves the window: the user's own moves stay.
    void apply()
    {
        const Margins m = frameMargins(window_);
        if (applied_ && m.left == last_.left && m.top == last_.top && m.right == last_.right && m.bottom == last_.bottom)
            return;
        applied_ = true;
        last_ = m;
        const QRect client = clientFor(target_, m);
        // Skipping an equal rectangle avoids a needless geometry change, whose events would
        // schedule apply() again.
        if (window_->geometry() != client) window_->setGeometry(client);
    }
    void start()
    {
        if (started_) return;
        started_ = true;
        QTimer::singleShot(0, this, [this] { apply(); });
        // After one second the window counts as framed and the fixer deletes itself. Both timers
        // have the fixer as context, so they do not fire if the window is destroyed earlier.
        QTimer::singleShot(1000, this, [this] {
            window_->removeEventFilter(this);
            window_->setProperty(kFramed, true);
            deleteLater();
        });
    }
    QWidget* window_;
    QRect target_;
    bool started_ = false;
    bool applied_ = false;
    Margins last_;
};

}  // namespace

QRect FrameBounds(const QWidget* w)
{
    const Margins m = frameMargins(w);
    const bool normal = !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // A minimised, maximised or full-screen window gives its normal geometry, if it has one,
    // widened by the margins measured now.
    const QRect client = normal || !w->normalGeometry().isValid() ? w->geometry() : w->normalGeometry();
    return client.adjusted(-m.left, -m.top, m.right, m.bottom);
}

QRect AvailableAreaFor(const QRect& r)
{
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(r);
        // Disjoint rectangles give an area of 0, which does not beat the initial bestArea, so best
        // stays null when no screen shows r. The product is taken in 64 bits to keep it from
        // overflowing int.
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    if (!best) best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

QRect FitInto(const QRect& r, const QRect& area)
{
    if (!area.isValid()) return r;
    // The size is cut first, so moving one edge in cannot push the opposite one out. With an area
    // of 1920x1080 at 0,0, a rectangle at 1900,50 of 800x600 moves to 1120,50.
    QRect out(r.topLeft(), QSize(std::min(r.width(), area.width()), std::min(r.height(), area.height())));
    if (out.right() > area.right()) out.moveRight(area.right());
    if (out.bottom() > area.bottom()) out.moveBottom(area.bottom());
    if (out.left() < area.left()) out.moveLeft(area.left());
    if (out.top() < area.top()) out.moveTop(area.top());
    return out;
}

bool TitleReachable(const QRect& r)
{
    // Enough of the top edge to grab the window by its title and drag it.
    const QRect band(r.left(), r.top(), r.width(), std::min(r.height(), 20));
    // A rectangle narrower than 100 or lower than 10 must show its whole width or height. Each
    // screen is tested alone; parts on two screens do not add up.
    const int wide = std::min(r.width(), 100), high = std::min(r.height(), 10);
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(band);
        if (common.width() >= wide && common.height() >= high) return true;
    }
    return false;
}

void SetFrameBounds(QWidget* w, const QRect& r)
{
    const QRect target = TitleReachable(r) ? r : FitInto(r, AvailableAreaFor(r));
    w->setGeometry(clientFor(target, frameMargins(w)));
    if (w->isVisible() && w->property(kFramed).toBool()) return;
    // An existing fixer is reused, since a second one would compete with it over the old target.
    for (QObject* child : w->children())
        if (auto* fixer = dynamic_cast<FrameFixer*>(child)) {
            fixer->setTarget(target);
            return;
        }
    new FrameFixer(w, target);
}

QString BoundsText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Values are taken by position: "10,,300" with a current of 1,2,3,4 gives 10,2,300,4, because the
// empty and the absent value keep theirs.
QRect BoundsFromText(const QString& text, const QRect& current)
{
    int values[4] = {current.x(), current.y(), current.width(), current.height()};
    QString rest = text;
    for (int i = 0; i < 4; ++i) {
        // Each value runs up to the next comma, the last one to the end of the text.
        const int comma = i < 3 ? int(rest.indexOf(QLatin1Char(','))) : -1;
        const QString part = comma < 0 ? rest : rest.left(comma);
        rest = comma < 0 ? QString() : rest.mid(comma + 1);
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok) values[i] = v;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

}  // namespace qx
