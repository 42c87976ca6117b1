// One operator of a formula applied to two operand items
// (EquationItem::CalcFunc(left, right, code)).
//
// Two values combine through the value arithmetic and comparisons; a
// formula on either side gives a new symbolic formula written by the
// operator builders.
#include <memory>

#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/xnumber.h"
#include "script/calcexpression.h"
#include "script/equationeval_internal.h"
#include "script/equationitem.h"

using namespace tv::script;

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;

// The truth of an item: a number other than 0, a text that is not empty,
// any formula or object.
bool IsTrueItem(const XVariableItem& item) {
    // A formula counts as true by being there; its value is not worked out.
    if (item.kind == XVariableItem::KindFormula) return item.formula != nullptr;
    if (item.kind != XVariableItem::KindValue || !item.value) return item.HoldsSomething();
    const XVariable& v = *item.value;
    if (v.kind == XVariable::KindNumber) {
        if (!v.number) return false;
        XNumber n(*v.number);
        return n != 0;
    }
    // The text is not read as a number: the text "0" is true because its first character is not
    // the terminator, while the number 0 is false.
    if (v.kind == XVariable::KindString) return v.text && v.text[0] != '\0';
    return v.object != nullptr;
}

// Maps an operator code of formulas to the code XNumber::Calculate takes. Codes without arithmetic
// give 0; ValueResult has answered those before it asks here.
double ArithmeticCode(int32_t code) {
    switch (code) {
        case OpPlus: return kOpAdd;
        case OpMinus: return kOpSubtract;
        case OpMultiply: return kOpMultiply;
        case OpDivide: return kOpDivide;
        case OpModulo: return kOpRemainder;
        case OpPower: return kOpPower;
        default: return 0;
    }
}

// The order of the checks decides the result: comparisons, && and || take values of every kind,
// the bit operators need two numbers, + joins as soon as one side is text, and what is left is
// arithmetic on two numbers. A pair that fits none of these gives an empty item rather than null.
ItemPtr ValueResult(XVariable& x, XVariable& y, int32_t code) {
    switch (code) {
        case OpEqual: return IntItem(x == y ? 1 : 0);
        case OpNotEqual: return IntItem(x != y ? 1 : 0);
        case OpLess: return IntItem(x < y ? 1 : 0);
        case OpLessEqual: return IntItem(x <= y ? 1 : 0);
        case OpGreater: return IntItem(x > y ? 1 : 0);
        case OpGreaterEqual: return IntItem(x >= y ? 1 : 0);
        default: break;
    }
    const bool numbers = x.kind == XVariable::KindNumber && x.number && y.kind == XVariable::KindNumber && y.number;
    // Both operands are already evaluated here, so nothing is short-circuited at this level. The
    // values are copied into items only to ask IsTrueItem: 5 && 0 gives 0, and the text "0" || 0
    // gives 1.
    if (code == OpAnd || code == OpOr) {
        XVariableItem a, b;
        a.SetValue(new XVariable(x));
        b.SetValue(new XVariable(y));
        const bool r = code == OpAnd ? IsTrueItem(a) && IsTrueItem(b) : IsTrueItem(a) || IsTrueItem(b);
        return IntItem(r ? 1 : 0);
    }
    if (code == OpBitAnd || code == OpBitOr) {
        if (!numbers) return std::make_unique<XVariableItem>();
        // The bits are combined as 64-bit integers: 6 & 3 gives 2 and 6 | 3 gives 7.
        int64_t l = 0, r = 0;
        x.number->ToInt64(&l);
        y.number->ToInt64(&r);
        XNumber n;
        n.SetMachineInt(XNumber::SubInt64, code == OpBitAnd ? (l & r) : (l | r));
        return NumberItem(n);
    }
    // This has to come before the test for two numbers below, which would turn a text operand into
    // an empty result. One text is enough; the other side joins in with its own text form.
    if (code == OpPlus && (x.kind == XVariable::KindString || y.kind == XVariable::KindString)) {
        std::string joined = x.GetText() + y.GetText();
        auto item = std::make_unique<XVariableItem>();
        auto* v = new XVariable();
        v->SetString(joined.c_str());
        item->SetValue(v);
        return item;
    }
    if (!numbers) return std::make_unique<XVariableItem>();
    std::unique_ptr<XNumber> r(XNumber::Calculate(*x.number, *y.number, ArithmeticCode(code)));
    if (!r) return std::make_unique<XVariableItem>();
    return NumberItem(*r);
}

