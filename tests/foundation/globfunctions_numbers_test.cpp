// Number texts, text tests, decimal cutting and rounding, small integer
// helpers, dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "foundation/globfunctions.h"
#include "globfunctions_oracles.h"

using namespace foundationtest;

namespace {

// Checks the number, text, rounding and date helpers against literals and against values worked
// out by Python. Where Python is the judge, a test builds one program that prints a line per
// input, runs it once and compares line i with input i, so the building loop and the comparing
// loop must walk the same array in the same order. The size assertion before each such comparison
// ends the test before a short output could be indexed past its end. Doubles go to Python in
// hexadecimal form, which names the exact binary value, so no decimal rounding enters on the way.
std::string HexFloat(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", x);
    return buf;
}

TEST(NumberText, IntegersInDecimal) {
    // The lowest value has no positive counterpart in its type, so a conversion that negates
    // before taking digits would overflow here.
    EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToWString(-42), u"-42");
    EXPECT_EQ(Int64ToWString(INT64_MAX), u"9223372036854775807");
    EXPECT_EQ(UInt64ToWString(UINT64_MAX), u"18446744073709551615");
}

TEST(NumberText, DoublesWithFortySignificantDigitsMatchPython) {
    // With 40 significant digits the exponent form starts at a decimal exponent of 40 or below -4.
    // The pairs 1e39 and 1e40, and 0.0001 and 0.00001, therefore lie on either side of a switch.
    const double values[] = {100.0,   1e-7,        0.1,     2.0,     0.5,     -123.456, 1e300, 5e-324,
                             1.0 / 3, 1e39,        1e40,    123456789012345678901234567890.0, -0.0, 0.0001,
                             0.00001, 2.5e-5,      6.02214076e23, 1.7976931348623157e308};
    std::string program;
    for (double v : values) program += "print('%.40g' % float.fromhex('" + HexFloat(v) + "'))\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(DoubleToString(values[i]), expected[i]);
        EXPECT_EQ(DoubleToWString(values[i]), Ascii16(expected[i]));
    }
    EXPECT_EQ(DoubleToString(100.0), "100");
    EXPECT_EQ(DoubleToWString(2.0), u"2");
    EXPECT_EQ(DoubleToWString(0.5), u"0.5");
}

TEST(NumberText, NonFiniteDoubles) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The wide form has no result for a non-finite value, while the narrow form below spells
    // infinity out; callers cannot treat the two alike.
    EXPECT_FALSE(DoubleToWString(inf));
    EXPECT_FALSE(DoubleToWString(-inf));
    EXPECT_FALSE(DoubleToWString(nan));
    EXPECT_EQ(DoubleToString(inf), "inf");
    EXPECT_EQ(DoubleToString(-inf), "-inf");
    EXPECT_FALSE(IsFiniteDouble(nan));
    EXPECT_TRUE(IsFiniteDouble(5e-324));
    EXPECT_TRUE(IsFiniteDouble(-0.0));
}

