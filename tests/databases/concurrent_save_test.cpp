// Saves of one table file by several programs at once: each save holds the
// file's lock and merges what the others saved since it loaded, or refuses
// with the reason; what an interrupted save left beside the file is
// removed by the next save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "databases/databasemanager.h"
#include "databases/dbvalue.h"
#include "databases/interiordatabase.h"
#include "databases/xlsworkbook.h"
#include "platform/atomicfile.h"
#include "test_support.h"

namespace {

// How many programs save the database at once.
constexpr int kPrograms = 8;
// A generous bound on waits for other programs (never a measure of work).
constexpr auto kPatience = tvtest::kGenerousWait;

DataStructure Table(const std::string& name, int32_t value) {
    DataStructure t;
    t.SetName(name);
    t.SetColumnCount(1);
    t.SetColumnName(0, "k");
    t.AddRow();
    DBData cell;
    cell.SetInt(value);
    t.SetCell(0, std::move(cell));
    return t;
}

std::vector<std::string> TableNames(const std::filesystem::path& file) {
    InteriorDataBase db;
    std::string error;
    EXPECT_TRUE(db.Load(file, &error)) << error;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < db.GetTableCount(); ++i) names.push_back(db.GetTable(i)->Name());
    std::sort(names.begin(), names.end());
    return names;
}

// Eight tvrun processes open one registered database, each adds a table of
// its own, and all of them save once every one has loaded the file (they
// wait at a FIFO the test opens): every table is in the file afterwards and
// every save says it succeeded.
TEST(ConcurrentSaves, EightProgramsEachAddATable) {
    tvtest::TempDir work;
    const auto data = work.path() / "data";
    std::filesystem::create_directories(work.path() / "config");
    {
        DataBaseManager manager(data / "databases");
        ASSERT_TRUE(manager.StartUp());
        auto entry = manager.AddDatabase(0, nullptr, "shared");
        ASSERT_TRUE(entry && manager.RegisterDatabase(entry));
    }
    const auto gate = work.path() / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::vector<FILE*> runs;
    for (int i = 0; i < kPrograms; ++i) {
        const auto script = work.path() / ("add" + std::to_string(i) + ".tvnscr");
        const auto loaded = work.path() / ("loaded" + std::to_string(i));
        tvtest::WriteFileBytes(script, "db = opendb(\"shared\");\n"
                                       "t = createtabledb(db, \"t" + std::to_string(i) + "\", (\"k\", \"v\"));\n"
                                       "addrowdb(t);\n"
                                       "savetodb(t, \"k\", " + std::to_string(i) + ");\n"
                                       "f = openfile(\"" + loaded.string() + "\", \"w\");\n"
                                       "closefile(f);\n"
                                       "g = openfile(\"" + gate.string() + "\", \"w\");\n"
                                       "closefile(g);\n"
                                       "print(\"saved \", updatedb(db));\n");
        const std::string cmd =
            tvtest::TvrunCommand(TV_TVRUN_PATH, work.path() / "config", data, tvtest::ShellQuoted(script.string())) +
            " 2>&1";
        FILE* run = popen(cmd.c_str(), "r");
        ASSERT_TRUE(run);
        runs.push_back(run);
    }
    // Every program has loaded the database and waits at the gate.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (int i = 0; i < kPrograms; ++i)
        while (!std::filesystem::exists(work.path() / ("loaded" + std::to_string(i)))) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "program " << i << " did not load the database";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    const int reader = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (FILE* run : runs) {
        std::string out;
        char line[1024];
        while (std::fgets(line, sizeof line, run)) out += line;
        EXPECT_EQ(pclose(run), 0) << out;
        EXPECT_EQ(out, "saved 1\n");
    }
    ::close(reader);
    std::vector<std::string> expected;
    for (int i = 0; i < kPrograms; ++i) expected.push_back("t" + std::to_string(i));
    EXPECT_EQ(TableNames(data / "databases" / "shared.tvfdb"), expected);
}

