// The database built-ins: opendb and its access check, tables through
// their handles, the conversions of values, createtabledb's lists, and
// values that are dead after closedb or the end of a run.
#include "builtins_fixture.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "platform/atomicfile.h"

#include <sys/stat.h>

namespace {

using tvtest::DatabaseBuiltinsTest;
using tvtest::IntItem;
using tvtest::IntOf;
using tvtest::IsUndefined;
using tvtest::ItemPtr;
using tvtest::NumberOf;
using tvtest::TextItem;

class DbBuiltinsTest : public DatabaseBuiltinsTest {
protected:
    // opendb of a registered internal database with an empty table file.
    ItemPtr OpenNew(const char* name) {
        AddInternal(name);
        return Call(132, Args(TextItem(name)));
    }
    template <typename... T>
    static std::vector<ItemPtr> Args(T... items) {
        std::vector<ItemPtr> v;
        (v.push_back(std::move(items)), ...);
        return v;
    }
    // A table "t" with columns a and b in database value db, with one row.
    ItemPtr TableWithRow(const XVariableItem& db) {
        SetGlobal("db", db);
        ItemPtr t = CallText("createtabledb(db, \"t\", (\"a\", \"b\"))");
        EXPECT_EQ(tv::databases::TableOfValue(t->value) != nullptr, true);
        EXPECT_EQ(IntOf(Call(150, Args(Copy(*t))).get()), 1);
        return t;
    }
    // How often a warning of the code came (a repeat at one line is one
    // record with its count).
    size_t Warnings(int32_t code) {
        size_t n = 0;
        for (const auto& w : errors_.Warnings())
            if (w.code == code) n += 1 + w.repeats;
        return n;
    }
    std::vector<std::string> WarningTexts(int32_t code) {
        std::vector<std::string> texts;
        for (const auto& w : errors_.Warnings())
            if (w.code == code) texts.push_back(w.text.value_or(""));
        return texts;
    }
};

TEST_F(DbBuiltinsTest, OpenDbGivesTheRegisteredDatabase) {
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("nothing"))).get()));
    // A name nothing is registered under is named in a warning.
    EXPECT_EQ(WarningTexts(tv::databases::kWarningDatabaseNotOpened),
              std::vector<std::string>{"The database nothing could not be opened: no database of this name is registered"});
    errors_.ClearWarnings();
    EXPECT_TRUE(IsUndefined(Call(132, Args(IntItem(5))).get()));
    ItemPtr db = OpenNew("calc");
    ASSERT_TRUE(db->value);
    EXPECT_EQ(db->value->subtype, XVariable::ObjDatabase);
    EXPECT_EQ(IntOf(Call(141, Args(Copy(*db))).get()), 0);
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*db))).get()), 0);
    EXPECT_EQ(IntOf(Call(145, Args(Copy(*db), TextItem("select 1"))).get()), 0);  // querydb: internal
    EXPECT_TRUE(errors_.Warnings().empty());
}

TEST_F(DbBuiltinsTest, SecondOpenDbReturnsTheOpenDatabase) {
    ItemPtr first = OpenNew("twice");
    ItemPtr t = TableWithRow(*first);
    ItemPtr second = Call(132, Args(TextItem("twice")));
    ASSERT_TRUE(tv::databases::DatabaseOfValue(second->value));
    // The unsaved table is still there, and the first values still work.
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*second))).get()), 1);
    EXPECT_EQ(IntOf(Call(143, Args(Copy(*t))).get()), 1);
    EXPECT_TRUE(tv::databases::DatabaseOfValue(first->value));
}

