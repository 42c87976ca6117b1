// Evaluation contexts (see evalcontext.h). A context becomes the calling
// thread's through a Scope: the evaluator then reads and writes the
// context's variables, reports into its error list and obeys its cancel
// flag, and so do the kernels and the numeric values on that thread.
#include "formula/evalcontext.h"

#include "numbers/numberissues.h"
#include "formula/equationitem.h"

namespace {
thread_local EvaluationContext* t_context = nullptr;
}  // namespace

EvaluationContext::EvaluationContext() { errors_.LoadTexts(); }

EvaluationContext::~EvaluationContext() = default;

EvaluationContext* EvaluationContext::Current() { return t_context; }

EvaluationContext::Scope::Scope(EvaluationContext& context)
    : previous_(t_context),
      previousFlags_(tv::digits::SetThreadRunFlags(&context.flags_)),
      previousStop_(SetThreadNumberStopFlag(&context.flags_.stop)),
      previousErrors_(SetThreadCalcErrors(&context.errors_)) {
    t_context = &context;
}

EvaluationContext::Scope::~Scope() {
    t_context = previous_;
    SetThreadCalcErrors(previousErrors_);
    SetThreadNumberStopFlag(previousStop_);
    tv::digits::SetThreadRunFlags(previousFlags_);
}

void EvaluationContext::BeginEvaluation() {
    errors_.ClearWarnings();
    errors_.ClearErrors();
}

bool EvaluationContext::Load(EquationItem& formula, const std::string& text) {
    Scope scope(*this);
    BeginEvaluation();
    return formula.LoadFormula(text.c_str());
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(const std::string& text) {
    EquationItem formula;
    if (!Load(formula, text)) return nullptr;
    Scope scope(*this);
    return std::unique_ptr<XVariableItem>(formula.CalcEquation());
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(EquationItem& formula) {
    Scope scope(*this);
    BeginEvaluation();
    return std::unique_ptr<XVariableItem>(formula.CalcEquation());
}

std::unique_ptr<XVariableItem> EvaluationContext::Evaluate(EquationItem& formula, const char* name, const XNumber& x) {
    Scope scope(*this);
    BeginEvaluation();
    return std::unique_ptr<XVariableItem>(formula.CalcEquation(name, x));
}
