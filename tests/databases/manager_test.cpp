// The database manager: the list at start-up, adding, opening, closing,
// importing and deleting entries.
#include "cell_value.h"
#include "databases/databasesetup.h"
#include "databases/dbnames.h"
#include "manager_fixture.h"
#include "platform/atomicfile.h"

namespace {

using tvtest::ManagerTest;

// SetUp only names the folder and never creates it, so the directory check shows that making or
// starting the manager did.
TEST_F(ManagerTest, EmptyFolderGivesAnEmptyRegistry) {
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // With no description to read, LoadList answers false. In the test with duplicate descriptions
    // it answers true even though one of the three files cannot be parsed.
    EXPECT_FALSE(manager->LoadList());
    EXPECT_TRUE(manager->Entries().empty());
    // The second argument chooses how far the lookup goes: true returns the entry as it stands,
    // false also opens it. A false lookup can therefore give null for a registered entry that
    // fails to open.
    EXPECT_EQ(manager->FindDatabase("anything", false), nullptr);
    EXPECT_EQ(manager->FindDatabase("anything", true), nullptr);
}

TEST_F(ManagerTest, AddedInternalDatabaseIsListedAtTheNextStart) {
    auto entry = AddInternal("calc");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_EQ(tvtest::ReadFileBytes(folder / "calc.tvfdb"), InteriorDataBase::EmptyFileBytes("calc"));
    ASSERT_EQ(manager->Entries().size(), 1u);

    // The second manager shares nothing with the first but the folder, so whatever it finds must
    // have been written to disk by the add and the registration.
    auto next = Restart();
    EXPECT_EQ(next->DataFiles(), std::vector<std::filesystem::path>{folder / "calc.tvfdb"});
    EXPECT_EQ(next->DescriptionFiles(), std::vector<std::filesystem::path>{folder / "calc.tvdml"});
    auto found = next->FindDatabase("calc", true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, StreamData::KindInternal);
    EXPECT_FALSE(found->IsOpen());
    // Names compare byte for byte.
    EXPECT_EQ(next->FindDatabase("Calc", true), nullptr);

    auto opened = next->FindDatabase("calc", false);
    // Opening returns the very entry found before, not a copy, so the open state can be read
    // through the earlier pointer.
    ASSERT_EQ(opened, found);
    EXPECT_TRUE(found->IsOpen());
    EXPECT_EQ(found->database->Name(), "calc");
    // The serial is kept to tell one opening from the next: closing and opening again must raise
    // it, while the list keeps its one entry throughout.
    const uint64_t serial = found->OpenSerial();
    EXPECT_TRUE(next->CloseDatabase(*found));
    EXPECT_FALSE(found->IsOpen());
    EXPECT_EQ(next->Entries().size(), 1u);
    ASSERT_TRUE(next->OpenDatabase(found));
    EXPECT_GT(found->OpenSerial(), serial);
}

// Opening an entry that is already open reads its file again. Whatever was not saved is lost, and
// handles to the old tables stop working.
TEST_F(ManagerTest, OpeningAnOpenEntryReloadsItsTables) {
    auto entry = AddInternal("reload");
    ASSERT_TRUE(manager->OpenDatabase(entry));
    std::vector<DbColumnSpec> columns(1);
    columns[0].name = "c";
    auto handle = entry->CreateTable("t", columns);
    ASSERT_TRUE(handle);
    EXPECT_EQ(entry->GetTableCount(), 1);
    const uint64_t serial = entry->OpenSerial();
    ASSERT_TRUE(manager->OpenDatabase(entry));  // unsaved table dropped
    EXPECT_EQ(entry->GetTableCount(), 0);
    // A reload does not count as a new opening, so the serial stays the same. Code that must
    // notice a reload has to ask the handle whether it is live.
    EXPECT_EQ(entry->OpenSerial(), serial);
    EXPECT_FALSE(handle->IsLive());
    // A handle may outlive its table; its calls must then report failure instead of reaching the
    // dropped table.
    EXPECT_FALSE(handle->AddRow());
}

TEST_F(ManagerTest, UnreadableTableFileFailsTheOpen) {
    auto entry = AddInternal("broken");
    // The length is given because the bytes end in a zero: built from the bare literal, the string
    // would stop there and hold 5 bytes, not the 6 checked below.
    tvtest::WriteFileBytes(folder / "broken.tvfdb", std::string("\x05\xff\xff\xff\x7f\x00", 6));
    std::string error;
    EXPECT_EQ(manager->OpenDatabase(entry, &error), nullptr);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_FALSE(entry->IsOpen());
    // The file is left as it was.
    EXPECT_EQ(tvtest::ReadFileBytes(folder / "broken.tvfdb").size(), 6u);
}

TEST_F(ManagerTest, DuplicateDescriptionsRegisterBothAndTheFirstIsFound) {
    // The two descriptions share a name but differ in type, so the kind of the entry found tells
    // which file it came from.
    tvtest::WriteFileBytes(folder / "a.tvdml", "<dboptions><type value='file'/><stream name='same'/></dboptions>");
    tvtest::WriteFileBytes(folder / "b.tvdml",
                           "<dboptions><type value='network'/><stream name='same'/></dboptions>");
    tvtest::WriteFileBytes(folder / "c.tvdml", "not xml at all");
    // The files were written after SetUp had started the manager, so the list must be read again.
    // Of the three files, two become entries and the unparsable one is counted as skipped without
    // failing the load.
    EXPECT_TRUE(manager->LoadList());
    ASSERT_EQ(manager->Entries().size(), 2u);
    EXPECT_EQ(manager->SkippedFiles().size(), 1u);
    auto found = manager->FindDatabase("same", true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, StreamData::KindInternal);
}

TEST_F(ManagerTest, NamesThatCannotBeFileNamesAreRefused) {
    for (const char* bad : {"", "a/b", "..", "../x", "a\\b", "a.b", "a b", "a:b", "-x"}) {
        std::string error;
        EXPECT_EQ(manager->AddDatabase(0, nullptr, bad, &error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Adding without registering writes the table file but no description. Two accepted names thus
    // make two files, and the count also shows that the refused names left none in the folder.
    EXPECT_TRUE(manager->AddDatabase(0, nullptr, "Data_2024", nullptr));
    EXPECT_TRUE(manager->AddDatabase(0, nullptr, "База", nullptr));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(ManagerTest, DeleteWithAndWithoutData) {
    AddInternal("keep");
    AddInternal("drop");
    // The second argument true keeps the table file and removes only the description; false
    // removes both.
    ASSERT_TRUE(manager->DeleteDatabase("keep", true));
    EXPECT_FALSE(std::filesystem::exists(folder / "keep.tvdml"));
    EXPECT_TRUE(std::filesystem::exists(folder / "keep.tvfdb"));
    ASSERT_TRUE(manager->DeleteDatabase("drop", false));
    EXPECT_FALSE(std::filesystem::exists(folder / "drop.tvdml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "drop.tvfdb"));
    EXPECT_TRUE(manager->Entries().empty());
    EXPECT_FALSE(manager->DeleteDatabase("drop", false));
    // The kept table file is not registered again at the next start.
    auto next = Restart();
    // Entries come from descriptions alone. A table file without one still shows up in DataFiles,
    // but under no entry.
    EXPECT_TRUE(next->Entries().empty());
    EXPECT_EQ(next->DataFiles().size(), 1u);
}

TEST_F(ManagerTest, DeletingAnOpenEntryClosesIt) {
    auto entry = AddInternal("open");
    ASSERT_TRUE(manager->OpenDatabase(entry));
    std::vector<DbColumnSpec> columns(1);
    auto handle = entry->CreateTable("t", columns);
    ASSERT_TRUE(manager->DeleteDatabase("open", false));
    // The test's own shared pointer keeps the entry alive after it has left the list, so its
    // closed state can still be checked.
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_FALSE(handle->IsLive());
}

// No external layer is installed here: the fixture's TearDown clears it after each test, so a test
// that installed one earlier cannot change this result.
TEST_F(ManagerTest, LinkedDatabasesNeedTheExternalLayer) {
    DbConnectionSettings settings;
    settings.host = u"srv";
    settings.database = u"db";
    std::string error;
    EXPECT_EQ(manager->AddDatabase(1, &settings, "link", &error), nullptr);
    EXPECT_EQ(error, "external databases are not available");
    // A linked entry read from its description cannot be opened either.
    tvtest::WriteFileBytes(folder / "l.tvdml",
                           "<dboptions><type value='network'/><stream name='l'/><option host='h'/></dboptions>");
    manager->LoadList();
    // The entry is registered but cannot be opened, so the opening lookup gives null while the
    // plain lookup on the next line finds it.
    EXPECT_EQ(manager->FindDatabase("l", false), nullptr);
    auto entry = manager->FindDatabase("l", true);
    ASSERT_TRUE(entry);
    // Calls on an entry that was never opened fail with null or false.
    EXPECT_EQ(entry->OpenTable("t"), nullptr);
    EXPECT_FALSE(entry->Save());
}

TEST_F(ManagerTest, LinkKeepsItsNameAndSettingsAndUnregisteringNeverDrops) {
    TV_REQUIRE_MARIADB();
    // The layer must be in place before AddDatabase, because adding a link connects to the server
    // once to check the settings.
    tv::databases::InstallOdbcLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("linked", true);
    auto entry = manager->AddDatabase(1, &settings, "given", nullptr);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "given");
    ASSERT_TRUE(entry->settings);
    EXPECT_EQ(entry->settings->host, settings.host);
    EXPECT_FALSE(entry->IsOpen());  // the connection served the addition only
    ASSERT_TRUE(manager->RegisterDatabase(entry));
    auto opened = manager->FindDatabase("given", false);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->IsOpen());
    EXPECT_EQ(manager->FindDatabase("given", false), opened);  // a connected entry is returned as it is
    ASSERT_TRUE(manager->DeleteDatabase("given", false));
    EXPECT_FALSE(std::filesystem::exists(folder / "given.tvdml"));
    EXPECT_TRUE(manager->Entries().empty());

    settings.password = u"wrong";
    std::string error;
    EXPECT_EQ(manager->AddDatabase(1, &settings, "other", &error), nullptr);
    // The failed login ends the addition, and the server's code and SQLSTATE reach the caller in
    // the error text.
    EXPECT_NE(error.find("(server code 1045, SQLSTATE 28000)"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "other.tvdml"));
}

TEST(DbNamesTest, HostReduction) {
    const char* rows[][2] = {
        {"https://srv:1433/x?y", "srv_1433-x-y"},
        {"http://a\\b;c", "a-b_c"},
        {"xhttps://a", "xhttps_--a"},
        {"db.example.org", "db.example.org"},
        {"http://http://a", "http_--a"},
    };
    for (const auto& r : rows) EXPECT_EQ(tv::databases::ReduceHost(r[0]), r[1]) << r[0];
    EXPECT_TRUE(tv::databases::IsValidImportStem("srv_1433-x-y_db"));
    EXPECT_FALSE(tv::databases::IsValidImportStem("srv_.._db"));
    EXPECT_FALSE(tv::databases::IsValidImportStem(".hidden_db"));
    EXPECT_FALSE(tv::databases::IsValidImportStem("srv_a/b"));
}

TEST_F(ManagerTest, ImportCopiesEveryTableIntoAFileNamedAfterTheReducedHost) {
    TV_REQUIRE_MARIADB();
    tv::databases::InstallOdbcLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("imported", true);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "USE imported; CREATE TABLE people (id INT, name TEXT, score DOUBLE); "
        "INSERT INTO people VALUES (1, 'Анна', 0), (2, 'Bob', NULL), (3, 'Bob', 3); "
        "CREATE TABLE empty (a INT, b INT);"));
    std::string error;
    // Kind 0 together with settings means an import: the tables are copied into a new internal
    // database, and the name passed in is not used.
    auto entry = manager->AddDatabase(0, &settings, "ignored", &error);
    ASSERT_TRUE(entry) << error;
    // The entry's name is a backslash, the reduced host, '_' and the database. The file names
    // leave the backslash out, so a lookup needs it and a path must not have it.
    EXPECT_EQ(entry->name, "\\127.0.0.1_imported");
    EXPECT_EQ(entry->kind, StreamData::KindInternal);
    const auto file = folder / "127.0.0.1_imported.tvfdb";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto dataFiles = manager->DataFiles();
    EXPECT_NE(std::find(dataFiles.begin(), dataFiles.end(), file), dataFiles.end());
    // No stray file named after the database alone.
    EXPECT_FALSE(std::filesystem::exists(folder / "db.tvfdb"));

    ASSERT_TRUE(manager->RegisterDatabase(entry));
    EXPECT_TRUE(std::filesystem::exists(folder / "127.0.0.1_imported.tvdml"));
    auto next = Restart();
    auto opened = next->FindDatabase("\\127.0.0.1_imported", false);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->database->GetTableCount(), 2u);
    // The name stored inside the file is the server's database name, which differs from the
    // entry's name.
    EXPECT_EQ(opened->database->Name(), "imported");
    auto t = opened->database->FindTable("people");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetColumnName(2), "score");
    ASSERT_EQ(t->GetRowCount(), 3u);
    // Cells are addressed by row, then column. The comparison covers the type as well as the
    // number: the id 3 must come back as a 32-bit integer, the score 3 as a double.
    EXPECT_TRUE(tvtest::CellValue(t->CellAt(2, 0)) == tv::databases::DbValue{static_cast<int32_t>(3)});
    EXPECT_TRUE(tvtest::CellValue(t->CellAt(0, 1)) == tv::databases::DbValue{std::u16string(u"Анна")});
    EXPECT_TRUE(tvtest::CellValue(t->CellAt(2, 2)) == tv::databases::DbValue{static_cast<double>(3.0)});
    // The file keeps an empty slot as an int 0.
    EXPECT_TRUE(tvtest::CellValue(t->CellAt(1, 2)) == tv::databases::DbValue{static_cast<int32_t>(0)});
    // A table without rows is still imported, with its row count at zero.
    EXPECT_EQ(opened->database->FindTable("empty")->GetRowCount(), 0u);

    // A database name that would leave the folder is refused; nothing written.
    settings.database = u"../evil";
    EXPECT_EQ(manager->AddDatabase(0, &settings, "x", &error), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "evil.tvfdb"));
}

}  // namespace

namespace {

TEST(DatabaseSetupTest, StartMakesTheFolderAndTheApplicationsManager) {
    tvtest::TempDir dir;
    // Neither of the two levels exists yet, so the start has to create the parent folder too.
    const auto folder = dir.path() / "nested" / "databases";
    std::string error;
    ASSERT_TRUE(tv::databases::StartDatabases(folder, &error)) << error;
    ASSERT_TRUE(AppDatabaseManager());
    EXPECT_EQ(AppDatabaseManager()->Folder(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The manager is global to the process, so it is stopped here; otherwise later tests would
    // find one that still points at this test's temporary folder.
    tv::databases::StopDatabases();
    EXPECT_EQ(AppDatabaseManager(), nullptr);
}

}  // namespace
