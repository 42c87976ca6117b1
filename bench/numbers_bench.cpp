// Conversion of long decimal texts into extreme numbers of another digit
// type and back (FromText / ToText), the path every constant and every
// displayed value takes; running sums of numbers read in each exponent form
// (mantissaType 0, 1 and 2 of options.xml), which must cost about what the
// form without exponent costs; the exact fraction of a long extreme number
// (tofraction); how soon a stop ends a division with a long quotient.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/kernelhooks.h"
#include "digits/digitprimitives.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"

namespace {

std::string RandomDigits(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '0');
    for (auto& c : s) c = static_cast<char>('0' + rng() % 10);
    s[0] = '7';
    return s;
}

void BM_DecimalToBaseAndBack(benchmark::State& state, int digitType) {
    const std::string text = RandomDigits(static_cast<size_t>(state.range(0)), 42);
    for (auto _ : state) {
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), digitType));
        std::unique_ptr<char[]> back(ExtNumberOperation::ToText(x.get(), false, false));
        if (text != back.get()) state.SkipWithError("round trip changed the digits");
        benchmark::DoNotOptimize(back.get());
    }
    state.SetLabel("digit type " + std::to_string(digitType));
}

void BM_FractionToBase2To32AndBack(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string text = "0." + RandomDigits(n, 7);
    ExtNumberSettings& opt = CurrentExtSettings();
    for (auto _ : state) {
        // Fraction digits in base 2^32 worth about n decimal digits, then the
        // decimal text with as many digits again.
        opt.DigitRightTransform = static_cast<int32_t>(n / 9);
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), 4));
        opt.DivExact = static_cast<int32_t>(n);
        std::unique_ptr<char[]> back(ExtNumberOperation::ToText(x.get(), false, false));
        benchmark::DoNotOptimize(back.get());
        opt = ExtNumberSettings{};
    }
}

// tofraction of a number with n fraction digits: numerator and denominator
// of about as many decimal digits. Decimal digits (1/3: all 3) convert in
// linear time; cells of base 2^32 (random, seeded) have 32 decimal digits
// each in their exact expansion, one GMP product and conversion.
void BM_ToFraction(benchmark::State& state, int digitType) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> cells(n, 3);
    if (digitType == 4) {
        std::mt19937 rng(4242);
        for (auto& c : cells) c = static_cast<uint32_t>(rng());
        cells.back() |= 1;
    }
    ExtremNumber x;
    x.SetDigits(nullptr, 0, cells.data(), static_cast<uint32_t>(n), 1, digitType);
    for (auto _ : state) {
        ExtFraction f;
        f.SetExtremNumber(&x);
        if (!f.numerator || !f.denominator) state.SkipWithError("no numerator or denominator");
        benchmark::DoNotOptimize(f.numerator);
    }
    state.SetLabel("digit type " + std::to_string(digitType));
}

// tofraction of a cut number of another base: 1/3 to n digits of base 16
// or 256 as the division kernel cuts it (about 1.2 n or 2.4 n decimal
// places), the path of `tofraction(toextnumber(1) / 3)` at --digits n:
// the decimal places the cut determines, the decimal of the interval, the
// numerator and the denominator. The quotient is made once; each
// iteration converts the same digits.
void BM_ToFractionOfCut(benchmark::State& state, int digitType) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    DigitKernels lib;
    ExtNumberSettings& opt = CurrentExtSettings();
    opt.DivExact = n;
    std::unique_ptr<ExtremNumber> one(ExtNumberOperation::FromInt(1, digitType));
    std::unique_ptr<ExtremNumber> three(ExtNumberOperation::FromInt(3, digitType));
    std::unique_ptr<ExtremNumber> q(lib.Divide(one.get(), three.get(), n, 0, DigitKernels::kDivQuotient));
    opt = ExtNumberSettings{};
    if (!q || !q->cut) {
        state.SkipWithError("the quotient is not a cut number");
        return;
    }
    for (auto _ : state) {
        ExtFraction f;
        f.SetExtremNumber(q.get());
        if (!f.numerator || !f.denominator) state.SkipWithError("no numerator or denominator");
        benchmark::DoNotOptimize(f.numerator);
    }
    state.SetLabel("digit type " + std::to_string(digitType));
}

// The time from a stop to the end of 1/7 to n digits (the short division
// of a one-digit divisor), the stop asked once the division has begun (a
// level sink sees its start). The quotient alone takes about n / 10^8 s.
class StartSeen : public tv::digits::KernelLevelSink {
public:
    void PushLevel(int32_t) override { started.store(true); }
    void PopLevel() override {}
    void SetLevelValue(int32_t, int32_t) override {}
    void SetLevelText(const char*) override {}
    std::atomic<bool> started{false};
};

void BM_StopEndsALongDivision(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    DigitKernels lib;
    std::unique_ptr<ExtremNumber> one(ExtNumberOperation::FromText("1", 0));
    std::unique_ptr<ExtremNumber> seven(ExtNumberOperation::FromText("7", 0));
    for (auto _ : state) {
        StartSeen seen;
        tv::digits::SetKernelLevelSink(&seen);
        tv::digits::KernelRunFlags().stop = false;
        ExtremNumber* q = nullptr;
        std::thread worker([&] { q = lib.Divide(one.get(), seven.get(), n, 0, 0); });
        while (!seen.started.load()) std::this_thread::yield();
        // Let it write part of its quotient first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto stop = std::chrono::steady_clock::now();
        tv::digits::KernelRunFlags().stop = true;
        worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
        state.SetIterationTime(seconds);
        tv::digits::SetKernelLevelSink(nullptr);
        tv::digits::KernelRunFlags().stop = false;
        if (q) state.SkipWithError("the division ended with its quotient");
        delete q;
    }
}

