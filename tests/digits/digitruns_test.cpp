// Runs of digit cells (digitruns.h) on every block path this processor has,
// and the sums and differences of the kernels with their cuts, against GMP:
// random run lengths on both sides of the 64-cell block, in all five digit
// types, with long runs of B - 1 and of zeros that carry and borrow across
// blocks and across the cut. The seed is printed (TV_TEST_SEED repeats it).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/digitruns.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "oracle.h"
#include "test_support.h"

using namespace tvtest;
namespace runs = tv::digits::runs;

namespace {

// Digits of one of four shapes: random, all B - 1, all zero, or random with
// a long run of B - 1 in the middle.
Digits Shaped(std::mt19937_64& rng, size_t n, int type) {
    Digits d = RandomDigits(rng, n, type);
    const uint32_t top = static_cast<uint32_t>(BaseOf(type) - 1);
    switch (rng() % 5) {
    case 1: std::fill(d.begin(), d.end(), top); break;
    case 2: std::fill(d.begin(), d.end(), 0u); break;
    case 3:
        if (n > 2) std::fill(d.begin() + static_cast<std::ptrdiff_t>(n / 4), d.end() - static_cast<std::ptrdiff_t>(n / 4), top);
        break;
    default: break;
    }
    return d;
}

size_t RunLength(std::mt19937_64& rng) {
    // Around the 64-cell block, the shortest short block (12), its vectors of 16
    // and the vectors of 8 of a block's remainder.
    static const size_t edges[] = {0,  1,  7,  8,  9,  11, 12,  13,  15,  16,  17,  48,  56, 57,
                                   63, 64, 65, 71, 72, 76, 127, 128, 129, 191, 192, 200, 257};
    return rng() % 2 ? edges[rng() % std::size(edges)] : rng() % 300;
}

// The block paths this processor has (the portable loops always).
std::vector<int> Paths() {
    std::vector<int> paths{0};
    runs::ForceBlockKernelsForTest(-1);
    const int best = runs::BlockKernels();
    if (best >= 2) paths.push_back(2);
    if (best >= 5) paths.push_back(5);
    return paths;
}

class RunsPath : public ::testing::Test {
protected:
    void TearDown() override { runs::ForceBlockKernelsForTest(-1); }
};

}  // namespace

TEST_F(RunsPath, AddSubIncDecNegMatchGmpOnEveryPath) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed);
    for (int path : Paths()) {
        runs::ForceBlockKernelsForTest(path);
        ASSERT_EQ(runs::BlockKernels(), path);
        for (int iter = 0; iter < 400; ++iter) {
            const int type = iter % 5;
            const size_t n = RunLength(rng);
            const Digits x = Shaped(rng, n, type), y = Shaped(rng, n, type);
            const uint32_t in = static_cast<uint32_t>(rng() % 2);
            const mpz_class vx = DigitsValue(x, type), vy = DigitsValue(y, type), full = PowZ(type, n);
            const std::string where = "seed " + std::to_string(seed) + " path " + std::to_string(path) + " type " +
                                      std::to_string(type) + " n " + std::to_string(n);
            const uint64_t base = BaseOf(type);
            Digits r(n);
            // Sum and difference (into a third array, and in place of x).
            uint32_t out = runs::Add(r.data(), x.data(), y.data(), n, in, base);
            ASSERT_EQ(DigitsValue(r, type) + out * full, vx + vy + in) << where;
            Digits inPlace = x;
            ASSERT_EQ(runs::Add(inPlace.data(), inPlace.data(), y.data(), n, in, base), out) << where;
            ASSERT_EQ(inPlace, r) << where;
            out = runs::Sub(r.data(), x.data(), y.data(), n, in, base);
            ASSERT_EQ(DigitsValue(r, type) - out * full, vx - vy - in) << where;
            inPlace = y;
            ASSERT_EQ(runs::Sub(inPlace.data(), x.data(), inPlace.data(), n, in, base), out) << where;
            ASSERT_EQ(inPlace, r) << where;
            // One operand, or none.
            out = runs::Inc(r.data(), x.data(), n, in, base);
            ASSERT_EQ(DigitsValue(r, type) + out * full, vx + in) << where;
            out = runs::Dec(r.data(), x.data(), n, in, base);
            ASSERT_EQ(DigitsValue(r, type) - out * full, vx - in) << where;
            out = runs::Neg(r.data(), y.data(), n, in, base);
            ASSERT_EQ(DigitsValue(r, type) - out * full, mpz_class(0) - vy - in) << where;
            if (n > 0) {
                out = runs::Inc(r.data(), nullptr, n, in, base);
                ASSERT_EQ(DigitsValue(r, type) + out * full, mpz_class(in)) << where;
                out = runs::Dec(r.data(), nullptr, n, in, base);
                ASSERT_EQ(DigitsValue(r, type) - out * full, mpz_class(0) - in) << where;
            }
        }
    }
}

