// The spreadsheet formats: xlsx packages made by openpyxl, XlsxWriter and
// gnumeric and xls workbooks made by xlwt and gnumeric, read as xlrd and
// openpyxl read them; xls workbooks we write, read back by python3-xlrd, by
// gnumeric's ssconvert and, where it is installed, by LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "databases/biff8.h"
#include "databases/opcpackage.h"
#include "databases/xlsworkbook.h"
#include "databases/xlsxreader.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "test_support.h"

namespace {

using tv::sheets::SheetCell;
using tv::sheets::SheetGrid;
using tv::sheets::XlsWorkbook;
using tv::sheets::XlsxWorkbook;

std::filesystem::path Generator() {
    return std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "gen_spreadsheets.py";
}

// The fixtures, made once per run by the other programs' libraries.
class SpreadsheetFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tvtest::TempDir();
        bool ok = false;
        tvtest::RunCommand("/usr/bin/python3 " + Generator().string() + " " + dir_->path().string(), &ok);
        ASSERT_TRUE(ok) << "the fixture generator failed";
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path File(const char* name) { return dir_->path() / name; }
    static tvtest::TempDir* dir_;
};
tvtest::TempDir* SpreadsheetFiles::dir_ = nullptr;

std::string Utf8(const std::u16string& s) { return tv::platform::Utf16ToUtf8(s); }

std::u16string Shortest(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

// A cell as "type:value" (i int, d double, t text, b bool, e error).
std::string Show(const SheetGrid& grid, uint32_t row, uint32_t column) {
    const SheetCell* c = grid.Cell(row, column);
    if (!c) return "-";
    switch (c->type) {
        case SheetCell::TypeInt: return "i:" + std::to_string(c->intValue);
        case SheetCell::TypeDouble: return "d:" + Utf8(Shortest(c->number));
        case SheetCell::TypeText: return "t:" + Utf8(grid.TextOf(*c));
        case SheetCell::TypeBool: return std::string("b:") + (c->code ? "1" : "0");
        case SheetCell::TypeError: return "e:" + Utf8(tv::sheets::ErrorText(c->code));
        default: return "?";
    }
}

struct Expect {
    uint32_t row, column;
    const char* shown;
};

void Check(const SheetGrid& grid, std::initializer_list<Expect> cells) {
    for (const auto& e : cells) EXPECT_EQ(Show(grid, e.row, e.column), e.shown) << "row " << e.row << " col " << e.column;
}

TEST_F(SpreadsheetFiles, OpenpyxlInlineStringsNumbersBooleansAndGaps) {
    XlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(File("openpyxl.xlsx"), &error)) << error;
    ASSERT_EQ(book.SheetNames().size(), 2u);
    EXPECT_EQ(Utf8(book.SheetNames()[0]), "Data");
    EXPECT_EQ(Utf8(book.SheetNames()[1]), "a;b");  // not split at ";"
    auto data = book.ReadSheet(0, &error);
    ASSERT_TRUE(data) << error;
    Check(*data, {{0, 0, "t:name"}, {0, 2, "t:flag"}, {1, 0, "t:alpha"}, {1, 1, "i:42"}, {1, 2, "b:1"},
                  {2, 1, "d:2.5"}, {2, 2, "b:0"}, {3, 0, "t:gap"}, {3, 1, "-"}, {3, 2, "t:end"},
                  {4, 0, "-"}, {5, 0, "i:-7"}, {5, 1, "d:12345678901"}});
    EXPECT_EQ(data->RowCount(), 6u);
    EXPECT_EQ(data->ColumnCount(), 3u);
    auto other = book.ReadSheet(1, &error);
    ASSERT_TRUE(other) << error;
    Check(*other, {{0, 0, "t:x;y"}});
}

TEST_F(SpreadsheetFiles, XlsxWriterSharedStringsRichTextAndSwappedParts) {
    XlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(File("xlsxwriter.xlsx"), &error)) << error;
    ASSERT_EQ(book.SheetNames().size(), 2u);
    EXPECT_EQ(Utf8(book.SheetNames()[0]), "First");
    EXPECT_EQ(Utf8(book.SheetNames()[1]), "Second");
    // The first sheet lives in the part named sheet2.xml: only the
    // relationships say so.
    auto first = book.ReadSheet(0, &error);
    ASSERT_TRUE(first) << error;
    Check(*first, {{0, 0, "t:shared"}, {0, 1, "t:Hello world"}, {1, 0, "t:shared"}, {1, 1, "d:3.25"},
                   {1, 2, "i:10"}, {2, 0, "t:Ünïcødé ☃ Кириллица"}, {2, 1, "b:1"}});
    auto second = book.ReadSheet(1, &error);
    ASSERT_TRUE(second) << error;
    Check(*second, {{0, 0, "t:second sheet"}, {2, 1, "i:99"}, {1, 0, "-"}});
    EXPECT_FALSE(book.ReadSheet(2, &error));
}

