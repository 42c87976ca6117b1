// Values between the ODBC driver and the tables of linked databases.
//
// A column as the driver describes it; a value of a script turned into the
// value its column stores, or refused with the reason; and a stored value
// bound to a statement parameter of its column's type. The rows of a result
// are read into these values in odbcfetch.h. Nothing here talks to the
// server by itself: the calls of a connection (odbcconnectionimpl.cpp,
// odbccatalog.cpp, odbcrecovery.cpp) hand it their statement handles.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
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
    // MySQL's BIT(M), which the driver gives as binary data (its bytes as
    // hexadecimal text): the server compares it as its number, and takes it
    // so.
    bool bit = false;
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

}  // namespace tv::databases
