// Files and folders: existence, sizes, whole-file reading and writing with
// their error boxes, path parts, folder listings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "foundation/globfunctions.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using tv::platform::DefaultMessageBoxService;

// Gives each test a temporary folder of its own and an empty list of message boxes before and
// after, since the box list is shared by the whole process. A test writes files under that folder,
// calls the function, and then uses `TakeBox` to check which error box came up. The path and
// folder tests further down need no boxes and do without this fixture.
class Files : public ::testing::Test {
protected:
    void SetUp() override { DefaultMessageBoxService().Clear(); }
    void TearDown() override {
        // Runs even when a test body ends early, so a forced write failure can't leak into the
        // next test.
        tv::platform::SetAtomicWriteFailureForTesting(false);
        DefaultMessageBoxService().Clear();
    }
    // Returns a temporary string, so `P(x).c_str()` is good only as an argument within the same
    // statement.
    std::string P(const std::string& name) const { return (dir_.path() / name).string(); }
    // The one box shown since the last call, as "caption|text|style".
    std::string TakeBox() {
        // Held in a local of its own, so the boxes can still be read after the list is cleared.
        auto boxes = DefaultMessageBoxService().Boxes();
        DefaultMessageBoxService().Clear();
        // No box or several give "boxes: 0" or "boxes: 2", which matches none of the expected
        // texts and shows the count in the failure message.
        if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
        return tv::platform::Utf16ToUtf8(boxes[0].caption) + "|" + tv::platform::Utf16ToUtf8(boxes[0].text) + "|" +
               std::to_string(boxes[0].style);
    }
    tvtest::TempDir dir_;
};

const std::string kNotFound = "Error Opening file|File not found|16";
const std::string kInvalidHandle = "Error Opening file|File not opened: invalid handle|16";
// Writing ends in this text too: a count of 0 and a failed write both show it.
const std::string kNothingRead = "Error Opening file|File not opened: file no read|16";

TEST_F(Files, ExistenceAndSize) {
    const std::string path = P("Данные файла.bin");  // a UTF-8 name in the default ANSI code page
    // The length is given because the text holds a zero byte: 3 + 1 + 3 = 7. Without it the string
    // would end after "abc".
    tvtest::WriteFileBytes(path, std::string("abc\0def", 7));
    EXPECT_TRUE(FileExistsA(path.c_str()));
    const std::u16string wide = tv::platform::Utf8ToUtf16(path);
    EXPECT_TRUE(FileExistsW(wide.c_str()));
    EXPECT_TRUE(FileExistsStr(wide));
    EXPECT_EQ(GetFileSizeA(path.c_str()), 7u);
    EXPECT_EQ(GetFileSizeW(wide.c_str()), 7u);
    EXPECT_FALSE(FileExistsA(P("missing").c_str()));
    // A missing file gives 0, the same as an empty one, so the size alone doesn't tell whether the
    // file exists.
    EXPECT_EQ(GetFileSizeA(P("missing").c_str()), 0u);
    EXPECT_FALSE(FileExistsA(""));
}

TEST_F(Files, SparseFileOverFourGiBReportsItsTrueSize) {
    const std::string path = P("sparse");
    // 5368709243 bytes. Cut to 32 bits it would come back as 1073741947.
    const uint64_t size = (uint64_t{5} << 30) + 123;  // 5 GiB and a bit: no 32-bit count holds it
    { std::ofstream(path).close(); }
    // `truncate` doesn't create files, hence the empty one made first. It grows the file without
    // writing data, so the test needs little disk space.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(GetFileSizeA(path.c_str()), size);
    const std::u16string wide = tv::platform::Utf8ToUtf16(path);
    EXPECT_EQ(GetFileSizeW(wide.c_str()), size);
}

