// What the evaluator's source files share: the per-thread stack of
// evaluation states and small helpers on items.
#pragma once

#include <memory>

#include "platform/messaging.h"
#include "formula/equationitem.h"

namespace tv::script {

// The state of one evaluation of a formula on the calling thread.
struct EvalState {
    const EquationItem* formula = nullptr;
    ScriptFunc* activeFunction = nullptr;  // the script function whose body runs
    ScriptFile* scriptFile = nullptr;      // the file of the function called last
    EvalState* outer = nullptr;
};

// The innermost evaluation state of the calling thread (null outside any).
EvalState* CurrentEvalState();

// Pushes a state for formula: always when fresh, else only when the
// innermost state belongs to another formula. Pops it on destruction.
class EvalScope {
public:
    EvalScope(const EquationItem& formula, bool fresh);
    ~EvalScope();
    EvalScope(const EvalScope&) = delete;
    EvalScope& operator=(const EvalScope&) = delete;
    EvalState& State();

private:
    EvalState state_;
    bool pushed_ = false;
};

// The tables and flags of the calling thread's evaluation. In the script
// run: the engine's fixed table, the top call frame, the run's global table,
// the run's stop flag. In an evaluation context (formula/evalcontext.h): the
// context's variable table alone and its cancel flag.

// The table of top-level variables (where assignments outside a script
// function store): the context's, else the run's global table (made when
// missing); null without an engine.
VariableList* GlobalTable();
// Asks the calling thread's evaluation to stop: its context's cancel, else
// the script run's stop.
void RequestEvaluationStop();
// The script functions a formula can call here: none in a context, else
// the interpreter's lookup.
ScriptFunctionLookup* ScriptFunctionsHere();
// The window that receives a formula's output (print, showvar): its own,
// else its context's, else the run's main window.
tv::platform::WindowId OutputWindowOf(const EquationItem& f);

// Too little of the calling thread's stack is left to nest further.
bool StackExhausted();

// Bytes a text or array of a run may hold: the program memory the options
// allow (ProgramMemorySizeIndex32).
uint64_t ValueMemoryLimit();
// False, with the run error "larger than the memory setting allows" added,
// when bytes pass ValueMemoryLimit.
bool WithinValueMemoryLimit(uint64_t bytes);
// The engine's or the kernels' stop flag is set (in a context: its cancel).
bool StopRequested();
// A script runs and no stop is asked (in a context: it is not cancelled):
// assignments may be stored.
bool StoringAllowed();
// The run's error list holds an error: no operator is applied.
bool RunHasErrors();

bool IsNumberItem(const XVariableItem* item);
bool IsFormulaItem(const XVariableItem* item);
bool IsNegativeNumberItem(const XVariableItem* item);
std::unique_ptr<XVariableItem> NumberItem(const XNumber& n);
std::unique_ptr<XVariableItem> IntItem(int32_t value);
std::unique_ptr<XVariableItem> FormulaItem(EquationItem* formula);
std::unique_ptr<XVariableItem> Negate(std::unique_ptr<XVariableItem> item);

// The stored item of a script variable in the order of FindVariable
// (fixed table, then the top frame's parameters and locals, or the global
// table), not a copy; *table (when given) receives its table.
XVariableItem* StoredVariable(const char* name, VariableList** table);

// A line of the trace log when it is on.
void EvalTrace(const char* line);

// The value of an element without the sign the loader folded into it.
std::unique_ptr<XVariableItem> RawElementValue(EquationItem& f, const EquationElementItem& e);

}  // namespace tv::script