TEST_F(SpreadsheetFiles, XlwtWorkbook) {
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Load(File("xlwt.xls"), &error)) << error;
    ASSERT_EQ(book.GetTotalWorkSheets(), 2u);
    EXPECT_EQ(Utf8(book.GetSheetName(0)), "Лист1");
    EXPECT_EQ(Utf8(book.GetSheetName(1)), "semi;colon");
    const SheetGrid& grid = book.GetWorksheet(0)->Grid();
    Check(grid, {{0, 0, "t:text"}, {0, 1, "i:7"}, {0, 2, "d:2.5"}, {0, 3, "b:1"}, {2, 0, "i:-123456789"},
                 {3, 0, "d:1234567890123"}, {3, 1, "d:0.1"}, {5, 4, "t:far"}, {4, 0, "-"}});
    // The long text crosses CONTINUE records of the shared-string table.
    std::u16string longText;
    while (longText.size() < 11000) longText += u"Длинный текст ";
    longText.resize(11000);
    const SheetCell* cell = grid.Cell(1, 0);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(grid.TextOf(*cell) == longText);
    EXPECT_EQ(grid.RowCount(), 6u);
    EXPECT_EQ(grid.ColumnCount(), 5u);
    Check(book.GetWorksheet(u"semi;colon")->Grid(), {{0, 0, "t:x"}});
}

// Our reading of a workbook in the form of dump_spreadsheet.py.
std::string NumberText(double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
    return Utf8(Shortest(v));
}

void DumpGrid(const std::string& sheet, const SheetGrid& grid, std::string* out) {
    for (const auto& row : grid.Rows())
        for (const auto& c : row.cells) {
            std::string kind, text;
            switch (c.type) {
                case SheetCell::TypeInt: kind = "n", text = std::to_string(c.intValue); break;
                case SheetCell::TypeDouble: kind = "n", text = NumberText(c.number); break;
                case SheetCell::TypeText: kind = "s", text = Utf8(grid.TextOf(c)); break;
                case SheetCell::TypeBool: kind = "b", text = c.code ? "1" : "0"; break;
                case SheetCell::TypeError: kind = "e", text = Utf8(tv::sheets::ErrorText(c.code)); break;
                default: kind = "?"; break;
            }
            *out += sheet + "|" + std::to_string(row.index) + "|" + std::to_string(c.column) + "|" + kind + "|" + text + "\n";
        }
}

std::string DumpOurs(const std::filesystem::path& file) {
    std::string out = "sheets", error;
    if (file.extension() == ".xlsx") {
        XlsxWorkbook book;
        if (!book.Open(file, &error)) return "cannot open: " + error;
        for (const auto& name : book.SheetNames()) out += "|" + Utf8(name);
        out += "\n";
        for (size_t i = 0; i < book.SheetNames().size(); ++i) {
            auto grid = book.ReadSheet(i, &error);
            if (!grid) return out + "cannot read: " + error;
            DumpGrid(Utf8(book.SheetNames()[i]), *grid, &out);
        }
    } else {
        XlsWorkbook book;
        if (!book.Load(file, &error)) return "cannot open: " + error;
        for (size_t i = 0; i < book.GetTotalWorkSheets(); ++i) out += "|" + Utf8(book.GetSheetName(i));
        out += "\n";
        for (size_t i = 0; i < book.GetTotalWorkSheets(); ++i)
            DumpGrid(Utf8(book.GetSheetName(i)), book.GetWorksheet(i)->Grid(), &out);
    }
    return out;
}

// Every fixture reads cell for cell as the other programs' readers (xlrd,
// openpyxl) read it: sheet order, positions, kinds and values, formulas by
// the values they last gave.
TEST_F(SpreadsheetFiles, EveryCellAsTheOtherReadersSeeIt) {
    const auto dumper = Generator().parent_path() / "dump_spreadsheet.py";
    for (const char* name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "gnumeric.xlsx", "xlwt.xls", "gnumeric.xls"}) {
        bool ok = false;
        const std::string theirs =
            tvtest::RunCommand("/usr/bin/python3 " + dumper.string() + " " + File(name).string() + " 2>/dev/null", &ok);
        ASSERT_TRUE(ok) << name;
        ASSERT_GT(std::count(theirs.begin(), theirs.end(), '\n'), 5) << name;
        EXPECT_EQ(DumpOurs(File(name)), theirs) << name;
    }
}

// What xlrd sees in a workbook: "sheet|row|col|type|value" per cell.
std::string ReadWithXlrd(const std::filesystem::path& file) {
    const std::string script =
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "for s in b.sheets():\n"
        "  for r in range(s.nrows):\n"
        "    for c in range(s.ncols):\n"
        "      x = s.cell(r, c)\n"
        "      if x.ctype == 0: continue\n"
        "      v = x.value\n"
        "      if x.ctype == 2: v = str(int(v)) if v == int(v) and abs(v) < 2**53 else repr(v)\n"
        "      elif x.ctype == 1: v = '%d:%s' % (len(v), v[:40])\n"
        "      sys.stdout.buffer.write(('%s|%d|%d|%d|%s\\n' % (s.name, r, c, x.ctype, v)).encode('utf-8'))\n";
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "read.py", script);
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 " + (dir.path() / "read.py").string() + " " +
                                             file.string(), &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

