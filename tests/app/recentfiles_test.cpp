// The recent-files list: its file form, its popup and its limit.
#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "app/commandids.h"
#include "app/recentfiles.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/settingsfiles.h"
#include "test_support.h"

namespace {

using tv::app::cmd::FirstRecentFile;
using tv::app::kMaxRecentFiles;

// A popup as the menu resource has it: the disabled placeholder.
std::unique_ptr<QMenu> MakePopup() {
    auto popup = std::make_unique<QMenu>();
    // The popup is the action's parent, so both go together when the unique_ptr lets the popup go.
    auto* empty = new QAction(QStringLiteral("Пусто"), popup.get());
    empty->setData(FirstRecentFile);
    empty->setEnabled(false);
    popup->addAction(empty);
    return popup;
}

// Reads the command ids in menu order, so one comparison covers how many actions there are, their
// order and their numbering.
std::vector<int> Ids(QMenu& popup) {
    std::vector<int> ids;
    for (QAction* a : popup.actions()) ids.push_back(a->data().toInt());
    return ids;
}

struct LineEndCase {
    const char* name;
    std::string bytes;
};

TEST(RecentFiles, LineEndsOfEveryKindGiveTheSameEntries) {
    const std::vector<std::u16string> expected = {u"/home/a/one.tvnscr", u"/home/a/two words.tvnscr",
                                                  u"/home/a/три.tvnscr"};
    // A run of CR and LF in any mix ends one entry and blank lines give none: "\n\n\n" and
    // "\r\n\r\n" add nothing, and a lone CR separates too. Only the first case leaves its last
    // line without a break.
    const std::vector<LineEndCase> cases = {
        {"CR LF", "/home/a/one.tvnscr\r\n/home/a/two words.tvnscr\r\n/home/a/три.tvnscr"},
        {"LF", "/home/a/one.tvnscr\n/home/a/two words.tvnscr\n/home/a/три.tvnscr\n"},
        {"CR CR LF", "/home/a/one.tvnscr\r\r\n/home/a/two words.tvnscr\r\r\n/home/a/три.tvnscr\r\r\n"},
        {"mixed runs", "/home/a/one.tvnscr\n\n\n/home/a/two words.tvnscr\r/home/a/три.tvnscr\r\n\r\n"},
    };
    for (const LineEndCase& c : cases) {
        // A fresh folder and list for each case, so no entries can carry over from the one before.
        tvtest::TempDir dir;
        tvtest::WriteFileBytes(dir.path() / "recents.lst", c.bytes);
        RecentFilesList list;
        list.SetPath(dir.path() / "recents.lst");
        ASSERT_EQ(list.Load(), 1) << c.name;
        EXPECT_EQ(list.Entries(), expected) << c.name;
    }
}

TEST(RecentFiles, MissingOrEmptyFileLeavesTheListEmpty) {
    tvtest::TempDir dir;
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    // Load answers 0 for a missing file and for an empty one alike, and 1 once it has read
    // entries.
    EXPECT_EQ(list.Load(), 0);
    tvtest::WriteFileBytes(dir.path() / "recents.lst", "");
    EXPECT_EQ(list.Load(), 0);
    EXPECT_TRUE(list.Entries().empty());
    // Nothing is written for an empty list.
    EXPECT_EQ(list.Save(), 1);
    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "recents.lst"), "");
}

TEST(RecentFiles, LinesOfAnyLengthAreKept) {
    tvtest::TempDir dir;
    // 1 + 5000 + 7 = 5008 characters, all ASCII, so the byte length here equals the UTF-16 length
    // of the loaded entry.
    const std::string longPath = "/" + std::string(5000, 'x') + ".tvnscr";
    tvtest::WriteFileBytes(dir.path() / "recents.lst", "/a.tvnscr\r\n" + longPath);
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(list.Load(), 1);
    ASSERT_EQ(list.Entries().size(), 2u);
    EXPECT_EQ(list.Entries()[1].size(), longPath.size());
}

