// The number program of an element list: a formula made of numbers,
// variables, groups and the arithmetic and comparison operators (with at
// most one leading assignment "name = ..."), turned into a list of steps in
// the order the evaluator applies its operators.
//
// Running the steps gives exactly what the evaluator gives for the list:
// the same operators of the numeric values are applied to the same values in
// the same order, with the same stop and error checks between them; only
// the script values (XVariableItem, XVariable) the evaluator wraps each
// intermediate number in are not made, and variables are read in place.
// Before the first step every variable the program reads is looked up; when
// one of them does not hold a number (or is unknown), the program leaves
// the list to the evaluator before anything has happened.
//
// A list gets its program on its second evaluation (a statement that runs
// once never pays for one); lists of other shapes are marked and never
// looked at again. Programs are made once and then only read: one list may
// run on several threads at once.
//
// Variables are found by name once per environment and table layout, not
// at every run: an environment remembers, per program, the item each name
// found (ProgramSlots) together with the tables it searched and their
// generations (VariableList::Generation); a table that gained or lost
// items, another call frame or another table makes the program look again.
//
// A program whose operands are all machine integers of subtype int and
// doubles (no extreme numbers, fractions or constants with a mark) runs on
// plain numbers (RunPlain): registers of int and double, no number made or
// freed per operator, the overflow rules judged on the registers. Whatever
// would leave that ground (an operator the rules stop, a division by an
// integer zero, another kind of operand, a stop or an error) leaves the
// whole run to the general path before anything has been changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class EquationBlock;
class EquationElementItem;
class EquationItem;
class EvalEnvironment;
class VariableList;
class XNumber;
class XVariableItem;

namespace tv::script {

// A machine integer of subtype int or a double: the value of a number
// program run on plain numbers.
// (No initializers: registers of these are not cleared for every run.)
struct PlainNumber {
    double doubleValue;
    int32_t intValue;
    bool integer;

    // The truth a condition sees: not zero (NaN is not zero).
    bool IsTrue() const { return integer ? intValue != 0 : doubleValue != 0; }
};

// The value item the evaluator makes of a computed number, for a plain one.
std::unique_ptr<XVariableItem> PlainNumberItem(const PlainNumber& value);

// item is what PlainNumberItem makes, a name aside: a value item holding a
// machine int of subtype int or a double and nothing else.
bool IsPlainNumberItem(const XVariableItem& item);
// The same, with the number it holds in *value.
bool ReadPlainNumberItem(const XVariableItem& item, PlainNumber& value);
// Gives such an item the number PlainNumberItem(value) holds, in place.
void SetPlainNumber(XVariableItem& item, const PlainNumber& value);
// The same reading, only where the number keeps nothing beside its value
// (every other slot zero, no mark): a copy of it is then exactly what
// SetPlainNumber or PlainNumberItem make of *value (a copy keeps every slot
// of a number, a plain number made anew none).
bool ReadExactPlainNumber(const XNumber& number, PlainNumber& value);
bool ReadExactPlainNumberItem(const XVariableItem& item, PlainNumber& value);
// One of env's spare items (EvalEnvironment::TakeSpareItem) made what a new
// value item holding a new number is: no name, nothing kept of other kinds,
// its number a plain one to be set or replaced. Null when env keeps none.
std::unique_ptr<XVariableItem> TakeCleanSpareItem(EvalEnvironment& env);
// PlainNumberItem(value) made of a spare item of env, or of a number a
// spare item gave up (EvalEnvironment::TakeSpareNumber), where env keeps one.
std::unique_ptr<XVariableItem> PlainNumberItem(EvalEnvironment& env, const PlainNumber& value);
// item holds a short text (256 bytes at most) and nothing else, no name and
// no strtok walk: it can serve as one of the run's spare text items
// (EvalEnvironment::KeepSpareTextItem).
bool IsSpareTextItem(const XVariableItem& item);
// Puts into item what a new value item holding a new text of length bytes
// is, made of a spare text item of env (its buffer taken where it is large
// enough), else of a spare item, else anew; returns the text's buffer,
// whose length bytes the caller writes (the two zero bytes after them are
// written).
char* TakeTextItem(EvalEnvironment& env, size_t length, std::unique_ptr<XVariableItem>& item);

// left <code> right for an arithmetic (+ - * / %) or comparison operator
// of two value items that hold plain numbers, as the plain run of a number
// program computes it (under the same conditions): the item CalcFunc would
// make holds it in *value (PlainNumberItem(*value) is that item), with the
// line noted as CalcFunc notes it. False, with nothing changed, where the
// evaluator would take another way (CalcFunc gives the value then).
bool PlainOperation(EvalEnvironment& env, const EquationItem& formula, const XVariableItem& left,
                    const XVariableItem& right, int32_t code, PlainNumber& value);

class NumberProgram;

// Per name of an element (the process's one copy of the name, see
// ElementName), the item a search of an environment's tables found for it
// (StoredVariable's order) and whether the name is a library constant's or
// a colour's, with the tables searched and their generations: a table that
// gained or lost items, another call frame or another table makes the name
// looked up again. Owned by the environment.
class NameSlots {
public:
    // Names remembered at once (by the address of the name and the call
    // record, two places for each).
    static constexpr size_t kEntries = 128;