TEST(XlsWriter, WorkbookReadBackByXlrdSsconvertAndOurselves) {
    std::u16string longText;
    for (int i = 0; i < 9000; ++i) longText += static_cast<char16_t>(u'А' + i % 32);
    XlsWorkbook book;
    auto* out = book.AddWorksheet(u"Out");
    ASSERT_TRUE(out);
    auto* second = book.AddWorksheet(u"Второй;2");
    ASSERT_TRUE(second);
    EXPECT_FALSE(book.AddWorksheet(u"out"));      // taken, whatever the case
    EXPECT_FALSE(book.AddWorksheet(u"a/b"));
    EXPECT_FALSE(book.AddWorksheet(u""));
    EXPECT_FALSE(book.AddWorksheet(u"12345678901234567890123456789012"));
    SheetGrid& g = out->Grid();
    g.SetText(0, 0, u"name");
    g.SetInt(0, 1, 5);
    g.SetInt(0, 2, 1 << 29);  // past the RK integers: written as a number
    g.SetDouble(0, 3, 0.25);
    g.SetBool(0, 4, true);
    g.SetText(1, 0, longText);
    g.SetText(2, 0, u"name");  // the same text twice: one shared string
    g.SetInt(2, 255, -3);
    g.SetError(3, 1, 0x07);
    EXPECT_FALSE(g.SetInt(65536, 0, 1));
    EXPECT_FALSE(g.SetInt(0, 256, 1));
    second->Grid().SetText(0, 0, u"Ёж");

    tvtest::TempDir dir;
    const auto file = dir.path() / "out.xls";
    std::string error;
    ASSERT_TRUE(book.Save(file, &error)) << error;

    const std::string expected =
        "Out|0|0|1|4:name\n"
        "Out|0|1|2|5\n"
        "Out|0|2|2|536870912\n"
        "Out|0|3|2|0.25\n"
        "Out|0|4|4|1\n"
        "Out|1|0|1|9000:" + Utf8(longText.substr(0, 40)) + "\n"
        "Out|2|0|1|4:name\n"
        "Out|2|255|2|-3\n"
        "Out|3|1|5|7\n"
        "Второй;2|0|0|1|2:Ёж\n";
    EXPECT_EQ(ReadWithXlrd(file), expected);

    bool ok = false;
    const std::string csv = (dir.path() / "out.csv").string();
    tvtest::RunCommand("ssconvert -S --export-type=Gnumeric_stf:stf_csv " + file.string() + " " + csv + " 2>&1", &ok);
    ASSERT_TRUE(ok);
    const std::string sheet0 = tvtest::ReadFileBytes(csv + ".0");
    EXPECT_EQ(sheet0.substr(0, sheet0.find('\n')), "name,5,536870912,0.25,TRUE" + std::string(251, ','));
    EXPECT_NE(sheet0.find(Utf8(longText)), std::string::npos);
    EXPECT_EQ(tvtest::ReadFileBytes(csv + ".1"), "Ёж\n");

    XlsWorkbook again;
    ASSERT_TRUE(again.Load(file, &error)) << error;
    ASSERT_EQ(again.GetTotalWorkSheets(), 2u);
    const SheetGrid& r = again.GetWorksheet(0)->Grid();
    Check(r, {{0, 0, "t:name"}, {0, 1, "i:5"}, {0, 2, "d:536870912"}, {0, 3, "d:0.25"}, {0, 4, "b:1"},
              {2, 255, "i:-3"}, {3, 1, "e:#DIV/0!"}});
    EXPECT_TRUE(r.TextOf(*r.Cell(1, 0)) == longText);
}

