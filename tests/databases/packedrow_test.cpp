// The packed values of a linked table's cached rows: every kind of value
// comes out as it went in (texts whole, zero characters and characters past
// 255 among them, long texts and objects through their pointers), a field
// set anew leaves the others as they were, copies are values of their own;
// and the column marks of a row's change record, below and past 64 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "databases/odbcpackedrow.h"
#include "numbers/fractions.h"

using namespace tv::databases;

namespace {

DbValue OneThird() {
    ExtFraction f;
    f.SetFromInts(0, 1, 3, true);
    return FractionValue(f);
}

// The text of a fraction.
std::string TextOf(const ExtFraction& f) {
    std::unique_ptr<char[]> text(f.ToText());
    return text ? std::string(text.get()) : std::string();
}

// One value of each kind and size the cache meets.
std::vector<DbValue> EveryKind() {
    return {
        DbValue{},
        DbValue{true},
        DbValue{false},
        DbValue{uint8_t{200}},
        DbValue{int16_t{-32768}},
        DbValue{int32_t{-2147483647 - 1}},
        DbValue{int64_t{9223372036854775807}},
        DbValue{uint64_t{18446744073709551615u}},
        DbValue{-0.1},
        DbValue{std::u16string()},
        DbValue{std::u16string(u"row100000")},
        DbValue{std::u16string(u"a\0b\0", 4)},                // zero characters kept
        DbValue{std::u16string(u"\u00ff\u00e9t\u00e9")},      // every character below 256
        DbValue{std::u16string(u"\u0436\u0436 \U0001F600")},  // two-byte characters, a surrogate pair
        DbValue{std::u16string(16 * 1024, u'x')},             // the longest text held in the row
        DbValue{std::u16string(16 * 1024 + 1, u'\u0436')},    // longer: through a pointer
        DbValue{DbFormula{u"sin(x) + 1"}},
        DbValue{DbDateTime{-2, 500000, false}},
        DbValue{DbDateTime{-45000, 999999, true}},
        OneThird(),
    };
}

// Equal values: objects by what they hold.
void ExpectSame(const DbValue& a, const DbValue& b, size_t i) {
    ASSERT_EQ(a.index(), b.index()) << "field " << i;
    if (const auto* f = std::get_if<std::shared_ptr<ExtFraction>>(&a)) {
        const auto& g = std::get<std::shared_ptr<ExtFraction>>(b);
        ASSERT_TRUE(*f && g);
        EXPECT_EQ(TextOf(**f), TextOf(*g)) << "field " << i;
        return;
    }
    EXPECT_TRUE(a == b) << "field " << i;
    if (const auto* t = std::get_if<DbDateTime>(&a)) {
        EXPECT_EQ(t->duration, std::get<DbDateTime>(b).duration);
    }
}

TEST(PackedValues, EveryKindComesOutAsItWentIn) {
    const std::vector<DbValue> values = EveryKind();
    const PackedValues packed(values);
    ASSERT_EQ(packed.size(), values.size());
    const std::vector<DbValue> back = packed.Unpacked();
    for (size_t i = 0; i < values.size(); ++i) {
        ExpectSame(packed[i], values[i], i);
        ExpectSame(back[i], values[i], i);
        EXPECT_EQ(packed.Holds(i), HasValue(values[i])) << "field " << i;
    }
    EXPECT_FALSE(HasValue(packed[values.size()]));  // past the last field: no value
    EXPECT_EQ(PackedValues(3).Unpacked(), std::vector<DbValue>(3));
    EXPECT_TRUE(PackedValues(std::vector<DbValue>{}).empty());
}

TEST(PackedValues, SettingAFieldLeavesTheOthers) {
    // Each field in turn takes each value (shorter, longer, another kind);
    // the others stay as they were.
    const std::vector<DbValue> values = EveryKind();
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t k = 0; k < values.size(); ++k) {
            PackedValues packed(values);
            packed.Set(i, values[k]);
            std::vector<DbValue> expected = values;
            expected[i] = values[k];
            ASSERT_EQ(packed.size(), values.size());
            for (size_t c = 0; c < values.size(); ++c) ExpectSame(packed[c], expected[c], c);
        }
    }
}

