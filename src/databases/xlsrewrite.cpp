// The workbook stream of a loaded workbook written again: copied records,
// rebuilt cell tables of changed sheets, the shared strings extended.
#include "databases/xlsrewrite.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "databases/dberrors.h"
#include "platform/codepage.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace tv::sheets {

namespace {

using namespace tv::sheets::biff;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The bytes of an XF record's data, and the bit of its used-attributes byte
// (byte 9) that makes a cell XF's own number format count.
constexpr size_t kXfDataBytes = 20;
constexpr uint8_t kXfOwnNumberFormat = 0x04;
constexpr uint8_t kXfAllOwnAttributes = 0xFC;

std::string SheetLabel(const std::u16string* name) {
    return "\"" + (name ? tv::platform::Utf16ToUtf8(*name) : std::string()) + "\"";
}

// Records of worksheets that name no cell position: a sheet holding only
// these (and plain cells) can lose rows without anything pointing amiss.
bool IsPositionFree(uint16_t id) {
    switch (id) {
    case kBof:
    case kEof:
    case kIndex:
    case kDimensions:
    case kRow:
    case kDbCell:
    case kColInfo:
    case kWindow2:
    case 0x000C:  // CALCCOUNT
    case 0x000D:  // CALCMODE
    case 0x000E:  // PRECISION
    case 0x000F:  // REFMODE
    case 0x0010:  // DELTA
    case 0x0011:  // ITERATION
    case 0x0012:  // PROTECT
    case 0x0013:  // PASSWORD
    case 0x0014:  // HEADER
    case 0x0015:  // FOOTER
    case 0x0019:  // WINDOWPROTECT
    case 0x001D:  // SELECTION
    case 0x0026:  // LEFTMARGIN
    case 0x0027:  // RIGHTMARGIN
    case 0x0028:  // TOPMARGIN
    case 0x0029:  // BOTTOMMARGIN
    case 0x002A:  // PRINTHEADERS
    case 0x002B:  // PRINTGRIDLINES
    case 0x0041:  // PANE
    case 0x004D:  // PLS
    case 0x0055:  // DEFCOLWIDTH
    case 0x005F:  // SAVERECALC
    case 0x0063:  // OBJPROTECT
    case 0x0080:  // GUTS
    case 0x0081:  // WSBOOL
    case 0x0082:  // GRIDSET
    case 0x0083:  // HCENTER
    case 0x0084:  // VCENTER
    case 0x0099:  // STANDARDWIDTH
    case 0x00A0:  // SCL
    case 0x00A1:  // SETUP
    case 0x00DD:  // SCENPROTECT
    case 0x00E9:  // BITMAP (the background picture)
    case 0x00EF:  // PHONETICINFO
    case 0x01BA:  // CODENAME
    case 0x0225:  // DEFAULTROWHEIGHT
    case 0x0862:  // SHEETEXT
    case 0x0867:  // FEATHEADR (the sheet protection's options)
    case 0x089C:  // HEADERFOOTER
        return true;
    default: return false;
    }
}

// What a record that names cell positions holds, in a user's words.
std::string PositionBoundWhat(uint16_t id) {
    switch (id) {
    case 0x00E5: return DbReasonText(DbReason::BoundMerged);
    case 0x01B8: return DbReasonText(DbReason::BoundHyperlinks);
    case 0x001C:
    case 0x005D:
    case 0x00EC:
    case 0x01B6: return DbReasonText(DbReason::BoundComments);
    case 0x01B0:
    case 0x01B1:
    case 0x0879:
    case 0x087A: return DbReasonText(DbReason::BoundConditional);
    case 0x01B2:
    case 0x01BE: return DbReasonText(DbReason::BoundValidations);
    case 0x001A:
    case 0x001B: return DbReasonText(DbReason::BoundPageBreaks);
    case 0x009B:
    case 0x009D:
    case 0x009E: return DbReasonText(DbReason::BoundFilters);
    case kBof: return DbReasonText(DbReason::BoundCharts);
    default: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "0x%04X", id);
        return DbReasonText(DbReason::BoundRecords, {buf});
    }
    }
}

bool IsCellRecord(uint16_t id) {
    switch (id) {
    case kNumber:
    case kRk:
    case kLabelSst:
    case kLabel:
    case kRString:
    case kBoolErr:
    case kBlank:
    case kMulRk:
    case kMulBlank:
    case kFormula: return true;
    default: return false;
    }
}

bool IsFormulaPart(uint16_t id) { return id == kString || id == kShrFmla || id == kArray || id == kTable; }

// One cell of the source sheet.
struct SourceCell {
    uint32_t row = 0;
    uint16_t column = 0;
    uint16_t xf = 0;
    uint16_t id = 0;     // its record; kRk and kBlank also for the cells of MULRK and MULBLANK
    bool bound = false;  // part of a shared formula, an array formula or a data table
    uint32_t rk = 0;
    size_t begin = 0, end = 0;  // its records in the source (a FORMULA with what follows it)
};

struct ColumnFormat {
    uint16_t first = 0, last = 0, xf = 0;
};

// A record span of the source, or a mark where the rebuilt parts go.
struct Piece {
    enum Kind { Raw, DimensionsHere, TableHere } kind = Raw;
    size_t begin = 0, end = 0;
};

struct SheetScan {
    std::vector<Piece> pieces;  // in order, the sheet's EOF last
    std::vector<SourceCell> cells;
    std::vector<std::pair<uint32_t, std::string_view>> rows;  // ROW records (whole records) by row
    std::vector<ColumnFormat> columns;
    uint16_t firstBoundRecord = 0;  // the first record naming positions, 0 when none
};