// LibreOffice opens a workbook we write and saves it as an xlsx package:
// openpyxl's reading of that package is xlrd's reading of our file.
TEST(XlsWriter, WorkbookReadBackByLibreOffice) {
    bool found = false;
    const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
    if (!found || soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed";
    XlsWorkbook book;
    SheetGrid& g = book.AddWorksheet(u"Лист")->Grid();
    std::u16string longText(9000, u'ж');
    g.SetText(0, 0, u"name");
    g.SetInt(0, 1, -5);
    g.SetDouble(0, 2, 0.1);
    g.SetBool(0, 3, false);
    g.SetText(1, 0, longText);
    g.SetInt(4, 200, 1 << 30);
    g.SetError(5, 0, 0x07);
    book.AddWorksheet(u"two;parts")->Grid().SetText(2, 2, u"O'Brien");
    tvtest::TempDir dir;
    const auto file = dir.path() / "ours.xls";
    std::string error;
    ASSERT_TRUE(book.Save(file, &error)) << error;

    bool ok = false;
    const std::string program = soffice.substr(0, soffice.find('\n'));
    const std::string log = tvtest::RunCommand(
        program + " -env:UserInstallation=file://" + (dir.path() / "profile").string() +
            " --headless --convert-to xlsx --outdir " + (dir.path() / "lo").string() + " " + file.string() + " 2>&1",
        &ok);
    ASSERT_TRUE(ok) << log;
    const auto converted = dir.path() / "lo" / "ours.xlsx";
    ASSERT_TRUE(std::filesystem::exists(converted)) << log;
    const auto dumper = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "dump_spreadsheet.py";
    const std::string viaXlrd =
        tvtest::RunCommand("/usr/bin/python3 " + dumper.string() + " " + file.string() + " 2>/dev/null", &ok);
    ASSERT_TRUE(ok);
    const std::string viaLibreOffice =
        tvtest::RunCommand("/usr/bin/python3 " + dumper.string() + " " + converted.string() + " 2>/dev/null", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(viaLibreOffice, viaXlrd);
    EXPECT_NE(viaXlrd.find("Лист|0|3|b|0"), std::string::npos) << viaXlrd;
    EXPECT_NE(viaXlrd.find("two;parts|2|2|s|O'Brien"), std::string::npos) << viaXlrd;
    // And the package LibreOffice wrote reads back as ours.
    EXPECT_EQ(DumpOurs(converted), viaLibreOffice);
}

// LibreOffice's program, or empty when it is not installed.
std::string LibreOffice() {
    bool found = false;
    const std::string soffice = tvtest::RunCommand("command -v soffice libreoffice | head -n 1", &found);
    if (!found || soffice.empty()) return {};
    return soffice.substr(0, soffice.find('\n'));
}

// Converts file with LibreOffice (headless, a profile of its own) to the
// format ext ("xlsx", "csv"); the converted file's path, empty on failure.
std::filesystem::path ConvertWithLibreOffice(const std::filesystem::path& file, const std::string& ext,
                                             const std::filesystem::path& work) {
    bool ok = false;
    const std::string log = tvtest::RunCommand(
        LibreOffice() + " -env:UserInstallation=file://" + (work / "profile").string() + " --headless --convert-to " +
            ext + " --outdir " + (work / "lo").string() + " " + file.string() + " 2>&1",
        &ok);
    const auto converted = work / "lo" / (file.stem().string() + "." + ext);
    EXPECT_TRUE(ok && std::filesystem::exists(converted)) << log;
    return std::filesystem::exists(converted) ? converted : std::filesystem::path();
}

// What describe_workbook.py prints: cells with their formats, merges.
std::string Describe(const std::filesystem::path& file) {
    const auto script = std::filesystem::path(TV_TEST_DATA_DIR).parent_path() / "describe_workbook.py";
    bool ok = false;
    std::string out = tvtest::RunCommand("/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// The lines of text with the line that starts with each key replaced.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [key, line] : changes) {
        const size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos) << key;
        if (at != std::string::npos) text.replace(at, text.find('\n', at) - at, line);
    }
    return text;
}

// A date cell of a workbook made in memory has a cell format of the date
// format; the other cells keep the default one.
TEST(XlsWriter, ANewWorkbookGivesDatesADateFormat) {
    XlsWorkbook book;
    SheetGrid& g = book.AddWorksheet(u"S")->Grid();
    g.SetDate(0, 0, 45351.999976851854);  // 2024-02-29 23:59:58
    g.SetDouble(0, 1, 45351.5);
    g.SetDate(0, 2, 45657.999995370374, true);  // 2024-12-31 23:59:59.6: shown to the millisecond
    tvtest::TempDir dir;
    const auto file = dir.path() / "dates.xls";
    std::string error;
    ASSERT_TRUE(book.Save(file, &error)) << error;
    EXPECT_EQ(Describe(file), "cell|S|0|0|n|45351.999976851854|yyyy-mm-dd hh:mm:ss|0\ncell|S|0|1|n|45351.5|General|0\n"
                              "cell|S|0|2|n|45657.999995370374|yyyy-mm-dd hh:mm:ss.000|0\n");
}

// A workbook made by xlwt with a merged bold title, a date-formatted cell,
// a formula =A2*2 and bold text: a save after one text changed, the
// formula's input changed and a cell added keeps everything else, as xlrd
// (formats and merges) and LibreOffice (the formula, recalculated) see it.
TEST_F(SpreadsheetFiles, SavingKeepsWhatTheScriptDidNotTouch) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "kept.xls";
    std::filesystem::copy_file(File("kept.xls"), file);
    const std::string before = Describe(file);
    ASSERT_NE(before.find("merged|Report|0|0|0|3"), std::string::npos) << before;

    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Load(file, &error)) << error;
    SheetGrid& g = book.GetWorksheet(0)->Grid();
    g.SetText(3, 1, u"changed");  // B4
    g.SetInt(1, 0, 5);            // A2, read by the formula in B2
    g.SetDouble(5, 4, 2.5);       // E6, where nothing was
    ASSERT_TRUE(book.Save(file, &error)) << error;

    std::string expected = Replaced(before, {{"cell|Report|1|0|", "cell|Report|1|0|n|5|General|0"},
                                             {"cell|Report|3|1|", "cell|Report|3|1|s|changed|General|0"}});
    // E6 is the last cell of its sheet.
    expected.insert(expected.find("cell|Notes"), "cell|Report|5|4|n|2.5|General|0\n");
    EXPECT_EQ(Describe(file), expected);

    // Saved twice (the saved file is the next save's source), and read back.
    g.SetText(0, 0, u"Quarterly report, revised");
    ASSERT_TRUE(book.Save(file, &error)) << error;
    XlsWorkbook again;
    ASSERT_TRUE(again.Load(file, &error)) << error;
    Check(again.GetWorksheet(0)->Grid(), {{0, 0, "t:Quarterly report, revised"}, {1, 0, "i:5"}, {3, 0, "t:bold text"},
                                          {3, 1, "t:changed"}, {5, 4, "d:2.5"}, {2, 0, "d:45350.520833333336"}});
    Check(again.GetWorksheet(1)->Grid(), {{0, 0, "t:untouched"}, {1, 0, "d:0.1"}});

    if (LibreOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const auto xlsx = ConvertWithLibreOffice(file, "xlsx", dir.path());
    ASSERT_FALSE(xlsx.empty());
    const std::string seen = Describe(xlsx);
    for (const char* line : {"merged|Report|0|0|0|3", "cell|Report|0|0|s|Quarterly report, revised|General|1",
                             // LibreOffice computes the formula over the changed input.
                             "cell|Report|1|1|f|=A2*2 -> 10|General|0",
                             "cell|Report|2|0|d|2024-02-28T12:30:00|yyyy\\-mm\\-dd\\ hh:mm|0",
                             "cell|Report|3|0|s|bold text|General|1", "cell|Report|3|1|s|changed|General|0",
                             "cell|Notes|0|0|s|untouched|General|1"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << "\n" << seen;
}

// Rows deleted from a sheet move the cells below up with their formats;
// where formulas could point at the old places the save refuses. A cleared
// sheet loses its cells and keeps the rest.
TEST_F(SpreadsheetFiles, DeletedRowsAndClearedSheets) {
    tvtest::TempDir dir;
    std::string error;
    {
        const auto file = dir.path() / "kept.xls";
        std::filesystem::copy_file(File("kept.xls"), file);
        const std::string before = tvtest::ReadFileBytes(file);
        XlsWorkbook book;
        ASSERT_TRUE(book.Load(file, &error)) << error;
        book.GetWorksheet(1)->Grid().DeleteRow(0);
        EXPECT_FALSE(book.Save(file, &error));
        EXPECT_NE(error.find("the formulas of the workbook would not follow"), std::string::npos) << error;
        EXPECT_EQ(tvtest::ReadFileBytes(file), before);
    }
    {
        const auto file = dir.path() / "xlwt.xls";
        std::filesystem::copy_file(File("xlwt.xls"), file);
        const std::string before = Describe(file);
        XlsWorkbook book;
        ASSERT_TRUE(book.Load(file, &error)) << error;
        SheetGrid& grid = book.GetWorksheet(0)->Grid();
        grid.DeleteRow(2);          // -123456789
        grid.SetText(3, 0, u"new");  // where "far" now stands in row 4: a cell in the row that moved up
        book.GetWorksheet(1)->Grid().Clear();
        ASSERT_TRUE(book.Save(file, &error)) << error;
        // Лист1 loses row 2, the rows below move up; "semi;colon" is empty.
        std::string expected;
        std::istringstream lines(before);
        for (std::string line; std::getline(lines, line);) {
            const std::string prefix = "cell|Лист1|";
            if (line.rfind("cell|semi;colon|", 0) == 0) continue;
            if (line.rfind(prefix, 0) == 0) {
                const size_t end = line.find('|', prefix.size());
                const int row = std::stoi(line.substr(prefix.size(), end - prefix.size()));
                if (row == 2) continue;
                if (row > 2) line = prefix + std::to_string(row - 1) + line.substr(end);
                if (row == 5) expected += prefix + "3|0|s|new|General|0\n";
            }
            expected += line + "\n";
        }
        EXPECT_EQ(Describe(file), expected);
    }
}

// The compound file's entries and, per sheet of the workbook stream,
// whether every position its INDEX record holds is that of a DBCELL record
// ("sheet N: INDEX ok", "... INDEX wrong", "... no INDEX"), as xlrd's
// compound-document reader finds them.
std::string StreamLayout(const std::filesystem::path& file) {
    const std::string script =
        "import struct, sys\n"
        "from xlrd import compdoc\n"
        "cd = compdoc.CompDoc(open(sys.argv[1], 'rb').read())\n"
        "print('entries: ' + ', '.join(repr(n) for n in sorted(d.name for d in cd.dirlist if d.name != 'Root Entry')))\n"
        "ws = cd.get_named_stream('Workbook')\n"
        "def rec(p): return struct.unpack('<HH', ws[p:p + 4])\n"
        "p, sheets = 0, []\n"
        "while p + 4 <= len(ws):\n"
        "  rid, ln = rec(p)\n"
        "  if rid == 0x85: sheets.append(struct.unpack('<I', ws[p + 4:p + 8])[0])\n"
        "  p += 4 + ln\n"
        "  if rid == 0x0A: break\n"
        "for n, start in enumerate(sheets):\n"
        "  p, state = start, 'no INDEX'\n"
        "  while p + 4 <= len(ws):\n"
        "    rid, ln = rec(p)\n"
        "    if rid == 0x20B:\n"
        "      cells = struct.unpack('<%dI' % (ln // 4 - 4), ws[p + 20:p + 4 + ln])\n"
        "      state = 'INDEX ok' if cells and all(rec(c)[0] == 0xD7 for c in cells) else 'INDEX wrong'\n"
        "    p += 4 + ln\n"
        "    if rid == 0x0A: break\n"
        "  print('sheet %d: %s' % (n, state))\n";
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "layout.py", script);
    bool ok = false;
    std::string out =
        tvtest::RunCommand("/usr/bin/python3 " + (dir.path() / "layout.py").string() + " " + file.string() + " 2>&1", &ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// A workbook gnumeric wrote (row blocks with INDEX and DBCELL records,
// defined names, document properties): the changed sheet is written anew,
// the other one is copied with its INDEX moved along, and the document
// properties stay.
TEST_F(SpreadsheetFiles, SavingAWorkbookOfGnumeric) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "gnumeric.xls";
    std::filesystem::copy_file(File("gnumeric.xls"), file);
    const std::string layout = StreamLayout(file);
    EXPECT_EQ(layout, "entries: '\\x05DocumentSummaryInformation', '\\x05SummaryInformation', 'Workbook'\n"
                      "sheet 0: INDEX ok\nsheet 1: INDEX ok\n");
    const std::string before = Describe(file);

    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Load(file, &error)) << error;
    // A longer text than C1 had: the shared strings grow, the second sheet moves.
    book.GetWorksheet(0)->Grid().SetText(0, 2, u"a much longer text than the one before");
    ASSERT_TRUE(book.Save(file, &error)) << error;
    EXPECT_EQ(StreamLayout(file), "entries: '\\x05DocumentSummaryInformation', '\\x05SummaryInformation', "
                                  "'Workbook'\nsheet 0: no INDEX\nsheet 1: INDEX ok\n");
    EXPECT_EQ(Describe(file), Replaced(before, {{"cell|Calc|0|2|", "cell|Calc|0|2|s|a much longer text than the one "
                                                                   "before|General|0"}}));
}

// A shared formula in a workbook stream: its cells in B3 and B4 and the
// SHRFMLA record after the first of them; one string per cell.
std::vector<std::string> SharedFormulaRecords() {
    using namespace tv::sheets::biff;
    std::vector<std::string> cells;
    for (uint16_t row : {2, 3}) {
        RecordWriter w;
        std::string d;
        PutU16(d, row);
        PutU16(d, 1);
        PutU16(d, 15);
        PutF64(d, 0);
        PutU16(d, 0x0008);  // part of a shared formula
        PutU32(d, 0);
        PutU16(d, 5);
        PutU8(d, 0x01);  // PtgExp: the formula of the anchor at B3
        PutU16(d, 2);
        PutU16(d, 1);
        w.Record(kFormula, d);
        if (row == 2) {
            std::string f;
            PutU16(f, 2);  // rows 2..3, column 1
            PutU16(f, 3);
            PutU8(f, 1);
            PutU8(f, 1);
            PutU16(f, 0);
            PutU8(f, 0);
            PutU8(f, 2);
            PutU16(f, 5);  // =RC[-1]: PtgRefN, relative row 0, relative column -1
            PutU8(f, 0x2C);
            PutU16(f, 0);
            PutU16(f, 0xC0FF);
            w.Record(kShrFmla, f);
        }
        cells.push_back(w.Bytes());
    }
    return cells;
}

TEST(XlsRewrite, CellsOfASharedFormulaAreNotChangedAlone) {
    XlsWorkbook made;
    SheetGrid& g = made.AddWorksheet(u"S")->Grid();
    g.SetInt(2, 0, 1);
    g.SetInt(3, 0, 2);
    g.SetText(0, 0, u"title");
    std::string stream = made.StreamBytes().value();
    // The records go before the sheet's EOF, the stream's last record.
    const std::vector<std::string> formulas = SharedFormulaRecords();
    stream.insert(stream.size() - 4, formulas[0] + formulas[1]);
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.LoadStream(stream, &error)) << error;
    SheetGrid& grid = book.GetWorksheet(0)->Grid();
    ASSERT_TRUE(grid.Cell(2, 1));

    // Another cell changes: the formula's records stay as they were.
    grid.SetText(0, 0, u"new title");
    auto saved = book.StreamBytes(&error);
    ASSERT_TRUE(saved) << error;
    for (const std::string& records : formulas) EXPECT_NE(saved->find(records), std::string::npos);
    // A cell of the shared formula cannot change alone.
    grid.SetInt(3, 1, 7);
    EXPECT_FALSE(book.StreamBytes(&error));
    EXPECT_NE(error.find("shared formula"), std::string::npos) << error;
}