namespace {

class CutSums : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<DigitKernels>();
        g_pDigitKernels = lib.get();
        tv::digits::SetKernelReportSink(&report);
    }
    void TearDown() override {
        tv::digits::SetKernelReportSink(nullptr);
        g_pDigitKernels = nullptr;
        runs::ForceBlockKernelsForTest(-1);
    }
    std::unique_ptr<DigitKernels> lib;
    tv::digits::RecordingReportSink report;
};

// A positive normalised number of the given digit counts, the digits shaped
// to carry or borrow across long stretches.
NumPtr Operand(std::mt19937_64& rng, size_t ni, size_t nf, int type) {
    Digits ip = Shaped(rng, ni, type), fp = Shaped(rng, nf, type);
    if (ni) ip[0] = ip[0] ? ip[0] : 1;
    if (nf) fp[nf - 1] = fp[nf - 1] ? fp[nf - 1] : 1;
    return Make(ip, fp, 1, type);
}

// The exact value v (>= 0) truncated to `keep` fraction digits, as the
// digits the kernel must give: integer digits and fraction digits without
// trailing zeros.
void Truncated(const mpq_class& v, int type, long keep, Digits* ip, Digits* fp) {
    const mpz_class scaled = mpz_class(v.get_num() * PowZ(type, static_cast<unsigned long>(keep)) / v.get_den());
    Digits all;
    const mpz_class b = ZFromU64(BaseOf(type));
    for (mpz_class q = scaled; q != 0; q /= b) all.insert(all.begin(), static_cast<uint32_t>(mpz_class(q % b).get_ui()));
    if (all.size() < static_cast<size_t>(keep)) all.insert(all.begin(), static_cast<size_t>(keep) - all.size(), 0u);
    ip->assign(all.begin(), all.end() - keep);
    fp->assign(all.end() - keep, all.end());
    while (!fp->empty() && fp->back() == 0) fp->pop_back();
    if (std::all_of(fp->begin(), fp->end(), [](uint32_t d) { return d == 0; }) && ip->empty()) fp->clear();
}

// Leading zeros of v's fraction when v has no integer digits (0 otherwise).
long FractionZeros(const mpq_class& v, int type) {
    if (v >= 1 || v == 0) return 0;
    long z = 0;
    const mpz_class b = ZFromU64(BaseOf(type));
    mpq_class w = v * b;
    while (w < 1) {
        w *= b;
        ++z;
    }
    return z;
}

}  // namespace

