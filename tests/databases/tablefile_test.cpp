// The table file: length codes, the empty file, every cell kind across a
// save and load (with names), fixtures built with Python's struct module,
// and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cell_value.h"
#include "databases/datastructure.h"
#include "databases/interiordatabase.h"
#include "databases/lengthcode.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/atomicfile.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::filesystem::path Fixture(const char* name) { return std::filesystem::path(TV_TEST_DATA_DIR) / name; }

ExtremNumber MakeExt(std::vector<NumberDigit> whole, std::vector<NumberDigit> fraction, int32_t sign) {
    ExtremNumber x;
    x.SetDigits(whole.data(), static_cast<uint32_t>(whole.size()), fraction.empty() ? nullptr : fraction.data(),
                static_cast<uint32_t>(fraction.size()), sign, 0);
    return x;
}

TEST(LengthCodeTest, WriterRows) {
    struct Row {
        uint32_t value;
        Bytes code;
    };
    const Row rows[] = {
        {0, {2, 0, 0}},          {1, {2, 1, 0}},          {255, {2, 255, 0}},
        {256, {3, 0, 1, 0}},     {300, {3, 44, 1, 0}},    {65536, {4, 0, 0, 1, 0}},
        {0x7FFFFFFF, {5, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
    };
    for (const Row& r : rows) {
        std::string out;
        tv::databases::PutCode(out, r.value);
        EXPECT_EQ(ToBytes(out), r.code) << r.value;
        EXPECT_EQ(tv::databases::CodeSize(r.value), r.code.size()) << r.value;
        uint32_t back = 99;
        tv::databases::ByteCursor in(r.code.data(), r.code.size());
        ASSERT_TRUE(in.ReadCode(&back)) << r.value;
        EXPECT_EQ(back, r.value);
        EXPECT_EQ(in.Left(), 0u);
    }
}

TEST(LengthCodeTest, ReaderTakesAnyCountAndRefusesBadCodes) {
    struct Row {
        Bytes code;
        bool ok;
        uint32_t value;
    };
    const Row rows[] = {
        {{1, 0}, true, 0},                      // the empty file's table count
        {{1, 7}, true, 7},                      // no closing zero needed
        {{6, 1, 1, 0, 0, 0, 0}, true, 257},     // zero bytes of high weight
        {{0}, false, 0},                        // no bytes at all
        {{3, 1}, false, 0},                     // runs past the end
        {{5, 0, 0, 0, 0x80, 0}, false, 0},      // 2^31: above every count
        {{6, 0, 0, 0, 0, 1, 0}, false, 0},      // 2^32
        {{}, false, 0},
    };
    for (const Row& r : rows) {
        uint32_t v = 12345;
        tv::databases::ByteCursor in(r.code.data(), r.code.size());
        EXPECT_EQ(in.ReadCode(&v), r.ok) << ::testing::PrintToString(r.code);
        if (r.ok) {
            EXPECT_EQ(v, r.value);
        } else {
            EXPECT_EQ(in.Left(), r.code.size());
        }
    }
}

TEST(TableFileTest, EmptyFileOfAbHasExactBytes) {
    tvtest::TempDir dir;
    InteriorDataBase db;
    ASSERT_TRUE(db.CreateFile("ab", dir.path()));
    const std::filesystem::path file = dir.path() / "ab.tvfdb";
    EXPECT_EQ(ToBytes(tvtest::ReadFileBytes(file)), (Bytes{2, 2, 0, 97, 98, 1, 0}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file is left as it is.
    tvtest::WriteFileBytes(file, "keep");
    ASSERT_TRUE(db.CreateFile("ab", dir.path()));
    EXPECT_EQ(tvtest::ReadFileBytes(file), "keep");

    // It reads back as a database of that name without tables.
    tvtest::WriteFileBytes(file, InteriorDataBase::EmptyFileBytes("ab"));
    InteriorDataBase back;
    ASSERT_TRUE(back.Load(file));
    EXPECT_EQ(back.Name(), "ab");
    EXPECT_EQ(back.GetTableCount(), 0u);
}

TEST(TableFileTest, IntAndBoolRowHasTheBytesOfTheFormat) {
    InteriorDataBase db;
    db.SetName("d");
    DataStructure t;
    t.SetColumnCount(2);
    t.AddRow();
    DBData one, yes;
    one.SetInt(1);
    yes.SetBool(true);
    t.SetCell(0, one);
    t.SetCell(1, yes);
    db.AddTable(&t);
    // name, one table, record length 16: rows 1, columns 2, row length 7,
    // int cell (file tag 3), bool cell (file tag 0). No names block.
    const Bytes expected = {2, 1, 0, 'd', 2, 1, 0, 2, 16, 0, 2, 1, 0, 2, 2, 0, 2, 7, 0, 3, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(ToBytes(db.FileBytes()), expected);

    InteriorDataBase back;
    ASSERT_TRUE(back.LoadBytes(expected.data(), expected.size()));
    auto table = back.GetTable(0);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Name(), "");
    EXPECT_EQ(table->GetColumnName(0), "");
    ASSERT_TRUE(table->GetCell(0) && table->GetCell(1));
    EXPECT_EQ(table->GetCell(0)->Tag(), DBData::TagInt);
    EXPECT_EQ(table->GetCell(1)->Tag(), DBData::TagBool);
}

TEST(TableFileTest, StringCellIsWrittenAsTagSevenWithItsByteLength) {
    DBData ab;
    ab.SetString(u"Ab");
    EXPECT_EQ(Bytes(ab.Data(), ab.Data() + ab.Size()), (Bytes{65, 0, 98, 0}));
    DataStructure t;
    t.SetColumnCount(1);
    t.AddRow();
    t.SetCell(0, ab);
    std::string record;
    t.AppendRecord(record);
    // rows 1, columns 1, row length 9, tag 7, length 4, the four bytes.
    EXPECT_EQ(ToBytes(record), (Bytes{2, 1, 0, 2, 1, 0, 2, 9, 0, 7, 4, 0, 0, 0, 65, 0, 98, 0}));
}

// A date-time cell: file tag 13 and its 8 bytes of seconds (the tag other
// readers of the format know) for whole seconds; with a fraction of a
// second tag 15, the seconds and 4 bytes of microseconds. Microseconds past
// a second are no value (an empty slot).
TEST(TableFileTest, DateTimeCellsKeepTheirMicrosecondsInATagOfTheirOwn) {
    auto le = [](Bytes& out, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const struct {
        int64_t seconds;
        int32_t micros;
    } cells[] = {{1709251198, 0}, {1709251198, 123456}, {-2, 500000}};
    DataStructure t;
    t.SetColumnCount(3);
    t.AddRow();
    Bytes row;
    for (uint32_t c = 0; c < 3; ++c) {
        DBData cell;
        cell.SetDateTime(cells[c].seconds, cells[c].micros);
        t.SetCell(c, cell);
        row.push_back(cells[c].micros ? 15 : 13);
        le(row, static_cast<uint64_t>(cells[c].seconds), 8);
        if (cells[c].micros) le(row, static_cast<uint64_t>(cells[c].micros), 4);
    }
    std::string record;
    t.AppendRecord(record);
    Bytes expected = {2, 1, 0, 2, 3, 0, 2, static_cast<uint8_t>(row.size()), 0};
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(ToBytes(record), expected);

    // Read back in a file of one table, with a fourth cell of 1000000 microseconds.
    Bytes bad = {15};
    le(bad, 7, 8);
    le(bad, 1000000, 4);
    Bytes body = {2, 1, 0, 2, 4, 0, 2, static_cast<uint8_t>(row.size() + bad.size()), 0};
    body.insert(body.end(), row.begin(), row.end());
    body.insert(body.end(), bad.begin(), bad.end());
    Bytes file = {2, 1, 0, 'd', 2, 1, 0, 2, static_cast<uint8_t>(body.size()), 0};
    file.insert(file.end(), body.begin(), body.end());
    InteriorDataBase db;
    std::string error;
    ASSERT_TRUE(db.LoadBytes(file.data(), file.size(), &error)) << error;
    auto back = db.GetTable(0);
    ASSERT_TRUE(back);
    for (uint32_t c = 0; c < 3; ++c) {
        ASSERT_TRUE(back->CellAt(0, c)) << c;
        EXPECT_EQ(back->CellAt(0, c)->Tag(), DBData::TagDateTime) << c;
        const tv::databases::DbValue want{tv::databases::DbDateTime{cells[c].seconds, cells[c].micros}};
        EXPECT_TRUE(tvtest::CellValue(back->CellAt(0, c)) == want) << c;
    }
    EXPECT_EQ(back->CellAt(0, 3), nullptr);
}

// The file of a database is its header and each table's length and record,
// one after the other, whatever the cells: the size a record is foreseen
// to take is the size it takes.
TEST(TableFileTest, FileIsTheRecordsOneAfterTheOther) {
    const std::vector<std::function<void(DBData&)>> kinds = {
        [](DBData& c) { c.SetBool(true); },
        [](DBData& c) { c.SetByte(7); },
        [](DBData& c) { c.SetShort(-2); },
        [](DBData& c) { c.SetInt(300); },
        [](DBData& c) { c.SetInt64(-5); },
        [](DBData& c) { c.SetDouble(0.25); },
        [](DBData& c) { c.SetString(u""); },
        [](DBData& c) { c.SetString(u"a longer text than eight bytes"); },
        [](DBData& c) { c.SetDateTime(1709251198, 0); },
        [](DBData& c) { c.SetDateTime(1709251198, 250000); },
        [](DBData&) {},                                                           // a new cell: an int without data
        [](DBData& c) { c.SetRaw(DBData::TagShort, reinterpret_cast<const uint8_t*>("x"), 1); },  // a size not its kind's
        [](DBData& c) {
            ExtremNumber x = MakeExt({1, 2, 3}, {4, 5}, -1);
            c.SetExtNumber(x);
        },
    };
    InteriorDataBase db;
    db.SetName("records");
    for (uint32_t columns : {1u, 3u, 5u}) {
        DataStructure t;
        t.SetColumnCount(columns);
        for (size_t k = 0; k < kinds.size(); ++k) {
            t.AddRow();
            t.Seek(t.GetRowCount() - 1);
            DBData cell;
            kinds[k](cell);
            t.SetCell(static_cast<uint32_t>(k % columns), cell);
        }
        t.AddRow();  // a row without cells
        std::string record;
        t.AppendRecord(record);
        EXPECT_EQ(t.RecordSize(), record.size()) << columns;
        db.AddTable(&t);
    }
    std::string expected;
    tv::databases::PutCode(expected, 7);
    expected += "records";
    tv::databases::PutCode(expected, db.GetTableCount());
    for (uint32_t i = 0; i < db.GetTableCount(); ++i) {
        std::string record;
        db.GetTable(i)->AppendRecord(record);
        tv::databases::PutCode(expected, static_cast<uint32_t>(record.size()));
        expected += record;
    }
    EXPECT_EQ(db.FileBytes(), expected);
}

// Every cell kind, table and column names, an empty slot and a date-time,
// through a real file.
TEST(TableFileTest, EveryCellKindSurvivesSaveAndLoadWithNames) {
    tvtest::TempDir dir;
    InteriorDataBase db;
    db.SetName("mixed");
    DataStructure t;
    t.SetName("values");
    ASSERT_TRUE(t.SetColumnCount(13));
    const char* names[13] = {"b", "y", "s", "i", "l", "d", "str", "ext", "frac", "arr", "carr", "coord", "gap"};
    for (uint32_t c = 0; c < 13; ++c) t.SetColumnName(c, names[c]);
    ASSERT_TRUE(t.AddRow());

    DBData cell;
    cell.SetBool(true);
    t.SetCell(0, cell);
    cell.SetByte(250);
    t.SetCell(1, cell);
    cell.SetShort(-300);
    t.SetCell(2, cell);
    cell.SetInt(-2000000000);
    t.SetCell(3, cell);
    cell.SetInt64(-(int64_t(1) << 50) - 3), t.SetCell(4, cell);
    cell.SetDouble(-1.0 / 3.0);
    t.SetCell(5, cell);
    cell.SetString(u"Привет, мир");
    t.SetCell(6, cell);
    ExtremNumber big = MakeExt({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}, {5}, -1);
    ASSERT_TRUE(cell.SetExtNumber(big));
    t.SetCell(7, cell);
    ExtFraction fraction;
    ASSERT_TRUE(fraction.SetFromInts(2, 1, 3, true));
    ASSERT_TRUE(cell.SetFraction(fraction));
    t.SetCell(8, cell);
    XMatrix m;
    const int32_t dims[2] = {2, 2};
    m.Create(dims, 2);
    for (int32_t i = 0; i < 4; ++i) {
        XVariableItem item;
        auto* v = new XVariable();
        v->SetNumber(XNumber::MakeInt(XNumber::SubInt, 10 + i));
        item.SetValue(v);
        m.SetCell(item, i);
    }
    ASSERT_TRUE(cell.SetArray(m));
    t.SetCell(9, cell);
    CoordMatrix cm;
    cm.AddSeries(XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 4), XNumber::MakeDouble(0.5));
    cm.AddPoint(XNumber::MakeInt(0, 1), XNumber::MakeDouble(2.25));
    ASSERT_TRUE(cell.SetCoordArray(cm));
    t.SetCell(10, cell);
    CoordItem point(XNumber::MakeInt(0, -3), XNumber::MakeDouble(7.5));
    ASSERT_TRUE(cell.SetCoord(point));
    t.SetCell(11, cell);
    // Column 12 stays empty; a second row stays entirely empty.
    ASSERT_TRUE(t.AddRow());
    db.AddTable(&t);
    DataStructure other;
    other.SetName("second");
    other.SetColumnCount(1);
    db.AddTable(&other);

    const std::filesystem::path file = dir.path() / "mixed.tvfdb";
    ASSERT_TRUE(db.Save(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    InteriorDataBase back;
    std::string error;
    ASSERT_TRUE(back.Load(file, &error)) << error;
    EXPECT_EQ(back.Name(), "mixed");
    ASSERT_EQ(back.GetTableCount(), 2u);
    auto r = back.FindTable("values");
    ASSERT_TRUE(r);
    EXPECT_EQ(back.FindTable("second"), back.GetTable(1));
    EXPECT_EQ(r->GetRowCount(), 2u);
    for (uint32_t c = 0; c < 13; ++c) EXPECT_EQ(r->GetColumnName(c), names[c]);
    EXPECT_EQ(r->FindColumn("frac"), 8);
    ASSERT_FALSE(r->IsEnd());

    EXPECT_TRUE(tvtest::CellValue(r->GetCell(0)) == tv::databases::DbValue{true});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(1)) == tv::databases::DbValue{static_cast<uint8_t>(250)});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(2)) == tv::databases::DbValue{static_cast<int16_t>(-300)});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(3)) == tv::databases::DbValue{static_cast<int32_t>(-2000000000)});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(4)) == tv::databases::DbValue{static_cast<int64_t>(-(int64_t(1) << 50) - 3)});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(5)) == tv::databases::DbValue{static_cast<double>(-1.0 / 3.0)});
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(6)) == tv::databases::DbValue{std::u16string(u"Привет, мир")});
    // Objects read back by their class's reader.
    auto object = [&](uint32_t column, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        const auto value = tvtest::CellValue(r->GetCell(column));
        const auto* held = std::get_if<std::shared_ptr<T>>(&value);
        return held ? *held : std::shared_ptr<T>();
    };
    auto bigBack = object(7, static_cast<ExtremNumber*>(nullptr));
    ASSERT_TRUE(bigBack);
    EXPECT_EQ(Bytes(r->GetCell(7)->Data(), r->GetCell(7)->Data() + r->GetCell(7)->Size()),
              Bytes(t.GetCell(7)->Data(), t.GetCell(7)->Data() + t.GetCell(7)->Size()));
    auto fBack = object(8, static_cast<ExtFraction*>(nullptr));
    ASSERT_TRUE(fBack);
    std::unique_ptr<char[]> fText(fBack->ToText()), fWant(fraction.ToText());
    EXPECT_STREQ(fText.get(), fWant.get());
    auto mBack = object(9, static_cast<XMatrix*>(nullptr));
    ASSERT_TRUE(mBack);
    EXPECT_EQ(mBack->GetCellCount(), 4);
    EXPECT_EQ(mBack->CellNumber(3).GetInt(), 13);
    auto cBack = object(10, static_cast<CoordMatrix*>(nullptr));
    ASSERT_TRUE(cBack);
    EXPECT_EQ(cBack->GetPointCount(), 1);
    auto pBack = object(11, static_cast<CoordItem*>(nullptr));
    ASSERT_TRUE(pBack && pBack->x && pBack->y);
    EXPECT_EQ(pBack->x->GetInt(), -3);
    EXPECT_EQ(pBack->y->GetDouble(), 7.5);
    // The empty slot is written as an int 0 and read back as one.
    ASSERT_TRUE(r->GetCell(12));
    EXPECT_TRUE(tvtest::CellValue(r->GetCell(12)) == tv::databases::DbValue{static_cast<int32_t>(0)});
    EXPECT_EQ(r->GetDataSize(), t.GetDataSize() + 4 + 13 * 4);

    // A second save of what was loaded gives the same bytes.
    EXPECT_EQ(back.FileBytes(), tvtest::ReadFileBytes(file));
}