TEST_F(Files, ReadWholeFile) {
    // Eight bytes: "line", a zero, 0xFF, CR and LF. They show that reading neither stops at a zero
    // nor changes line ends or bytes that aren't valid UTF-8.
    const std::string bytes("line\0\xFF\r\n", 8);
    tvtest::WriteFileBytes(P("f"), bytes);
    auto data = ReadWholeFile(P("f").c_str());
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes);
    EXPECT_EQ(data->c_str()[data->size()], '\0');
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 0u);

    // 77 is the size of none of these files, so an untouched size can be told from one that was
    // set.
    uint64_t size = 77;
    data = ReadWholeFileSized(P("f").c_str(), size);
    ASSERT_TRUE(data);
    EXPECT_EQ(size, 8u);

    // Missing: the box, and the size stays as it was.
    size = 77;
    EXPECT_FALSE(ReadWholeFileSized(P("missing").c_str(), size));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(TakeBox(), kNotFound);

    // An empty file: nothing read.
    tvtest::WriteFileBytes(P("empty"), "");
    EXPECT_FALSE(ReadWholeFileSized(P("empty").c_str(), size));
    // Unlike the missing file, an empty one does set the size, to 0, although the read still
    // fails.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(TakeBox(), kNothingRead);
    EXPECT_FALSE(ReadWholeFile(P("empty").c_str()));
    EXPECT_EQ(TakeBox(), kNothingRead);
}

TEST_F(Files, ReadWholeFileThatCannotBeOpened) {
    // Root can open the file whatever its mode, so the expected failure wouldn't happen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    tvtest::WriteFileBytes(P("locked"), "secret");
    ::chmod(P("locked").c_str(), 0);
    EXPECT_FALSE(ReadWholeFile(P("locked").c_str()));
    // The file exists, so the box differs from the one for a missing file.
    EXPECT_EQ(TakeBox(), kInvalidHandle);
}

