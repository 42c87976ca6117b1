// Entry point of the window tests on a scaled screen: one offscreen screen
// of TV_TEST_SCREEN device pixels ("1400x900" unless set; the offscreen
// platform's configuration file, written here) at QT_SCALE_FACTOR 2 (unless
// set), so the program meets a screen of half that size in its own pixels,
// as on a high-density display. Each screen size runs as a process of its
// own (the screen is fixed when the QApplication starts).
#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    std::string screen;
    int width = 0, height = 0;
    if (!tvtest::TestScreen(screen, width, height)) return 2;
    const std::string config = (folders.root() / "screen.json").string();
    std::ofstream(config) << "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": true, "
                             "\"screens\": [{\"name\": \"scaled\", \"x\": 0, \"y\": 0, \"width\": "
                          << width << ", \"height\": " << height
                          << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    setenv("QT_SCALE_FACTOR", "2", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
