// One operator of a formula applied to two operand items
// (EquationItem::CalcFunc(left, right, code)).
//
// Two values combine through the operators of the value classes; a formula
// on either side gives a new symbolic formula written by the operator
// builders.
#include <cstring>
#include <memory>

#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/novalue.h"
#include "numbers/numberissues.h"
#include "numbers/xnumber.h"

using namespace tv::script;

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;

ItemPtr NoValueItem() {
    auto none = std::make_unique<XVariableItem>();
    none->value = new XVariable();
    return none;
}

// !a: no value stays no value (!!n is no value, as n itself is no truth).
ItemPtr Not(XVariableItem* operand) {
    if (operand && tv::novalue::IsNoValue(*operand)) return NoValueItem();
    return IntItem(operand && !*operand ? 1 : 0);
}

// The greater-or-equal comparison, which the items have no operator for:
// two values compare, a formula on either side builds a formula.
ItemPtr GreaterOrEqual(XVariableItem& a, XVariableItem& b) {
    if (tv::novalue::NoValueOutcome(a, b, tv::novalue::Family::Comparison) == tv::novalue::Outcome::NoValue)
        return NoValueItem();
    const bool aValue = a.kind == XVariableItem::KindValue && a.value;
    const bool bValue = b.kind == XVariableItem::KindValue && b.value;
    if (aValue && bValue) return IntItem(*a.value >= *b.value ? 1 : 0);
    if (IsFormulaItem(&a) && IsFormulaItem(&b)) return FormulaItem(a.formula->Combine(*b.formula, OpGreaterEqual));
    if (IsFormulaItem(&a) && bValue) return FormulaItem(a.formula->Combine(*b.value, OpGreaterEqual));
    if (aValue && IsFormulaItem(&b))
        return FormulaItem(EquationItem::CombineValueFirst(*a.value, *b.formula, OpGreaterEqual));
    return std::make_unique<XVariableItem>();
}

// True when the item holds a value that can take part in arithmetic (a
// number, a text, a matrix, a pair or points), not an empty one.
bool HoldsOperand(const XVariableItem& i) {
    if (!i.HoldsSomething()) return false;
    if (i.kind == XVariableItem::KindValue)
        return i.value && !(i.value->kind == XVariable::KindNumber && !i.value->number);
    return true;
}

// An arithmetic operator that made no value of two operands that hold one
// (a text or an array divided by zero, a text times a number...) says so in
// a run warning instead of leaving an empty value without a word.
void ReportEmptyArithmetic(const XVariableItem& a, const XVariableItem& b, const XVariableItem& r, int32_t code) {
    if (code != OpPlus && code != OpMinus && code != OpMultiply && code != OpDivide && code != OpModulo &&
        code != OpPower)
        return;
    if (IsFormulaItem(&a) || IsFormulaItem(&b) || !HoldsOperand(a) || !HoldsOperand(b) || HoldsOperand(r)) return;
    // Two numbers without a value (a power without a real one) have said why.
    auto isNumber = [](const XVariableItem& i) {
        return i.kind == XVariableItem::KindValue && i.value->kind == XVariable::KindNumber;
    };
    if (isNumber(a) && isNumber(b)) return;
    const bool zero = b.kind == XVariableItem::KindValue && b.value && b.value->kind == XVariable::KindNumber &&
                      b.value->number && b.value->number->CompareInt(0, kCmpEqual);
    static const char* const kNames[] = {"+", "-", "*", "/", "%", "^"};
    const int32_t at = code == OpPlus       ? 0
                       : code == OpMinus    ? 1
                       : code == OpMultiply ? 2
                       : code == OpDivide   ? 3
                       : code == OpModulo   ? 4
                                            : 5;
    const char* name = kNames[at];
    if ((code == OpDivide || code == OpModulo) && zero)
        ReportNumberIssue(false, NumberIssueCode::Domain, name ? name : "/", IssueText::DivisionByZeroEmpty);
    else
        ReportNumberIssue(false, NumberIssueCode::Domain, name ? name : "",
                          IssueText::OperatorNotApplicable);
}