TEST_F(DbBuiltinsTest, ProtectedDatabases) {
    auto entry = AddInternal("locked");
    entry->isProtected = true;
    entry->password = "Secret";
    entry->accessScript = false;
    // Scripts may not open it: no value, no box, a run warning.
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("locked"))).get()));
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(Warnings(tv::databases::kWarningDatabaseRefused), 1u);
    EXPECT_FALSE(entry->IsOpen());

    entry->accessScript = true;
    // No prompt (a headless run): cancelled, the box and a warning.
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("locked"))).get()));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
    EXPECT_EQ(Warnings(tv::databases::kWarningDatabaseRefused), 2u);

    std::string typed = "secret";
    std::vector<std::string> asked;
    std::vector<bool> onWindowThread;
    tv::platform::RecordingWindowThread windowThread;
    tv::platform::SetWindowThreadService(&windowThread);
    tv::databases::SetPasswordDialog([&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        onWindowThread.push_back(windowThread.IsWindowThread());
        return typed;
    });
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("locked"))).get()));  // case matters
    EXPECT_EQ(boxes_.Boxes().size(), 2u);
    typed = "Secret";
    ItemPtr db = Call(132, Args(TextItem("locked")));
    EXPECT_TRUE(tv::databases::DatabaseOfValue(db->value));
    EXPECT_EQ(asked, (std::vector<std::string>{"locked", "locked"}));
    EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(boxes_.Boxes().size(), 2u);

    // Once window shutdown has begun the dialog is not shown: cancelled.
    tv::platform::BeginWindowShutdown();
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("locked"))).get()));
    tv::platform::EndWindowShutdown();
    EXPECT_EQ(asked.size(), 2u);
    tv::platform::SetWindowThreadService(nullptr);
}

TEST_F(DbBuiltinsTest, DamagedFileGivesNoValueAndAWarning) {
    AddInternal("bad");
    tvtest::WriteFileBytes(folder / "bad.tvfdb", "\x03");
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("bad"))).get()));
    EXPECT_EQ(Warnings(tv::databases::kWarningDatabaseNotOpened), 1u);
}

// Descriptions that could not be read at start-up: opendb of their database
// says which file and why.
TEST_F(DbBuiltinsTest, OpenDbSaysWhyADescriptionWasSkipped) {
    const std::string key = manager->EncryptPassword("secret").value();
    struct Case {
        const char* name;
        std::string content;  // empty: a FIFO
        const char* reason;
    };
    const Case cases[] = {
        {"malformed", "<dboptions><type value=\"file\"><stream name=\"malformed\"/>", "not well-formed XML"},
        {"entity",
         "<!DOCTYPE dboptions [<!ENTITY n \"entity\">]><dboptions><type value=\"file\"/>"
         "<stream name=\"&n;\"/><file value=\"&n;\"/></dboptions>",
         "document type declaration (entities)"},
        {"climbing", "<dboptions><type value=\"file\"/><file value=\"../climbing\"/></dboptions>",
         "\"../climbing\" is no valid database name"},
        {"nothex",
         "<dboptions><type value=\"file\"/><file value=\"nothex\"/><access password=\"XYZ" + key.substr(3) +
             "\" accesschange=\"0\" accessscript=\"1\"/></dboptions>",
         "the access password cannot be deciphered"},
        {"fifo", "", "it is not a regular file"},
    };
    for (const Case& c : cases) {
        const auto file = folder / (std::string(c.name) + ".tvdml");
        if (c.content.empty())
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            tvtest::WriteFileBytes(file, c.content);
    }
    manager->LoadList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors_.ClearWarnings();
        EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem(c.name))).get()));
        const auto texts = WarningTexts(tv::databases::kWarningDatabaseNotOpened);
        ASSERT_EQ(texts.size(), 1u);
        const std::string expected = "The database " + std::string(c.name) + " could not be opened: its description " +
                                     (folder / (std::string(c.name) + ".tvdml")).string() + " could not be read: ";
        EXPECT_EQ(texts[0].rfind(expected, 0), 0u) << texts[0];
        EXPECT_NE(texts[0].find(c.reason), std::string::npos) << texts[0];
    }
    // A name no description has is not registered.
    errors_.ClearWarnings();
    EXPECT_TRUE(IsUndefined(Call(132, Args(TextItem("unknown"))).get()));
    EXPECT_EQ(WarningTexts(tv::databases::kWarningDatabaseNotOpened),
              std::vector<std::string>{"The database unknown could not be opened: no database of this name is registered"});
}

