// Values between the ODBC driver and the tables of linked databases (see
// odbcvalues.h).
//
// Dates and times keep their microseconds both ways: a time stamp is read
// and bound with its fraction (the driver's nanoseconds), a TIME column is
// read and written as the text the server gives ("-12:30:00.500", which a
// time stamp structure cannot hold: no sign, hours of a day), and a value
// whose fraction the column cannot keep is refused rather than cut.
#include "databases/odbcvalues.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "databases/dberrors.h"
#include "databases/externaldatabase.h"
#include "databases/lazylibraries.h"
#include "databases/odbccallthread.h"
#include "foundation/globfunctions.h"
#include "platform/codepage.h"

namespace tv::databases {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kMicrosPerSecond = 1000000;
// The largest TIME of MySQL and MariaDB: 838:59:59.999999, either sign.
constexpr int64_t kMySqlTimeLimitSeconds = 838 * 3600 + 59 * 60 + 59;

// A date-time as the driver's time stamp (ToSeconds gives it back).
SQL_TIMESTAMP_STRUCT FromDateTime(const DbDateTime& when) {
    const time_t s = static_cast<time_t>(when.seconds);
    std::tm tm{};
    gmtime_r(&s, &tm);
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(tm.tm_year + 1900);
    t.month = static_cast<SQLUSMALLINT>(tm.tm_mon + 1);
    t.day = static_cast<SQLUSMALLINT>(tm.tm_mday);
    t.hour = static_cast<SQLUSMALLINT>(tm.tm_hour);
    t.minute = static_cast<SQLUSMALLINT>(tm.tm_min);
    t.second = static_cast<SQLUSMALLINT>(tm.tm_sec);
    t.fraction = static_cast<SQLUINTEGER>(when.micros) * 1000u;  // nanoseconds
    return t;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The digits of a second a column keeps (0 to 6: microseconds at most).
int SecondDigits(const OdbcColumn& col) { return std::clamp<int>(col.digits, 0, 6); }

// The bytes of a binary field's hexadecimal text (two digits a byte, as
// the driver gives binary data as text); nullopt for any other text.
std::optional<std::vector<unsigned char>> BytesOfHex(std::u16string_view hex) {
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return bytes;
}

// A reader of the fixed forms of dates and times.
class TextScan {
public:
    explicit TextScan(std::string_view s) : s_(s) {}
    bool AtEnd() const { return at_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[at_]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }
    void Blanks() {
        while (!AtEnd() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    // A leading "-" (true) or "+".
    bool Sign() {
        if (Take('-')) return true;
        Take('+');
        return false;
    }
    // The run of digits here, of any length (empty when there is none).
    std::string_view Digits() {
        const size_t from = at_;
        while (!AtEnd() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        return s_.substr(from, at_ - from);
    }
    size_t Position() const { return at_; }
    void Back(size_t at) { at_ = at; }
    // A run of 1 to maxDigits digits.
    bool Number(int64_t* value, int maxDigits) {
        int n = 0;
        int64_t v = 0;
        while (!AtEnd() && s_[at_] >= '0' && s_[at_] <= '9') {
            if (++n > maxDigits) return false;
            v = v * 10 + (s_[at_++] - '0');
        }
        *value = v;
        return n > 0;
    }
    // ".digits" as microseconds; false for a fraction finer than that.
    bool Fraction(int32_t* micros) {
        *micros = 0;
        if (!Take('.')) return true;
        int places = 0;
        int64_t v = 0;
        while (!AtEnd() && s_[at_] >= '0' && s_[at_] <= '9') {
            const int d = s_[at_++] - '0';
            if (places < 6)
                v = v * 10 + d;
            else if (d != 0)
                return false;
            ++places;
        }
        if (places == 0) return false;
        for (; places < 6; ++places) v *= 10;
        *micros = static_cast<int32_t>(v);
        return true;
    }

private:
    std::string_view s_;
    size_t at_ = 0;
};

// "h:m[:s[.fraction]]" of a time of day, into *seconds and *micros.
bool ScanTimeOfDay(TextScan& scan, int64_t* seconds, int32_t* micros) {
    int64_t h = 0, m = 0, s = 0;
    if (!scan.Number(&h, 2) || !scan.Take(':') || !scan.Number(&m, 2)) return false;
    if (scan.Take(':') && (!scan.Number(&s, 2) || !scan.Fraction(micros))) return false;
    if (h > 23 || m > 59 || s > 60) return false;
    *seconds = h * 3600 + m * 60 + s;
    return true;
}

// A number rounded to a whole one: its sign and magnitude, or why it is none.
struct WholeNumber {
    enum Kind { Ok, NoNumber, TooLarge } kind = NoNumber;
    bool negative = false;   // of the whole number (-0.4 gives 0, not negative)
    bool belowZero = false;  // of the number rounded (-0.4 is)
    uint64_t magnitude = 0;
};

std::string_view WithoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// The value of decimal digits ("0012" is 12); false beyond 64 bits.
bool DecimalMagnitude(std::string_view digits, uint64_t* out) {
    uint64_t v = 0;
    for (char c : digits) {
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// True when twice the numerator is at least the denominator (decimal digits
// of any length): the fraction is a half or more.
bool HalfOrMore(std::string_view numerator, std::string_view denominator) {
    std::string twice(numerator.size() + 1, '0');
    int carry = 0;
    for (size_t i = numerator.size(); i-- > 0;) {
        const int d = (numerator[i] - '0') * 2 + carry;
        twice[i + 1] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    twice[0] = static_cast<char>('0' + carry);
    const std::string_view t = WithoutLeadingZeros(twice), d = WithoutLeadingZeros(denominator);
    return t.size() != d.size() ? t.size() > d.size() : t >= d;
}

// A decimal number: its sign, its digits, and how many of them stand
// before the point (negative or past the digits where an exponent moved it).
struct DecimalNumber {
    bool negative = false;
    std::string digits;
    int64_t pointAt = 0;
};

// "-12.5", "1.2E+40", ".5", with blanks around it; nullopt for any other text.
std::optional<DecimalNumber> ParseDecimal(std::string_view text) {
    TextScan scan(text);
    DecimalNumber d;
    scan.Blanks();
    d.negative = scan.Sign();
    const std::string_view whole = scan.Digits();
    std::string_view fraction;
    if (scan.Take('.')) fraction = scan.Digits();
    if (whole.empty() && fraction.empty()) return std::nullopt;
    int64_t exponent = 0;
    if (scan.Take('e') || scan.Take('E')) {
        const bool negativeExponent = scan.Sign();
        const std::string_view e = scan.Digits();
        if (e.empty()) return std::nullopt;
        // Far past every digit a column keeps, either way.
        for (char c : e) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 100000);
        if (negativeExponent) exponent = -exponent;
    }
    scan.Blanks();
    if (!scan.AtEnd()) return std::nullopt;
    d.digits = std::string(whole) + std::string(fraction);
    d.pointAt = static_cast<int64_t>(whole.size()) + exponent;
    // Leading zeros say nothing: "007.5" is 7.5, "0.05" has its digit 5 one place after the point.
    const size_t lead = std::min(d.digits.find_first_not_of('0'), d.digits.size() - 1);
    d.digits.erase(0, lead);
    d.pointAt -= static_cast<int64_t>(lead);
    return d;
}

// The number rounded to places digits after the point, halves away from
// zero as a server rounds into a DECIMAL or an integer column; *changed
// tells whether a digit that was not 0 was dropped.
DecimalNumber RoundedTo(const DecimalNumber& d, int64_t places, bool* changed = nullptr) {
    DecimalNumber out = d;
    const int64_t keep = d.pointAt + places;  // digits kept from the front
    const int64_t count = static_cast<int64_t>(d.digits.size());
    if (changed) *changed = false;
    if (keep >= count) return out;
    const std::string_view rest = std::string_view(d.digits).substr(static_cast<size_t>(std::max<int64_t>(keep, 0)));
    if (changed) *changed = rest.find_first_not_of('0') != std::string_view::npos;
    const bool up = keep >= 0 && rest.front() >= '5';
    if (keep <= 0) {
        // Every digit lies below the last place kept: a 1 there, or 0.
        out.digits.assign(1, up ? '1' : '0');
        out.pointAt = up ? d.pointAt + 1 : 1;
        return out;
    }
    out.digits.resize(static_cast<size_t>(keep));
    if (up) {
        size_t i = out.digits.size();
        while (i > 0 && out.digits[i - 1] == '9') out.digits[--i] = '0';
        if (i == 0) {
            out.digits.insert(out.digits.begin(), '1');
            ++out.pointAt;
        } else {
            ++out.digits[i - 1];
        }
    }
    return out;
}

// The plain text of a decimal number with places digits after the point
// ("-1.01", "3", "0.120").
std::string DecimalText(const DecimalNumber& d, int64_t places) {
    std::string integer, fraction;
    for (int64_t i = std::min<int64_t>(d.pointAt, 0); i < d.pointAt; ++i)
        integer += i < 0 || i >= static_cast<int64_t>(d.digits.size()) ? '0' : d.digits[static_cast<size_t>(i)];
    for (int64_t i = d.pointAt; i < d.pointAt + places; ++i)
        fraction += i < 0 || i >= static_cast<int64_t>(d.digits.size()) ? '0' : d.digits[static_cast<size_t>(i)];
    const std::string_view lead = WithoutLeadingZeros(integer);
    std::string text = lead.empty() ? "0" : std::string(lead);
    if (!fraction.empty()) text += "." + fraction;
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    return d.negative && !zero ? "-" + text : text;
}

// The whole number nearest a number written as text, halves away from zero
// as a server rounds a decimal that goes into an integer column (2.5 is 3,
// -2.5 is -3): a decimal number with an optional exponent ("2.7", "-2.5",
// "1e3"), or, with fractions, an exact fraction as scripts write one
// ("-2   1/2", "7/8"). Blanks around it are allowed; anything else makes the
// text no number.
WholeNumber RoundedWhole(std::string_view text, bool fractions) {
    WholeNumber out;
    auto ok = [&](uint64_t magnitude, bool up) {
        if (up && magnitude == std::numeric_limits<uint64_t>::max()) {
            out.kind = WholeNumber::TooLarge;
            return out;
        }
        out.kind = WholeNumber::Ok;
        out.belowZero = out.negative;
        out.magnitude = magnitude + (up ? 1 : 0);
        if (out.magnitude == 0) out.negative = false;
        return out;
    };
    auto tooLarge = [&] {
        out.kind = WholeNumber::TooLarge;
        return out;
    };

    TextScan scan(text);
    scan.Blanks();
    out.negative = scan.Sign();
    const std::string_view first = scan.Digits();

    // An exact fraction: "n/d", or "w n/d" with blanks between.
    std::string_view whole, numerator = first;
    if (!first.empty() && (scan.Peek() == ' ' || scan.Peek() == '\t')) {
        const size_t mark = scan.Position();
        scan.Blanks();
        const std::string_view second = scan.Digits();
        if (!second.empty() && scan.Peek() == '/') {
            whole = first;
            numerator = second;
        } else {
            scan.Back(mark);
        }
    }
    if (fractions && !numerator.empty() && scan.Take('/')) {
        const std::string_view denominator = scan.Digits();
        scan.Blanks();
        if (denominator.empty() || !scan.AtEnd() || WithoutLeadingZeros(denominator).empty()) return out;
        uint64_t base = 0, num = 0, den = 0;
        if (!DecimalMagnitude(whole, &base)) return tooLarge();
        // "-0 0/5" is no number below zero.
        if (WithoutLeadingZeros(whole).empty() && WithoutLeadingZeros(numerator).empty()) out.negative = false;
        if (DecimalMagnitude(numerator, &num) && DecimalMagnitude(denominator, &den)) {
            // Within 64 bits an improper fraction gives its whole part too.
            if (base > std::numeric_limits<uint64_t>::max() - num / den) return tooLarge();
            return ok(base + num / den, num % den != 0 && num % den >= den - num % den);
        }
        // Digits beyond 64 bits: a proper fraction rounds to 0 or 1 (a
        // fraction's text always has one; an improper one of such digits
        // is taken as too large).
        const std::string_view n = WithoutLeadingZeros(numerator), d = WithoutLeadingZeros(denominator);
        if (n.size() > d.size() || (n.size() == d.size() && n >= d)) return tooLarge();
        return ok(base, HalfOrMore(numerator, denominator));
    }

    // A decimal number.
    const std::optional<DecimalNumber> decimal = ParseDecimal(text);
    if (!decimal) return out;
    if (decimal->digits.find_first_not_of('0') == std::string::npos) {
        out.negative = false;  // -0 is zero
        return ok(0, false);
    }
    DecimalNumber rounded = RoundedTo(*decimal, 0);
    if (rounded.pointAt > 40) return tooLarge();  // far past 64 bits
    rounded.negative = false;
    uint64_t magnitude = 0;
    if (!DecimalMagnitude(DecimalText(rounded, 0), &magnitude)) return tooLarge();
    return ok(magnitude, false);
}

// Whether the server's INSERT refuses a text with an exponent that goes
// into an integer column, though its value may be one the column holds
// ("1e-300" and "0e+300" as 0): it weighs the exponent against the digits
// it reads, ten to each digit after the point it takes and less ten to
// each digit before the point past its 64 bits, and from 210 on refuses
// the text. It takes the digits while the number, read up to then, holds
// 19 digits at most or is no more than 1844674407370955161 of 19 digits;
// zeros in front of the first other digit are always taken. Found by
// experiment against the server; *tooLarge tells a positive exponent
// (the server says out of range) from a negative one (data truncated).
bool ServerRefusesExponent(std::string_view text, bool* tooLarge) {
    TextScan scan(text);
    scan.Blanks();
    scan.Sign();
    const std::string_view whole = scan.Digits();
    std::string_view fraction;
    if (scan.Take('.')) fraction = scan.Digits();
    if (!scan.Take('e') && !scan.Take('E')) return false;
    const bool negative = scan.Peek() == '-';
    scan.Sign();
    int64_t exponent = 0;
    for (char c : scan.Digits()) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 100000);
    constexpr uint64_t kCutoff = 1844674407370955161ull;
    uint64_t value = 0;
    int taken = 0;
    bool full = false;
    int64_t shift = 0;  // dropped digits before the point, less digits taken after it
    auto read = [&](char c, bool afterPoint) {
        if (!full && (value == 0 && c == '0')) {
            if (afterPoint) --shift;
            return;
        }
        if (!full && (taken < 19 || (taken == 19 && value <= kCutoff))) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            ++taken;
            if (afterPoint) --shift;
            return;
        }
        full = true;
        if (!afterPoint) ++shift;
    };
    for (char c : whole) read(c, false);
    for (char c : fraction) read(c, true);
    *tooLarge = !negative;
    return (negative ? exponent - 10 * shift : exponent + 10 * shift) >= 210;
}

}  // namespace

std::optional<std::u16string> DecimalKept(std::u16string_view digits, int places) {
    const std::optional<DecimalNumber> d = ParseDecimal(tv::platform::FromWide(std::u16string(digits)));
    if (!d || places < 0) return std::nullopt;
    return tv::platform::ToWide(DecimalText(RoundedTo(*d, places), places));
}

int64_t ToSeconds(const SQL_TIMESTAMP_STRUCT& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month ? t.month - 1 : 0;
    tm.tm_mday = t.day ? t.day : 1;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm));
}

std::u16string HexOfBytes(const unsigned char* bytes, size_t count) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string hex(count * 2, u'0');
    for (size_t i = 0; i < count; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return hex;
}

std::vector<SQLWCHAR> SqlText(std::u16string_view text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::u16string FromSqlText(const SQLWCHAR* text, size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

std::optional<int64_t> WholeOfField(const DbValue& v) {
    if (const auto* flag = std::get_if<bool>(&v)) return *flag ? 1 : 0;
    if (const auto* x = std::get_if<uint8_t>(&v)) return *x;
    if (const auto* x = std::get_if<int16_t>(&v)) return *x;
    if (const auto* x = std::get_if<int32_t>(&v)) return *x;
    if (const auto* x = std::get_if<int64_t>(&v)) return *x;
    if (const auto* x = std::get_if<uint64_t>(&v); x && *x <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(*x);
    return std::nullopt;
}

bool IsDateTimeType(SQLSMALLINT t) {
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIME ||
           t == SQL_TIMESTAMP;
}
bool IsTimeType(SQLSMALLINT t) { return t == SQL_TYPE_TIME || t == SQL_TIME; }
bool IsDateOnlyType(SQLSMALLINT t) { return t == SQL_TYPE_DATE || t == SQL_DATE; }
bool IsIntegerType(SQLSMALLINT t) {
    return t == SQL_BIT || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}
bool IsFloatType(SQLSMALLINT t) { return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE; }
bool IsDecimalType(SQLSMALLINT t) { return t == SQL_DECIMAL || t == SQL_NUMERIC; }
bool IsBinaryType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }
bool IsLongType(SQLSMALLINT t) { return t == SQL_WLONGVARCHAR || t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY; }

// The most significant digits every decimal number of that many digits
// keeps through a double (DBL_DIG): a DECIMAL column of at most this
// precision reads as a double with every digit it can hold.
constexpr SQLULEN kDoubleDecimalDigits = 15;

bool DecimalFitsDouble(const OdbcColumn& col) { return col.size > 0 && col.size <= kDoubleDecimalDigits; }

std::vector<OdbcColumn> DescribeResult(SQLHSTMT st) {
    SQLSMALLINT count = 0;
    SQLNumResultCols(st, &count);
    std::vector<OdbcColumn> columns(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLWCHAR name[512] = {0};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        SQLDescribeColW(st, n, name, 511, &length, &type, &size, &digits, &nullable);
        OdbcColumn& c = columns[static_cast<size_t>(i)];
        c.name = FromSqlText(name, static_cast<size_t>(std::clamp<SQLSMALLINT>(length, 0, 511)));
        c.type = type;
        c.size = size;
        c.digits = digits;
        c.notNull = nullable == SQL_NO_NULLS;
        SQLLEN flag = SQL_FALSE;
        SQLColAttributeW(st, n, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &flag);
        c.isUnsigned = flag == SQL_TRUE;
        flag = SQL_FALSE;
        SQLColAttributeW(st, n, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &flag);
        c.generated = flag == SQL_TRUE;
    }
    return columns;
}

OdbcBound BindField(const DbValue& v, const OdbcColumn& col) {
    OdbcBound b;
    if (!HasValue(v)) {
        b.indicator = SQL_NULL_DATA;
        b.text.push_back(0);
        return b;
    }
    if (const auto* flag = std::get_if<bool>(&v)) {
        b.cType = SQL_C_BIT;
        b.sqlType = SQL_BIT;
        b.bit = *flag ? 1 : 0;
    } else if (const auto* i32 = std::get_if<int32_t>(&v)) {
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.integer = *i32;
    } else if (const auto* i64 = std::get_if<int64_t>(&v)) {
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.integer = *i64;
    } else if (const auto* u64 = std::get_if<uint64_t>(&v)) {
        b.cType = SQL_C_UBIGINT;
        b.sqlType = SQL_BIGINT;
        b.unsignedValue = *u64;
    } else if (const auto* real = std::get_if<double>(&v)) {
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.real = *real;
    } else if (const auto* when = std::get_if<DbDateTime>(&v)) {
        // Dates and times keep their own types: a time compared with a time
        // stamp would take the date of the day.
        if (IsDateOnlyType(col.type)) {
            const SQL_TIMESTAMP_STRUCT t = FromDateTime(*when);
            b.cType = SQL_C_TYPE_DATE;
            b.sqlType = SQL_TYPE_DATE;
            b.date = {t.year, t.month, t.day};
        } else if (IsTimeType(col.type)) {
            // As text: a time structure has no sign and no hours past a day.
            b.sqlType = SQL_WVARCHAR;
            b.text = SqlText(DurationText(*when));
        } else {
            b.cType = SQL_C_TYPE_TIMESTAMP;
            b.sqlType = SQL_TYPE_TIMESTAMP;
            b.stamp = FromDateTime(*when);
            // With its digits of a second, the fraction reaches the statement.
            b.digits = static_cast<SQLSMALLINT>(SecondDigits(col));
            b.columnSize = b.digits > 0 ? 20 + static_cast<SQLULEN>(b.digits) : 19;
        }
    } else if (const auto* text = std::get_if<std::u16string>(&v)) {
        const std::optional<std::vector<unsigned char>> bits =
            col.bit ? BytesOfHex(*text) : std::optional<std::vector<unsigned char>>();
        if (bits && bits->size() <= sizeof(uint64_t)) {
            // A BIT value as its number (a byte string compared with a BIT
            // column is read as a decimal number, and refused).
            b.cType = SQL_C_UBIGINT;
            b.sqlType = SQL_BIGINT;
            for (unsigned char byte : *bits) b.unsignedValue = b.unsignedValue << 8 | byte;
        } else if (IsBinaryType(col.type)) {
            b.cType = SQL_C_BINARY;
            b.sqlType = SQL_LONGVARBINARY;
            b.bytes = BytesOfHex(*text).value_or(std::vector<unsigned char>());
        } else if (IsDecimalType(col.type)) {
            // The exact digits: the server reads the text as a decimal.
            b.sqlType = SQL_DECIMAL;
            b.columnSize = col.size;
            b.digits = col.digits;
            b.text = SqlText(*text);
        } else {
            b.sqlType = SQL_WLONGVARCHAR;
            b.text = SqlText(*text);
        }
    } else {
        b.indicator = SQL_NULL_DATA;
        b.text.push_back(0);
    }
    return b;
}

bool BindParameters(SQLHSTMT st, std::vector<OdbcBound>& bound) {
    // The last parameter first: the driver then makes room for all of them
    // at once, not once more for each (a statement of many rows binds tens
    // of thousands).
    for (size_t i = bound.size(); i-- > 0;) {
        OdbcBound& b = bound[i];
        void* data = nullptr;
        SQLLEN size = 0;
        switch (b.cType) {
        case SQL_C_BIT: data = &b.bit; break;
        case SQL_C_SBIGINT: data = &b.integer; break;
        case SQL_C_UBIGINT: data = &b.unsignedValue; break;
        case SQL_C_DOUBLE: data = &b.real; break;
        case SQL_C_TYPE_TIMESTAMP: data = &b.stamp; break;
        case SQL_C_TYPE_DATE: data = &b.date; break;
        case SQL_C_BINARY:
            // An empty value still has an address: a null one is taken as
            // no value (NULL).
            data = b.bytes.empty() ? static_cast<void*>(&b.bit) : b.bytes.data();
            size = static_cast<SQLLEN>(b.bytes.size());
            if (b.indicator != SQL_NULL_DATA) b.indicator = size;
            break;
        default:
            data = b.text.data();
            size = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
            if (b.indicator != SQL_NULL_DATA) b.indicator = static_cast<SQLLEN>((b.text.size() - 1) * sizeof(SQLWCHAR));
            break;
        }
        SQLULEN columnSize = b.columnSize;
        if (columnSize == 0 && b.cType == SQL_C_WCHAR) columnSize = std::max<SQLULEN>(1, b.text.size());
        if (columnSize == 0 && b.cType == SQL_C_BINARY) columnSize = std::max<SQLULEN>(1, b.bytes.size());
        if (!SqlOk(SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                                    columnSize, b.digits, data, size, &b.indicator)))
            return false;
    }
    return true;
}

std::optional<DbDateTime> ParseDateText(std::string_view text) {
    TextScan scan(text);
    scan.Blanks();
    int64_t a = 0, b = 0, c = 0;
    if (!scan.Number(&a, 4)) return std::nullopt;
    const char sep = scan.Peek();
    if ((sep != '/' && sep != '.' && sep != '-') || !scan.Take(sep) || !scan.Number(&b, 2) || !scan.Take(sep) ||
        !scan.Number(&c, 4))
        return std::nullopt;
    int64_t year = 0, month = 0, day = 0;
    if (sep == '/')
        month = a, day = b, year = c;
    else if (sep == '.')
        day = a, month = b, year = c;
    else
        year = a, month = b, day = c;
    int64_t timeOfDay = 0;
    int32_t micros = 0;
    if (!scan.AtEnd() && (scan.Peek() == ' ' || (sep == '-' && scan.Peek() == 'T'))) {
        scan.Take(scan.Peek());
        scan.Blanks();
        if (!scan.AtEnd() && !ScanTimeOfDay(scan, &timeOfDay, &micros)) return std::nullopt;
    }
    scan.Blanks();
    if (!scan.AtEnd()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999) return std::nullopt;
    SQL_TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(year);
    t.month = static_cast<SQLUSMALLINT>(month);
    t.day = static_cast<SQLUSMALLINT>(day);
    const int64_t midnight = ToSeconds(t);
    // 31 February and its kind: the calendar moves them on, the user meant none.
    if (FromDateTime(DbDateTime{midnight, 0}).day != t.day) return std::nullopt;
    return DbDateTime{midnight + timeOfDay, micros};
}

std::optional<DbDateTime> ParseDurationText(std::string_view text) {
    TextScan scan(text);
    scan.Blanks();
    const bool negative = scan.Take('-');
    if (!negative) scan.Take('+');
    int64_t h = 0, m = 0, s = 0;
    int32_t micros = 0;
    // Hours of a duration: up to nine digits stay far inside 64 bits.
    if (!scan.Number(&h, 9) || !scan.Take(':') || !scan.Number(&m, 2) || m > 59) return std::nullopt;
    if (scan.Take(':') && (!scan.Number(&s, 2) || s > 59 || !scan.Fraction(&micros))) return std::nullopt;
    scan.Blanks();
    if (!scan.AtEnd()) return std::nullopt;
    int64_t seconds = h * 3600 + m * 60 + s;
    if (negative && (seconds != 0 || micros != 0)) {
        seconds = -seconds;
        if (micros != 0) {
            --seconds;
            micros = kMicrosPerSecond - micros;
        }
    }
    return DbDateTime{seconds, micros};
}

std::u16string DurationText(const DbDateTime& t) {
    const bool negative = t.seconds < 0;
    int64_t whole = t.seconds;
    int64_t micros = t.micros;
    if (negative) {
        // -2 s and 500000 microseconds are -1.5 s.
        whole = -whole;
        if (micros != 0) {
            --whole;
            micros = kMicrosPerSecond - micros;
        }
    }
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", negative ? "-" : "",
                          static_cast<long long>(whole / 3600), static_cast<long long>(whole / 60 % 60),
                          static_cast<long long>(whole % 60));
    if (micros != 0 && n > 0)
        std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06lld", static_cast<long long>(micros));
    return tv::platform::ToWide(buffer);
}

std::u16string DateTimeText(const DbDateTime& t) {
    // The text a script shows for the date, which ParseDateText reads back.
    return tv::platform::ToWide(DateTimeValueText(t.seconds, t.micros));
}

namespace {

// What a script's value is as a number, where it is one (date-times by their
// seconds), and its written text.
struct ValueAsNumber {
    std::optional<int64_t> integer;
    std::optional<uint64_t> unsignedInteger;
    std::optional<double> real;
    std::optional<std::u16string> written;
    bool isText = false;
};

ValueAsNumber NumberOfValue(const DbValue& v) {
    ValueAsNumber n;
    if (const auto* flag = std::get_if<bool>(&v)) n.integer = *flag ? 1 : 0;
    if (const auto* x = std::get_if<uint8_t>(&v)) n.integer = *x;
    if (const auto* x = std::get_if<int16_t>(&v)) n.integer = *x;
    if (const auto* x = std::get_if<int32_t>(&v)) n.integer = *x;
    if (const auto* x = std::get_if<int64_t>(&v)) n.integer = *x;
    if (const auto* x = std::get_if<DbDateTime>(&v)) {
        // A date-time where a number goes: its seconds since 1970, with the
        // fraction where the column keeps one.
        n.integer = x->seconds;
        if (x->micros != 0) n.real = static_cast<double>(x->seconds) + x->micros / 1e6;
    }
    if (const auto* x = std::get_if<uint64_t>(&v)) {
        n.unsignedInteger = *x;
        if (*x <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) n.integer = static_cast<int64_t>(*x);
        n.real = static_cast<double>(*x);
    }
    if (const auto* x = std::get_if<double>(&v)) n.real = *x;
    if (n.integer && !n.real) n.real = static_cast<double>(*n.integer);
    n.written = WrittenText(v);
    n.isText = std::holds_alternative<std::u16string>(v) || std::holds_alternative<DbFormula>(v);
    return n;
}

// A refusal: why receives the reason, and no field is made.
std::optional<DbValue> Refused(std::string* why, std::string reason) {
    *why = std::move(reason);
    return std::nullopt;
}

// A value with a fraction, or a text, as the whole number the server's
// INSERT makes of it (none for a value that is a whole number already).
std::optional<WholeNumber> RoundedForIntegerColumn(const DbValue& v, const ValueAsNumber& n, std::string* why,
                                                   bool* refused) {
    *refused = false;
    std::optional<WholeNumber> rounded;
    if (const auto* x = std::get_if<double>(&v)) {
        if (!std::isfinite(*x)) {
            *refused = true;
            *why = DbReasonText(DbReason::ValueNoNumber);
            return std::nullopt;
        }
        const double r = std::round(*x);  // exact, halves away from zero
        rounded.emplace();
        if (std::fabs(r) < 0x1p64) {
            rounded->kind = WholeNumber::Ok;
            rounded->negative = r < 0;
            rounded->belowZero = *x < 0;
            rounded->magnitude = static_cast<uint64_t>(std::fabs(r));
        } else {
            rounded->kind = WholeNumber::TooLarge;
        }
    } else if (const auto* t = std::get_if<DbDateTime>(&v); t && t->micros != 0) {
        rounded = RoundedWhole(tv::platform::FromWide(SecondsText(*t)), false);
    } else if (!n.integer && !n.unsignedInteger && n.written) {
        // A text, an extreme number, a fraction: by its exact digits. A
        // text is read as the server reads one (a decimal number, no
        // fraction notation), and lies below zero only when it rounds
        // below zero, as the server checks it: "-0.4" is 0 in an
        // unsigned column, where the number -0.4 is refused.
        const std::string text = tv::platform::FromWide(*n.written);
        rounded = RoundedWhole(text, !n.isText);
        bool tooLarge = false;
        if (n.isText && rounded->kind == WholeNumber::Ok && ServerRefusesExponent(text, &tooLarge)) {
            *refused = true;
            *why = DbReasonText(tooLarge ? DbReason::IntegerColumnOverflow : DbReason::TextNoInteger);
            return std::nullopt;
        }
        if (rounded->kind == WholeNumber::NoNumber) {
            *refused = true;
            *why = DbReasonText(DbReason::TextNoInteger);
            return std::nullopt;
        }
        if (n.isText) rounded->belowZero = rounded->negative;
    }
    return rounded;
}

// An integer column (and BIT): a number with a fraction goes in rounded as
// the server rounds a decimal, halves away from zero (2.5 is 3, -2.5 is -3).
std::optional<DbValue> IntegerField(const DbValue& v, const ValueAsNumber& n, const OdbcColumn& col,
                                    std::string* why) {
    bool refused = false;
    const std::optional<WholeNumber> rounded = RoundedForIntegerColumn(v, n, why, &refused);
    if (refused) return std::nullopt;
    // Read back as the column is read: 32-bit where the column is.
    const bool wide = col.type == SQL_BIGINT || (col.type == SQL_INTEGER && col.isUnsigned);
    auto asColumn = [wide](int64_t i) {
        if (!wide && i >= INT32_MIN && i <= INT32_MAX) return DbValue{static_cast<int32_t>(i)};
        return DbValue{i};
    };
    if (rounded) {
        if (rounded->kind != WholeNumber::Ok) return Refused(why, DbReasonText(DbReason::IntegerColumnOverflow));
        if (col.type == SQL_BIT) return DbValue{rounded->magnitude != 0};
        // An unsigned column holds no number below zero, -0.4 neither
        // (the server refuses them; the text "-0.4" it reads as 0).
        if (col.isUnsigned && rounded->belowZero) return Refused(why, DbReasonText(DbReason::UnsignedColumnOverflow));
        if (col.type == SQL_BIGINT && col.isUnsigned) return DbValue{rounded->magnitude};
        constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (rounded->magnitude > kLargest + (rounded->negative ? 1 : 0))
            return Refused(why, DbReasonText(DbReason::IntegerColumnOverflow));
        // -2^63 is 0 - (2^63 - 1) - 1.
        return asColumn(rounded->negative ? -static_cast<int64_t>(rounded->magnitude - 1) - 1
                                          : static_cast<int64_t>(rounded->magnitude));
    }
    if (col.type == SQL_BIT) {
        if (!n.integer) return Refused(why, DbReasonText(DbReason::ValueNoNumber));
        return DbValue{*n.integer != 0};
    }
    if (col.isUnsigned && n.integer && *n.integer < 0)
        return Refused(why, DbReasonText(DbReason::UnsignedColumnOverflow));
    if (col.type == SQL_BIGINT && col.isUnsigned) {
        if (n.unsignedInteger) return DbValue{*n.unsignedInteger};
        if (!n.integer) return Refused(why, DbReasonText(DbReason::UnsignedColumnOverflow));
        return DbValue{static_cast<uint64_t>(*n.integer)};
    }
    if (!n.integer) return Refused(why, DbReasonText(DbReason::IntegerColumnOverflow));
    return asColumn(*n.integer);
}

// A FLOAT(M,D) or DOUBLE(M,D) keeps D digits after the point, rounded as
// the server rounds them: the fraction below the whole number under the
// value, to the nearest, halves to even, in doubles (2.345 is 2.35, its
// double lying just below it; 0.125 is 0.12). *fits tells whether the
// rounded value lies within the M digits, which the server refuses to pass.
double FixedPlaces(double x, const OdbcColumn& col, bool* fits) {
    *fits = true;
    if (!std::isfinite(x)) return x;
    const double scale = std::pow(10.0, col.floatPlaces);
    const double whole = std::floor(x);
    const double kept = whole + std::nearbyint((x - whole) * scale) / scale;
    const double largest = std::pow(10.0, col.floatPrecision - col.floatPlaces) - 1.0 / scale;
    *fits = std::fabs(kept) <= largest;
    return kept;
}

std::optional<DbValue> FloatField(const ValueAsNumber& n, const OdbcColumn& col, std::string* why,
                                  std::string* note) {
    std::optional<double> real = n.real;
    if (!real && n.written) {
        // The whole text must be a decimal number, as the server's INSERT
        // reads it ("7x", blanks alone, "0x1A" and "inf" are none, though
        // the C library reads the last two); blanks may stand around it.
        const std::string s = tv::platform::FromWide(*n.written);
        if (!ParseDecimal(s)) return Refused(why, DbReasonText(DbReason::TextNoNumber));
        real = std::strtod(s.c_str(), nullptr);
    }
    if (!real) return Refused(why, DbReasonText(DbReason::ValueNoNumber));
    if (col.floatPlaces >= 0) {
        // The row holds the rounded value, and the script is told, as a
        // DECIMAL column's rounding is; a value past the column's digits
        // the server refuses, and the save says so.
        bool fits = true;
        const double kept = FixedPlaces(*real, col, &fits);
        if (note && fits && kept != *real) {
            char text[400];
            std::snprintf(text, sizeof text, "%.*f", col.floatPlaces, kept);
            *note = DbReasonText(DbReason::DecimalRounded, {std::to_string(col.floatPlaces), text});
        }
        if (fits) real = kept == 0 ? 0.0 : kept;
    }
    // A single-precision column (MySQL's FLOAT) keeps the nearest float:
    // the row holds that, as a read of the column gives it, so that the
    // row is found by its values later (0.1 is stored as
    // 0.10000000149011612, and a row looked for with 0.1 is not there).
    if (col.type == SQL_REAL && std::isfinite(*real) && std::fabs(*real) <= std::numeric_limits<float>::max())
        real = static_cast<double>(static_cast<float>(*real));
    return DbValue{*real};
}

// Every digit goes to the server as text; it keeps what its scale allows.
std::optional<DbValue> DecimalField(const DbValue& v, const ValueAsNumber& n, const OdbcColumn& col,
                                    std::string* why, std::string* note) {
    std::u16string digits;
    if (const auto* x = std::get_if<DbDateTime>(&v))
        digits = SecondsText(*x);
    else if (n.integer && !std::holds_alternative<double>(v))
        digits = WrittenText(DbValue{*n.integer}).value_or(u"0");
    else if (n.written)
        digits = *n.written;
    else
        return Refused(why, DbReasonText(DbReason::ValueNoNumber));
    while (!digits.empty() && digits.front() == u' ') digits.erase(digits.begin());
    while (!digits.empty() && digits.back() == u' ') digits.pop_back();
    if (!ExtNumberFromDecimal(digits)) return Refused(why, DbReasonText(DbReason::TextNoNumber));
    // More digits after the point than the column keeps: the server
    // rounds them away (halves away from zero), and the script is told.
    // A number that rounds to more digits before the point than the
    // column has (999.995 in a DECIMAL(5,2)) the server keeps not at
    // all: it refuses the row, and says so at the save.
    if (note && col.digits >= 0)
        if (const std::optional<DecimalNumber> d = ParseDecimal(tv::platform::FromWide(digits))) {
            bool changed = false;
            const DecimalNumber kept = RoundedTo(*d, col.digits, &changed);
            const int64_t wholeDigits = static_cast<int64_t>(col.size) - col.digits;
            const bool fits = col.size == 0 || kept.digits.find_first_not_of('0') == std::string::npos ||
                              kept.pointAt <= wholeDigits;
            if (changed && fits)
                *note = DbReasonText(DbReason::DecimalRounded, {std::to_string(col.digits), DecimalText(kept, col.digits)});
        }
    return DbValue{std::move(digits)};
}

// The moment or length of time a value gives a date or time column.
std::optional<DbDateTime> WhenOfValue(const DbValue& v, const ValueAsNumber& n, bool timeColumn, std::string* why) {
    std::optional<DbDateTime> when;
    if (const auto* t = std::get_if<DbDateTime>(&v)) {
        when = *t;
    } else if (n.isText) {
        const std::string s = tv::platform::FromWide(*n.written);
        when = timeColumn ? ParseDurationText(s) : ParseDateText(s);
        if (!when) *why = DbReasonText(timeColumn ? DbReason::TextNoTime : DbReason::TextNoDate);
    } else if (std::holds_alternative<double>(v)) {
        when = DateTimeOfSeconds(*n.real);
        if (!when) *why = DbReasonText(DbReason::NumberNoTime);
    } else if (n.integer) {
        when = DbDateTime{*n.integer, 0};
    } else if (n.written) {
        // An extreme number or a fraction: its exact decimal digits.
        when = DateTimeOfDecimal(*n.written);
        if (!when) *why = DbReasonText(DbReason::NumberNoMicroTime);
    } else {
        *why = DbReasonText(DbReason::ValueNoDate);
    }
    return when;
}

std::optional<DbValue> DateTimeField(const DbValue& v, const ValueAsNumber& n, const OdbcColumn& col, int32_t kind,
                                     std::string* why, std::string* note) {
    const bool timeColumn = IsTimeType(col.type);
    std::optional<DbDateTime> when = WhenOfValue(v, n, timeColumn, why);
    if (!when) return std::nullopt;
    if (IsDateOnlyType(col.type)) {
        // A DATE keeps the day (as the server does, with its note 1265);
        // the script is told which time of day was left out.
        const int64_t day = FloorDiv(when->seconds, kSecondsPerDay) * kSecondsPerDay;
        if (note && (when->seconds != day || when->micros != 0)) {
            const std::string date = DateTimeValueText(day, 0);
            *note = DbReasonText(DbReason::DateWithoutTime,
                                 {date.substr(0, date.find(' ')),
                                  tv::platform::FromWide(DurationText(DbDateTime{when->seconds - day, when->micros}))});
        }
        return DbValue{DbDateTime{day, 0}};
    }
    if (timeColumn) {
        const bool mysql = kind == kKindMySql;
        // MySQL's TIME: -838:59:59.999999 to 838:59:59.999999 (seconds
        // rounded down: -838:59:59.5 is -3020400 s and 500000 us).
        const bool inRange = mysql ? when->seconds <= kMySqlTimeLimitSeconds &&
                                         (when->seconds > -kMySqlTimeLimitSeconds - 1 ||
                                          (when->seconds == -kMySqlTimeLimitSeconds - 1 && when->micros > 0))
                                   : when->seconds >= 0 && when->seconds < kSecondsPerDay;
        if (!inRange) return Refused(why, DbReasonText(mysql ? DbReason::TimeOutsideMySql : DbReason::TimeOutsideDay));
        // Kept as a read gives it back: a length of time.
        when->duration = true;
    } else {
        when->duration = false;
    }
    const int digits = SecondDigits(col);
    int32_t step = 1;
    for (int i = digits; i < 6; ++i) step *= 10;
    if (when->micros % step != 0)
        return Refused(why, digits == 0 ? DbReasonText(DbReason::WholeSecondsOnly)
                                        : DbReasonText(DbReason::SecondDigits, {std::to_string(digits)}));
    return DbValue{*when};
}

}  // namespace

std::optional<DbValue> FieldForColumn(const DbValue& v, const OdbcColumn& col, int32_t kind, std::string* why,
                                      std::string* note) {
    if (note) note->clear();
    if (!HasValue(v)) {
        // The undefined value of a script is NULL.
        if (col.notNull) return Refused(why, DbReasonText(DbReason::NotNullUndefined));
        return DbValue{};
    }
    const ValueAsNumber n = NumberOfValue(v);
    if (IsIntegerType(col.type)) return IntegerField(v, n, col, why);
    if (IsFloatType(col.type)) return FloatField(n, col, why, note);
    if (IsDecimalType(col.type)) return DecimalField(v, n, col, why, note);
    if (IsDateTimeType(col.type)) return DateTimeField(v, n, col, kind, why, note);
    if (IsBinaryType(col.type)) {
        if (!n.isText || !BytesOfHex(*n.written)) return Refused(why, DbReasonText(DbReason::BinaryNeedsHex));
        return DbValue{*n.written};
    }
    // Text columns (and any type the layer does not know) take texts.
    if (const auto* flag = std::get_if<bool>(&v)) return DbValue{std::u16string(*flag ? u"1" : u"0")};
    if (const auto* when = std::get_if<DbDateTime>(&v)) return DbValue{DateTimeText(*when)};
    if (n.written) return DbValue{*n.written};
    return Refused(why, DbReasonText(DbReason::ValueNoText));
}

}  // namespace tv::databases