TEST(RecentFiles, AddFillsThePlaceholderThenAppendsAndSavesCrLf) {
    tvtest::TempDir dir;
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    auto popup = MakePopup();
    // With no entries the rebuild leaves the disabled placeholder in the popup.
    list.RebuildMenu(popup.get());
    EXPECT_FALSE(popup->actions()[0]->isEnabled());

    // The first entry takes the placeholder's place: still one action with the same id, now
    // enabled and carrying the path.
    EXPECT_EQ(list.Add(u"/s/first.tvnscr", popup.get()), 1);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions()[0]->text(), QStringLiteral("/s/first.tvnscr"));
    EXPECT_EQ(popup->actions()[0]->data().toInt(), FirstRecentFile);
    EXPECT_TRUE(popup->actions()[0]->isEnabled());

    EXPECT_EQ(list.Add(u"/s/Second & more.tvnscr", popup.get()), 1);
    EXPECT_EQ(Ids(*popup), (std::vector<int>{FirstRecentFile, FirstRecentFile + 1}));
    // '&' shows as it is, not as an access letter.
    EXPECT_EQ(popup->actions()[1]->text(), QStringLiteral("/s/Second && more.tvnscr"));

    // The same path again changes nothing; another letter case is another file.
    EXPECT_EQ(list.Add(u"/s/first.tvnscr", popup.get()), 0);
    EXPECT_EQ(list.Add(u"/s/FIRST.tvnscr", popup.get()), 1);
    // Find gives the zero-based place in the list: first is 0, Second is 1, FIRST is 2.
    EXPECT_EQ(list.Find(u"/s/FIRST.tvnscr"), 2);
    EXPECT_EQ(list.Find(u"/s/none"), -1);
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "recents.lst"),
              "/s/first.tvnscr\r\n/s/Second & more.tvnscr\r\n/s/FIRST.tvnscr");
    // Read back by another reader: three lines.
    bool ok = false;
    // wc -l counts line feeds, so three entries with breaks only between them give 2. std::stoi
    // skips leading spaces and stops at the newline after the number.
    const std::string wc = tvtest::RunCommand("tr -d '\\r' < '" + (dir.path() / "recents.lst").string() + "' | wc -l", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::stoi(wc), 2);  // no line break after the last line
}

TEST(RecentFiles, RebuildShowsTheLoadedEntries) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "recents.lst", "/a\r\n/b\r\n/c");
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(list.Load(), 1);
    auto popup = MakePopup();
    // The placeholder must be gone afterwards: three entries give exactly three actions, all
    // enabled.
    EXPECT_EQ(list.RebuildMenu(popup.get()), 1);
    EXPECT_EQ(Ids(*popup), (std::vector<int>{FirstRecentFile, FirstRecentFile + 1, FirstRecentFile + 2}));
    for (QAction* a : popup->actions()) EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(popup->actions()[2]->text(), QStringLiteral("/c"));
    // The way back from a menu command to its entry: FirstRecentFile + 2 is entry 2, and an id
    // past LastRecentFile gives -1.
    EXPECT_EQ(RecentFilesList::EntryIndexOfCommand(FirstRecentFile + 2), 2);
    EXPECT_EQ(RecentFilesList::EntryIndexOfCommand(tv::app::cmd::LastRecentFile + 1), -1);
}

TEST(RecentFiles, TheListKeepsAsManyEntriesAsTheMenuCanOffer) {
    tvtest::TempDir dir;
    // A file with more lines than commands: the newest are kept.
    std::string bytes;
    // Five lines too many, numbered from /f0: loading drops /f0 to /f4, so /f5 becomes the oldest
    // entry.
    for (int i = 0; i < kMaxRecentFiles + 5; ++i) bytes += "/f" + std::to_string(i) + "\r\n";
    tvtest::WriteFileBytes(dir.path() / "recents.lst", bytes);
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(list.Load(), 1);
    ASSERT_EQ(static_cast<int>(list.Entries().size()), kMaxRecentFiles);
    EXPECT_EQ(list.Entries().front(), u"/f5");

    auto popup = MakePopup();
    list.RebuildMenu(popup.get());
    // Adding to the full list drops the oldest; every entry keeps a command.
    EXPECT_EQ(list.Add(u"/new", popup.get()), 1);
    ASSERT_EQ(static_cast<int>(list.Entries().size()), kMaxRecentFiles);
    EXPECT_EQ(list.Entries().front(), u"/f6");
    EXPECT_EQ(list.Entries().back(), u"/new");
    ASSERT_EQ(popup->actions().size(), kMaxRecentFiles);
    // Ids follow the place in the list, not the path: after /f5 drops out the others move down
    // one, and the new last entry gets the last id of the range.
    EXPECT_EQ(popup->actions().back()->data().toInt(), tv::app::cmd::LastRecentFile);
    EXPECT_EQ(popup->actions().back()->text(), QStringLiteral("/new"));
    EXPECT_EQ(popup->actions().front()->text(), QStringLiteral("/f6"));

    // A second list reads the file, which shows that the shortened list was saved and not only
    // held in memory.
    RecentFilesList reread;
    reread.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(reread.Load(), 1);
    EXPECT_EQ(reread.Entries(), list.Entries());
}

