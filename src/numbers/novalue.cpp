// No value through the operators that give a truth (see novalue.h).
// Method: the operands' kinds and, for && and ||, the truth of the side
// that holds a value, as those operators take it of one operand alone: a
// number not 0, a text when it is there, an object always, a date-time
// other than the first instant of 1970. Cost: constant.
#include "numbers/novalue.h"

#include "numbers/numberissues.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace tv::novalue {

namespace {

bool Truth(const XVariable& v) {
    switch (v.kind) {
    case XVariable::KindNumber: return !NumberStopRequested() && v.number->IsTrue();
    case XVariable::KindString: return v.text != nullptr;
    case XVariable::KindDateTime: return v.dateTime != 0 || v.dateMicros != 0;
    default: return true;
    }
}

}  // namespace

bool IsNoValue(const XVariableItem& item) {
    return item.kind == XVariableItem::KindValue && (!item.value || item.value->HoldsNoNumber());
}

Outcome NoValueOutcome(const XVariableItem& left, const XVariableItem& right, Family family) {
    const bool leftNone = IsNoValue(left);
    const bool rightNone = IsNoValue(right);
    if (!leftNone && !rightNone) return Outcome::Computed;
    // A formula on the other side: the operator builds a formula.
    const XVariableItem& other = leftNone ? right : left;
    if (other.kind != XVariableItem::KindValue) return Outcome::Computed;
    if (family == Family::Comparison || (leftNone && rightNone)) return Outcome::NoValue;
    const bool truth = Truth(*other.value);
    if (family == Family::And) return truth ? Outcome::NoValue : Outcome::False;
    return truth ? Outcome::True : Outcome::NoValue;
}

}  // namespace tv::novalue
