// Spreadsheet connections and their sheets.
#include "databases/spreadsheettable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "databases/biff8.h"
#include "databases/datastructure.h"
#include "databases/dberrors.h"
#include "databases/dbtablehandle.h"
#include "databases/refusedrows.h"
#include "databases/xlsworkbook.h"
#include "databases/xlsxreader.h"
#include "foundation/globfunctions.h"
#include "platform/codepage.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

using tv::sheets::SheetCell;
using tv::sheets::SheetGrid;
using tv::sheets::SheetRow;

using SheetCells = std::vector<SheetCell>;

// The workbook of a connection; its tables hold it weakly and die with it.
struct SpreadsheetBook {
    bool xlsx = false;
    std::filesystem::path path;
    tv::sheets::XlsWorkbook xls;
    tv::sheets::XlsxWorkbook xlsxBook;
    // xlsx sheets, each read once when first opened.
    std::vector<std::shared_ptr<const SheetGrid>> xlsxSheets;
    // Per xls sheet changed since the last save: its rows with a value the
    // sheet refused (one for every table open on the sheet).
    std::map<tv::sheets::XlsWorksheet*, tv::databases::RefusedRows<SheetCells>> refused;
    // The open tables of xls sheets: a row a save drops moves their cursors.
    std::vector<SpreadsheetTableItem*> items;

    // The refused rows of a sheet; made before the sheet's first change since
    // the last save, when its rows are those of the file.
    tv::databases::RefusedRows<SheetCells>& RefusedOf(tv::sheets::XlsWorksheet* sheet) {
        auto [at, fresh] = refused.try_emplace(sheet);
        if (fresh) at->second.Reset(sheet->GetTotalRows());
        return at->second;
    }
};

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The largest integer every double holds exactly; larger 64-bit integers
// are written as their decimal text, which reads back exactly.
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// Why nothing of an xlsx workbook changes: its package is read, never
// written, so a change could only be lost at the end of the run.
std::string ReadOnlyWorkbook() { return DbReasonText(DbReason::ReadOnlyWorkbook); }

std::string NoSheet(std::u16string_view name) {
    return DbReasonText(DbReason::NoSheet, {tv::platform::Utf16ToUtf8(std::u16string(name))});
}

bool HasXlsxExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xlsx";
}

std::u16string Decimal(uint64_t magnitude, bool negative) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    std::u16string text(buf, r.ptr);
    if (negative) text.insert(text.begin(), u'-');
    return text;
}

std::u16string XlsNumberText(double v) { return DoubleToWString(v).value_or(std::u16string()); }

std::u16string XlsxNumberText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::u16string(buf, r.ptr);
}

// A cell's value as text, as a row of texts gives it: a date serial as the
// date-time it stands for (as the viewer shows a server's date-time).
std::u16string CellText(const SheetGrid& grid, const SheetCell& cell, bool xlsx, bool date1904) {
    if (cell.date && cell.type == SheetCell::TypeDouble)
        if (const auto when = DateOfWorkbookSerial(cell.number, date1904))
            return tv::databases::FieldText(tv::databases::DbValue{*when});
    return grid.DisplayText(cell, xlsx ? XlsxNumberText : XlsNumberText);
}

// A position the grid refused: past the last row or column of an xls sheet.
bool Placed(bool set, uint32_t row, uint32_t column, std::string* why) {
    if (set) return true;
    std::string text = "row ";
    text += std::to_string(row + 1);
    text += ", column ";
    text += std::to_string(column + 1);
    text += " lies outside an xls sheet (";
    text += std::to_string(tv::sheets::kXlsMaxRows);
    text += " rows, ";
    text += std::to_string(tv::sheets::kXlsMaxColumns);
    text += " columns)";
    return Fail(why, text);
}

bool SetLongText(SheetGrid& grid, uint32_t row, uint32_t column, std::u16string text, std::string* why) {
    // A cell holds at most 32767 characters: a longer text is refused
    // rather than cut.
    if (text.size() > tv::sheets::biff::kMaxTextChars) {
        return Fail(why, DbReasonText(DbReason::TextTooLong, {std::to_string(text.size()),
                                                             std::to_string(tv::sheets::biff::kMaxTextChars)}));
    }
    return Placed(grid.SetText(row, column, std::move(text)), row, column, why);
}