// A save that fails tells the script why; the old file stays.
TEST_F(DbBuiltinsTest, UpdateDbSaysWhyASaveFailed) {
    ItemPtr db = OpenNew("kept");
    ItemPtr t = TableWithRow(*db);
    Call(139, Args(Copy(*t), TextItem("a"), IntItem(1)));
    const std::string before = tvtest::ReadFileBytes(folder / "kept.tvfdb");
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*db))).get()), 0);
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*t))).get()), 0);
    tv::platform::SetAtomicWriteFailureForTesting(false);
    const std::string reason = ": cannot write " + (folder / "kept.tvfdb").string() + ": Input/output error";
    EXPECT_EQ(WarningTexts(tv::databases::kWarningSaveFailed),
              (std::vector<std::string>{"The database kept could not be saved" + reason,
                                        "The table t could not be saved" + reason}));
    for (const auto& w : errors_.Warnings()) {
        if (w.code == tv::databases::kWarningSaveFailed) {
            EXPECT_EQ(w.name.value_or(""), "updatedb");
        }
    }
    EXPECT_EQ(tvtest::ReadFileBytes(folder / "kept.tvfdb"), before);
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*db))).get()), 1);
}

TEST_F(DbBuiltinsTest, ValuesReadBackWithTheirKinds) {
    ItemPtr db = OpenNew("vals");
    ItemPtr t = TableWithRow(*db);
    auto save = [&](ItemPtr value) { return IntOf(Call(139, Args(Copy(*t), IntItem(0), std::move(value))).get()); };
    auto read = [&]() { return Call(138, Args(Copy(*t), IntItem(0))); };

    ASSERT_EQ(save(TextItem("Hello")), 1);
    ItemPtr r = read();
    ASSERT_TRUE(r->value && r->value->kind == XVariable::KindString);
    EXPECT_STREQ(r->value->text, "Hello");
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 6);

    // Doubles and 64-bit values keep their value.
    ASSERT_EQ(save(tvtest::NumberItem(XNumber::MakeDouble(2.75))), 1);
    r = read();
    ASSERT_TRUE(NumberOf(r.get()));
    EXPECT_EQ(NumberOf(r.get())->type, XNumber::TypeDouble);
    EXPECT_EQ(NumberOf(r.get())->GetDouble(), 2.75);
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 5);

    const int64_t big = (int64_t(1) << 40) + 5;
    ASSERT_EQ(save(tvtest::NumberItem(XNumber::MakeInt(XNumber::SubInt64, big))), 1);
    r = read();
    int64_t back = 0;
    NumberOf(r.get())->ToInt64(&back);
    EXPECT_EQ(back, big);
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 4);

    ASSERT_EQ(save(tvtest::NumberItem(XNumber::MakeInt(XNumber::SubUInt, 4000000000LL))), 1);
    r = read();
    NumberOf(r.get())->ToInt64(&back);
    EXPECT_EQ(back, 4000000000LL);

    ASSERT_EQ(save(tvtest::NumberItem(XNumber::MakeUInt64(~uint64_t(0)))), 1);
    r = read();
    ASSERT_TRUE(NumberOf(r.get()));
    EXPECT_EQ(NumberOf(r.get())->type, XNumber::TypeExtNumber);
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 9);

    // A matrix object comes back as one.
    auto* m = new XMatrix();
    m->CreateUniform(3, 1);
    for (int32_t i = 0; i < 3; ++i) {
        XVariableItem cell;
        cell = 7 * i;
        m->SetCell(cell, i);
    }
    auto* mv = new XVariable();
    mv->SetMatrix(m);
    ASSERT_EQ(save(tvtest::ValueItem(mv)), 1);
    r = read();
    ASSERT_TRUE(r->value && r->value->GetMatrix());
    EXPECT_EQ(r->value->GetMatrix()->CellNumber(2).GetInt(), 14);
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 10);

    // A formula item is stored as its text (a string cell of the table).
    SetGlobal("x", *IntItem(2));
    EquationItem* formula = new EquationItem();
    ASSERT_TRUE(formula->LoadFormula("x+1"));
    auto fi = std::make_unique<XVariableItem>();
    fi->SetFormula(formula);
    ASSERT_EQ(save(std::move(fi)), 1);
    r = read();
    ASSERT_TRUE(r->value && r->value->text);
    EXPECT_STREQ(r->value->text, "x+1");
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 6);

    // A value with no cell writes nothing and answers 0.
    auto* point = new XVariable();
    point->SetPoint(XPoint{1, 2});
    ASSERT_EQ(save(tvtest::ValueItem(point)), 0);
    EXPECT_STREQ(read()->value->text, "x+1");
    // The undefined number has no cell in an internal table, whose file
    // keeps no empty one: refused with the reason, the cell kept.
    errors_.ClearWarnings();
    EXPECT_EQ(save(tvtest::ValueItem(new XVariable())), 0);
    EXPECT_STREQ(read()->value->text, "x+1");
    EXPECT_EQ(WarningTexts(tv::databases::kWarningValueRefused),
              std::vector<std::string>{"A value could not be written into the table t: the value is undefined, and a "
                                       "cell of an internal table always holds a value"});
    // A column below 0 (or given by no number or name) writes nothing: 0, and says why.
    errors_.ClearWarnings();
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*t), IntItem(-1), IntItem(1))).get()), 0);
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*t), Copy(*t), IntItem(1))).get()), 0);
    EXPECT_EQ(WarningTexts(tv::databases::kWarningValueRefused),
              (std::vector<std::string>{
                  "A value could not be written into the table t: there is no column -1: columns are numbered from 0",
                  "A value could not be written into the table t: a column is given by its number (from 0) or by its "
                  "name"}));
    EXPECT_STREQ(read()->value->text, "x+1");
}