TEST(PackedValues, RowsPastSixtyFourKibibytesOfFields) {
    // Three texts of 16 K two-byte characters take 96 KiB: the ends of the
    // fields no longer fit two bytes; a row that shrinks below 64 KiB and
    // grows again keeps every value.
    const std::u16string wide(16 * 1024, u'\u0436'), shortText(u"s");
    std::vector<DbValue> expected = {DbValue{wide}, DbValue{int32_t{1}}, DbValue{wide}, DbValue{wide}, DbValue{2.5}};
    PackedValues packed(expected);
    const std::pair<size_t, DbValue> steps[] = {
        {0, DbValue{shortText}}, {2, DbValue{shortText}}, {4, DbValue{wide}}, {2, DbValue{wide}},
        {3, DbValue{}},          {0, DbValue{wide}},      {3, DbValue{wide}},
    };
    for (const auto& [column, value] : steps) {
        packed.Set(column, value);
        expected[column] = value;
        const PackedValues copy = packed;
        ASSERT_EQ(packed.size(), expected.size());
        for (size_t c = 0; c < expected.size(); ++c) {
            ExpectSame(packed[c], expected[c], c);
            ExpectSame(copy[c], expected[c], c);
        }
    }
}

TEST(PackedValues, CopiesAreValuesOfTheirOwn) {
    PackedValues a(EveryKind());
    PackedValues b = a;
    const size_t last = a.size() - 1;
    b.Set(last, DbValue{int32_t{7}});
    b.Set(10, DbValue{std::u16string(u"changed")});
    ExpectSame(a[last], EveryKind()[last], last);
    ExpectSame(a[10], DbValue{std::u16string(u"row100000")}, 10);
    PackedValues c;
    c = b;
    a = std::move(c);
    EXPECT_TRUE(c.empty());
    ExpectSame(a[last], DbValue{int32_t{7}}, last);
    EXPECT_EQ(b.CountedBytes(10), 14);  // a text: two bytes a character
    EXPECT_EQ(b.CountedBytes(0), 0);    // no value
    EXPECT_EQ(b.CountedBytes(3), 8);    // any other value
    EXPECT_EQ(b.CountedBytes(13), 10);
    EXPECT_EQ(b.CountedBytes(14), 16 * 1024 * 2);
    EXPECT_EQ(b.CountedBytes(15), (16 * 1024 + 1) * 2);  // a long text through its pointer
}

TEST(ColumnMarks, ReadAndSetAsBools) {
    // Up to 56 columns in the record's word, more in a block of their own.
    for (size_t count :
         {size_t{0}, size_t{3}, size_t{55}, size_t{56}, size_t{57}, size_t{64}, size_t{65}, size_t{200}}) {
        ColumnMarks marks;
        marks.assign(count, false);
        EXPECT_EQ(marks.size(), count);
        EXPECT_FALSE(marks.Any());
        EXPECT_EQ(marks.All(), count == 0);
        std::vector<bool> expected(count, false);
        for (size_t i = 0; i < count; i += 3) {
            marks.Set(i, true);
            expected[i] = true;
        }
        EXPECT_EQ(static_cast<std::vector<bool>>(marks), expected) << count;
        EXPECT_EQ(marks.Count(), static_cast<size_t>(std::count(expected.begin(), expected.end(), true)));
        EXPECT_EQ(marks.Any(), count > 0);
        const ColumnMarks copy = marks;
        EXPECT_TRUE(copy == marks);
        EXPECT_TRUE(ColumnMarks(expected) == marks);
        if (count > 0) {
            marks.Set(0, false);
            EXPECT_FALSE(copy == marks);
            EXPECT_TRUE(copy[0]);
        }
        ColumnMarks all;
        all.assign(count, true);
        EXPECT_TRUE(all.All());
        EXPECT_EQ(all.Count(), count);
        EXPECT_FALSE(all[count]);  // past the last column
    }
}

}  // namespace
