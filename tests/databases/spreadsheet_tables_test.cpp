// Spreadsheets as linked databases: registered through the manager, their
// sheets opened as tables, read, written, saved, copied to and imported;
// what we write is read back by python3-xlrd.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "builtins_fixture.h"
#include "databases/externallayer.h"
#include "databases/spreadsheettable.h"
#include "databases/externaltable.h"
#include "foundation/globfunctions.h"
#include "manager_fixture.h"
#include "numbers/extnumberoperation.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "test_support.h"

using namespace tv::databases;

namespace {

using tvtest::IsUndefined;
using tvtest::ItemPtr;
using tvtest::TextItem;

// The fixtures of other programs' libraries, made once per run.
const std::filesystem::path& FixtureDir() {
    static tvtest::TempDir dir;
    static bool made = [] {
        bool ok = false;
        const auto script = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "gen_spreadsheets.py";
        tvtest::RunCommand("/usr/bin/python3 " + script.string() + " " + dir.path().string(), &ok);
        return ok;
    }();
    EXPECT_TRUE(made);
    return dir.path();
}

std::string Utf8(const std::u16string& s) { return tv::platform::Utf16ToUtf8(s); }

// A value as "type:value" (3 int, 4 int64, 5 double, 6 text, 0 bool; - none).
std::string Show(const DbValue& v) {
    if (!HasValue(v)) return "-";
    if (const bool* b = std::get_if<bool>(&v)) return std::string("0:") + (*b ? "1" : "0");
    if (const int32_t* i = std::get_if<int32_t>(&v)) return "3:" + std::to_string(*i);
    if (const int64_t* l = std::get_if<int64_t>(&v)) return "4:" + std::to_string(*l);
    if (const double* d = std::get_if<double>(&v)) {
        std::ostringstream s;
        s << *d;
        return "5:" + s.str();
    }
    if (const auto* t = std::get_if<std::u16string>(&v)) return "6:" + Utf8(*t);
    if (const auto* when = std::get_if<DbDateTime>(&v)) return "8:" + DateTimeValueText(when->seconds, when->micros);
    return "?" + std::to_string(TypeOf(v));
}

// Every cell xlrd sees in a sheet: "row|col|type|value" lines.
std::string XlrdSheet(const std::filesystem::path& file, const std::string& sheet) {
    const std::string script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[2])\n"
        "for r in range(s.nrows):\n"
        "  for c in range(s.ncols):\n"
        "    x = s.cell(r, c)\n"
        "    if x.ctype == 0: continue\n"
        "    v = x.value\n"
        "    if x.ctype == 2: v = str(int(v)) if v == int(v) and abs(v) < 2**53 else repr(v)\n"
        "    sys.stdout.buffer.write(('%d|%d|%d|%s\\n' % (r, c, x.ctype, v)).encode('utf-8'))\n";
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "read.py", script);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 " + (dir.path() / "read.py").string() + " " +
                                             file.string() + " '" + sheet + "'", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// Every cell xlrd sees in a sheet, with its number format: "row|col|type|
// value|format" lines; a date cell (type 3) shows the calendar date and time
// xlrd reads from its serial in the workbook's date system.
std::string XlrdDates(const std::filesystem::path& file, const std::string& sheet) {
    const std::string script =
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
        "s = b.sheet_by_name(sys.argv[2])\n"
        "for r in range(s.nrows):\n"
        "  for c in range(s.ncols):\n"
        "    x = s.cell(r, c)\n"
        "    if x.ctype in (0, 6): continue\n"
        "    v = x.value\n"
        "    if x.ctype == 3: v = '%04d-%02d-%02d %02d:%02d:%02d' % xlrd.xldate_as_tuple(v, b.datemode)\n"
        "    f = b.format_map[b.xf_list[x.xf_index].format_key].format_str\n"
        "    sys.stdout.buffer.write(('%d|%d|%d|%s|%s\\n' % (r, c, x.ctype, v, f)).encode('utf-8'))\n";
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "dates.py", script);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 " + (dir.path() / "dates.py").string() + " " +
                                             file.string() + " '" + sheet + "'", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// How many FORMAT records of a workbook have the text format (xlrd).
int FormatsWithText(const std::filesystem::path& file, const std::string& format) {
    bool ok = false;
    const std::string out = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import sys, xlrd; b = xlrd.open_workbook(sys.argv[1], formatting_info=True); "
        "print(sum(1 for f in b.format_map.values() if f.format_str == sys.argv[2]))\" " + file.string() + " '" +
            format + "'",
        &ok);
    EXPECT_TRUE(ok) << out;
    return ok ? std::stoi(out) : -1;
}

// A column specification of a name only.
DbColumnSpec Column(const char* name) {
    DbColumnSpec spec;
    spec.name = name;
    return spec;
}

class SpreadsheetTablesTest : public tvtest::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        tv::databases::InstallExternalLayer();
    }
    // A copy of a fixture in the test's folder.
    std::filesystem::path Copy(const char* name) {
        const auto target = dir.path() / name;
        std::filesystem::copy_file(FixtureDir() / name, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // Registers a spreadsheet file as the linked database name; opened.
    std::shared_ptr<StreamData> Register(const std::string& name, const std::filesystem::path& file) {
        DbConnectionSettings settings;
        settings.kind = tv::databases::kKindExcel;
        settings.database = tv::platform::Utf8ToUtf16(file.string());
        std::string error;
        auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, name, &error);
        EXPECT_TRUE(entry) << error;
        if (!entry) return nullptr;
        EXPECT_TRUE(manager->RegisterDatabase(entry, &error)) << error;
        return manager->FindDatabase(name, false);
    }
};

TEST_F(SpreadsheetTablesTest, XlsxSheetsAfterARestart) {
    Register("book", Copy("xlsxwriter.xlsx"));
    // The registration survives a restart; the sheets are the tables.
    manager = Restart();
    auto entry = manager->FindDatabase("book", false);
    ASSERT_TRUE(entry && entry->IsOpen());
    EXPECT_EQ(entry->GetTableCount(), 2);
    EXPECT_FALSE(entry->OpenTable("Third"));
    auto t = entry->OpenTable("First");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetColumnCount(), 3);
    EXPECT_EQ(t->GetRowCount(), 3);
    // The first row names the columns and is the first row of data.
    EXPECT_EQ(Show(t->ReadValueByName("Hello world")), "6:Hello world");
    std::vector<std::string> rows;
    ASSERT_TRUE(t->MoveFirst());
    while (!t->IsEnd()) {
        rows.push_back(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(1)) + " " + Show(t->ReadValue(2)));
        t->MoveNext();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"6:shared 6:Hello world 6:", "6:shared 5:3.25 3:10",
                                              "6:Ünïcødé ☃ Кириллица 0:1 6:"}));
    // Read only: nothing is written, added, deleted or cleared, and no save
    // is reported, each refusal with its reason.
    ASSERT_TRUE(t->Seek(1));
    const std::string readOnly = "the workbook is read only (an xlsx workbook is read, never written)";
    EXPECT_FALSE(t->WriteValue(0, DbValue{1}));
    EXPECT_EQ(t->Source()->LastError(), readOnly);
    EXPECT_FALSE(t->AddRow());
    EXPECT_EQ(t->GetRowCount(), 3);
    EXPECT_FALSE(t->DeleteRow(0));
    EXPECT_FALSE(t->ClearTable());
    EXPECT_EQ(t->Source()->LastError(), readOnly);
    std::string why;
    EXPECT_FALSE(t->Save(&why));
    EXPECT_EQ(why, readOnly);
    EXPECT_FALSE(entry->Save(&why));
    EXPECT_EQ(why, readOnly);
    EXPECT_FALSE(entry->CreateTable("New", {DbColumnSpec{}}));
    EXPECT_EQ(t->GetColumnType(0), 0);
}

