// The graph built-ins (see graphbuiltins.h): argument checks on the
// evaluating thread, the work on the window thread.
#include "graphs/window/graphbuiltins.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "formula/outwardtexts.h"
#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "graphs/window/graphwindow.h"
#include "numbers/coordmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/windowregistry.h"
#include "platform/windowthread.h"

namespace tv::graphs {

namespace {

using tv::builtins::SingleValueOf;
using tv::builtins::WindowIdOf;
using tv::platform::WindowId;

// The graph window the script made last (0: none yet).
std::atomic<WindowId> g_scriptWindow{0};

// Largest side of a window a script may ask for (Qt's own limit).
constexpr int64_t kMaxWindowSide = QWIDGETSIZE_MAX;

WindowId CurrentScriptTarget() {
    const WindowId made = g_scriptWindow.load();
    if (made != 0 && tv::platform::GetWindowRegistry().IsLive(made)) return made;
    return GraphWindow::CurrentId();
}

// Runs work with the graph window of id on the window thread, later and
// without waiting; nothing happens when the window is gone by then.
template <class F>
void PostToGraphWindow(WindowId id, F work) {
    if (id == 0) return;
    tv::platform::PostToWindowThread([id, work = std::move(work)]() mutable {
        if (GraphWindow* window = GraphWindow::FromId(id)) work(*window);
    });
}

// The window of a graph-window object argument (0 for anything else).
WindowId GraphWindowArgument(const XVariableItem* item) { return WindowIdOf(item, XVariable::ObjGraphWindow); }

// The window of an object of any window kind (the parent of creategraphwindow).
WindowId AnyWindowArgument(const XVariableItem* item) {
    for (int32_t subtype : {XVariable::ObjScriptWindow, XVariable::ObjGraphWindow, XVariable::ObjWindowHandle})
        if (const WindowId id = WindowIdOf(item, subtype)) return id;
    return 0;
}

const char* TextOf(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    return v && v->kind == XVariable::KindString ? v->text : nullptr;
}

EquationItem* FormulaOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindFormula) return item->formula;
    const XVariable* v = SingleValueOf(item);
    return v ? v->GetFormula() : nullptr;
}

// What drawgraph says when it draws nothing: the warning of the run with
// one of the texts below ("%" the variable or the text, and the reason).
void DrawGraphRefused(BuiltinCall& call, int32_t text, const std::vector<std::string>& values) {
    CalcErrorList& errors = call.env.Errors();
    errors.AddWarning(CalcErrorList::kWarningDrawGraph, "drawgraph", errors.CurrentLine(), nullptr, 0,
                      errors.FormatText(text, values));
}

// The formula a text holds, loaded as the script's formulas are; null, with
// the loader's reason in why, when it holds none.
std::unique_ptr<EquationItem> FormulaOfText(const CalcErrorList& errors, const char* text, std::string& why) {
    auto formula = std::make_unique<EquationItem>();
    if (formula->LoadFormula(text) && formula->elements && formula->elements->Count() > 0) return formula;
    const int32_t code = formula->errorCode != 0 ? formula->errorCode : CalcErrorList::kErrorStatement;
    why = errors.CodeReason(code, formula->Rare().errorDetail);
    return nullptr;
}

