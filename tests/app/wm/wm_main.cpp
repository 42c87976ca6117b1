// Entry point of the window tests under a real X server with a real window
// manager: Xvfb with one screen of TV_TEST_SCREEN pixels ("1400x900" unless
// set) and openbox on it (tests/common/xdisplay.h), the program on Qt's X
// platform at the scale factor QT_SCALE_FACTOR gives (2 unless set). Each
// screen size and scale factor runs as a process of its own: the screen
// and the scale are fixed when the QApplication starts. Without Xvfb or
// openbox every test is skipped and says which package is missing; when
// they are there and do not start, every test fails and says why.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "wm/wm_display.h"
#include "xdisplay.h"

namespace {

std::string g_display;
std::string g_unavailable;
bool g_missing = false;

}  // namespace

namespace tvtest {

const std::string& WmDisplayName() { return g_display; }
const std::string& WmUnavailable() { return g_unavailable; }
bool WmPackagesMissing() { return g_missing; }

std::string WmScreenName() {
    std::string name;
    int width = 0, height = 0;
    tvtest::TestScreen(name, width, height);
    return name;
}

std::string WmScaleName() {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    return scale && *scale ? scale : "2";
}

}  // namespace tvtest

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    setenv("QT_SCALE_FACTOR", "2", 0);
    std::string screen;
    int width = 0, height = 0;
    if (!tvtest::TestScreen(screen, width, height)) return 2;
    // The server and its manager outlive the QApplication (declared first).
    std::unique_ptr<tvtest::XDisplayWithWm> display = tvtest::XDisplayWithWm::Start(width, height, g_unavailable, &g_missing);
    if (display) {
        g_display = display->Name();
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        // The tests say why they are skipped (or fail, when the server or
        // the manager is there and does not start); the application still
        // needs a platform to start on.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