TEST(TableFileTest, FixtureWithEveryTagAndNames) {
    InteriorDataBase db;
    std::string error;
    ASSERT_TRUE(db.Load(Fixture("fixture_all_tags.tvfdb"), &error)) << error;
    EXPECT_EQ(db.Name(), "fx");
    ASSERT_EQ(db.GetTableCount(), 2u);
    auto first = db.GetTable(0);
    EXPECT_EQ(first->Name(), "first");
    EXPECT_EQ(first->GetColumnName(1), "small");
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(0, 0)) == tv::databases::DbValue{true});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(0, 1)) == tv::databases::DbValue{static_cast<uint8_t>(200)});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(0, 2)) == tv::databases::DbValue{static_cast<int16_t>(-2)});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(1, 0)) == tv::databases::DbValue{static_cast<int32_t>(-5)});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(1, 1)) == tv::databases::DbValue{static_cast<int64_t>(int64_t(1) << 40)});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(1, 2)) == tv::databases::DbValue{static_cast<double>(1.5)});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(2, 0)) == tv::databases::DbValue{std::u16string(u"Ab")});
    // The read-only tags: a date-time is a date-time cell, a long string a string cell.
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(2, 1)) ==
                tv::databases::DbValue{tv::databases::DbDateTime{123456789012}});
    EXPECT_TRUE(tvtest::CellValue(first->CellAt(2, 2)) == tv::databases::DbValue{std::u16string(u"Привет")});

    auto second = db.GetTable(1);
    EXPECT_EQ(second->Name(), "second");
    EXPECT_EQ(second->GetColumnName(0), "a");
    EXPECT_EQ(second->GetColumnName(1), "");
    ASSERT_EQ(second->GetRowCount(), 3u);
    // A row of length 0: empty slots. An unknown tag ends its row.
    EXPECT_EQ(second->CellAt(0, 0), nullptr);
    EXPECT_EQ(second->CellAt(1, 0), nullptr);
    EXPECT_EQ(second->CellAt(1, 1), nullptr);
    EXPECT_TRUE(tvtest::CellValue(second->CellAt(2, 1)) == tv::databases::DbValue{static_cast<int32_t>(8)});
    // The cursor stands on the first row of every table read.
    EXPECT_EQ(second->Cursor(), 0u);
}