// Days from a workbook's day 0 to 1 January 1970: 30 December 1899, or 1
// January 1904 in the 1904 date system.
constexpr int64_t kUnixDay1900 = 25569;
constexpr int64_t kUnixDay1904 = 24107;
constexpr int64_t kSecondsPerDay = 86400;
// The dates a serial shows as themselves: from 1 March 1900 (the 1900
// system counts a 29 February 1900 that never was, so earlier serials are
// a day off in Excel and not in LibreOffice) or from 1 January 1904, to 31
// December 9999, the last day of both.
constexpr int64_t kFirstSerial1900 = 61;
constexpr int64_t kFirstSerial1904 = 0;
constexpr int64_t kEndSerial1900 = 2958466;  // 1 January 10000
constexpr double kMicrosPerDay = 86400e6;
constexpr int64_t kMicrosInDay = 86400000000;
// The last second a serial shows: 9999-12-31 23:59:59 (UTC seconds since
// 1970). Readers show a serial rounded to the second of its date format,
// after rounding it to the millisecond: a time from half a second past it
// on would read as 1 January 10000, which no workbook shows. The last
// moment written is the serial nearest 23:59:59.499, the last millisecond
// every reader shows as that second (see LastShownMicros).
constexpr int64_t kLastShownSecond = (kEndSerial1900 - kUnixDay1900) * kSecondsPerDay - 1;
constexpr int64_t kLastShownTarget = 499000;

// The double nearest day + micros / kMicrosInDay (micros of the day, from
// 0 to a day), rounded once: the serial of a moment to the microsecond,
// which reads back as that microsecond wherever a serial holds it.
double NearestSerial(int64_t day, int64_t micros) {
    const auto d = static_cast<double>(kMicrosInDay);
    // Day 0 (the 1904 system's first): one division of exact numbers.
    if (day == 0) return static_cast<double>(micros) / d;
    const double guess = static_cast<double>(day) + static_cast<double>(micros) / d;
    // The guess is off by a unit of the last place at most: of it and its
    // neighbours, the one nearest the exact value, measured exactly in
    // units of 2^-s / kMicrosInDay (a candidate less the day is exact, and
    // a whole number of the smallest candidate's last place).
    const double candidates[3] = {std::nextafter(guess, 0.0), guess, std::nextafter(guess, INFINITY)};
    const int s = 52 - std::ilogb(candidates[0]);
    const __int128 target = static_cast<__int128>(micros) << s;
    double best = guess;
    __int128 bestError = -1;
    for (double c : candidates) {
        const auto places = static_cast<int64_t>(std::ldexp(c - static_cast<double>(day), s));
        __int128 error = static_cast<__int128>(places) * kMicrosInDay - target;
        if (error < 0) error = -error;
        if (bestError < 0 || error < bestError) {
            best = c;
            bestError = error;
        }
    }
    return best;
}

// The moments of one serial lie within this many microseconds of each
// other at most: a serial of 31 December 9999, the last day, holds the time
// to some 40 microseconds (its last bit is 2^-31 of a day).
constexpr int64_t kMaxSerialSpreadMicros = 64;

// The microseconds of the day (from 0) that a serial of day stands for: of
// the moments whose nearest serial it is, the roundest (a whole second
// before a whole millisecond, before a tenth of one, ...), and of those the
// nearest. From the year 2079 on a serial holds the time to more than a
// microsecond, so that several moments share it: read to the nearest
// microsecond alone, the serial of 23:59:59 of 31 December 9999 would read
// as 23:59:59.000005. A serial no moment has as its nearest (another
// program's) reads to the nearest microsecond.
int64_t MicrosOfSerial(int64_t day, double serial) {
    const double exact = (serial - static_cast<double>(day)) * kMicrosPerDay;
    const int64_t nearest = std::llround(exact);
    if (nearest < 0 || nearest >= kMicrosInDay || NearestSerial(day, nearest) != serial) return nearest;
    int64_t low = nearest, high = nearest;
    while (low > 0 && nearest - low < kMaxSerialSpreadMicros && NearestSerial(day, low - 1) == serial) --low;
    while (high + 1 < kMicrosInDay && high - nearest < kMaxSerialSpreadMicros && NearestSerial(day, high + 1) == serial)
        ++high;
    for (int64_t unit = 1000000; unit > 1; unit /= 10) {
        const int64_t below = nearest / unit * unit, above = below + unit;
        const bool belowShares = below >= low, aboveShares = above <= high;
        if (belowShares &&
            (!aboveShares || exact - static_cast<double>(below) <= static_cast<double>(above) - exact))
            return below;
        if (aboveShares) return above;
    }
    return nearest;
}