TEST_F(SpreadsheetTablesTest, XlsxRowsFetchedByColumnZeroPerTable) {
    auto entry = Register("inline", Copy("openpyxl.xlsx"));
    ASSERT_TRUE(entry);
    auto a = entry->OpenTable("Data");
    auto b = entry->OpenTable("Data");
    ASSERT_TRUE(a && b);
    // Reading column 0 again fetches the next row; each table has its own.
    EXPECT_EQ(Show(a->ReadValue(0)), "6:name");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:alpha");
    EXPECT_EQ(Show(b->ReadValue(0)), "6:name");
    EXPECT_EQ(Show(a->ReadValue(1)), "3:42");
    EXPECT_EQ(Show(a->ReadValue(2)), "0:1");
    EXPECT_EQ(Show(b->ReadValue(1)), "6:value");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:beta");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:gap");
    EXPECT_EQ(Show(a->ReadValue(1)), "6:");  // the gap between A4 and C4
    EXPECT_EQ(Show(a->ReadValue(2)), "6:end");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:");  // the empty fifth row
    EXPECT_EQ(Show(a->ReadValue(0)), "3:-7");
    EXPECT_EQ(Show(a->ReadValue(1)), "5:1.23457e+10");
    EXPECT_EQ(Show(a->ReadValue(0)), "-");
    EXPECT_TRUE(a->IsEnd());
    // A moved cursor reads the row it stands on first.
    ASSERT_TRUE(a->MoveFirst());
    EXPECT_EQ(Show(a->ReadValue(0)), "6:name");
    ASSERT_TRUE(a->MoveFirst());
    EXPECT_EQ(Show(a->ReadValue(0)), "6:name");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:alpha");
    ASSERT_TRUE(a->Seek(1));
    EXPECT_EQ(Show(a->ReadValue(0)), "6:alpha");
    ASSERT_TRUE(a->Seek(3));
    EXPECT_EQ(Show(a->ReadValue(0)), "6:gap");
    ASSERT_TRUE(a->MovePrevious());
    EXPECT_EQ(Show(a->ReadValue(1)), "5:2.5");
    EXPECT_EQ(Show(a->ReadValue(0)), "6:beta");
    auto semicolon = entry->OpenTable("a;b");
    ASSERT_TRUE(semicolon);
    EXPECT_EQ(Show(semicolon->ReadValue(0)), "6:x;y");
    // Closing the database kills its tables.
    EXPECT_TRUE(manager->CloseDatabase(*entry));
    EXPECT_FALSE(b->IsLive());
    EXPECT_EQ(Show(b->ReadValue(0)), "-");
}

// A row as the table viewer shows it: every cell as text, missing cells
// empty, as wide as the sheet; the first row's texts name the columns. An
// xlsx number is the text its file holds; an xls double is shown with 40
// significant digits (the texts below are Python's '%.40g').
TEST_F(SpreadsheetTablesTest, RowTextsAndColumnNames) {
    struct Case {
        const char* file;
        const char* sheet;
        std::vector<std::vector<std::string>> rows;  // rows 0, 1, ...; {} skips a row
    };
    const Case cases[] = {
        {"openpyxl.xlsx", "Data",
         {{"name", "value", "flag"}, {"alpha", "42", "TRUE"}, {"beta", "2.5", "FALSE"}, {"gap", "", "end"},
          {"", "", ""}, {"-7", "12345678901", ""}}},
        {"xlwt.xls", "Лист1",
         {{"text", "7", "2.5", "TRUE", ""}, {}, {"-123456789", "", "", "", ""},
          {"1234567890123", "0.1000000000000000055511151231257827021182", "", "", ""}, {"", "", "", "", ""}, {"", "", "", "", "far"}}},
        {"gnumeric.xls", "Calc",
         {{"2", "6", "plain", ""}, {"3", "abcd", "", ""}, {"", "TRUE", "0.1000000000000000055511151231257827021182", ""},
          {"", "#DIV/0!", "", ""}, {"", "", "", "-2.499999999999999886870279564715646714035e-07"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto entry = Register("rows" + std::to_string(n++), Copy(c.file));
        ASSERT_TRUE(entry) << c.file;
        auto t = entry->OpenTable(c.sheet);
        ASSERT_TRUE(t) << c.file;
        auto* item = dynamic_cast<DBTableItem*>(t->Source());
        ASSERT_TRUE(item) << c.file;
        ASSERT_EQ(t->GetColumnCount(), static_cast<int64_t>(c.rows[0].size())) << c.file;
        for (size_t col = 0; col < c.rows[0].size(); ++col) EXPECT_EQ(item->GetColumnName(col), c.rows[0][col]) << c.file;
        EXPECT_EQ(t->GetRowCount(), static_cast<int64_t>(c.rows.size())) << c.file;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            ASSERT_TRUE(t->Seek(r)) << c.file;
            if (c.rows[r].empty()) continue;
            std::vector<std::u16string> texts{u"kept"};
            ASSERT_TRUE(item->ReadRowTexts(&texts)) << c.file;
            std::vector<std::string> got;
            for (size_t i = 1; i < texts.size(); ++i) got.push_back(Utf8(texts[i]));
            EXPECT_EQ(Utf8(texts[0]), "kept");
            EXPECT_EQ(got, c.rows[r]) << c.file << " row " << r;
        }
        // Past the last row there is nothing to read.
        EXPECT_FALSE(t->Seek(c.rows.size()));
    }
}

TEST_F(SpreadsheetTablesTest, XlsWrittenSavedAndReadBackByXlrd) {
    const auto file = Copy("xlwt.xls");
    auto entry = Register("old", file);
    ASSERT_TRUE(entry);
    auto t = entry->OpenTable("Лист1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetRowCount(), 6);
    EXPECT_EQ(t->GetColumnCount(), 5);
    ASSERT_TRUE(t->MoveFirst());
    EXPECT_EQ(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(1)) + " " + Show(t->ReadValue(2)) + " " +
                  Show(t->ReadValue(3)) + " " + Show(t->ReadValue(4)),
              "6:text 3:7 5:2.5 0:1 -");
    EXPECT_EQ(Show(t->ReadValueByName("7")), "3:7");  // a number heads its column by its text

    // Row 2: 64-bit integers, one past what a double holds; a date-time (a
    // date serial, 2209251661 / 86400 days, which xlrd reads as a date); a
    // number of the library; a text.
    ASSERT_TRUE(t->Seek(2));
    EXPECT_TRUE(t->WriteValue(1, DbValue{(int64_t{1} << 60) + 1}));
    EXPECT_TRUE(t->WriteValue(2, DbValue{int64_t{-123}}));
    EXPECT_TRUE(t->WriteValue(3, DbValue{DbDateTime{86400 + 3661}}));
    // No value: nothing written (the row would not be saved while the
    // refusal stands), until a value replaces it.
    EXPECT_FALSE(t->WriteValue(4, DbValue{}));
    std::unique_ptr<ExtremNumber> ext(ExtNumberOperation::FromUInt64(18446744073709551615ull));
    EXPECT_TRUE(t->WriteValue(4, ExtNumberValue(*ext)));
    // A new row at the end, then the long text's row deleted: the rows below move up.
    EXPECT_TRUE(t->AddRow());
    ASSERT_TRUE(t->Seek(6));
    EXPECT_TRUE(t->WriteValue(0, DbValue{std::u16string(u"новая строка")}));
    EXPECT_TRUE(t->DeleteRow(1));
    EXPECT_EQ(t->GetRowCount(), 6);
    EXPECT_TRUE(t->Save());

    EXPECT_EQ(XlrdSheet(file, "Лист1"),
              "0|0|1|text\n0|1|2|7\n0|2|2|2.5\n0|3|4|1\n"
              "1|0|2|-123456789\n1|1|1|1152921504606846977\n1|2|2|-123\n1|3|3|25570.042372685184\n"
              "1|4|1|18446744073709551615\n"
              "2|0|2|1234567890123\n2|1|2|0.1\n"
              "4|4|1|far\n"
              "5|0|1|новая строка\n");
    EXPECT_EQ(XlrdSheet(file, "semi;colon"), "0|0|1|x\n");

    // Reading it again gives what was written.
    manager->CloseDatabase(*entry);
    entry = manager->FindDatabase("old", false);
    ASSERT_TRUE(entry);
    t = entry->OpenTable("Лист1");
    ASSERT_TRUE(t && t->Seek(1));
    EXPECT_EQ(Show(t->ReadValue(1)), "6:1152921504606846977");
    // Clearing empties the sheet.
    EXPECT_TRUE(t->ClearTable());
    EXPECT_EQ(t->GetRowCount(), 0);
    EXPECT_TRUE(t->IsEnd());
}

TEST_F(SpreadsheetTablesTest, XlsNewSheetsAndCopiedTables) {
    const auto file = Copy("xlwt.xls");
    auto entry = Register("target", file);
    ASSERT_TRUE(entry);
    // createtabledb: a sheet at the end of the workbook whose first row
    // names its columns; a column without a name or a name no sheet can have
    // is refused with the reason.
    std::string why;
    EXPECT_FALSE(entry->CreateTable("bad/name", {Column("a")}, &why));
    EXPECT_NE(why.find("cannot be the name of a new sheet"), std::string::npos) << why;
    EXPECT_FALSE(entry->CreateTable("Unnamed", {DbColumnSpec{}}, &why));
    EXPECT_NE(why.find("needs a name"), std::string::npos) << why;
    auto made = entry->CreateTable("Made", {Column("a"), Column("b")});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetColumnCount(), 2);
    EXPECT_EQ(made->Source()->GetColumnName(1), "b");
    EXPECT_EQ(made->GetRowCount(), 1);
    EXPECT_TRUE(made->AddRow());
    EXPECT_TRUE(made->MoveNext());
    EXPECT_TRUE(made->WriteValueByName("b", DbValue{1}));
    EXPECT_EQ(made->GetRowCount(), 2);
    EXPECT_TRUE(entry->Save());
    EXPECT_EQ(XlrdSheet(file, "Made"), "0|0|1|a\n0|1|1|b\n1|1|2|1\n");

    // An internal table copied into the workbook: column names, then rows.
    auto internal = AddInternal("source");
    ASSERT_TRUE(manager->OpenDatabase(internal));
    auto copied = internal->CreateTable("Copied", {Column("id"), Column("name")});
    ASSERT_TRUE(copied);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(copied->AddRow());
        ASSERT_TRUE(copied->Seek(i));
        EXPECT_TRUE(copied->WriteValue(0, DbValue{i + 10}));
        const DbValue name{std::u16string(i == 1 ? u"O'Brien" : u"row")};
        if (i != 2) {
            EXPECT_TRUE(copied->WriteValue(1, name));
        }
    }
    EXPECT_TRUE(entry->AddTable(*copied));
    EXPECT_FALSE(entry->AddTable(*copied));  // the sheet exists now
    EXPECT_EQ(XlrdSheet(file, "Copied"), "0|0|1|id\n0|1|1|name\n1|0|2|10\n1|1|1|row\n2|0|2|11\n2|1|1|O'Brien\n3|0|2|12\n");
    EXPECT_EQ(entry->GetTableCount(), 4);

    // An xlsx package takes no copy.
    auto xlsx = Register("readonly", Copy("openpyxl.xlsx"));
    ASSERT_TRUE(xlsx);
    EXPECT_FALSE(xlsx->AddTable(*copied));
}

