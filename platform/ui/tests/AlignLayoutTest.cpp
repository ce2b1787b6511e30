// Children placed by alignment: stacking order, what each alignment leaves to the next, hidden
// children and children without an alignment.
#include "platform/ui/AlignLayout.h"

#include "platform/ui/tests/TestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// One child of a case: its alignment, the rectangle it has before alignment, and the one it must
// end with.
struct Child {
    TAlign align;
    QRect start;
    QRect expected;
};

}  // namespace

// In the first case the top and bottom children take 20 and 30 of the 200 height, leaving 150 for
// the sides. The right child starts at 300 - 40 = 260 and the client keeps 300 - 60 - 40 = 200 of
// the width. In the last case the two top children need 150 + 80 = 230, so the client ends at y
// 230 with height 0.
TEST(AlignLayout, PlacesChildrenByAlignmentAndOrder)
{
    EnsureApp();
    struct Case {
        const char* name;
        std::vector<Child> children;
    };
    // The parent is 300 by 200.
    const std::vector<Case> cases = {
        {"bottom, then left and right share the height between, client the rest",
         {{TAlign::alTop, {0, 0, 10, 20}, {0, 0, 300, 20}},
          {TAlign::alBottom, {0, 0, 10, 30}, {0, 170, 300, 30}},
          {TAlign::alLeft, {0, 0, 60, 10}, {0, 20, 60, 150}},
          {TAlign::alRight, {0, 0, 40, 10}, {260, 20, 40, 150}},
          {TAlign::alClient, {5, 5, 5, 5}, {60, 20, 200, 150}}}},
        {"a child without alignment keeps its place",
         {{TAlign::alNone, {7, 8, 9, 10}, {7, 8, 9, 10}}, {TAlign::alClient, {0, 0, 1, 1}, {0, 0, 300, 200}}}},
        {"an aligned child taller than the room left keeps its height past the edge",
         {{TAlign::alTop, {0, 0, 10, 150}, {0, 0, 300, 150}},
          {TAlign::alTop, {0, 200, 10, 80}, {0, 150, 300, 80}},
          {TAlign::alClient, {0, 0, 5, 5}, {0, 230, 300, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(300, 200);
        std::vector<QWidget*> widgets;
        for (const Child& ch : c.children) {
            auto* w = new QWidget(&parent);
            w->setGeometry(ch.start);
            widgets.push_back(w);
        }
        // Alignments are set only once every child has its start rectangle, in the order of the
        // case.
        for (size_t i = 0; i < widgets.size(); ++i) AlignLayout::SetAlign(widgets[i], c.children[i].align);
        parent.show();
        for (size_t i = 0; i < widgets.size(); ++i) {
            const QRect g = widgets[i]->geometry();
            const QRect e = c.children[i].expected;
            EXPECT_EQ(g, e) << "child " << i << ": " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        }
    }
}

TEST(AlignLayout, FollowsResizesAndHiddenChildren)
{
    EnsureApp();
    QWidget parent;
    parent.resize(200, 100);
    auto* label = new QWidget(&parent);
    label->resize(60, 10);
    auto* header = new QWidget(&parent);
    header->resize(10, 16);
    // The body gets no size of its own; its geometry comes entirely from the layout.
    auto* body = new QWidget(&parent);
    AlignLayout::SetAlign(header, TAlign::alTop);
    AlignLayout::SetAlign(label, TAlign::alLeft);
    AlignLayout::SetAlign(body, TAlign::alClient);
    parent.show();
    // What is left is 200 - 60 = 140 wide and 100 - 16 = 84 high, although the label was created
    // before the header: top children take their strip before left ones.
    EXPECT_EQ(body->geometry(), QRect(60, 16, 140, 84));
    // Hiding the header must give its 16 pixels back to the body at once, without a resize of the
    // parent.
    header->hide();
    EXPECT_EQ(body->geometry(), QRect(60, 0, 140, 100));
    header->show();
    parent.resize(300, 50);
    EXPECT_EQ(body->geometry(), QRect(60, 16, 240, 34));
    EXPECT_EQ(label->geometry(), QRect(0, 16, 60, 34));

    // Top-aligned children stack by their y: one moved above the others goes first.
    auto* second = new QWidget(&parent);
    // At y 40 it lies below the header, so it is stacked under it, at 16.
    second->setGeometry(0, 40, 10, 8);
    second->show();
    AlignLayout::SetAlign(second, TAlign::alTop);
    EXPECT_EQ(second->geometry(), QRect(0, 16, 300, 8));
    // Now -1 is above the header's 0, so the order swaps: this child goes to 0 and the header
    // moves down by its height of 8.
    second->move(0, -1);
    EXPECT_EQ(second->geometry(), QRect(0, 0, 300, 8));
    EXPECT_EQ(header->geometry(), QRect(0, 8, 300, 16));
}

// An edit area first laid out small (as a window before it is shown) shows every child at its
// own height once it grows.
TEST(AlignLayout, ChildrenPastTheEdgeComeBackWhenTheParentGrows)
{
    EnsureApp();
    QWidget parent;
    // Four rows of 27 need 108, far more than the 40 available, so the last two start beyond the
    // edge.
    parent.resize(185, 40);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 4; ++i) {
        auto* w = new QWidget(&parent);
        w->setGeometry(0, i * 27, 185, 27);
        AlignLayout::SetAlign(w, TAlign::alTop);
        rows.push_back(w);
    }
    parent.show();
    // The row past the edge keeps its full height and its place at 3 * 27 = 81; squeezing it to
    // fit would lose the height it needs later.
    EXPECT_EQ(rows[3]->geometry(), QRect(0, 81, 185, 27));
    parent.resize(185, 400);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i]->geometry(), QRect(0, i * 27, 185, 27)) << i;
}
