// No value through the operators: one rule for every operator that meets
// a number that holds none (XVariable::HoldsNoNumber: what a function that
// could not give its value leaves, with its warning; isset gives 0).
//
//   arithmetic (+ - * / % ^), & and |, the compound assignments, ++ and --:
//     no value (x++ is x += 1);
//   a comparison (== != < <= > >=) with no value on either side: no value,
//     so a < b and b > a always agree, and n == n is no value too;
//   a && b: false when either side is false, else no value;
//   a || b: true when either side is true, else no value;
//   !a: no value;
//   a condition (if, while, for, do ... while, a case of switch) on no
//     value: false.
//
// The arithmetic of script values keeps it by itself (variableoperators.cpp);
// the operators that give a truth (which XVariable's operators give as a
// bool) ask NoValueOutcome first.
#pragma once

class XVariableItem;

namespace tv::novalue {

enum class Family { Comparison, And, Or };

enum class Outcome {
    Computed,  // the rule does not decide: the operator computes the result
    NoValue,
    False,
    True,
};

// An operand that is no value: a value item without a value, or whose
// number holds none.
bool IsNoValue(const XVariableItem& item);

// What left op right gives by the rule, for two value items (a formula on
// either side is built into a formula, as always).
Outcome NoValueOutcome(const XVariableItem& left, const XVariableItem& right, Family family);

}  // namespace tv::novalue