    struct Entry {
        const std::string* name = nullptr;  // null: none
        std::array<const VariableList*, 3> lists{};
        std::array<uint64_t, 3> generations{};
        // VariableList::LastGeneration() when the generations were last
        // found the lists' own: while it stays the same, they still are.
        uint64_t checked = 0;
        XVariableItem* item = nullptr;  // null: not found
        uint8_t table = 0;              // the index in lists of the table holding item
        bool builtinName = false;
    };
    // In pairs: a name looked up anew takes the first place of its pair,
    // the one there before moves to the second.
    std::array<Entry, kEntries> entries{};
};

// Per number program, where its variables were found in an environment's
// tables (see the head of this file). Owned by the environment.
class ProgramSlots {
public:
    // Most distinct variables one program reads.
    static constexpr size_t kMaxVariables = 16;
    // Programs remembered at once (by id and call record, two places for
    // each): a loop body of more statements than this looks some names up
    // again on every pass, and so do the calls of a recursion whose records
    // and programs take more places than this.
    static constexpr size_t kEntries = 256;

    struct Entry {
        uint64_t program = 0;  // the id of the program resolved here; 0: none
        // The tables searched: the fixed table, then the top frame's
        // parameters and locals, or the top-level table and none.
        std::array<const VariableList*, 3> lists{};
        std::array<uint64_t, 3> generations{};
        // The item each variable read finds (null: none).
        std::array<XVariableItem*, kMaxVariables> reads{};
        // The item the leading assignment changes (null: none yet).
        XVariableItem* target = nullptr;
    };

    // The entry of program in env, looked up anew when it is not valid
    // (numberprogram.cpp only).
    const Entry& Resolve(const NumberProgram& program, EvalEnvironment& env);

private:
    // In pairs: a program looked up anew takes the first place of its pair,
    // the one there before moves to the second.
    std::array<Entry, kEntries> entries_{};
};

class NumberProgram {
public:
    enum class Outcome {
        Fallback,  // not run: the evaluator evaluates the list
        NoValue,   // the evaluator would give no value (a stop, an error of the run)
        Value,     // *result holds the value
    };

    // The program of block, made on its second evaluation; null when the
    // block has none (yet, or of its shape).
    static const NumberProgram* For(const EquationBlock& block);
    // Releases a block's program (the block's destructor).
    static void Release(const EquationBlock& block);

    // A program that exists, without counting an evaluation (null: none).
    static const NumberProgram* Existing(const EquationBlock& block);

    // valueDropped: the caller never reads *result (the evaluation of a
    // statement): a leading assignment hands the number it made to the
    // variable instead of a copy, and *result is an empty item.
    Outcome Run(EvalEnvironment& env, EquationItem& formula, std::unique_ptr<XVariableItem>& result,
                bool valueDropped = false) const;
    // The run on plain numbers: true with *value set (and a leading
    // assignment stored) when the whole program ran so; false when it did
    // not and nothing was changed (Run gives the value then).
    bool RunPlain(EvalEnvironment& env, EquationItem& formula, PlainNumber& value) const;
    // RunPlain for a caller that made the checks of PlainRunAllowed itself
    // and ran nothing since but plain runs (which change no flag, setting
    // or error): the statements of a script between two statement starts.
    bool RunPlainChecked(EvalEnvironment& env, EquationItem& formula, PlainNumber& value) const;
    // A statement "s = s + a" on extreme numbers whose sum is sure to be
    // written into s's own number (XNumber::AddStaysInPlace), for a caller
    // that made the checks of PlainRunAllowed itself as RunPlainChecked's
    // callers do: Run's outcome for a dropped value, without its steps
    // around the sum. Quiet: done, and nothing changed but s and the line
    // notes (no flag, setting or error, as a plain run); Ran: done, and a
    // stop that came meanwhile ended the sum with its issue reported;
    // NotRun: not of that shape, nothing changed.
    enum class RunningTotal { NotRun, Quiet, Ran };
    RunningTotal RunRunningTotalChecked(EvalEnvironment& env, EquationItem& formula) const;
    // What the plain run asks before its first step: trace lines off (the
    // option and the thread's settings), no error in the run's list, no stop
    // asked of the run or of the numeric values.
    static bool PlainRunAllowed(const EvalEnvironment& env);

