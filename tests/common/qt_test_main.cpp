// Test entry point of the window tests: isolated config and data folders as
// for the engine tests, the offscreen platform unless the caller chose one,
// and one QApplication for the whole process.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
