// Renaming a registered database: its files move with its name, or
// nothing changes.
#include "databases/databaserename.h"
#include "manager_fixture.h"

namespace {

using tvtest::ManagerTest;
namespace fs = std::filesystem;

TEST_F(ManagerTest, RenameMovesTheTableFileAndTheDescription) {
    auto entry = AddInternal("before");
    ASSERT_TRUE(manager->OpenDatabase(entry));
    std::vector<DbColumnSpec> columns(1);
    columns[0].name = "c";
    // The table gives the file some content, so that the count of 1 after the restart shows the
    // data moved along with the name.
    ASSERT_TRUE(entry->CreateTable("t", columns));
    std::string error;
    ASSERT_TRUE(tv::databases::RenameDatabase(*manager, entry, "after", &error)) << error;
    EXPECT_EQ(entry->name, "after");
    EXPECT_FALSE(fs::exists(folder / "before.tvfdb"));
    EXPECT_FALSE(fs::exists(folder / "before.tvdml"));
    EXPECT_TRUE(fs::exists(folder / "after.tvfdb"));
    EXPECT_TRUE(fs::exists(folder / "after.tvdml"));
    // The open database saves to its new file.
    ASSERT_TRUE(entry->Save(&error)) << error;
    // A save that still went to the old path would create this file again, so its absence is
    // checked a second time after Save.
    EXPECT_FALSE(fs::exists(folder / "before.tvfdb"));

    auto next = Restart();
    // Exactly one entry: the old name must not come back beside the new one.
    ASSERT_EQ(next->Entries().size(), 1u);
    auto found = next->FindDatabase("after", false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetTableCount(), 1);
    EXPECT_EQ(next->FindDatabase("before", true), nullptr);
    // The same name again is no change.
    EXPECT_TRUE(tv::databases::RenameDatabase(*manager, entry, "after", &error));
}

TEST_F(ManagerTest, RenameIsRefusedWithoutChangingAnything) {
    auto entry = AddInternal("first");
    AddInternal("second");
    // This name is free among the registered databases, but a table file already carries it, so
    // the refusal has to come from looking at the folder.
    tvtest::WriteFileBytes(folder / "orphan.tvfdb", InteriorDataBase::EmptyFileBytes("orphan"));
    struct Case {
        const char* name;
        const char* reason;
    };
    // Only the first element names its type; the list's element type is deduced from it. All cases
    // use the same entry, so each one starts from the state the refusal before it left behind.
    for (const Case& c : {Case{"second", "registered already"}, {"orphan", "exists already"},
                          {"bad name", "no valid"}, {"../up", "no valid"}, {"", "no valid"}}) {
        std::string error;
        EXPECT_FALSE(tv::databases::RenameDatabase(*manager, entry, c.name, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(entry->name, "first");
        EXPECT_TRUE(fs::exists(folder / "first.tvfdb"));
        EXPECT_TRUE(fs::exists(folder / "first.tvdml"));
    }
    // A refused rename must not leave a description beside the table file that was in the way.
    EXPECT_FALSE(fs::exists(folder / "orphan.tvdml"));
    // The two are "first" and "second"; the lone orphan table file does not count as a database.
    EXPECT_EQ(Restart()->Entries().size(), 2u);
}

TEST_F(ManagerTest, RenamingALinkMovesOnlyItsDescription) {
    TV_REQUIRE_MARIADB();
    tv::databases::InstallOdbcLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("shop", true);
    auto link = manager->AddDatabase(StreamData::KindLinked, &settings, "shop");
    ASSERT_TRUE(link);
    ASSERT_TRUE(manager->RegisterDatabase(link));
    // A table file that happens to carry the new name is no obstacle for a link.
    tvtest::WriteFileBytes(folder / "store.tvfdb", InteriorDataBase::EmptyFileBytes("store"));
    std::string error;
    ASSERT_TRUE(tv::databases::RenameDatabase(*manager, link, "store", &error)) << error;
    EXPECT_FALSE(fs::exists(folder / "shop.tvdml"));
    EXPECT_TRUE(fs::exists(folder / "store.tvdml"));
    // The file stays where it was, whereas for the internal database above such a file makes the
    // rename fail.
    EXPECT_TRUE(fs::exists(folder / "store.tvfdb"));
    auto next = Restart();
    auto found = next->FindDatabase("store", true);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->settings);
    // The connection settings must survive under the new name, not just the file.
    EXPECT_EQ(found->settings->host, u"127.0.0.1");
}

}  // namespace
