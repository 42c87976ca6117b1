// The global variables of the program's run for evaluations beside it (see
// runvariables.h). One mutex orders everything: the ownership of the
// variables by a run, the lending on the window thread and the worker's
// answers. The worker's environment replaces the last run's only after the
// run has taken ownership under that mutex, so a table lent while no run
// owns it is never the one a starting run is making.
#include "script/runvariables.h"

#include <vector>

#include "foundation/cxallocator.h"
#include "formula/evalenvironment.h"
#include "numbers/xvariable.h"
#include "script/scriptrun.h"

std::atomic<bool> g_runVariablesAsked{false};

namespace {

std::mutex g_mutex;
bool g_owned = false;                 // a run owns its variables (under g_mutex)
uint64_t g_runNumber = 0;             // the last run begun (under g_mutex)
EvalEnvironment* g_serving = nullptr;  // the owning run's environment, once made (under g_mutex)
std::vector<std::shared_ptr<RunVariablesRequest>> g_pending;  // (under g_mutex)

// A whole copy of env's global table. The copy outlives the run and its
// heap, so it comes from the runtime heap.
std::unique_ptr<VariableList> CopyOfGlobals(EvalEnvironment* env) {
    RuntimeHeapScope runtime;
    auto copy = std::make_unique<VariableList>();
    if (env)
        if (const VariableList* globals = env->GlobalsIfMade()) copy->CopyFrom(*globals);
    return copy;
}

// Answers every pending request with a copy of env's table (under g_mutex).
void AnswerPending(EvalEnvironment* env) {
    for (auto& request : g_pending)
        if (!request->Answered()) request->Answer(CopyOfGlobals(env));
    g_pending.clear();
    g_runVariablesAsked.store(false, std::memory_order_relaxed);
}

}  // namespace

RunVariablesRequest::RunVariablesRequest() = default;
RunVariablesRequest::~RunVariablesRequest() = default;

std::unique_ptr<VariableList> RunVariablesRequest::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return answered_ || abandoned_; });
    if (abandoned_) return nullptr;
    return std::move(copy_);
}

void RunVariablesRequest::Abandon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    done_.notify_all();
}

bool RunVariablesRequest::Answered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_ || abandoned_;
}

void RunVariablesRequest::Answer(std::unique_ptr<VariableList> copy) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answered_ || abandoned_) return;
        copy_ = std::move(copy);
        answered_ = true;
    }
    done_.notify_all();
}

std::shared_ptr<RunVariablesRequest> RequestRunVariables() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_owned) return nullptr;
    auto request = std::make_shared<RunVariablesRequest>();
    g_pending.push_back(request);
    g_runVariablesAsked.store(true, std::memory_order_relaxed);
    return request;
}

bool LendLastRunVariables(VariableList& table, uint64_t* run) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_owned) return false;
    table.Clear();
    if (EvalEnvironment* last = ProgramRunEnvironment()) table.SwapItems(last->Globals());
    if (run) *run = g_runNumber;
    return true;
}

bool ReturnLastRunVariables(VariableList& table, uint64_t run) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_owned || run != g_runNumber) return false;
    EvalEnvironment* last = ProgramRunEnvironment();
    if (!last) return false;
    VariableList& globals = last->Globals();
    // Lent, the table was left empty; nothing else puts items into it.
    globals.Clear();
    globals.SwapItems(table);
    return true;
}

uint64_t LastRunNumber() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_runNumber;
}

bool RunOwnsVariables() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_owned;
}

uint64_t BeginRunVariables() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_owned) {
        g_owned = true;
        ++g_runNumber;
        g_serving = nullptr;
    }
    return g_runNumber;
}

void AttachRunVariables(EvalEnvironment& env) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_owned) g_serving = &env;
}

void AnswerRunVariables(EvalEnvironment& env) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Another engine's run (a test's) never answers for the program's.
    if (&env != g_serving) return;
    AnswerPending(&env);
}

void EndRunVariables(EvalEnvironment* env) {
    std::lock_guard<std::mutex> lock(g_mutex);
    AnswerPending(env && env == g_serving ? env : nullptr);
    g_owned = false;
    g_serving = nullptr;
}
