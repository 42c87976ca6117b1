// Operators of value slots (XVariableItem), the entry points of the formula
// evaluator: the truth shape (comparisons, logical and bitwise operators),
// the arithmetic shape, logical not, increment and compound assignment.
// A comparison, && and || where an operand is no value give what the rule
// of novalue.h says (no value, or the truth the other side decides).
//
// Two value items are combined by the XVariable operators. When a formula
// takes part the operator builds a new formula through the builders of the
// installed FormulaHooks: (L) op (R), (L) op value, value op (R). Without a
// builder no formula can be built and the formula item stays empty.
#include <memory>

#include "numbers/comparisonops.h"
#include "numbers/novalue.h"
#include "numbers/xvariable.h"

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;

bool HasValue(const XVariableItem& i) { return i.kind == XVariableItem::KindValue && i.value; }
bool HasFormula(const XVariableItem& i) { return i.kind == XVariableItem::KindFormula && i.formula; }

EquationItem* BuildFormulas(const EquationItem& l, const EquationItem& r, int32_t code) {
    const FormulaHooks* h = GetFormulaHooks();
    return h && h->combineFormulas ? h->combineFormulas(l, r, code) : nullptr;
}

EquationItem* BuildFormulaValue(const EquationItem& l, const XVariable& r, int32_t code) {
    const FormulaHooks* h = GetFormulaHooks();
    return h && h->combineFormulaValue ? h->combineFormulaValue(l, r, code) : nullptr;
}

EquationItem* BuildValueFormula(const XVariable& l, const EquationItem& r, int32_t code) {
    const FormulaHooks* h = GetFormulaHooks();
    return h && h->combineValueFormula ? h->combineValueFormula(l, r, code) : nullptr;
}

// The formula cases shared by both shapes: returns true when one applied
// (the result is then a formula item, with the built formula when one
// could be built).
bool FormulaCase(XVariableItem& result, XVariableItem& l, XVariableItem& r, int32_t code) {
    EquationItem* built = nullptr;
    if (HasFormula(l) && HasFormula(r)) {
        built = BuildFormulas(*l.formula, *r.formula, code);
    } else if (HasValue(l) && HasFormula(r)) {
        built = BuildValueFormula(*l.value, *r.formula, code);
    } else if (HasFormula(l) && HasValue(r)) {
        built = BuildFormulaValue(*l.formula, *r.value, code);
    } else {
        return false;
    }
    result.SetFormula(built);
    return true;
}

using Relation = bool (*)(XVariable&, XVariable&);
using VariableOp = XVariable* (XVariable::*)(XVariable&);

XVariableItem* TruthShape(XVariableItem& l, XVariableItem& r, int32_t code, Relation rel) {
    ItemPtr result(new XVariableItem());
    const tv::novalue::Family family = code == tv::opcodes::kLogicalAnd  ? tv::novalue::Family::And
                                       : code == tv::opcodes::kLogicalOr ? tv::novalue::Family::Or
                                                                         : tv::novalue::Family::Comparison;
    switch (tv::novalue::NoValueOutcome(l, r, family)) {
    case tv::novalue::Outcome::Computed: break;
    case tv::novalue::Outcome::NoValue: result->value = new XVariable(); return result.release();
    case tv::novalue::Outcome::False: *result = int32_t(0); return result.release();
    case tv::novalue::Outcome::True: *result = int32_t(1); return result.release();
    }
    if (l.kind == XVariableItem::KindValue && r.kind == XVariableItem::KindValue && r.value) {
        if (!l.value) l.value = new XVariable();
        result->value = new XVariable();
        *result->value = int32_t(rel(*l.value, *r.value) ? 1 : 0);
        return result.release();
    }
    FormulaCase(*result, l, r, code);
    return result.release();
}

// & and |: the value item takes the number the bitwise operator gives.
XVariableItem* BitShape(XVariableItem& l, XVariableItem& r, int32_t code, VariableOp op) {
    ItemPtr result(new XVariableItem());
    if (l.kind == XVariableItem::KindValue && r.kind == XVariableItem::KindValue && r.value) {
        // (A left item without a value is read as an empty one; it stays
        // as it is.)
        XVariable empty;
        result->value = ((l.value ? *l.value : empty).*op)(*r.value);
        return result.release();
    }
    FormulaCase(*result, l, r, code);
    return result.release();
}

XVariableItem* ArithmeticShape(XVariableItem& l, XVariableItem& r, int32_t code, VariableOp op) {
    ItemPtr result(new XVariableItem());
    if (l.kind == r.kind) {
        result->kind = l.kind;
        if (l.kind == XVariableItem::KindValue && l.value && r.value) {
            result->value = ((*l.value).*op)(*r.value);
        } else if (l.kind == XVariableItem::KindFormula && l.formula && r.formula) {
            result->SetFormula(BuildFormulas(*l.formula, *r.formula, code));
        }
        return result.release();
    }
    if (!FormulaCase(*result, l, r, code)) result->kind = XVariableItem::KindFormula;
    return result.release();
}