// Seconds since 1970 as date serials, against Python's datetime (days from
// 30 December 1899, or from 1 January 1904, as an exact fraction rounded to
// a double); dates no serial shows as itself have none.
TEST(WorkbookDates, SerialsOfSecondsSince1970) {
    struct Row {
        int64_t seconds;
        bool date1904;
        std::optional<double> serial;
    };
    const Row rows[] = {
        {1709251198, false, 45351.999976851854},    // 2024-02-29 23:59:58
        {0, false, 25569.0},                        // 1970-01-01
        {90061, false, 25570.042372685184},         // 1970-01-02 01:01:01
        {-2203891200, false, 61.0},                 // 1900-03-01, the first day a serial shows
        {-2203891201, false, std::nullopt},         // 1900-02-28 23:59:59
        {253402300799, false, 2958465.999988426},   // 9999-12-31 23:59:59
        {253402300800, false, std::nullopt},        // 10000-01-01
        {1709251198, true, 43889.999976851854},     // 2024-02-29 23:59:58
        {-2082844800, true, 0.0},                   // 1904-01-01
        {-2082844801, true, std::nullopt},          // 1903-12-31 23:59:59
        {INT64_MIN, false, std::nullopt},
        {INT64_MAX, true, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(WorkbookDateSerial(r.seconds, r.date1904), r.serial) << r.seconds;
}

// From the year 2079 on a serial holds the time to more than a microsecond
// (to some 40 in the year 9999), so several moments share one: it reads as
// the roundest of them, then the nearest, and a moment written that it does
// not read as is stored as that one, with a note. Serials and moments from
// gen_workbook_serials.py (Python's fractions): the double nearest the
// exact serial, and of the microseconds of the day whose nearest serial it
// is, the one with the most zeros at the end, then the nearest.
TEST(WorkbookDates, ASerialReadsAsTheRoundestMomentItHolds) {
    struct Row {
        int64_t seconds;
        int32_t micros;
        bool date1904;
        double serial;
        int32_t readMicros;
    };
    const Row rows[] = {
        {253402300799, 0, false, 2958465.999988426, 0},            // 9999-12-31 23:59:59 (not .000005)
        {253402300799, 498999, false, 2958465.9999942016, 499000},  // shares the serial of .499
        {253402300799, 499000, false, 2958465.9999942016, 499000},
        {253402300799, 499017, false, 2958465.9999942016, 499000},
        {253402300799, 498999, true, 2957003.9999942016, 499000},
        {4102444800, 2, false, 73051.00000000003, 3},              // 2100-01-01 00:00:00.000002
        {4102444800, 3, false, 73051.00000000003, 3},
        {95631883200, 123456, false, 1132419.5000014289, 123460},  // 5000-06-15 12:00:00.123456
        {1735689599, 600000, false, 45657.999995370374, 600000},   // 2024-12-31 23:59:59.6
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.seconds) + "." + std::to_string(r.micros) + (r.date1904 ? " 1904" : ""));
        const std::optional<double> serial = WorkbookDateSerial(r.seconds, r.micros, r.date1904);
        ASSERT_TRUE(serial);
        EXPECT_EQ(*serial, r.serial);
        const auto back = DateOfWorkbookSerial(*serial, r.date1904);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->seconds, r.seconds);
        EXPECT_EQ(back->micros, r.readMicros);
    }
    // A serial that is no moment's nearest (another program's) reads to the
    // nearest microsecond: two below 0.1 of a day past 2024-12-31 00:00 is
    // 02:23:59.999998617 (the one below is the nearest of .999999).
    const auto other = DateOfWorkbookSerial(std::nextafter(std::nextafter(45657.1, 0.0), 0.0), false);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->seconds, 1735603200 + 8639);
    EXPECT_EQ(other->micros, 999999);
}