// The cells of one cell record (a MULRK or MULBLANK holds several), added
// to scan. A FORMULA's index goes to lastFormula, so that the records that
// belong to it (its string, its shared or array part) join it.
void ScanCellRecord(const Record& rec, size_t begin, size_t end, SheetScan& scan, int64_t& lastFormula) {
    const std::string_view data = rec.Data();
    if (data.size() < 6) return;
    const uint32_t row = ReadU16(data, 0);
    const uint16_t column = ReadU16(data, 2);
    if (rec.id == kMulRk || rec.id == kMulBlank) {
        const size_t width = rec.id == kMulRk ? 6 : 2;
        const size_t count = (data.size() - 6) / width;
        for (size_t i = 0; i < count; ++i) {
            SourceCell c;
            c.row = row;
            c.column = static_cast<uint16_t>(column + i);
            c.xf = ReadU16(data, 4 + i * width);
            c.id = rec.id == kMulRk ? kRk : kBlank;
            if (rec.id == kMulRk) c.rk = ReadU32(data, 6 + i * width);
            scan.cells.push_back(c);
        }
        return;
    }
    SourceCell c;
    c.row = row;
    c.column = column;
    c.xf = ReadU16(data, 4);
    c.id = rec.id;
    c.begin = begin;
    c.end = end;
    if (rec.id == kRk) c.rk = ReadU32(data, 6);
    if (rec.id == kFormula) {
        // A cell of a shared formula, array formula or data table
        // refers to its anchor (PtgExp, PtgTbl).
        const uint16_t flags = ReadU16(data, 14);
        const uint8_t firstToken = data.size() > 22 ? static_cast<uint8_t>(data[22]) : 0;
        c.bound = (flags & 0x0008) != 0 || firstToken == 0x01 || firstToken == 0x02;
        lastFormula = static_cast<int64_t>(scan.cells.size());
    }
    scan.cells.push_back(c);
}

// Reads past a chart or object embedded in the sheet (its BOF just read)
// to its EOF; the end of that EOF goes to end. False when the stream ends
// inside it.
bool SkipEmbedded(RecordReader& reader, std::string_view source, size_t* end) {
    Record rec;
    int depth = 1;
    while (depth > 0 && reader.Next(&rec)) {
        if (rec.id == kBof) ++depth;
        if (rec.id == kEof) --depth;
        *end = rec.End(source);
    }
    return depth == 0;
}

// Marks where the rebuilt cell table and DIMENSIONS go when the sheet had
// no place for them.
void PlaceMissingMarks(std::string_view source, SheetScan& scan, bool tablePlaced) {
    if (!tablePlaced) {
        // No cell yet: the table goes after DIMENSIONS, else before the
        // window settings, else before EOF.
        auto at = std::find_if(scan.pieces.begin(), scan.pieces.end(),
                               [](const Piece& p) { return p.kind == Piece::DimensionsHere; });
        if (at != scan.pieces.end()) {
            ++at;
        } else {
            at = std::find_if(scan.pieces.begin(), scan.pieces.end(), [&](const Piece& p) {
                return p.kind == Piece::Raw && ReadU16(source, p.begin) == kWindow2;
            });
            if (at == scan.pieces.end()) at = scan.pieces.end() - 1;
        }
        scan.pieces.insert(at, Piece{Piece::TableHere, 0, 0});
    }
    if (std::none_of(scan.pieces.begin(), scan.pieces.end(),
                     [](const Piece& p) { return p.kind == Piece::DimensionsHere; })) {
        auto at = std::find_if(scan.pieces.begin(), scan.pieces.end(),
                               [](const Piece& p) { return p.kind == Piece::TableHere; });
        scan.pieces.insert(at, Piece{Piece::DimensionsHere, 0, 0});
    }
}

