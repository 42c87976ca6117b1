// The point forms of the graph built-ins, which need no window: setpoint
// with two numbers makes a point object (two 32-bit ints), and getpoint
// reads a point's x (index 0) or y (index 1). The four-argument setpoint,
// which draws into a graph window, belongs to the graph library and is
// registered beside this form for its own argument count.
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "formula/builtinregistry.h"
#include "formula/executiontypes.h"

namespace {

using tv::builtins::NewInt;
using tv::builtins::SingleValueOf;

// setpoint(x, y): a point of the two numbers cut to ints.
void SetPointAsPoint(BuiltinCall& call) {
    XNumber* args[2] = {};
    if (!call.FetchNumbers(2, args)) return;
    XPoint point;
    args[0]->ToInt(&point.x);
    args[1]->ToInt(&point.y);
    call.valueResult = std::make_unique<XVariable>();
    call.valueResult->SetPoint(point);
}

// getpoint(point, index): x for index 0, y for 1, 0 for any other index; an
// index that is no number counts as 0.
void GetPoint(BuiltinCall& call) {
    if (call.argCount != 2) return;
    call.FetchAll();
    const XVariable* value = SingleValueOf(call.argItems[0].get());
    const XPoint* point = value ? value->GetPoint() : nullptr;
    if (!point) return;  // no point: the undefined number
    int32_t index = 0;
    if (const XNumber* n = BuiltinCall::NumberOf(call.argItems[1].get())) n->ToInt(&index);
    call.SetNumber(NewInt(index == 0 ? point->x : index == 1 ? point->y : 0));
}

}  // namespace

void RegisterPointBuiltins() {
    RegisterBuiltins({
        {"setpoint", &SetPointAsPoint, 2},
        {"getpoint", &GetPoint},
    });
}