// A date-time goes into an xls cell as a date serial with a date format: a
// cell whose format shows dates keeps it, any other gets a twin of its
// format with the date format (made once per workbook), a new sheet's cells
// too; a workbook that counts from 1904 gets serials of 1904. xlrd and
// LibreOffice read dates; a date the workbook's date system does not show
// is refused with the reason; the last half second of 9999 is written as
// the last moment that shows as its second (xlrd and LibreOffice round a
// serial to it: 23:59:59.999999 would be 1 January 10000), with a note.
// Cells of a date format read back as dates.
TEST_F(SpreadsheetTablesTest, DatesGoInAsDateSerialsWithADateFormat) {
    const DbValue leap{DbDateTime{1709251198}};       // 2024-02-29 23:59:58
    const DbValue firstDay{DbDateTime{-2203891200}};  // 1900-03-01 00:00:00
    const DbValue y2k{DbDateTime{946684800}};         // 2000-01-01 00:00:00
    const DbValue tooEarly{DbDateTime{-2209075200}};  // 1899-12-31 00:00:00
    const DbValue lastMoment{DbDateTime{253402300799, 999999}};  // 9999-12-31 23:59:59.999999
    const auto file = Copy("kept.xls");
    auto entry = Register("kept", file);
    ASSERT_TRUE(entry);
    auto t = entry->OpenTable("Report");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->Seek(2));
    EXPECT_TRUE(t->WriteValue(0, y2k));  // A3, formatted "yyyy-mm-dd hh:mm" by xlwt
    ASSERT_TRUE(t->Seek(3));
    EXPECT_TRUE(t->WriteValue(1, leap));  // B4, a text cell of the General format
    ASSERT_TRUE(t->AddRow() && t->AddRow() && t->Seek(5));
    EXPECT_TRUE(t->WriteValue(0, firstDay));  // A6, where nothing was
    EXPECT_TRUE(t->WriteValue(1, leap));      // B6
    EXPECT_FALSE(t->WriteValue(2, tooEarly));  // C6
    EXPECT_EQ(t->Source()->LastError(),
              "the workbook holds dates from 01.03.1900 to 31.12.9999 23:59:59 (its date system), and 31.12.1899 "
              "00:00:00 lies outside; nothing was written");
    EXPECT_TRUE(t->WriteValue(2, lastMoment));
    // As 23:59:59.499, which every reader shows as that second, and which
    // a serial of the year 9999 (the time to some 40 microseconds) holds:
    // what it reads back.
    EXPECT_EQ(t->Source()->LastNote(),
              "the workbook's date format shows the time to the millisecond, but no date after 31.12.9999 23:59:59, "
              "and a reader that rounds the time to the second would show the year 10000 from 23:59:59.5 on: "
              "31.12.9999 23:59:59.999999 was stored as 31.12.9999 23:59:59.499000");
    EXPECT_TRUE(t->WriteValue(1, leap));
    EXPECT_EQ(t->Source()->LastNote(), "");
    auto made = entry->CreateTable("Dates", {Column("when")});
    ASSERT_TRUE(made && made->AddRow() && made->MoveNext());
    EXPECT_TRUE(made->WriteValue(0, leap));
    std::string why;
    ASSERT_TRUE(entry->Save(&why)) << why;

    const std::string report = XlrdDates(file, "Report");
    for (const char* line : {"2|0|3|2000-01-01 00:00:00|yyyy-mm-dd hh:mm\n", "3|1|3|2024-02-29 23:59:58|yyyy-mm-dd hh:mm:ss\n",
                             "5|0|3|1900-03-01 00:00:00|yyyy-mm-dd hh:mm:ss\n",
                             "5|1|3|2024-02-29 23:59:58|yyyy-mm-dd hh:mm:ss\n", "5|2|3|9999-12-31 23:59:59|yyyy-mm-dd hh:mm:ss.000\n",
                             // what the script did not touch
                             "0|0|1|Quarterly report|General\n", "3|0|1|bold text|General\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    EXPECT_EQ(XlrdDates(file, "Dates"), "0|0|1|when|General\n1|0|3|2024-02-29 23:59:58|yyyy-mm-dd hh:mm:ss\n");
    EXPECT_EQ(FormatsWithText(file, "yyyy-mm-dd hh:mm:ss"), 1);
    EXPECT_EQ(FormatsWithText(file, "yyyy-mm-dd hh:mm:ss.000"), 1);
    // The last cell as xlrd reads it, to the millisecond.
    bool read = false;
    EXPECT_EQ(tvtest::RunCommand("/usr/bin/python3 -c \"import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); "
                                 "print(xlrd.xldate.xldate_as_datetime(b.sheet_by_name('Report').cell(5, 2).value, "
                                 "b.datemode))\" " + file.string(),
                                 &read),
              "9999-12-31 23:59:59.499000\n");
    // Read back as dates, as a server's DATETIME reads (xlwt's own date cell
    // A3 among them); a number of another format stays a number.
    manager->CloseDatabase(*entry);
    entry = manager->FindDatabase("kept", false);
    ASSERT_TRUE(entry);
    t = entry->OpenTable("Report");
    ASSERT_TRUE(t && t->Seek(2));
    EXPECT_EQ(Show(t->ReadValue(0)), "8:01.01.2000 00:00:00");
    ASSERT_TRUE(t->Seek(3));
    EXPECT_EQ(Show(t->ReadValue(1)), "8:29.02.2024 23:59:58");
    ASSERT_TRUE(t->Seek(5));
    EXPECT_EQ(Show(t->ReadValue(0)), "8:01.03.1900 00:00:00");
    const DbValue last = t->ReadValue(2);
    ASSERT_TRUE(std::holds_alternative<DbDateTime>(last)) << Show(last);
    // What the note said was stored.
    EXPECT_EQ(std::get<DbDateTime>(last).seconds, 253402300799);
    EXPECT_EQ(std::get<DbDateTime>(last).micros, 499000);
    std::vector<std::u16string> texts;
    ASSERT_TRUE(dynamic_cast<DBTableItem*>(t->Source())->ReadRowTexts(&texts));
    ASSERT_GE(texts.size(), 2u);
    // As the viewer shows a server's date-time (FieldText).
    EXPECT_EQ(Utf8(texts[0]), "1.3.1900 0:0:0");
    EXPECT_EQ(Utf8(texts[1]), "29.2.2024 23:59:58");

    // A second save with another date: the workbook's date format serves
    // again, no second FORMAT record.
    ASSERT_TRUE(t->Seek(4));
    EXPECT_TRUE(t->WriteValue(3, y2k));
    ASSERT_TRUE(entry->Save(&why)) << why;
    EXPECT_NE(XlrdDates(file, "Report").find("4|3|3|2000-01-01 00:00:00|yyyy-mm-dd hh:mm:ss\n"), std::string::npos);
    EXPECT_EQ(FormatsWithText(file, "yyyy-mm-dd hh:mm:ss"), 1);

    // A workbook of the 1904 date system.
    const auto old = Copy("dates1904.xls");
    auto mac = Register("mac", old);
    ASSERT_TRUE(mac);
    auto d = mac->OpenTable("Dates");
    ASSERT_TRUE(d && d->AddRow() && d->Seek(2));
    EXPECT_TRUE(d->WriteValue(0, leap));
    ASSERT_TRUE(mac->Save(&why)) << why;
    EXPECT_EQ(XlrdDates(old, "Dates"), "0|0|1|when|General\n1|0|3|2000-01-01 00:00:00|yyyy-mm-dd\n"
                                       "2|0|3|2024-02-29 23:59:58|yyyy-mm-dd hh:mm:ss\n");

    // LibreOffice shows the dates in their formats.
    bool found = false;
    const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
    if (!found || soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    bool ok = false;
    const std::string log = tvtest::RunCommand(soffice.substr(0, soffice.find('\n')) + " -env:UserInstallation=file://" +
                                                   (dir.path() / "profile").string() +
                                                   " --headless --convert-to csv --outdir " +
                                                   (dir.path() / "lo").string() + " " + file.string() + " 2>&1",
                                               &ok);
    ASSERT_TRUE(ok) << log;
    const std::string csv = tvtest::ReadFileBytes(dir.path() / "lo" / "kept.csv");
    // Rows 3 to 7 of the sheet (A3 as LibreOffice writes every date-time).
    const std::string expected = "2000-01-01 00:00:00,,,\nbold text,2024-02-29 23:59:58,,\n,,,2000-01-01 00:00:00\n"
                                 "1900-03-01 00:00:00,2024-02-29 23:59:58,9999-12-31 23:59:59.499,\n";
    EXPECT_NE(csv.find(expected), std::string::npos) << csv;
}

// A time with a fraction of a second goes in with a date format that shows
// milliseconds (of whole seconds LibreOffice shows 23:59:59.6 of 31
// December as the next year; a time from .9995 of its second on keeps .999,
// which the format shows as it is), also where our format of whole seconds stood;
// a date format of the user's stays. The serial is the one nearest the
// exact time (Python's fractions), and reads back to the microsecond; the
// year-9999 moment of the note reads back as what the note says, in both
// date systems.
TEST_F(SpreadsheetTablesTest, TimesWithAFractionOfASecondShowIt) {
    const DbValue newYearsEve{DbDateTime{1735689599, 600000}};  // 2024-12-31 23:59:59.6
    const DbValue lastWhole{DbDateTime{1735689599}};            // 2024-12-31 23:59:59
    const DbValue half{DbDateTime{1709209800, 250000}};         // 2024-02-29 12:30:00.25
    // float(Fraction(45657) + Fraction(86399600000, 86400000000)), and of 12:30:00.25 on 45351.
    EXPECT_EQ(WorkbookDateSerial(1735689599, 600000, false), 45657.999995370374);
    EXPECT_EQ(WorkbookDateSerial(1709209800, 250000, false), 45351.52083622685);
    for (bool date1904 : {false, true}) {
        const double serial = *WorkbookDateSerial(253402300799, 499000, date1904);
        const auto back = DateOfWorkbookSerial(serial, date1904);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->seconds, 253402300799);
        EXPECT_EQ(back->micros, 499000);
    }
    const auto file = Copy("kept.xls");
    auto entry = Register("kept", file);
    ASSERT_TRUE(entry);
    auto t = entry->OpenTable("Report");
    ASSERT_TRUE(t && t->Seek(2));
    EXPECT_TRUE(t->WriteValue(0, half));  // A3, "yyyy-mm-dd hh:mm" of xlwt
    ASSERT_TRUE(t->AddRow() && t->Seek(4));
    EXPECT_TRUE(t->WriteValue(0, newYearsEve));
    EXPECT_TRUE(t->WriteValue(1, lastWhole));
    std::string why;
    ASSERT_TRUE(entry->Save(&why)) << why;
    // The second save: our format of whole seconds gives way where a time
    // with a fraction comes.
    ASSERT_TRUE(t->Seek(4));
    EXPECT_TRUE(t->WriteValue(1, newYearsEve));
    EXPECT_TRUE(t->WriteValue(2, lastWhole));
    ASSERT_TRUE(entry->Save(&why)) << why;
    // A time whose serial the millisecond format would round up into the
    // next second (the next year on 31 December) keeps .999 of its own
    // second, and the note says so; one just below the rounding keeps its
    // microseconds. The serial of 23:59:59.999 on 45657 is
    // float(Fraction(45657) + Fraction(86399999000, 86400000000)).
    struct Rounded {
        DbValue written;
        const char* note;  // empty: none
    } rounded[] = {
        {DbDateTime{1735689599, 999600}, "would show 31.12.2024 23:59:59.999600 as the next second: "
                                         "31.12.2024 23:59:59.999000 was stored"},
        {DbDateTime{1735689599, 999999}, "would show 31.12.2024 23:59:59.999999 as the next second: "
                                         "31.12.2024 23:59:59.999000 was stored"},
        {DbDateTime{1719791999, 999499}, ""},  // 2024-06-30 23:59:59.999499
    };
    ASSERT_TRUE(t->AddRow() && t->Seek(5));
    for (uint32_t c = 0; c < std::size(rounded); ++c) {
        EXPECT_TRUE(t->WriteValue(c, rounded[c].written));
        const std::string note = t->Source()->LastNote();
        EXPECT_EQ(note.empty() ? "" : note.substr(note.find("would show")), rounded[c].note) << c;
    }
    EXPECT_EQ(WorkbookDateSerial(1735689599, 999000, false), 45657.999999988424);
    ASSERT_TRUE(entry->Save(&why)) << why;

    bool ok = false;
    const std::string xlrd = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import sys, xlrd; b = xlrd.open_workbook(sys.argv[1], formatting_info=True); "
        "s = b.sheet_by_name('Report'); "
        "[print(r, c, b.format_map[b.xf_list[s.cell(r, c).xf_index].format_key].format_str, "
        "xlrd.xldate.xldate_as_datetime(s.cell(r, c).value, b.datemode)) for r, c in ((2, 0), (4, 0), (4, 1), (4, 2))]\" " +
            file.string(),
        &ok);
    EXPECT_EQ(xlrd, "2 0 yyyy-mm-dd hh:mm 2024-02-29 12:30:00.250000\n4 0 yyyy-mm-dd hh:mm:ss.000 2024-12-31 23:59:59.600000\n"
                    "4 1 yyyy-mm-dd hh:mm:ss.000 2024-12-31 23:59:59.600000\n4 2 yyyy-mm-dd hh:mm:ss 2024-12-31 23:59:59\n");
    EXPECT_EQ(FormatsWithText(file, "yyyy-mm-dd hh:mm:ss"), 1);
    EXPECT_EQ(FormatsWithText(file, "yyyy-mm-dd hh:mm:ss.000"), 1);
    // Read back to the microsecond.
    manager->CloseDatabase(*entry);
    entry = manager->FindDatabase("kept", false);
    ASSERT_TRUE(entry);
    t = entry->OpenTable("Report");
    ASSERT_TRUE(t && t->Seek(2));
    EXPECT_EQ(Show(t->ReadValue(0)), "8:29.02.2024 12:30:00.250000");
    ASSERT_TRUE(t->Seek(4));
    EXPECT_EQ(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(2)), "8:31.12.2024 23:59:59.600000 8:31.12.2024 23:59:59");
    ASSERT_TRUE(t->Seek(5));
    EXPECT_EQ(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(1)) + " " + Show(t->ReadValue(2)),
              "8:31.12.2024 23:59:59.999000 8:31.12.2024 23:59:59.999000 8:30.06.2024 23:59:59.999499");

    // LibreOffice shows the times as the cells hold them.
    bool found = false;
    const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
    if (!found || soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string log = tvtest::RunCommand(soffice.substr(0, soffice.find('\n')) + " -env:UserInstallation=file://" +
                                                   (dir.path() / "profile").string() +
                                                   " --headless --convert-to csv --outdir " +
                                                   (dir.path() / "lo").string() + " " + file.string() + " 2>&1",
                                               &ok);
    ASSERT_TRUE(ok) << log;
    const std::string csv = tvtest::ReadFileBytes(dir.path() / "lo" / "kept.csv");
    EXPECT_NE(csv.find("\n2024-02-29 12:30:00,,\n"), std::string::npos) << csv;  // A3 as LibreOffice writes every date-time
    EXPECT_NE(csv.find("\n2024-12-31 23:59:59.600,2024-12-31 23:59:59.600,2024-12-31 23:59:59\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\n2024-12-31 23:59:59.999,2024-12-31 23:59:59.999,2024-06-30 23:59:59.999\n"), std::string::npos)
        << csv;
}

