// Table operations for scripts on internal databases: creating, opening and
// deleting tables, the cursor, reading and writing values, sizes, and
// handles whose table is gone.
#include "digits/digitprimitives.h"
#include "digits/extremnumber.h"
#include "manager_fixture.h"

using namespace tv::databases;

namespace {

// Each test starts with a database registered as "ops" that has no table file and no tables. Tests
// reach it through entry, so a created table passes the same checks as one made by a script.
class TableOpsTest : public tvtest::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // Registered without a table file: the first table makes it.
        entry = AddInternal("ops");
        // Without this removal the file check in the first test would prove nothing, as a file
        // left by the registration would satisfy it.
        std::filesystem::remove(folder / "ops.tvfdb");
        entry->database = std::make_shared<InteriorDataBase>();
    }
    // Only the names of the specs are set; everything else keeps its default. An empty list is
    // passed on as it is, so the refusal of a table without columns comes from CreateTable.
    std::unique_ptr<DbTableHandle> Create(const std::string& name, std::vector<std::string> columns) {
        std::vector<DbColumnSpec> specs(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) specs[i].name = columns[i];
        return entry->CreateTable(name, specs);
    }
    static DbValue IntValue(int32_t v) { return DbValue{v}; }
    // The answer -999 covers both an empty cell and a value of another type, since get_if matches
    // int32_t exactly: a bool or an int64 gives -999 too. Tests must therefore not store -999
    // themselves.
    static int32_t IntAt(DbTableHandle& h, uint32_t column) {
        const DbValue v = h.ReadValue(column);
        const int32_t* i = std::get_if<int32_t>(&v);
        return i ? *i : -999;
    }

    std::shared_ptr<StreamData> entry;
};

TEST_F(TableOpsTest, FirstCreatedTableMakesTheFileAndCanBeOpened) {
    EXPECT_EQ(Create("none", {}), nullptr);
    auto handle = Create("t", {"a", "b"});
    ASSERT_TRUE(handle);
    EXPECT_TRUE(std::filesystem::exists(folder / "ops.tvfdb"));
    // A count of 1 also shows that the refused table without columns left nothing behind.
    EXPECT_EQ(entry->GetTableCount(), 1);
    EXPECT_EQ(handle->GetColumnCount(), 2);
    EXPECT_EQ(handle->GetRowCount(), 0);
    // With no rows there is no row to stand on, so a new table is at its end at once.
    EXPECT_TRUE(handle->IsEnd());
    auto again = entry->OpenTable("t");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetColumnCount(), 2);
    EXPECT_EQ(entry->OpenTable("T"), nullptr);
}

TEST_F(TableOpsTest, AddRowKeepsTheCursorOnTheFirstRow) {
    auto h = Create("t", {"a"});
    EXPECT_FALSE(h->MoveFirst());
    ASSERT_TRUE(h->AddRow());
    EXPECT_FALSE(h->IsEnd());
    ASSERT_TRUE(h->WriteValue(0, IntValue(1)));
    ASSERT_TRUE(h->AddRow());
    ASSERT_TRUE(h->WriteValue(0, IntValue(2)));  // still the first row
    EXPECT_EQ(IntAt(*h, 0), 2);
    ASSERT_TRUE(h->MoveNext());
    EXPECT_FALSE(HasValue(h->ReadValue(0)));  // the second row is empty
    // Type 0 is the answer for a cell without a value.
    EXPECT_EQ(h->GetColumnType(0), 0);
    EXPECT_FALSE(h->MoveNext());  // from the last row to the end
    EXPECT_TRUE(h->IsEnd());
    EXPECT_FALSE(h->WriteValue(0, IntValue(3)));
    // The end is a position of its own after the last row: one step back from it lands on row 1,
    // the next on row 0.
    ASSERT_TRUE(h->MovePrevious());  // back to the last row
    EXPECT_FALSE(h->IsEnd());
    ASSERT_TRUE(h->MovePrevious());
    EXPECT_FALSE(h->MovePrevious());  // on the first row
    // The refused step back left the cursor on row 0, which holds the 2 written last.
    EXPECT_EQ(IntAt(*h, 0), 2);
    EXPECT_TRUE(h->Seek(1));
    // Two rows have the indexes 0 and 1, so 2 is just past the valid range.
    EXPECT_FALSE(h->Seek(2));
    EXPECT_TRUE(h->ClearTable());
    EXPECT_TRUE(h->IsEnd());
    EXPECT_EQ(h->GetRowCount(), 0);
}

