/*
 * Places a widget's children by the alignment stored on each of them. One AlignLayout object lives
 * among the parent's children and watches parent and children through an event filter. Relevant
 * events lead to Realign(), which sorts the children and cuts their strips off a shrinking
 * rectangle in the order top, bottom, left, right, client. The aligning_ flag keeps the geometry
 * changes it makes itself from starting it again.
 */
#include "platform/ui/AlignLayout.h"

#include <QChildEvent>
#include <QEvent>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace qx {

namespace {
const char* const kAlignProperty = "qxAlign";
const char* const kLayoutName = "qxAlignLayout";
}  // namespace

AlignLayout::AlignLayout(QWidget* parent) : QObject(parent), parent_(parent)
{
    setObjectName(QString::fromLatin1(kLayoutName));
    // Children present now are watched here; later ones are picked up by ChildAdded in
    // eventFilter().
    parent->installEventFilter(this);
    for (QObject* c : parent->children())
        if (c->isWidgetType()) c->installEventFilter(this);
}

AlignLayout* AlignLayout::Of(QWidget* parent)
{
    if (!parent) return nullptr;
    for (QObject* c : parent->children())
        if (auto* l = qobject_cast<AlignLayout*>(c)) return l;
    return new AlignLayout(parent);
}

void AlignLayout::SetAlign(QWidget* child, TAlign align)
{
    if (!child) return;
    // The alignment is kept on the child itself, so it can be set before the child has a parent.
    child->setProperty(kAlignProperty, static_cast<int>(align));
    if (AlignLayout* l = Of(child->parentWidget())) {
        // Installing the same filter twice is harmless: Qt keeps it once and moves it to the
        // front.
        child->installEventFilter(l);
        l->Realign();
    }
}

TAlign AlignLayout::Align(const QWidget* child)
{
    const QVariant v = child ? child->property(kAlignProperty) : QVariant();
    return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::alNone;
}

void AlignLayout::Realign()
{
    if (!parent_ || aligning_) return;
    aligning_ = true;
    QRect r = parent_->contentsRect();
    // One bucket per TAlign value, indexed by the enum; a new value needs a larger array.
    std::vector<QWidget*> kids[6];
    for (QObject* c : parent_->children()) {
        auto* w = qobject_cast<QWidget*>(c);
        // isHidden() rather than !isVisible(): children of a parent that is not shown yet must
        // still be placed.
        if (!w || w->isWindow() || w->isHidden()) continue;
        const TAlign a = Align(w);
        if (a != TAlign::alNone) kids[static_cast<int>(a)].push_back(w);
    }
    auto byY = [](QWidget* a, QWidget* b) { return a->y() < b->y(); };
    auto byX = [](QWidget* a, QWidget* b) { return a->x() < b->x(); };
    std::stable_sort(kids[int(TAlign::alTop)].begin(), kids[int(TAlign::alTop)].end(), byY);
    // Compared in reverse, so the lowest child is placed first and keeps the bottom edge.
    std::stable_sort(kids[int(TAlign::alBottom)].begin(), kids[int(TAlign::alBottom)].end(),
                     [&](QWidget* a, QWidget* b) { return byY(b, a); });
    std::stable_sort(kids[int(TAlign::alLeft)].begin(), kids[int(TAlign::alLeft)].end(), byX);
    std::stable_sort(kids[int(TAlign::alRight)].begin(), kids[int(TAlign::alRight)].end(),
                     [&](QWidget* a, QWidget* b) { return byX(b, a); });
    // Children keep their own height (width) when the room runs out: they reach past the
    // parent's edge rather than lose a size that a larger parent would show again.
    for (QWidget* w : kids[int(TAlign::alTop)]) {
        const int h = w->height();
        w->setGeometry(r.left(), r.top(), std::max(0, r.width()), h);
        r.setTop(r.top() + h);
    }
    for (QWidget* w : kids[int(TAlign::alBottom)]) {
        const int h = w->height();
        // QRect::bottom() is top + height - 1, hence the + 1. In a rectangle from 0 to 99 a child
        // 20 high goes to y = 80, and the new bottom is 79.
        w->setGeometry(r.left(), r.bottom() + 1 - h, std::max(0, r.width()), h);
        r.setBottom(r.bottom() - h);
    }
    for (QWidget* w : kids[int(TAlign::alLeft)]) {
        const int wd = w->width();
        w->setGeometry(r.left(), r.top(), wd, std::max(0, r.height()));
        r.setLeft(r.left() + wd);
    }
    for (QWidget* w : kids[int(TAlign::alRight)]) {
        const int wd = w->width();
        w->setGeometry(r.right() + 1 - wd, r.top(), wd, std::max(0, r.height()));
        r.setRight(r.right() - wd);
    }
    // Several client children all get the same remaining rectangle.
    for (QWidget* w : kids[int(TAlign::alClient)])
        w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
    aligning_ = false;
}

bool AlignLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent_) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest: Realign(); break;
        case QEvent::ChildAdded:
            // Only watched, not placed: the child may still be under construction when this event
            // arrives.
            if (auto* c = static_cast<QChildEvent*>(event)->child(); c && c->isWidgetType()) c->installEventFilter(this);
            break;
        case QEvent::ChildRemoved: Realign(); break;
        default: break;
        }
    } else if (watched->isWidgetType() && Align(static_cast<QWidget*>(watched)) != TAlign::alNone) {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
            if (!aligning_) Realign();
            break;
        default: break;
        }
    }
    // Events are only observed; the widgets still handle them.
    return false;
}

}  // namespace qx
