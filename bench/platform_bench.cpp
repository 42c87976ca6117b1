// Code-page conversion speed: every text that crosses from the engine to a
// window goes through it.
#include <benchmark/benchmark.h>

#include "platform/codepage.h"

static void BM_Utf8ToUtf16(benchmark::State& state) {
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(tv::platform::Utf8ToUtf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(16)->Arg(4096);

static void BM_FromWideCp1251(benchmark::State& state) {
    std::u16string text(static_cast<size_t>(state.range(0)), u'\u0416');
    for (auto _ : state) benchmark::DoNotOptimize(tv::platform::FromWide(text, 1251));
}
BENCHMARK(BM_FromWideCp1251)->Arg(16)->Arg(4096);