// The microseconds of the last moment written into a workbook (of 31
// December 9999, after 23:59:59): those the serial nearest 23:59:59.499
// reads back as, so that what the note says was stored is what the cell
// gives back.
int32_t LastShownMicros(bool date1904) {
    const int64_t day = kEndSerial1900 - 1 - (date1904 ? kUnixDay1900 - kUnixDay1904 : 0);
    const double serial = NearestSerial(day, 86399 * int64_t{1000000} + kLastShownTarget);
    return static_cast<int32_t>(MicrosOfSerial(day, serial) - 86399 * int64_t{1000000});
}

// The first day of a workbook's date system, as scripts write a date.
std::string FirstDateText(bool date1904) { return date1904 ? "01.01.1904" : "01.03.1900"; }

}  // namespace

std::optional<double> WorkbookDateSerial(int64_t seconds, bool date1904) {
    return WorkbookDateSerial(seconds, 0, date1904);
}

std::optional<double> WorkbookDateSerial(int64_t seconds, int32_t micros, bool date1904) {
    const int64_t unixDay = date1904 ? kUnixDay1904 : kUnixDay1900;
    const int64_t first = date1904 ? kFirstSerial1904 : kFirstSerial1900;
    const int64_t end = kEndSerial1900 - (kUnixDay1900 - unixDay);
    // Bounds checked before the sum, which then cannot overflow.
    if (seconds < (first - unixDay) * kSecondsPerDay || seconds >= (end - unixDay) * kSecondsPerDay)
        return std::nullopt;
    const int64_t sinceDayZero = seconds + unixDay * kSecondsPerDay;
    return NearestSerial(sinceDayZero / kSecondsPerDay,
                         sinceDayZero % kSecondsPerDay * int64_t{1000000} + std::clamp<int32_t>(micros, 0, 999999));
}

std::optional<tv::databases::DbDateTime> DateOfWorkbookSerial(double serial, bool date1904) {
    const int64_t unixDay = date1904 ? kUnixDay1904 : kUnixDay1900;
    const int64_t first = date1904 ? kFirstSerial1904 : kFirstSerial1900;
    const int64_t end = kEndSerial1900 - (kUnixDay1900 - unixDay);
    if (!(serial >= static_cast<double>(first) && serial < static_cast<double>(end))) return std::nullopt;
    // The day, then the time of day from the fraction (exact in a double),
    // rounded to the microsecond.
    const auto day = static_cast<int64_t>(std::floor(serial));
    int64_t micros = MicrosOfSerial(day, serial);
    int64_t seconds = (day - unixDay) * kSecondsPerDay + micros / 1000000;
    micros %= 1000000;
    if (seconds > kLastShownSecond) return tv::databases::DbDateTime{kLastShownSecond, 999999};
    return tv::databases::DbDateTime{seconds, static_cast<int32_t>(micros)};
}