// A workbook whose compound file holds a damaged entry beside its workbook
// stream (a document-properties stream whose block chain runs off the end):
// it reads as xlrd reads it, and a save, which copies the other entries,
// refuses with the entry's name and leaves the file as it was; the changed
// cells themselves are in the written stream.
TEST(XlsWriter, DamagedEntryBesideTheWorkbookRefusesTheSave) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "damaged.xls";
    const std::string original =
        tvtest::ReadFileBytes(std::filesystem::path(TV_TEST_DATA_DIR) / "xls_damaged_summary.xls");
    tvtest::WriteFileBytes(file, original);
    bool ok = false;
    const auto dumper = Generator().parent_path() / "dump_spreadsheet.py";
    const std::string theirs = tvtest::RunCommand("/usr/bin/python3 " + dumper.string() + " " + file.string(), &ok);
    ASSERT_TRUE(ok) << theirs;
    EXPECT_EQ(DumpOurs(file), theirs);

    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Load(file, &error)) << error;
    SheetGrid& grid = book.GetWorksheet(0)->Grid();
    grid.SetText(1, 1, u"changed");
    grid.SetInt(300, 2, -5);
    EXPECT_FALSE(book.Save(file, &error));
    EXPECT_EQ(error, "the entry \"DocumentSummaryInformation\" of the compound file is damaged, and a save would "
                     "lose it");
    EXPECT_EQ(tvtest::ReadFileBytes(file), original);
    EXPECT_FALSE(book.Save(dir.path() / "elsewhere.xls", &error));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.xls"));

    const auto stream = book.StreamBytes(&error);
    ASSERT_TRUE(stream) << error;
    XlsWorkbook again;
    ASSERT_TRUE(again.LoadStream(*stream, &error)) << error;
    Check(again.GetWorksheet(0)->Grid(), {{1, 1, "t:changed"}, {300, 2, "i:-5"}, {0, 2, "t:plain"}});
}

