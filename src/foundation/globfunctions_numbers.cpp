// Number texts, text tests, decimal cutting and rounding, small integer
// helpers, and the date and time texts (automation dates are counted here:
// days since 30 December 1899, the fraction the time of day).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/globfunctions.h"
#include "foundation/globfunctions_internal.h"

namespace {

std::u16string AsciiToU16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The general notation with 40 significant digits: fixed notation unless
// the exponent asks for the exponent form, trailing fraction zeros dropped.
std::string FormatDouble40(double value) {
    char buf[349];
    std::snprintf(buf, sizeof buf, "%.40g", value);
    std::string s(buf);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

std::string IntToString(int32_t value) { return std::to_string(value); }
std::string Int64ToString(int64_t value) { return std::to_string(value); }
std::u16string IntToWString(int32_t value) { return AsciiToU16(std::to_string(value)); }
std::u16string Int64ToWString(int64_t value) { return AsciiToU16(std::to_string(value)); }
std::u16string UInt64ToWString(uint64_t value) { return AsciiToU16(std::to_string(value)); }

std::string DoubleToString(double value) { return FormatDouble40(value); }

std::optional<std::u16string> DoubleToWString(double value) {
    if (!IsFiniteDouble(value)) return std::nullopt;
    const std::string s = FormatDouble40(value);
    return AnsiToWide(s.c_str());
}

bool IsFiniteDouble(double x) { return std::isfinite(x); }

bool IsNumberText(const char* text, bool allowPoint) {
    if (!tv::foundation::PassesPointerTest(text)) return false;
    return IsNumberText(std::string_view(text), allowPoint);
}

bool IsNumberText(std::string_view text, bool allowPoint) {
    const size_t n = text.size();
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++count;
        else if (c == '-' && i == 0 && n > 1)
            ++count;
        else if (c == '.' && allowPoint && n > 1)
            ++count;
    }
    return count == n;
}

bool IsIdentifier(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (size_t i = 0; text[i]; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9' && i > 0;
        if (!letter && !digit) return false;
    }
    return true;
}

double RoundUpDecimals(double x, int n) {
    const double p = tv::foundation::DoubleToInt32(std::pow(10.0, n));
    double r = std::ceil(p * x) / p;
    // The division can leave r a hair below the rounded value; rounding up
    // again must not move it. A few passes always settle it; the bound only
    // guards against values that never settle (NaN never enters the loop).
    for (int pass = 0; pass < 64; ++pass) {
        const double again = std::ceil(p * r) / p;
        if (!(r < again)) break;
        r = again;
    }
    return r;
}

namespace {
template <typename Char>
std::basic_string<Char> TruncateDecimalsImpl(const std::basic_string<Char>& text, int n) {
    const size_t d = text.find(Char('.'));
    if (d == std::basic_string<Char>::npos) return text;
    // A negative count keeps no digits, like 0 (the point stays).
    const size_t keep = n > 0 ? static_cast<size_t>(n) : 0;
    if (d + keep > text.size()) return text;
    return text.substr(0, d + 1 + keep);
}
}  // namespace

std::string TruncateDecimals(const char* text, int n) { return TruncateDecimalsImpl(std::string(text), n); }

std::u16string TruncateDecimalsW(const char16_t* text, int n) { return TruncateDecimalsImpl(std::u16string(text), n); }

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int CountBits(uint32_t value) {
    int count = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1)
        if (value & bit) ++count;
    return count;
}

