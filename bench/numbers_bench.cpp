// Conversion of long decimal texts into extreme numbers of another digit
// type and back (FromText / ToText), the path every constant and every
// displayed value takes; running sums of numbers read in each exponent form
// (mantissaType 0, 1 and 2 of options.xml), which must cost about what the
// form without exponent costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"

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

}  // namespace

BENCHMARK_CAPTURE(BM_RunningSumsInForm, none, 1)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunningSumsInForm, int_exponent, 2)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunningSumsInForm, exponent_number, 3)->Arg(3)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base2to32, 4)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base65536, 3)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base16, 1)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FractionToBase2To32AndBack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