TEST(TableFileTest, FixtureWithoutNamesReadsAsTheFormatSays) {
    InteriorDataBase db;
    std::string error;
    ASSERT_TRUE(db.Load(Fixture("fixture_no_names.tvfdb"), &error)) << error;
    ASSERT_EQ(db.GetTableCount(), 2u);
    EXPECT_EQ(db.GetTable(0)->Name(), "");
    EXPECT_EQ(db.GetTable(0)->GetColumnName(0), "");
    EXPECT_EQ(db.FindTable("first"), nullptr);
    EXPECT_TRUE(tvtest::CellValue(db.GetTable(1)->CellAt(2, 0)) == tv::databases::DbValue{static_cast<int32_t>(7)});
}

// Every prefix of a valid file is refused with a reason, and a failed load
// leaves the database as it was.
TEST(TableFileTest, EveryTruncationIsRefusedAndChangesNothing) {
    const std::string whole = tvtest::ReadFileBytes(Fixture("fixture_all_tags.tvfdb"));
    InteriorDataBase db;
    ASSERT_TRUE(db.LoadBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()));
    const std::string before = db.FileBytes();
    // The names block starts with its marker; a file cut before the marker
    // is a whole file without names.
    const size_t marker = whole.find("TVNB");
    ASSERT_NE(marker, std::string::npos);
    for (size_t n = 0; n < whole.size(); ++n) {
        std::string error;
        const bool ok = db.LoadBytes(reinterpret_cast<const uint8_t*>(whole.data()), n, &error);
        if (n >= marker && n < marker + 4) {
            EXPECT_TRUE(ok) << n;
            ASSERT_TRUE(db.LoadBytes(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()));
            continue;
        }
        EXPECT_FALSE(ok) << "prefix of " << n << " bytes";
        EXPECT_FALSE(error.empty()) << n;
        EXPECT_EQ(db.FileBytes(), before) << n;
    }
}

