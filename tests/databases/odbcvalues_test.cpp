// Dates, times and durations between texts, seconds and the driver, to the
// microsecond and with their sign. Expected seconds from python3's
// datetime (UTC), e.g. datetime(2024, 2, 29, 23, 59, 59,
// tzinfo=timezone.utc).timestamp() = 1709251199; a negative value keeps its
// whole seconds rounded down (math.floor(-0.5) = -1, and 500000 us).
#include <gtest/gtest.h>

#include <optional>

#include "databases/dbvalue.h"
#include "databases/externaldatabase.h"
#include "databases/odbcvalues.h"
#include "numbers/fractions.h"
#include "platform/codepage.h"

using namespace tv::databases;
using tv::platform::FromWide;

namespace {

struct TimeCase {
    const char* text;
    std::optional<DbDateTime> expected;
};

TEST(OdbcTimes, DateTextsWithFractions) {
    const TimeCase cases[] = {
        {"2024-01-01 12:00:00.123456", DbDateTime{1704110400, 123456}},
        {"31.12.2024 23:59:58", DbDateTime{1735689598, 0}},
        {"12/31/2024", DbDateTime{1735603200, 0}},
        {"2024-02-29T23:59:59.5", DbDateTime{1709251199, 500000}},
        {"1969-12-31 23:59:59.25", DbDateTime{-1, 250000}},
        {"31.12.2024 23:59:58.000001", DbDateTime{1735689598, 1}},
        {"2023-02-29", std::nullopt},                  // no such day
        {"2024-01-01 12:00:00.1234567", std::nullopt},  // finer than a microsecond
        {"2024-01-01 12:00:00.1234560", DbDateTime{1704110400, 123456}},
        {"2024-01-01 24:00", std::nullopt},
        {"2024-01-01 12:00:00 and more", std::nullopt},
        {"23:59:59", std::nullopt},  // a time of day is no date
    };
    for (const TimeCase& c : cases) EXPECT_EQ(ParseDateText(c.text), c.expected) << c.text;
}

TEST(OdbcTimes, DurationsKeepTheirSignAndHoursPastADay) {
    const TimeCase cases[] = {
        {"-12:30:00", DbDateTime{-45000, 0}},
        {"838:59:59", DbDateTime{3020399, 0}},
        {"-838:59:59.999999", DbDateTime{-3020400, 1}},
        {"-00:00:00.5", DbDateTime{-1, 500000}},
        {"23:59:59", DbDateTime{86399, 0}},
        {"30:00", DbDateTime{108000, 0}},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"-", std::nullopt},
        {"2024-01-01", std::nullopt},
    };
    for (const TimeCase& c : cases) EXPECT_EQ(ParseDurationText(c.text), c.expected) << c.text;
    // Written as MySQL writes a TIME, and read back the same.
    for (const char* text : {"-12:30:00", "838:59:59", "-838:59:59.999999", "-00:00:00.500000", "00:00:00"}) {
        const auto when = ParseDurationText(text);
        ASSERT_TRUE(when) << text;
        EXPECT_EQ(FromWide(DurationText(*when)), text);
    }
}