namespace {

// The serial of a date-time written with the fraction micros, as the
// cell's format shows it: the format shows the time to the millisecond and
// rounds, so a time whose serial reads back from .9995 of its second on
// would show the next second (the next year on 31 December). Such a time
// keeps the millisecond .999 of its own second, and note (optional) says
// what was stored.
double ShownSerial(const tv::databases::DbDateTime& t, int32_t micros, bool date1904, std::string* note) {
    using namespace tv::databases;
    constexpr int32_t kRoundsUp = 999500, kLastMillisecond = 999000;
    const double serial = *WorkbookDateSerial(t.seconds, micros, date1904);
    const auto back = DateOfWorkbookSerial(serial, date1904);
    if (micros == 0 || (back && back->seconds == t.seconds && back->micros < kRoundsUp)) return serial;
    const double kept = *WorkbookDateSerial(t.seconds, kLastMillisecond, date1904);
    if (const auto stored = DateOfWorkbookSerial(kept, date1904); note && stored)
        *note = DbReasonText(DbReason::XlsNextSecond, {DateTimeValueText(t.seconds, t.micros),
                                                       DateTimeValueText(stored->seconds, stored->micros)});
    return kept;
}

// Writes one value into an xls cell: booleans and small integers as
// themselves, 64-bit integers as numbers while a double holds them exactly
// (else as their decimal text), doubles, texts, date-times as date serials
// with a date format (their text when no serial shows them), and the
// objects of scripts as their texts. date1904: the workbook's date system.
// why (optional) receives the reason of a refusal.
bool SetCell(SheetGrid& grid, uint32_t row, uint32_t column, const tv::databases::DbValue& v, bool date1904,
             std::string* why = nullptr, std::string* note = nullptr) {
    using namespace tv::databases;
    auto wide = [&](uint64_t magnitude, bool negative) {
        if (magnitude <= static_cast<uint64_t>(kExactDoubleLimit)) {
            const double d = static_cast<double>(magnitude);
            return grid.SetDouble(row, column, negative ? -d : d);
        }
        return grid.SetText(row, column, Decimal(magnitude, negative));
    };
    if (const auto* b = std::get_if<bool>(&v)) return Placed(grid.SetBool(row, column, *b), row, column, why);
    if (const auto* x = std::get_if<uint8_t>(&v)) return Placed(grid.SetInt(row, column, *x), row, column, why);
    if (const auto* x = std::get_if<int16_t>(&v)) return Placed(grid.SetInt(row, column, *x), row, column, why);
    if (const auto* x = std::get_if<int32_t>(&v)) return Placed(grid.SetInt(row, column, *x), row, column, why);
    if (const auto* x = std::get_if<int64_t>(&v))
        return Placed(wide(*x < 0 ? 0 - static_cast<uint64_t>(*x) : static_cast<uint64_t>(*x), *x < 0), row, column,
                      why);
    if (const auto* x = std::get_if<uint64_t>(&v)) return Placed(wide(*x, false), row, column, why);
    if (const auto* x = std::get_if<double>(&v)) return Placed(grid.SetDouble(row, column, *x), row, column, why);
    if (const auto* t = std::get_if<DbDateTime>(&v)) {
        // A date the workbook's date system does not show is refused: as a
        // text it would be no date to any reader, and a serial of it would
        // show another day.
        if (!WorkbookDateSerial(t->seconds, date1904))
            return Fail(why, DbReasonText(DbReason::XlsDateOutside,
                                          {FirstDateText(date1904), DateTimeValueText(t->seconds, t->micros)}));
        int32_t micros = t->micros;
        if (const int32_t last = LastShownMicros(date1904); t->seconds == kLastShownSecond && micros > last) {
            if (note)
                *note = DbReasonText(DbReason::XlsLastSecond, {DateTimeValueText(t->seconds, t->micros),
                                                               DateTimeValueText(t->seconds, last)});
            micros = last;
        }
        // A server's fraction of a second goes into the serial as a fraction
        // of a day, and into the cell's format as milliseconds: a format of
        // whole seconds would show 23:59:59.6 as the next second.
        const double serial = ShownSerial(*t, micros, date1904, note);
        // From the year 2079 on a serial holds the time to more than a
        // microsecond: a moment it does not hold is stored as the nearest
        // one it does, and said.
        const auto stored = DateOfWorkbookSerial(serial, date1904);
        if (stored && (stored->seconds != t->seconds || stored->micros != micros)) {
            if (note && note->empty())
                *note = DbReasonText(DbReason::XlsTimeMoved, {DateTimeValueText(t->seconds, t->micros),
                                                              DateTimeValueText(stored->seconds, stored->micros)});
            micros = stored->micros;
        }
        return Placed(grid.SetDate(row, column, serial, micros != 0), row, column, why);
    }
    if (auto text = WrittenText(v)) return SetLongText(grid, row, column, std::move(*text), why);
    return Fail(why, DbReasonText(DbReason::NoCellForm));
}

// Before a save: each row of an xls sheet that holds a value the sheet
// refused goes back to what the file holds (a row added since goes, and the
// open tables' cursors follow); failures receives a text for each value.
void DropRefusedRows(SpreadsheetBook& book, std::vector<std::string>* failures) {
    for (auto& [sheet, rows] : book.refused) {
        SheetGrid& grid = sheet->Grid();
        const std::string table = tv::platform::FromWide(sheet->Name());
        auto refusals = rows.Take();
        for (const auto& refusal : refusals) {
            // Named by what the file holds of it (an added row by what it holds now).
            const SheetRow* now = grid.Row(refusal.row);
            const SheetCells& cells = refusal.added ? (now ? now->cells : refusal.before) : refusal.before;
            std::vector<std::pair<std::string, std::u16string>> shown;
            for (const SheetCell& cell : cells) {
                if (cell.type == SheetCell::TypeEmpty) continue;
                const SheetCell* title = grid.Cell(0, cell.column);
                std::string name = title ? tv::platform::FromWide(grid.DisplayText(*title, XlsNumberText)) : "";
                if (name.empty()) name = std::to_string(cell.column);
                shown.emplace_back(std::move(name), CellText(grid, cell, false, book.xls.Date1904()));
            }
            for (const auto& [column, reason] : refusal.reasons)
                failures->push_back(tv::databases::RefusedRowText(refusal.row, shown, table, reason));
        }
        for (auto refusal = refusals.rbegin(); refusal != refusals.rend(); ++refusal) {
            if (!refusal->added) {
                grid.RestoreRow(refusal->row, refusal->before);
                continue;
            }
            grid.RemoveAddedRow(refusal->row);
            rows.RowDeleted(refusal->row);
            for (SpreadsheetTableItem* item : book.items) item->SheetRowDropped(sheet, refusal->row);
        }
    }
}

// Saves an xls workbook without the rows that hold a refused value; the
// answer as SaveAnswer gives it.
bool SaveBook(SpreadsheetBook& book, std::vector<std::string>* failures, std::string* error) {
    failures->clear();
    DropRefusedRows(book, failures);
    std::string why;
    const bool written = book.xls.Save(book.path, &why);
    // What the file holds now is where the next changes start from.
    if (written) book.refused.clear();
    return tv::databases::SaveAnswer(written, why, failures, error);
}

}  // namespace

