// Saves that fail on a full disk and in a read-only folder: a script's
// updatedb of an internal database and of a linked xls workbook answers 0
// with a run warning that gives the reason, and the files stay as they
// were. The disk is a small tmpfs mounted in a user and mount namespace of
// the test's own (unshare); where the machine allows none, the test is
// skipped (the same failures through the write seam are tested with the
// built-ins).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "databases/databasemanager.h"
#include "databases/externallayer.h"
#include "databases/xlsworkbook.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

// The size of the tmpfs: room for the files of the test, none for what the
// script writes.
constexpr const char* kDiskSize = "96k";

bool CanMountInANamespace(const std::filesystem::path& dir) {
    bool ok = false;
    tvtest::RunCommand("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=16k tmpfs " +
                           dir.string() + "' 2>&1",
                       &ok);
    return ok;
}

class SaveFailures : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = work_.path() / "disk";
        stage_ = work_.path() / "stage";
        std::filesystem::create_directories(disk_);
        std::filesystem::create_directories(work_.path() / "config");
        if (!CanMountInANamespace(disk_)) GTEST_SKIP() << "no tmpfs can be mounted in a namespace here";
        tv::databases::InstallExternalLayer();
        // The files as they will lie on the small disk: a registered internal
        // database and a workbook registered as a linked one.
        const auto databases = stage_ / "data" / "databases";
        std::filesystem::create_directories(databases);
        std::filesystem::copy_file(tv::platform::ProgramDataFolder() / "options.xml", stage_ / "data" / "options.xml");
        {
            tv::sheets::XlsWorkbook book;
            book.AddWorksheet(u"S")->Grid().SetText(0, 0, u"head");
            std::string error;
            ASSERT_TRUE(book.Save(stage_ / "book.xls", &error)) << error;
            // Where the description points: the disk (here before it is mounted).
            std::filesystem::copy_file(stage_ / "book.xls", disk_ / "book.xls");
        }
        DataBaseManager manager(databases);
        ASSERT_TRUE(manager.StartUp());
        auto internal = manager.AddDatabase(0, nullptr, "big");
        ASSERT_TRUE(internal && manager.RegisterDatabase(internal));
        DbConnectionSettings settings;
        settings.kind = tv::databases::kKindExcel;
        settings.database = tv::platform::Utf8ToUtf16((disk_ / "book.xls").string());
        std::string error;
        auto linked = manager.AddDatabase(1, &settings, "book", &error);
        ASSERT_TRUE(linked && manager.RegisterDatabase(linked, &error)) << error;
        tvtest::WriteFileBytes(work_.path() / "fill.tvnscr",
                               "db = opendb(\"big\");\n"
                               "t = createtabledb(db, \"t\", \"k\");\n"
                               "for (i = 0; i < 3000; i = i + 1) {\n"
                               "  addrowdb(t);\n"
                               "  dbseek(t, i);\n"
                               "  savetodb(t, 0, \"a text that fills the disk, row \" + i);\n"
                               "}\n"
                               "print(\"database saved \", updatedb(db));\n"
                               "b = opendb(\"book\");\n"
                               "s = opentable(b, \"S\");\n"
                               "for (i = 1; i < 3000; i = i + 1) {\n"
                               "  addrowdb(s);\n"
                               "  dbseek(s, i);\n"
                               "  savetodb(s, 0, \"a text that fills the disk, row \" + i);\n"
                               "}\n"
                               "print(\"workbook saved \", updatedb(s));\n");
    }

    // Runs the script in a namespace whose tmpfs holds the staged files;
    // readOnly remounts it read only first. The script's output, then
    // "same" or "changed" for the table file and the workbook.
    std::string Run(bool readOnly) {
        const std::string disk = tvtest::ShellQuoted(disk_.string()), stage = tvtest::ShellQuoted(stage_.string());
        const std::filesystem::path inner = work_.path() / "run.sh";
        tvtest::WriteFileBytes(
            inner, "mount -t tmpfs -o size=" + std::string(kDiskSize) + " tmpfs " + disk + " && cp -a " + stage +
                       "/. " + disk + "/ && " + (readOnly ? "mount -o remount,ro " + disk + " && " : std::string()) +
                       tvtest::TvrunCommand(TV_TVRUN_PATH, work_.path() / "config", disk_ / "data",
                                            tvtest::ShellQuoted((work_.path() / "fill.tvnscr").string())) +
                       "; for f in data/databases/big.tvfdb book.xls; do cmp -s " + stage + "/$f " + disk +
                       "/$f && echo same || echo changed; done\n");
        bool ok = false;
        const std::string out = tvtest::RunCommand("cd " + stage + " && unshare --user --map-root-user --mount sh " +
                                                       tvtest::ShellQuoted(inner.string()) + " 2>&1",
                                                   &ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }

    tvtest::TempDir work_;
    std::filesystem::path disk_, stage_;
};

TEST_F(SaveFailures, AFullDiskIsSaid) {
    const std::string out = Run(false);
    const std::string disk = disk_.string();
    EXPECT_EQ(out, "database saved 0\n"
                   "workbook saved 0\n"
                   "Warning(line 8 function updatedb) :The database big could not be saved: cannot write " +
                       disk + "/data/databases/big.tvfdb: No space left on device\n"
                       "Warning(line 16 function updatedb) :The table S could not be saved: cannot write " +
                       disk + "/book.xls: No space left on device\n"
                       "same\nsame\n");
}

TEST_F(SaveFailures, AReadOnlyFolderIsSaid) {
    const std::string out = Run(true);
    const std::string disk = disk_.string();
    EXPECT_EQ(out, "database saved 0\n"
                   "workbook saved 0\n"
                   "Warning(line 8 function updatedb) :The database big could not be saved: cannot create a "
                   "temporary file in " +
                       disk + "/data/databases: Read-only file system\n"
                       "Warning(line 16 function updatedb) :The table S could not be saved: cannot create a "
                       "temporary file in " +
                       disk + ": Read-only file system\n"
                       "same\nsame\n");
}

}  // namespace