// The scanned cells and ROW records in position order.
void SortScan(SheetScan& scan) {
    // Of two records for one cell the later one counts, as for every reader.
    std::stable_sort(scan.cells.begin(), scan.cells.end(), [](const SourceCell& a, const SourceCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<SourceCell> unique;
    unique.reserve(scan.cells.size());
    for (const SourceCell& c : scan.cells) {
        if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column)
            unique.back() = c;
        else
            unique.push_back(c);
    }
    scan.cells = std::move(unique);
    std::stable_sort(scan.rows.begin(), scan.rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool ScanSheet(std::string_view source, size_t offset, SheetScan& scan, std::string* error) {
    const std::string damaged = DbReasonText(DbReason::WorksheetDamaged);
    RecordReader reader(source, offset);
    Record rec;
    if (!reader.Next(&rec) || rec.id != kBof) return Fail(error, damaged);
    scan.pieces.push_back(Piece{Piece::Raw, rec.offset, rec.End(source)});
    bool tablePlaced = false, ended = false;
    int64_t lastFormula = -1;
    auto placeTable = [&] {
        if (tablePlaced) return;
        scan.pieces.push_back(Piece{Piece::TableHere, 0, 0});
        tablePlaced = true;
    };
    while (reader.Next(&rec)) {
        const size_t begin = rec.offset, end = rec.End(source);
        const std::string_view data = rec.Data();
        if (rec.id == kBof) {
            // A chart or object embedded in the sheet: copied whole.
            size_t nestedEnd = end;
            if (!SkipEmbedded(reader, source, &nestedEnd)) return Fail(error, damaged);
            scan.pieces.push_back(Piece{Piece::Raw, begin, nestedEnd});
            if (!scan.firstBoundRecord) scan.firstBoundRecord = kBof;
            lastFormula = -1;
            continue;
        }
        if (rec.id == kEof) {
            scan.pieces.push_back(Piece{Piece::Raw, begin, end});
            ended = true;
            break;
        }
        if (IsFormulaPart(rec.id) && lastFormula >= 0 && scan.cells[static_cast<size_t>(lastFormula)].end == begin) {
            SourceCell& formula = scan.cells[static_cast<size_t>(lastFormula)];
            formula.end = end;
            if (rec.id != kString) formula.bound = true;
            continue;
        }
        lastFormula = -1;
        if (rec.id == kIndex || rec.id == kDbCell || rec.id == kString) continue;  // rebuilt, or belongs to nothing
        if (rec.id == kDimensions) {
            scan.pieces.push_back(Piece{Piece::DimensionsHere, 0, 0});
            continue;
        }
        if (rec.id == kRow) {
            if (data.size() >= 16) scan.rows.emplace_back(ReadU16(data, 0), source.substr(begin, end - begin));
            placeTable();
            continue;
        }
        if (IsCellRecord(rec.id)) {
            placeTable();
            ScanCellRecord(rec, begin, end, scan, lastFormula);
            continue;
        }
        if (rec.id == kColInfo && data.size() >= 8)
            scan.columns.push_back(ColumnFormat{ReadU16(data, 0), ReadU16(data, 2), ReadU16(data, 6)});
        // Page-break lists without a break name no row either.
        const bool noBreaks = (rec.id == 0x001A || rec.id == 0x001B) && ReadU16(data, 0) == 0;
        if (!IsPositionFree(rec.id) && !noBreaks && !scan.firstBoundRecord) scan.firstBoundRecord = rec.id;
        scan.pieces.push_back(Piece{Piece::Raw, begin, end});
    }
    if (!ended || reader.Damaged()) return Fail(error, damaged);
    PlaceMissingMarks(source, scan, tablePlaced);
    SortScan(scan);
    return true;
}

// The shared-string table: the source's strings at their indexes, new
// texts after them (a text that is already there as a plain string is
// used again).
class StringTable {
public:
    std::vector<SstString> strings;
    uint32_t references = 0;

    void IndexSourceStrings() {
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i].runs.empty() && strings[i].phonetic.empty())
                plain_.emplace(strings[i].text, static_cast<uint32_t>(i));
    }
    uint32_t Index(const std::u16string& text) {
        auto [it, added] = plain_.emplace(text, static_cast<uint32_t>(strings.size()));
        if (added) strings.push_back(SstString{text, {}, {}});
        return it->second;
    }

private:
    std::unordered_map<std::u16string, uint32_t> plain_;
};

// What the rewrite of one workbook knows besides the sheet.
struct BookContext {
    std::string_view source;
    StringTable sst;
    uint32_t xfCount = 0;
    bool hasNames = false;
    bool hasFormulas = false;
    // Number formats and cell formats, for the cells that get dates.
    std::vector<std::string_view> xfs;           // the data of every XF record, by index
    std::map<uint16_t, std::u16string> formats;  // FORMAT records: id -> format text
    // The formats of written dates, of whole seconds and with milliseconds,
    // once chosen: the workbook's own of that text, or one added in a FORMAT
    // record of its own.
    struct DateFormat {
        uint16_t id = 0;
        bool added = false;
    };
    DateFormat dateFormats[2];
    std::vector<std::string> addedXfs;  // XF records appended after the workbook's
    // A cell format and whether the time has a fraction -> its twin showing the date.
    std::map<std::pair<uint16_t, bool>, uint16_t> dateTwins;
};

// The text of the format of written dates (fraction: with milliseconds).
std::u16string_view DateFormatText(bool fraction) { return fraction ? kDateFractionFormatText : kDateFormatText; }

// The format id of written dates: the workbook's format of that text, else
// a new id after the workbook's own formats and those added.
uint16_t DateFormatId(BookContext& book, bool fraction) {
    BookContext::DateFormat& chosen = book.dateFormats[fraction ? 1 : 0];
    if (chosen.id) return chosen.id;
    uint16_t next = kFirstCustomFormat;
    for (const auto& [id, text] : book.formats) {
        if (text == DateFormatText(fraction)) {
            chosen.id = id;
            return id;
        }
        if (id >= next) next = static_cast<uint16_t>(id + 1);
    }
    for (const auto& other : book.dateFormats)
        if (other.added && other.id >= next) next = static_cast<uint16_t>(other.id + 1);
    chosen = {next, true};
    return next;
}

// The format a cell XF's data names, and whether it is a style XF.
uint16_t XfFormat(std::string_view xf) { return ReadU16(xf, 2); }
bool IsStyleXf(std::string_view xf) { return (ReadU16(xf, 4) & 0x0004) != 0; }

// The XF a date cell gets in place of xf: xf itself when its number format
// shows dates already, else a twin of it (font, borders, fill, alignment
// kept) whose number format is the workbook's date format, made once and
// appended to the workbook's XF records. fraction: the time has a fraction
// of a second, which our date format of whole seconds would round away: it
// gets the format with milliseconds instead (a date format of the user's
// stays as it was chosen).
bool DateXf(BookContext& book, uint16_t xf, bool fraction, uint16_t* out, std::string* error) {
    if (xf >= book.xfs.size() || book.xfs[xf].size() < kXfDataBytes) {
        if (book.xfs.size() <= kDefaultCellXf || book.xfs[kDefaultCellXf].size() < kXfDataBytes)
            return Fail(error, DbReasonText(DbReason::NoDefaultFormat));
        xf = kDefaultCellXf;
    }
    // A style XF (some writers have sixteen, so that XF 15 is one) is no
    // cell's format: its twin is a cell XF of that style.
    const bool style = IsStyleXf(book.xfs[xf]);
    const uint16_t format = XfFormat(book.xfs[xf]);
    auto known = book.formats.find(format);
    const std::u16string_view text =
        known == book.formats.end() ? std::u16string_view() : std::u16string_view(known->second);
    if (!style && IsDateFormat(format, text) && !(fraction && text == kDateFormatText)) {
        *out = xf;
        return true;
    }
    if (auto twin = book.dateTwins.find({xf, fraction}); twin != book.dateTwins.end()) {
        *out = twin->second;
        return true;
    }
    const size_t index = book.xfs.size() + book.addedXfs.size();
    if (index >= kMaxXfCount)
        return Fail(error, DbReasonText(DbReason::FormatsFull));
    const uint16_t dateFormat = DateFormatId(book, fraction);
    std::string data(book.xfs[xf].substr(0, kXfDataBytes));
    data[2] = static_cast<char>(dateFormat & 0xFF);
    data[3] = static_cast<char>(dateFormat >> 8);
    if (style) {
        // Locked and hidden as the style; the style its parent; every
        // attribute its own (copied from the style).
        const uint16_t flags = static_cast<uint16_t>((ReadU16(data, 4) & 0x0003) | (xf << 4));
        data[4] = static_cast<char>(flags & 0xFF);
        data[5] = static_cast<char>(flags >> 8);
        data[9] = static_cast<char>((data[9] & 0x03) | kXfAllOwnAttributes);
    } else {
        data[9] = static_cast<char>(data[9] | kXfOwnNumberFormat);
    }
    book.addedXfs.push_back(std::move(data));
    *out = static_cast<uint16_t>(index);
    book.dateTwins.emplace(std::make_pair(xf, fraction), *out);
    return true;
}

bool CheckText(const SheetGrid& grid, const SheetCell& cell, std::string* error) {
    if (cell.type == SheetCell::TypeText && grid.TextOf(cell).size() > kMaxTextChars)
        return Fail(error, DbReasonText(DbReason::TextTooLong, {std::to_string(grid.TextOf(cell).size()),
                                                            std::to_string(kMaxTextChars)}));
    return true;
}

uint32_t SstIndexOf(BookContext& book, const SheetGrid& grid, const SheetCell& cell) {
    if (cell.type != SheetCell::TypeText) return 0;
    ++book.sst.references;
    return book.sst.Index(grid.TextOf(cell));
}

// The cells of a row in the order they are written.
struct OutCell {
    enum Kind { Source, SourceRk, SourceBlank, Value } kind = Value;
    uint16_t column = 0;
    uint16_t xf = 0;
    const SourceCell* source = nullptr;
    const SheetCell* cell = nullptr;
};

std::string CellHeader(uint32_t row, uint32_t column, uint16_t xf) {
    std::string d;
    PutU16(d, static_cast<uint16_t>(row));
    PutU16(d, static_cast<uint16_t>(column));
    PutU16(d, xf);
    return d;
}

// Writes the cells of one row: records of the source as they were (their
// row number changed when the row moved), runs of RK numbers and of blank
// cells joined into MULRK and MULBLANK.
void WriteRowCells(RecordWriter& w, BookContext& book, const SheetGrid& grid, uint32_t row,
                   const std::vector<OutCell>& cells) {
    for (size_t i = 0; i < cells.size();) {
        const OutCell& c = cells[i];
        if (c.kind == OutCell::SourceRk || c.kind == OutCell::SourceBlank) {
            size_t j = i + 1;
            while (j < cells.size() && cells[j].kind == c.kind && cells[j].column == cells[j - 1].column + 1) ++j;
            const bool rk = c.kind == OutCell::SourceRk;
            if (j - i == 1) {
                std::string d = CellHeader(row, c.column, c.xf);
                if (rk) PutU32(d, c.source->rk);
                w.Record(rk ? kRk : kBlank, d);
            } else {
                std::string d;
                PutU16(d, static_cast<uint16_t>(row));
                PutU16(d, c.column);
                for (size_t k = i; k < j; ++k) {
                    PutU16(d, cells[k].xf);
                    if (rk) PutU32(d, cells[k].source->rk);
                }
                PutU16(d, cells[j - 1].column);
                w.Record(rk ? kMulRk : kMulBlank, d);
            }
            i = j;
            continue;
        }
        if (c.kind == OutCell::Source) {
            std::string& out = w.Bytes();
            const size_t at = out.size();
            out.append(book.source.substr(c.source->begin, c.source->end - c.source->begin));
            if (c.source->row != row) {
                out[at + 4] = static_cast<char>(row & 0xFF);
                out[at + 5] = static_cast<char>(row >> 8);
            }
            if (c.source->id == kLabelSst) ++book.sst.references;
        } else {
            AppendCellRecord(w, row, c.column, c.xf, *c.cell, SstIndexOf(book, grid, *c.cell));
        }
        ++i;
    }
}

// The format a new cell gets where the source had none: its row's, when
// the row has one, else its column's, else the default cell format.
bool DefaultXf(const BookContext& book, const SheetScan& scan, int64_t sourceRow, uint16_t column, uint16_t* xf,
               std::string* error) {
    if (sourceRow >= 0) {
        auto it = std::lower_bound(scan.rows.begin(), scan.rows.end(), static_cast<uint32_t>(sourceRow),
                                   [](const auto& r, uint32_t row) { return r.first < row; });
        if (it != scan.rows.end() && it->first == sourceRow) {
            const std::string_view data = it->second.substr(4);
            const uint16_t flags = ReadU16(data, 12);
            const uint16_t rowXf = ReadU16(data, 14) & 0x0FFF;
            if ((flags & 0x0080) && rowXf >= kDefaultCellXf && rowXf < book.xfCount) {
                *xf = rowXf;
                return true;
            }
        }
    }
    for (const ColumnFormat& f : scan.columns)
        if (column >= f.first && column <= f.last && f.xf >= kDefaultCellXf && f.xf < book.xfCount) {
            *xf = f.xf;
            return true;
        }
    if (book.xfCount <= kDefaultCellXf)
        return Fail(error, DbReasonText(DbReason::NoDefaultFormat));
    *xf = kDefaultCellXf;
    return true;
}

// Rows that move must not leave anything pointing at their old place:
// false with the reason when rows were deleted from a sheet that formulas,
// defined names or its own position-bound records could point into.
bool CheckRowsMovable(const BookContext& book, const RewriteSheet& sheet, const SheetScan& scan, std::string* error) {
    if (!sheet.grid->RowsDeleted()) return true;
    const std::string what = book.hasFormulas ? DbReasonText(DbReason::BoundFormulas)
                             : book.hasNames  ? DbReasonText(DbReason::BoundNames)
                             : scan.firstBoundRecord
                                 ? DbReasonText(DbReason::BoundOfSheet, {PositionBoundWhat(scan.firstBoundRecord)})
                                 : std::string();
    if (!what.empty()) return Fail(error, DbReasonText(DbReason::RowsDeletedBound, {SheetLabel(sheet.name), what}));
    return true;
}

// The rows written: those with cells now, with cells of the source that
// stay, and those whose ROW record (height, format) stays; ascending.
std::vector<uint32_t> RowsWritten(const SheetGrid& grid, const SheetScan& scan, bool cleared) {
    std::vector<uint32_t> rows;
    for (const auto& r : grid.Rows()) rows.push_back(r.index);
    if (!cleared)
        for (const SourceCell& c : scan.cells)
            if (const int64_t at = grid.CurrentRow(c.row); at >= 0) rows.push_back(static_cast<uint32_t>(at));
    for (const auto& r : scan.rows)
        if (const int64_t at = grid.CurrentRow(r.first); at >= 0) rows.push_back(static_cast<uint32_t>(at));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// One row as written: its ROW record of the source (empty when it had
// none) and its cells in column order.
struct OutRow {
    uint32_t index = 0;
    std::string_view rowRecord;
    std::vector<OutCell> cells;
};

// The cells' rows and columns, first and one past the last (all 0 when
// there is no cell): the sheet's DIMENSIONS.
struct CellExtent {
    uint32_t firstRow = UINT32_MAX, endRow = 0;
    uint16_t firstColumn = UINT16_MAX, endColumn = 0;

    void Add(const OutRow& row) {
        if (row.cells.empty()) return;
        firstRow = std::min(firstRow, row.index);
        endRow = std::max(endRow, row.index + 1);
        firstColumn = std::min(firstColumn, row.cells.front().column);
        endColumn = std::max<uint16_t>(endColumn, static_cast<uint16_t>(row.cells.back().column + 1));
    }
    void Finish() {
        if (firstRow == UINT32_MAX) firstRow = endRow = firstColumn = endColumn = 0;
    }
};

// The ROW record (whole) of source row sourceRow; empty when it has none.
std::string_view SourceRowRecord(const SheetScan& scan, int64_t sourceRow) {
    if (sourceRow < 0) return {};
    auto it = std::lower_bound(scan.rows.begin(), scan.rows.end(), static_cast<uint32_t>(sourceRow),
                               [](const auto& x, uint32_t row) { return x.first < row; });
    return it != scan.rows.end() && it->first == sourceRow ? it->second : std::string_view();
}

// The cells of row r (sourceRow: the source row it was, -1 for a new one)
// in column order: the grid's cells merged with the source's. A touched or
// new cell is written from the grid with the format its position had; a
// cell of the source the grid left alone is copied. False with the reason
// when a cell of a shared formula, array formula or data table would change.
bool MergeRowCells(BookContext& book, const RewriteSheet& sheet, const SheetScan& scan, uint32_t r, int64_t sourceRow,
                   bool cleared, std::vector<OutCell>& cells, std::string* error) {
    const SheetGrid& grid = *sheet.grid;
    auto from = scan.cells.end(), to = scan.cells.end();
    if (!cleared && sourceRow >= 0) {
        auto range =
            std::equal_range(scan.cells.begin(), scan.cells.end(), SourceCell{static_cast<uint32_t>(sourceRow)},
                             [](const SourceCell& a, const SourceCell& b) { return a.row < b.row; });
        from = range.first;
        to = range.second;
    }
    const SheetRow* now = grid.Row(r);
    auto cell = now ? now->cells.begin() : std::vector<SheetCell>::const_iterator();
    const auto cellEnd = now ? now->cells.end() : std::vector<SheetCell>::const_iterator();
    while (from != to || cell != cellEnd) {
        const uint32_t column =
            std::min<uint32_t>(from != to ? from->column : UINT32_MAX, cell != cellEnd ? cell->column : UINT32_MAX);
        const SourceCell* was = from != to && from->column == column ? &*from : nullptr;
        const SheetCell* is = cell != cellEnd && cell->column == column ? &*cell : nullptr;
        if (was) ++from;
        if (is) ++cell;
        OutCell o;
        o.column = static_cast<uint16_t>(column);
        if (is && (is->touched || !was)) {
            if (was && was->bound)
                return Fail(error, DbReasonText(DbReason::ChangedCellBound, {SheetLabel(sheet.name)}));
            if (!CheckText(grid, *is, error)) return false;
            o.kind = OutCell::Value;
            o.cell = is;
            if (was)
                o.xf = was->xf;
            else if (!DefaultXf(book, scan, sourceRow, o.column, &o.xf, error))
                return false;
            if (is->date && !DateXf(book, o.xf, is->fraction, &o.xf, error)) return false;
        } else if (was) {
            // A cell of the source the grid does not hold stays (blank
            // cells, a formula without its value) unless it was erased.
            if (grid.Erased(r, column)) {
                if (was->bound) return Fail(error, DbReasonText(DbReason::ErasedCellBound, {SheetLabel(sheet.name)}));
                continue;
            }
            o.source = was;
            o.xf = was->xf;
            o.kind = was->id == kRk ? OutCell::SourceRk : was->id == kBlank ? OutCell::SourceBlank : OutCell::Source;
        } else {
            continue;
        }
        cells.push_back(o);
    }
    return true;
}

// Every row the rebuilt sheet writes (with cells, or with a ROW record
// that stays), and the extent of their cells.
bool BuildRows(BookContext& book, const RewriteSheet& sheet, const SheetScan& scan, std::vector<OutRow>& outRows,
               CellExtent& extent, std::string* error) {
    const SheetGrid& grid = *sheet.grid;
    const bool cleared = grid.Cleared();
    const std::vector<uint32_t> rows = RowsWritten(grid, scan, cleared);
    outRows.reserve(rows.size());
    for (uint32_t r : rows) {
        OutRow out;
        out.index = r;
        const int64_t sourceRow = grid.OriginalRow(r);
        out.rowRecord = SourceRowRecord(scan, sourceRow);
        if (!MergeRowCells(book, sheet, scan, r, sourceRow, cleared, out.cells, error)) return false;
        extent.Add(out);
        if (!out.cells.empty() || !out.rowRecord.empty()) outRows.push_back(std::move(out));
    }
    extent.Finish();
    return true;
}

// The data of a row's ROW record: the source's (height, format) or one of
// the default height, with the row's index and the columns of its cells.
std::string RowRecordData(const OutRow& row) {
    std::string d;
    if (!row.rowRecord.empty()) {
        d = std::string(row.rowRecord.substr(4));
    } else {
        PutU16(d, 0);
        PutU16(d, 0);
        PutU16(d, 0);
        PutU16(d, 0x00FF);  // the default height
        PutU16(d, 0);
        PutU16(d, 0);
        PutU16(d, 0x0100);
        PutU16(d, kDefaultCellXf);
    }
    d[0] = static_cast<char>(row.index & 0xFF);
    d[1] = static_cast<char>(row.index >> 8);
    if (!row.cells.empty()) {
        const uint16_t first = row.cells.front().column;
        const uint16_t last = static_cast<uint16_t>(row.cells.back().column + 1);
        d[2] = static_cast<char>(first & 0xFF);
        d[3] = static_cast<char>(first >> 8);
        d[4] = static_cast<char>(last & 0xFF);
        d[5] = static_cast<char>(last >> 8);
    }
    return d;
}

// The cell table: blocks of at most 32 rows, their ROW records, then their
// cells.
void WriteCellTable(RecordWriter& w, BookContext& book, const SheetGrid& grid, const std::vector<OutRow>& outRows) {
    constexpr size_t kRowsPerBlock = 32;
    for (size_t b = 0; b < outRows.size(); b += kRowsPerBlock) {
        const size_t blockEnd = std::min(outRows.size(), b + kRowsPerBlock);
        for (size_t i = b; i < blockEnd; ++i) w.Record(kRow, RowRecordData(outRows[i]));
        for (size_t i = b; i < blockEnd; ++i) WriteRowCells(w, book, grid, outRows[i].index, outRows[i].cells);
    }
}

bool RebuildSheet(BookContext& book, const RewriteSheet& sheet, size_t offset, std::string* out, std::string* error) {
    SheetScan scan;
    if (!ScanSheet(book.source, offset, scan, error)) return false;
    if (!CheckRowsMovable(book, sheet, scan, error)) return false;
    std::vector<OutRow> outRows;
    CellExtent extent;
    if (!BuildRows(book, sheet, scan, outRows, extent, error)) return false;

    RecordWriter w;
    for (const Piece& piece : scan.pieces) {
        if (piece.kind == Piece::Raw)
            w.Bytes().append(book.source.substr(piece.begin, piece.end - piece.begin));
        else if (piece.kind == Piece::DimensionsHere)
            w.Record(kDimensions, DimensionsData(extent.firstRow, extent.endRow, extent.firstColumn, extent.endColumn));
        else
            WriteCellTable(w, book, *sheet.grid, outRows);
    }
    *out = std::move(w.Bytes());
    return true;
}

// A sheet added since the workbook was loaded.
bool WriteNewSheet(BookContext& book, const RewriteSheet& sheet, std::string* out, std::string* error) {
    const SheetGrid& grid = *sheet.grid;
    if (!grid.Rows().empty() && book.xfCount <= kDefaultCellXf)
        return Fail(error, DbReasonText(DbReason::NoDefaultFormat));
    RecordWriter w;
    w.Record(kBof, BofData(kBofWorksheet));
    const auto& rows = grid.Rows();
    w.Record(kDimensions, DimensionsData(rows.empty() ? 0 : rows.front().index, grid.RowCount(), 0,
                                         static_cast<uint16_t>(grid.ColumnCount())));
    for (const auto& row : rows)
        for (const auto& cell : row.cells) {
            if (!CheckText(grid, cell, error)) return false;
            uint16_t xf = kDefaultCellXf;
            if (cell.date && !DateXf(book, xf, cell.fraction, &xf, error)) return false;
            AppendCellRecord(w, row.index, cell.column, xf, cell, SstIndexOf(book, grid, cell));
        }
    w.Record(kWindow2, Window2Data(false));
    w.Record(kEof, {});
    *out = std::move(w.Bytes());
    return true;
}

// The end of the substream that starts at offset (its EOF included).
bool SubstreamEnd(std::string_view source, size_t offset, size_t* end, uint32_t* labels, bool* formulas) {
    RecordReader reader(source, offset);
    Record rec;
    if (!reader.Next(&rec) || rec.id != kBof) return false;
    int depth = 1;
    while (depth > 0 && reader.Next(&rec)) {
        if (rec.id == kBof) ++depth;
        if (rec.id == kEof) --depth;
        if (rec.id == kLabelSst && depth == 1) ++*labels;
        if (rec.id == kFormula) *formulas = true;
        *end = rec.End(source);
    }
    return depth == 0 && !reader.Damaged();
}

// A sheet of the sheet list: its BOUNDSHEET record and its substream.
struct Bound {
    size_t record;    // index in the globals
    uint32_t offset;  // of the sheet's BOF in source
    size_t end = 0;   // of its EOF
};

// The globals of the source and what the rewrite takes from them besides
// the book's formats and strings.
struct Globals {
    std::vector<Record> records;  // every record up to their EOF
    std::vector<Bound> bounds;
    // Where formats and XF records added for dates go: after the workbook's own.
    std::optional<size_t> lastFormat, firstXf, lastXf;
};

// Reads the globals: every record up to their EOF.
bool ReadGlobals(std::string_view source, std::vector<Record>& globals, std::string* error) {
    const std::string damaged = DbReasonText(DbReason::WorkbookDamaged);
    RecordReader reader(source);
    Record rec;
    if (!reader.Next(&rec) || rec.id != kBof) return Fail(error, damaged);
    globals.push_back(rec);
    bool ended = false;
    while (reader.Next(&rec)) {
        globals.push_back(rec);
        if (rec.id == kEof) {
            ended = true;
            break;
        }
    }
    if (!ended || reader.Damaged()) return Fail(error, damaged);
    return true;
}

// The strings of the SST record g, appended to the book's table.
bool ReadSharedStrings(const Record& g, BookContext& book, std::string* error) {
    SegmentReader in(g.segments);
    uint32_t total, unique;
    if (!in.U32(&total) || !in.U32(&unique)) return Fail(error, DbReasonText(DbReason::SharedStringsDamaged));
    for (uint32_t k = 0; k < unique; ++k) {
        SstString s;
        if (!in.RichString(&s)) return Fail(error, DbReasonText(DbReason::SharedStringsDamaged));
        book.sst.strings.push_back(std::move(s));
    }
    return true;
}

// Takes from the globals the sheet list, the cell and number formats,
// whether there are defined names, and the shared strings (of the first
// SST record).
bool ScanGlobals(Globals& globals, BookContext& book, std::string* error) {
    bool sawSst = false;
    for (size_t i = 0; i < globals.records.size(); ++i) {
        const Record& g = globals.records[i];
        switch (g.id) {
        case kBoundSheet: globals.bounds.push_back(Bound{i, ReadU32(g.Data(), 0)}); break;
        case kXf:
            ++book.xfCount;
            book.xfs.push_back(g.Data());
            if (!globals.firstXf) globals.firstXf = i;
            globals.lastXf = i;
            break;
        case kFormat: {
            SegmentReader in(g.segments);
            uint16_t id = 0;
            std::u16string text;
            if (in.U16(&id) && in.UnicodeString(&text)) book.formats[id] = std::move(text);
            globals.lastFormat = i;
            break;
        }
        case kName: book.hasNames = true; break;
        case kSst:
            if (sawSst) break;
            sawSst = true;
            if (!ReadSharedStrings(g, book, error)) return false;
            break;
        default: break;
        }
    }
    return true;
}

// The end of each sheet's substream; the LABELSST records of them all go
// to sourceLabels.
bool FindSheetEnds(std::string_view source, std::vector<Bound>& bounds, BookContext& book, uint32_t* sourceLabels,
                   std::string* error) {
    for (Bound& b : bounds) {
        uint32_t labels = 0;
        if (b.offset >= source.size() || !SubstreamEnd(source, b.offset, &b.end, &labels, &book.hasFormulas))
            return Fail(error, DbReasonText(DbReason::SheetListDamaged));
        *sourceLabels += labels;
    }
    return true;
}

// A substream of the new stream.
struct Part {
    std::string bytes;
    int64_t sheet = -1;  // index in sheets
    size_t sourceStart = 0;
    bool copied = false;
};

// Every substream in the sheet list's order: copied, rebuilt or new; the
// indexes of the new sheets go to added.
bool MakeParts(BookContext& book, const std::vector<RewriteSheet>& sheets, const std::vector<Bound>& bounds,
               uint32_t& sourceLabels, std::vector<Part>& parts, std::vector<size_t>& added, std::string* error) {
    const std::string_view source = book.source;
    for (const Bound& b : bounds) {
        Part part;
        part.sourceStart = b.offset;
        for (size_t s = 0; s < sheets.size(); ++s)
            if (sheets[s].sourceOffset == static_cast<int64_t>(b.offset)) part.sheet = static_cast<int64_t>(s);
        if (part.sheet >= 0 && sheets[static_cast<size_t>(part.sheet)].grid->Changed()) {
            uint32_t labels = 0;
            bool formulas = false;
            size_t end = 0;
            SubstreamEnd(source, b.offset, &end, &labels, &formulas);
            sourceLabels -= labels;  // counted again as the sheet is written
            if (!RebuildSheet(book, sheets[static_cast<size_t>(part.sheet)], b.offset, &part.bytes, error))
                return false;
        } else {
            part.copied = true;
            part.bytes = std::string(source.substr(b.offset, b.end - b.offset));
        }
        parts.push_back(std::move(part));
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].sourceOffset >= 0) continue;
        Part part;
        part.sheet = static_cast<int64_t>(s);
        if (!WriteNewSheet(book, sheets[s], &part.bytes, error)) return false;
        parts.push_back(std::move(part));
        added.push_back(s);
    }
    return true;
}

