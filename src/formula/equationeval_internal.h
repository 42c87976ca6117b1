// What the evaluator's source files share: the stack of evaluation states
// of an environment, and small helpers on items and environments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/runtrace.h"
#include "platform/messaging.h"

class XMatrix;

namespace tv::script {

// Pushes a state for formula on env's evaluation states: always when
// fresh, else only when the innermost state belongs to another formula.
// Pops it on destruction.
class EvalScope {
public:
    // (Inline: every evaluation of a list, element and call opens one. The
    // scope's state is the environment's top until the scope ends, which
    // GCC's dangling-pointer check cannot see.)
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    EvalScope(EvalEnvironment& env, const EquationItem& formula, bool fresh) : env_(env) {
        EvalState*& top = env.StateTop();
        if (!fresh && top && top->formula == &formula) return;
        state_.formula = &formula;
        state_.scriptFile = formula.IncludedFile();
        state_.outer = top;
        top = &state_;
        pushed_ = true;
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    ~EvalScope() {
        if (pushed_) env_.StateTop() = state_.outer;
    }
    EvalScope(const EvalScope&) = delete;
    EvalScope& operator=(const EvalScope&) = delete;
    EvalState& State() { return pushed_ ? state_ : *env_.StateTop(); }

private:
    EvalEnvironment& env_;
    EvalState state_;
    bool pushed_ = false;
};

// The window that receives a formula's output (print, showvar): its own,
// else its environment's.
tv::platform::WindowId OutputWindowOf(EvalEnvironment& env, const EquationItem& f);

// The lowest address of the calling thread's stack the evaluation may
// reach: 0 until the thread first asks (StackFloor), 1 when unknown.
extern constinit thread_local uintptr_t t_stackFloor;
// Finds and keeps the calling thread's floor.
uintptr_t StackFloor();

// Too little of the calling thread's stack is left to nest further.
// (Inline: every operand and call of an evaluation asks.)
inline bool StackExhausted() {
    uintptr_t floor = t_stackFloor;
    if (floor == 0) floor = StackFloor();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

// No operator is applied while the run has an error, nor once a stop is
// asked (the value operators do nothing then, and the formula builders
// would go on copying).
inline bool Blocked(const EvalEnvironment& env) { return env.HasErrors() || env.StopRequested(); }

// The variables of a call's arguments (as BlockHasUnknown walks them): true
// at the first unknown one; formulaSeen set when a known one holds a formula.
bool ArgumentsHaveUnknown(const EquationBlock& block, EvalEnvironment& env, bool& formulaSeen);

// A copy that becomes a variable of its own (an assignment, a script
// function's argument): strtok walks its texts from their start, wherever
// the walk of the value copied stood.
void StartWalksAnew(XVariableItem& item);

// Bytes a text or array of a run may hold: the program memory the settings
// allow (ProgramMemorySizeIndex32).
uint64_t ValueMemoryLimit(const EvalEnvironment& env);
// False, with the run error "larger than the memory setting allows" added,
// when bytes pass ValueMemoryLimit.
bool WithinValueMemoryLimit(EvalEnvironment& env, uint64_t bytes);

// A value item let go that holds a text, or a machine integer of another
// kind than a plain one (an unsigned or 64-bit one, as strpos gives), and
// nothing else, made a plain number item of 0 (IsPlainNumberItem) so that
// it can serve as one of the run's spare items; false, with the item as it
// was, for any other item. A text's item takes a number env keeps
// (EvalEnvironment::TakeSpareNumber) where one is given and it keeps one.
bool MadeSpareZero(XVariableItem& item, EvalEnvironment* env = nullptr);

bool IsNumberItem(const XVariableItem* item);
bool IsFormulaItem(const XVariableItem* item);
bool IsNegativeNumberItem(const XVariableItem* item);
std::unique_ptr<XVariableItem> NumberItem(const XNumber& n);
std::unique_ptr<XVariableItem> IntItem(int32_t value);
std::unique_ptr<XVariableItem> FormulaItem(EquationItem* formula);
std::unique_ptr<XVariableItem> Negate(EvalEnvironment& env, std::unique_ptr<XVariableItem> item);

// The stored item of a variable in the order of FindVariable (the fixed
// table, then the top frame's parameters and locals, or the top-level
// table), not a copy; *table (when given) receives its table.
XVariableItem* StoredVariable(EvalEnvironment& env, const char* name, VariableList** table);
// StoredVariable of the name of element (a variable with a name: the name
// is read as the element's word holds it), remembered per name in env's
// NameSlots while the tables searched are unchanged; *builtinName (when
// given) receives whether the name is pi, e or a colour's
// (IsBuiltinValueName).
// *table (when given) receives the table that holds the item.
XVariableItem* StoredVariableOf(EvalEnvironment& env, const EquationElementItem& element,
                                bool* builtinName = nullptr, VariableList** table = nullptr);
// pi, e or a colour name: a value made at every reading, never stored.
bool IsBuiltinValueName(const char* name);
// The stored item a variable element reads when it may be read in place
// (a plain number, NumberHeldIn), for a name known to be no library
// constant or colour.
const XVariableItem* StoredNumberVariable(EvalEnvironment& env, const EquationElementItem& element);
// item when it may be read in place as a number (a value item holding a
// number without the built-in constant mark); null otherwise.
inline const XVariableItem* NumberHeldIn(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value) return nullptr;
    const XVariable& v = *item->value;
    // A number marked as a built-in constant keeps the mark only in place (a
    // copy drops it): it is copied as before. No value is left to the
    // operators' rule for it.
    return v.kind == XVariable::KindNumber && v.number && !v.number->builtinConstant && !v.number->HasNoValue()
               ? item
               : nullptr;
}

// The rank of a binary operator in the reduction (higher binds tighter); -1
// for a code that is no binary operator there ("^" included).
int32_t OperatorRank(int32_t code);
// Turns every operand the calling thread reads in place into a copy; called
// before anything that could change a variable (a store, a call).
void MaterializeBorrows();

// The indexes of an array element, evaluated once, each read as a whole
// number of 0 or more.
struct CellIndexes {
    std::vector<int32_t> values;  // 0 where an index is no index
    int32_t fault = 0;            // a cell error code of CalcErrorList; 0 when every index is usable
    std::string text;             // with a fault: the element as the run saw it ("m[2][-1]")
};
CellIndexes EvaluateCellIndexes(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element);
// A run error of a cell (code kErrorIndex... of CalcErrorList) in f's line.
void ReportCellError(EvalEnvironment& env, const EquationItem& f, int32_t code, const std::string& element);
// The matrix an array variable (item of kind 2) or a matrix object holds;
// null for any other item.
XMatrix* MatrixOfVariable(const XVariableItem* item);
// The value of a cell of an array or matrix variable: a copy of the cell,
// an empty item for a cell that was never set or lies beyond the matrix,
// null when the variable is unknown (the formula stays symbolic) or, with
// a run error, when the indexes cannot select a cell of it.
// The indexes it evaluated go to *at when at is given: a store into the
// same cell by the operator that read it (a[i++] = 5, a[f()] += 1) takes
// them instead of evaluating the indexes a second time.
std::unique_ptr<XVariableItem> ReadCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
                                        CellIndexes* at = nullptr);
// The stored cell that the indexes at (evaluated for element) select in
// element's variable, not a copy: what ReadCell copies. Cell: *cell is it
// and *table (when given) the variable's table; Empty: a cell that was
// never set or lies beyond the matrix; Unknown: no such variable;
// Refused: the indexes select no cell of it (the run error is added).
enum class CellLookup { Cell, Empty, Unknown, Refused };
CellLookup FindStoredCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
                          const CellIndexes& at, XVariableItem** cell, VariableList** table);