// drawgraph(formula, variable name, colour): a graph of a copy of the
// formula, made by the script, appended to the script's graph window. It is
// drawn by the drawing it asks for. The formula is a formula variable
// (setformula, or an assignment that stayed symbolic) or a text holding a
// formula ("sin(x)"), loaded as a script line is; the curve's variable is
// put in for each point, so it need not exist. When there is nothing to
// draw, the run is told why.
void DrawGraph(BuiltinCall& call) {
    if (call.argCount != 3) return;
    // The first argument as written: a lone variable is looked up, not
    // evaluated (its value would be the formula's result).
    const char* variable = tv::builtins::VariableNameOf(call.CurrentElement());
    call.FetchAll();
    const XVariableItem* first = call.argItems[0].get();
    // A name holding a zero byte would be read as the curve's variable up
    // to that byte.
    bool refused = false;
    tv::builtins::OutwardTextView(call, call.argItems[1].get(), tv::builtins::OutwardUse::VariableName, &refused);
    if (refused) return;
    const char* name = TextOf(call.argItems[1].get());
    const XNumber* colour = BuiltinCall::NumberOf(call.argItems[2].get());
    CalcErrorList& errors = call.env.Errors();
    std::unique_ptr<XVariableItem> stored;
    std::unique_ptr<EquationItem> loaded;
    const EquationItem* formula = nullptr;
    if (variable) {
        stored.reset(call.formula.FindVariable(call.env, variable));
        if (!stored) return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphNoVariable, {variable, variable});
        formula = FormulaOf(stored.get());
        if (!formula) return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphNoFormula, {variable, variable});
    } else if (const char* text = TextOf(first)) {
        std::string why;
        loaded = FormulaOfText(errors, text, why);
        if (!loaded) return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphBadText, {text, why});
        formula = loaded.get();
    } else {
        formula = FormulaOf(first);
        if (!formula) {
            const std::string shown = first ? first->GetText() : std::string();
            return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphNotFormula, {shown});
        }
    }
    if (!name || !*name || !colour) return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphArguments, {});
    // A name the curve cannot know would give no value at any point.
    const std::string unknown = UnknownCurveName(*formula, name);
    if (!unknown.empty()) {
        const std::string shown = formula->text ? *formula->text : std::string();
        return DrawGraphRefused(call, CalcErrorList::kTextDrawGraphUnknownName, {shown, unknown, name, name, unknown});
    }

    auto graph = std::make_shared<std::unique_ptr<GraphItem>>(std::make_unique<GraphItem>());
    GraphItem& g = **graph;
    g.formula = std::make_unique<EquationItem>();
    g.formula->CopyFrom(*formula);
    g.formula->loaded = formula->loaded;
    g.active = true;
    g.variable = std::string(name);
    g.colour = static_cast<RgbValue>(colour->GetInt());
    g.madeByScript = true;
    PostToGraphWindow(CurrentScriptTarget(), [graph](GraphWindow& w) { w.AppendGraph(std::move(*graph)); });
}

// creategraphwindow(parent, x, y, width, height): a graph window inside the
// parent window, made on the window thread; the undefined number when the
// parent is no live window or the window cannot be made.
void CreateGraphWindow(BuiltinCall& call) {
    if (call.argCount != 5) return;
    call.FetchAll();
    const WindowId parent = AnyWindowArgument(call.argItems[0].get());
    int32_t box[4] = {};
    for (int i = 0; i < 4; ++i) {
        const XNumber* n = BuiltinCall::NumberOf(call.argItems[i + 1].get());
        if (!n) return;
        n->ToInt(&box[i]);
    }
    // A graph thread must never wait for the window thread: that thread
    // may be joining it (a curve formula that makes windows gets none).
    if (parent == 0 || GraphWindow::OnGraphThread()) return;
    const QRect rect(box[0], box[1], static_cast<int>(std::clamp<int64_t>(box[2], 0, kMaxWindowSide)),
                     static_cast<int>(std::clamp<int64_t>(box[3], 0, kMaxWindowSide)));
    const WindowId made = tv::platform::CallOnWindowThread(WindowId{0}, [&]() -> WindowId {
        auto* parentWidget = static_cast<QWidget*>(tv::platform::GetWindowRegistry().Find(parent));
        if (!parentWidget) return 0;
        return GraphWindow::CreateScriptWindow(parentWidget, rect)->Id();
    });
    if (made == 0) return;
    g_scriptWindow.store(made);
    call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjGraphWindow, made));
}

// setpoint(window, x, y, colour): one point in units of the window's view.
void SetPointInWindow(BuiltinCall& call) {
    if (call.argCount != 4) return;
    call.FetchAll();
    const WindowId id = GraphWindowArgument(call.argItems[0].get());
    const XNumber* x = BuiltinCall::NumberOf(call.argItems[1].get());
    const XNumber* y = BuiltinCall::NumberOf(call.argItems[2].get());
    const XNumber* colour = BuiltinCall::NumberOf(call.argItems[3].get());
    if (id == 0 || !x || !y || !colour) return;
    double px = 0;
    double py = 0;
    x->ToDouble(&px);
    y->ToDouble(&py);
    const RgbValue rgb = static_cast<RgbValue>(colour->GetInt());
    PostToGraphWindow(id, [px, py, rgb](GraphWindow& w) {
        CoordItem point;
        point.x = new XNumber();
        point.x->SetDouble(px);
        point.y = new XNumber();
        point.y->SetDouble(py);
        w.SetPixelAt(point, rgb);
    });
}

