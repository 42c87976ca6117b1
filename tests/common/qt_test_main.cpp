// Test entry point of the window tests: isolated config and data folders as
// for the engine tests, the offscreen platform unless the caller chose
// another (or the offscreen one with settings of its own), and one
// QApplication for the whole process.
//
// The offscreen screen is a 3840 x 2160 one (the platform's own is 800 x
// 800): the program keeps every window inside its screen, and the tests
// size the main window up to 2560 x 1440 as a user of a large screen does.
// The tests of small and scaled screens run in processes of their own
// (tests/app/scaled).
#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) == "offscreen") {
        const std::string config = (folders.root() / "screen.json").string();
        std::ofstream(config) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 3840, "
                                 "\"height\": 2160, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
