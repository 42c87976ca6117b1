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
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class EquationBlock;
class EquationElementItem;
class EquationItem;
class EvalEnvironment;
class XNumber;
class XVariableItem;

namespace tv::script {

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

    Outcome Run(EvalEnvironment& env, EquationItem& formula, std::unique_ptr<XVariableItem>& result) const;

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
    };
    struct Step {
        StepKind kind;
        int32_t code = 0;                                // operator code
        int32_t variable = -1;                           // index into variables_
        const EquationElementItem* constant = nullptr;   // Constant
        const EquationElementItem* element = nullptr;    // Assign: the target
    };

private:
    friend class ProgramBuilder;
    std::vector<Step> steps_;
    std::vector<const EquationElementItem*> variables_;  // the elements naming each variable read
    int32_t maxStack_ = 0;
};

}  // namespace tv::script
