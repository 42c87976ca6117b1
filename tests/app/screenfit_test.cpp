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

}  // namespace
