// Saving a workbook that was loaded from a file: its workbook stream is
// written again from the stream it was loaded from, record for record, and
// only what the script changed is new.
//
// A worksheet nobody changed is copied byte for byte. A changed worksheet
// keeps every record that is not a cell (column widths, merged cells,
// window settings, objects, conditional formats ...) and every cell record
// of a cell the script did not touch (formulas with their shared and array
// parts, formats, rich texts); a touched cell is written with the format
// its position had. The global records (fonts, formats, styles, names,
// the sheet list) are copied, the shared-string table keeps its strings at
// their indexes and gains the new texts at its end. Whatever cannot be
// carried over makes the rewrite fail with the reason, so that the caller
// leaves the file as it was:
//  - a changed or erased cell that belongs to a shared formula, an array
//    formula or a data table;
//  - rows deleted from a sheet whose formulas, defined names, merged
//    cells, objects or other records name cell positions;
//  - new cells in a workbook without the default cell format (XF 15);
//  - a date in a workbook that holds as many cell formats as one can.
// A date cell keeps its position's format when that shows dates, else it
// gets a twin of that format with the date format (both appended to the
// global records once); a time with a fraction of a second gets the date
// format that shows milliseconds, also in place of the date format of
// whole seconds we write.
//  - a text longer than a cell holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/biff8.h"
#include "databases/sheetgrid.h"

namespace tv::sheets {

// The format every cell written into a new sheet gets: the first cell XF
// after the fifteen style XFs, in every BIFF8 workbook.
inline constexpr uint16_t kDefaultCellXf = 15;
// The number format of the dates we write (a date serial in a cell with a
// date format stays a date for every reader), and the first format id a
// workbook defines itself (0 to 163 are built in).
inline constexpr char16_t kDateFormatText[] = u"yyyy-mm-dd hh:mm:ss";
// ... and of those with a fraction of a second: shown to the millisecond,
// the finest a number format shows (a time of whole seconds would show
// 23:59:59.6 as the next second).
inline constexpr char16_t kDateFractionFormatText[] = u"yyyy-mm-dd hh:mm:ss.000";
inline constexpr uint16_t kFirstCustomFormat = 164;
// The most XF records a save lets a workbook reach: Excel 97-2003 takes
// about 4,000 cell formats and calls more too many.
inline constexpr size_t kMaxXfCount = 4050;

// Whether number format id (text: its FORMAT record's, for an id of the
// workbook's own) shows a date or a time.
bool IsDateFormat(uint16_t id, std::u16string_view text);

// One worksheet of the workbook being saved, in workbook order.
struct RewriteSheet {
    const std::u16string* name = nullptr;
    const SheetGrid* grid = nullptr;
    int64_t sourceOffset = -1;  // of its BOF in the source; -1 for a sheet added since
};

struct RewriteResult {
    std::string stream;
    std::vector<uint32_t> offsets;  // of each sheet's BOF in the new stream
};

// The workbook stream of sheets over source (the stream they were loaded
// from). Nullopt with the reason when something cannot be carried over.
std::optional<RewriteResult> RewriteWorkbookStream(std::string_view source, const std::vector<RewriteSheet>& sheets,
                                                   std::string* error);

// The record of one cell's value (RK or NUMBER, LABELSST with sstIndex,
// BOOLERR) with format xf; nothing for an empty cell.
void AppendCellRecord(biff::RecordWriter& writer, uint32_t row, uint32_t column, uint16_t xf, const SheetCell& cell,
                      uint32_t sstIndex);

}  // namespace tv::sheets