    // ---- the plain call path ------------------------------------------------
    // The program of a condition or returned value of a script function
    // whose calls run on plain numbers (script/plaincalls.h): a lone operand
    // (a parameter, a number constant, a call, a group, with the sign the
    // loader folded into it) or a list with operators and no assignment, in
    // the evaluator's order as For's programs are; its variables are those
    // named (the function's parameters and locals; Step::variable is the
    // name's index; any other name is refused) and its operands may be calls of script functions
    // (CallSites, in the order they run), whose arguments are groups. Null
    // for any other shape, or where a step has no plain form. Not the
    // block's program: the caller owns it.
    static std::unique_ptr<NumberProgram> ForPlainCall(const EquationBlock& block,
                                                       std::span<const char* const> parameters);
    // The program of a statement of such a function that stores into one of
    // the named variables (*target: its index): "name = value" (the value a
    // ForPlainCall value), "name += value", "name -= value" (the variable's
    // value, then the operator's), "name++", "name--", "++name", "--name"
    // (the variable plus or minus the integer 1). Null for any other shape.
    static std::unique_ptr<NumberProgram> ForPlainStore(const EquationBlock& block,
                                                        std::span<const char* const> variables, int32_t* target);
    // The variables a ForPlainCall or ForPlainStore program reads, a bit by
    // index (indexes past 63 are not marked).
    uint64_t PlainReads() const;
    // The calls of a ForPlainCall program, by Step::variable of their steps.
    std::span<const EquationElementItem* const> CallSites() const {
        return {Variables().data() + variableCount_, callSiteCount_};
    }
    // Runs a call of a ForPlainCall program: the site's index, its
    // arguments in order (they stay where they are until the call returns)
    // and the result; false when the call gives no plain number.
    using CallSiteRunner = bool (*)(void* context, int32_t site, const PlainNumber* arguments, PlainNumber& result);
    // Runs a ForPlainCall program on plain numbers: parameters holds the
    // parameters' values, extreme whether extreme numbers are on (the
    // options in force, whose upper limit the caller found off). False where
    // a step leaves plain numbers (the overflow rules, an integer division
    // or remainder by zero, a call that gives none): nothing is noted then.
    // No check is made between steps: the caller makes the run's checks at
    // every call.
    // Each operator applied sets lastOperator to formula (the formula this
    // program is of).
    bool RunCalls(const PlainNumber* parameters, bool extreme, CallSiteRunner runCallSite, void* context,
                  const EquationItem* formula, const EquationItem*& lastOperator, PlainNumber& value) const;
    // The options of the plain run (the options in force): false while the
    // upper limit of extreme numbers is on (the general path replaces
    // operands above it); *extreme: extreme numbers are on.
    static bool PlainCallOptions(bool* extreme);
    // The library's line the evaluator leaves after applying an operator of
    // formula (the label of the kernels' warnings; the run's error list
    // keeps its own line).
    static void NoteKernelLine(const EquationItem& formula);
    // Most arguments of a call and values held at once in a ForPlainCall
    // program (each call path's frame keeps them on the thread's stack).
    static constexpr size_t kMaxCallArguments = 8;
    static constexpr int32_t kMaxCallStack = 16;

    // Deepest nesting of groups a program takes (deeper lists stay with the
    // evaluator, which watches the stack as it descends).
    static constexpr int32_t kMaxGroupDepth = 16;
    // Most values a program holds at once (operands waiting for operators).
    static constexpr int32_t kMaxStack = 32;

