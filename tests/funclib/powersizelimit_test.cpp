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

class PowerSizeLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<XFuncLib>();
        g_pXFuncLib = lib.get();
        // A fraction's number and a decimal read into another base keep
        // their digits (with none, 1/2 would be 0 and its powers too).
        lib->options.DivExact = 30;
        lib->options.DigitRightTransform = 64;
        saved = GetNumberOptions();
        GetNumberOptions().EnableExtNumber = true;
        SetNumberIssueSink(&issues);
        tv::digits::SetKernelLevelSink(&levels);
    }
    void TearDown() override {
        tv::digits::SetKernelLevelSink(nullptr);
        SetNumberIssueSink(nullptr);
        GetNumberOptions() = saved;
        g_pXFuncLib = nullptr;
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
    std::unique_ptr<XFuncLib> lib;
    NumberOptions saved;
    RecordingNumberIssueSink issues;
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
            const XNumber base = MakeOfKind(bk, b);
            const XNumber exponent = MakeOfKind(ek, e);
            for (const bool isPow : {false, true}) {
                if (!extreme && !isPow) continue;
                if (kind == "V" && !extreme) continue;
                issues.Clear();
                const size_t mark = levels.Events().size();
                std::unique_ptr<XNumber> r(isPow ? lib->ExponentXNumber(&base, &exponent, 0)
                                                 : XNumber::Calculate(base, exponent, kOpPower));
                std::string problem;
                mpq_class v;
                if (kind == "R" || kind == "E") {
                    if (ValueOfResult(r.get(), &v))
                        problem = "a value: " + SaidOfResult(r.get());
                    else if (issues.Count() != 1 || issues.Issues()[0].code != NumberIssueCode::SizeLimit ||
                             issues.Issues()[0].operation != (isPow ? "pow" : "^"))
                        problem = "not the one size warning";
                    else if (kind == "R" && WorkBegan(mark))
                        problem = "refused only after its work began";
                } else {
                    ++within;
                    if (!ValueOfResult(r.get(), &v) || v.get_den() != 1) {
                        problem = "no whole value: " + SaidOfResult(r.get());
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