// Sums and differences cut to the addition and subtraction limits: the
// digits are the truncation of the exact value, and the warning comes with
// the exact value when the cut leaves more zeros after the point than the
// limit, on every block path.
TEST_F(CutSums, CutResultsAndWarningsMatchTheExactValue) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed + 1);
    lib->DelMoreExist = 1;
    for (int path : Paths()) {
        runs::ForceBlockKernelsForTest(path);
        for (int iter = 0; iter < 300; ++iter) {
            const int type = iter % 5;
            const size_t long1 = RunLength(rng), long2 = RunLength(rng);
            NumPtr a = Operand(rng, rng() % 3 ? rng() % 4 : 0, 1 + long1, type);
            NumPtr b = Operand(rng, rng() % 3 ? rng() % 4 : 0, 1 + long2, type);
            if (rng() % 3 == 0) {
                // b differs from a in one digit deep in the fraction: the
                // difference is a pure fraction with many zeros after the point.
                Digits fp = FracDigits(*a);
                const size_t at = rng() % fp.size();
                fp[at] = fp[at] == 0 ? 1 : fp[at] - 1;
                while (!fp.empty() && fp.back() == 0) fp.pop_back();
                b = Make(IntDigits(*a), fp, 1, type);
            }
            if (a->intCount + a->fracCount == 0 || b->intCount + b->fracCount == 0) continue;
            if (Value(*a) == 0 || Value(*b) == 0) continue;
            const int32_t limit = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 4 : rng() % 260);
            lib->options.SummExact = limit;
            lib->options.SubtractExact = limit;
            const std::string where = "seed " + std::to_string(seed) + " path " + std::to_string(path) + " type " +
                                      std::to_string(type) + " iter " + std::to_string(iter) + " limit " +
                                      std::to_string(limit);
            for (int op = 0; op < 2; ++op) {
                report.Clear();
                NumPtr r(op == 0 ? lib->Summation(a.get(), b.get(), 0) : lib->Subtraction(a.get(), b.get()));
                ASSERT_TRUE(r) << where;
                const mpq_class exact = op == 0 ? mpq_class(Value(*a) + Value(*b)) : mpq_class(Value(*a) - Value(*b));
                const mpq_class magnitude = abs(exact);
                Digits ip, fp;
                if (limit > 0) {
                    Truncated(magnitude, type, limit, &ip, &fp);
                } else {
                    Truncated(magnitude, type, 2000, &ip, &fp);  // no cut: every digit
                }
                ASSERT_EQ(IntDigits(*r), ip) << where << " op " << op;
                ASSERT_EQ(FracDigits(*r), fp) << where << " op " << op;
                const bool zero = ip.empty() && fp.empty();
                ASSERT_EQ(r->sign, zero ? 0 : (exact < 0 ? -1 : 1)) << where << " op " << op;
                const long z = FractionZeros(magnitude, type);
                const auto warnings = report.Warnings();
                // A limit of 0 cuts nothing, so it warns of no cut.
                if (z > limit && limit > 0) {
                    ASSERT_EQ(warnings.size(), 1u) << where << " op " << op;
                    EXPECT_EQ(warnings[0].operationNumber, z + limit) << where;
                    EXPECT_EQ(Value(*warnings[0].value), magnitude) << where << " op " << op;
                } else {
                    ASSERT_TRUE(warnings.empty()) << where << " op " << op;
                }
            }
        }
    }
}

namespace {

bool SameNumber(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return a == b;
    int64_t ea = 0, eb = 0;
    tv::digits::kern::ExponentOf(a, &ea);
    tv::digits::kern::ExponentOf(b, &eb);
    return a->sign == b->sign && IntDigits(*a) == IntDigits(*b) && FracDigits(*a) == FracDigits(*b) && ea == eb &&
           a->exponentMode == b->exponentMode;
}

}  // namespace