// ---------------------------------------------------------------------------
// SpreadsheetConnection

std::unique_ptr<SpreadsheetConnection> SpreadsheetConnection::Open(const DbConnectionSettings& settings,
                                                                   std::string* error) {
    auto book = std::make_shared<SpreadsheetBook>();
    book->path = std::filesystem::path(tv::platform::Utf16ToUtf8(settings.database));
    if (book->path.empty()) {
        Fail(error, DbReasonText(DbReason::NoSpreadsheetFile));
        return nullptr;
    }
    book->xlsx = HasXlsxExtension(book->path);
    const bool opened = book->xlsx ? book->xlsxBook.Open(book->path, error) : book->xls.Load(book->path, error);
    if (!opened) return nullptr;
    if (book->xlsx) book->xlsxSheets.resize(book->xlsxBook.SheetNames().size());
    std::unique_ptr<SpreadsheetConnection> connection(new SpreadsheetConnection());
    connection->book_ = std::move(book);
    return connection;
}

SpreadsheetConnection::~SpreadsheetConnection() = default;

bool SpreadsheetConnection::IsXlsx() const { return book_ && book_->xlsx; }

std::vector<std::u16string> SpreadsheetConnection::TableNames() const {
    std::vector<std::u16string> names;
    if (!book_) return names;
    if (book_->xlsx) return book_->xlsxBook.SheetNames();
    for (size_t i = 0; i < book_->xls.GetTotalWorkSheets(); ++i) names.push_back(book_->xls.GetSheetName(i));
    return names;
}

bool SpreadsheetConnection::Disconnect() {
    // An xls workbook is closed (changes not saved are dropped); the tables
    // opened on it are dead from now on.
    book_.reset();
    return true;
}

bool SpreadsheetConnection::RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) {
    if (!book_) return false;
    *names = TableNames();
    // A workbook keeps no statistics of its sheets: each sheet is measured
    // when opened (SpreadsheetTableItem::GetStatistics), not listed as 0.
    sizes->clear();
    return true;
}

std::unique_ptr<DbTableSource> SpreadsheetConnection::OpenTable(std::u16string_view name) {
    lastError_.clear();
    if (!book_) return nullptr;
    if (!book_->xlsx) {
        auto* sheet = book_->xls.GetWorksheet(name);
        if (!sheet) {
            lastError_ = NoSheet(name);
            return nullptr;
        }
        return std::make_unique<SpreadsheetTableItem>(book_, std::u16string(name), sheet);
    }
    const auto& names = book_->xlsxBook.SheetNames();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        lastError_ = NoSheet(name);
        return nullptr;
    }
    const size_t index = static_cast<size_t>(it - names.begin());
    if (!book_->xlsxSheets[index]) {
        auto grid = book_->xlsxBook.ReadSheet(index, &lastError_);
        if (!grid) return nullptr;
        book_->xlsxSheets[index] = std::move(grid);
    }
    return std::make_unique<SpreadsheetTableItem>(book_, std::u16string(name), book_->xlsxSheets[index]);
}