TEST(TableFileTest, DamagedLengthsAreRefusedWithoutHugeAllocations) {
    struct Row {
        const char* what;
        Bytes bytes;
    };
    const Row rows[] = {
        // A record length far beyond the file.
        {"record length", {2, 1, 0, 'x', 2, 1, 0, 5, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
        // Rows and columns far beyond the record.
        {"row count", {2, 1, 0, 'x', 2, 1, 0, 2, 10, 0, 5, 0xFF, 0xFF, 0xFF, 0x7F, 0, 2, 1, 0}},
        {"column count", {2, 1, 0, 'x', 2, 1, 0, 2, 10, 0, 2, 1, 0, 5, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
        // A string whose 4-byte length runs past its row.
        {"string length", {2, 1, 0, 'x', 2, 1, 0, 2, 15, 0, 2, 1, 0, 2, 1, 0, 2, 6, 0, 7, 0xFF, 0xFF, 0xFF, 0x7F, 0}},
        // A name length beyond the file.
        {"name length", {5, 0xFF, 0xFF, 0xFF, 0x7F, 0, 'x'}},
        // A count byte of zero.
        {"count byte", {0, 1, 'x'}},
    };
    for (const Row& r : rows) {
        InteriorDataBase db;
        std::string error;
        EXPECT_FALSE(db.LoadBytes(r.bytes.data(), r.bytes.size(), &error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
    }
}

// Tables claiming the most columns cost what they hold, not what they claim:
// 4000 of them in 40 kB of file (with a names block of empty names).
TEST(TableFileTest, WideEmptyTablesCostWhatTheyHold) {
    const uint32_t tables = 4000;
    std::string file;
    tv::databases::PutCode(file, 1);
    file += 'w';
    tv::databases::PutCode(file, tables);
    std::string record;
    tv::databases::PutCode(record, 0);
    tv::databases::PutCode(record, tv::databases::kMaxColumnCount);
    for (uint32_t t = 0; t < tables; ++t) {
        tv::databases::PutCode(file, static_cast<uint32_t>(record.size()));
        file += record;
    }
    InteriorDataBase db;
    std::string error;
    ASSERT_TRUE(db.LoadBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &error)) << error;
    ASSERT_EQ(db.GetTableCount(), tables);
    EXPECT_EQ(db.GetTable(tables - 1)->GetColumnCount(), tv::databases::kMaxColumnCount);
    EXPECT_EQ(db.GetTable(0)->GetColumnName(tv::databases::kMaxColumnCount - 1), "");
    EXPECT_EQ(db.GetTable(0)->FindColumn(""), 0);  // the first column without a name
}

TEST(TableFileTest, RefusedObjectPayloadGivesAnEmptySlot) {
    // An extreme-number payload of 3 bytes that no extreme number has.
    const Bytes file = {2, 1, 0, 'x', 2, 1, 0, 2, 22, 0, 2, 1, 0, 2, 2, 0, 2, 13, 0,
                        8, 3, 0, 0, 0, 9, 9, 9, 3, 5, 0, 0, 0};
    InteriorDataBase db;
    std::string error;
    ASSERT_TRUE(db.LoadBytes(file.data(), file.size(), &error)) << error;
    auto t = db.GetTable(0);
    EXPECT_EQ(t->CellAt(0, 0), nullptr);
    EXPECT_TRUE(tvtest::CellValue(t->CellAt(0, 1)) == tv::databases::DbValue{static_cast<int32_t>(5)});
}

TEST(TableFileTest, FailedSaveKeepsTheOldFile) {
    tvtest::TempDir dir;
    const std::filesystem::path file = dir.path() / "keep.tvfdb";
    tvtest::WriteFileBytes(file, "old bytes");
    InteriorDataBase db;
    db.SetName("keep");
    tv::platform::SetAtomicWriteFailureForTesting(true);
    std::string error;
    EXPECT_FALSE(db.Save(file, &error));
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(tvtest::ReadFileBytes(file), "old bytes");
    // No stored path and none given: nothing to write to.
    InteriorDataBase unnamed;
    EXPECT_FALSE(unnamed.Save(std::nullopt));
}

TEST(TableFileTest, LoadingNeverWritesAFile) {
    tvtest::TempDir dir;
    const std::filesystem::path file = dir.path() / "src.tvfdb";
    InteriorDataBase db;
    db.SetName("other_name");
    DataStructure t;
    t.SetColumnCount(1);
    db.AddTable(&t);
    ASSERT_TRUE(db.Save(file));
    InteriorDataBase back;
    ASSERT_TRUE(back.Load(file));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
