// The spreadsheet formats: xlsx packages made by openpyxl, XlsxWriter and
// gnumeric and xls workbooks made by xlwt and gnumeric, read as xlrd and
// openpyxl read them; xls workbooks we write, read back by python3-xlrd, by
// gnumeric's ssconvert and, where it is installed, by LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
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
    const std::string stream = whole.StreamBytes();
    EXPECT_TRUE(book.LoadStream(stream, &error)) << error;
    const size_t firstSheet = stream.find(std::string("\x09\x08\x10\x00\x00\x06\x10\x00", 8), 1);
    ASSERT_NE(firstSheet, std::string::npos);
    EXPECT_FALSE(book.LoadStream(stream.substr(0, firstSheet + 6), &error));
    EXPECT_EQ(book.GetTotalWorkSheets(), 0u);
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
        "<c r='E2' t='e'><v>#REF!</v></c><c r='F2' t='s'><v>99</v></c><c r='G2'><v> 1e3 </v></c></row>"
        "<row><c r='A3' t='inlineStr'><is><r><t>in</t></r><r><t xml:space='preserve'>line _x0041_</t></r>"
        "<rPh><t>guide</t></rPh></is></c></row>"
        "</sheetData></worksheet>";
    auto shared = std::make_shared<std::vector<std::u16string>>(std::vector<std::u16string>{u"zero", u"one"});
    SheetGrid grid(tv::sheets::kXlsxMaxRows, tv::sheets::kXlsxMaxColumns, shared);
    std::string error;
    ASSERT_TRUE(tv::sheets::ReadSheetXml(xml, &grid, &error)) << error;
    Check(grid, {{1, 1, "t:one"}, {1, 2, "t:formula text"}, {1, 4, "e:#REF!"}, {1, 5, "t:"}, {1, 6, "d:1000"},
                 {2, 0, "t:inline A"}});
    EXPECT_FALSE(tv::sheets::ReadSheetXml("<worksheet><sheetData><row>", &grid, &error));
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