TEST(XlsWriter, FailedSaveKeepsTheOldFile) {
    tvtest::TempDir dir;
    const auto file = dir.path() / "keep.xls";
    tvtest::WriteFileBytes(file, "old bytes");
    XlsWorkbook book;
    book.AddWorksheet(u"S")->Grid().SetInt(0, 0, 1);
    tv::platform::SetAtomicWriteFailureForTesting(true);
    EXPECT_FALSE(book.Save(file));
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(tvtest::ReadFileBytes(file), "old bytes");
}

TEST(XlsReader, RefusesWhatIsNoWorkbook) {
    XlsWorkbook book;
    std::string error;
    EXPECT_FALSE(book.LoadBytes("not a compound file at all", &error));
    EXPECT_FALSE(error.empty());
    // A BIFF8 stream cut inside a record.
    XlsWorkbook whole;
    whole.AddWorksheet(u"S")->Grid().SetText(0, 0, u"text");
    const std::string stream = whole.StreamBytes().value();
    EXPECT_TRUE(book.LoadStream(stream, &error)) << error;
    const size_t firstSheet = stream.find(std::string("\x09\x08\x10\x00\x00\x06\x10\x00", 8), 1);
    ASSERT_NE(firstSheet, std::string::npos);
    EXPECT_FALSE(book.LoadStream(stream.substr(0, firstSheet + 6), &error));
    EXPECT_EQ(book.GetTotalWorkSheets(), 0u);
    // Global records that end without their end record, here in a stray
    // byte of a record header: a save would pad the stream and read the
    // stray byte as a record, so the stream is refused as damaged.
    const std::string globals = stream.substr(0, stream.find(std::string("\x0A\x00\x00\x00", 4)));
    for (const std::string& cut : {globals, globals + '\xFC'}) {
        error.clear();
        EXPECT_FALSE(book.LoadStream(cut, &error));
        EXPECT_NE(error.find("ends before the end of its global records"), std::string::npos) << error;
    }
    // Worksheets that share records (two sheet entries at one place, or one
    // inside the global records): a change to one would change the other.
    XlsWorkbook two;
    two.AddWorksheet(u"A")->Grid().SetInt(0, 0, 1);
    two.AddWorksheet(u"B")->Grid().SetInt(0, 0, 2);
    const std::string both = two.StreamBytes().value();
    const std::string boundSheet("\x85\x00", 2);
    const size_t first = both.find(boundSheet);
    const size_t second = both.find(boundSheet, first + 1);
    ASSERT_NE(second, std::string::npos);
    std::string shared = both;
    shared.replace(second + 4, 4, both.substr(first + 4, 4));
    std::string inside = both;
    inside.replace(second + 4, 4, std::string("\0\0\0\0", 4));
    for (const std::string& bad : {shared, inside}) {
        error.clear();
        EXPECT_FALSE(book.LoadStream(bad, &error));
        EXPECT_NE(error.find("worksheets overlap"), std::string::npos) << error;
        EXPECT_EQ(book.GetTotalWorkSheets(), 0u);
    }
    EXPECT_TRUE(book.LoadStream(both, &error)) << error;
}

