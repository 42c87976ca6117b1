// Evaluating formulas outside a script run, or beside one.
//
// The calculator pane and the graph compute thread evaluate formulas while
// no script runs, or while one does. Each does it in an evaluation context
// of its own: its own variable table, its own error and warning lists and
// its own cancel flag. A Stop of the script does not stop a curve, a
// cancelled curve does not stop the script, and neither sees the other's
// variables or settings. Any number of contexts and script runs can
// evaluate at once, each context on one thread at a time.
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
// named colours, its own variables (assignments store there), the built-ins,
// no script functions. Its kernels compute on the calling thread alone: the
// pool's threads belong to the script run. Each Load and Evaluate of text or
// of a whole formula starts as a run does: with empty error and warning
// lists (read them after it) and a fresh snapshot of the calculation
// settings; the points of a curve (Evaluate with a variable) keep the
// snapshot taken when the context was made or last took one.
//
// A context is an evaluation environment (formula/evalenvironment.h) of its
// own with the calls a calculator and a curve need.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "formula/calcexpression.h"
#include "formula/evalenvironment.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"

class EquationItem;

class EvaluationContext {
public:
    EvaluationContext();
    ~EvaluationContext();
    EvaluationContext(const EvaluationContext&) = delete;
    EvaluationContext& operator=(const EvaluationContext&) = delete;

    // The context's variables; read and change them only while no
    // evaluation of this context runs.
    VariableList& Variables() { return env_.Globals(); }
    // The errors and warnings of the last evaluation (or load).
    CalcErrorList& Errors() { return env_.Errors(); }
    // The environment the context evaluates in.
    EvalEnvironment& Environment() { return env_; }

    // Stops the evaluation of this context at the next operator or kernel
    // step (any thread); the evaluation then gives no value. It stays
    // cancelled until ResetCancel.
    void Cancel() { env_.Flags().stop.store(true, std::memory_order_release); }
    bool Cancelled() const { return env_.Flags().stop.load(std::memory_order_acquire); }
    void ResetCancel() { env_.Flags().stop.store(false, std::memory_order_release); }

    // Where print and showvar of formulas evaluated here send their output
    // (0: nowhere in particular; the recording sink keeps it).
    void SetOutputWindow(tv::platform::WindowId window) { env_.SetOutputWindow(window); }
    tv::platform::WindowId OutputWindow() const { return env_.OutputWindow(); }

    // Takes a new snapshot of the settings in force for what follows.
    void TakeSettings() { env_.TakeSettings(); }

    // Loads text into formula in this context (no script function is known;
    // the loader's errors go to Errors(), which is emptied first).
    bool Load(EquationItem& formula, const std::string& text);
    // Loads and evaluates text; null when it does not load.
    std::unique_ptr<XVariableItem> Evaluate(const std::string& text);
    // Evaluates a loaded formula (null: no value).
    std::unique_ptr<XVariableItem> Evaluate(EquationItem& formula);
    // The formula with the variable name replaced by x: one point of a curve.
    std::unique_ptr<XVariableItem> Evaluate(EquationItem& formula, const char* name, const XNumber& x);

private:
    void BeginEvaluation();

    EvalEnvironment env_;
};
