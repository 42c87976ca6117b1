// XlsWorkbook: the compound file through libgsf, the BIFF8 records ours.
#include "databases/xlsworkbook.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "databases/biff8.h"
#include "databases/dberrors.h"
#include "databases/lazylibraries.h"
#include "databases/xlsrewrite.h"
#include "platform/codepage.h"
#include "platform/settingsfiles.h"
#include "platform/atomicfile.h"
#include "settings/systemreasons.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace tv::sheets {

namespace {

using namespace tv::sheets::biff;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

void DropGsfMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf opened (at the first workbook) and set up; false, with the reason,
// when the library cannot be loaded.
bool InitGsf(std::string* error) {
    if (!GsfFunctions::Get().loaded) return Fail(error, GsfFunctions::Get().error);
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged compound file makes libgsf print a warning or a failed
        // assertion per bad block to stderr; the caller already hears of the
        // damage through the failed load and its reason.
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, DropGsfMessage, nullptr);
    });
    return true;
}

// Readers and writers of other programs expect a workbook stream of at
// least one big block run (4096 bytes); the zeros after EOF are never read.
constexpr size_t kMinStreamBytes = 4096;
// Reads of a file that another program replaces meanwhile are tried again
// this often before the load gives up.
constexpr int kStableReadAttempts = 3;
constexpr int kStyleXfCount = 15;
constexpr int kFontCount = 5;
// "General" as a format of the workbook's own: some readers show the
// built-in format 0 with every digit of a double's binary value.
constexpr uint16_t kGeneralFormat = kFirstCustomFormat;
// The number formats of dates, of whole seconds and with milliseconds, and
// the cell XFs that show them (the two after the default cell XF).
constexpr uint16_t kDateFormat = kFirstCustomFormat + 1;
constexpr uint16_t kDateFractionFormat = kFirstCustomFormat + 2;
constexpr uint16_t kDateCellXf = kDefaultCellXf + 1;
constexpr uint16_t kDateFractionCellXf = kDefaultCellXf + 2;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

struct SheetEntry {
    std::u16string name;
    uint32_t offset = 0;
    uint8_t type = 0;
};

bool ParseSst(const Record& record, std::vector<std::u16string>* strings) {
    SegmentReader in(record.segments);
    uint32_t total, unique;
    if (!in.U32(&total) || !in.U32(&unique)) return false;
    // A string takes at least 3 bytes: a damaged count cannot make us
    // reserve more than the record holds.
    size_t bytes = 0;
    for (auto s : record.segments) bytes += s.size();
    strings->reserve(std::min<size_t>(unique, bytes / 3));
    for (uint32_t i = 0; i < unique; ++i) {
        std::u16string text;
        if (!in.UnicodeString(&text)) return false;
        strings->push_back(std::move(text));
    }
    return true;
}

// Cell position of a cell record: row, column and its cell format (XF).
bool CellHeader(SegmentReader& in, uint16_t* row, uint16_t* column, uint16_t* xf) {
    return in.U16(row) && in.U16(column) && in.U16(xf);
}

// The cell formats (XF records, by index) whose number format shows a date
// or a time: a number in such a cell is a date serial.
using DateFormats = std::vector<bool>;

bool ShowsDate(const DateFormats& dates, uint16_t xf) { return xf < dates.size() && dates[xf]; }

// A number of a cell: a date serial where its format shows dates.
void SetNumber(SheetGrid& grid, uint16_t row, uint32_t column, double v, bool date) {
    if (date)
        grid.SetDate(row, column, v);
    else
        grid.SetDouble(row, column, v);
}

// An RK number of a cell: a date serial where its format shows dates.
void SetRk(SheetGrid& grid, uint16_t row, uint32_t column, const RkValue& v, bool date) {
    if (date)
        grid.SetDate(row, column, v.isInt ? v.intValue : v.number);
    else if (v.isInt)
        grid.SetInt(row, column, v.intValue);
    else
        grid.SetDouble(row, column, v.number);
}

// The cell of a formula whose value is a text: the text comes in the
// STRING record that follows the formula.
struct PendingString {
    bool waiting = false;
    uint16_t row = 0, column = 0;
};