TEST_F(DbBuiltinsTest, ColumnsAndRows) {
    ItemPtr db = OpenNew("cols");
    ItemPtr t = TableWithRow(*db);
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*t), TextItem("b"), IntItem(42))).get()), 1);
    EXPECT_EQ(IntOf(Call(138, Args(Copy(*t), TextItem("b"))).get()), 42);
    EXPECT_EQ(IntOf(Call(138, Args(Copy(*t), IntItem(1))).get()), 42);
    EXPECT_TRUE(IsUndefined(Call(138, Args(Copy(*t), IntItem(-1))).get()));
    EXPECT_TRUE(IsUndefined(Call(138, Args(Copy(*t), TextItem("none"))).get()));
    EXPECT_TRUE(IsUndefined(Call(138, Args(Copy(*t), IntItem(0))).get()));  // an empty slot
    EXPECT_EQ(IntOf(Call(142, Args(Copy(*t), IntItem(0))).get()), 0);
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*t), IntItem(0), IntItem(1))).get()), 1);
    ItemPtr d = tvtest::NumberItem(XNumber::MakeDouble(0.5));
    EXPECT_EQ(IntOf(Call(149, Args(Copy(*t))).get()), 4 + 4);
    EXPECT_EQ(IntOf(Call(143, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(144, Args(Copy(*t))).get()), 2);
    EXPECT_EQ(IntOf(Call(150, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(155, Args(Copy(*t), IntItem(1))).get()), 1);
    EXPECT_EQ(IntOf(Call(155, Args(Copy(*t), IntItem(2))).get()), 0);
    EXPECT_EQ(IntOf(Call(147, Args(Copy(*t), IntItem(-1))).get()), 0);
    EXPECT_EQ(IntOf(Call(147, Args(Copy(*t), TextItem("x"))).get()), 0);
    EXPECT_EQ(IntOf(Call(147, Args(Copy(*t), IntItem(0))).get()), 1);
    EXPECT_EQ(IntOf(Call(143, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(134, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(135, Args(Copy(*t))).get()), 0);
    EXPECT_EQ(IntOf(Call(137, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(136, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(152, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(143, Args(Copy(*t))).get()), 0);
    // Past the last row there is no row to write into: 0, and said.
    errors_.ClearWarnings();
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*t), IntItem(0), IntItem(1))).get()), 0);
    EXPECT_EQ(WarningTexts(tv::databases::kWarningValueRefused),
              std::vector<std::string>{"A value could not be written into the table t: there is no current row: the "
                                       "cursor stands past the last row (dbseek, dbmovefirst or dbmoveprev bring it "
                                       "back onto a row)"});
    // Wrong kinds of arguments.
    EXPECT_EQ(IntOf(Call(150, Args(IntItem(1))).get()), 0);
    EXPECT_TRUE(IsUndefined(Call(134, Args(TextItem("t"))).get()));
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*t))).get()), 0);  // a table is no database
}

