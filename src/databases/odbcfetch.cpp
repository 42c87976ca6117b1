// Reading the rows of a result (see odbcfetch.h): each field as its
// column's kind of value.
//
// Where every field of a row has a bounded size (numbers, dates, texts and
// binary values of a declared length) and the session is MySQL's, rows
// come in blocks: the columns are bound to arrays, and one call of the
// driver gives the fields of up to kBlockRows rows (a call for each field
// took most of a table's reading time). A row with a long value (a TEXT or BLOB) is read field by field,
// its long texts and binary data in pieces that grow, so that a value of any
// length takes few calls of the driver and a stop of the run is seen between
// two of them.
//
// Texts of a MySQL session are read as the driver's UTF-8 bytes, whose
// length the driver gives: its wide texts end at the first zero character
// ('a\0b' read wide is 'a'). Other drivers' texts are read wide.
#include "databases/odbcfetch.h"

#include <algorithm>
#include <cstring>

#include "databases/lazylibraries.h"
#include "databases/odbccallthread.h"
#include "databases/odbcpackedrow.h"
#include "platform/codepage.h"

namespace tv::databases {

namespace {

constexpr int32_t kMicrosPerSecond = 1000000;

}  // namespace

// A long value (text or binary) is read in pieces that double from the
// first size to the largest: a value of any length takes few calls of the
// driver (a call of the MariaDB driver takes time in the length of the
// whole value, so that fixed small pieces made the time grow with the
// square of the length), and a stop of the run is seen between two of them.
constexpr size_t kFirstPieceBytes = 64 * 1024;
// The largest piece: a stop is seen at least once per this much data.
constexpr size_t kLargestPieceBytes = 64 * 1024 * 1024;
// Scratch kept between rows: enough for every value that fits the first
// piece, so that most fields cost no allocation of their own beyond their
// value; more is given back after the row that needed it.
constexpr size_t kKeptScratchBytes = kFirstPieceBytes + sizeof(SQLWCHAR);

// Rows a block gives at most: enough that the calls of the driver no longer
// count, few enough that a stop of the run is seen soon.
constexpr size_t kBlockRows = 512;
// The bytes the arrays of a block take at most: a block of wide rows holds
// fewer of them.
constexpr size_t kBlockBytes = 1024 * 1024;
// Texts, exact decimals and binary values of a declared size up to this
// many characters (bytes) are read in blocks; a longer one, or one of no
// declared size, makes its rows read field by field.
constexpr SQLULEN kMaxBlockFieldChars = 1024;
// The most bytes a character takes in UTF-8.
constexpr size_t kMaxUtf8Bytes = 4;
// Characters of a TIME's text at most (signed hours past a day and six
// digits of a second fit).
constexpr size_t kDurationChars = 63;

std::function<void(size_t)>& LongValuePieceHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

std::u16string Utf8Text(const unsigned char* bytes, size_t count) {
    // Most texts are ASCII: a character a byte, written in place.
    size_t ascii = 0;
    while (ascii < count && bytes[ascii] < 0x80) ++ascii;
    std::u16string out(ascii, u'\0');
    char16_t* to = out.data();
    for (size_t k = 0; k < ascii; ++k) to[k] = static_cast<char16_t>(bytes[k]);
    if (ascii == count) return out;
    out.reserve(count);
    size_t i = ascii;
    while (i < count) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        // The length of the sequence and the least value it may encode
        // (a shorter form is no UTF-8).
        size_t length = 0;
        char32_t code = 0, least = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            code = b & 0x1F;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            code = b & 0x0F;
            least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            code = b & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= count;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char c = bytes[i + k];
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            // As the code-page conversions do: one replacement a byte.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

namespace {

// How a column's fields become values.
enum class FieldKind : uint8_t { Bit, Int32, Int64, UInt64, Real, Duration, Stamp, Text, Binary };

FieldKind KindOf(const OdbcColumn& col) {
    const SQLSMALLINT t = col.type;
    if (t == SQL_BIGINT && col.isUnsigned) return FieldKind::UInt64;
    if (IsIntegerType(t)) {
        if (t == SQL_BIT) return FieldKind::Bit;
        // An unsigned 32-bit column needs 64 bits.
        return t == SQL_BIGINT || (t == SQL_INTEGER && col.isUnsigned) ? FieldKind::Int64 : FieldKind::Int32;
    }
    if (IsFloatType(t)) return FieldKind::Real;
    // The server's text keeps the sign and the hours past a day.
    if (IsTimeType(t)) return FieldKind::Duration;
    if (IsDateTimeType(t)) return FieldKind::Stamp;
    // Texts, the exact digits of DECIMAL and NUMERIC, binary data.
    return IsBinaryType(t) ? FieldKind::Binary : FieldKind::Text;
}

// The C type a field of the kind is read as.
SQLSMALLINT CTypeOf(FieldKind kind, bool utf8Texts) {
    switch (kind) {
    case FieldKind::Bit:
    case FieldKind::Int32:
    case FieldKind::Int64: return SQL_C_SBIGINT;
    case FieldKind::UInt64: return SQL_C_UBIGINT;
    case FieldKind::Real: return SQL_C_DOUBLE;
    case FieldKind::Duration: return SQL_C_WCHAR;
    case FieldKind::Stamp: return SQL_C_TYPE_TIMESTAMP;
    case FieldKind::Text: return utf8Texts ? SQL_C_CHAR : SQL_C_WCHAR;
    case FieldKind::Binary: return SQL_C_BINARY;
    }
    return SQL_C_WCHAR;
}

// The text of a field read as text: UTF-8 bytes or wide characters.
std::u16string TextOf(const unsigned char* data, size_t bytes, bool utf8) {
    if (utf8) return Utf8Text(data, bytes);
    return std::u16string(reinterpret_cast<const char16_t*>(data), bytes / sizeof(char16_t));
}

// The value of a field of the kind from what the driver gave: data and its
// length in bytes (texts and binary values). False for a value that cannot
// be read (a TIME the server's text does not give).
bool ValueOf(FieldKind kind, const void* data, size_t bytes, bool utf8Texts, DbValue* value) {
    switch (kind) {
    case FieldKind::Bit:
    case FieldKind::Int32:
    case FieldKind::Int64: {
        SQLBIGINT v = 0;
        std::memcpy(&v, data, sizeof v);
        if (kind == FieldKind::Bit)
            *value = v != 0;
        else if (kind == FieldKind::Int64)
            *value = static_cast<int64_t>(v);
        else
            *value = static_cast<int32_t>(v);
        return true;
    }
    case FieldKind::UInt64: {
        SQLUBIGINT v = 0;
        std::memcpy(&v, data, sizeof v);
        *value = static_cast<uint64_t>(v);
        return true;
    }
    case FieldKind::Real: {
        double v = 0;
        std::memcpy(&v, data, sizeof v);
        *value = v;
        return true;
    }
    case FieldKind::Stamp: {
        SQL_TIMESTAMP_STRUCT v{};
        std::memcpy(&v, data, sizeof v);
        *value = DbDateTime{ToSeconds(v), static_cast<int32_t>(v.fraction / 1000u % kMicrosPerSecond)};
        return true;
    }
    case FieldKind::Duration: {
        const std::u16string text =
            TextOf(static_cast<const unsigned char*>(data), std::min(bytes, kDurationChars * sizeof(SQLWCHAR)), false);
        auto when = ParseDurationText(tv::platform::FromWide(text));
        if (!when) return false;
        when->duration = true;
        *value = *when;
        return true;
    }
    case FieldKind::Text: *value = TextOf(static_cast<const unsigned char*>(data), bytes, utf8Texts); return true;
    case FieldKind::Binary: *value = HexOfBytes(static_cast<const unsigned char*>(data), bytes); return true;
    }
    return false;
}

template <typename T>
T Got(const unsigned char* from) {
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

enum class LongRead { Ok, Null, Failed, Stopped };

// Reads field n of the current row of st whole, as cType (UTF-8 or wide
// text, or bytes), into scratch; *bytes receives the value's length.
LongRead ReadLongField(SQLHSTMT st, SQLUSMALLINT n, SQLSMALLINT cType, std::vector<unsigned char>* scratch,
                       size_t* bytes) {
    size_t used = 0;  // bytes of the value read so far
    size_t piece = kFirstPieceBytes;
    // The driver ends a text piece with a zero character of its own.
    const size_t terminator = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : cType == SQL_C_CHAR ? 1 : 0;
    for (;;) {
        if (scratch->size() < used + piece + terminator) scratch->resize(used + piece + terminator);
        SQLLEN ind = 0;
        const SQLRETURN g = SQLGetData(st, n, cType, scratch->data() + used, static_cast<SQLLEN>(piece + terminator), &ind);
        if (g == SQL_NO_DATA) break;  // the previous piece ended the value
        if (!SqlOk(g)) return LongRead::Failed;
        if (ind == SQL_NULL_DATA) return LongRead::Null;
        if (g == SQL_SUCCESS || (ind != SQL_NO_TOTAL && ind >= 0 && static_cast<size_t>(ind) <= piece)) {
            // The rest fitted (a notice of the driver may come with it): ind
            // is its length.
            used += static_cast<size_t>(ind);
            break;
        }
        // Cut (01004): the piece is full. When the driver tells the length
        // of the rest, the next piece takes all of it at once if that is
        // within the largest piece.
        used += piece;
        if (LongValuePieceHook()) LongValuePieceHook()(piece);
        if (CallStopRequested()) return LongRead::Stopped;
        size_t next = std::min(piece * 2, kLargestPieceBytes);
        if (ind != SQL_NO_TOTAL && ind > static_cast<SQLLEN>(piece)) {
            const size_t rest = static_cast<size_t>(ind) - piece;
            if (rest <= kLargestPieceBytes) next = std::max(rest, next / 2);
        }
        // Whole characters: a wide piece holds an even number of bytes (the
        // bytes of UTF-8 text are joined before they are read as text).
        piece = cType == SQL_C_WCHAR ? (next + 1) & ~size_t{1} : next;
    }
    *bytes = used;
    return LongRead::Ok;
}

// The bytes a field of the kind takes in a block's array (a text's
// terminator among them); 0 for a field read one row at a time.
size_t BlockWidth(FieldKind kind, const OdbcColumn& col, bool utf8Texts) {
    switch (kind) {
    case FieldKind::Bit:
    case FieldKind::Int32:
    case FieldKind::Int64: return sizeof(SQLBIGINT);
    case FieldKind::UInt64: return sizeof(SQLUBIGINT);
    case FieldKind::Real: return sizeof(double);
    case FieldKind::Stamp: return sizeof(SQL_TIMESTAMP_STRUCT);
    case FieldKind::Duration: return (kDurationChars + 1) * sizeof(SQLWCHAR);
    case FieldKind::Text:
    case FieldKind::Binary: break;
    }
    if (IsLongType(col.type) || col.size == 0 || col.size > kMaxBlockFieldChars) return 0;
    // A decimal's digits with its sign and point.
    const size_t chars = IsDecimalType(col.type) ? col.size + 2 : col.size;
    if (kind == FieldKind::Binary) return chars;
    return utf8Texts ? chars * kMaxUtf8Bytes + 1 : (chars + 1) * sizeof(SQLWCHAR);
}

// A column of a result bound to the arrays of a block of rows.
struct BlockColumn {
    FieldKind kind;
    SQLSMALLINT cType;
    size_t width;       // bytes of a field in data
    size_t terminator;  // bytes the driver ends a text with
    bool variable;      // a text or binary value: lengths tells its bytes
    std::vector<unsigned char> data;
    std::vector<SQLLEN> lengths;
};

// Row k of a block packed: numbers and ASCII texts straight from the
// arrays, every other value as ValueOf makes it. error: the driver could not
// give the row (each of its fields stands as one it refused).
PackedRow PackBlockRow(const std::vector<BlockColumn>& bound, size_t k, bool error, bool utf8Texts,
                       PackedValuesBuilder& builder) {
    PackedRow row;
    builder.Start();
    for (size_t i = 0; i < bound.size(); ++i) {
        const BlockColumn& b = bound[i];
        const SQLLEN length = b.lengths[k];
        const unsigned char* data = b.data.data() + k * b.width;
        const bool cut = b.variable && (length < 0 || static_cast<size_t>(length) + b.terminator > b.width);
        if (error || (length != SQL_NULL_DATA && cut)) {
            row.unreadable.push_back(static_cast<uint32_t>(i));
            builder.AddNone();
            continue;
        }
        if (length == SQL_NULL_DATA) {
            builder.AddNone();
            continue;
        }
        switch (b.kind) {
        case FieldKind::Int32: builder.AddInt32(static_cast<int32_t>(Got<SQLBIGINT>(data))); continue;
        case FieldKind::Int64: builder.AddInt64(static_cast<int64_t>(Got<SQLBIGINT>(data))); continue;
        case FieldKind::Real: builder.AddDouble(Got<double>(data)); continue;
        case FieldKind::Text:
            if (utf8Texts && std::all_of(data, data + length, [](unsigned char c) { return c < 0x80; })) {
                builder.AddNarrowText(data, static_cast<size_t>(length));
                continue;
            }
            break;
        default: break;
        }
        DbValue value;
        if (!ValueOf(b.kind, data, b.variable ? static_cast<size_t>(length) : b.width, utf8Texts, &value))
            row.unreadable.push_back(static_cast<uint32_t>(i));
        builder.Add(value);
    }
    row.fields = builder.Finish();
    return row;
}

// Reads the rows in blocks into rows, at most maxRows. NotBound: a column
// cannot be read so, and nothing was fetched (the caller reads row by row).
enum class BlockRead { NotBound, Done, Failed, Stopped };
BlockRead ReadBlocks(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, size_t maxRows,
                     RowSink& rows) {
    std::vector<BlockColumn> bound;
    bound.reserve(columns.size());
    size_t rowBytes = 0;
    for (const OdbcColumn& col : columns) {
        const FieldKind kind = KindOf(col);
        const size_t width = BlockWidth(kind, col, utf8Texts);
        if (width == 0) return BlockRead::NotBound;
        const SQLSMALLINT cType = CTypeOf(kind, utf8Texts);
        const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
        const bool variable = kind == FieldKind::Text || kind == FieldKind::Binary || kind == FieldKind::Duration;
        bound.push_back(BlockColumn{kind, cType, width, terminator, variable, {}, {}});
        rowBytes += width + sizeof(SQLLEN);
    }
    size_t blockRows = std::clamp<size_t>(kBlockBytes / std::max<size_t>(rowBytes, 1), 1, kBlockRows);
    blockRows = std::min(blockRows, std::max<size_t>(maxRows, 1));
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(blockRows);
    if (!SqlOk(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
        !SqlOk(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(blockRows), 0)))
        return BlockRead::NotBound;
    // A driver may take fewer rows a block than asked (01S02).
    SQLULEN taken = 0;
    if (SqlOk(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr)) && taken >= 1 && taken < blockRows)
        blockRows = static_cast<size_t>(taken);
    if (!SqlOk(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) ||
        !SqlOk(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0)))
        return BlockRead::NotBound;
    for (size_t i = 0; i < bound.size(); ++i) {
        BlockColumn& b = bound[i];
        b.data.resize(b.width * blockRows);
        b.lengths.resize(blockRows);
        if (!SqlOk(SQLBindCol(st, static_cast<SQLUSMALLINT>(i + 1), b.cType, b.data.data(),
                              static_cast<SQLLEN>(b.width), b.lengths.data())))
            return BlockRead::NotBound;
    }
    // One row's values for every row of the result: a sink that copies
    // them leaves them here, so that a row costs no vector of its own.
    OdbcFetchedRow row;
    const bool packs = rows.TakesPacked();
    PackedValuesBuilder builder;
    for (;;) {
        if (rows.Count() >= maxRows) return BlockRead::Done;
        // A stop of the run ends the read between two blocks.
        if (CallStopRequested()) return BlockRead::Stopped;
        fetched = 0;
        const SQLRETURN r = SQLFetch(st);
        if (r == SQL_NO_DATA) return BlockRead::Done;
        if (!SqlOk(r)) return BlockRead::Failed;
        for (size_t k = 0; k < fetched && rows.Count() < maxRows; ++k) {
            if (status[k] == SQL_ROW_NOROW) break;
            if (packs) {
                rows.TakePacked(PackBlockRow(bound, k, status[k] == SQL_ROW_ERROR, utf8Texts, builder));
                continue;
            }
            row.fields.assign(bound.size(), DbValue{});
            row.unreadable.clear();
            for (size_t i = 0; i < bound.size(); ++i) {
                const BlockColumn& b = bound[i];
                const SQLLEN length = b.lengths[k];
                if (status[k] == SQL_ROW_ERROR) {
                    row.unreadable.push_back(static_cast<uint32_t>(i));
                    continue;
                }
                if (length == SQL_NULL_DATA) continue;
                // A value the array did not hold whole stands as a value that
                // could not be read (the widths are the most its column holds).
                if (b.variable && (length < 0 || static_cast<size_t>(length) + b.terminator > b.width)) {
                    row.unreadable.push_back(static_cast<uint32_t>(i));
                    continue;
                }
                if (!ValueOf(b.kind, b.data.data() + k * b.width, b.variable ? static_cast<size_t>(length) : b.width,
                             utf8Texts, &row.fields[i]))
                    row.unreadable.push_back(static_cast<uint32_t>(i));
            }
            rows.Take(std::move(row));
        }
    }
}

}  // namespace

bool FetchRow(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, OdbcFetchedRow* row, bool* stopped,
              std::vector<unsigned char>* scratch) {
    row->fields.assign(columns.size(), DbValue{});
    row->unreadable.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        const FieldKind kind = KindOf(columns[i]);
        const SQLSMALLINT cType = CTypeOf(kind, utf8Texts);
        const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN ind = 0;
        bool read = true;
        if (kind == FieldKind::Text || kind == FieldKind::Binary) {
            size_t bytes = 0;
            const LongRead r = ReadLongField(st, n, cType, scratch, &bytes);
            if (r == LongRead::Stopped) {
                *stopped = true;
                return false;
            }
            read = r != LongRead::Failed;
            if (r == LongRead::Ok) read = ValueOf(kind, scratch->data(), bytes, utf8Texts, &row->fields[i]);
        } else {
            // A fixed value, or a TIME's text.
            alignas(SQL_TIMESTAMP_STRUCT) unsigned char data[(kDurationChars + 1) * sizeof(SQLWCHAR)] = {0};
            read = SqlOk(SQLGetData(st, n, cType, data, sizeof data, &ind));
            if (read && ind != SQL_NULL_DATA) {
                const size_t bytes = ind >= 0 ? std::min<size_t>(static_cast<size_t>(ind), sizeof data - sizeof(SQLWCHAR))
                                              : 0;
                read = ValueOf(kind, data, bytes, utf8Texts, &row->fields[i]);
            }
        }
        // A value the driver refused to give stands as its marker.
        if (!read) row->unreadable.push_back(static_cast<uint32_t>(i));
    }
    // A value of many pieces leaves its scratch to the next row only up to
    // the first piece's size.
    if (scratch->size() > kKeptScratchBytes) {
        scratch->resize(kKeptScratchBytes);
        scratch->shrink_to_fit();
    }
    return true;
}