bool NextIndexCombination(int32_t* digits, const int32_t* limits, int n) {
    if (limits == nullptr || digits == nullptr || n <= 0) return false;
    ++digits[n - 1];
    if (digits[n - 1] < limits[n - 1]) return true;
    for (int pos = n - 1; pos >= 0; --pos) {
        if (digits[pos] < limits[pos]) break;
        // A position without a positive limit cannot hold a digit: the
        // counter stops there rather than divide by it.
        if (limits[pos] <= 0) break;
        const int32_t carry = digits[pos] / limits[pos];
        digits[pos] = digits[pos] % limits[pos];
        if (pos > 0) digits[pos - 1] += carry;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

namespace {

// Days from 1 January 1970 to a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// The automation date range: 1 January 100 to 31 December 9999.
constexpr double kFirstAutomationDay = -657434.0;
constexpr double kLastAutomationDay = 2958465.0;

}  // namespace

AutomationDateFields SplitAutomationDate(double date) {
    AutomationDateFields f;
    if (!(date > kFirstAutomationDay - 1.0 && date < kLastAutomationDay + 1.0)) return f;
    // The whole part counts days (toward zero), the fraction's magnitude is
    // the time of day also for negative dates: -1.25 is 29 December 1899 06:00.
    const double dayPart = std::trunc(date);
    const double timePart = std::fabs(date - dayPart);
    double seconds = timePart * 86400.0;
    int64_t whole = static_cast<int64_t>(std::floor(seconds + 1e-6));
    if (seconds - static_cast<double>(whole) > 0.5) ++whole;  // to the nearest second
    int64_t days = static_cast<int64_t>(dayPart) + DaysFromCivil(1899, 12, 30);
    if (whole >= 86400) {
        whole -= 86400;
        ++days;
    }
    CivilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(whole / 3600);
    f.minute = static_cast<int>(whole / 60 % 60);
    f.second = static_cast<int>(whole % 60);
    f.valid = true;
    return f;
}

std::u16string& FormatDateTime(std::u16string& out, double date, bool slashes) {
    const AutomationDateFields f = SplitAutomationDate(date);
    const char sep = slashes ? '/' : '.';
    const int first = slashes ? f.month : f.day;
    const int second = slashes ? f.day : f.month;
    const std::string s = std::to_string(first) + sep + std::to_string(second) + sep + std::to_string(f.year) + ' ' +
                          std::to_string(f.hour) + ':' + std::to_string(f.minute) + ':' + std::to_string(f.second);
    out = AsciiToU16(s);
    return out;
}

std::u16string& FormatTimestamp(std::u16string& out, const DateTimeFields& fields, bool slashes) {
    char buf[128];
    if (slashes)
        std::snprintf(buf, sizeof buf, "%02i/%02i/%04i %02i:%02i:%02i.%04i", fields.month, fields.day, fields.year,
                      fields.hour, fields.minute, fields.second, fields.milliseconds);
    else
        std::snprintf(buf, sizeof buf, "%02i.%02i.%04i %02i:%02i:%02i.%04i", fields.day, fields.month, fields.year,
                      fields.hour, fields.minute, fields.second, fields.milliseconds);
    out = AsciiToU16(buf);
    return out;
}

std::u16string& FormatTimeT(std::u16string& out, int64_t time, bool slashes) {
    // All 64 bits count: times after 2038 are shown as they are.
    const time_t t = static_cast<time_t>(time);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) {
        out.clear();
        return out;
    }
    const int64_t year = static_cast<int64_t>(tm.tm_year) + 1900;
    if (year < INT16_MIN || year > INT16_MAX) {
        out.clear();
        return out;
    }
    DateTimeFields f;
    f.year = static_cast<int16_t>(year);
    f.month = static_cast<uint16_t>(tm.tm_mon + 1);
    f.day = static_cast<uint16_t>(tm.tm_mday);
    f.hour = static_cast<uint16_t>(tm.tm_hour);
    f.minute = static_cast<uint16_t>(tm.tm_min);
    f.second = static_cast<uint16_t>(tm.tm_sec);
    f.milliseconds = 0;
    return FormatTimestamp(out, f, slashes);
}

std::string DateTimeValueText(int64_t seconds, int32_t micros) {
    constexpr int64_t kSecondsPerDay = 86400;
    // Days whose year still fits the int of the calendar conversion.
    constexpr int64_t kLastShownDay = 700'000'000'000;
    if (micros < 0 || micros > 999'999) micros = 0;
    const int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : -((-(seconds + 1)) / kSecondsPerDay) - 1;
    if (days > kLastShownDay || days < -kLastShownDay) return std::to_string(seconds);
    const int64_t inDay = seconds - days * kSecondsPerDay;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    char buffer[80];
    int n =
        std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year,
                      static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    if (micros != 0 && n > 0 && static_cast<size_t>(n) < sizeof buffer)
        std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ".%06d", micros);
    return buffer;
}

namespace {
int64_t LocalFieldsToTimeT(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // let the time zone rules decide
    return static_cast<int64_t>(std::mktime(&tm));
}
}  // namespace

int64_t DateTimeToTimeT(double date) {
    const AutomationDateFields f = SplitAutomationDate(date);
    return LocalFieldsToTimeT(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

int64_t SystemTimeToTimeT(const SYSTEMTIME& st) {
    return LocalFieldsToTimeT(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}