// The FORMAT records of the date formats the rewrite added.
void WriteDateFormats(RecordWriter& w, const BookContext& book) {
    for (int fraction = 0; fraction < 2; ++fraction) {
        if (!book.dateFormats[fraction].added) continue;
        std::string d;
        PutU16(d, book.dateFormats[fraction].id);
        const std::u16string_view text = DateFormatText(fraction != 0);
        PutU16(d, static_cast<uint16_t>(text.size()));
        PutU8(d, 0);
        PutChars(d, text, false);
        w.Record(kFormat, d);
    }
}

// The data of a TABID record with ids for the added sheets after the
// highest there.
std::string TabIdData(std::string_view data, size_t addedCount) {
    std::string d(data);
    uint16_t next = 0;
    for (size_t k = 0; k + 2 <= d.size(); k += 2) next = std::max<uint16_t>(next, ReadU16(d, k));
    for (size_t k = 0; k < addedCount; ++k) PutU16(d, ++next);
    return d;
}

// The data of the BOUNDSHEET record of an added sheet.
std::string AddedBoundSheetData(const std::u16string& sheetName) {
    std::string d;
    PutU32(d, 0);  // its offset, filled in once the parts are placed
    PutU8(d, 0);   // visible
    PutU8(d, 0);   // worksheet
    const std::u16string_view name = std::u16string_view(sheetName).substr(0, 255);
    const bool wide = !IsCompressible(name);
    PutU8(d, static_cast<uint8_t>(name.size()));
    PutU8(d, wide ? 1 : 0);
    PutChars(d, name, wide);
    return d;
}