    enum class StepKind : uint8_t {
        Constant,  // a number constant of the list (read in place)
        Variable,  // a variable (read in place); checks the stop request first
        Group,     // the check the evaluator makes before it reads a group
        Negate,    // the sign of an operand (no check)
        Prefix,    // a prefix minus: the error and stop check, then the sign
        Operator,  // an arithmetic or comparison operator: the check, then it
        Assign,    // the leading assignment: the check, the copy, the store
        Call,      // ForPlainCall only: a call of a script function (code: its arguments)
    };
    // (16 bytes: a program keeps one per step of its general run; a
    // constant's plain value is kept by the plain run's op only.)
    struct Step {
        StepKind kind;
        int16_t variable = -1;                          // index into the variables read (kMaxIndex at most)
        int32_t code = 0;                               // operator code; Constant, Variable: checked
        const EquationElementItem* element = nullptr;   // Constant: it; Assign: the target; Call: the call
    };
    // Largest index a step or op keeps (a variable, a parameter, a call):
    // a program that needs more is not made.
    static constexpr int32_t kMaxIndex = INT16_MAX;

    uint64_t Id() const { return id_; }
    // The names of the variables read, in the order of Step::variable.
    std::span<const EquationElementItem* const> Variables() const {
        return {reinterpret_cast<const EquationElementItem* const*>(Steps().data() + stepCount_), variableCount_};
    }
    // The variable the leading assignment changes (null: none).
    const EquationElementItem* Target() const { return target_; }
    // The program assigns nothing, and every variable it reads exists in
    // env's tables and holds a number (none is unknown or a formula), found
    // as the evaluator finds a read.
    bool VariablesHoldNumbers(EvalEnvironment& env) const;

    // A program is one block: this record, then its arrays (see below);
    // only its own makers make one.
    static void operator delete(void* block) { ::operator delete(block); }
    ~NumberProgram() = default;
    NumberProgram(const NumberProgram&) = delete;
    NumberProgram& operator=(const NumberProgram&) = delete;

private:
    friend class ProgramBuilder;
    struct Draft;
    bool RunPlainSteps(EvalEnvironment& env, EquationItem& formula, PlainNumber& value) const;

    // The steps as the plain run takes them: an operand that an operator
    // takes at once is read by the operator itself, and the steps that only
    // check (groups, the assignment's target, a prefix plus) are left out.
    // (24 bytes: the kind, variable and code in the first word; the code,
    // read at every operator, keeps its full width.)
    struct PlainOp {
        enum class Kind : uint8_t {
            PushConstant,
            PushVariable,
            WithConstant,  // top = top <code> the constant
            WithVariable,  // top = top <code> the variable
            WithTop,       // the top taken off, then top = top <code> it
            Compound,      // a store's += or -= (code + or -): as WithTop, but a
                           // number equal to 0 (-0.0 too) taken off leaves the top
                           // as it is, kind and all, as the compound operators
                           // of values do
            Negate,
            Call,          // ForPlainCall: code arguments taken off, the call's result pushed
        };
        Kind kind;
        int16_t variable = -1;
        int32_t code = 0;
        PlainNumber constant{};
    };

    // The one block of a draft: the general run's steps kept when keepSteps
    // (with the variables read), the plain run's ops when plain.
    static NumberProgram* Make(const Draft& draft, bool keepSteps, bool plain);
    NumberProgram(uint64_t id, const EquationElementItem* target, uint32_t plainOps, uint32_t steps,
                  uint32_t variables, uint32_t callSites);

    // The arrays after the record, in this order: the plain run's ops (from
    // the record's end: the plain run finds them without a load), the
    // steps, the variables read, the calls.
    std::span<const PlainOp> PlainOps() const {
        return {reinterpret_cast<const PlainOp*>(this + 1), plainEnd_};
    }
    std::span<const Step> Steps() const {
        return {reinterpret_cast<const Step*>(plainEnd_), stepCount_};
    }
    bool Plain() const { return plain_; }

    uint64_t id_;  // unique in the process (never 0)
    const EquationElementItem* target_;
    // The end of the plain run's ops (their start: none when not every
    // step has a plain form), kept as an address: the plain run's loop
    // reads its bounds with one load.
    const PlainOp* plainEnd_;
    uint32_t stepCount_;      // 0: the program runs on plain numbers only (ForPlainCall, ForPlainStore)
    uint16_t callSiteCount_;  // kMaxIndex + 1 at most
    uint8_t variableCount_;   // kMaxVariables at most
    bool plain_;              // there are plain ops: RunPlain may run (one byte the run's first test reads)
};

}  // namespace tv::script
