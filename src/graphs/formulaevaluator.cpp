// The program's point evaluator: the graph's formula evaluated with its
// variable replaced by x (EquationItem::CalcEquation with a name and a
// number). Each evaluator works on its own copy of the formula, so the
// window may replace its graphs while a curve is computed.
//
// This is the one file that knows how a curve's formula is evaluated
// outside a script run; the compute side sees only PointEvaluator.
#include <memory>
#include <string>

#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "script/equationitem.h"

namespace tv::graphs {

namespace {

class FormulaPointEvaluator : public PointEvaluator {
public:
    FormulaPointEvaluator(const EquationItem& formula, std::string variable) : variable_(std::move(variable)) {
        formula_.CopyFrom(formula);
        formula_.loaded = formula.loaded;
    }

    std::unique_ptr<XNumber> Evaluate(const XNumber& x) override {
        std::unique_ptr<XVariableItem> result(formula_.CalcEquation(variable_.c_str(), x));
        if (!result || result->kind != XVariableItem::KindValue || !result->value) return nullptr;
        const XVariable& value = *result->value;
        if (value.kind != XVariable::KindNumber || !value.number) return nullptr;
        return std::make_unique<XNumber>(*value.number);
    }

private:
    EquationItem formula_;
    std::string variable_;
};

class FormulaPointEvaluatorFactory : public PointEvaluatorFactory {
public:
    std::unique_ptr<PointEvaluator> Make(const GraphItem& graph, const std::atomic<bool>&) override {
        if (!graph.formula || !graph.formula->elements) return nullptr;
        return std::make_unique<FormulaPointEvaluator>(*graph.formula, graph.VariableName());
    }
};

}  // namespace

PointEvaluatorFactory& FormulaPointEvaluators() {
    static FormulaPointEvaluatorFactory factory;
    return factory;
}

}  // namespace tv::graphs