TEST(TextTests, NumberTexts) {
    // Points are allowed or refused but not counted, so "1.2.3" passes. An empty text passes too,
    // yet a lone minus or a lone point does not, and a minus counts only in front.
    struct Case {
        const char* text;
        bool allowPoint;
        bool expected;
    } cases[] = {
        {"12", false, true},  {"-12", false, true},  {"1.5", true, true},  {"-.5", true, true},
        {"1.2.3", true, true}, {"1.5", false, false}, {"-", false, false},  {"--1", false, false},
        {"1-", false, false},  {"12-", true, false},  {"", false, true},    {".", true, false},
        {"1.", true, true},    {"1a", false, false},  {" 1", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNumberText(c.text, c.allowPoint), c.expected) << c.text << c.allowPoint;
    // Null is refused although the empty text is accepted.
    EXPECT_FALSE(IsNumberText(nullptr, true));
}

TEST(TextTests, Identifiers) {
    // The last two rows hold bytes above 0x7F: a Cyrillic letter in UTF-8, and a single 0xE9 after
    // a valid first character. Both make the text fail.
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {{"_a1", true}, {"1a", false}, {"a-b", false}, {"", false},      {"Abc_9", true},
                 {"_", true},   {"a b", false}, {"\xD0\xB0", false}, {"x\xE9", false}};
    for (const auto& c : cases) EXPECT_EQ(IsIdentifier(c.text), c.expected) << c.text;
}

TEST(Decimals, TruncateKeepsAtMostNDigitsAfterThePoint) {
    // The text is cut, neither rounded nor padded: "-0.125" with 1 gives "-0.1" and "2.5" with 4
    // stays "2.5". A count of 0 keeps the point itself, and a negative count acts like 0.
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {{"3.14159", 2, "3.14"}, {"7", 2, "7"},     {"2.5", 4, "2.5"},  {"12.345", 0, "12."},
                 {"2.5", 2, "2.5"},      {"2.50", 2, "2.50"}, {"-0.125", 1, "-0.1"}, {".999", 1, ".9"},
                 {"1.5", -3, "1."}};
    for (const auto& c : cases) {
        EXPECT_EQ(TruncateDecimals(c.text, c.n), c.expected) << c.text << " " << c.n;
        const std::u16string wide = Ascii16(c.text);
        EXPECT_EQ(TruncateDecimalsW(wide.c_str(), c.n), Ascii16(c.expected));
    }
}

TEST(Decimals, RoundUp) {
    // In hundredths this is 200.1, which goes up to 201 and back to 2.01.
    EXPECT_DOUBLE_EQ(RoundUpDecimals(2.001, 2), 2.01);
    EXPECT_DOUBLE_EQ(RoundUpDecimals(2.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(RoundUpDecimals(2.0, 3), 2.0);
    // Up means toward positive infinity: -25.7 tenths become -25, so the magnitude shrinks.
    EXPECT_DOUBLE_EQ(RoundUpDecimals(-2.57, 1), -2.5);
    // The result rounded up again stays where it is.
    for (double x : {0.1, 1.005, 3.14159, 123.456789, 0.3}) {
        for (int n = 0; n <= 9; ++n) {
            // A plain ceiling fails this second pass for some values, because scaling can land
            // just above a whole number: 1.1 * 100 is 110.00000000000001 in doubles and would
            // climb to 1.11. Hence the exact comparison below.
            const double r = RoundUpDecimals(x, n);
            EXPECT_EQ(RoundUpDecimals(r, n), r) << x << " " << n;
            EXPECT_GE(r, x);
        }
    }
}

TEST(SmallIntegers, SignSwapAndBits) {
    EXPECT_EQ(Sign(-7), -1);
    EXPECT_EQ(Sign(0), 0);
    EXPECT_EQ(Sign(INT32_MAX), 1);
    int a = 1, b = 2;
    SwapInts(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    const uint32_t values[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu};
    std::string program;
    // The value is written as an unsigned decimal, so bin() sees the same 32 bits, and its "0b"
    // prefix adds no 1 to the count.
    for (uint32_t v : values) program += "print(bin(" + std::to_string(v) + ").count('1'))\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(values));
    for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(CountBits(values[i]), std::stoi(expected[i]));
}

TEST(SmallIntegers, NextIndexCombinationCountsMixedRadix) {
    // The last digit moves fastest and carries to the left: from {0, 2} it wraps at 3 to 0 and the
    // first digit becomes 1. The result is true only when the last digit stepped without wrapping,
    // so false does not by itself mean that the whole count has started over.
    const int32_t limits[] = {2, 3};
    struct Case {
        int32_t before[2];
        int32_t after[2];
        bool result;
    } cases[] = {{{0, 2}, {1, 0}, false}, {{1, 2}, {0, 0}, false}, {{0, 0}, {0, 1}, true}, {{1, 1}, {1, 2}, true}};
    for (const auto& c : cases) {
        int32_t digits[2] = {c.before[0], c.before[1]};
        EXPECT_EQ(NextIndexCombination(digits, limits, 2), c.result);
        EXPECT_EQ(digits[0], c.after[0]);
        EXPECT_EQ(digits[1], c.after[1]);
    }
    int32_t digits[2] = {0, 0};
    EXPECT_FALSE(NextIndexCombination(digits, nullptr, 2));
    EXPECT_EQ(digits[1], 0);
    // A zero limit must not divide by zero.
    const int32_t zeroLimit[] = {0, 2};
    // The last digit is one short of its limit, so the carry reaches the digit whose limit is 0;
    // that digit is still counted up, to 1.
    int32_t d2[2] = {0, 1};
    EXPECT_FALSE(NextIndexCombination(d2, zeroLimit, 2));
    EXPECT_EQ(d2[0], 1);
    EXPECT_EQ(d2[1], 0);
}

// Automation dates: (days, seconds of the day); a negative day count keeps
// the time of day as the magnitude of its fraction.
struct DateCase {
    int days;
    int seconds;
};

double AutomationDate(const DateCase& c) {
    const double frac = c.seconds / 86400.0;
    // Day -1 at 06:00 is -1.25. Adding the fraction would give -0.75, which reads as 18:00 on day
    // 0.
    return c.days < 0 ? c.days - frac : c.days + frac;
}

TEST(Dates, FormatDateTimeMatchesPythonDatetime) {
    // Days 60 and 61 are 28 February and 1 March 1900, a year without a leap day. -657434 and
    // 2958465 are the first day of year 100 and the last of 9999. Fractions such as 86399/86400
    // have no exact binary form, so cutting instead of rounding could lose a second.
    const DateCase cases[] = {{45356, 7 * 3600 + 5 * 60 + 9}, {0, 0},           {1, 43200},     {-1, 21600},
                              {2, 86399},                     {60, 0},          {61, 1},        {36526, 3600},
                              {-657434, 0},                   {2958465, 86399}, {-700, 12345},  {73051, 59}};
    std::string program =
        "from datetime import datetime, timedelta\n"
        "e = datetime(1899, 12, 30)\n"
        "def f(d, s):\n"
        "    t = e + timedelta(days=d) + timedelta(seconds=s)\n"
        "    print('%d.%d.%d %d:%d:%d|%d/%d/%d %d:%d:%d' % (t.day, t.month, t.year, t.hour, t.minute, t.second,"
        " t.month, t.day, t.year, t.hour, t.minute, t.second))\n";
    for (const auto& c : cases) program += "f(" + std::to_string(c.days) + ", " + std::to_string(c.seconds) + ")\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& line = expected[i];
        // Each output line holds both layouts, day first with dots before the bar and month first
        // with slashes after it.
        const size_t bar = line.find('|');
        std::u16string out;
        EXPECT_EQ(FormatDateTime(out, AutomationDate(cases[i]), false), Ascii16(line.substr(0, bar)));
        EXPECT_EQ(FormatDateTime(out, AutomationDate(cases[i]), true), Ascii16(line.substr(bar + 1)));
    }
    std::u16string out;
    EXPECT_EQ(FormatDateTime(out, 45356.29524305556, false), u"5.3.2024 7:5:9");
    EXPECT_EQ(out, u"5.3.2024 7:5:9");
}

TEST(Dates, InvalidAutomationDatesShowMinusOne) {
    std::u16string out;
    // 3e6 lies past the last valid day, 2958465, and -7e5 before the first, -657434. The flag
    // still picks separators.
    EXPECT_EQ(FormatDateTime(out, 3e6, false), u"-1.-1.-1 -1:-1:-1");
    EXPECT_EQ(FormatDateTime(out, -7e5, true), u"-1/-1/-1 -1:-1:-1");
    EXPECT_EQ(FormatDateTime(out, std::numeric_limits<double>::quiet_NaN(), false), u"-1.-1.-1 -1:-1:-1");
}

TEST(Dates, FormatTimestampAndTimeT) {
    std::u16string out;
    EXPECT_EQ(FormatTimeT(out, 0, false), u"01.01.1970 00:00:00.0000");
    EXPECT_EQ(FormatTimeT(out, 0, true), u"01/01/1970 00:00:00.0000");
    DateTimeFields f;
    f.year = 2024;
    f.month = 3;
    f.day = 5;
    f.hour = 7;
    f.minute = 5;
    f.second = 9;
    // The last field is a count of milliseconds padded to four digits, not a decimal fraction: 42
    // prints as .0042.
    f.milliseconds = 42;
    EXPECT_EQ(FormatTimestamp(out, f, false), u"05.03.2024 07:05:09.0042");
    EXPECT_EQ(FormatTimestamp(out, f, true), u"03/05/2024 07:05:09.0042");

    // Past 2038 and before 1970, from Python's UTC calendar.
    const int64_t times[] = {2147483647, 2147483648, 4102444800, 253402300799, -1, -2208988800, 951782400};
    std::string program = "from datetime import datetime, timezone, timedelta\n";
    for (int64_t t : times)
        program += "print((datetime(1970,1,1,tzinfo=timezone.utc)+timedelta(seconds=" + std::to_string(t) +
                   ")).strftime('%d.%m.%Y %H:%M:%S') + '.0000')\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(times));
    for (size_t i = 0; i < std::size(times); ++i) EXPECT_EQ(FormatTimeT(out, times[i], false), Ascii16(expected[i]));

    // A time the calendar cannot hold gives an empty text.
    out.assign(1, u'x');
    EXPECT_EQ(FormatTimeT(out, INT64_MAX, false), u"");
}

// The date text of a date-time value, against Python's UTC calendar: no
// millisecond field, a fraction of a second to the microsecond only when
// there is one; before 1970, before 1900, a leap day, the last microsecond
// of 9999, past 2038. A year beyond the calendar's int is its seconds.
TEST(Dates, DateTimeValueTextMatchesPython) {
    // Microseconds run forward from the second even before 1970: {-1, 500000} is 31.12.1969
    // 23:59:59.500000.
    const struct {
        int64_t seconds;
        int32_t micros;
    } rows[] = {{0, 0},         {1709251198, 123456},   {1709251198, 0},  {-1, 500000},      {-2208988800, 1},
                {951782400, 0}, {253402300799, 999999}, {4102444800, 10}, {-62135596800, 0}, {-86400, 999999}};
    std::string program = "from datetime import datetime, timezone, timedelta\n";
    for (const auto& r : rows)
        program += "d = datetime(1970,1,1,tzinfo=timezone.utc)+timedelta(seconds=" + std::to_string(r.seconds) +
                   ", microseconds=" + std::to_string(r.micros) +
                   ")\nprint('%02d.%02d.%04d %02d:%02d:%02d' % (d.day, d.month, d.year, d.hour, d.minute, d.second) + "
                   "('.%06d' % d.microsecond if d.microsecond else ''))\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(DateTimeValueText(rows[i].seconds, rows[i].micros), expected[i]) << rows[i].seconds;
    EXPECT_EQ(DateTimeValueText(INT64_MAX, 0), "9223372036854775807");
    EXPECT_EQ(DateTimeValueText(INT64_MIN, 0), "-9223372036854775808");
}

// TZ belongs to the whole process, so the old setting is put back after each test, even a failed
// one; otherwise later tests would run in the wrong zone.
class LocalTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // Copied, because a later setenv may invalidate the pointer from getenv.
        if (hadTz_) oldTz_ = tz;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void Use(const char* tz) {
        setenv("TZ", tz, 1);
        // The C library takes up the changed variable here.
        tzset();
    }
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(LocalTimeZone, DatesToTimeT) {
    const DateCase cases[] = {{25569, 0}, {45356, 7 * 3600 + 5 * 60 + 9}, {73051, 59}, {0, 0}, {-1, 21600}};
    // The epoch carries a UTC zone because timestamp() on a date without one would use the
    // machine's local zone.
    std::string program = "from datetime import datetime, timedelta, timezone\ne = datetime(1899, 12, 30, tzinfo=timezone.utc)\n";
    for (const auto& c : cases)
        program += "print(int((e + timedelta(days=" + std::to_string(c.days) + ", seconds=" + std::to_string(c.seconds) +
                   ")).timestamp()))\n";
    const auto expected = Lines(Python(program));
    ASSERT_EQ(expected.size(), std::size(cases));

    // Fixed offsets without daylight saving: UTC, and three hours east.
    Use("UTC0");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DateTimeToTimeT(AutomationDate(cases[i])), std::stoll(expected[i])) << i;
    // POSIX offsets count westward, so -3 is three hours east. Local midnight comes earlier in UTC
    // there: day 25569 gives -10800 instead of 0.
    Use("MSK-3");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DateTimeToTimeT(AutomationDate(cases[i])), std::stoll(expected[i]) - 3 * 3600) << i;

    Use("UTC0");
    // Hour, minute and second are not set; the expected midnight relies on them starting at zero.
    SYSTEMTIME st;
    st.wYear = 2100;
    st.wMonth = 1;
    st.wDay = 1;
    st.wDayOfWeek = 5;
    st.wMilliseconds = 999;  // ignored, as is the day of the week
    EXPECT_EQ(SystemTimeToTimeT(st), 4102444800LL);
}

}  // namespace