// Writes the globals: copied, with the shared strings extended, the
// formats and BOUNDSHEET records of the rewrite added after the workbook's
// own. The positions of the sheet offsets in BOUNDSHEET records, one per
// part, are returned to be filled in once the parts' places are known.
std::vector<size_t> WriteGlobals(RecordWriter& w, BookContext& book, const Globals& globals,
                                 const std::vector<RewriteSheet>& sheets, const std::vector<size_t>& added) {
    const std::string_view source = book.source;
    std::vector<size_t> offsetFields;
    const size_t lastBound = globals.bounds.empty() ? globals.records.size() - 2 : globals.bounds.back().record;
    bool sstWritten = false;
    auto writeSst = [&] {
        std::string extSst;
        WriteSst(w, book.sst.strings, book.sst.references, &extSst);
        w.Record(kExtSst, extSst);
        sstWritten = true;
    };
    const uint16_t sheetCount = static_cast<uint16_t>(globals.bounds.size() + added.size());
    const bool dateFormatAdded = book.dateFormats[0].added || book.dateFormats[1].added;
    const std::optional<size_t>&lastFormat = globals.lastFormat, &firstXf = globals.firstXf, &lastXf = globals.lastXf;
    for (size_t i = 0; i < globals.records.size(); ++i) {
        const Record& g = globals.records[i];
        const std::string_view bytes = source.substr(g.offset, g.End(source) - g.offset);
        if (dateFormatAdded && !lastFormat && firstXf && i == *firstXf) WriteDateFormats(w, book);
        switch (g.id) {
        case kBoundSheet:
            offsetFields.push_back(w.Position() + 4);
            w.Bytes().append(bytes);
            break;
        case kSst:
            if (!sstWritten) writeSst();
            break;
        case kExtSst:
            break;
        case kRecalcId:
            // Dropped: the program that opens the file recalculates the
            // formulas over the changed cells.
            break;
        case kSupBook:
            // The workbook's reference to itself counts its sheets.
            if (g.Data().size() == 4 && ReadU16(g.Data(), 2) == 0x0401) {
                std::string d;
                PutU16(d, sheetCount);
                PutU16(d, 0x0401);
                w.Record(kSupBook, d);
            } else {
                w.Bytes().append(bytes);
            }
            break;
        case kTabId: w.Record(kTabId, TabIdData(g.Data(), added.size())); break;
        case kEof:
            if (!sstWritten && !book.sst.strings.empty()) writeSst();
            w.Bytes().append(bytes);
            break;
        default: w.Bytes().append(bytes); break;
        }
        if (dateFormatAdded && lastFormat && i == *lastFormat) WriteDateFormats(w, book);
        if (lastXf && i == *lastXf)
            for (const std::string& xf : book.addedXfs) w.Record(kXf, xf);
        if (i == lastBound) {
            for (size_t s : added) {
                const std::string d = AddedBoundSheetData(*sheets[s].name);
                offsetFields.push_back(w.Position() + 4);
                w.Record(kBoundSheet, d);
            }
        }
    }
    return offsetFields;
}