// A FORMULA record: the cell takes the value the formula gave when the
// file was saved.
void ReadFormula(SegmentReader& in, SheetGrid& grid, const DateFormats& dates, PendingString* pending) {
    uint16_t row = 0, column = 0, xf = 0;
    uint8_t result[8];
    if (!CellHeader(in, &row, &column, &xf)) return;
    bool ok = true;
    for (auto& b : result) ok = ok && in.U8(&b);
    if (!ok) return;
    if (result[6] == 0xFF && result[7] == 0xFF) {
        switch (result[0]) {
        case 0: *pending = {true, row, column}; break;
        case 1: grid.SetBool(row, column, result[2] != 0); break;
        case 2: grid.SetError(row, column, result[2]); break;
        case 3: grid.SetText(row, column, std::u16string()); break;
        default: break;
        }
        return;
    }
    double v;
    SegmentReader number(std::string_view(reinterpret_cast<const char*>(result), 8));
    if (number.F64(&v)) SetNumber(grid, row, column, v, ShowsDate(dates, xf));
}

// Reads one worksheet substream from its BOF; nested substreams (charts
// embedded in the sheet) are stepped over.
// end: where the substream ends (after its EOF).
bool ParseSheet(std::string_view stream, uint32_t offset, XlsWorksheet& sheet, const DateFormats& dates, size_t* end,
                std::string* error) {
    RecordReader reader(stream, offset);
    Record record;
    if (!reader.Next(&record) || record.id != kBof) return Fail(error, DbReasonText(DbReason::WorksheetDamaged));
    SheetGrid& grid = sheet.Grid();
    int depth = 1;
    PendingString pending;
    while (depth > 0 && reader.Next(&record)) {
        SegmentReader in(record.segments);
        uint16_t row = 0, column = 0, xf = 0;
        if (record.id != kString) pending.waiting = false;
        switch (record.id) {
        case kBof: ++depth; break;
        case kEof: --depth; break;
        default: break;
        }
        if (depth != 1) continue;
        switch (record.id) {
        case kNumber: {
            double v;
            if (CellHeader(in, &row, &column, &xf) && in.F64(&v)) SetNumber(grid, row, column, v, ShowsDate(dates, xf));
            break;
        }
        case kRk: {
            uint32_t rk;
            if (CellHeader(in, &row, &column, &xf) && in.U32(&rk)) {
                SetRk(grid, row, column, DecodeRk(rk), ShowsDate(dates, xf));
            }
            break;
        }
        case kMulRk: {
            uint16_t first;
            if (!in.U16(&row) || !in.U16(&first)) break;
            const size_t size = record.Data().size();
            if (size < 6) break;
            const size_t count = (size - 6) / 6;
            for (size_t i = 0; i < count; ++i) {
                uint32_t rk;
                if (!in.U16(&xf) || !in.U32(&rk)) break;
                SetRk(grid, row, first + static_cast<uint32_t>(i), DecodeRk(rk), ShowsDate(dates, xf));
            }
            break;
        }
        case kLabelSst: {
            uint32_t index;
            if (CellHeader(in, &row, &column, &xf) && in.U32(&index)) grid.SetSharedText(row, column, index);
            break;
        }
        case kLabel:
        case kRString: {
            std::u16string text;
            if (CellHeader(in, &row, &column, &xf) && in.UnicodeString(&text)) grid.SetText(row, column, std::move(text));
            break;
        }
        case kBoolErr: {
            uint8_t value, isError;
            if (CellHeader(in, &row, &column, &xf) && in.U8(&value) && in.U8(&isError)) {
                if (isError)
                    grid.SetError(row, column, value);
                else
                    grid.SetBool(row, column, value != 0);
            }
            break;
        }
        case kFormula: ReadFormula(in, grid, dates, &pending); break;
        case kString: {
            std::u16string text;
            if (pending.waiting && in.UnicodeString(&text)) grid.SetText(pending.row, pending.column, std::move(text));
            pending.waiting = false;
            break;
        }
        default: break;
        }
    }
    if (reader.Damaged()) return Fail(error, DbReasonText(DbReason::WorksheetDamaged));
    *end = reader.Position();
    return true;
}

// --- Writing ---------------------------------------------------------------