// Two programs loaded one file: what each changed is merged into what the
// other saved; a table changed by both is refused, the file untouched.
TEST(ConcurrentSaves, ChangesMergeTableByTableAndConflictsRefuse) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "db.tvfdb";
    {
        InteriorDataBase first;
        first.SetName("db");
        for (const char* name : {"keep", "edit", "drop"}) {
            const DataStructure t = Table(name, 1);
            first.AddTable(&t);
        }
        ASSERT_TRUE(first.Save(file));
    }
    InteriorDataBase a, b;
    std::string error;
    ASSERT_TRUE(a.Load(file, &error)) << error;
    ASSERT_TRUE(b.Load(file, &error)) << error;

    // a changes "edit" and adds "fromA"; b removes "drop" and adds "fromB".
    const auto editInB = b.FindTable("edit");  // as a script's handle holds it
    DBData seven;
    seven.SetInt(7);
    a.FindTable("edit")->SetCellAt(0, 0, seven);
    const DataStructure fromA = Table("fromA", 2);
    a.AddTable(&fromA);
    ASSERT_TRUE(a.Save(std::nullopt, &error)) << error;
    b.RemoveTable(static_cast<uint32_t>(b.FindTableIndex("drop")));
    const DataStructure fromB = Table("fromB", 3);
    b.AddTable(&fromB);
    ASSERT_TRUE(b.Save(std::nullopt, &error)) << error;
    EXPECT_EQ(TableNames(file), (std::vector<std::string>{"edit", "fromA", "fromB", "keep"}));
    // b now holds what it wrote, a's change included, in the table object
    // its handles refer to.
    EXPECT_EQ(b.GetTableCount(), 4u);
    EXPECT_EQ(b.FindTable("edit"), editInB);
    const auto edited = editInB->CellAt(0, 0)->Value();
    ASSERT_TRUE(edited && std::holds_alternative<int32_t>(*edited));
    EXPECT_EQ(std::get<int32_t>(*edited), 7);

    // Both change "keep": the second save is refused and changes nothing.
    DBData eight;
    eight.SetInt(8);
    b.FindTable("keep")->SetCellAt(0, 0, eight);
    ASSERT_TRUE(b.Save(std::nullopt, &error)) << error;
    const std::string saved = tvtest::ReadFileBytes(file);
    DBData nine;
    nine.SetInt(9);
    a.FindTable("keep")->SetCellAt(0, 0, nine);
    EXPECT_FALSE(a.Save(std::nullopt, &error));
    EXPECT_NE(error.find("\"keep\" was changed here and"), std::string::npos) << error;
    EXPECT_EQ(tvtest::ReadFileBytes(file), saved);
}

// What one program deleted and another changed, and tables of one name
// created by both: the later save is refused with the reason and the file
// keeps what the first saved. Deleting on both sides, or deleting what the
// other left alone, merges.
TEST(ConcurrentSaves, DeletionsAndNewNamesAgainstAnotherProgramsSave) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "db.tvfdb";
    {
        InteriorDataBase first;
        first.SetName("db");
        for (const char* name : {"big", "gone", "left"}) {
            const DataStructure t = Table(name, 1);
            first.AddTable(&t);
        }
        ASSERT_TRUE(first.Save(file));
    }
    InteriorDataBase a, b;
    std::string error;
    ASSERT_TRUE(a.Load(file, &error)) << error;
    ASSERT_TRUE(b.Load(file, &error)) << error;
    DBData two;
    two.SetInt(2);

    // b changes "big" and removes "gone"; a removes "big", "gone" and "left".
    b.FindTable("big")->SetCellAt(0, 0, two);
    b.RemoveTable(static_cast<uint32_t>(b.FindTableIndex("gone")));
    ASSERT_TRUE(b.Save(std::nullopt, &error)) << error;
    const std::string saved = tvtest::ReadFileBytes(file);
    for (const char* name : {"big", "gone", "left"}) a.RemoveTable(static_cast<uint32_t>(a.FindTableIndex(name)));
    EXPECT_FALSE(a.Save(std::nullopt, &error));
    EXPECT_EQ(error, "the table \"big\" was deleted here and, since it was loaded, changed by another program");
    EXPECT_EQ(tvtest::ReadFileBytes(file), saved);
    // Only the deletions nobody objects to: "gone" (deleted on both sides)
    // and "left" (unchanged there).
    InteriorDataBase c;
    ASSERT_TRUE(c.Load(file, &error)) << error;
    ASSERT_TRUE(a.Load(file, &error)) << error;
    a.RemoveTable(static_cast<uint32_t>(a.FindTableIndex("left")));
    c.FindTable("big")->SetCellAt(0, 0, two);
    const DataStructure fromC = Table("fromC", 3);
    c.AddTable(&fromC);
    ASSERT_TRUE(c.Save(std::nullopt, &error)) << error;
    ASSERT_TRUE(a.Save(std::nullopt, &error)) << error;
    EXPECT_EQ(TableNames(file), (std::vector<std::string>{"big", "fromC"}));

    // Both create "new": the second save is refused, the file holds one.
    InteriorDataBase d;
    ASSERT_TRUE(d.Load(file, &error)) << error;
    const DataStructure newA = Table("new", 4), newD = Table("new", 5);
    a.AddTable(&newA);
    d.AddTable(&newD);
    ASSERT_TRUE(a.Save(std::nullopt, &error)) << error;
    const std::string withNew = tvtest::ReadFileBytes(file);
    EXPECT_FALSE(d.Save(std::nullopt, &error));
    EXPECT_EQ(error, "the table \"new\" was created here and, since the database was loaded, by another program too");
    EXPECT_EQ(tvtest::ReadFileBytes(file), withNew);
    EXPECT_EQ(TableNames(file), (std::vector<std::string>{"big", "fromC", "new"}));
}

