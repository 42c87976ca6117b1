// How the compute thread gets the y of a curve at an x.
//
// The compute side never calls the formula evaluator itself: it asks a
// PointEvaluator made for one graph and one compute pass. Tests plug in
// evaluators of their own; the program uses the one over formula evaluation
// (formulaevaluator.cpp), which is the only file that knows how formulas are
// evaluated outside a script run.
#pragma once

#include <atomic>
#include <memory>

class GraphItem;
class XNumber;

namespace tv::graphs {

class PointEvaluator {
public:
    virtual ~PointEvaluator() = default;
    // The value at x: a new number, or null when the formula gives none.
    virtual std::unique_ptr<XNumber> Evaluate(const XNumber& x) = 0;
};

class PointEvaluatorFactory {
public:
    virtual ~PointEvaluatorFactory() = default;
    // An evaluator of the graph's formula in its variable, made on the
    // compute thread at the start of the graph's computation; null when the
    // graph cannot be evaluated (no formula). cancel is the window's flag:
    // an evaluation that can stop early should watch it.
    // The flag outlives the evaluator.
    virtual std::unique_ptr<PointEvaluator> Make(const GraphItem& graph, const std::atomic<bool>& cancel) = 0;
};

// The program's evaluator: formula evaluation outside a script run.
PointEvaluatorFactory& FormulaPointEvaluators();

}  // namespace tv::graphs
