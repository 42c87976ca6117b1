// strpos and strtok through the program's formula evaluation, at texts of
// 2^16 to 2^24 bytes, beside a linear reference in C++ on the same texts.
//
// strpos: the text a...ab and the pattern a...ab of half its length (the
// input on which a search that compares at every place costs the text's
// length times the pattern's); the reference is glibc's memmem (two-way,
// linear). strtok: the text "x,x,...", walked to its end through the
// variable with the separator "," and with ",," (which never occurs whole,
// so its end piece "," ends every token), with the separator made by an
// expression at every call (c + "", c holding ","), and through a cell of
// an array (a[0]) with ","; the reference cuts the same
// tokens with std::string_view::find into new strings, and the floor of
// a built-in call through a formula (strlen of a one-byte text, once per
// token) shows what each call of strtok costs before it searches. Every
// answer is checked once before the timing (SkipWithError otherwise).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "script/enginestartup.h"
#include "script/scriptrun.h"

namespace {

// The engine as the program starts it, once per process, with a run going
// on so that strtok's variable keeps its place.
EvalEnvironment& Engine() {
    static EvalEnvironment* env = [] {
        EngineConfig config;
        config.trace = false;
        StartEngine(config);
        ProgramRunEnvironment()->SetRunning(true);
        return ProgramRunEnvironment();
    }();
    return *env;
}

void SetText(const char* name, const std::string& text) {
    XVariable v;
    v.SetString(text.c_str());
    VariableList& globals = Engine().Globals();
    if (globals.FindItem(name, true))
        globals.SetVariable(name, v);
    else
        globals.Add(name, v);
}

std::unique_ptr<XVariableItem> Evaluate(EquationItem& f) {
    Engine().TakeSettings();
    return std::unique_ptr<XVariableItem>(f.CalcEquation(Engine()));
}

int64_t IntOf(const XVariableItem* r) {
    if (!r || !r->value || r->value->kind != XVariable::KindNumber || !r->value->number) return -1;
    int64_t v = -1;
    r->value->number->ToInt64(&v);
    return v;
}

struct PosTexts {
    std::string text, pattern;
    size_t expected;
};
PosTexts MakePos(size_t n) {
    PosTexts p;
    p.text.assign(n - 1, 'a');
    p.text += 'b';
    p.pattern.assign(n / 2 - 1, 'a');
    p.pattern += 'b';
    p.expected = n - n / 2;
    return p;
}

void BM_StrPos(benchmark::State& state) {
    const PosTexts p = MakePos(static_cast<size_t>(state.range(0)));
    SetText("t", p.text);
    SetText("p", p.pattern);
    EquationItem f;
    if (!f.LoadFormula("strpos(t, p, 0)", &Engine())) return state.SkipWithError("formula does not load");
    if (IntOf(Evaluate(f).get()) != static_cast<int64_t>(p.expected)) return state.SkipWithError("wrong position");
    for (auto _ : state) benchmark::DoNotOptimize(Evaluate(f));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_StrPosReference(benchmark::State& state) {
    const PosTexts p = MakePos(static_cast<size_t>(state.range(0)));
    auto find = [&] {
        const void* at = memmem(p.text.data(), p.text.size(), p.pattern.data(), p.pattern.size());
        return at ? static_cast<size_t>(static_cast<const char*>(at) - p.text.data()) : std::string::npos;
    };
    if (find() != p.expected) return state.SkipWithError("wrong position");
    for (auto _ : state) benchmark::DoNotOptimize(find());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

std::string TokensText(size_t n) {
    std::string text;
    text.reserve(n);
    while (text.size() + 2 <= n) text += "x,";
    return text;
}

// Walks w to its end; the number of tokens, -1 at a token other than "x".
int64_t Walk(EquationItem& f) {
    int64_t count = 0;
    for (;;) {
        std::unique_ptr<XVariableItem> r = Evaluate(f);
        if (!r || !r->value) return -1;
        if (!r->value->text) return count;
        if (std::strcmp(r->value->text, "x") != 0) return -1;
        ++count;
    }
}

// Walks the text "x,x,..." with the call: held in w, and with toCell also
// copied into the cell a[0] (a new text there too walks from its start).
void StrTok(benchmark::State& state, const char* call, bool toCell = false) {
    const std::string text = TokensText(static_cast<size_t>(state.range(0)));
    const int64_t expected = static_cast<int64_t>(text.size() / 2);
    EquationItem f, store;
    if (!f.LoadFormula(call, &Engine()) || !store.LoadFormula("a[0] = w", &Engine()))
        return state.SkipWithError("formula does not load");
    SetText("c", ",");
    auto fresh = [&] {
        SetText("w", text);  // a new text walks from its start
        if (toCell) Evaluate(store);
    };
    fresh();
    if (Walk(f) != expected) return state.SkipWithError("wrong tokens");
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Walk(f));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.counters["tokens"] = static_cast<double>(expected);
}

void BM_StrTok(benchmark::State& state) { StrTok(state, "strtok(w, \",\")"); }
void BM_StrTokEndPiece(benchmark::State& state) { StrTok(state, "strtok(w, \",,\")"); }
// The separator made by an expression at every call, beside the plain one.
void BM_StrTokExpressionSeparator(benchmark::State& state) { StrTok(state, "strtok(w, c + \"\")"); }
// The text in a cell of an array.
void BM_StrTokCell(benchmark::State& state) { StrTok(state, "strtok(a[0], \",\")", true); }

// The floor of any built-in call through a formula: strlen of a one-byte
// text, as many times as strtok gives tokens above.
void BM_CallFloor(benchmark::State& state) {
    const int64_t calls = state.range(0) / 2;
    SetText("s", "x");
    EquationItem f;
    if (!f.LoadFormula("strlen(s)", &Engine())) return state.SkipWithError("formula does not load");
    if (IntOf(Evaluate(f).get()) != 1) return state.SkipWithError("wrong length");
    for (auto _ : state)
        for (int64_t i = 0; i < calls; ++i) benchmark::DoNotOptimize(Evaluate(f));
    state.counters["calls"] = static_cast<double>(calls);
}

void BM_StrTokReference(benchmark::State& state) {
    const std::string text = TokensText(static_cast<size_t>(state.range(0)));
    auto walk = [&] {
        const std::string_view all(text);
        int64_t count = 0;
        for (size_t pos = 0; pos < all.size();) {
            size_t end = all.find(',', pos);
            if (end == std::string_view::npos) end = all.size();
            std::string token(all.substr(pos, end - pos));
            benchmark::DoNotOptimize(token);
            if (token != "x") return int64_t{-1};
            ++count;
            pos = std::min(end + 1, all.size());
        }
        return count;
    };
    if (walk() != static_cast<int64_t>(text.size() / 2)) return state.SkipWithError("wrong tokens");
    for (auto _ : state) benchmark::DoNotOptimize(walk());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_StrPos)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrPosReference)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTok)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTokEndPiece)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTokExpressionSeparator)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTokCell)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallFloor)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrTokReference)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond);
