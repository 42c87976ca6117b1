// What the evaluator's source files share: the per-thread stack of
// evaluation states and small helpers on items.
#pragma once

#include <memory>

#include "script/equationitem.h"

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

// Too little of the calling thread's stack is left to nest further.
bool StackExhausted();
// The engine's or the kernels' stop flag is set.
bool StopRequested();
// A script runs and no stop is asked: assignments may be stored.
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