bool Eq(XVariable& a, XVariable& b) { return a == b; }
bool Ne(XVariable& a, XVariable& b) { return a != b; }
bool Lt(XVariable& a, XVariable& b) { return a < b; }
bool Le(XVariable& a, XVariable& b) { return a <= b; }
bool Gt(XVariable& a, XVariable& b) { return a > b; }
bool And(XVariable& a, XVariable& b) { return a && b; }
bool Or(XVariable& a, XVariable& b) { return a || b; }

using CompoundOp = XVariable& (XVariable::*)(XVariable&);

// Compound assignment of items: values compute in place, formulas combine
// into the left item's formula. A formula that cannot be built leaves the
// left formula as it was.
XVariableItem& Compound(XVariableItem& l, XVariableItem& r, int32_t code, CompoundOp op) {
    if (l.kind == XVariableItem::KindValue && r.kind == XVariableItem::KindValue && r.value) {
        if (!l.value) l.value = new XVariable();
        ((*l.value).*op)(*r.value);
        return l;
    }
    EquationItem* built = nullptr;
    if (l.kind == XVariableItem::KindFormula && HasFormula(r)) {
        if (l.formula) built = BuildFormulas(*l.formula, *r.formula, code);
    } else if (HasValue(l) && HasFormula(r)) {
        built = BuildValueFormula(*l.value, *r.formula, code);
    } else if (HasFormula(l) && HasValue(r)) {
        built = BuildFormulaValue(*l.formula, *r.value, code);
    } else {
        return l;
    }
    if (built) {
        l.SetFormula(built);  // the value object, if any, stays with the item
    } else {
        l.kind = XVariableItem::KindFormula;
    }
    return l;
}

// formula op 1 (increment and decrement of a formula item).
void StepFormula(XVariableItem& item, int32_t code) {
    XVariable one;
    one = int32_t(1);
    EquationItem* built = BuildFormulaValue(*item.formula, one, code);
    if (built) item.SetFormula(built);
}

}  // namespace

namespace op = tv::opcodes;

XVariableItem* XVariableItem::operator==(XVariableItem& right) { return TruthShape(*this, right, op::kEqual, Eq); }
XVariableItem* XVariableItem::operator!=(XVariableItem& right) { return TruthShape(*this, right, op::kNotEqual, Ne); }
XVariableItem* XVariableItem::operator<(XVariableItem& right) { return TruthShape(*this, right, op::kLess, Lt); }
XVariableItem* XVariableItem::operator<=(XVariableItem& right) { return TruthShape(*this, right, op::kLessEqual, Le); }
XVariableItem* XVariableItem::operator>(XVariableItem& right) { return TruthShape(*this, right, op::kGreater, Gt); }
XVariableItem* XVariableItem::operator&&(XVariableItem& right) {
    return TruthShape(*this, right, op::kLogicalAnd, And);
}
XVariableItem* XVariableItem::operator||(XVariableItem& right) { return TruthShape(*this, right, op::kLogicalOr, Or); }
XVariableItem* XVariableItem::operator&(XVariableItem& right) {
    return BitShape(*this, right, op::kBitAnd, &XVariable::operator&);
}
XVariableItem* XVariableItem::operator|(XVariableItem& right) {
    return BitShape(*this, right, op::kBitOr, &XVariable::operator|);
}

XVariableItem* XVariableItem::operator+(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kAdd, &XVariable::operator+);
}
XVariableItem* XVariableItem::operator-(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kSubtract, &XVariable::operator-);
}
XVariableItem* XVariableItem::operator*(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kMultiply, &XVariable::operator*);
}
XVariableItem* XVariableItem::operator/(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kDivide, &XVariable::operator/);
}
XVariableItem* XVariableItem::operator%(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kRemainder, &XVariable::operator%);
}
XVariableItem* XVariableItem::operator^(XVariableItem& right) {
    return ArithmeticShape(*this, right, op::kPower, &XVariable::operator^);
}

bool XVariableItem::operator!() {
    if (HasValue(*this)) return !*value;
    return false;  // a formula is never empty; other kinds have no truth
}

XVariableItem& XVariableItem::operator++() {
    if (HasValue(*this)) {
        ++*value;
    } else if (HasFormula(*this)) {
        StepFormula(*this, op::kAdd);
    }
    return *this;
}

XVariableItem& XVariableItem::operator--() {
    if (HasValue(*this)) {
        --*value;
    } else if (HasFormula(*this)) {
        StepFormula(*this, op::kSubtract);
    }
    return *this;
}

XVariableItem& XVariableItem::operator+=(XVariableItem& right) {
    return Compound(*this, right, op::kAdd, &XVariable::operator+=);
}
XVariableItem& XVariableItem::operator-=(XVariableItem& right) {
    return Compound(*this, right, op::kSubtract, &XVariable::operator-=);
}
XVariableItem& XVariableItem::operator*=(XVariableItem& right) {
    return Compound(*this, right, op::kMultiply, &XVariable::operator*=);
}
XVariableItem& XVariableItem::operator/=(XVariableItem& right) {
    return Compound(*this, right, op::kDivide, &XVariable::operator/=);
}
XVariableItem& XVariableItem::operator^=(XVariableItem& right) {
    return Compound(*this, right, op::kPower, &XVariable::operator^=);
}
