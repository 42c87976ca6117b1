// Evaluating formulas outside a script run, or beside one.
//
// The calculator pane and the graph compute thread evaluate formulas while
// no script runs, or while one does. Each does it in an evaluation context
// of its own: its own variable table, its own error and warning lists and
// its own cancel flag. A Stop of the script does not stop a curve, a
// cancelled curve does not stop the script, and neither sees the other's
// variables. Any number of contexts and a script run can evaluate at once,
// each context on one thread at a time.
//
//     // graph compute thread:
//     EvaluationContext curve;
//     EquationItem formula;
//     if (!curve.Load(formula, "sin(x) * x")) ...;       // errors in curve.Errors()
//     for (double x = 0; x < 10 && !curve.Cancelled(); x += 0.01) {
//         XNumber at;
//         at = x;
//         std::unique_ptr<XVariableItem> y = curve.Evaluate(formula, "x", at);
//         ...
//     }
//     // window thread, when the user closes the graph:
//     curve.Cancel();
//
//     // calculator pane:
//     std::unique_ptr<XVariableItem> r = calculator.Evaluate("a = 2 + 3");
//     // calculator.Variables() now holds a = 5.
//
// What a context gives a formula: the library constants (pi, e) and the
// named colours, its own variables (assignments store there), the built-ins
// (through the engine's dispatcher; started engine required), no script
// functions. Its kernels compute on the calling thread alone: the pool's
// threads belong to the script run. Each Evaluate starts with empty error
// and warning lists, as a run does; read them after it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "digits/kernelhooks.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"
#include "formula/calcexpression.h"

class EquationItem;

class EvaluationContext {
public:
    EvaluationContext();
    ~EvaluationContext();
    EvaluationContext(const EvaluationContext&) = delete;
    EvaluationContext& operator=(const EvaluationContext&) = delete;

    // The context's variables; read and change them only while no
    // evaluation of this context runs.
    VariableList& Variables() { return variables_; }
    // The errors and warnings of the last evaluation (or load).
    CalcErrorList& Errors() { return errors_; }

    // Stops the evaluation of this context at the next operator or kernel
    // step (any thread); the evaluation then gives no value. It stays
    // cancelled until ResetCancel.
    void Cancel() { flags_.stop.store(true, std::memory_order_release); }
    bool Cancelled() const { return flags_.stop.load(std::memory_order_acquire); }
    void ResetCancel() { flags_.stop.store(false, std::memory_order_release); }

    // Where print and showvar of formulas evaluated here send their output
    // (0: nowhere in particular; the recording sink keeps it).
    void SetOutputWindow(tv::platform::WindowId window) { outputWindow_ = window; }
    tv::platform::WindowId OutputWindow() const { return outputWindow_; }

    // Loads text into formula in this context (no script function is known;
    // the loader's errors go to Errors(), which is emptied first).
    bool Load(EquationItem& formula, const std::string& text);
    // Loads and evaluates text; null when it does not load.
    std::unique_ptr<XVariableItem> Evaluate(const std::string& text);
    // Evaluates a loaded formula (null: no value).
    std::unique_ptr<XVariableItem> Evaluate(EquationItem& formula);
    // The formula with the variable name replaced by x: one point of a curve.
    std::unique_ptr<XVariableItem> Evaluate(EquationItem& formula, const char* name, const XNumber& x);

    // Makes a context the calling thread's for the life of the scope (what
    // Load and Evaluate do); for callers that use the formula calls
    // (EquationItem::CalcEquation ...) themselves.
    class Scope {
    public:
        explicit Scope(EvaluationContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EvaluationContext* previous_;
        tv::digits::RunFlags* previousFlags_;
        const std::atomic<bool>* previousStop_;
        CalcErrorList* previousErrors_;
    };

    // The calling thread's context; null in the script run (or nowhere).
    static EvaluationContext* Current();

private:
    void BeginEvaluation();

    VariableList variables_;
    CalcErrorList errors_;
    tv::digits::RunFlags flags_;
    tv::platform::WindowId outputWindow_ = 0;
};