// Operands in exponent form (one or both, exponents of either sign): the
// cut made while the digits are formed equals the exact result cut
// afterwards (digits after the value's point, whatever the form), warnings
// included, on every block path.
TEST_F(CutSums, CutsOfExponentFormsEqualTheExactResultCutAfterwards) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed + 2);
    for (int path : Paths()) {
        runs::ForceBlockKernelsForTest(path);
        for (int iter = 0; iter < 300; ++iter) {
            const int type = iter % 5;
            NumPtr a = Operand(rng, rng() % 4, 1 + RunLength(rng) % 90, type);
            NumPtr b = Operand(rng, rng() % 4, 1 + RunLength(rng) % 90, type);
            for (ExtremNumber* x : {a.get(), b.get()}) {
                if (rng() % 3) {
                    x->exponentMode = kMantissaNormal;
                    x->intExponent = static_cast<int32_t>(rng() % 31) - 15;
                }
            }
            const int32_t limit = static_cast<int32_t>(1 + rng() % 40);
            lib->options.SummExact = lib->options.SubtractExact = limit;
            const std::string where = "seed " + std::to_string(seed) + " path " + std::to_string(path) + " type " +
                                      std::to_string(type) + " iter " + std::to_string(iter);
            for (int op = 0; op < 2; ++op) {
                report.Clear();
                lib->DelMoreExist = 1;
                NumPtr got(op == 0 ? lib->Summation(a.get(), b.get(), 0) : lib->Subtraction(a.get(), b.get()));
                const auto gotWarnings = report.Warnings();
                report.Clear();
                lib->DelMoreExist = 0;
                NumPtr exact(op == 0 ? lib->Summation(a.get(), b.get(), 0) : lib->Subtraction(a.get(), b.get()));
                ASSERT_TRUE(got && exact) << where;
                const int32_t sign = exact->sign;
                exact->sign = sign == 0 ? 0 : 1;  // the cut works on the magnitude
                tv::digits::kern::CutSumWithWarning(
                    *lib, exact.get(), limit, limit,
                    op == 0 ? tv::digits::kTextSummationCut : tv::digits::kTextSubtractionCut);
                if (sign < 0 && exact->sign != 0) exact->sign = -1;
                const auto wantWarnings = report.Warnings();
                ASSERT_TRUE(SameNumber(got.get(), exact.get())) << where << " op " << op;
                ASSERT_EQ(gotWarnings.size(), wantWarnings.size()) << where << " op " << op;
                for (size_t k = 0; k < gotWarnings.size(); ++k) {
                    EXPECT_EQ(gotWarnings[k].operationNumber, wantWarnings[k].operationNumber) << where;
                    // The whole value (its form may place it elsewhere).
                    EXPECT_EQ(Value(*gotWarnings[k].value), Value(*wantWarnings[k].value)) << where;
                }
            }
        }
    }
}