std::unique_ptr<DbTableSource> SpreadsheetConnection::CreateTable(std::u16string_view name,
                                                                  const std::vector<DbColumnSpec>& columns) {
    lastError_.clear();
    if (!book_ || columns.empty()) return nullptr;
    if (book_->xlsx) {
        lastError_ = ReadOnlyWorkbook();
        return nullptr;
    }
    // The sheet's first row names its columns: a column needs a name.
    if (columns.size() > tv::sheets::kXlsMaxColumns) {
        lastError_ = DbReasonText(DbReason::TooManyColumns, {std::to_string(tv::sheets::kXlsMaxColumns)});
        return nullptr;
    }
    for (const auto& column : columns)
        if (column.name.empty()) {
            lastError_ = DbReasonText(DbReason::ColumnNeedsName);
            return nullptr;
        }
    auto* sheet = book_->xls.AddWorksheet(name);
    if (!sheet) {
        std::string text(1, '"');
        text += tv::platform::Utf16ToUtf8(std::u16string(name));
        text += "\" cannot be the name of a new sheet (at most 31 characters, none of : \\ / ? * [ ], and no sheet "
                "of that name)";
        lastError_ = std::move(text);
        return nullptr;
    }
    for (size_t c = 0; c < columns.size(); ++c)
        sheet->Grid().SetText(0, static_cast<uint32_t>(c), tv::platform::ToWide(columns[c].name));
    return std::make_unique<SpreadsheetTableItem>(book_, std::u16string(name), sheet);
}

bool SpreadsheetConnection::DropTable(std::u16string_view) { return false; }

bool SpreadsheetConnection::Execute(std::u16string_view) {
    lastError_ = DbReasonText(DbReason::NoStatements);
    return false;
}

bool SpreadsheetConnection::Save() {
    lastError_.clear();
    saveFailures_.clear();
    if (!book_) return false;
    // Nothing of an xlsx workbook was written: no save is reported.
    if (book_->xlsx) {
        lastError_ = ReadOnlyWorkbook();
        return false;
    }
    return SaveBook(*book_, &saveFailures_, &lastError_);
}

bool SpreadsheetConnection::CopyTable(DbTableHandle& table) {
    lastError_.clear();
    saveFailures_.clear();
    if (book_ && book_->xlsx) {
        lastError_ = ReadOnlyWorkbook();
        return false;
    }
    if (!book_ || !table.IsLive()) return false;
    DbTableSource* source = table.Source();
    std::u16string name;
    if (auto* internal = dynamic_cast<InternalTableSource*>(source)) {
        auto t = internal->Table();
        if (t) name = tv::platform::ToWide(t->Name());
    } else if (auto* item = dynamic_cast<DBTableItem*>(source)) {
        name = item->TableName();
    }
    const int64_t columns = source->GetColumnCount();
    const int64_t rows = source->GetRowCount();
    if (columns <= 0 || columns > tv::sheets::kXlsMaxColumns || rows < 0 || rows + 1 > tv::sheets::kXlsMaxRows)
        return false;
    auto* sheet = book_->xls.AddWorksheet(name);
    if (!sheet) return false;
    SheetGrid& grid = sheet->Grid();
    bool ok = true;
    for (uint32_t c = 0; c < columns; ++c) {
        const std::string columnName = source->GetColumnName(c);
        if (!columnName.empty()) ok = grid.SetText(0, c, tv::platform::ToWide(columnName)) && ok;
    }
    uint32_t row = 1;
    if (source->MoveFirst()) {
        while (!source->IsEnd() && row < tv::sheets::kXlsMaxRows) {
            for (uint32_t c = 0; c < columns; ++c) {
                const tv::databases::DbValue value = source->ReadValue(c);
                if (tv::databases::HasValue(value))
                    ok = SetCell(grid, row, c, value, book_->xls.Date1904(), &lastError_) && ok;
            }
            ++row;
            if (!source->MoveNext()) break;
        }
    }
    // The rows of other sheets that hold a refused value stay out of the file.
    DropRefusedRows(*book_, &saveFailures_);
    if (ok && book_->xls.Save(book_->path, &lastError_)) {
        book_->refused.clear();
        return true;
    }
    // Nothing half-made stays behind: the new sheet goes again.
    book_->xls.RemoveLastWorksheet();
    return false;
}

// ---------------------------------------------------------------------------
// SpreadsheetTableItem

SpreadsheetTableItem::SpreadsheetTableItem(std::weak_ptr<SpreadsheetBook> book, std::u16string name,
                                           tv::sheets::XlsWorksheet* sheet)
    : book_(std::move(book)), sheet_(sheet) {
    tableName_ = std::move(name);
    rowCount_ = sheet_->GetTotalRows();
    if (auto b = book_.lock()) b->items.push_back(this);
}

SpreadsheetTableItem::~SpreadsheetTableItem() {
    if (auto b = book_.lock()) std::erase(b->items, this);
}