// A moment written into an xls cell that its serial does not hold is
// stored as the one it reads as, with a note that says so; one it holds
// goes in without a word. What the notes say is what reads back, and what
// xlrd reads.
TEST_F(SpreadsheetTablesTest, EveryMomentThatMovesIsNoted) {
    struct Written {
        DbDateTime when;
        const char* stored;  // empty: no note
    } written[] = {
        {DbDateTime{253402300799, 498999}, "31.12.9999 23:59:59.499000"},
        {DbDateTime{253402300799, 499000}, ""},
        {DbDateTime{253402300799, 0}, ""},
        {DbDateTime{4102444800, 2}, "01.01.2100 00:00:00.000003"},
    };
    const auto file = Copy("kept.xls");
    auto entry = Register("kept", file);
    ASSERT_TRUE(entry);
    auto t = entry->OpenTable("Report");
    ASSERT_TRUE(t && t->AddRow() && t->Seek(4));
    for (uint32_t c = 0; c < std::size(written); ++c) {
        const DbDateTime& w = written[c].when;
        EXPECT_TRUE(t->WriteValue(c, DbValue{w}));
        const std::string stored = written[c].stored;
        EXPECT_EQ(t->Source()->LastNote(),
                  stored.empty() ? ""
                                 : "a date serial of the workbook cannot hold every microsecond of that day: " +
                                       DateTimeValueText(w.seconds, w.micros) + " was stored as " + stored +
                                       ", the nearest moment it holds")
            << c;
    }
    std::string why;
    ASSERT_TRUE(entry->Save(&why)) << why;
    manager->CloseDatabase(*entry);
    entry = manager->FindDatabase("kept", false);
    ASSERT_TRUE(entry);
    t = entry->OpenTable("Report");
    ASSERT_TRUE(t && t->Seek(4));
    for (uint32_t c = 0; c < std::size(written); ++c) {
        const DbDateTime& w = written[c].when;
        const std::string stored = written[c].stored;
        EXPECT_EQ(Show(t->ReadValue(c)), "8:" + (stored.empty() ? DateTimeValueText(w.seconds, w.micros) : stored)) << c;
    }
    bool ok = false;
    EXPECT_EQ(tvtest::RunCommand("/usr/bin/python3 -c \"import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); "
                                 "s = b.sheet_by_name('Report'); "
                                 "[print(xlrd.xldate.xldate_as_datetime(s.cell(4, c).value, b.datemode)) for c in "
                                 "range(4)]\" " + file.string(),
                                 &ok),
              "9999-12-31 23:59:59.499000\n9999-12-31 23:59:59.499000\n9999-12-31 23:59:59\n2100-01-01 00:00:00\n");
}