// INDEX records hold stream positions: in a copied sheet (bytes, which
// began at sourceStart in the source and begin at start now) they move
// with the sheet.
void MoveIndexPositions(std::string& bytes, size_t sourceStart, size_t start) {
    RecordReader in(bytes);
    Record r;
    int depth = 0;
    while (in.Next(&r)) {
        if (r.id == kBof) ++depth;
        if (r.id == kEof) --depth;
        if (r.id != kIndex || depth != 1) continue;
        const size_t data = r.offset + 4;
        const size_t size = r.Data().size();
        // After the reserved word and the row range: the position of
        // DEFCOLWIDTH, then those of the DBCELL records.
        for (size_t k = 12; k + 4 <= size; k += 4) {
            const uint32_t old = ReadU32(bytes, data + k);
            if (old == 0 || old < sourceStart) continue;
            const uint32_t moved = static_cast<uint32_t>(old - sourceStart + start);
            for (int b = 0; b < 4; ++b) bytes[data + k + b] = static_cast<char>(moved >> (8 * b) & 0xFF);
        }
    }
}

}  // namespace

bool IsDateFormat(uint16_t id, std::u16string_view text) {
    // The built-in formats of dates and times (those of East Asian
    // calendars among them).
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (id < kFirstCustomFormat) return false;
    // A format of its own shows a date or time when a code of day, month,
    // year, hour or second stands outside quoted texts, escaped
    // characters and bracketed colours and conditions ([h], [mm] and [ss]
    // are elapsed times).
    bool code = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"') {
            const size_t close = text.find(u'"', i + 1);
            if (close == std::u16string_view::npos) break;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;  // the next character stands for itself (or fills)
        } else if (c == u'[') {
            const size_t close = text.find(u']', i + 1);
            if (close == std::u16string_view::npos) break;
            const std::u16string_view inside = text.substr(i + 1, close - i - 1);
            if (!inside.empty() && inside.find_first_not_of(u"hHmMsS") == std::u16string_view::npos) code = true;
            i = close;
        } else if (c == u'd' || c == u'D' || c == u'm' || c == u'M' || c == u'y' || c == u'Y' || c == u'h' ||
                   c == u'H' || c == u's' || c == u'S') {
            code = true;
        } else if ((c == u'G' || c == u'g') && text.substr(i).size() >= 7) {
            // "General" holds none of them as codes.
            std::u16string word(text.substr(i, 7));
            for (auto& ch : word) ch = static_cast<char16_t>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
            if (word == u"general") i += 6;
        } else if (c == u';') {
            break;  // the first section tells
        }
    }
    return code;
}

