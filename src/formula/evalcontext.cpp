// Evaluation contexts (see evalcontext.h): an environment of their own,
// bound to the calling thread for each load and evaluation, so that the
// kernels and the numeric values obey its cancel flag, report into its
// error lists and compute with its settings.
#include "formula/evalcontext.h"

#include "formula/equationitem.h"

namespace {

EvalEnvironment::Setup ContextSetup() {
    EvalEnvironment::Setup setup;
    setup.running = true;  // a context always stores its assignments
    return setup;
}

}  // namespace

EvaluationContext::EvaluationContext() : env_(ContextSetup()) {}

EvaluationContext::~EvaluationContext() = default;

void EvaluationContext::BeginEvaluation() {
    env_.Errors().ClearWarnings();
    env_.Errors().ClearErrors();
    env_.TakeSettings();
}

bool EvaluationContext::Load(EquationItem& formula, const std::string& text) {
    BeginEvaluation();
    EvalEnvironment::ThreadBinding bound(env_);
    return formula.LoadFormula(text.c_str(), &env_);
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(const std::string& text) {
    EquationItem formula;
    if (!Load(formula, text)) return nullptr;
    EvalEnvironment::ThreadBinding bound(env_);
    return std::unique_ptr<XVariableItem>(formula.CalcEquation(env_));
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(EquationItem& formula) {
    BeginEvaluation();
    EvalEnvironment::ThreadBinding bound(env_);
    return std::unique_ptr<XVariableItem>(formula.CalcEquation(env_));
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(EquationItem& formula, const char* name, const XNumber& x) {
    env_.Errors().ClearWarnings();
    env_.Errors().ClearErrors();
    EvalEnvironment::ThreadBinding bound(env_);
    return std::unique_ptr<XVariableItem>(formula.CalcEquation(env_, name, x));
}