// 1,000 steps of s = s + b; s = s - a with a and b read from literals with
// an exponent and zeros at the end of their mantissa (300 significant
// digits each), in the form `mode` (1 none, 2 int exponent, 3 exponent
// number), results cut to range(0) digits.
void BM_RunningSumsInForm(benchmark::State& state, int mode) {
    DigitKernels lib;
    DigitKernels* saved = g_pDigitKernels;
    g_pDigitKernels = &lib;
    lib.settings.DelMoreExist = 1;
    lib.options.SummExact = lib.options.SubtractExact = static_cast<int32_t>(state.range(0));
    lib.options.mantissaType = mode;
    const std::string a = RandomDigits(300, 5) + "000000e-250", b = "-" + RandomDigits(300, 6) + "0000000000e-150";
    std::unique_ptr<ExtremNumber> na(DigitPrimitives::FromText(a.c_str(), 0)),
        nb(DigitPrimitives::FromText(b.c_str(), 0));
    for (auto _ : state) {
        std::unique_ptr<ExtremNumber> s(DigitPrimitives::FromText("-534.994", 0));
        for (int i = 0; i < 1000; ++i) {
            s.reset(lib.Summation(s.get(), nb.get(), 0));
            s.reset(lib.Subtraction(s.get(), na.get()));
        }
        benchmark::DoNotOptimize(s.get());
    }
    state.SetLabel("mantissaType " + std::to_string(mode - 1));
    g_pDigitKernels = saved;
}

// s = s * a; s = s / a2, 1,000 times, with a and a2 the same value of 300
// significant digits read from literals in the form `mode` (1 none, 2 int
// exponent, 3 exponent number): a with zeros after its mantissa's point
// ("0.000...e3"), a2 with zeros at the end of an integer mantissa
// ("...00000e-305"); s from -534.994; products and quotients cut to
// range(0) digits. The chain's value must be the one the form without
// exponent gives (checked before it is timed).
ExtremNumber* ProductQuotientChain(DigitKernels& lib, const ExtremNumber* a, const ExtremNumber* a2) {
    std::unique_ptr<ExtremNumber> s(DigitPrimitives::FromText("-534.994", 0));
    for (int i = 0; i < 1000 && s; ++i) {
        s.reset(lib.Multiplication(s.get(), a, 0));
        if (s) s.reset(lib.Divide(s.get(), a2, 0, 0, 0));
    }
    return s.release();
}

void BM_ProductsAndQuotientsInForm(benchmark::State& state, int mode) {
    DigitKernels lib;
    DigitKernels* saved = g_pDigitKernels;
    g_pDigitKernels = &lib;
    lib.settings.DelMoreExist = 1;
    lib.options.DelMoreMuch = lib.options.DivExact = static_cast<int32_t>(state.range(0));
    const std::string digits = RandomDigits(300, 7);
    const std::string a = "0.000" + digits + "e3", a2 = digits + "00000e-305";
    lib.options.mantissaType = 1;
    std::unique_ptr<ExtremNumber> pa(DigitPrimitives::FromText(a.c_str(), 0)),
        pa2(DigitPrimitives::FromText(a2.c_str(), 0));
    std::unique_ptr<ExtremNumber> plain(ProductQuotientChain(lib, pa.get(), pa2.get()));
    lib.options.mantissaType = mode;
    std::unique_ptr<ExtremNumber> na(DigitPrimitives::FromText(a.c_str(), 0)),
        na2(DigitPrimitives::FromText(a2.c_str(), 0));
    std::unique_ptr<ExtremNumber> check(ProductQuotientChain(lib, na.get(), na2.get()));
    if (!plain || !check || DigitPrimitives::Compare(plain.get(), check.get()) != 1)
        state.SkipWithError("the chain's value differs from the form without exponent");
    for (auto _ : state) {
        std::unique_ptr<ExtremNumber> s(ProductQuotientChain(lib, na.get(), na2.get()));
        benchmark::DoNotOptimize(s.get());
    }
    state.SetLabel("mantissaType " + std::to_string(mode - 1));
    g_pDigitKernels = saved;
}

}  // namespace

// Up to the largest count of digits a number holds (kMaxDigitCount): 15000
// cells of base 2^32 are 480000 decimal digits.
BENCHMARK_CAPTURE(BM_ToFraction, decimal, 0)
    ->Arg(10000)->Arg(30000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToFraction, base2to32, 4)
    ->Arg(300)->Arg(1000)->Arg(3000)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToFractionOfCut, base16, 1)->Arg(83000)->Arg(410000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToFractionOfCut, base256, 2)->Arg(41500)->Arg(205000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopEndsALongDivision)->Arg(1000000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_RunningSumsInForm, none, 1)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunningSumsInForm, int_exponent, 2)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunningSumsInForm, exponent_number, 3)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProductsAndQuotientsInForm, none, 1)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProductsAndQuotientsInForm, int_exponent, 2)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProductsAndQuotientsInForm, exponent_number, 3)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base2to32, 4)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base65536, 3)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base16, 1)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FractionToBase2To32AndBack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