TEST_F(DbBuiltinsTest, BinSizeOfTwoIntsAndADouble) {
    ItemPtr db = OpenNew("size");
    SetGlobal("db", *db);
    ItemPtr t = CallText("createtabledb(db, \"t\", (\"a\", \"b\", \"c\"))");
    ASSERT_EQ(IntOf(Call(150, Args(Copy(*t))).get()), 1);
    Call(139, Args(Copy(*t), IntItem(0), IntItem(1)));
    Call(139, Args(Copy(*t), IntItem(1), IntItem(2)));
    Call(139, Args(Copy(*t), IntItem(2), tvtest::NumberItem(XNumber::MakeDouble(3))));
    EXPECT_EQ(IntOf(Call(149, Args(Copy(*t))).get()), 16);
    EXPECT_EQ(IntOf(Call(149, Args(Copy(*db))).get()), 16);
}

TEST_F(DbBuiltinsTest, CreateTableListForms) {
    ItemPtr db = OpenNew("lists");
    SetGlobal("db", *db);
    // A bracketed list, a single name, a matrix (its first dimension-sum cells).
    ItemPtr t1 = CallText("createtabledb(db, \"one\", (\"a\", \"b\"), (\"int\", \"string\"))");
    EXPECT_EQ(IntOf(Call(144, Args(Copy(*t1))).get()), 2);
    ItemPtr t2 = CallText("createtabledb(db, \"two\", \"only\")");
    EXPECT_EQ(IntOf(Call(144, Args(Copy(*t2))).get()), 1);
    auto* m = new XMatrix();
    const int32_t dims[2] = {2, 3};
    m->Create(dims, 2);
    for (int32_t i = 0; i < 6; ++i) {
        XVariableItem cell;
        auto* v = new XVariable();
        v->SetString(std::string(1, char('p' + i)).c_str());
        cell.SetValue(v);
        m->SetCell(cell, i);
    }
    auto* mv = new XVariable();
    mv->SetMatrix(m);
    SetGlobal("names", *tvtest::ValueItem(mv));
    ItemPtr t3 = CallText("createtabledb(db, \"three\", names)");
    EXPECT_EQ(IntOf(Call(144, Args(Copy(*t3))).get()), 5);
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*db))).get()), 3);
    ItemPtr opened = Call(133, Args(Copy(*db), TextItem("three")));
    ASSERT_TRUE(tv::databases::TableOfValue(opened->value));
    ASSERT_EQ(IntOf(Call(150, Args(Copy(*opened))).get()), 1);
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*opened), TextItem("t"), IntItem(1))).get()), 1);
    EXPECT_EQ(IntOf(Call(139, Args(Copy(*opened), TextItem("u"), IntItem(1))).get()), 0);
    // Names and types that do not pair up make nothing.
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"bad\", (\"a\", \"b\"), \"int\")").get()));
    EXPECT_EQ(IntOf(Call(151, Args(Copy(*db), TextItem("two"))).get()), 1);
    EXPECT_EQ(IntOf(Call(151, Args(Copy(*db), TextItem("two"))).get()), 0);
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*db))).get()), 2);
    EXPECT_FALSE(tv::databases::TableOfValue(t2->value));
}