// A row holding a value the sheet refused is not written: a stored row
// goes back to what the file holds, its cells as they were (format and
// all), and a row added since goes, the rows added after it moving up
// (which a workbook with formulas takes: no row of the file moves). The
// save writes the rest and answers false, naming each row.
TEST_F(SpreadsheetTablesTest, RowsWithARefusedValueKeepWhatTheFileHolds) {
    const DbValue tooEarly{DbDateTime{-2209075200}};  // 1899-12-31 00:00:00
    const auto file = Copy("kept.xls");
    const std::string before = XlrdDates(file, "Report");
    auto entry = Register("kept", file);
    ASSERT_TRUE(entry);
    auto t = entry->OpenTable("Report");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->GetRowCount(), 4);
    ASSERT_TRUE(t->Seek(3));
    EXPECT_TRUE(t->WriteValue(0, DbValue{std::u16string(u"changed")}));
    EXPECT_FALSE(t->WriteValue(1, tooEarly));
    ASSERT_TRUE(t->AddRow() && t->AddRow() && t->Seek(4));
    EXPECT_TRUE(t->WriteValue(0, DbValue{std::u16string(u"dropped")}));
    EXPECT_FALSE(t->WriteValue(2, tooEarly));
    ASSERT_TRUE(t->Seek(5));
    EXPECT_TRUE(t->WriteValue(0, DbValue{std::u16string(u"kept")}));
    // A refused value that a value the cell takes replaces holds nothing back.
    EXPECT_FALSE(t->WriteValue(1, tooEarly));
    EXPECT_TRUE(t->WriteValue(1, DbValue{int32_t{5}}));
    std::string why;
    EXPECT_FALSE(entry->Save(&why));
    const std::string outside =
        "the workbook holds dates from 01.03.1900 to 31.12.9999 23:59:59 (its date system), and 31.12.1899 00:00:00 "
        "lies outside; nothing was written";
    const std::vector<std::string> failures{
        "row 3 (Quarterly report = bold text, 1 = plain) of table \"Report\" was not written: column \"1\": " + outside,
        "row 4 (Quarterly report = dropped) of table \"Report\" was not written: column \"2\": " + outside};
    EXPECT_EQ(entry->connection->SaveFailures(), failures);
    EXPECT_EQ(why, failures[0] + "; " + failures[1]);
    EXPECT_EQ(t->GetRowCount(), 5);
    ASSERT_TRUE(t->Seek(3));
    EXPECT_EQ(Show(t->ReadValue(0)), "6:bold text");
    ASSERT_TRUE(t->Seek(4));
    EXPECT_EQ(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(1)), "6:kept 3:5");
    // The file: the stored row as it was (bold), the added row moved up.
    EXPECT_EQ(XlrdDates(file, "Report"), before + "4|0|1|kept|General\n4|1|2|5.0|General\n");
    // Nothing is held back any more: the next save writes and answers true.
    EXPECT_TRUE(entry->Save(&why)) << why;
}

// A table of the MariaDB server copied into a workbook (the table list's
// copy): its DATETIME values are dates there, a NULL an empty cell.
TEST_F(SpreadsheetTablesTest, ServerDatesCopiedIntoAWorkbookStayDates) {
    TV_REQUIRE_MARIADB();
    DbConnectionSettings settings = tvtest::ServerDatabase("sheetdates", true);
    ASSERT_TRUE(tvtest::MariaDbServer::Get().Client(
        "CREATE TABLE sheetdates.events (id INT PRIMARY KEY, at DATETIME); "
        "INSERT INTO sheetdates.events VALUES (1, '2024-02-29 23:59:58'), (2, NULL), (3, '1900-03-01 00:00:00')"));
    std::string error;
    auto server = manager->AddDatabase(StreamData::KindLinked, &settings, "server", &error);
    ASSERT_TRUE(server && manager->RegisterDatabase(server, &error)) << error;
    server = manager->FindDatabase("server", false);
    ASSERT_TRUE(server);
    auto events = server->OpenTable("events");
    ASSERT_TRUE(events);
    const auto file = Copy("xlwt.xls");
    auto book = Register("target", file);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->AddTable(*events));
    EXPECT_EQ(XlrdDates(file, "events"), "0|0|1|id|General\n0|1|1|at|General\n"
                                         "1|0|2|1.0|General\n1|1|3|2024-02-29 23:59:58|yyyy-mm-dd hh:mm:ss\n"
                                         "2|0|2|2.0|General\n"
                                         "3|0|2|3.0|General\n3|1|3|1900-03-01 00:00:00|yyyy-mm-dd hh:mm:ss\n");
}

