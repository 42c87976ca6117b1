// Operators of extended fractions and extreme numbers. Fraction results are
// checked against Python's fractions.Fraction (gen_fraction_ops_table.py),
// negatives included; extreme-number results against exact integer and
// decimal arithmetic of the operands written beside each case.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "digits/digitkernels.h"
#include "digits/kernelhooks.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "extremefixture.h"

namespace {

// A den of 0 marks a plain whole number, so {7, 0, 0, 1} is 7. A negative sign is applied last and
// turns the complete value, so {7, 0, 0, -1} is -7.
struct Operand {
    int32_t whole, num, den, sign;
};

struct Row {
    Operand a, b;
    char op;
    const char* expected;
};

// The include expands inside the braces, so its lines must be initialisers of Row in the order a,
// b, op, expected.
const Row kRows[] = {
#include "fraction_ops_table.inc"
};

class FractionExtremeOpsTest : public ExtremeNumbersTest {
protected:
    // The base SetUp points g_pDigitKernels at lib_, which is how the option set here reaches the
    // operators. GoogleTest builds a new fixture for each test, so lib_ itself needs no restoring.
    void SetUp() override {
        ExtremeNumbersTest::SetUp();
        lib_.options.DivExact = 30;
    }
    RecordingNumberIssueSink& sink_ = sink;
};

// SetFromInts refuses a zero denominator, so whole numbers go through SetInt. The last argument
// true adds the whole part to num/den: {1, 1, 2, 1} is 1 + 1/2.
ExtFraction Make(const Operand& o) {
    ExtFraction f;
    if (o.den == 0) f.SetInt(o.whole);
    else f.SetFromInts(o.whole, o.num, o.den, true);
    if (o.sign < 0) f.Negate();
    return f;
}

// ToText hands over a new char array; the unique_ptr frees it once the string has its copy.
std::string Text(const ExtFraction& f) {
    std::unique_ptr<char[]> t(f.ToText());
    return t ? t.get() : "<none>";
}

using ExtPtr = std::unique_ptr<ExtremNumber>;

// The caller owns the parsed number. In a form such as *Ext("13") it lives to the end of the full
// statement, long enough for the operator to read it.
ExtPtr Ext(const char* text) { return ExtPtr(ExtNumberOperation::FromText(text)); }

std::string Text(const ExtremNumber* x) {
    if (!x) return "<none>";
    std::unique_ptr<char[]> t(ExtNumberOperation::ToText(x, false, false));
    return t.get();
}

}  // namespace

TEST_F(FractionExtremeOpsTest, ExtendedFractionOperatorsMatchPythonFractions) {
    for (const Row& r : kRows) {
        ExtFraction a = Make(r.a), b = Make(r.b);
        const std::string before = Text(a) + " " + r.op + " " + Text(b);
        ExtFraction c;
        switch (r.op) {
        case '+': c = a + b; break;
        case '-': c = a - b; break;
        case '*': c = a * b; break;
        case '/': c = a / b; break;
        case '%': c = a % b; break;
        // This branch is the power '^', but an unlisted character in the table would also be
        // computed as a power.
        default: c = a ^ b; break;
        }
        EXPECT_EQ(c.errorFlag, 0) << before;
        EXPECT_EQ(Text(c), r.expected) << before;
        // The operands are unchanged.
        EXPECT_EQ(Text(a) + " " + r.op + " " + Text(b), before);
    }
}

TEST_F(FractionExtremeOpsTest, ExtendedFractionEdgeCases) {
    ExtFraction seven = Make({7, 0, 0, 1}), two = Make({2, 0, 0, 1}), zero;
    zero.SetInt(0);
    EXPECT_EQ(Text(seven % two), "1");
    // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1. Python's own % operator would
    // give 1 for these operands.
    EXPECT_EQ(Text(Make({7, 0, 0, -1}) % two), "-1");
    // No quotient for a zero divisor: the error flag.
    EXPECT_EQ((seven / zero).errorFlag, 1);
    EXPECT_EQ((seven % zero).errorFlag, 1);
    // 0 to the power -2 would be 1 / 0, so it counts as a zero divisor too.
    EXPECT_EQ((zero ^ Make({2, 0, 0, -1})).errorFlag, 1);
    // Values compare by value, and their truth is their value.
    XNumber a, b, z;
    a.type = b.type = z.type = XNumber::TypeExtFraction;
    a.extFraction = new ExtFraction(Make({1, 1, 2, 1}));
    // 3/2 carries to 1 1/2 when it is set, so a and b hold equal values in separate objects.
    b.extFraction = new ExtFraction(Make({0, 3, 2, 1}));
    z.extFraction = new ExtFraction(zero);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a && b);
    EXPECT_FALSE(a && z);
    EXPECT_TRUE(z || a);
    EXPECT_TRUE(!z);
    EXPECT_FALSE(!a);
    XNumber one = XNumber::MakeInt(XNumber::SubInt, 1);
    EXPECT_TRUE(one && a);
    EXPECT_FALSE(one && z);
}