// getmaingraphwindow(): the script's graph window as an object value.
void GetMainGraphWindow(BuiltinCall& call) {
    if (call.argCount != 0) return;
    const WindowId id = CurrentScriptTarget();
    if (id == 0) return;
    call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjGraphWindow, id));
}

// setgraphscale(window, x min, x max, y min, y max): the ranges, then the
// axes drawn again (the y range follows the aspect at that drawing).
void SetGraphScale(BuiltinCall& call) {
    if (call.argCount != 5) return;
    call.FetchAll();
    const WindowId id = GraphWindowArgument(call.argItems[0].get());
    double v[4] = {};
    for (int i = 0; i < 4; ++i) {
        const XNumber* n = BuiltinCall::NumberOf(call.argItems[i + 1].get());
        if (!n) return;
        n->ToDouble(&v[i]);
    }
    if (id == 0) return;
    PostToGraphWindow(id, [xMin = v[0], xMax = v[1], yMin = v[2], yMax = v[3]](GraphWindow& w) {
        w.SetRanges(xMin, xMax, yMin, yMax);
        w.RedrawAxes();
    });
}

// drawpoints(window, matrix, style[, colour]): the points of a copy of the
// coordinate matrix (style 0 points, 1 a polyline). The style is 0 when the
// third argument is no number; the colour is 0 with three arguments, and
// the style's number when the fourth is no number.
void DrawPoints(BuiltinCall& call) {
    if (call.argCount != 3 && call.argCount != 4) return;
    call.FetchAll();
    const WindowId id = GraphWindowArgument(call.argItems[0].get());
    const XVariable* matrixValue = SingleValueOf(call.argItems[1].get());
    const CoordMatrix* matrix = matrixValue ? matrixValue->GetCoordMatrix() : nullptr;
    const XNumber* styleNumber = BuiltinCall::NumberOf(call.argItems[2].get());
    const int32_t style = styleNumber ? styleNumber->GetInt() : 0;
    int32_t colour = 0;
    if (call.argCount == 4) {
        const XNumber* colourNumber = BuiltinCall::NumberOf(call.argItems[3].get());
        if (!colourNumber) colourNumber = styleNumber;
        if (colourNumber) colourNumber->ToInt(&colour);
    }
    if (id == 0 || !matrix) return;
    // The script may change or free its matrix at once: the window draws a copy.
    auto copy = std::make_shared<const CoordMatrix>(*matrix);
    PostToGraphWindow(id, [copy, colour, style](GraphWindow& w) {
        w.DrawCoordMatrix(copy.get(), static_cast<RgbValue>(colour), style);
    });
}

// getwindowid(graph window): a window handle of the same window, for the
// window built-ins (showwindow, iswindow, ...).
void GetWindowId(BuiltinCall& call) {
    if (call.argCount != 1) return;
    const WindowId id = GraphWindowArgument(call.FetchArgument(0));
    if (id == 0) return;
    call.valueResult.reset(tv::builtins::NewWindowObject(XVariable::ObjWindowHandle, id));
}

}  // namespace

WindowId ScriptGraphWindowId() { return CurrentScriptTarget(); }

void RegisterGraphBuiltins() {
    RegisterBuiltins({
        {"drawgraph", &DrawGraph},
        {"creategraphwindow", &CreateGraphWindow},
        {"setpoint", &SetPointInWindow, 4},
        {"getmaingraphwindow", &GetMainGraphWindow},
        {"setgraphscale", &SetGraphScale},
        {"getwindowid", &GetWindowId},
        {"drawpoints", &DrawPoints},
    });
}

}  // namespace tv::graphs