// Stores a copy of result into the cell: the variable's matrix grows to
// take an index beyond it, a variable that does not exist becomes an array
// just large enough; indexes that cannot select a cell are a run error.
// With at given, the indexes are those a read of the cell evaluated.
void StoreCell(EvalEnvironment& env, EquationItem& f, const EquationElementItem& element,
               const XVariableItem& result, const CellIndexes* at = nullptr);

// Writes the lines given (third: none when null) to the trace log.
void WriteEvalTrace(const char* line, const char* next, const char* third);
// A line of the trace log when it is on. (Inline: the evaluator traces its
// steps, the option is read in place.)
inline void EvalTrace(const char* line) {
    if (TraceOn()) WriteEvalTrace(line, nullptr, nullptr);
}
// Lines traced in a row with nothing between them that could switch the
// trace on or off: the option is read once.
inline void EvalTrace(const char* line, const char* next, const char* third = nullptr) {
    if (TraceOn()) WriteEvalTrace(line, next, third);
}

// The value of an element list by precedence climbing (equationreducer.cpp);
// null when it has none. valueDropped: the caller never reads it (a
// statement).
std::unique_ptr<XVariableItem> ReduceList(EvalEnvironment& env, EquationItem& f, const ElementArray& list,
                                          bool valueDropped);

// The value of an element without the sign the loader folded into it.
// A cell's evaluated indexes go to *cell when cell is given (ReadCell).
std::unique_ptr<XVariableItem> RawElementValue(EvalEnvironment& env, EquationItem& f, const EquationElementItem& e,
                                               CellIndexes* cell = nullptr);

}  // namespace tv::script