TEST_F(Files, WriteWholeFile) {
    const std::string bytes("new\0data", 8);
    EXPECT_TRUE(WriteWholeFile(P("w").c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(tvtest::ReadFileBytes(P("w")), bytes);
    EXPECT_EQ(DefaultMessageBoxService().Boxes().size(), 0u);

    // Replacing keeps nothing of the old, longer contents.
    EXPECT_TRUE(WriteWholeFile(P("w").c_str(), "xy", 2));
    // Overwriting in place without cutting the file would leave eight bytes, "xyw", a zero and
    // "data".
    EXPECT_EQ(tvtest::ReadFileBytes(P("w")), "xy");

    // Count 0 truncates and is reported as a failure.
    EXPECT_FALSE(WriteWholeFile(P("w").c_str(), "", 0));
    EXPECT_TRUE(fs::exists(P("w")));
    EXPECT_EQ(fs::file_size(P("w")), 0u);
    EXPECT_EQ(TakeBox(), kNothingRead);

    // No such folder: the file cannot be opened.
    EXPECT_FALSE(WriteWholeFile(P("no/such/folder/x").c_str(), "a", 1));
    EXPECT_EQ(TakeBox(), kInvalidHandle);
    EXPECT_FALSE(WriteWholeFile(dir_.path().c_str(), "a", 1));  // a folder in its place
    EXPECT_EQ(TakeBox(), kInvalidHandle);
}

TEST_F(Files, FailedWriteKeepsTheOldFile) {
    tvtest::WriteFileBytes(P("keep"), "old contents");
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_FALSE(WriteWholeFile(P("keep").c_str(), "new", 3));
    tv::platform::SetAtomicWriteFailureForTesting(false);
    // The contents must be the old ones in full, neither empty nor partly replaced.
    EXPECT_EQ(tvtest::ReadFileBytes(P("keep")), "old contents");
    EXPECT_EQ(TakeBox(), kNothingRead);
    // No temporary file is left behind.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        (void)e;
        ++entries;
    }
    // The folder belongs to this test alone, so "keep" has to be its only entry.
    EXPECT_EQ(entries, 1u);
}

TEST(PathParts, Table) {
    // One path checks three functions. Both slashes separate. The directory part keeps its closing
    // separators while the name drops them: "dir//" gives "dir//" and "dir". A leading separator
    // makes the first part empty, as in "/home/u/x.tvnscr".
    struct Case {
        const char* path;
        const char* directory;
        const char* first;
        const char* name;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\", "C:", "b.txt"},
        {"C:\\a\\b\\", "C:\\a\\b\\", "C:", "b"},
        {"name.txt", "", "name.txt", "name.txt"},
        {"server\\instance", "server\\", "server", "instance"},
        {"/home/u/x.tvnscr", "/home/u/", "", "x.tvnscr"},
        {"a/b\\c", "a/b\\", "a", "c"},
        {"dir//", "dir//", "dir", "dir"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetDirectoryPart(c.path), c.directory);
        EXPECT_EQ(GetFirstPathPart(c.path), c.first);
        EXPECT_EQ(GetFileNamePart(c.path), c.name);
    }
}

TEST(PathParts, Extensions) {
    // No value means no extension was found. A point in a folder name doesn't count, so
    // "C:\dir.d\file" has none, and a closing separator is skipped, so "dir\f.txt\" still gives
    // "txt".
    struct Case {
        const char* path;
        bool slashes;
        std::optional<std::string> expected;
    } cases[] = {
        {"C:\\dir.d\\file", false, std::nullopt},
        {"a.tar.gz", false, "gz"},
        {"a/b.c", true, "c"},
        {"/home/x.d/file", false, std::nullopt},  // '/' separates in any case
        {"x.d\\file", true, "d\\file"},             // with slashes, '\' is part of the name
        {".bashrc", false, "bashrc"},
        {"a.b.", false, "a.b"},  // a final point: what stands before it
        {"dir\\f.txt\\", false, "txt"},
        {"noext", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileExtension(c.path, c.slashes), c.expected);
        // Widens byte by byte, which is right only while the paths in the table are plain ASCII.
        const std::u16string wide(c.path, c.path + std::char_traits<char>::length(c.path));
        auto w = GetFileExtensionW(wide.c_str(), c.slashes);
        EXPECT_EQ(w.has_value(), c.expected.has_value());
        // Starts with old text, so the test also proves that a path without an extension empties
        // the output.
        std::u16string out(u"stale");
        GetFileExtensionStr(out, wide, c.slashes);
        const std::string e = c.expected.value_or("");
        EXPECT_EQ(out, std::u16string(e.begin(), e.end()));
    }
}

TEST(PathParts, SplitPathParts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitPathParts("server\\\\instance"), (V{"server", "instance"}));
    EXPECT_EQ(SplitPathParts("host//db"), (V{"host", "db"}));
    // Only the first double separator splits; later ones stay in the second part. A single
    // separator doesn't split at all, and the second part is then empty.
    EXPECT_EQ(SplitPathParts("a\\\\b\\\\c"), (V{"a", "b\\\\c"}));
    EXPECT_EQ(SplitPathParts("single\\part"), (V{"single\\part", ""}));
    EXPECT_EQ(SplitPathParts("x//y\\\\z"), (V{"x", "y\\\\z"}));
}

TEST(PathParts, SaveDialogExtension) {
    // Pairs of description and pattern, each text ended by a zero and the list by one more. The
    // index counts pairs from 1, so 3 picks "*.txt"; 9 is past the end and leaves the name as it
    // is.
    const char16_t filter[] = u"Scripts\0*.tvnscr\0All files\0*.*\0Texts\0*.txt\0\0";
    EXPECT_EQ(AddFilterExtension(u"x", filter, 1), u"x.tvnscr");
    EXPECT_EQ(AddFilterExtension(u"x.tvnscr", filter, 1), u"x.tvnscr");
    EXPECT_EQ(AddFilterExtension(u"x.TVNSCR", filter, 1), u"x.TVNSCR.tvnscr");  // compared with case
    EXPECT_EQ(AddFilterExtension(u"x", filter, 2), u"x");
    EXPECT_EQ(AddFilterExtension(u"notes", filter, 3), u"notes.txt");
    EXPECT_EQ(AddFilterExtension(u"x", filter, 9), u"x");
}