FetchEnd FetchRows(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, size_t maxRows,
                   RowSink& rows) {
    SQLLEN count = 0;
    if (SqlOk(SQLRowCount(st, &count)) && count > 0) rows.Expect(std::min(static_cast<size_t>(count), maxRows));
    // Blocks serve MySQL sessions alone: their server holds every value
    // within its column's declared size, which the arrays take. Another
    // driver may declare less than a value holds (SQLite's VARCHAR(10) keeps
    // any length), and a value cut by an array could not be read again.
    switch (utf8Texts ? ReadBlocks(st, columns, utf8Texts, maxRows, rows) : BlockRead::NotBound) {
    case BlockRead::Done: return FetchEnd::Done;
    case BlockRead::Failed: return FetchEnd::Failed;
    case BlockRead::Stopped: return FetchEnd::Stopped;
    case BlockRead::NotBound: break;
    }
    // One row at a time: nothing was fetched by the blocks. A statement
    // whose block was set up in part reads one row a call again, into no
    // array (those of the block are gone).
    SQLFreeStmt(st, SQL_UNBIND);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    std::vector<unsigned char> scratch;
    while (rows.Count() < maxRows) {
        const SQLRETURN r = SQLFetch(st);
        if (r == SQL_NO_DATA) return FetchEnd::Done;
        if (!SqlOk(r)) return FetchEnd::Failed;
        // A stop of the run ends the read between two rows or two pieces of
        // a long value.
        OdbcFetchedRow row;
        bool stopped = false;
        if (CallStopRequested() || !FetchRow(st, columns, utf8Texts, &row, &stopped, &scratch)) return FetchEnd::Stopped;
        rows.Take(std::move(row));
    }
    return FetchEnd::Done;
}

}  // namespace tv::databases