TEST(OdbcTimes, SecondsAsExactDecimalsAndDoubles) {
    struct Case {
        DbDateTime when;
        const char* text;
    };
    const Case cases[] = {
        {{-1, 500000}, "-0.5"},
        {{-45001, 500000}, "-45000.5"},
        {{1704110400, 123456}, "1704110400.123456"},
        {{86400, 0}, "86400"},
        {{-3020400, 1}, "-3020399.999999"},
        {{0, 1}, "0.000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromWide(SecondsText(c.when)), c.text);
        EXPECT_EQ(DateTimeOfDecimal(tv::platform::ToWide(c.text)), c.when) << c.text;
    }
    EXPECT_EQ(DateTimeOfDecimal(u"1.5000000"), (DbDateTime{1, 500000}));
    EXPECT_EQ(DateTimeOfDecimal(u"-0"), (DbDateTime{0, 0}));
    EXPECT_EQ(DateTimeOfDecimal(u"0.0000001"), std::nullopt);
    EXPECT_EQ(DateTimeOfDecimal(u"1e5"), std::nullopt);
    EXPECT_EQ(DateTimeOfSeconds(-0.5), (DbDateTime{-1, 500000}));
    EXPECT_EQ(DateTimeOfSeconds(1704110400.123456), (DbDateTime{1704110400, 123456}));
    EXPECT_EQ(DateTimeOfSeconds(0.9999996), (DbDateTime{1, 0}));  // rounded to the microsecond
}

// What a column stores for a value: a fraction the column keeps, a TIME
// in MySQL's range (a length of time), a date-time in number and text
// columns, NULL where the column takes it.
TEST(OdbcTimes, ValuesForTimeColumns) {
    OdbcColumn datetime6;
    datetime6.type = SQL_TYPE_TIMESTAMP;
    datetime6.digits = 6;
    OdbcColumn datetime0 = datetime6;
    datetime0.digits = 0;
    OdbcColumn time;
    time.type = SQL_TYPE_TIME;
    OdbcColumn date;
    date.type = SQL_TYPE_DATE;
    std::string why;
    EXPECT_EQ(FieldForColumn(DbValue{1704110400.5}, datetime6, kKindMySql, &why), (DbValue{DbDateTime{1704110400, 500000}}));
    EXPECT_EQ(FieldForColumn(DbValue{1704110400.5}, datetime0, kKindMySql, &why), std::nullopt);
    EXPECT_EQ(why, "the column keeps whole seconds, and the value has a fraction of a second");
    EXPECT_EQ(FieldForColumn(DbValue{int64_t{3020399}}, time, kKindMySql, &why), (DbValue{DbDateTime{3020399, 0}}));
    EXPECT_EQ(FieldForColumn(DbValue{int64_t{3020400}}, time, kKindMySql, &why), std::nullopt);
    EXPECT_EQ(FieldForColumn(DbValue{int64_t{-3020400}}, time, kKindMySql, &why), std::nullopt);
    EXPECT_EQ(FieldForColumn(DbValue{std::u16string(u"-12:30")}, time, kKindMySql, &why),
              (DbValue{DbDateTime{-45000, 0}}));
    // Elsewhere a TIME is a time of a day.
    EXPECT_EQ(FieldForColumn(DbValue{int64_t{-1}}, time, kKindSqlServer, &why), std::nullopt);
    // A DATE keeps its day: what the server stores.
    EXPECT_EQ(FieldForColumn(DbValue{std::u16string(u"1969-12-31 10:00")}, date, kKindMySql, &why),
              (DbValue{DbDateTime{-86400, 0}}));
    // What a TIME column keeps is a length of time, a date column's a point in time.
    const auto span = FieldForColumn(DbValue{DbDateTime{-45000, 0}}, time, kKindMySql, &why);
    ASSERT_TRUE(span && std::holds_alternative<DbDateTime>(*span));
    EXPECT_TRUE(std::get<DbDateTime>(*span).duration);
    const auto when = FieldForColumn(DbValue{DbDateTime{-45000, 0, true}}, datetime6, kKindMySql, &why);
    ASSERT_TRUE(when && std::holds_alternative<DbDateTime>(*when));
    EXPECT_FALSE(std::get<DbDateTime>(*when).duration);
    // A date-time where a number or a text goes: its seconds (with the
    // fraction where the column keeps one), or the date a script shows.
    const DbValue leap{DbDateTime{1709251198, 123456}};  // 2024-02-29 23:59:58.123456 UTC
    OdbcColumn real;
    real.type = SQL_DOUBLE;
    OdbcColumn decimal;
    decimal.type = SQL_DECIMAL;
    decimal.size = 20;
    decimal.digits = 6;
    OdbcColumn whole;
    whole.type = SQL_BIGINT;
    OdbcColumn text;
    text.type = SQL_WVARCHAR;
    EXPECT_EQ(FieldForColumn(leap, real, kKindMySql, &why), (DbValue{1709251198.123456}));
    EXPECT_EQ(FieldForColumn(leap, decimal, kKindMySql, &why), (DbValue{std::u16string(u"1709251198.123456")}));
    EXPECT_EQ(FieldForColumn(leap, whole, kKindMySql, &why), (DbValue{int64_t{1709251198}}));
    EXPECT_EQ(FieldForColumn(leap, text, kKindMySql, &why), (DbValue{std::u16string(u"29.02.2024 23:59:58.123456")}));
    // No value is NULL, unless the column is NOT NULL.
    EXPECT_EQ(FieldForColumn(DbValue{}, time, kKindMySql, &why), DbValue{});
    time.notNull = true;
    EXPECT_EQ(FieldForColumn(DbValue{}, time, kKindMySql, &why), std::nullopt);
}

// A number with a fraction going into an integer column is rounded as the
// server rounds a decimal: halves away from zero, from its exact value.
// Expected values from python3's decimal (ROUND_HALF_UP, which rounds
// halves away from zero): Decimal("-2.5").quantize(Decimal(1),
// rounding=ROUND_HALF_UP) = -3, of a double Decimal(0.49999999999999994)
// exactly, of a fraction its numerator divided by its denominator.
TEST(OdbcValues, FractionsIntoIntegerColumnsRoundHalvesAwayFromZero) {
    OdbcColumn bigint;
    bigint.type = SQL_BIGINT;
    OdbcColumn ubigint = bigint;
    ubigint.isUnsigned = true;
    OdbcColumn tinyint;
    tinyint.type = SQL_TINYINT;
    OdbcColumn uint;
    uint.type = SQL_INTEGER;
    uint.isUnsigned = true;
    const std::string tooLarge = "the number does not fit the integer column";
    const std::string noInteger = "the text is no integer";
    struct Case {
        DbValue value;
        const OdbcColumn* column;
        std::optional<DbValue> expected;  // nullopt: refused, with the reason below
        std::string why = {};
    };
    auto text = [](const char16_t* t) { return DbValue{std::u16string(t)}; };
    // An exact fraction of a script: (w + n / d), negative when n is.
    auto fraction = [](int32_t w, int32_t n, int32_t d) {
        ExtFraction f;
        f.SetFromInts(w, n, d, true);
        return FractionValue(f);
    };
    const std::string noUnsigned = "the number does not fit the unsigned column";
    const Case cases[] = {
        {DbValue{2.7}, &bigint, DbValue{int64_t{3}}},
        {DbValue{-2.5}, &bigint, DbValue{int64_t{-3}}},
        {DbValue{0.9}, &bigint, DbValue{int64_t{1}}},
        {DbValue{-0.5}, &bigint, DbValue{int64_t{-1}}},
        {DbValue{0.49999999999999994}, &bigint, DbValue{int64_t{0}}},
        {DbValue{1.5}, &tinyint, DbValue{int32_t{2}}},
        {DbValue{9223372036854775808.0}, &bigint, std::nullopt, tooLarge},
        {DbValue{9223372036854775808.0}, &ubigint, DbValue{uint64_t{9223372036854775808ull}}},
        {text(u"2.7"), &bigint, DbValue{int64_t{3}}},
        {text(u"-2.5"), &bigint, DbValue{int64_t{-3}}},
        {text(u" 12 "), &bigint, DbValue{int64_t{12}}},
        {text(u"1e2"), &bigint, DbValue{int64_t{100}}},
        {text(u"1.5E+1"), &bigint, DbValue{int64_t{15}}},
        {text(u"2.5e-1"), &bigint, DbValue{int64_t{0}}},
        {text(u"5e-1"), &bigint, DbValue{int64_t{1}}},
        {text(u".5"), &bigint, DbValue{int64_t{1}}},
        {text(u"-.5"), &bigint, DbValue{int64_t{-1}}},
        // The server weighs an exponent against the digits it reads: from
        // 210 on it refuses the text, whatever its value.
        {text(u"0e99999"), &bigint, std::nullopt, tooLarge},
        {text(u"0e209"), &bigint, DbValue{int64_t{0}}},
        {text(u"1e-30"), &bigint, DbValue{int64_t{0}}},
        {text(u"1e-209"), &bigint, DbValue{int64_t{0}}},
        {text(u"1e-210"), &bigint, std::nullopt, noInteger},
        {text(u"1e-300"), &bigint, std::nullopt, noInteger},
        {text(u"4.9e-324"), &bigint, std::nullopt, noInteger},
        {text(u"0.001e-179"), &bigint, DbValue{int64_t{0}}},
        {text(u"0.001e-180"), &bigint, std::nullopt, noInteger},
        {text(u"123456789012345678901e-219"), &bigint, DbValue{int64_t{0}}},
        {text(u"00000000000000000000000000000000000000000000001"), &bigint, DbValue{int64_t{1}}},
        {text(u"9223372036854775807.5"), &bigint, std::nullopt, tooLarge},
        {text(u"9223372036854775807.5"), &ubigint, DbValue{uint64_t{9223372036854775808ull}}},
        {text(u"-9223372036854775808.4"), &bigint, DbValue{int64_t{INT64_MIN}}},
        {text(u"1e40"), &bigint, std::nullopt, tooLarge},
        // An exact fraction by its exact value; a text as the server reads
        // one, which knows no fraction notation.
        {fraction(-2, -1, 2), &bigint, DbValue{int64_t{-3}}},
        {fraction(0, 7, 8), &bigint, DbValue{int64_t{1}}},
        {fraction(0, 1, 3), &bigint, DbValue{int64_t{0}}},
        {fraction(3, 1, 2), &bigint, DbValue{int64_t{4}}},
        {fraction(0, -1, 3), &uint, std::nullopt, noUnsigned},
        {text(u"-2   1/2"), &bigint, std::nullopt, noInteger},
        {text(u"7/8"), &bigint, std::nullopt, noInteger},
        {text(u"5 1/0"), &bigint, std::nullopt, noInteger},
        {text(u"7x"), &bigint, std::nullopt, noInteger},
        {text(u"1.5.5"), &bigint, std::nullopt, noInteger},
        {text(u""), &bigint, std::nullopt, noInteger},
        // A number below zero is refused by an unsigned column, a text only
        // when it rounds below zero (as the mariadb client's INSERT does).
        {DbValue{-0.4}, &uint, std::nullopt, noUnsigned},
        {DbValue{-0.0001}, &ubigint, std::nullopt, noUnsigned},
        {text(u"-0.4"), &uint, DbValue{int64_t{0}}},
        {text(u"-0.49"), &ubigint, DbValue{uint64_t{0}}},
        {text(u"-4e-1"), &uint, DbValue{int64_t{0}}},
        {text(u"-0.5"), &uint, std::nullopt, noUnsigned},
        {text(u"0.4"), &uint, DbValue{int64_t{0}}},
        {DbValue{DbDateTime{-1, 500000}}, &bigint, DbValue{int64_t{-1}}},  // -0.5 s
        {DbValue{DbDateTime{1, 500000}}, &bigint, DbValue{int64_t{2}}},
        {DbValue{DbDateTime{1, 499999}}, &bigint, DbValue{int64_t{1}}},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<DbValue> got = FieldForColumn(c.value, *c.column, kKindMySql, &why);
        const std::string shown = FromWide(WrittenText(c.value).value_or(u"(date-time)"));
        EXPECT_EQ(got, c.expected) << shown;
        if (!c.expected) {
            EXPECT_EQ(why, c.why) << shown;
        }
    }
    // A text that is not wholly a number is no double either.
    OdbcColumn real;
    real.type = SQL_DOUBLE;
    std::string why;
    EXPECT_EQ(FieldForColumn(text(u"1.5abc"), real, kKindMySql, &why), std::nullopt);
    EXPECT_EQ(why, "the text is no number");
    EXPECT_EQ(FieldForColumn(text(u" 1.5 "), real, kKindMySql, &why), (DbValue{1.5}));
}

// A DATE given a time of day and a DECIMAL given more digits after the
// point than it keeps store what the server stores (the day; the digits
// rounded, halves away from zero) and say what was kept.
TEST(OdbcValues, ShortenedValuesSayWhatWasKept) {
    OdbcColumn date;
    date.type = SQL_TYPE_DATE;
    OdbcColumn money;
    money.type = SQL_DECIMAL;
    money.size = 5;
    money.digits = 2;
    struct Case {
        DbValue value;
        const OdbcColumn* column;
        const char* note;
    };
    const Case cases[] = {
        {DbValue{DbDateTime{1709251198, 0}}, &date,
         "the column keeps the date only: 29.02.2024 was stored without the time of day 23:59:58"},
        {DbValue{DbDateTime{1709164800, 0}}, &date, ""},  // midnight: nothing left out
        {DbValue{std::u16string(u"1969-12-31 10:00:00.5")}, &date,
         "the column keeps the date only: 31.12.1969 was stored without the time of day 10:00:00.500000"},
        {DbValue{1.005}, &money, "the column keeps 2 digits after the point: 1.01 was stored"},
        {DbValue{std::u16string(u"-1.005")}, &money, "the column keeps 2 digits after the point: -1.01 was stored"},
        {DbValue{std::u16string(u"0.004")}, &money, "the column keeps 2 digits after the point: 0.00 was stored"},
        {DbValue{std::u16string(u"9.995")}, &money, "the column keeps 2 digits after the point: 10.00 was stored"},
        {DbValue{std::u16string(u"1.5E-3")}, &money, "the column keeps 2 digits after the point: 0.00 was stored"},
        {DbValue{std::u16string(u"2.50")}, &money, ""},
        {DbValue{1.5}, &money, ""},
        {DbValue{999.994}, &money, "the column keeps 2 digits after the point: 999.99 was stored"},
        // Rounded to more digits before the point than the column has: the
        // server keeps nothing of it (its INSERT refuses the row).
        {DbValue{999.995}, &money, ""},
        {DbValue{std::u16string(u"-999.995")}, &money, ""},
    };
    for (const Case& c : cases) {
        std::string why, note = "stale";
        EXPECT_TRUE(FieldForColumn(c.value, *c.column, kKindMySql, &why, &note)) << c.note << why;
        EXPECT_EQ(note, c.note);
    }
}

}  // namespace