TEST(BiffRecords, RkNumbers) {
    struct Row {
        uint32_t rk;
        bool isInt;
        double value;
    };
    // Integers, integers times 100, and the high bits of doubles.
    const Row rows[] = {{0x00000002u | (5u << 2), true, 5},
                        {static_cast<uint32_t>(-7 << 2) | 2u, true, -7},
                        {static_cast<uint32_t>(1234 << 2) | 3u, false, 12.34},
                        {0x3FF00000u, false, 1.0},
                        {0x3FF00001u, false, 0.01}};
    for (const auto& r : rows) {
        const auto v = tv::sheets::biff::DecodeRk(r.rk);
        EXPECT_EQ(v.isInt, r.isInt) << r.rk;
        EXPECT_DOUBLE_EQ(v.number, r.value) << r.rk;
    }
}

TEST(XlsxReader, ColumnLetters) {
    EXPECT_EQ(tv::sheets::ColumnFromLetters("A"), 0);
    EXPECT_EQ(tv::sheets::ColumnFromLetters("Z"), 25);
    EXPECT_EQ(tv::sheets::ColumnFromLetters("AA"), 26);
    EXPECT_EQ(tv::sheets::ColumnFromLetters("AZ"), 51);
    EXPECT_EQ(tv::sheets::ColumnFromLetters("XFD"), 16383);
    EXPECT_EQ(tv::sheets::ColumnFromLetters("XFE"), -1);
    EXPECT_EQ(tv::sheets::ColumnFromLetters(""), -1);
}