TEST_F(TableOpsTest, ValuesAndTheTypesTheyReadBackAs) {
    auto h = Create("t", {"c"});
    ASSERT_TRUE(h->AddRow());
    ExtremNumber big;
    big = 12345;
    struct Row {
        const char* what;
        DbValue written;
        int32_t readType;
        DbValue read;  // no value: compared by its form below
    };
    // Durations add seconds and microseconds: {-1, 500000} is -1 + 0.5 = -0.5 and needs a double,
    // while -45000 without a fraction stays a whole int64. The unsigned value is 2^64 - 1, more
    // than an int64 can hold, so it reads back as an extreme number.
    const Row rows[] = {
        {"bool", DbValue{true}, TypeBool, DbValue{true}},
        {"byte", DbValue{uint8_t{200}}, TypeByte, DbValue{uint8_t{200}}},
        {"short", DbValue{int16_t{-7}}, TypeShort, DbValue{int16_t{-7}}},
        {"int", DbValue{-70000}, TypeInt, DbValue{-70000}},
        {"int64", DbValue{int64_t(1) << 40}, TypeInt64, DbValue{int64_t(1) << 40}},
        {"double", DbValue{2.75}, TypeDouble, DbValue{2.75}},
        {"string", DbValue{std::u16string(u"Ab")}, TypeString, DbValue{std::u16string(u"Ab")}},
        {"long string", DbValue{DbFormula{u"Ab"}}, TypeString, DbValue{std::u16string(u"Ab")}},
        {"date-time", DbValue{DbDateTime{int64_t(1) << 40}}, TypeDateTime, DbValue{DbDateTime{int64_t(1) << 40}}},
        {"date-time with microseconds", DbValue{DbDateTime{-2, 500000}}, TypeDateTime, DbValue{DbDateTime{-2, 500000}}},
        // A length of time (a TIME column's) is kept as the seconds scripts read.
        {"duration", DbValue{DbDateTime{-45000, 0, true}}, TypeInt64, DbValue{int64_t{-45000}}},
        {"duration with a fraction", DbValue{DbDateTime{-1, 500000, true}}, TypeDouble, DbValue{-0.5}},
        {"extreme number", ExtNumberValue(big), TypeExtNumber, DbValue{}},
        {"unsigned 64", DbValue{uint64_t{18446744073709551615u}}, TypeExtNumber, DbValue{}},
    };
    // Every case overwrites the same cell, so the column type has to follow the value written
    // last.
    for (const Row& r : rows) {
        ASSERT_TRUE(h->WriteValue(0, r.written)) << r.what;
        const DbValue back = h->ReadValue(0);
        EXPECT_EQ(TypeOf(back), r.readType) << r.what;
        EXPECT_EQ(h->GetColumnType(0), r.readType) << r.what;
        if (HasValue(r.read)) {
            EXPECT_TRUE(back == r.read) << r.what;
        } else {
            // Comparing the variants would compare the shared pointers and not the numbers behind
            // them, so the decimal text is compared instead.
            const auto* x = std::get_if<std::shared_ptr<ExtremNumber>>(&back);
            ASSERT_TRUE(x && *x) << r.what;
            std::unique_ptr<char[]> text(DigitPrimitives::ToText(x->get()));
            // Two cases get here; the variant index of what was written tells the unsigned one
            // from the 12345.
            EXPECT_STREQ(text.get(), r.written.index() == DbValue(uint64_t{0}).index() ? "18446744073709551615"
                                                                                      : "12345")
                << r.what;
        }
    }
    // No value, or an object value without its object, stores nothing.
    ASSERT_TRUE(h->WriteValue(0, IntValue(5)));
    for (const DbValue& v : {DbValue{}, DbValue{std::shared_ptr<XMatrix>()}, DbValue{std::shared_ptr<ExtremNumber>()}}) {
        EXPECT_FALSE(h->WriteValue(0, v)) << v.index();
        // A refused write must leave the 5 in place, not clear the cell.
        EXPECT_EQ(IntAt(*h, 0), 5) << v.index();
    }
    EXPECT_FALSE(h->WriteValue(1, IntValue(1)));  // no column 1
    EXPECT_FALSE(HasValue(h->ReadValue(1)));
}