// Runs save in a child process that is killed while its temporary file is
// written; the name of the temporary it left (starting with prefix), or
// empty when none was left.
std::string KilledSave(const std::filesystem::path& folder, const std::string& prefix,
                       const std::function<void()>& save) {
    const pid_t child = fork();
    if (child == 0) {
        tv::platform::SetAtomicWriteObserverForTesting([](int) { ::raise(SIGKILL); });
        save();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) return name;
    }
    return {};
}

// A save killed with -9 leaves its temporary file (and no lock) beside a
// table file and beside a user's workbook; the next save of the same file
// removes it, and leaves alone what is not one of its temporaries.
TEST(StaleTemporaries, TheNextSaveRemovesWhatAKilledSaveLeft) {
    tvtest::TempDir dir;
    const auto table = dir.path() / "db.tvfdb";
    InteriorDataBase db;
    db.SetName("db");
    const DataStructure t = Table("t", 1);
    db.AddTable(&t);
    ASSERT_TRUE(db.Save(table));
    ASSERT_TRUE(db.Load(table));
    const std::string left = KilledSave(dir.path(), ".db.tvfdb.tmp", [&] { db.Save(std::nullopt); });
    ASSERT_FALSE(left.empty());
    tvtest::WriteFileBytes(dir.path() / ".db.tvfdb.tmp-not-ours", "x");
    tvtest::WriteFileBytes(dir.path() / ".other.tvfdb.tmpABC123", "x");
    std::string error;
    ASSERT_TRUE(db.Save(std::nullopt, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / left));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".db.tvfdb.tmp-not-ours"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".other.tvfdb.tmpABC123"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".db.tvfdb.lock"));

    const auto book = dir.path() / "book.xls";
    {
        tv::sheets::XlsWorkbook made;
        made.AddWorksheet(u"S")->Grid().SetInt(0, 0, 1);
        ASSERT_TRUE(made.Save(book, &error)) << error;
    }
    tv::sheets::XlsWorkbook loaded;
    ASSERT_TRUE(loaded.Load(book, &error)) << error;
    loaded.GetWorksheet(0)->Grid().SetInt(0, 0, 2);
    const std::string leftByBook = KilledSave(dir.path(), ".book.xls.tmp", [&] { loaded.Save(book); });
    ASSERT_FALSE(leftByBook.empty());
    ASSERT_TRUE(loaded.Save(book, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / leftByBook));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".book.xls.lock"));
}

// A workbook another program saved since it was loaded is not overwritten.
TEST(ConcurrentSaves, AWorkbookReplacedSinceItWasLoadedIsNotOverwritten) {
    tvtest::TempDir dir;
    const auto book = dir.path() / "book.xls";
    std::string error;
    {
        tv::sheets::XlsWorkbook made;
        made.AddWorksheet(u"S")->Grid().SetInt(0, 0, 1);
        ASSERT_TRUE(made.Save(book, &error)) << error;
    }
    tv::sheets::XlsWorkbook mine, theirs;
    ASSERT_TRUE(mine.Load(book, &error)) << error;
    ASSERT_TRUE(theirs.Load(book, &error)) << error;
    theirs.GetWorksheet(0)->Grid().SetInt(1, 0, 2);
    ASSERT_TRUE(theirs.Save(book, &error)) << error;
    const std::string saved = tvtest::ReadFileBytes(book);
    mine.GetWorksheet(0)->Grid().SetInt(2, 0, 3);
    EXPECT_FALSE(mine.Save(book, &error));
    EXPECT_NE(error.find("was changed by another program since it was opened"), std::string::npos) << error;
    EXPECT_EQ(tvtest::ReadFileBytes(book), saved);
}

}  // namespace