// createtabledb with a name a table of the database has: no second table
// (no script could open it), and a warning that says why.
TEST_F(DbBuiltinsTest, CreateTableRefusesANameThatIsTaken) {
    ItemPtr db = OpenNew("names");
    SetGlobal("db", *db);
    ItemPtr first = CallText("createtabledb(db, \"t\", (\"a\", \"b\"))");
    ASSERT_TRUE(tv::databases::TableOfValue(first->value));
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"t\", (\"c\"))").get()));
    EXPECT_EQ(WarningTexts(tv::databases::kWarningTableNotCreated),
              std::vector<std::string>{"The table t could not be created: the database names already holds a table of "
                                       "that name"});
    EXPECT_EQ(IntOf(Call(148, Args(Copy(*db))).get()), 1);
    EXPECT_TRUE(tv::databases::TableOfValue(first->value));
    // Once it is deleted, the name is free again.
    EXPECT_EQ(IntOf(Call(151, Args(Copy(*db), TextItem("t"))).get()), 1);
    EXPECT_TRUE(tv::databases::TableOfValue(CallText("createtabledb(db, \"t\", (\"c\"))")->value));
}

// A table the script deleted that another program changed and saved
// meanwhile: updatedb answers 0 with the reason, and the file keeps the
// other program's change.
TEST_F(DbBuiltinsTest, UpdateDbRefusesToDropAnotherProgramsChange) {
    ItemPtr db = OpenNew("shared");
    SetGlobal("db", *db);
    ASSERT_TRUE(tv::databases::TableOfValue(CallText("createtabledb(db, \"big\", (\"a\"))")->value));
    ASSERT_EQ(IntOf(Call(140, Args(Copy(*db))).get()), 1);
    const auto file = folder / "shared.tvfdb";
    InteriorDataBase other;
    std::string error;
    ASSERT_TRUE(other.Load(file, &error)) << error;

    EXPECT_EQ(IntOf(Call(151, Args(Copy(*db), TextItem("big"))).get()), 1);
    auto big = other.FindTable("big");
    ASSERT_TRUE(big);
    big->AddRow();
    ASSERT_TRUE(other.Save(std::nullopt, &error)) << error;
    const std::string saved = tvtest::ReadFileBytes(file);
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*db))).get()), 0);
    EXPECT_EQ(WarningTexts(tv::databases::kWarningSaveFailed),
              std::vector<std::string>{"The database shared could not be saved: the table \"big\" was deleted here "
                                       "and, since it was loaded, changed by another program"});
    EXPECT_EQ(tvtest::ReadFileBytes(file), saved);
}

