// The program's point evaluator: the graph's formula evaluated with its
// variable replaced by x, in an evaluation context of its own (its own
// variable table, error lists and cancel flag). Each evaluator works on its
// own copy of the formula, so the window may replace its graphs while a
// curve is computed, and neither a script's Stop nor its variables reach
// the curve.
//
// This is the one file that knows how a curve's formula is evaluated; the
// compute side sees only PointEvaluator.
#include <atomic>
#include <memory>
#include <string>

#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "formula/equationitem.h"
#include "formula/evalcontext.h"

namespace tv::graphs {

namespace {

class FormulaPointEvaluator : public PointEvaluator {
public:
    FormulaPointEvaluator(const EquationItem& formula, std::string variable, const std::atomic<bool>& cancel)
        : variable_(std::move(variable)), cancel_(cancel) {
        formula_.CopyFrom(formula);
        formula_.loaded = formula.loaded;
    }

    std::unique_ptr<XNumber> Evaluate(const XNumber& x) override {
        if (cancel_.load(std::memory_order_acquire)) return nullptr;
        std::unique_ptr<XVariableItem> result = context_.Evaluate(formula_, variable_.c_str(), x);
        if (!result || result->kind != XVariableItem::KindValue || !result->value) return nullptr;
        const XVariable& value = *result->value;
        if (value.kind != XVariable::KindNumber || !value.number) return nullptr;
        return std::make_unique<XNumber>(*value.number);
    }

    void Cancel() override { context_.Cancel(); }

private:
    EvaluationContext context_;
    EquationItem formula_;
    std::string variable_;
    const std::atomic<bool>& cancel_;
};

class FormulaPointEvaluatorFactory : public PointEvaluatorFactory {
public:
    std::unique_ptr<PointEvaluator> Make(const GraphItem& graph, const std::atomic<bool>& cancel) override {
        if (!graph.formula || !graph.formula->elements) return nullptr;
        return std::make_unique<FormulaPointEvaluator>(*graph.formula, graph.VariableName(), cancel);
    }
};

}  // namespace

PointEvaluatorFactory& FormulaPointEvaluators() {
    static FormulaPointEvaluatorFactory factory;
    return factory;
}

}  // namespace tv::graphs
