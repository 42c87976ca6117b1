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

}  // namespace
