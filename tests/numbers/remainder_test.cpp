// The remainder of extreme numbers, a - b trunc(a / b) with the sign of a,
// exactly, fraction digits and all, through the value operator that % and
// mod share: the General Decimal Arithmetic test cases of the remainder
// (their operands) in base 10 against Python's decimal, numbers of 2^-k
// steps in every digit type against Python's fractions, and operands far
// apart by their exponents against modular powers (gen_remainder_table.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "digits/exactvalue.h"
#include "extremefixture.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"

namespace {

struct Row {
    int types;     // bit t: the row holds in digit type t
    int exponent;  // 1: the operands are read with an int exponent
    const char* a;
    const char* b;
    const char* expected;
};

const Row kRows[] = {
#include "remainder_table.inc"
};

using ExtPtr = std::unique_ptr<ExtremNumber>;

class RemainderTest : public ExtremeNumbersTest {
protected:
    void SetUp() override {
        ExtremeNumbersTest::SetUp();
        // Every operand of the table is exact in the digit types it holds
        // in: 128 binary places take 32 digits of base 16.
        CurrentExtSettings().DivExact = 60;
        CurrentExtSettings().DigitRightTransform = 60;
    }

    XNumber Read(const char* text, int32_t type) {
        ExtPtr x(ExtNumberOperation::FromText(text, type));
        EXPECT_TRUE(x) << text;
        XNumber n;
        if (x) n = *x;
        return n;
    }
};

// The value of a result, whatever kind holds it (a whole remainder in the
// int range is an int).
ExtPtr ValueOf(const XNumber& n, int32_t type) {
    if (n.type == XNumber::TypeExtNumber && n.extNumber) return ExtPtr(ExtNumberOperation::CopyNumber(n.extNumber));
    if (n.type == XNumber::TypeInt) return ExtPtr(ExtNumberOperation::FromInt64(static_cast<int64_t>(n.IntegerValue()), type));
    return nullptr;
}

bool SameValue(const ExtremNumber* x, const ExtremNumber* y) {
    tv::digits::exact::ExactValue vx, vy;
    if (!tv::digits::exact::ToExact(x, &vx) || !tv::digits::exact::ToExact(y, &vy)) return false;
    return vx.sign == vy.sign && tv::digits::exact::CompareExact(vx, vy) == 0;
}

TEST_F(RemainderTest, IsExactInEveryDigitType) {
    int checked = 0;
    for (const Row& row : kRows) {
        for (int32_t type = 0; type <= 4; ++type) {
            if (!(row.types & (1 << type))) continue;
            CurrentExtSettings().TypeNumber = type;
            CurrentExtSettings().mantissaType = row.exponent ? kMantissaNormal : kMantissaNone;
            const XNumber a = Read(row.a, type), b = Read(row.b, type);
            std::unique_ptr<XNumber> r(XNumber::Calculate(a, b, kOpRemainder));
            ASSERT_TRUE(r) << row.a << " % " << row.b;
            ExtPtr got = ValueOf(*r, type);
            ExtPtr want(ExtNumberOperation::FromText(row.expected, type));
            ASSERT_TRUE(got && want) << row.a << " % " << row.b << " in digit type " << type;
            EXPECT_TRUE(SameValue(got.get(), want.get()))
                << row.a << " % " << row.b << " in digit type " << type << ": " << r->GetText(true, false, 0)
                << ", expected " << row.expected;
            EXPECT_FALSE(got->cut) << row.a << " % " << row.b << ": exact operands give an exact remainder";
            ++checked;
        }
    }
    EXPECT_GT(checked, 600);
    EXPECT_TRUE(sink.Issues().empty());
}

// Only a divisor of 0 is a remainder by zero, in every digit type; one
// below 1 divides.
TEST_F(RemainderTest, OnlyZeroIsNoDivisor) {
    for (int32_t type = 0; type <= 4; ++type) {
        CurrentExtSettings().TypeNumber = type;
        const XNumber a = Read("1000", type);
        std::unique_ptr<XNumber> r(XNumber::Calculate(a, Read("0.5", type), kOpRemainder));
        EXPECT_EQ(r->type, XNumber::TypeInt);
        EXPECT_EQ(r->intValue, 0);
        EXPECT_TRUE(sink.Issues().empty()) << "digit type " << type;
        r.reset(XNumber::Calculate(a, Read("0", type), kOpRemainder));
        ASSERT_EQ(sink.Issues().size(), 1u) << "digit type " << type;
        EXPECT_EQ(sink.Issues().back().code, NumberIssueCode::DivisionByZero);
        sink.Clear();
    }
}

}  // namespace