TEST_F(SpreadsheetTablesTest, ImportOfAWorkbook) {
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    settings.host = u"sheets";
    settings.database = tv::platform::Utf8ToUtf16(Copy("xlsxwriter.xlsx").string());
    std::string error;
    auto entry = manager->AddDatabase(StreamData::KindInternal, &settings, "ignored", &error);
    ASSERT_TRUE(entry) << error;
    EXPECT_EQ(entry->name, "\\sheets_xlsxwriter.xlsx");
    ASSERT_TRUE(manager->RegisterDatabase(entry, &error)) << error;
    ASSERT_TRUE(manager->OpenDatabase(entry, &error)) << error;
    EXPECT_EQ(entry->GetTableCount(), 2);
    auto t = entry->OpenTable("First");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetColumnCount(), 3);
    EXPECT_EQ(t->GetRowCount(), 3);
    ASSERT_TRUE(t->Seek(1));
    EXPECT_EQ(Show(t->ReadValue(0)) + " " + Show(t->ReadValue(1)) + " " + Show(t->ReadValue(2)),
              "6:shared 5:3.25 3:10");
}

TEST_F(SpreadsheetTablesTest, FilesThatCannotBeOpened) {
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    std::string error;
    // A FIFO is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.xlsx").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.xls").c_str(), 0600), 0);
    for (const char* name : {"missing.xls", "missing.xlsx", "broken.xlsx", "text.xls", "fifo.xlsx", "fifo.xls"}) {
        const auto file = dir.path() / name;
        if (std::string(name).starts_with("broken") || std::string(name).starts_with("text"))
            tvtest::WriteFileBytes(file, "not a workbook");
        settings.database = tv::platform::Utf8ToUtf16(file.string());
        error.clear();
        EXPECT_FALSE(manager->AddDatabase(StreamData::KindLinked, &settings, "x", &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // The other kinds go to the ODBC layer, which answers with its reason
    // (here: no driver, or no server at the spreadsheet's path).
    settings.kind = tv::databases::kKindMySql;
    error.clear();
    EXPECT_FALSE(manager->AddDatabase(StreamData::KindLinked, &settings, "x", &error));
    EXPECT_FALSE(error.empty());
}

// The built-ins of scripts on a registered spreadsheet.
class SpreadsheetBuiltinsTest : public tvtest::DatabaseBuiltinsTest {
protected:
    void SetUp() override {
        DatabaseBuiltinsTest::SetUp();
        tv::databases::InstallExternalLayer();
    }
};

TEST_F(SpreadsheetBuiltinsTest, ScriptReadsAndWritesASheet) {
    const auto file = dir.path() / "script.xls";
    std::filesystem::copy_file(FixtureDir() / "xlwt.xls", file);
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    settings.database = tv::platform::Utf8ToUtf16(file.string());
    std::string error;
    auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, "sheets", &error);
    ASSERT_TRUE(entry) << error;
    ASSERT_TRUE(manager->RegisterDatabase(entry, &error)) << error;

    ItemPtr db = CallText("opendb(\"sheets\")");
    ASSERT_TRUE(tv::databases::DatabaseOfValue(db->value));
    SetGlobal("db", *db);
    EXPECT_EQ(tvtest::IntOf(CallText("counttablesdb(db)").get()), 2);
    ItemPtr t = CallText("opentable(db, \"semi;colon\")");
    ASSERT_TRUE(tv::databases::TableOfValue(t->value));
    SetGlobal("t", *t);
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(t)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("addrowdb(t)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("dbseek(t, 1)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, 0, 42)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, \"x\", \"by name\")").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(t)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("readfromdb(t, 0)").get()), -999);  // a text now
    EXPECT_EQ(XlrdSheet(file, "semi;colon"), "0|0|1|x\n1|0|1|by name\n");
    CallText("closedb(db)");
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_FALSE(tv::databases::TableOfValue(t->value));
}

// The texts of the run's warnings of a code.
std::vector<std::string> WarningTexts(const CalcErrorList& errors, int32_t code) {
    std::vector<std::string> texts;
    for (const auto& w : errors.Warnings())
        if (w.code == code) texts.push_back(w.text.value_or(""));
    return texts;
}