void SpreadsheetTableItem::SheetRowDropped(const tv::sheets::XlsWorksheet* sheet, uint32_t row) {
    if (sheet != sheet_) return;
    if (row < rowCount_) --rowCount_;
    if (currentRow_ > row) --currentRow_;
    namesValid_ = false;
}

SpreadsheetTableItem::SpreadsheetTableItem(std::weak_ptr<SpreadsheetBook> book, std::u16string name,
                                           std::shared_ptr<const SheetGrid> grid)
    : book_(std::move(book)), grid_(std::move(grid)) {
    tableName_ = std::move(name);
    rowCount_ = grid_->RowCount();
}

bool SpreadsheetTableItem::IsLive() const { return !closed_ && !book_.expired(); }

const SheetGrid& SpreadsheetTableItem::Grid() const { return grid_ ? *grid_ : sheet_->Grid(); }

uint32_t SpreadsheetTableItem::SheetColumns() const { return Grid().ColumnCount(); }

bool SpreadsheetTableItem::RefreshColumns() {
    if (!IsLive()) return false;
    if (namesValid_) return true;
    // The texts of the first row, as wide as the sheet; the cursor stays.
    const SheetGrid& grid = Grid();
    const uint32_t count = SheetColumns();
    columnNames_.assign(count, std::u16string());
    if (const auto* first = grid.Row(0)) {
        for (const auto& cell : first->cells)
            if (cell.column < count)
                columnNames_[cell.column] = grid.DisplayText(cell, grid_ ? XlsxNumberText : XlsNumberText);
    }
    namesValid_ = true;
    return true;
}

tv::databases::DbValue SpreadsheetTableItem::ReadField(uint32_t column) {
    using tv::databases::DbValue;
    if (!IsLive()) return {};
    if (grid_) {
        // Column 0 fetches a row: the current one when it was not fetched
        // yet, else the next; the other columns read the row it fetched.
        if (column == 0) {
            if (fetchedRow_ == currentRow_ && currentRow_ < rowCount_) ++currentRow_;
            if (currentRow_ >= rowCount_) return {};
            fetchedRow_ = currentRow_;
        }
    }
    if (currentRow_ >= rowCount_) return {};
    const SheetGrid& grid = Grid();
    const SheetCell* cell = grid.Cell(static_cast<uint32_t>(currentRow_), column);
    // A missing cell of an xlsx row is an empty text (as its row cache always
    // held it); one of an xls sheet has no value.
    if (!cell) return grid_ ? DbValue{std::u16string()} : DbValue{};
    switch (cell->type) {
    case SheetCell::TypeInt: return DbValue{static_cast<int32_t>(cell->intValue)};
    case SheetCell::TypeDouble:
        // A number the cell's format shows as a date reads as a date, as a
        // server's DATETIME does.
        if (cell->date)
            if (const auto when = DateOfWorkbookSerial(cell->number, Date1904())) return DbValue{*when};
        return DbValue{cell->number};
    case SheetCell::TypeText: return DbValue{grid.TextOf(*cell)};
    case SheetCell::TypeBool: return DbValue{cell->code != 0};
    case SheetCell::TypeError: return DbValue{tv::sheets::ErrorText(cell->code)};
    default: return {};
    }
}

bool SpreadsheetTableItem::Date1904() const {
    const auto book = book_.lock();
    return book && !book->xlsx && book->xls.Date1904();
}

bool SpreadsheetTableItem::WriteField(uint32_t column, const tv::databases::DbValue& value) {
    lastError_.clear();
    lastNote_.clear();
    auto book = book_.lock();
    if (closed_ || !book || currentRow_ < 0) return false;
    if (grid_) return Fail(&lastError_, ReadOnlyWorkbook());
    const auto row = static_cast<uint32_t>(currentRow_);
    // A place outside the sheet holds no row to keep back.
    if (!Placed(row < tv::sheets::kXlsMaxRows && column < tv::sheets::kXlsMaxColumns, row, column, &lastError_))
        return false;
    SheetGrid& grid = sheet_->Grid();
    auto& refused = book->RefusedOf(sheet_);
    const SheetRow* now = grid.Row(row);
    refused.BeforeChange(row, now ? &now->cells : nullptr);
    if (!SetCell(grid, row, column, value, Date1904(), &lastError_, &lastNote_)) {
        // The row is not written while the value stands refused.
        RefreshColumns();
        refused.Refuse(row, column,
                       tv::databases::RefusedColumnText(
                           column, column < columnNames_.size() ? tv::platform::FromWide(columnNames_[column]) : "",
                           lastError_));
        return false;
    }
    refused.Accept(row, column);
    // A cell written past the last row makes its row part of the table.
    rowCount_ = std::max<int64_t>(rowCount_, currentRow_ + 1);
    namesValid_ = false;
    return true;
}

