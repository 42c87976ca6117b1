// Values between the ODBC driver and the tables of linked databases.
//
// A column as the driver describes it; a field read into the DbValue of its
// column's kind (numbers of their own width, the exact digits of DECIMAL,
// binary data as hexadecimal text, dates and times with their microseconds,
// a TIME column as a signed duration); a value of a script turned into the
// value its column stores, or refused with the reason; and a stored value
// bound to a statement parameter of its column's type. Nothing here talks
// to the server by itself: the calls of a connection (odbcconnection.cpp,
// odbccatalog.cpp, odbcrecovery.cpp) hand it their statement handles.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbvalue.h"

namespace tv::databases {

// The text of a wide string for the driver (zero-ended), and back.
std::vector<SQLWCHAR> SqlText(std::u16string_view text);
std::u16string FromSqlText(const SQLWCHAR* text, size_t length);
inline bool SqlOk(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// One column of a result as the driver describes it.
struct OdbcColumn {
    std::u16string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;        // precision of numbers, length of texts
    SQLSMALLINT digits = 0;  // scale of DECIMAL and NUMERIC, digits of a second of times
    bool isUnsigned = false;
    bool notNull = false;    // the column takes no NULL
    bool generated = false;  // the server makes its value (AUTO_INCREMENT, IDENTITY)
    bool key = false;        // part of the table's primary key
    // The server computes the value from the row's other values or sets it
    // when the row changes (a generated column, ON UPDATE): read again
    // after every change of its row.
    bool computed = false;
    // FLOAT(M,D) and DOUBLE(M,D): the D digits after the point the server
    // keeps of every value (-1 for a float column without them), and M.
    int floatPlaces = -1;
    int floatPrecision = 0;
};

// A whole number a result gave (any integer width, a flag); none for
// NULL and every other value.
std::optional<int64_t> WholeOfField(const DbValue& v);

bool IsDateTimeType(SQLSMALLINT t);  // dates, times and time stamps
bool IsTimeType(SQLSMALLINT t);
bool IsDateOnlyType(SQLSMALLINT t);
bool IsIntegerType(SQLSMALLINT t);
bool IsFloatType(SQLSMALLINT t);
bool IsDecimalType(SQLSMALLINT t);
bool IsBinaryType(SQLSMALLINT t);
// Long texts and binary columns, which not every server compares.
bool IsLongType(SQLSMALLINT t);

// A DECIMAL or NUMERIC column whose numbers a double holds with every digit.
bool DecimalFitsDouble(const OdbcColumn& col);

// The columns of a statement's result (names, types, sizes, NULL and
// generated values).
std::vector<OdbcColumn> DescribeResult(SQLHSTMT st);

// A value bound to a statement parameter; it lives until the statement ran
// (its addresses are handed to the driver).
struct OdbcBound {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    std::vector<SQLWCHAR> text;
    std::vector<unsigned char> bytes;
    int64_t integer = 0;
    uint64_t unsignedValue = 0;
    double real = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT stamp{};
    SQL_DATE_STRUCT date{};
};

// A stored value (as FieldForColumn or a read gives it) as a parameter of
// its column's type; no value is NULL.
OdbcBound BindField(const DbValue& v, const OdbcColumn& col);
// Binds the values to the parameters 1, 2, ... of a prepared statement;
// false when the driver refuses one.
bool BindParameters(SQLHSTMT st, std::vector<OdbcBound>& bound);

// The value a column stores for a value of a script, in the form a read
// gives it back (the column's own kind of number, a text, a date-time);
// no value stays no value (NULL) where the column takes NULL. A number
// with a fraction goes into an integer column rounded as the server rounds
// a decimal (halves away from zero: 2.5 is 3, -2.5 is -3). Nullopt with
// the reason for a value the column cannot hold as it is. note (optional)
// receives what the column keeps of a value it shortens as the server
// would (a DATE given a time of day, a DECIMAL given more digits after the
// point than it keeps), empty when the value goes in whole. kind: the
// database kind (the range of a TIME column is MySQL's there).
std::optional<DbValue> FieldForColumn(const DbValue& v, const OdbcColumn& col, int32_t kind, std::string* why,
                                      std::string* note = nullptr);

// The text a DECIMAL column of places digits after the point keeps of a
// number written as text, rounded as the server rounds it (halves away
// from zero): "1.01" of "1.005" at 2 places; nullopt for a text that is no
// decimal number.
std::optional<std::u16string> DecimalKept(std::u16string_view digits, int places);

// "m/d/y", "d.m.y" or "y-m-d", each with an optional "h:m[:s[.fraction]]"
// after a blank ("T" also after y-m-d); nullopt for any other text, a day
// that does not exist, or a fraction finer than a microsecond.
std::optional<DbDateTime> ParseDateText(std::string_view text);
// "[-]h:mm[:ss[.fraction]]", hours of any number: a duration (or a time of
// day) as a date-time of 1 January 1970; nullopt for any other text.
std::optional<DbDateTime> ParseDurationText(std::string_view text);
// "[-]hh:mm:ss" with ".ffffff" when there is a fraction of a second, as a
// TIME column of MySQL writes it ("-12:30:00", "838:59:59.500000").
std::u16string DurationText(const DbDateTime& t);
// "dd.mm.yyyy hh:mm:ss" (and ".ffffff" for a fraction of a second), as a
// script shows a date-time (DateTimeValueText).
std::u16string DateTimeText(const DbDateTime& t);

// Seconds since 1970 (UTC) of a time stamp. The hour may pass a day (a
// TIME the driver gives as a stamp): the calendar carries it.
int64_t ToSeconds(const SQL_TIMESTAMP_STRUCT& t);
// Bytes as their hexadecimal text ("0AFF"), as a binary field reads.
std::u16string HexOfBytes(const unsigned char* bytes, size_t count);

// The columns of a row whose value the driver refused to give: nearly
// always none, so that a row of a table's cache keeps a pointer for them
// only, and a list of its own where there are some. The operations of the
// vector it stands for, where the cache uses them.
class ColumnList {
public:
    ColumnList() = default;
    ColumnList(const ColumnList& other)
        : list_(other.list_ ? std::make_unique<std::vector<uint32_t>>(*other.list_) : nullptr) {}
    ColumnList& operator=(const ColumnList& other) {
        if (this != &other) list_ = other.list_ ? std::make_unique<std::vector<uint32_t>>(*other.list_) : nullptr;
        return *this;
    }
    ColumnList(ColumnList&&) noexcept = default;
    ColumnList& operator=(ColumnList&&) noexcept = default;

    uint32_t* begin() { return list_ ? list_->data() : nullptr; }
    uint32_t* end() { return list_ ? list_->data() + list_->size() : nullptr; }
    const uint32_t* begin() const { return list_ ? list_->data() : nullptr; }
    const uint32_t* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    bool empty() const { return !list_ || list_->empty(); }
    size_t size() const { return list_ ? list_->size() : 0; }
    void push_back(uint32_t column) {
        if (!list_) list_ = std::make_unique<std::vector<uint32_t>>();
        list_->push_back(column);
    }
    // Removes [first, last), iterators of this list.
    void erase(uint32_t* first, uint32_t* last) {
        if (!list_ || first == last) return;
        list_->erase(list_->begin() + (first - list_->data()), list_->begin() + (last - list_->data()));
        if (list_->empty()) list_.reset();
    }
    void clear() { list_.reset(); }

private:
    std::unique_ptr<std::vector<uint32_t>> list_;
};

// One row as read: its fields as their columns' kinds of values, and the
// columns whose value the driver refused to give.
struct OdbcFetchedRow {
    std::vector<DbValue> fields;
    ColumnList unreadable;
};

// Where the rows of a result go as they are read.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The number of rows the result holds, where the driver tells it before
    // they are read: room for them is made once.
    virtual void Expect(size_t rows) { (void)rows; }
    virtual void Take(OdbcFetchedRow&& row) = 0;
    // The rows taken so far.
    virtual size_t Count() const = 0;
};

// Reads the current row of a statement field by field. False when a stop
// (CallStopRequested) ended the read (*stopped set); a field the driver
// refused stands in unreadable. utf8Texts: texts come as the driver's UTF-8
// bytes (MySQL's connectors, whose wide texts end at a zero character), else
// wide. scratch holds the pieces of long values between calls: a field
// takes only the bytes of its value, whatever the pieces were.
bool FetchRow(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, OdbcFetchedRow* row, bool* stopped,
              std::vector<unsigned char>* scratch);

// How reading the rows of a result ended.
enum class FetchEnd { Done, Failed, Stopped };
// Reads the rows of an executed statement into rows, at most maxRows (room
// made for them where the driver tells their number first): in a MySQL
// session (utf8Texts) in blocks of many rows a call of the driver where
// every column has a bounded size, else row by row (FetchRow). Failed: the driver failed (its
// diagnostics are the statement's); Stopped: a stop of the run was seen
// between two blocks, rows or pieces of a long value.
FetchEnd FetchRows(SQLHSTMT st, const std::vector<OdbcColumn>& columns, bool utf8Texts, size_t maxRows,
                   RowSink& rows);

// UTF-8 bytes as wide text; a byte that starts no valid sequence becomes
// U+FFFD (as the code-page conversions make it), and zero bytes stay.
std::u16string Utf8Text(const unsigned char* bytes, size_t count);

// Test hook of the long-value reader: called after every piece but the last
// with its size in bytes (see SetLongValuePieceHook in odbclayer.h).
std::function<void(size_t)>& LongValuePieceHook();

}  // namespace tv::databases