TEST(XlsxReader, SheetCellsByType) {
    const char* xml =
        "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>"
        "<row r='2'><c r='B2' t='s'><v>1</v></c><c t='str'><f>A1</f><v>formula text</v></c>"
        "<c r='E2' t='e'><v>#REF!</v></c><c r='G2'><v> 1e3 </v></c></row>"
        "<row><c r='A3' t='inlineStr'><is><r><t>in</t></r><r><t xml:space='preserve'>line _x0041_</t></r>"
        "<rPh><t>guide</t></rPh></is></c></row>"
        "</sheetData></worksheet>";
    auto shared = std::make_shared<std::vector<std::u16string>>(std::vector<std::u16string>{u"zero", u"one"});
    SheetGrid grid(tv::sheets::kXlsxMaxRows, tv::sheets::kXlsxMaxColumns, shared);
    std::string error;
    ASSERT_TRUE(tv::sheets::ReadSheetXml(xml, &grid, &error)) << error;
    Check(grid, {{1, 1, "t:one"}, {1, 2, "t:formula text"}, {1, 4, "e:#REF!"}, {1, 6, "d:1000"},
                 {2, 0, "t:inline A"}});
    EXPECT_FALSE(tv::sheets::ReadSheetXml("<worksheet><sheetData><row>", &grid, &error));
    // A shared string the workbook does not have: the sheet is damaged.
    SheetGrid past(tv::sheets::kXlsxMaxRows, tv::sheets::kXlsxMaxColumns, shared);
    EXPECT_FALSE(tv::sheets::ReadSheetXml(
        "<worksheet><sheetData><row><c r='AB12' t='s'><v>2</v></c></row></sheetData></worksheet>", &past, &error));
    EXPECT_EQ(error, "the cell AB12 names shared string 2, but the workbook has 2 shared strings");
    SheetGrid doctype(10, 10);
    EXPECT_FALSE(tv::sheets::ReadSheetXml("<!DOCTYPE worksheet [<!ENTITY a 'x'>]><worksheet/>", &doctype, &error));
}

TEST(OpcPackage, TargetsResolveAgainstTheSourcePart) {
    using tv::sheets::OpcPackage;
    EXPECT_EQ(OpcPackage::ResolveTarget("xl/workbook.xml", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
    EXPECT_EQ(OpcPackage::ResolveTarget("xl/workbook.xml", "/xl/worksheets/s.xml"), "xl/worksheets/s.xml");
    EXPECT_EQ(OpcPackage::ResolveTarget("xl/workbook.xml", "../docProps/app.xml"), "docProps/app.xml");
    EXPECT_EQ(OpcPackage::ResolveTarget("", "xl/workbook.xml"), "xl/workbook.xml");
    EXPECT_EQ(OpcPackage::ResolveTarget("xl/workbook.xml", "../../x.xml"), "x.xml");
}

TEST(OpcPackage, RefusesWhatIsNoPackage) {
    XlsxWorkbook book;
    std::string error;
    EXPECT_FALSE(book.OpenBytes("PK\x03\x04 broken", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