TEST_F(FractionExtremeOpsTest, ExtremeNumberOperators) {
    ExtPtr a = Ext("123456789012345678901234567890"), b = Ext("987654321");
    // Python: a + b, a - b, a * b, a % b, b ** 3.
    EXPECT_EQ(Text(ExtPtr(*a + *b).get()), "123456789012345678902222222211");
    EXPECT_EQ(Text(ExtPtr(*a - *b).get()), "123456789012345678900246913569");
    EXPECT_EQ(Text(ExtPtr(*a * *b).get()), "121932631124828532112482853211126352690");
    EXPECT_EQ(Text(ExtPtr(*a % *b).get()), "574845669");
    ExtPtr three = Ext("3");
    EXPECT_EQ(Text(ExtPtr(*b ^ *three).get()), "963418328693495609108518161");
    EXPECT_EQ(Text(ExtPtr(*b + 9).get()), "987654330");
    EXPECT_EQ(Text(ExtPtr(*b + 0.5).get()), "987654321.5");
    EXPECT_EQ(Text(ExtPtr(*b - 0.25).get()), "987654320.75");
    ExtPtr eight = Ext("8");
    // 3/8 ends after three decimal places, well within the 30 set in SetUp, so the text is exact.
    EXPECT_EQ(Text(ExtPtr(*three / *eight).get()), "0.375");
    EXPECT_EQ(Text(ExtPtr(*three / 0.5).get()), "6");
    EXPECT_EQ(Text(ExtPtr(-*b).get()), "-987654321");
    EXPECT_EQ(Text(b.get()), "987654321");
    // Assignments from an int and from numeric values.
    ExtremNumber x;
    x = int32_t(-42);
    EXPECT_EQ(Text(&x), "-42");
    ExtNumberOperation::AssignValue(x, XNumber::MakeInt(XNumber::SubUInt64, -1));
    // -1 stored as an unsigned 64-bit value has all bits set, which reads as 2^64 - 1.
    EXPECT_EQ(Text(&x), "18446744073709551615");
    ExtNumberOperation::AssignValue(x, XNumber::MakeDouble(2.5));
    EXPECT_EQ(Text(&x), "2.5");
    XNumber frac;
    frac.type = XNumber::TypeIntFraction;
    frac.intFraction = new IntFraction();
    frac.intFraction->Set(1, 1, 2, true);
    ExtNumberOperation::AssignValue(x, frac);
    EXPECT_EQ(Text(&x), "2.5");  // a fraction leaves the number unchanged
}

TEST_F(FractionExtremeOpsTest, ExtremeNumberCompoundOperatorsAndStop) {
    ExtPtr a = Ext("1000000000000000000000"), b = Ext("7");
    *a += *b;
    EXPECT_EQ(Text(a.get()), "1000000000000000000007");
    *a -= *b;
    *a *= *b;
    EXPECT_EQ(Text(a.get()), "7000000000000000000000");
    *a %= *Ext("13");
    // 10^6 leaves 1 modulo 13, so 10^21 leaves what 10^3 leaves, 12 or -1; 7 * -1 = -7 is 6 modulo
    // 13.
    EXPECT_EQ(Text(a.get()), "6");  // 7 * 10^21 mod 13
    *a /= *Ext("4");
    EXPECT_EQ(Text(a.get()), "1.5");
    EXPECT_EQ(Text(b.get()), "7");
    // A zero divisor gives no quotient: the number stays.
    ExtPtr zero = Ext("0");
    *a /= *zero;
    EXPECT_EQ(Text(a.get()), "1.5");
    tv::digits::KernelRunFlags().stop = true;  // the script's stop flag
    *b += *Ext("1");
    // With the flag set the addition leaves 7, not 8. This stays an EXPECT because a failing
    // ASSERT would leave the test before the flag is cleared, and the fixture's TearDown has no
    // line for this flag.
    EXPECT_EQ(Text(b.get()), "7");
    tv::digits::KernelRunFlags().stop = false;
}

TEST_F(FractionExtremeOpsTest, ItemLevelTableWithExtremeNumbers) {
    // Two value items holding extreme numbers combine through every level.
    XVariableItem a, b;
    a.value = new XVariable();
    b.value = new XVariable();
    XNumber na, nb;
    na = *Ext("99999999999999999999");
    nb = *Ext("1");
    a.value->SetNumber(na);
    b.value->SetNumber(nb);
    // Each operator returns a new item that the caller must delete. Comparisons and && give an
    // item whose number holds 0 or 1 in intValue.
    std::unique_ptr<XVariableItem> s(a + b), d(a - b), lt(a < b), gt(a > b), eq(a == a), land(a && b);
    // The sum carries through all 20 nines and gains a digit; both operand and sum are beyond the
    // range of 64-bit integers.
    EXPECT_EQ(s->value->number->GetText(true), "100000000000000000000");
    EXPECT_EQ(d->value->number->GetText(true), "99999999999999999998");
    EXPECT_EQ(lt->value->number->intValue, 0);
    EXPECT_EQ(gt->value->number->intValue, 1);
    EXPECT_EQ(eq->value->number->intValue, 1);
    EXPECT_EQ(land->value->number->intValue, 1);
    XNumber zero;
    zero = *Ext("0");
    EXPECT_TRUE(!zero);
    EXPECT_FALSE(!na);
}
