// The recent-files list: its file form, its popup and its limit.
#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include "app/commandids.h"
#include "app/recentfiles.h"
#include "platform/atomicfile.h"
#include "test_support.h"

namespace {

using tv::app::cmd::FirstRecentFile;
using tv::app::kMaxRecentFiles;

// A popup as the menu resource has it: the disabled placeholder.
std::unique_ptr<QMenu> MakePopup() {
    auto popup = std::make_unique<QMenu>();
    auto* empty = new QAction(QStringLiteral("Пусто"), popup.get());
    empty->setData(FirstRecentFile);
    empty->setEnabled(false);
    popup->addAction(empty);
    return popup;
}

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
    const std::vector<LineEndCase> cases = {
        {"CR LF", "/home/a/one.tvnscr\r\n/home/a/two words.tvnscr\r\n/home/a/три.tvnscr"},
        {"LF", "/home/a/one.tvnscr\n/home/a/two words.tvnscr\n/home/a/три.tvnscr\n"},
        {"CR CR LF", "/home/a/one.tvnscr\r\r\n/home/a/two words.tvnscr\r\r\n/home/a/три.tvnscr\r\r\n"},
        {"mixed runs", "/home/a/one.tvnscr\n\n\n/home/a/two words.tvnscr\r/home/a/три.tvnscr\r\n\r\n"},
    };
    for (const LineEndCase& c : cases) {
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
    list.RebuildMenu(popup.get());
    EXPECT_FALSE(popup->actions()[0]->isEnabled());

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
    EXPECT_EQ(list.Find(u"/s/FIRST.tvnscr"), 2);
    EXPECT_EQ(list.Find(u"/s/none"), -1);
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "recents.lst"),
              "/s/first.tvnscr\r\n/s/Second & more.tvnscr\r\n/s/FIRST.tvnscr");
    // Read back by another reader: three lines.
    bool ok = false;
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
    EXPECT_EQ(list.RebuildMenu(popup.get()), 1);
    EXPECT_EQ(Ids(*popup), (std::vector<int>{FirstRecentFile, FirstRecentFile + 1, FirstRecentFile + 2}));
    for (QAction* a : popup->actions()) EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(popup->actions()[2]->text(), QStringLiteral("/c"));
    EXPECT_EQ(RecentFilesList::EntryIndexOfCommand(FirstRecentFile + 2), 2);
    EXPECT_EQ(RecentFilesList::EntryIndexOfCommand(tv::app::cmd::LastRecentFile + 1), -1);
}

TEST(RecentFiles, TheListKeepsAsManyEntriesAsTheMenuCanOffer) {
    tvtest::TempDir dir;
    // A file with more lines than commands: the newest are kept.
    std::string bytes;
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
    EXPECT_EQ(popup->actions().back()->data().toInt(), tv::app::cmd::LastRecentFile);
    EXPECT_EQ(popup->actions().back()->text(), QStringLiteral("/new"));
    EXPECT_EQ(popup->actions().front()->text(), QStringLiteral("/f6"));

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
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_EQ(list.Add(u"/new", nullptr), 0);
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "recents.lst"), "/old");
}

}  // namespace