// Running totals summed into the left operand (SummationInPlace): the
// digits are the truncation of the exact sum, the warnings those of the
// cut, on every block path, whether the sum fits the left operand's arrays
// (written in place: same integer length, fraction array long enough or
// not, b the left operand itself) or not (a carry out, a longer or negative
// right operand: a new number, the left operand unchanged).
TEST_F(CutSums, RunningTotalsInPlaceMatchTheExactSum) {
    const uint64_t seed = TestSeed();
    std::mt19937_64 rng(seed + 3);
    lib->DelMoreExist = 1;
    int inPlace = 0, apart = 0;
    for (int path : Paths()) {
        runs::ForceBlockKernelsForTest(path);
        for (int iter = 0; iter < 300; ++iter) {
            const int type = iter % 5;
            const size_t ni = 1 + RunLength(rng) % 150;
            NumPtr a = Operand(rng, ni, rng() % 3 ? RunLength(rng) % 80 : 0, type);
            const int shape = static_cast<int>(rng() % 5);
            NumPtr b;
            if (shape == 0) {
                b = Operand(rng, rng() % (ni + 1), rng() % 3 ? RunLength(rng) % 80 : 0, type);  // shorter or as long
            } else if (shape == 1) {
                b = Operand(rng, ni + 1 + rng() % 3, rng() % 4, type);  // longer: a new number
            } else if (shape == 2) {
                b = Make({}, Shaped(rng, 1 + rng() % 90, type), 1, type);  // a fraction only
                if (b->fracDigits[b->fracCount - 1] == 0) b->fracDigits[b->fracCount - 1] = 1;
            } else if (shape == 3) {
                b = Operand(rng, rng() % (ni + 1), rng() % 20, type);
                b->sign = -1;  // a difference: a new number
            }
            const int32_t limit = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 4 : rng() % 120);
            lib->options.SummExact = lib->options.SubtractExact = limit;
            const mpq_class va = Value(*a), vb = b ? Value(*b) : va;
            // A whole number and a pure fraction are joined, and a sum with
            // zero is the other operand: never cut.
            const bool joined = (a->fracCount == 0 && b && b->intCount == 0 && b->sign > 0) || vb == 0;
            const std::string where = "seed " + std::to_string(seed) + " path " + std::to_string(path) + " type " +
                                      std::to_string(type) + " iter " + std::to_string(iter) + " shape " +
                                      std::to_string(shape) + " limit " + std::to_string(limit);
            report.Clear();
            ExtremNumber* r = lib->SummationInPlace(a.get(), b ? b.get() : a.get());
            ASSERT_TRUE(r) << where;
            NumPtr made(r == a.get() ? nullptr : r);
            if (r == a.get()) {
                ++inPlace;
            } else {
                ++apart;
                ASSERT_EQ(Value(*a), va) << where;
            }
            const mpq_class exact = va + vb;
            Digits ip, fp;
            Truncated(abs(exact), type, limit > 0 && !joined ? limit : 2000, &ip, &fp);
            ASSERT_EQ(IntDigits(*r), ip) << where;
            ASSERT_EQ(FracDigits(*r), fp) << where;
            ASSERT_EQ(r->sign, ip.empty() && fp.empty() ? 0 : (exact < 0 ? -1 : 1)) << where;
            ASSERT_EQ(r->exponentMode, kMantissaNone) << where;
            const long z = FractionZeros(abs(exact), type);
            // A limit of 0 cuts nothing, so it has nothing to warn of.
            ASSERT_EQ(report.Warnings().size(), limit > 0 && z > limit && !joined ? 1u : 0u) << where;
        }
    }
    // Both ways were taken.
    EXPECT_GT(inPlace, 100);
    EXPECT_GT(apart, 100);
}

// A short sum shows its level and the text of its calculation; a long one
// (both operands together from 65,536 cells) every step with its figures,
// as the execution monitor shows them. Both in place or not.
TEST_F(CutSums, ShortSumsReportTheirLevelAndLongOnesEveryStep) {
    tv::digits::RecordingLevelSink levels;
    tv::digits::SetKernelLevelSink(&levels);
    const tvtest::AtScopeEnd unset([] { tv::digits::SetKernelLevelSink(nullptr); });
    lib->options.SummExact = 10;
    std::mt19937_64 rng(TestSeed() + 4);
    for (size_t cells : {size_t{100}, size_t{32770}, size_t{32771}, size_t{40000}}) {
        NumPtr a = Operand(rng, cells, 0, 0), b = Operand(rng, cells - 5, 0, 0);
        a->intDigits[0] = 1;  // no carry out: the sum is written into a
        const mpq_class want = Value(*a) + Value(*b);
        const size_t before = levels.Events().size();
        ASSERT_EQ(lib->SummationInPlace(a.get(), b.get()), a.get()) << cells;
        ASSERT_EQ(Value(*a), want) << cells;
        NumPtr again(lib->Summation(a.get(), b.get(), 0));
        ASSERT_EQ(Value(*again), want + Value(*b)) << cells;
        const auto events = levels.Events();
        std::vector<std::string> texts;
        int figures = 0;
        for (size_t i = before; i < events.size(); ++i) {
            if (events[i].kind == 'T') texts.push_back(events[i].text);
            if (events[i].kind == 'V') ++figures;
        }
        const bool steps = 2 * cells - 5 >= 65536;
        if (steps) {
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "Summation: init"), 2) << cells;
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "Summation: begin to del"), 2) << cells;
            EXPECT_EQ(figures, 4) << cells;
        } else {
            EXPECT_EQ(texts, std::vector<std::string>(2, "Summation: calculation")) << cells;
            EXPECT_EQ(figures, 0) << cells;
        }
    }
}
