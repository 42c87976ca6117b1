// Test entry point shared by the engine test executables.
// Each process runs with its own empty config and data folders so that a
// test can never read or overwrite the user's real registry or options.
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
    tvtest::IsolatedFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