TEST_F(TableOpsTest, ColumnsByName) {
    auto h = Create("t", {"x", "y", "x"});
    ASSERT_TRUE(h->AddRow());
    EXPECT_TRUE(h->WriteValueByName("x", IntValue(1)));
    EXPECT_TRUE(h->WriteValueByName("y", IntValue(2)));
    EXPECT_FALSE(h->WriteValueByName("z", IntValue(3)));
    EXPECT_EQ(IntAt(*h, 0), 1);  // the first column of that name
    EXPECT_TRUE(h->ReadValueByName("y") == DbValue{2});
    EXPECT_FALSE(HasValue(h->ReadValueByName("z")));
    EXPECT_EQ(h->GetColumnTypeByName("y"), TypeInt);
    // An unknown column gives 0, the same answer as a cell without a value.
    EXPECT_EQ(h->GetColumnTypeByName("z"), 0);
}

TEST_F(TableOpsTest, SizesCountEveryCell) {
    auto h = Create("t", {"a", "b", "c"});
    ASSERT_TRUE(h->AddRow());
    h->WriteValue(0, IntValue(1));
    h->WriteValue(1, IntValue(2));
    h->WriteValue(2, DbValue{1.0});
    int64_t rows = 0, columns = 0;
    // Two ints of 4 bytes and a double of 8 make 16.
    EXPECT_EQ(h->GetSize(&rows, &columns), 16);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 3);
    // This is the only table of the database, so both sizes agree.
    EXPECT_EQ(entry->GetDataSize(), 16);
}

// A name a table of the database has is refused, by createtabledb and by
// a copy of a table: a second table of a name could never be opened.
TEST_F(TableOpsTest, ANameThatIsTakenIsRefused) {
    auto first = Create("dup", {"a"});
    ASSERT_TRUE(first);
    std::string why;
    // Two columns instead of one: the refusal depends on the name alone, not on an equal layout.
    std::vector<DbColumnSpec> specs(2);
    specs[0].name = "a";
    specs[1].name = "b";
    EXPECT_EQ(entry->CreateTable("dup", specs, &why), nullptr);
    EXPECT_EQ(why, "the database ops already holds a table of that name");
    EXPECT_FALSE(entry->AddTable(*first));
    EXPECT_EQ(entry->GetTableCount(), 1);
    // Names are told apart byte for byte.
    EXPECT_TRUE(Create("Dup", {"a"}));
    EXPECT_EQ(entry->GetTableCount(), 2);
}

// A table file may hold two tables of one name (written before names were
// checked): deletetabledb removes the first.
TEST_F(TableOpsTest, DeleteTableRemovesOnlyTheFirstOfItsName) {
    DataStructure one, two;
    one.SetName("dup");
    one.SetColumnCount(1);
    two.SetName("dup");
    two.SetColumnCount(2);
    // Adding to the database object directly goes around the name check of CreateTable, the only
    // way here to get two tables called "dup". Their column counts, 1 and 2, tell them apart
    // afterwards.
    auto first = std::make_unique<DbTableHandle>(0, std::make_unique<InternalTableSource>(entry->database->AddTable(&one)));
    auto second =
        std::make_unique<DbTableHandle>(0, std::make_unique<InternalTableSource>(entry->database->AddTable(&two)));
    ASSERT_TRUE(entry->DeleteTable("dup"));
    EXPECT_FALSE(first->IsLive());
    EXPECT_TRUE(second->IsLive());
    EXPECT_EQ(entry->GetTableCount(), 1);
    // Two columns identify the survivor as the second table.
    EXPECT_EQ(entry->OpenTable("dup")->GetColumnCount(), 2);
    EXPECT_FALSE(entry->DeleteTable("nothing"));
    // Every operation on the handle of the deleted table fails.
    EXPECT_FALSE(first->AddRow());
    EXPECT_TRUE(first->IsEnd());
    EXPECT_EQ(first->GetRowCount(), 0);
    EXPECT_FALSE(first->Save());
    EXPECT_FALSE(first->Close());
}