std::string FontData() {
    std::string d;
    PutU16(d, 200);     // 10 points, in twips
    PutU16(d, 0);       // no attributes
    PutU16(d, 0x7FFF);  // the window text colour
    PutU16(d, 400);     // normal weight
    PutU16(d, 0);       // no super- or subscript
    PutU8(d, 0);        // no underline
    PutU8(d, 0);        // family
    PutU8(d, 0);        // character set
    PutU8(d, 0);
    const std::u16string name = u"Arial";
    PutU8(d, static_cast<uint8_t>(name.size()));
    PutU8(d, 0);
    PutChars(d, name, false);
    return d;
}

std::string XfData(bool style, uint16_t format = kGeneralFormat) {
    std::string d;
    PutU16(d, 0);  // font 0
    PutU16(d, format);
    PutU16(d, style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    PutU8(d, 0x20);                      // bottom-aligned
    PutU8(d, 0);
    PutU8(d, 0);
    // The attributes each XF sets itself; a cell XF of a format other than
    // the style's names its own.
    PutU8(d, style ? 0xF4 : format == kGeneralFormat ? 0xF8 : 0xFC);
    PutU32(d, 0);                   // no borders
    PutU32(d, 0);
    PutU16(d, 0x20C0);  // no fill, default colours
    return d;
}

std::string Window1Data() {
    std::string d;
    PutU16(d, 0);
    PutU16(d, 0);
    PutU16(d, 0x4000);
    PutU16(d, 0x2000);
    PutU16(d, 0x0038);  // horizontal and vertical scroll bars, sheet tabs
    PutU16(d, 0);       // the first sheet is active
    PutU16(d, 0);
    PutU16(d, 1);  // one sheet selected
    PutU16(d, 0x0258);
    return d;
}


}  // namespace

XlsWorkbook::XlsWorkbook() : shared_(std::make_shared<std::vector<std::u16string>>()) {}
XlsWorkbook::~XlsWorkbook() = default;

void XlsWorkbook::Clear() {
    sheets_.clear();
    shared_ = std::make_shared<std::vector<std::u16string>>();
    source_.clear();
    sourceFile_.clear();
    loadedFrom_.clear();
    loadedStamp_.reset();
    date1904_ = false;
}