TEST_F(DbBuiltinsTest, ColumnSpecificationsOfALinkedDatabase) {
    TV_REQUIRE_MARIADB();
    tv::databases::InstallOdbcLayer();
    DbConnectionSettings settings = tvtest::ServerDatabase("remote", true);
    auto entry = manager->AddDatabase(1, &settings, "remote", nullptr);
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry));
    ItemPtr db = Call(132, Args(TextItem("remote")));
    ASSERT_TRUE(tv::databases::DatabaseOfValue(db->value));
    EXPECT_EQ(IntOf(Call(141, Args(Copy(*db))).get()), 1);
    SetGlobal("db", *db);
    // Three arguments make nothing on a linked database.
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"t\", (\"a\", \"b\"))").get()));
    // A definition the server refuses (an auto-increment column that is no
    // key) makes nothing.
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"bad\", (\"a\", \"c\"), (\"int\", \"int\"), "
                                     "(\"\", \"autoinc\"))").get()));
    // A type word of no kind makes nothing, and the warning names the word
    // and the words understood.
    errors_.ClearWarnings();
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"t\", (\"a\", \"c\"), (\"int\", \"money\"))").get()));
    const auto refused = WarningTexts(tv::databases::kWarningTableNotCreated);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind("The table t could not be created: the column type \"money\" is not known; the types "
                               "are bool, byte, short, int, bigint, float, string, longstring, datetime, ", 0),
              0u)
        << refused[0];
    // A modifier word of no flag makes nothing either: the warning names it
    // and the modifiers understood.
    errors_.ClearWarnings();
    EXPECT_TRUE(IsUndefined(
        CallText("createtabledb(db, \"t\", (\"a\", \"c\"), (\"int\", \"int\"), (\"primarykey\", \"unique:notnull\"))").get()));
    const std::string understood =
        "the modifiers are null, notnull, primarykey, autoinc, default=value (in any case, joined by \":\")";
    EXPECT_EQ(WarningTexts(tv::databases::kWarningTableNotCreated),
              std::vector<std::string>{"The table t could not be created: the column modifier \"unique\" is not known; " +
                                       understood});
    // Spellings other than those are refused by name, never taken for a
    // modifier they resemble (a second primary key would make the server
    // refuse the table, or a column would get a flag not asked for).
    for (const char* word : {"primary-key", "primary__key", "prim ary key", "not-null", "nul", "auto inc rement",
                             "defaults=1", "_primarykey"}) {
        SCOPED_TRACE(word);
        errors_.ClearWarnings();
        EXPECT_TRUE(IsUndefined(CallText(std::string("createtabledb(db, \"t\", (\"a\", \"c\"), (\"int\", \"int\"), "
                                                     "(\"primarykey\", \"") +
                                         word + "\"))")
                                    .get()));
        EXPECT_EQ(WarningTexts(tv::databases::kWarningTableNotCreated),
                  std::vector<std::string>{"The table t could not be created: the column modifier \"" + std::string(word) +
                                           "\" is not known; " + understood});
    }
    ItemPtr t = CallText(
        "createtabledb(db, \"t\", (\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\"), (\"INTEGER\", \"String\", "
        "\"double\", \"varchar\", \"Date\", \"TimePrec\", \"time\"), (\"Primary_Key:Not  Null:auto_increment\", "
        "\"Default = x$#y$$z$q\", \"NOTNULL\"))");
    ASSERT_TRUE(tv::databases::TableOfValue(t->value));
    // What the server made of the descriptions: an auto-incremented int key,
    // text with the literal default, a double, a text, a date, a date-time
    // to the microsecond and a time: the words of the kinds and their
    // common spellings, in any case.
    std::string out;
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, IFNULL(COLUMN_DEFAULT, '-'), EXTRA "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'remote' AND TABLE_NAME = 't' ORDER BY ORDINAL_POSITION",
        &out)) << out;
    EXPECT_EQ(out, "a\tint(11)\tNO\tPRI\t-\tauto_increment\nb\ttext\tYES\t\t'x:y$z'\t\nc\tdouble\tNO\t\t-\t\n"
                   "d\ttext\tYES\t\tNULL\t\ne\tdate\tYES\t\tNULL\t\nf\tdatetime(6)\tYES\t\tNULL\t\n"
                   "g\ttime\tYES\t\tNULL\t\n");
    // A text key is a VARCHAR: the server takes no key of a TEXT column.
    ItemPtr keyed = CallText(
        "createtabledb(db, \"keyed\", (\"code\", \"note\"), (\"string\", \"longstring\"), (\"primary key\"))");
    ASSERT_TRUE(tv::databases::TableOfValue(keyed->value));
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'remote' "
        "AND TABLE_NAME = 'keyed' ORDER BY ORDINAL_POSITION",
        &out)) << out;
    EXPECT_EQ(out, "code\tvarchar(255)\tPRI\nnote\tmediumtext\t\n");
    // A second table of that name is refused, and the first stays as it was.
    errors_.ClearWarnings();
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"t\", (\"z\"), (\"int\"))").get()));
    EXPECT_EQ(WarningTexts(tv::databases::kWarningTableNotCreated),
              std::vector<std::string>{
                  "The table t could not be created: a table of this name already exists in the database"});
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'remote' AND TABLE_NAME = 't'", &out));
    EXPECT_EQ(out, "7\n");
}