bool SpreadsheetTableItem::ReadRowTexts(std::vector<std::u16string>* texts) {
    if (!IsLive() || currentRow_ >= rowCount_) return false;
    const SheetGrid& grid = Grid();
    const uint32_t count = SheetColumns();
    const size_t start = texts->size();
    texts->resize(start + count);
    if (const auto* row = grid.Row(static_cast<uint32_t>(currentRow_)))
        for (const auto& cell : row->cells)
            if (cell.column < count) (*texts)[start + cell.column] = CellText(grid, cell, grid_ != nullptr, Date1904());
    return true;
}

int32_t SpreadsheetTableItem::ColumnType(uint32_t) {
    // Cells of a sheet carry their own types; its columns have none.
    return 0;
}

int64_t SpreadsheetTableItem::GetStatistics(int64_t* rows, int64_t* columns) {
    *rows = rowCount_;
    *columns = RefreshColumns() ? static_cast<int64_t>(columnNames_.size()) : 0;
    // The size of a sheet is what its cells hold: a text its UTF-8 bytes, a
    // number 8 bytes, a whole number 4, a truth value or error code 1.
    const SheetGrid& grid = Grid();
    int64_t bytes = 0;
    for (const auto& row : grid.Rows())
        for (const SheetCell& cell : row.cells) {
            switch (cell.type) {
            case SheetCell::TypeText: bytes += static_cast<int64_t>(tv::platform::Utf16ToUtf8(grid.TextOf(cell)).size()); break;
            case SheetCell::TypeDouble: bytes += 8; break;
            case SheetCell::TypeInt: bytes += 4; break;
            case SheetCell::TypeBool:
            case SheetCell::TypeError: bytes += 1; break;
            case SheetCell::TypeEmpty: break;
            }
        }
    return bytes;
}

bool SpreadsheetTableItem::AddNew() {
    lastError_.clear();
    if (!IsLive()) return false;
    // A row that could never be written is not counted.
    if (grid_) return Fail(&lastError_, ReadOnlyWorkbook());
    if (rowCount_ >= tv::sheets::kXlsMaxRows)
        return Fail(&lastError_, DbReasonText(DbReason::TooManyRows, {std::to_string(tv::sheets::kXlsMaxRows)}));
    // The new row exists once a cell of it is written.
    ++rowCount_;
    return true;
}

bool SpreadsheetTableItem::DeleteRow(uint32_t row) {
    lastError_.clear();
    if (!IsLive()) return false;
    if (grid_) return Fail(&lastError_, ReadOnlyWorkbook());
    if (row >= rowCount_) return false;
    auto& refused = book_.lock()->RefusedOf(sheet_);
    sheet_->Grid().DeleteRow(row);
    refused.RowDeleted(row);
    --rowCount_;
    if (currentRow_ > row) --currentRow_;
    namesValid_ = false;
    return true;
}

bool SpreadsheetTableItem::Truncate() {
    lastError_.clear();
    if (!IsLive()) return false;
    if (grid_) return Fail(&lastError_, ReadOnlyWorkbook());
    book_.lock()->RefusedOf(sheet_).Cleared();
    sheet_->Grid().Clear();
    rowCount_ = 0;
    currentRow_ = 0;
    namesValid_ = false;
    return true;
}

bool SpreadsheetTableItem::Save(std::string* error) {
    auto book = book_.lock();
    saveFailures_.clear();
    if (closed_ || !book) return Fail(error, DbReasonText(DbReason::SpreadsheetClosed));
    if (book->xlsx) return Fail(error, ReadOnlyWorkbook());
    // The whole workbook is written, the other sheets' changes too.
    return SaveBook(*book, &saveFailures_, error);
}

bool SpreadsheetTableItem::Close() {
    closed_ = true;
    columnNames_.clear();
    return true;
}

// ---------------------------------------------------------------------------
// SpreadsheetDataBase

std::unique_ptr<DbConnection> SpreadsheetDataBase::Connect(const DbConnectionSettings& settings, int32_t,
                                                           std::string* error) {
    if (settings.kind != tv::databases::kKindExcel) {
        if (error) *error = "not a spreadsheet";
        return nullptr;
    }
    return SpreadsheetConnection::Open(settings, error);
}