bool XlsWorkbook::Load(const std::filesystem::path& path, std::string* error) {
    Clear();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Fail(error, DbReasonText(DbReason::CannotReadBecause, {path.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
    if (size > kMaxXlsFileBytes) return Fail(error, path.string() + " is too large for a workbook");
    // The stamp of the bytes read: taken before and after, and the same.
    std::string bytes;
    std::optional<tv::platform::FileStamp> stamp;
    for (int attempt = 0; attempt < kStableReadAttempts; ++attempt) {
        stamp = tv::platform::StampOf(path);
        if (!tv::platform::ReadWholeFile(path, bytes)) return Fail(error, DbReasonText(DbReason::CannotRead, {path.string()}));
        if (stamp && stamp == tv::platform::StampOf(path)) break;
        stamp.reset();
    }
    if (!stamp) return Fail(error, path.string() + " changed while it was read");
    if (!LoadBytes(bytes, error)) return false;
    loadedFrom_ = path;
    loadedStamp_ = stamp;
    return true;
}

bool XlsWorkbook::LoadBytes(std::string_view file, std::string* error) {
    Clear();
    if (file.empty() || file.size() > kMaxXlsFileBytes) return Fail(error, DbReasonText(DbReason::NotExcelWorkbook));
    if (!InitGsf(error)) return false;
    GsfInput* input =
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), static_cast<gsf_off_t>(file.size()), FALSE);
    if (!input) return Fail(error, DbReasonText(DbReason::NotExcelWorkbook));
    GError* gerror = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(input, &gerror);
    g_object_unref(input);
    if (!ole) {
        if (gerror) g_error_free(gerror);
        return Fail(error, DbReasonText(DbReason::NotCompoundDocument));
    }
    std::string stream;
    bool found = false, older = false, tooLarge = false, unreadable = false;
    const int children = gsf_infile_num_children(ole);
    for (int i = 0; i < children && !found; ++i) {
        const char* name = gsf_infile_name_by_index(ole, i);
        if (!name) continue;
        if (EqualsIgnoreCase(name, "Book")) older = true;
        if (!EqualsIgnoreCase(name, "Workbook")) continue;
        GsfInput* child = gsf_infile_child_by_index(ole, i);
        if (!child) continue;
        const gsf_off_t size = gsf_input_size(child);
        if (size < 0 || static_cast<uint64_t>(size) > kMaxXlsFileBytes) {
            tooLarge = true;
        } else {
            stream.resize(static_cast<size_t>(size));
            if (size == 0 || gsf_input_read(child, static_cast<size_t>(size), reinterpret_cast<guint8*>(stream.data())))
                found = true;
            else
                unreadable = true;
        }
        g_object_unref(child);
    }
    g_object_unref(ole);
    if (!found) {
        if (tooLarge) return Fail(error, DbReasonText(DbReason::StreamTooLarge));
        if (unreadable) return Fail(error, DbReasonText(DbReason::StreamUnreadable));
        if (older) return Fail(error, DbReasonText(DbReason::Excel95NotRead));
        return Fail(error, DbReasonText(DbReason::NoExcelWorkbook));
    }
    if (!LoadStream(stream, error)) return false;
    sourceFile_ = std::string(file);
    return true;
}

bool XlsWorkbook::LoadStream(std::string_view stream, std::string* error) {
    Clear();
    if (!ParseGlobals(stream, error)) {
        Clear();
        return false;
    }
    source_ = std::string(stream);
    // What the file holds is the original; from now on changes are tracked.
    for (auto& sheet : sheets_) sheet->Grid().StartTracking();
    return true;
}

bool XlsWorkbook::ParseGlobals(std::string_view stream, std::string* error) {
    RecordReader reader(stream);
    Record record;
    if (!reader.Next(&record) || record.id != kBof) return Fail(error, DbReasonText(DbReason::NoExcelWorkbook));
    {
        SegmentReader in(record.segments);
        uint16_t version = 0, type = 0;
        if (!in.U16(&version) || !in.U16(&type) || version != kBiff8Version)
            return Fail(error, DbReasonText(DbReason::OnlyBiff8));
        if (type != kBofGlobals) return Fail(error, DbReasonText(DbReason::NoExcelWorkbook));
    }
    std::vector<SheetEntry> entries;
    auto strings = std::make_shared<std::vector<std::u16string>>();
    // The number formats of the workbook's own (id -> text) and the number
    // format of every cell format, for the cells that hold dates.
    std::unordered_map<uint16_t, std::u16string> formats;
    std::vector<uint16_t> xfFormats;
    bool sawSst = false;
    bool sawEof = false;
    while (reader.Next(&record)) {
        if (record.id == kEof) {
            sawEof = true;
            break;
        }
        SegmentReader in(record.segments);
        switch (record.id) {
        case kFilePass: return Fail(error, DbReasonText(DbReason::WorkbookEncrypted));
        case kBoundSheet: {
            SheetEntry e;
            uint8_t state;
            if (!in.U32(&e.offset) || !in.U8(&state) || !in.U8(&e.type) || !in.UnicodeString(&e.name, true))
                return Fail(error, DbReasonText(DbReason::SheetListDamaged));
            entries.push_back(std::move(e));
            break;
        }
        case kSst:
            if (sawSst) break;
            sawSst = true;
            if (!ParseSst(record, strings.get())) return Fail(error, DbReasonText(DbReason::SharedStringsDamaged));
            break;
        case kDateMode: {
            uint16_t mode = 0;
            date1904_ = in.U16(&mode) && mode == 1;
            break;
        }
        case kFormat: {
            uint16_t id = 0;
            std::u16string text;
            if (in.U16(&id) && in.UnicodeString(&text)) formats[id] = std::move(text);
            break;
        }
        case kXf: {
            uint16_t font = 0, format = 0;
            xfFormats.push_back(in.U16(&font) && in.U16(&format) ? format : 0);
            break;
        }
        default: break;
        }
    }
    DateFormats dates(xfFormats.size(), false);
    for (size_t i = 0; i < xfFormats.size(); ++i) {
        const auto text = formats.find(xfFormats[i]);
        dates[i] = IsDateFormat(xfFormats[i], text == formats.end() ? std::u16string_view() : text->second);
    }
    if (reader.Damaged()) return Fail(error, DbReasonText(DbReason::WorkbookDamaged));
    // A stream cut short (or ending in a stray piece of a record header)
    // has no end record: what follows it in a save would be read as records.
    if (!sawEof) return Fail(error, DbReasonText(DbReason::GlobalsUnfinished));
    shared_ = strings;
    // Where each worksheet's records lie: a save rewrites a changed sheet's
    // records in place, so sheets that share records (or records of the
    // global part) would be changed together, and the file is refused.
    const size_t globalsEnd = reader.Position();
    std::vector<std::pair<size_t, size_t>> spans;
    for (const auto& e : entries) {
        if (e.type != 0) continue;  // charts, macro and module sheets hold no table
        if (e.offset >= stream.size()) return Fail(error, DbReasonText(DbReason::WorksheetMissing));
        auto sheet = std::make_unique<XlsWorksheet>(e.name, shared_);
        size_t end = 0;
        if (!ParseSheet(stream, e.offset, *sheet, dates, &end, error)) return false;
        spans.emplace_back(e.offset, end);
        sheet->SetSourceOffset(e.offset);
        sheets_.push_back(std::move(sheet));
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].first < globalsEnd || (i > 0 && spans[i].first < spans[i - 1].second))
            return Fail(error, DbReasonText(DbReason::WorksheetsOverlap));
    return true;
}