TEST_F(DbBuiltinsTest, ValuesAreDeadAfterCloseDb) {
    ItemPtr db = OpenNew("closing");
    ItemPtr t = TableWithRow(*db);
    ItemPtr copy = Copy(*t);  // every copy refers to the one table
    EXPECT_EQ(IntOf(Call(154, Args(Copy(*db))).get()), 0);
    EXPECT_FALSE(tv::databases::DatabaseOfValue(db->value));
    EXPECT_FALSE(tv::databases::TableOfValue(copy->value));
    EXPECT_TRUE(IsUndefined(Call(133, Args(Copy(*db), TextItem("t"))).get()));
    EXPECT_TRUE(IsUndefined(Call(143, Args(Copy(*t))).get()));
    EXPECT_TRUE(IsUndefined(Call(137, Args(Copy(*t))).get()));
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*db))).get()), 0);
    EXPECT_EQ(IntOf(Call(150, Args(Copy(*t))).get()), 0);
    // Opened again: a new value works, the old ones stay dead.
    ItemPtr again = Call(132, Args(TextItem("closing")));
    EXPECT_TRUE(tv::databases::DatabaseOfValue(again->value));
    EXPECT_FALSE(tv::databases::DatabaseOfValue(db->value));
}

TEST_F(DbBuiltinsTest, CloseTableKillsEveryCopy) {
    ItemPtr db = OpenNew("ct");
    ItemPtr t = TableWithRow(*db);
    ItemPtr copy = Copy(*t);
    EXPECT_EQ(IntOf(Call(153, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(IntOf(Call(153, Args(Copy(*copy))).get()), 0);
    EXPECT_FALSE(tv::databases::TableOfValue(copy->value));
    EXPECT_TRUE(tv::databases::DatabaseOfValue(db->value));
}

TEST_F(DbBuiltinsTest, UpdateDbWritesTheFile) {
    ItemPtr db = OpenNew("saved");
    ItemPtr t = TableWithRow(*db);
    Call(139, Args(Copy(*t), TextItem("a"), TextItem("kept")));
    EXPECT_EQ(IntOf(Call(140, Args(Copy(*t))).get()), 1);
    EXPECT_EQ(tv::databases::CloseRunDatabases(), 2);  // the table and the database
    EXPECT_FALSE(tv::databases::DatabaseOfValue(db->value));
    ItemPtr again = Call(132, Args(TextItem("saved")));
    ItemPtr reopened = Call(133, Args(Copy(*again), TextItem("t")));
    ASSERT_TRUE(tv::databases::TableOfValue(reopened->value));
    ItemPtr text = Call(138, Args(Copy(*reopened), TextItem("a")));
    ASSERT_TRUE(text->value && text->value->text);
    EXPECT_STREQ(text->value->text, "kept");
}

TEST_F(DbBuiltinsTest, RunEndLeavesDatabasesOpenedBeforeTheRun) {
    auto entry = AddInternal("before");
    ASSERT_TRUE(manager->OpenDatabase(entry));
    ItemPtr db = Call(132, Args(TextItem("before")));
    ASSERT_TRUE(tv::databases::DatabaseOfValue(db->value));
    tv::databases::CloseRunDatabases();
    EXPECT_TRUE(entry->IsOpen());
}

}  // namespace
