// The library's small operations: comparisons for `equal`, IntToNumber,
// CutConstantText, FreeIfMarked and the exactness rule.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"

namespace {

// Checks small library helpers against tables of expected results, where a failing row is named in
// the message. The fixture gives each of its tests a fresh XFuncLib and publishes it through the
// global pointer while the test runs. CutConstantText and FreeIfMarked are called statically, so
// their tests do without the fixture.
class LibraryUtils : public ::testing::Test {
protected:
    void SetUp() override { g_pXFuncLib = &lib; }
    // The library dies with the fixture, so the global must not keep its address.
    void TearDown() override { g_pXFuncLib = nullptr; }
    XFuncLib lib;
};

XNumber Ext(const char* text) {
    XNumber x;
    std::unique_ptr<ExtremNumber> e(ExtNumberOperation::FromText(text, 0));
    XNumber::SetValue(&x, *e);
    return x;
}

TEST_F(LibraryUtils, CompareNumbersByKind) {
    struct Row {
        XNumber a, b;
        // The first number's relation to the second: 0 below, 1 equal, 2 above.
        int32_t expected;
        const char* what;
    };
    const std::vector<Row> rows = {
        {XNumber::MakeInt(XNumber::SubInt, 2), XNumber::MakeDouble(2.0), 1, "int and double"},
        {XNumber::MakeInt(XNumber::SubInt, 2), XNumber::MakeInt(XNumber::SubInt64, 3), 0, "ints"},
        {XNumber::MakeUInt64(UINT64_MAX), XNumber::MakeInt(XNumber::SubInt, -1), 2, "unsigned 64 above -1"},
        {XNumber::MakeDouble(2.5), XNumber::MakeDouble(2.25), 2, "doubles"},
        {Ext("12345678901234567890.5"), XNumber::MakeInt(XNumber::SubInt, 7), 2, "extreme and int"},
        {XNumber::MakeInt(XNumber::SubInt, 7), Ext("7"), 1, "int and extreme equal"},
    };
    for (const Row& r : rows) EXPECT_EQ(lib.CompareNumbers(&r.a, &r.b), r.expected) << r.what;
}

TEST_F(LibraryUtils, CompareNumbersToDigits) {
    XNumber a = XNumber::MakeDouble(-1.234), b = XNumber::MakeDouble(-1.235);
    EXPECT_EQ(lib.CompareNumbersToDigits(&a, &b, 2), 1);  // both floor to -1.24
    // The third digit separates them: -1.234 lies above -1.235, hence 2.
    EXPECT_EQ(lib.CompareNumbersToDigits(&a, &b, 3), 2);
    XNumber c = Ext("3.14159"), d = Ext("3.14199");
    // Three digits leave 3.141 on both sides; the fourth makes it 3.1415 against 3.1419.
    EXPECT_EQ(lib.CompareNumbersToDigits(&c, &d, 3), 1);
    EXPECT_EQ(lib.CompareNumbersToDigits(&c, &d, 4), 0);
    XNumber i = XNumber::MakeInt(XNumber::SubInt, 5), j = XNumber::MakeInt(XNumber::SubInt, 6);
    EXPECT_EQ(lib.CompareNumbersToDigits(&i, &j, 0), 0);
}

TEST_F(LibraryUtils, IntToNumberDigits) {
    struct Row {
        // The type selects the base: 0 is ten, 1 sixteen, 2 256, 3 65536 and 4 2^32. So 70000 in
        // type 3 is 1 * 65536 + 4464.
        int32_t value, type;
        bool lowFirst;
        std::vector<uint32_t> digits;
    };
    const Row rows[] = {
        {-12, 0, true, {2, 1}},
        {-12, 0, false, {1, 2}},
        {0, 0, false, {0}},
        {255, 1, false, {15, 15}},
        {65536, 2, true, {0, 0, 1}},
        {70000, 3, false, {1, 4464}},
        {INT_MIN, 0, false, {2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
        {INT_MIN, 4, false, {0x80000000u}},
    };
    for (const Row& r : rows) {
        std::unique_ptr<ExtremNumber> x(XFuncLib::IntToNumber(r.value, r.type, r.lowFirst));
        ASSERT_NE(x, nullptr);
        // Only the magnitude is converted, so the sign is 1 for negative values and for zero.
        // INT_MIN is the edge case: its magnitude 2147483648 does not fit in int32_t.
        EXPECT_EQ(x->sign, 1) << r.value;
        EXPECT_EQ(x->digitType, r.type);
        EXPECT_EQ(x->fracCount, 0u);
        std::vector<uint32_t> got(x->intDigits, x->intDigits + x->intCount);
        EXPECT_EQ(got, r.digits) << r.value << " type " << r.type;
    }
}

TEST(CutConstantText, KeepsThePointAndNMinusOneDigits) {
    struct Row {
        const char* text;
        // A cut keeps the characters before the point plus n more, the point being one of them:
        // "123.456789" with 3 keeps 3 + 3 characters, "123.45".
        int32_t n;
        const char* expected;
    };
    const Row rows[] = {
        {"3.14159", 5, "3.1415"},
        {"3.14159", 7, "3.14159"},   // not longer than n
        {"3.14159", 6, "3.14159"},   // the cut falls at the end
        {"123.456789", 3, "123.45"},
        {"314159", 2, "314159"},     // no point: nothing cut
        {"3.1", 0, "3"},
    };
    for (const Row& r : rows) {
        std::unique_ptr<char[]> t(XFuncLib::CutConstantText(r.text, r.n));
        EXPECT_STREQ(t.get(), r.expected) << r.text << " " << r.n;
    }
    EXPECT_EQ(XFuncLib::CutConstantText(nullptr, 3), nullptr);
}

TEST(FreeIfMarked, FreesOnlyTemporaryNumbers) {
    ExtremNumber* kept = new ExtremNumber();
    // A new number is unmarked, so it survives. The pointer is passed by reference, which lets the
    // call null it after freeing.
    XFuncLib::FreeIfMarked(kept);
    ASSERT_NE(kept, nullptr);
    kept->temporary = 1;
    XFuncLib::FreeIfMarked(kept);
    EXPECT_EQ(kept, nullptr);
    ExtremNumber* none = nullptr;
    XFuncLib::FreeIfMarked(none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(LibraryUtils, SelectExactDigitsByRule) {
    ExtremNumber a, b;
    a.ownDivDigits = 10;
    b.ownDivDigits = 30;
    // Digits set on one operand only count as 0 on the other, so the smaller of the two is 0 under
    // rule 1.
    a.ownRootDigits = 5;
    b.ownLogDigits = 7;
    const int32_t expected[][3] = {
        // which: division, root, logarithm
        {30, 5, 7},  // rule 0: the larger
        {10, 0, 0},  // rule 1: the smaller
        {10, 5, 0},  // rule 2: a's
        {30, 0, 7},  // rule 3: b's
        {0, 0, 0},   // any other rule
    };
    for (int rule = 0; rule < 5; ++rule) {
        lib.exactnessRule = rule;
        for (int which = 0; which < 3; ++which)
            EXPECT_EQ(lib.SelectExactDigits(&a, &b, which), expected[rule][which]) << rule << " " << which;
    }
    // Back to a rule that yields non-zero digits, so the 0 below comes from the unknown selector 3
    // and not from rule 4.
    lib.exactnessRule = 0;
    EXPECT_EQ(lib.SelectExactDigits(&a, &b, 3), 0);
}

}  // namespace