XlsWorksheet* XlsWorkbook::GetWorksheet(std::u16string_view name) {
    for (auto& s : sheets_)
        if (s->Name() == name) return s.get();
    return nullptr;
}

bool XlsWorkbook::IsValidSheetName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxSheetNameChars) return false;
    for (char16_t c : name)
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']' || c < 0x20)
            return false;
    return name.front() != u'\'' && name.back() != u'\'';
}

XlsWorksheet* XlsWorkbook::AddWorksheet(std::u16string_view name) {
    if (!IsValidSheetName(name)) return nullptr;
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (const auto& s : sheets_) {
        const std::u16string& other = s->Name();
        if (std::equal(other.begin(), other.end(), name.begin(), name.end(),
                       [&](char16_t a, char16_t b) { return fold(a) == fold(b); }))
            return nullptr;
    }
    sheets_.push_back(std::make_unique<XlsWorksheet>(std::u16string(name), shared_));
    return sheets_.back().get();
}

std::string XlsWorkbook::NewWorkbookStream() const {
    // The shared-string table of every text cell, each text once.
    std::vector<std::u16string> strings;
    std::unordered_map<std::u16string, uint32_t> index;
    uint32_t references = 0;
    bool dates = false, fractions = false;
    for (const auto& sheet : sheets_) {
        const SheetGrid& grid = sheet->Grid();
        for (const auto& row : grid.Rows())
            for (const auto& cell : row.cells) {
                dates = dates || cell.date;
                fractions = fractions || (cell.date && cell.fraction);
                if (cell.type != SheetCell::TypeText) continue;
                ++references;
                const std::u16string& text = grid.TextOf(cell);
                if (index.emplace(text, static_cast<uint32_t>(strings.size())).second) strings.push_back(text);
            }
    }

    RecordWriter w;
    w.Record(kBof, BofData(kBofGlobals));
    {
        std::string d;
        PutU16(d, 1200);  // UTF-16
        w.Record(kCodePage, d);
    }
    w.Record(kWindow1, Window1Data());
    {
        std::string d;
        PutU16(d, 0);  // dates count from 1900
        w.Record(kDateMode, d);
    }
    for (int i = 0; i < kFontCount; ++i) w.Record(kFont, FontData());
    auto format = [&](uint16_t id, std::u16string_view text) {
        std::string d;
        PutU16(d, id);
        PutU16(d, static_cast<uint16_t>(text.size()));
        PutU8(d, 0);
        PutChars(d, text, false);
        w.Record(kFormat, d);
    };
    format(kGeneralFormat, u"General");
    if (dates) format(kDateFormat, kDateFormatText);
    if (fractions) format(kDateFractionFormat, kDateFractionFormatText);
    for (int i = 0; i < kStyleXfCount; ++i) w.Record(kXf, XfData(true));
    w.Record(kXf, XfData(false));
    if (dates) w.Record(kXf, XfData(false, kDateFormat));
    if (fractions) w.Record(kXf, XfData(false, kDateFractionFormat));
    {
        std::string d;
        PutU16(d, 0x8000);  // built-in style of XF 0: "Normal"
        PutU8(d, 0);
        PutU8(d, 0xFF);
        w.Record(kStyle, d);
    }
    std::vector<size_t> offsetFields;
    for (const auto& sheet : sheets_) {
        std::string d;
        PutU32(d, 0);  // filled in below
        PutU8(d, 0);   // visible
        PutU8(d, 0);   // worksheet
        const std::u16string& name = sheet->Name();
        const std::u16string_view shown = std::u16string_view(name).substr(0, 255);
        const bool wide = !IsCompressible(shown);
        PutU8(d, static_cast<uint8_t>(shown.size()));
        PutU8(d, wide ? 1 : 0);
        PutChars(d, shown, wide);
        offsetFields.push_back(w.Position() + 4);
        w.Record(kBoundSheet, d);
    }
    WriteSst(w, strings, references);
    w.Record(kEof, {});

    for (size_t s = 0; s < sheets_.size(); ++s) {
        w.PatchU32(offsetFields[s], static_cast<uint32_t>(w.Position()));
        const SheetGrid& grid = sheets_[s]->Grid();
        w.Record(kBof, BofData(kBofWorksheet));
        const auto& rows = grid.Rows();
        w.Record(kDimensions, DimensionsData(rows.empty() ? 0 : rows.front().index, grid.RowCount(), 0,
                                             static_cast<uint16_t>(grid.ColumnCount())));
        w.Record(kWindow2, Window2Data(s == 0));
        for (const auto& row : grid.Rows())
            for (const auto& cell : row.cells)
                AppendCellRecord(w, row.index, cell.column,
                                 !cell.date ? kDefaultCellXf : cell.fraction ? kDateFractionCellXf : kDateCellXf, cell,
                                 cell.type == SheetCell::TypeText ? index.at(grid.TextOf(cell)) : 0);
        w.Record(kEof, {});
    }
    return std::move(w.Bytes());
}

