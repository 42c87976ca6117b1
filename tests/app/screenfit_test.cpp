// The fitting rule of windows to their screen's usable area, as a table:
// a frame that fits stays; one too large takes the room's size; one partly
// outside moves the least distance inside (a title bar above the top edge
// comes down); a least size the room cannot hold is kept, from the room's
// top left. The windows themselves on scaled screens: tests/app/scaled.
#include <gtest/gtest.h>

#include "app/screenfit.h"

namespace {

TEST(ScreenFit, FrameRule) {
    const QRect room(0, 30, 1280, 690);  // a panel of 30 pixels above
    struct Row {
        const char* what;
        QRect frame;
        QSize least;
        QRect fitted;
    };
    const Row rows[] = {
        {"inside already", {100, 100, 800, 500}, {200, 100}, {100, 100, 800, 500}},
        {"the main window at scale 2", {139, 0, 1002, 722}, {512, 330}, {139, 30, 1002, 690}},
        {"title bar above the top", {50, -40, 600, 400}, {200, 100}, {50, 30, 600, 400}},
        {"off the right and the bottom", {1000, 600, 500, 300}, {200, 100}, {780, 420, 500, 300}},
        {"off the left", {-90, 200, 300, 200}, {100, 100}, {0, 200, 300, 200}},
        {"wider and taller than the room", {-10, 10, 3000, 2000}, {100, 100}, {0, 30, 1280, 690}},
        {"a least size the room cannot hold", {300, 300, 1500, 900}, {1400, 800}, {0, 30, 1400, 800}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(tv::app::FitFrame(room, r.frame, r.least), r.fitted);
    }
}

// Where a window centred on its owner goes (a dialog nobody placed, the
// help window): frame and all on the usable area, over its owner where
// there is room.
TEST(ScreenFit, CentredRule) {
    const QRect room(0, 0, 1400, 876);  // 1400 x 900 with a panel of 24 below
    const QMargins frame(1, 37, 1, 1);
    struct Row {
        const char* what;
        QRect owner;
        QSize size;
        QRect placed;
    } rows[] = {
        // Centred over an owner in the middle.
        {"centred", QRect(200, 100, 1000, 700), QSize(980, 720), QRect(210, 108, 980, 720)},
        // An owner low on the screen: the frame ends at the screen's lower edge.
        {"owner low", QRect(300, 300, 1000, 576), QSize(980, 720), QRect(310, 155, 980, 720)},
        // An owner off to the left and high: the frame starts at the left
        // and upper edges.
        {"owner left", QRect(-400, 100, 600, 500), QSize(980, 720), QRect(1, 37, 980, 720)},
        // Larger than the screen: as large as the screen, frame included.
        {"too large", QRect(0, 0, 1400, 876), QSize(1500, 900), QRect(1, 37, 1398, 838)},
        // No owner: the screen's middle.
        {"no owner", QRect(), QSize(980, 720), QRect(210, 96, 980, 720)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QRect placed =
            tv::app::CentredFrame(room, row.owner, row.size.grownBy(frame), QSize(200, 100)).marginsRemoved(frame);
        EXPECT_EQ(placed, row.placed);
        EXPECT_TRUE(room.contains(placed.marginsAdded(frame)));
    }
}

}  // namespace
