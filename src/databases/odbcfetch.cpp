// Reading the rows of a result (see odbcvalues.h): each field as its
// column's kind of value, long texts and binary data in pieces that grow,
// so that a value of any length takes few calls of the driver and a stop of
// the run is seen between two of them.
#include <algorithm>

#include "databases/lazylibraries.h"
#include "databases/odbccalls.h"
#include "databases/odbcvalues.h"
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

std::function<void(size_t)>& LongValuePieceHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

namespace {

enum class LongRead { Ok, Null, Failed, Stopped };

// Reads field n of the current row of st whole: wide text into text, or
// the bytes of a binary field as their hexadecimal text. The pieces go to
// scratch; text receives exactly the value (a string of the first piece's
// size for every short value would map pages of its own for each).
LongRead ReadLongField(SQLHSTMT st, SQLUSMALLINT n, bool binary, std::u16string* text,
                       std::vector<unsigned char>* scratch) {
    size_t used = 0;  // bytes of the value read so far
    size_t piece = kFirstPieceBytes;
    // The driver ends a wide piece with a zero character of its own.
    const size_t terminator = binary ? 0 : sizeof(SQLWCHAR);
    for (;;) {
        if (scratch->size() < used + piece + terminator) scratch->resize(used + piece + terminator);
        SQLLEN ind = 0;
        const SQLRETURN g = SQLGetData(st, n, binary ? SQL_C_BINARY : SQL_C_WCHAR, scratch->data() + used,
                                       static_cast<SQLLEN>(piece + terminator), &ind);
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
        // Whole characters: a wide piece holds an even number of bytes.
        piece = binary ? next : (next + 1) & ~size_t{1};
    }
    if (binary) {
        *text = HexOfBytes(scratch->data(), used);
    } else {
        text->assign(reinterpret_cast<const char16_t*>(scratch->data()), used / sizeof(char16_t));
    }
    return LongRead::Ok;
}

}  // namespace

bool FetchRow(SQLHSTMT st, const std::vector<OdbcColumn>& columns, OdbcFetchedRow* row, bool* stopped,
              std::vector<unsigned char>* scratch) {
    row->fields.assign(columns.size(), DbValue{});
    row->unreadable.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        const OdbcColumn& col = columns[i];
        const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN ind = 0;
        SQLRETURN got = SQL_SUCCESS;
        DbValue value;
        const SQLSMALLINT t = col.type;
        if (IsIntegerType(t) && !(t == SQL_BIGINT && col.isUnsigned)) {
            SQLBIGINT v = 0;
            got = SQLGetData(st, n, SQL_C_SBIGINT, &v, 0, &ind);
            // An unsigned 32-bit column needs 64 bits.
            if (t == SQL_BIT)
                value = v != 0;
            else if (t == SQL_BIGINT || (t == SQL_INTEGER && col.isUnsigned))
                value = static_cast<int64_t>(v);
            else
                value = static_cast<int32_t>(v);
        } else if (t == SQL_BIGINT) {
            SQLUBIGINT v = 0;
            got = SQLGetData(st, n, SQL_C_UBIGINT, &v, 0, &ind);
            value = static_cast<uint64_t>(v);
        } else if (IsFloatType(t)) {
            double v = 0;
            got = SQLGetData(st, n, SQL_C_DOUBLE, &v, 0, &ind);
            value = v;
        } else if (IsTimeType(t)) {
            // The server's text keeps the sign and the hours past a day.
            SQLWCHAR text[64] = {0};
            got = SQLGetData(st, n, SQL_C_WCHAR, text, sizeof text, &ind);
            if (SqlOk(got) && ind != SQL_NULL_DATA) {
                const size_t length = ind >= 0 ? std::min<size_t>(static_cast<size_t>(ind) / sizeof(SQLWCHAR), 63) : 0;
                auto when = ParseDurationText(tv::platform::FromWide(FromSqlText(text, length)));
                if (when) {
                    when->duration = true;
                    value = *when;
                } else
                    got = SQL_ERROR;  // shown as a value that could not be read
            }
        } else if (IsDateTimeType(t)) {
            SQL_TIMESTAMP_STRUCT v{};
            got = SQLGetData(st, n, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
            value = DbDateTime{ToSeconds(v), static_cast<int32_t>(v.fraction / 1000u % kMicrosPerSecond)};
        } else {
            // Texts, the exact digits of DECIMAL and NUMERIC, binary data.
            std::u16string text;
            const LongRead r = ReadLongField(st, n, IsBinaryType(t), &text, scratch);
            if (r == LongRead::Stopped) {
                *stopped = true;
                return false;
            }
            got = r == LongRead::Failed ? SQL_ERROR : SQL_SUCCESS;
            ind = r == LongRead::Null ? SQL_NULL_DATA : 0;
            value = std::move(text);
        }
        // A value the driver refused to give stands as its marker.
        if (!SqlOk(got))
            row->unreadable.push_back(static_cast<uint32_t>(i));
        else if (ind != SQL_NULL_DATA)
            row->fields[i] = std::move(value);
    }
    // A value of many pieces leaves its scratch to the next row only up to
    // the first piece's size.
    if (scratch->size() > kKeptScratchBytes) {
        scratch->resize(kKeptScratchBytes);
        scratch->shrink_to_fit();
    }
    return true;
}

}  // namespace tv::databases