std::optional<RewriteResult> XlsWorkbook::BuildStream(std::string* error) const {
    RewriteResult result;
    if (source_.empty()) {
        result.stream = NewWorkbookStream();
        return result;
    }
    std::vector<RewriteSheet> sheets;
    for (const auto& sheet : sheets_)
        sheets.push_back(RewriteSheet{&sheet->Name(), &sheet->Grid(), sheet->SourceOffset()});
    auto rewritten = RewriteWorkbookStream(source_, sheets, error);
    if (!rewritten) return std::nullopt;
    if (rewritten->stream.size() > kMaxXlsFileBytes) {
        Fail(error, DbReasonText(DbReason::WorkbookTooLarge));
        return std::nullopt;
    }
    return rewritten;
}

std::optional<std::string> XlsWorkbook::StreamBytes(std::string* error) const {
    auto result = BuildStream(error);
    if (!result) return std::nullopt;
    return std::move(result->stream);
}

namespace {

// An entry's name for a message: the control characters that begin the
// names of property-set streams ("\x05SummaryInformation") left out.
std::string EntryLabel(const char* name) {
    std::string label;
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20) label += *c;
    return "\"" + label + "\"";
}

// Copies the streams and storages of a compound file (with their class
// ids) except its workbook stream, which the caller writes. An entry that
// cannot be read whole fails the copy: the save refuses rather than
// write the file without it.
bool CopyOtherEntries(GsfInfile* in, GsfOutfile* out, bool root, std::string* error) {
    const int children = gsf_infile_num_children(in);
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(in, i);
        if (!name) return Fail(error, DbReasonText(DbReason::UnnamedEntry));
        if (root && EqualsIgnoreCase(name, "Workbook")) continue;
        if (root && EqualsIgnoreCase(name, "Book"))
            return Fail(error, DbReasonText(DbReason::Excel95Copy));
        GsfInput* child = gsf_infile_child_by_index(in, i);
        if (!child)
            return Fail(error, DbReasonText(DbReason::EntryDamaged, {EntryLabel(name)}));
        bool ok = true;
        const bool storage = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        GsfOutput* sub = gsf_outfile_new_child(out, name, storage ? TRUE : FALSE);
        if (!sub) {
            ok = Fail(error, DbReasonText(DbReason::EntryNotWritten, {EntryLabel(name)}));
        } else if (storage) {
            guint8 clsid[16];
            if (GSF_IS_INFILE_MSOLE(child) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), clsid))
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(sub), clsid);
            ok = CopyOtherEntries(GSF_INFILE(child), GSF_OUTFILE(sub), false, error);
        } else if (!gsf_input_copy(child, sub)) {
            ok = Fail(error, DbReasonText(DbReason::EntryDamaged, {EntryLabel(name)}));
        }
        if (sub) {
            ok = gsf_output_close(sub) && ok;
            g_object_unref(sub);
        }
        g_object_unref(child);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> XlsWorkbook::ComposeFile(const std::string& stream, std::string* error) const {
    if (!InitGsf(error)) return std::nullopt;
    // The compound file the workbook came in: its other entries stay.
    GsfInfile* source = nullptr;
    guint8 rootClass[16];
    bool haveRootClass = false;
    if (!sourceFile_.empty()) {
        GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(sourceFile_.data()),
                                               static_cast<gsf_off_t>(sourceFile_.size()), FALSE);
        if (input) {
            source = gsf_infile_msole_new(input, nullptr);
            g_object_unref(input);
        }
        if (!source) {
            Fail(error, DbReasonText(DbReason::CompoundUnreadable));
            return std::nullopt;
        }
        haveRootClass = gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(source), rootClass);
    }
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = memory ? gsf_outfile_msole_new(memory) : nullptr;
    bool ok = ole != nullptr;
    if (ok && haveRootClass) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), rootClass);
    if (ok && source) ok = CopyOtherEntries(source, ole, true, error);
    if (source) g_object_unref(source);
    GsfOutput* child = ok ? gsf_outfile_new_child(ole, "Workbook", FALSE) : nullptr;
    // Readers and writers of other programs expect a workbook stream of at
    // least one big block run; the zeros after EOF are never read.
    std::string padded;
    const std::string* bytes = &stream;
    if (stream.size() < kMinStreamBytes) {
        padded = stream;
        padded.resize(kMinStreamBytes, '\0');
        bytes = &padded;
    }
    const bool wrote = child && gsf_output_write(child, bytes->size(), reinterpret_cast<const guint8*>(bytes->data()));
    ok = ok && wrote;
    if (child) {
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    if (ole) {
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    std::optional<std::string> file;
    if (ok && memory) {
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        const gsf_off_t size = gsf_output_size(memory);
        if (data && size > 0) file.emplace(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    }
    // Closing the compound file closed its memory sink as well.
    if (memory) g_object_unref(memory);
    if (!file && error && error->empty()) *error = DbReasonText(DbReason::NotComposed);
    return file;
}

std::optional<std::string> XlsWorkbook::FileBytes(std::string* error) const {
    auto stream = StreamBytes(error);
    if (!stream) return std::nullopt;
    return ComposeFile(*stream, error);
}

void XlsWorkbook::Adopt(std::string stream, std::vector<uint32_t> offsets, std::string file) {
    source_ = std::move(stream);
    sourceFile_ = std::move(file);
    for (size_t i = 0; i < sheets_.size() && i < offsets.size(); ++i) {
        sheets_[i]->SetSourceOffset(offsets[i]);
        sheets_[i]->Grid().StartTracking();
    }
}

bool XlsWorkbook::Save(const std::filesystem::path& path, std::string* error) {
    std::string why;
    const std::filesystem::path target = tv::platform::ResolveLinkTarget(path, &why);
    if (target.empty()) return Fail(error, why);
    // Every save of the file holds its lock: saves of other instances wait,
    // and whatever a killed save left beside the file is no one's.
    tv::platform::FileUpdateLock lock(target, tv::platform::LockFileName::Hidden);
    // Another program's save in between is not overwritten unseen.
    if (loadedStamp_ && path == loadedFrom_ && tv::platform::StampOf(target) != loadedStamp_)
        return Fail(error, DbReasonText(DbReason::FileChangedSinceOpen, {path.string()}));
    tv::platform::RemoveStaleTemporaries(target);

    auto built = BuildStream(error);
    if (!built) return false;
    auto file = ComposeFile(built->stream, error);
    if (!file) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    bool written;
    if (!ec && std::filesystem::exists(status)) {
        const unsigned mode = static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
        written = tv::platform::WriteFileAtomicWithMode(target, *file, mode, error);
    } else {
        written = tv::platform::WriteFileAtomic(target, *file, error);
    }
    if (!written) return false;
    // The saved file is the source of the next save.
    if (!source_.empty()) Adopt(std::move(built->stream), std::move(built->offsets), std::move(*file));
    loadedFrom_ = path;
    loadedStamp_ = tv::platform::StampOf(target);
    return true;
}

}  // namespace tv::sheets
