// Fuzz target for the formula loader and evaluator: any text that loads is
// evaluated against a small variable table (plain, with a variable
// replaced by a number, and, when the result is symbolic, its printed text
// loaded and evaluated again). Assignments run as in a script, so variables
// and matrices grow. Each input has a time budget: a watchdog sets the
// engine's stop flag when it runs out, and the kernels, the value
// operators and the evaluator then end the input.
//
// Built-in calls find no handler here (they give the undefined number): the
// built-ins write files, open windows and play sounds, and have their own
// tests.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "digits/kernelhooks.h"
#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "fuzz_engine.h"
#include "numbers/numberissues.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"

namespace {

constexpr int64_t kBudgetMs = 1000;
// More arguments than any built-in's handler is registered for.
constexpr int32_t kLargestHandledCount = 32;

std::atomic<int64_t> g_deadline{0};  // monotonic ms; 0: no input running

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The run's flags are the process's (the program's run environment).
void Stop(bool on) { tv::digits::ProcessRunFlags().stop.store(on); }

bool Stopped() { return tv::digits::ProcessRunFlags().stop.load(); }

// The watchdog's test and its stop, and the input's end of the budget,
// never interleave: a stop decided just before the budget ended would
// otherwise land after it, in the checks that run with the flag clear.
std::mutex g_watchMutex;

void Watchdog() {
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(g_watchMutex);
        const int64_t deadline = g_deadline.load();
        if (deadline != 0 && NowMs() > deadline) Stop(true);
    }
}

void EndBudget() {
    std::lock_guard<std::mutex> lock(g_watchMutex);
    g_deadline.store(0);
    Stop(false);
}

CalcErrorList* g_errors = nullptr;

// Drops every message at once (print output, variable values), so that
// what they carry is freed with them instead of piling up in a recording.
class DroppingSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message&) override { return true; }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message&) override { return 1; }
};

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    static DroppingSink sink;
    EngineConfig config;
    config.messageSink = &sink;
    fuzz::StartFuzzEngine(config);
    g_errors = &EngineCalcErrors();
    // Built-in calls find no handler (see the top of this file).
    for (int32_t id = 1; id <= kBuiltinCount; ++id) {
        RegisterBuiltin(id, nullptr);
        for (int32_t count = 0; count <= kLargestHandledCount; ++count) RegisterBuiltin(id, nullptr, count);
    }
    std::thread(Watchdog).detach();
}

void SetNumber(VariableList& table, const char* name, double value) {
    XNumber n;
    n = value;
    XVariable v;
    v.SetNumber(n);
    table.Add(name, v);
}

void FillGlobals(EvalEnvironment& env) {
    env.ResetGlobals();
    VariableList& table = env.Globals();
    SetNumber(table, "x", 3);
    SetNumber(table, "y", -0.5);
    XVariable s;
    s.SetString("ab");
    table.Add("s", s);
    // f holds the formula x*x + 1.
    auto* f = new EquationItem();
    if (f->LoadFormula("x*x+1", &env)) {
        XVariableItem item;
        item.SetFormula(f);
        table.AddItem("f", &item);
    } else {
        delete f;
    }
}

void EvaluateSymbolic(EvalEnvironment& env, const XVariableItem* r) {
    if (!r || r->kind != XVariableItem::KindFormula || !r->formula || !r->formula->elements) return;
    const std::string printed = EquationBlock::ToText(*r->formula->elements);
    EquationItem again;
    if (again.LoadFormula(printed.c_str(), &env)) {
        std::unique_ptr<XVariableItem> v(again.CalcEquation(env));
        (void)v;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    EvalEnvironment& env = *ProgramRunEnvironment();
    g_errors->ClearErrors();
    g_errors->ClearWarnings();
    tv::platform::DefaultMessageBoxService().Clear();
    Stop(false);
    FillGlobals(env);
    env.SetRunning(true);
    g_deadline.store(NowMs() + kBudgetMs);

    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // a formula text ends at its first zero byte
    EquationItem f;
    if (f.LoadFormula(text.c_str(), &env)) {
        // Each step runs only while the budget lasts: a formula that keeps
        // assigning itself grows fourfold per evaluation.
        std::unique_ptr<XVariableItem> r(f.CalcEquation(env));
        if (!Stopped()) EvaluateSymbolic(env, r.get());
        XNumber x;
        x = 2.5;
        if (!Stopped()) r.reset(f.CalcEquation(env, "x", x));
        if (!Stopped()) EvaluateSymbolic(env, r.get());
        r.reset();
        // The loaded list is never changed by an evaluation (compared with
        // the stop flag clear: while it is set, numbers print no text).
        EndBudget();
        EquationItem reference;
        if (reference.LoadFormula(text.c_str(), &env) &&
            EquationBlock::ToText(*reference.elements) != EquationBlock::ToText(*f.elements))
            __builtin_trap();
    }

    EndBudget();
    env.ResetGlobals();
    return 0;
}