TEST_F(TableOpsTest, HandlesDieWithTheirDatabaseAndAfterClose) {
    auto h = Create("t", {"a"});
    ASSERT_TRUE(h->AddRow());
    auto other = entry->OpenTable("t");
    // Closing ends this handle only, which is why a second one was opened before it.
    EXPECT_TRUE(h->Close());
    EXPECT_FALSE(h->AddRow());
    EXPECT_TRUE(other->IsLive());  // the table stays in its database
    // The test still holds entry here, yet the handles die: closing the database ends them, not
    // the release of the last pointer.
    EXPECT_TRUE(manager->CloseDatabase(*entry));
    EXPECT_FALSE(other->IsLive());
    EXPECT_FALSE(other->MoveFirst());
    EXPECT_FALSE(HasValue(other->ReadValue(0)));
}

TEST_F(TableOpsTest, SavedTablesComeBackWithTheirNamesAndTheCursorStays) {
    auto h = Create("scores", {"who", "points"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h->AddRow());
        // AddRow leaves the cursor where it was, so later rounds must step onto the new row or
        // they would overwrite the previous one. In the first round the cursor is already on the
        // new row, and a step would run to the end.
        if (i > 0) {
            ASSERT_TRUE(h->MoveNext());
        }
        const DbValue who{std::u16string(i == 0 ? u"a" : i == 1 ? u"b" : u"c")};
        ASSERT_TRUE(h->WriteValueByName("who", who));
        ASSERT_TRUE(h->WriteValueByName("points", IntValue(i * 10)));
    }
    // The middle row is chosen so that a cursor reset by Save would show: row 0 holds 0 points,
    // row 1 holds 10.
    ASSERT_TRUE(h->Seek(1));
    ASSERT_TRUE(h->Save());
    EXPECT_FALSE(h->IsEnd());
    EXPECT_EQ(IntAt(*h, 1), 10);
    ASSERT_TRUE(entry->Save());

    auto next = Restart();
    auto reopened = next->FindDatabase("ops", false);
    ASSERT_TRUE(reopened);
    auto t = reopened->OpenTable("scores");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetRowCount(), 3);
    ASSERT_TRUE(t->Seek(2));
    EXPECT_TRUE(t->ReadValueByName("who") == DbValue{std::u16string(u"c")});
    // Variants are equal only if their types match too, so this also checks that the int came back
    // as an int.
    EXPECT_TRUE(t->ReadValueByName("points") == DbValue{20});
}

TEST(DataStructureTest, DeleteRowKeepsTheCursorOnARow) {
    struct Row {
        uint32_t cursor, deleted;
        size_t after;  // DataStructure::kNoRow for none
    };
    // Three rows each time. Deleting row 0 under cursor 2 gives 1, the same row at its new index.
    // Deleting the cursor's own row 1 keeps 1, now the row that followed. Deleting the last row
    // under the cursor steps back to 1, and a deletion after the cursor changes nothing.
    const Row rows[] = {{0, 0, 0}, {2, 0, 1}, {1, 1, 1}, {2, 2, 1}, {0, 2, 0}};
    for (const Row& r : rows) {
        DataStructure t;
        t.SetColumnCount(1);
        for (int i = 0; i < 3; ++i) t.AddRow();
        ASSERT_TRUE(t.Seek(r.cursor));
        ASSERT_TRUE(t.DeleteRow(r.deleted));
        EXPECT_EQ(t.Cursor(), r.after) << r.cursor << " " << r.deleted;
    }
    DataStructure one;
    one.SetColumnCount(1);
    one.AddRow();
    // With its only row gone the table has no row for the cursor, so it is at the end and a second
    // deletion finds nothing.
    ASSERT_TRUE(one.DeleteRow(0));
    EXPECT_TRUE(one.IsEnd());
    EXPECT_FALSE(one.DeleteRow(0));
    DataStructure none;
    EXPECT_FALSE(none.AddRow());  // no columns
}

}  // namespace