// The operator of the value classes on two items.
ItemPtr ItemOperator(XVariableItem& a, XVariableItem& b, int32_t code) {
    XVariableItem* r = nullptr;
    switch (code) {
    case OpEqual: r = a == b; break;
    case OpNotEqual: r = a != b; break;
    case OpLess: r = a < b; break;
    case OpLessEqual: r = a <= b; break;
    case OpGreater: r = a > b; break;
    case OpGreaterEqual: return GreaterOrEqual(a, b);
    case OpPlus: r = a + b; break;
    case OpMinus: r = a - b; break;
    case OpMultiply: r = a * b; break;
    case OpDivide: r = a / b; break;
    case OpModulo: r = a % b; break;
    case OpPower: r = a ^ b; break;
    case OpBitAnd: r = a & b; break;
    case OpBitOr: r = a | b; break;
    case OpAnd: r = a && b; break;
    case OpOr: r = a || b; break;
    default: break;
    }
    ItemPtr out = r ? ItemPtr(r) : std::make_unique<XVariableItem>();
    ReportEmptyArithmetic(a, b, *out, code);
    return out;
}

ItemPtr Stepped(const XVariableItem& operand, int32_t step) {
    auto r = std::make_unique<XVariableItem>(operand);
    if (step > 0)
        ++*r;
    else
        --*r;
    return r;
}

ItemPtr Compound(const XVariableItem& left, XVariableItem& right, int32_t code) {
    auto r = std::make_unique<XVariableItem>(left);
    switch (code) {
    case OpAddAssign: *r += right; break;
    case OpSubAssign: *r -= right; break;
    case OpMulAssign: *r *= right; break;
    case OpDivAssign: *r /= right; break;
    case OpPowAssign: *r ^= right; break;
    default: break;
    }
    return r;
}

// Bytes of the text a "+" of two values could make; 0 when neither is a
// text (numbers alone make no text).
uint64_t JoinedTextSize(const XVariableItem* left, const XVariableItem* right) {
    auto textSize = [](const XVariableItem* item, bool& isText) -> uint64_t {
        if (!item || item->kind != XVariableItem::KindValue || !item->value) return 0;
        if (item->value->kind == XVariable::KindString && item->value->text) {
            isText = true;
            return item->value->textLength;
        }
        return 64;  // a number's text
    };
    bool isText = false;
    const uint64_t bytes = textSize(left, isText) + textSize(right, isText);
    return isText ? bytes : 0;
}

}  // namespace

XVariableItem* EquationItem::CalcFunc(EvalEnvironment& env, XVariableItem* left, XVariableItem* right, int32_t code) {
    // Warnings of the kernels and issues of values carry this line.
    if (g_pXFuncLib) g_pXFuncLib->currentFormulaLine = line;
    env.Errors().SetCurrentLine(line);
    ItemPtr r;
    EvalTrace("EquationItem: CalcFunc(..) : init", "EquationItem: CalcFunc(..) : calc expression");
    // A text that outgrows the memory setting is a run error, not an
    // allocation without end (s = s + s in a loop).
    if ((code == OpPlus || code == OpAddAssign) && !WithinValueMemoryLimit(env, JoinedTextSize(left, right)))
        return nullptr;
    // The operator applied to the operand values (one application per call).
    EvalTrace("EquationItem: CalcFunc(..) : calc values");
    switch (code) {
    case OpAssign:
        r = std::make_unique<XVariableItem>();
        if (right) {
            *r = *right;
            tv::script::StartWalksAnew(*r);
        }
        break;
    case OpEqual:
    case OpLess:
    case OpGreater:
    case OpLessEqual:
    case OpGreaterEqual:
    case OpNotEqual:
    case OpPlus:
    case OpMinus:
    case OpMultiply:
    case OpDivide:
    case OpModulo:
    case OpPower:
    case OpBitAnd:
    case OpBitOr:
    case OpAnd:
    case OpOr: r = left && right ? ItemOperator(*left, *right, code) : std::make_unique<XVariableItem>(); break;
    case OpNot: r = Not(right); break;
    case OpIncrement:
    case OpDecrement: {
        const XVariableItem* operand = left ? left : right;
        r = operand ? Stepped(*operand, code == OpIncrement ? 1 : -1) : std::make_unique<XVariableItem>();
        break;
    }
    case OpAddAssign:
    case OpSubAssign:
    case OpMulAssign:
    case OpDivAssign:
    case OpPowAssign: r = left && right ? Compound(*left, *right, code) : std::make_unique<XVariableItem>(); break;
    default: r = std::make_unique<XVariableItem>(); break;
    }
    EvalTrace("EquationItem: CalcFunc(..) : calc values : after 1", "EquationItem: CalcFunc(..) : finish");
    return r.release();
}