void AppendCellRecord(RecordWriter& w, uint32_t row, uint32_t column, uint16_t xf, const SheetCell& cell,
                      uint32_t sstIndex) {
    std::string d = CellHeader(row, column, xf);
    switch (cell.type) {
    case SheetCell::TypeInt: {
        uint32_t rk;
        if (EncodeRkInt(cell.intValue, &rk)) {
            PutU32(d, rk);
            w.Record(kRk, d);
        } else {
            PutF64(d, cell.intValue);
            w.Record(kNumber, d);
        }
        break;
    }
    case SheetCell::TypeDouble:
        PutF64(d, cell.number);
        w.Record(kNumber, d);
        break;
    case SheetCell::TypeText:
        PutU32(d, sstIndex);
        w.Record(kLabelSst, d);
        break;
    case SheetCell::TypeBool:
    case SheetCell::TypeError:
        PutU8(d, cell.code);
        PutU8(d, cell.type == SheetCell::TypeError ? 1 : 0);
        w.Record(kBoolErr, d);
        break;
    default: break;
    }
}

std::optional<RewriteResult> RewriteWorkbookStream(std::string_view source, const std::vector<RewriteSheet>& sheets,
                                                   std::string* error) {
    // Nothing changed and nothing added: the stream as it was.
    const bool changed = std::any_of(sheets.begin(), sheets.end(),
                                     [](const RewriteSheet& s) { return s.sourceOffset < 0 || s.grid->Changed(); });
    if (!changed) {
        RewriteResult same;
        same.stream = std::string(source);
        for (const RewriteSheet& s : sheets) same.offsets.push_back(static_cast<uint32_t>(s.sourceOffset));
        return same;
    }

    BookContext book;
    book.source = source;
    Globals globals;
    if (!ReadGlobals(source, globals.records, error) || !ScanGlobals(globals, book, error)) return std::nullopt;
    book.sst.IndexSourceStrings();
    uint32_t sourceLabels = 0;
    if (!FindSheetEnds(source, globals.bounds, book, &sourceLabels, error)) return std::nullopt;
    std::vector<Part> parts;
    std::vector<size_t> added;
    if (!MakeParts(book, sheets, globals.bounds, sourceLabels, parts, added, error)) return std::nullopt;
    book.sst.references += sourceLabels;

    // The globals, then the parts, each sheet's offset filled in as its
    // place is known.
    RecordWriter w;
    const std::vector<size_t> offsetFields = WriteGlobals(w, book, globals, sheets, added);
    RewriteResult result;
    result.offsets.assign(sheets.size(), 0);
    for (size_t p = 0; p < parts.size(); ++p) {
        Part& part = parts[p];
        const size_t start = w.Position();
        w.PatchU32(offsetFields[p], static_cast<uint32_t>(start));
        if (part.sheet >= 0) result.offsets[static_cast<size_t>(part.sheet)] = static_cast<uint32_t>(start);
        if (part.copied) MoveIndexPositions(part.bytes, part.sourceStart, start);
        w.Bytes().append(part.bytes);
    }
    result.stream = std::move(w.Bytes());
    return result;
}

}  // namespace tv::sheets
