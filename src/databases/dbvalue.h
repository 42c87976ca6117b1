// DbValue: one value of a table cell, the same for every kind of table.
//
// Internal tables, ODBC tables and spreadsheet sheets read and write their
// cells as DbValues, the database built-ins turn them into the values of
// scripts and back, and the viewer shows them: one value type on the whole
// road from a script to a table file, a server or a workbook, with no
// record of its own at each border.
//
// A value is a std::variant. std::monostate is "no value": a NULL field,
// an empty slot of a row, a missing cell. Objects of scripts (extreme
// numbers, exact fractions, arrays, coordinates, coordinate arrays) are
// held by shared pointers, so that values copy cheaply; whoever changes one
// makes its own copy first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class ExtremNumber;
class ExtFraction;
class XMatrix;
class CoordItem;
class CoordMatrix;

namespace tv::databases {

// A date, a time of day or both: seconds since 1970-01-01 00:00 UTC (a time
// alone stands on 1 January 1970, so that a duration, negative or beyond a
// day, is its own number of seconds), with the microseconds of a fraction
// of a second. The seconds are rounded down: the microseconds are never
// negative (-1.5 s is -2 s and 500000 microseconds).
struct DbDateTime {
    int64_t seconds = 0;
    int32_t micros = 0;  // 0 to 999999
    // A length of time (a TIME column), not a point in time: scripts read it
    // as its number of seconds, where a point in time is a date-time value.
    // Equal values are equal whatever this says.
    bool duration = false;
    bool operator==(const DbDateTime& other) const { return seconds == other.seconds && micros == other.micros; }
};

// A formula kept as its text (the long string of scripts): stored as a
// string, told apart only on its way from a script.
struct DbFormula {
    std::u16string text;
    bool operator==(const DbFormula&) const = default;
};

using DbValue = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, int64_t, uint64_t, double,
                             std::u16string, DbFormula, DbDateTime, std::shared_ptr<ExtremNumber>,
                             std::shared_ptr<ExtFraction>, std::shared_ptr<XMatrix>, std::shared_ptr<CoordItem>,
                             std::shared_ptr<CoordMatrix>>;

// The type codes scripts see for values (getdatatypedb) and the table
// operations exchange. Code 7 is not used; 14 is a precise time, which no
// table gives.
enum DbValueType : int32_t {
    TypeNone = -1,
    TypeBool = 0,
    TypeByte = 1,
    TypeShort = 2,
    TypeInt = 3,
    TypeInt64 = 4,
    TypeDouble = 5,
    TypeString = 6,
    TypeDateTime = 8,
    TypeExtNumber = 9,
    TypeArray = 10,
    TypeCoord = 11,
    TypeCoordArray = 12,
    TypeFraction = 13,
    TypeLongString = 15,
};

inline bool HasValue(const DbValue& v) { return !std::holds_alternative<std::monostate>(v); }

// The type code of a value: an unsigned 64-bit integer is read by scripts
// as an extreme number (9); no value is TypeNone.
int32_t TypeOf(const DbValue& v);

// Values from objects of scripts (copies; null objects give no value).
DbValue ExtNumberValue(const ExtremNumber& x);
DbValue FractionValue(const ExtFraction& f);
DbValue ArrayValue(const XMatrix& m);
DbValue CoordValue(const CoordItem& p);
DbValue CoordArrayValue(const CoordMatrix& c);

// The decimal text of a double that reads back as the same double (the
// shortest such text); "nan", "inf", "-inf" for the others.
std::u16string ShortestDoubleText(double v);

// The text a value becomes where only a text can go (a text column, a
// spreadsheet cell, a column of mixed kinds): integers in decimal, doubles
// as their shortest text, texts and formulas as they are, an extreme number
// and a fraction as their decimal text, an array's and a coordinate
// array's cells as texts joined with ";", a coordinate as "x , y".
// Nullopt for no value, a bool, a date-time (each kind writes those its own
// way) and an object that gives no text.
std::optional<std::u16string> WrittenText(const DbValue& v);

// The extreme number of a decimal text ("-12.5", "1.2E+40"); null when the
// text is no number.
std::shared_ptr<ExtremNumber> ExtNumberFromDecimal(std::u16string_view text);

// The seconds of a date-time as exact decimal text: "-45000.5",
// "1704110400.123456", "86400" (no trailing zeros in the fraction).
std::u16string SecondsText(const DbDateTime& t);
// A number of seconds as a date-time, rounded to the microsecond; nullopt
// for a value that is no finite number of the 64-bit range.
std::optional<DbDateTime> DateTimeOfSeconds(double seconds);
// The date-time of a decimal text of seconds ("-12.25", "1704110400.5");
// nullopt for any other text, for more than six digits of a fraction that
// are not all zero (finer than a microsecond), and beyond the 64-bit range.
std::optional<DbDateTime> DateTimeOfDecimal(std::u16string_view text);

}  // namespace tv::databases
