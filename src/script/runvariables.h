// The global variables of the program's script run, for evaluations beside
// it (the calculator pane).
//
// While no run is active, the last run's table (which the next run replaces
// with a fresh one) is lent to such an evaluation and given back, on the
// window thread, which alone starts runs: the evaluation reads and assigns
// the very variables the run left, and a run started meanwhile is never
// disturbed (the items it would get back belong to a finished run and stay
// with the borrower). While a run is active its worker owns the table: an
// evaluation asks for a copy, which the worker makes at its next statement
// boundary (or at the run's end), so a copy is never taken in the middle of
// a statement. Nothing an evaluation assigns to such a copy reaches the run.
//
//     // window thread
//     if (auto request = RequestRunVariables()) {
//         // calculation thread: a whole copy, or null once abandoned
//         std::unique_ptr<VariableList> copy = request->Wait();
//     } else if (LendLastRunVariables(table, &run)) {
//         ...evaluate with table...;
//         ReturnLastRunVariables(table, run);   // window thread again
//     }
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class EvalEnvironment;
class VariableList;

// One request of a copy of the running script's global variables.
class RunVariablesRequest {
public:
    // Blocks until the worker has answered or the request is abandoned; the
    // copy (null when abandoned, or taken already).
    std::unique_ptr<VariableList> Wait();
    // Any thread: Wait returns at once with nothing, now or later.
    void Abandon();
    bool Answered() const;

    // The worker's answer (the copy is taken over).
    void Answer(std::unique_ptr<VariableList> copy);

    RunVariablesRequest();
    ~RunVariablesRequest();

private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool answered_ = false;
    bool abandoned_ = false;
    std::unique_ptr<VariableList> copy_;
};

// ---- the borrower's side (the window thread) ---------------------------------

// A request the running script's worker answers at its next statement
// boundary, while a run owns its variables; null when none does (the last
// run's table can then be lent).
std::shared_ptr<RunVariablesRequest> RequestRunVariables();
// While no run owns its variables: the last run's global items move into
// table (whose own items are released first), *run receives that run's
// number and the run's table stays empty until they are given back. False,
// with nothing moved, while a run owns them.
bool LendLastRunVariables(VariableList& table, uint64_t* run);
// Gives lent items back: true when `run` is still the last run and none
// owns its variables (table is left empty); false otherwise, the items
// staying in table.
bool ReturnLastRunVariables(VariableList& table, uint64_t run);
// The number of the last run begun (0 before the first); a run owns its
// variables from its beginning to its end.
uint64_t LastRunNumber();
bool RunOwnsVariables();

// ---- the run's side -------------------------------------------------------

// The run begins owning its variables (StartScriptRun on the window thread,
// again ExecuteScript on the worker: the second call changes nothing). The
// run's number.
uint64_t BeginRunVariables();
// The environment whose global table the requests are answered from, once
// the run has made it.
void AttachRunVariables(EvalEnvironment& env);
// Answers the pending requests with copies of the run's global table; the
// interpreter calls it at every statement boundary (one load of a flag while
// none is pending).
extern std::atomic<bool> g_runVariablesAsked;
void AnswerRunVariables(EvalEnvironment& env);
inline void ServeRunVariables(EvalEnvironment& env) {
    if (g_runVariablesAsked.load(std::memory_order_relaxed)) AnswerRunVariables(env);
}
// The run's end (or a run that never started: env null): what is pending is
// answered with the final table, and the run gives its variables up.
void EndRunVariables(EvalEnvironment* env);
