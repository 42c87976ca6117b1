// Powers at the size limit of a number (gen_power_size_limit_table.py,
// Python's integers and mpmath): in every digit type, with bases and
// exponents of every kind of number, a power past the limit gives no value
// and the size warning through ^ and pow alike, and is refused before any
// of its digits is formed (2 ^ 1e19 grew by 17 MB a second until memory
// ran out; a power that began its work would time the test out); at the
// edge (2^1660965 in base 10, 2^2000004 = 16^500001) the powers just past
// the limit are refused and the largest within it have their exact values.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "test_support.h"
#include "value_kinds.h"

namespace {

using tvtest::MakeOfKind;
using tvtest::SaidOfResult;
using tvtest::ValueOfResult;

class PowerSizeLimitTest : public tvtest::ValuesWithLibraryTest {
protected:
    void SetUp() override {
        ValuesWithLibraryTest::SetUp();
        tv::digits::SetKernelLevelSink(&levels);
    }
    void TearDown() override {
        tv::digits::SetKernelLevelSink(nullptr);
        ValuesWithLibraryTest::TearDown();
    }
    // Whether the power kernel went past its checks: once it entered its
    // level, a step of its work (its memory question, its products, its
    // real power or its pool) was told to the monitor, or another kernel
    // ran inside it.
    bool WorkBegan(size_t from) const {
        constexpr int32_t kPowerLevel = 9;  // the level the power kernel reports under
        const auto events = levels.Events();
        int depth = 0;
        for (size_t i = from; i < events.size(); ++i) {
            const auto& e = events[i];
            if (e.kind == 'P') {
                if (depth > 0) return true;
                if (e.a == kPowerLevel) depth = 1;
            } else if (e.kind == 'O' && depth > 0) {
                depth = 0;
            } else if (depth > 0 && e.kind == 'T' && e.text != "Exponent: start" && e.text != "Exponent: checks") {
                return true;
            }
        }
        return false;
    }
    tv::digits::RecordingLevelSink levels;
};

}  // namespace

TEST_F(PowerSizeLimitTest, PowersPastTheLimitAreRefusedBeforeTheirWorkInEveryKindAndBase) {
    const std::string table = tvtest::GeneratedTable("tests/funclib/gen_power_size_limit_table.py");
    std::istringstream in(table);
    std::string line;
    size_t rows = 0, within = 0, failures = 0;
    const mpz_class prime = (mpz_class(1) << 61) - 1;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int type = 0;
        std::string bk, b, ek, e, bar, kind, digits, residue;
        row >> type >> bk >> b >> ek >> e >> bar >> kind;
        if (kind == "V") row >> digits >> residue;
        ASSERT_FALSE(row.fail()) << line;
        ++rows;
        lib->options.TypeNumber = type;
        // pow also with extreme numbers off: it goes on as an extreme number
        // where the double power is infinite (^ then gives inf, no work).
        for (const bool extreme : {true, false}) {
            GetNumberOptions().EnableExtNumber = extreme;
            if (kind == "V" && !extreme) continue;
            issues.Clear();
            const size_t mark = levels.Events().size();
            const Powers both = BothPowers(bk, b, ek, e);
            for (const bool isPow : {false, true}) {
                if (!extreme && !isPow) continue;
                const XNumber* r = isPow ? both.pw.get() : both.op.get();
                std::string problem;
                mpq_class v;
                if (kind == "R" || kind == "E") {
                    // One warning of the operation, of the size limit.
                    size_t named = 0, sized = 0;
                    for (const NumberIssue& i : issues.Issues()) {
                        if (i.operation != (isPow ? "pow" : "^")) continue;
                        ++named;
                        if (i.code == NumberIssueCode::SizeLimit) ++sized;
                    }
                    if (ValueOfResult(r, &v))
                        problem = "a value: " + SaidOfResult(r);
                    else if (named != 1 || sized != 1)
                        problem = "not the one size warning";
                    else if (kind == "R" && WorkBegan(mark))
                        problem = "refused only after its work began";
                } else {
                    ++within;
                    if (!ValueOfResult(r, &v) || v.get_den() != 1) {
                        problem = "no whole value: " + SaidOfResult(r);
                    } else {
                        const mpz_class m = abs(v.get_num());
                        const size_t count = mpz_sizeinbase(m.get_mpz_t(), 2);
                        // Digits of base B = 2^bits (or 10): exactly, from B^(d-1) <= m < B^d.
                        const mpz_class lower = tvtest::PowZ(type, std::stoul(digits) - 1);
                        const mpz_class upper = tvtest::PowZ(type, std::stoul(digits));
                        mpz_class rest = v.get_num() % prime;
                        if (rest < 0) rest += prime;
                        if (!(lower <= m && m < upper) || rest != mpz_class(residue) || issues.Count() != 0)
                            problem = "value of " + std::to_string(count) + " bits, residue " + rest.get_str();
                    }
                }
                if (!problem.empty() && ++failures <= 30)
                    ADD_FAILURE() << line << (isPow ? " pow" : " ^") << (extreme ? "" : " (extreme numbers off)")
                                  << ": " << problem;
            }
        }
    }
    EXPECT_GT(rows, 500u);
    EXPECT_GT(within, 10u);
    EXPECT_EQ(failures, 0u);
}
