// The remainder of an extreme number and an integer fraction (the operator
// % and mod alike) on the exact values, in every digit type
// (gen_fraction_remainder_table.py, Python's fractions): 10 % (5/3) is 0,
// where the fraction cut to the 60 places of a quotient left 4E-60 (2E-72
// in base 16); a remainder no digit of the base holds (10 % (4/3) = 2/3)
// is the exact fraction.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "test_support.h"
#include "value_kinds.h"

namespace {

using FractionRemainderTest = tvtest::ValuesWithLibraryTest;

}  // namespace

TEST_F(FractionRemainderTest, ExtremeNumbersAndIntegerFractionsInEveryDigitType) {
    const std::string table = tvtest::GeneratedTable("tests/funclib/gen_fraction_remainder_table.py");
    std::istringstream in(table);
    std::string line;
    size_t rows = 0, failures = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string ak, a, bk, b, bar, expected;
        row >> ak >> a >> bk >> b >> bar >> expected;
        ASSERT_FALSE(row.fail()) << line;
        ++rows;
        mpq_class want(expected);
        want.canonicalize();
        GetNumberOptions().EnableExtNumber = true;
        for (int type = 0; type < 5; ++type) {
            lib->options.TypeNumber = type;
            const XNumber x = tvtest::MakeOfKind(ak, a);
            const XNumber y = tvtest::MakeOfKind(bk, b);
            issues.Clear();
            std::unique_ptr<XNumber> r(XNumber::Calculate(x, y, kOpRemainder));
            mpq_class got;
            if (!tvtest::ValueOfResult(r.get(), &got) || got != want || issues.Count() != 0) {
                if (++failures <= 30)
                    ADD_FAILURE() << line << " in digit type " << type << ": " << tvtest::SaidOfResult(r.get());
            }
        }
    }
    EXPECT_GT(rows, 15u);
    EXPECT_EQ(failures, 0u);
}