TEST(RecentFiles, AFailedSaveKeepsTheOldFile) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "recents.lst", "/old");
    RecentFilesList list;
    list.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(list.Load(), 1);
    // The switch outlives this test unless it is turned off again. The check in between is an
    // EXPECT because a failed ASSERT would return with it still on.
    tv::platform::SetAtomicWriteFailureForTesting(true);
    // A null popup is allowed: the list is changed without a menu. The 0 here comes from the
    // failed save.
    EXPECT_EQ(list.Add(u"/new", nullptr), 0);
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "recents.lst"), "/old");
}

// Lists of several windows (or copies of the program) on one file, adding
// at the same moment from threads: every entry stays.
TEST(RecentFiles, ListsAddingAtOnceKeepEveryEntry) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "recents.lst", "/before");
    constexpr int kLists = 8;
    std::vector<std::unique_ptr<RecentFilesList>> lists;
    for (int k = 0; k < kLists; ++k) {
        lists.push_back(std::make_unique<RecentFilesList>());
        lists.back()->SetPath(dir.path() / "recents.lst");
        // Each list has loaded only /before when the writers start. For all entries to survive,
        // Add has to take in what the file holds by then, not just write out its own copy.
        ASSERT_EQ(lists.back()->Load(), 1);
    }
    // Holds the writers until all of them exist, so that their adds overlap instead of running one
    // after another.
    tvtest::Gate go;
    std::vector<std::thread> writers;
    // k is captured by value because the loop goes on changing it while the threads run; the rest
    // is by reference and must outlive the joins.
    for (int k = 0; k < kLists; ++k)
        writers.emplace_back([&, k] {
            go.Wait();
            EXPECT_EQ(lists[k]->Add(u"/w" + tv::platform::Utf8ToUtf16(std::to_string(k)), nullptr), 1);
        });
    go.Open();
    for (std::thread& t : writers) t.join();
    RecentFilesList reread;
    reread.SetPath(dir.path() / "recents.lst");
    ASSERT_EQ(reread.Load(), 1);
    std::vector<std::u16string> entries = reread.Entries();
    ASSERT_EQ(entries.size(), kLists + 1u);
    EXPECT_EQ(entries.front(), u"/before");
    // The order of the adds depends on the scheduler, so everything after /before is sorted. Text
    // order matches number order only for single digits: with more than ten lists, /w10 would sort
    // before /w2.
    std::sort(entries.begin() + 1, entries.end());
    for (int k = 0; k < kLists; ++k) EXPECT_EQ(entries[k + 1], u"/w" + tv::platform::Utf8ToUtf16(std::to_string(k)));
}

// What stands in place of the file: a folder or a FIFO is never written
// over; a file past the bound of a settings file is kept aside unread; the
// temporary file of a save killed midway goes at the next load.
TEST(RecentFiles, WhatIsNoListIsLeftAloneOrKeptAside) {
    tvtest::TempDir dir;
    const std::filesystem::path file = dir.path() / "recents.lst";
    RecentFilesList list;
    list.SetPath(file);

    std::filesystem::create_directory(file);
    EXPECT_EQ(list.Load(), 0);
    EXPECT_EQ(list.Add(u"/a", nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    std::filesystem::remove(file);

    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    // A plain blocking open of a FIFO waits for a writer, and there is none here, so it also
    // matters that this call returns at all.
    EXPECT_EQ(list.Load(), 0);
    EXPECT_EQ(list.Add(u"/b", nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    std::filesystem::remove(file);

    tvtest::WriteFileBytes(file, "/huge");
    // Growing the file fills it with zero bytes up to one byte past the bound, with no need to
    // build that much content in memory.
    std::filesystem::resize_file(file, tv::platform::kMaxSettingsFileBytes + 1);
    EXPECT_EQ(list.Load(), 0);
    // The whole file is moved to the .bad name, its size unchanged, which leaves the list's own
    // path free.
    EXPECT_EQ(std::filesystem::file_size(file.string() + ".bad"), tv::platform::kMaxSettingsFileBytes + 1);
    EXPECT_FALSE(std::filesystem::exists(file));

    // The leftover sits beside the list under a hidden name: a dot, the list's file name, .tmp and
    // six more characters.
    const std::filesystem::path stale = dir.path() / ".recents.lst.tmpK1ll3d";
    tvtest::WriteFileBytes(stale, "/half");
    tvtest::WriteFileBytes(file, "/kept");
    ASSERT_EQ(list.Load(), 1);
    EXPECT_FALSE(std::filesystem::exists(stale));
    // Only the real file counts: /half from the leftover is not taken in, and nothing remains of
    // the failed adds of /a and /b on this same list.
    EXPECT_EQ(list.Entries(), std::vector<std::u16string>{u"/kept"});
}

}  // namespace
