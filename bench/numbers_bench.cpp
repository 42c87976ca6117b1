// Conversion of long decimal texts into extreme numbers of another digit
// type and back (FromText / ToText), the path every constant and every
// displayed value takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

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

}  // namespace

BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base2to32, 4)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base65536, 3)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecimalToBaseAndBack, base16, 1)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FractionToBase2To32AndBack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