TEST(Folders, AppFolderIsTheProgramFolder) {
    tvtest::TempDir program;
    tv::platform::SetProgramFolderForTesting(program.path());
    EXPECT_EQ(GetAppFolder(), tv::platform::Utf8ToUtf16(program.path().string()));
    // The folder set above holds for the whole process, so it is reset before other tests ask for
    // it.
    tv::platform::SetProgramFolderForTesting({});
    EXPECT_EQ(GetAppFolder(), tv::platform::Utf8ToUtf16(tv::platform::ProgramFolder().string()));
}

TEST(Folders, FindFilesListsMatchingFilesOnly) {
    tvtest::TempDir dir;
    const auto& d = dir.path();
    tvtest::WriteFileBytes(d / "one.tvfdb", "1");
    tvtest::WriteFileBytes(d / "Two.TVFDB", "2");
    tvtest::WriteFileBytes(d / "other.txt", "3");
    // A folder whose name fits the pattern, which the listing must leave out.
    fs::create_directories(d / "folder.tvfdb");
    fs::create_directories(d / "sub");
    tvtest::WriteFileBytes(d / "sub" / "inner.tvfdb", "4");
    tvtest::WriteFileBytes(d / "sub" / "README", "5");

    auto files = FindFiles(d.c_str(), "*.tvfdb", nullptr);
    // Directory order isn't fixed. After sorting by byte, 'T' comes before 'o', so "Two.TVFDB" is
    // first; it also shows that the pattern ignores case.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{(d / "Two.TVFDB").string(), (d / "one.tvfdb").string()}));

    // The third argument names a subfolder, which becomes part of the returned paths. With null or
    // an empty text the folder itself is searched, without going down into "sub".
    files = FindFiles(d.c_str(), "*.tvfdb", "sub");
    EXPECT_EQ(files, (std::vector<std::string>{(d / "sub" / "inner.tvfdb").string()}));
    // "*.*" also takes names without a point.
    files = FindFiles(d.c_str(), "*.*", "sub");
    EXPECT_EQ(files.size(), 2u);
    files = FindFiles(d.c_str(), "o?e.*", "");
    EXPECT_EQ(files, (std::vector<std::string>{(d / "one.tvfdb").string()}));
    EXPECT_TRUE(FindFiles((d / "missing").c_str(), "*", nullptr).empty());
}

// With a Windows-1251 ANSI code page, narrow paths are CP1251 texts and the
// file system keeps UTF-8 names. Run in a fresh process: the code page is
// read once.
TEST(FilesDeathTest, AnsiPathsInCp1251) {
    // This style starts the test program anew for the child, so the code page hasn't been read yet
    // when the statement sets it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The registry value is set only in the child, so other tests keep their code page. The checks
    // reach the parent as the exit code, 0 when all hold.
    EXPECT_EXIT(
        {
            tv::platform::RegistryStore::Instance().SetMachineValueForTesting(
                "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", tv::platform::RegValue::FromString("1251"));
            tvtest::TempDir dir;
            tvtest::WriteFileBytes(dir.path() / "\xD0\x9F\xD1\x80\xD0\xB8.txt", "data");  // "При.txt" in UTF-8
            const std::string ansi = dir.path().string() + "/\xCF\xF0\xE8.txt";     // the same name in CP1251
            const auto files = FindFiles(dir.path().c_str(), "*.txt", nullptr);
            const bool ok = FileExistsA(ansi.c_str()) && GetFileSizeA(ansi.c_str()) == 4 &&
                            ReadWholeFile(ansi.c_str()) == "data" && files.size() == 1 && files[0] == ansi &&
                            WriteWholeFile(ansi.c_str(), "new", 3) &&
                            tvtest::ReadFileBytes(dir.path() / "\xD0\x9F\xD1\x80\xD0\xB8.txt") == "new";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
