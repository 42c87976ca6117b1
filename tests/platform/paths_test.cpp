/*
 * Tests joining relative names to a base folder, choosing the data, config and program folders,
 * and replacing files atomically. The folder test rewrites environment variables of the whole
 * process, so it saves the data folder's variable and puts it back. The atomic-file tests each
 * work in a temporary directory of their own and count its entries, which shows any leftover file.
 * One of them forces a write to fail through a test switch that stays on until it is turned off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "platform/atomicfile.h"
#include "platform/paths.h"
#include "test_support.h"

namespace tv::platform {
namespace {

// Both separators split the name, runs of them collapse and those at either end are dropped. A
// leading backslash therefore does not make the name absolute, and an empty name gives the base
// with no slash added.
TEST(Paths, JoinPathTurnsBackslashNamesIntoPathParts) {
    struct Row {
        const char* base;
        const char* rel;
        const char* expected;
    } rows[] = {
        {"/opt/tv", "\\Data\\pi.txt", "/opt/tv/Data/pi.txt"},
        {"/opt/tv", "Data\\Languages\\english.xml", "/opt/tv/Data/Languages/english.xml"},
        {"/opt/tv", "\\Tervalon\\databases\\", "/opt/tv/Tervalon/databases"},
        {"/opt/tv", "a//b\\\\c", "/opt/tv/a/b/c"},
        {"/opt/tv", "", "/opt/tv"},
        {"/opt/tv", "simplenums/x.txt", "/opt/tv/simplenums/x.txt"},
    };
    // Compared as strings because path equality goes element by element and would accept a doubled
    // slash.
    for (const auto& r : rows) EXPECT_EQ(JoinPath(r.base, r.rel).string(), r.expected) << r.rel;
}

// The lookup order is TERVALON_DATA_DIR, taken as it is, then XDG_DATA_HOME, then HOME with
// .local/share; the last two get a Tervalon subfolder.
TEST(Paths, FoldersFollowTheEnvironment) {
    // The test main points both variables at fresh folders.
    EXPECT_EQ(UserDataFolder().string(), std::getenv("TERVALON_DATA_DIR"));
    EXPECT_EQ(ConfigFolder().string(), std::getenv("TERVALON_CONFIG_DIR"));

    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is changed.
    std::string saved = std::getenv("TERVALON_DATA_DIR");
    unsetenv("TERVALON_DATA_DIR");
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(UserDataFolder().string(), "/xdg/data/Tervalon");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserDataFolder().string(), "/home/someone/.local/share/Tervalon");
    setenv("TERVALON_DATA_DIR", saved.c_str(), 1);
}

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    // On Linux this link points to the running executable, so the expected folder does not depend
    // on the working directory.
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(ProgramFolder(), exe.parent_path());
    EXPECT_EQ(ProgramDataFolder(), exe.parent_path() / "Data");
}

TEST(AtomicFile, WritesAndReplaces) {
    tvtest::TempDir dir;
    auto file = dir.path() / "options.xml";
    ASSERT_TRUE(WriteFileAtomic(file, "first"));
    ASSERT_TRUE(WriteFileAtomic(file, "second version"));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(file, back));
    EXPECT_EQ(back, "second version");
    // No temporary files left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailedWriteLeavesOldFileIntact) {
    tvtest::TempDir dir;
    auto file = dir.path() / "recents.lst";
    ASSERT_TRUE(WriteFileAtomic(file, "old contents"));

    SetAtomicWriteFailureForTesting(true);
    // Turned off again straight after the one call, since the write at the end of this test must
    // fail for its missing folder and not for the switch.
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(file, "new contents", &error));
    SetAtomicWriteFailureForTesting(false);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(tvtest::ReadFileBytes(file), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder that does not exist: nothing is written, nothing crashes.
    EXPECT_FALSE(WriteFileAtomic(dir.path() / "missing" / "x", "data", &error));
}

// Files that hold secrets get exactly the requested bits, new or replacing
// a file that others could read; a plain write keeps what it replaces.
TEST(AtomicFile, ModeIsForcedOnlyWhenAsked) {
    tvtest::TempDir dir;
    // A failed stat gives 07777, which matches none of the expected modes, so a missing file fails
    // the check. The mask drops the file type bits and keeps the permission and special bits.
    auto permissions = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    auto file = dir.path() / "calc.tvdml";
    ASSERT_TRUE(WriteFileAtomic(file, "open"));
    // Set explicitly so that the starting mode does not depend on the umask.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(WriteFileAtomic(file, "still open"));
    EXPECT_EQ(permissions(file), 0644u);
    ASSERT_TRUE(WriteFileAtomicWithMode(file, "private", 0600));
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(tvtest::ReadFileBytes(file), "private");
    auto fresh = dir.path() / "new.tvfdb";
    ASSERT_TRUE(WriteFileAtomicWithMode(fresh, "x", 0600));
    EXPECT_EQ(permissions(fresh), 0600u);
}

}  // namespace
}  // namespace tv::platform