// A script writes into a user's workbook and saves it: what it cannot do it
// is told why (a text too long for a cell, a sheet without column names, a
// save that fails), and createtabledb makes a sheet whose first row names
// its columns.
TEST_F(SpreadsheetBuiltinsTest, ScriptIsToldWhyAWorkbookRefusedSomething) {
    const auto file = dir.path() / "book.xls";
    std::filesystem::copy_file(FixtureDir() / "kept.xls", file);
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    settings.database = tv::platform::Utf8ToUtf16(file.string());
    std::string error;
    auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, "book", &error);
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry, &error)) << error;
    ItemPtr db = CallText("opendb(\"book\")");
    SetGlobal("db", *db);

    ItemPtr t = CallText("createtabledb(db, \"Made\", (\"name\", \"value\"), (\"string\", \"int\"))");
    ASSERT_TRUE(tv::databases::TableOfValue(t->value));
    SetGlobal("t", *t);
    EXPECT_EQ(tvtest::IntOf(CallText("countcolumndb(t)").get()), 2);
    EXPECT_EQ(tvtest::IntOf(CallText("addrowdb(t)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("dbmovenext(t)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, \"value\", 7)").get()), 1);
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"Bad\", (\"\", \"b\"), (\"int\", \"int\"))").get()));
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"Untyped\", (\"a\", \"b\"))").get()));
    EXPECT_TRUE(IsUndefined(CallText("createtabledb(db, \"Notes\", (\"a\"), (\"int\"))").get()));
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningTableNotCreated),
              (std::vector<std::string>{
                  "The table Bad could not be created: a column of a sheet needs a name (the sheet's first row holds "
                  "the names)",
                  "The table Untyped could not be created: a table of a linked database or workbook needs a type for "
                  "each of its columns",
                  "The table Notes could not be created: \"Notes\" cannot be the name of a new sheet (at most 31 "
                  "characters, none of : \\ / ? * [ ], and no sheet of that name)"}));

    // A text of 32,768 characters does not fit a cell.
    ItemPtr longText = TextItem(std::string(32768, 'x').c_str());
    SetGlobal("long", *longText);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, \"name\", long)").get()), 0);
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningValueRefused),
              std::vector<std::string>{"A value could not be written into the table Made: a text of 32768 "
                                       "characters is longer than the 32767 a cell of an xls sheet holds"});
    // A text the cell takes replaces the refused one: the row is written.
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, \"name\", \"short\")").get()), 1);

    // A save that fails says why, and the file stays as it was.
    const std::string before = tvtest::ReadFileBytes(file);
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(db)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(t)").get()), 0);
    tv::platform::SetAtomicWriteFailureForTesting(false);
    const auto failed = WarningTexts(errors_, tv::databases::kWarningSaveFailed);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0], "The database book could not be saved: cannot write " + file.string() +
                             ": Input/output error");
    EXPECT_EQ(failed[1], "The table Made could not be saved: cannot write " + file.string() + ": Input/output error");
    EXPECT_EQ(tvtest::ReadFileBytes(file), before);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(db)").get()), 1);
    EXPECT_EQ(XlrdSheet(file, "Made"), "0|0|1|name\n0|1|1|value\n1|0|1|short\n1|1|2|7\n");
    // What the script did not touch is as xlwt made it: the merged bold
    // title, the date format, the formula's cell.
    bool ok = false;
    const auto describe = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "describe_workbook.py";
    const std::string seen = tvtest::RunCommand("/usr/bin/python3 " + describe.string() + " " + file.string(), &ok);
    ASSERT_TRUE(ok) << seen;
    for (const char* line : {"merged|Report|0|0|0|3\n", "cell|Report|0|0|s|Quarterly report|General|1\n",
                             "cell|Report|1|1|s||General|0\n",
                             "cell|Report|2|0|n|45350.520833333336|yyyy-mm-dd hh:mm|0\n",
                             "cell|Report|3|0|s|bold text|General|1\n"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
}

// What a workbook cannot keep is refused with a warning, never counted or
// reported as saved: every change of an xlsx workbook (read only), and a
// row past the 65,536th of an xls sheet.
TEST_F(SpreadsheetBuiltinsTest, WhatAWorkbookCannotKeepIsRefusedWithAWarning) {
    auto registered = [&](const char* name, const char* fixture) {
        const auto file = dir.path() / fixture;
        std::filesystem::copy_file(FixtureDir() / fixture, file);
        DbConnectionSettings settings;
        settings.kind = tv::databases::kKindExcel;
        settings.database = tv::platform::Utf8ToUtf16(file.string());
        std::string error;
        auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, name, &error);
        EXPECT_TRUE(entry && manager->RegisterDatabase(entry, &error)) << error;
        return file;
    };
    const auto xlsx = registered("book", "openpyxl.xlsx");
    const std::string before = tvtest::ReadFileBytes(xlsx);
    SetGlobal("db", *CallText("opendb(\"book\")"));
    SetGlobal("t", *CallText("opentable(db, \"Data\")"));
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(t)").get()), 6);
    EXPECT_EQ(tvtest::IntOf(CallText("addrowdb(t)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(t)").get()), 6);
    EXPECT_EQ(tvtest::IntOf(CallText("dbseek(t, 1)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(t, 0, 42)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("deleterowdb(t, 1)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("cleartabledb(t)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(t)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("updatedb(db)").get()), 0);
    const std::string readOnly = "the workbook is read only (an xlsx workbook is read, never written)";
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningTableNotChanged),
              std::vector<std::string>(3, "The table Data was not changed: " + readOnly));
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningValueRefused),
              std::vector<std::string>{"A value could not be written into the table Data: " + readOnly});
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningSaveFailed),
              (std::vector<std::string>{"The table Data could not be saved: " + readOnly,
                                        "The database book could not be saved: " + readOnly}));
    EXPECT_EQ(tvtest::ReadFileBytes(xlsx), before);

    // An xls sheet whose last row is its 65,536th.
    errors_.ClearWarnings();
    registered("full", "full.xls");
    SetGlobal("full", *CallText("opendb(\"full\")"));
    SetGlobal("f", *CallText("opentable(full, \"Full\")"));
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(f)").get()), 65536);
    EXPECT_EQ(tvtest::IntOf(CallText("addrowdb(f)").get()), 0);
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(f)").get()), 65536);
    EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningTableNotChanged),
              std::vector<std::string>{"The table Full was not changed: an xls sheet holds at most 65536 rows"});
    // Its last row still takes values; a row deleted makes room again.
    EXPECT_EQ(tvtest::IntOf(CallText("dbseek(f, 65535)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("savetodb(f, 0, \"changed\")").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("deleterowdb(f, 1)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("addrowdb(f)").get()), 1);
    EXPECT_EQ(tvtest::IntOf(CallText("countrowdb(f)").get()), 65536);
}

// A date cell of an xlsx workbook reads as its day number (days since 30
// December 1899, the time of day the fraction), where one of an xls
// workbook reads as a date, as the help says.
TEST_F(SpreadsheetBuiltinsTest, XlsxDateCellsReadAsDayNumbers) {
    const auto file = dir.path() / "dates.xlsx";
    bool ok = false;
    const std::string made = tvtest::RunCommand(
        "/usr/bin/python3 -c \"import sys, datetime, openpyxl; b = openpyxl.Workbook(); s = b.active; s.title = 'D'; "
        "s['A1'] = 'when'; s['A2'] = datetime.datetime(2024, 2, 29, 12, 0); b.save(sys.argv[1])\" " + file.string() +
            " 2>&1",
        &ok);
    ASSERT_TRUE(ok) << made;
    DbConnectionSettings settings;
    settings.kind = tv::databases::kKindExcel;
    settings.database = tv::platform::Utf8ToUtf16(file.string());
    std::string error;
    auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, "dates", &error);
    ASSERT_TRUE(entry && manager->RegisterDatabase(entry, &error)) << error;
    SetGlobal("t", *CallText("opentable(opendb(\"dates\"), \"D\")"));
    EXPECT_EQ(tvtest::IntOf(CallText("dbseek(t, 1)").get()), 1);
    ItemPtr day = CallText("readfromdb(t, 0)");
    const XNumber* n = tvtest::NumberOf(day.get());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, XNumber::TypeDouble);
    EXPECT_EQ(n->GetDouble(), 45351.5);
}

// Sheets whose parts are damaged: opentable gives no table and a warning
// that names the part, the file and the reason; a sheet the workbook does
// not have is named too.
TEST_F(SpreadsheetBuiltinsTest, DamagedSheetPartsAreNamedWithTheReason) {
    bool ok = false;
    const auto script = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "gen_damaged_xlsx.py";
    tvtest::RunCommand("/usr/bin/python3 " + script.string() + " " + dir.path().string(), &ok);
    ASSERT_TRUE(ok);
    struct Case {
        const char* file;
        const char* reason;
    };
    // "@" stands for the file.
    const Case cases[] = {
        {"cut.xlsx", "The table Data could not be opened: the part xl/worksheets/sheet1.xml of @ cannot be read: the "
                     "sheet's XML is damaged: "},
        {"missing.xlsx", "The table Data could not be opened: the package has no part xl/worksheets/sheet1.xml"},
        {"bomb.xlsx", "The table Data could not be opened: the part xl/worksheets/sheet1.xml is larger than 256 MiB "
                      "when inflated"},
        {"nested.xlsx", "The table Data could not be opened: the part xl/worksheets/sheet1.xml of @ cannot be read: the "
                        "sheet's XML is damaged: "},
        // A cell naming a shared string past the table would read as an
        // empty text, as if the cell were empty.
        {"past.xlsx", "The table Data could not be opened: the part xl/worksheets/sheet1.xml of @ cannot be read: the "
                      "cell B2 names shared string 7, but the workbook has 2 shared strings"},
        {"notindex.xlsx", "The table Data could not be opened: the part xl/worksheets/sheet1.xml of @ cannot be "
                          "read: the cell A1 names the shared string \"x1\", which is no index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string reason = c.reason;
        if (const size_t at = reason.find('@'); at != std::string::npos)
            reason.replace(at, 1, (dir.path() / c.file).string());
        const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
        DbConnectionSettings settings;
        settings.kind = tv::databases::kKindExcel;
        settings.database = tv::platform::Utf8ToUtf16((dir.path() / c.file).string());
        std::string error;
        auto entry = manager->AddDatabase(StreamData::KindLinked, &settings, name, &error);
        ASSERT_TRUE(entry && manager->RegisterDatabase(entry, &error)) << error;
        ItemPtr db = CallText("opendb(\"" + name + "\")");
        SetGlobal(name.c_str(), *db);
        errors_.ClearWarnings();
        EXPECT_TRUE(IsUndefined(CallText("opentable(" + name + ", \"Data\")").get()));
        const auto texts = WarningTexts(errors_, tv::databases::kWarningTableNotOpened);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(reason, 0), 0u) << texts[0];
        // A name no sheet has: the warning names it.
        errors_.ClearWarnings();
        EXPECT_TRUE(IsUndefined(CallText("opentable(" + name + ", \"Nothing\")").get()));
        EXPECT_EQ(WarningTexts(errors_, tv::databases::kWarningTableNotOpened),
                  std::vector<std::string>{"The table Nothing could not be opened: the workbook has no sheet "
                                           "\"Nothing\""});
    }
}

}  // namespace