// The operator of the value classes on two items.
ItemPtr ItemOperator(XVariableItem& a, XVariableItem& b, int32_t code) {
    const bool aValue = a.kind == XVariableItem::KindValue && a.value;
    const bool bValue = b.kind == XVariableItem::KindValue && b.value;
    if (IsFormulaItem(&a) && IsFormulaItem(&b)) return FormulaItem(a.formula->Combine(*b.formula, code));
    if (IsFormulaItem(&a) && bValue) return FormulaItem(a.formula->Combine(*b.value, code));
    // The value-first case has its own builder because the sides cannot be swapped: 2 - f is not f
    // - 2.
    if (aValue && IsFormulaItem(&b)) return FormulaItem(EquationItem::CombineValueFirst(*a.value, *b.formula, code));
    if (aValue && bValue) return ValueResult(*a.value, *b.value, code);
    return std::make_unique<XVariableItem>();
}

// Gives the operand moved by step (1 or -1) as a new item and leaves the operand as it was. A
// formula is stepped on its own copy, since the original may still be in use. Whatever is neither
// number nor formula comes back as an unchanged copy.
ItemPtr Stepped(const XVariableItem& operand, int32_t step) {
    if (IsNumberItem(&operand)) {
        XNumber n(*operand.value->number);
        n.Increment(step);
        return NumberItem(n);
    }
    if (IsFormulaItem(&operand)) {
        auto* f = new EquationItem();
        f->CopyFrom(*operand.formula);
        if (step > 0)
            ++*f;
        else
            --*f;
        return FormulaItem(f);
    }
    return std::make_unique<XVariableItem>(operand);
}

// Strips the assignment from a compound operator, so += (21) becomes + (10) and runs through
// ItemOperator like the plain one.
int32_t PlainOperator(int32_t compound) {
    switch (compound) {
        case OpAddAssign: return OpPlus;
        case OpSubAssign: return OpMinus;
        case OpMulAssign: return OpMultiply;
        case OpDivAssign: return OpDivide;
        case OpPowAssign: return OpPower;
        default: return 0;
    }
}

}  // namespace

// Each branch sets r, so an operation that cannot be done returns an empty item. The operands stay
// the caller's and are not changed, and nothing is stored into a variable here: for the assigning
// operators the result is only the value to store.
XVariableItem* EquationItem::CalcFunc(XVariableItem* left, XVariableItem* right, int32_t code) {
    // Warnings of the kernels and issues of values carry this line.
    if (g_pXFuncLib) g_pXFuncLib->currentFormulaLine = line;
    if (CalcErrorList* errors = AppCalcErrors()) errors->SetCurrentLine(line);
    ItemPtr r;
    switch (code) {
        case OpAssign:
            r = std::make_unique<XVariableItem>();
            if (right) *r = *right;
            break;
        case OpEqual: case OpLess: case OpGreater: case OpLessEqual: case OpGreaterEqual: case OpNotEqual:
        case OpPlus: case OpMinus: case OpMultiply: case OpDivide: case OpModulo: case OpPower:
        case OpBitAnd: case OpBitOr: case OpAnd: case OpOr:
            r = left && right ? ItemOperator(*left, *right, code) : std::make_unique<XVariableItem>();
            break;
        case OpNot:
            // Only the right operand counts. A missing one gives 0, not 1, so !0 is 1 but !
            // without an operand is 0.
            r = IntItem(right && !IsTrueItem(*right) ? 1 : 0);
            break;
        case OpIncrement:
        case OpDecrement: {
            // The operand may stand on either side, and left is taken first. The result is the
            // stepped value in both cases: 5 with ++ gives 6 whichever side it came from.
            const XVariableItem* operand = left ? left : right;
            r = operand ? Stepped(*operand, code == OpIncrement ? 1 : -1) : std::make_unique<XVariableItem>();
            break;
        }
        case OpAddAssign: case OpSubAssign: case OpMulAssign: case OpDivAssign: case OpPowAssign:
            if (left && right) {
                // Works on a copy so that left keeps its value: with 5 on the left and 3 on the
                // right, += returns 8 and left still holds 5.
                XVariableItem copy(*left);
                r = ItemOperator(copy, *right, PlainOperator(code));
            } else {
                r = std::make_unique<XVariableItem>();
            }
            break;
        // Codes such as the comma, the quote, the dollar and 16 have no operation on two items and
        // give an empty item.
        default:
            r = std::make_unique<XVariableItem>();
            break;
    }
    return r.release();
}
