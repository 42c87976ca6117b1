// Fuzz target for the spreadsheet readers. The first byte picks the reader:
//   0  an xls compound file        1  a BIFF8 workbook stream
//   2  an xlsx package             3  a worksheet part and a shared-string part
// An xls workbook that is accepted must write back to a file that reads
// back to the same workbook stream (one that came in a compound file may
// refuse with the reason, when an entry beside its workbook stream is
// damaged), and, with a cell changed, either to a workbook that holds the
// change or to a refusal; every sheet of an
// accepted xlsx package is read, and every cell of what was read is
// visited.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "databases/sheetgrid.h"
#include "databases/xlsworkbook.h"
#include "databases/xlsxreader.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

std::u16string Text(double v) { return v == 0 ? u"0" : u"x"; }

void Visit(const tv::sheets::SheetGrid& grid) {
    size_t total = 0;
    for (const auto& row : grid.Rows())
        for (const auto& cell : row.cells) total += grid.DisplayText(cell, Text).size();
    if (grid.RowCount() > grid.MaxRows() || grid.ColumnCount() > grid.MaxColumns()) Fail();
    (void)total;
}

void CheckXls(tv::sheets::XlsWorkbook& book, bool inCompoundFile) {
    for (size_t i = 0; i < book.GetTotalWorkSheets(); ++i) Visit(book.GetWorksheet(i)->Grid());
    const auto stream = book.StreamBytes();
    if (!stream) Fail();
    std::string refused;
    auto file = book.FileBytes(&refused);
    if (!file) {
        // The other entries of the compound file are copied: a damaged one
        // refuses the save. A workbook from a stream alone always writes.
        if (!inCompoundFile || refused.empty()) Fail();
        return;
    }
    tv::sheets::XlsWorkbook again;
    if (!again.LoadBytes(*file)) Fail();
    const auto streamAgain = again.StreamBytes();
    // The written stream is padded to a whole big block.
    if (!streamAgain || streamAgain->compare(0, stream->size(), *stream) != 0) Fail();
    if (again.GetTotalWorkSheets() == 0) return;
    // A changed cell is written, or the save says why it cannot be.
    tv::sheets::SheetGrid& grid = again.GetWorksheet(0)->Grid();
    grid.SetText(1, 1, u"changed");
    grid.SetInt(300, 2, -5);
    std::string why;
    auto changed = again.StreamBytes(&why);
    if (!changed) {
        if (why.empty()) Fail();
        return;
    }
    tv::sheets::XlsWorkbook third;
    if (!third.LoadStream(*changed)) Fail();
    const tv::sheets::SheetGrid& got = third.GetWorksheet(0)->Grid();
    const auto* text = got.Cell(1, 1);
    const auto* number = got.Cell(300, 2);
    if (!text || got.TextOf(*text) != u"changed" || !number || number->intValue != -5) Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
        case 0: {
            tv::sheets::XlsWorkbook book;
            if (book.LoadBytes(bytes)) CheckXls(book, true);
            else if (book.GetTotalWorkSheets() != 0) Fail();
            break;
        }
        case 1: {
            tv::sheets::XlsWorkbook book;
            if (book.LoadStream(bytes)) CheckXls(book, false);
            else if (book.GetTotalWorkSheets() != 0) Fail();
            break;
        }
        case 2: {
            tv::sheets::XlsxWorkbook book;
            if (!book.OpenBytes(bytes)) break;
            for (size_t i = 0; i < book.SheetNames().size(); ++i)
                if (auto grid = book.ReadSheet(i)) Visit(*grid);
            break;
        }
        default: {
            // The two parts, split at the first zero byte.
            const size_t split = bytes.find('\0');
            auto shared = std::make_shared<std::vector<std::u16string>>();
            tv::sheets::ReadSharedStrings(bytes.substr(split == std::string_view::npos ? bytes.size() : split + 1),
                                          shared.get());
            tv::sheets::SheetGrid grid(tv::sheets::kXlsxMaxRows, tv::sheets::kXlsxMaxColumns, shared);
            tv::sheets::ReadSheetXml(bytes.substr(0, split), &grid);
            Visit(grid);
            break;
        }
    }
    return 0;
}
