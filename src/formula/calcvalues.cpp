// The values of a formula over a range of one variable (calcvalues): one
// evaluation of the formula per value, each with its own copy of x, either
// one after another on the calling thread or in batches on the reserved
// pool threads. Both ways fill the same cells. Cost: n evaluations of the
// formula, spread over k threads when pooled.
#include "formula/calcvalues.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "formula/outwardtexts.h"
#include "funclib/xfunclib.h"
#include "numbers/coordmatrix.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"

namespace {

// Cell i: an object value holding the point (x, the value's number, i).
void PutPoint(XMatrix& m, int32_t i, const XNumber& x, const XVariableItem* value) {
    auto* point = new CoordItem();
    point->x = new XNumber(x);
    if (value && value->kind == XVariableItem::KindValue && value->value &&
        value->value->kind == XVariable::KindNumber && value->value->number)
        point->y = new XNumber(*value->value->number);
    point->index = i;
    auto* v = new XVariable();
    v->SetCoordItem(point);
    auto* cell = new XVariableItem();
    cell->SetValue(v);
    m.PutCell(cell, i);
}

void Advance(std::unique_ptr<XNumber>& x, const XNumber& step) {
    std::unique_ptr<XNumber> next(XNumber::Calculate(*x, step, kOpAdd));
    x = std::move(next);
}

// The points are computed until one fails: its error ends the run at this
// statement, so no later point is computed with what the failure left.
bool GoOn(const EvalEnvironment& env) { return !env.StopRequested() && !env.HasErrors(); }

void Serial(EvalEnvironment& env, XMatrix& m, int32_t n, EquationItem& formula, std::unique_ptr<XNumber> x,
            const XNumber& step, const std::string& name) {
    for (int32_t i = 0; i < n && GoOn(env); ++i) {
        std::unique_ptr<XVariableItem> v(formula.CalcEquation(env, name.c_str(), *x));
        PutPoint(m, i, *x, v.get());
        Advance(x, step);
    }
}

// Batches of the reserved threads: thread j of a batch evaluates the j-th
// value of the batch; the cells follow in the order of the threads. Each
// evaluation runs in a branch of the caller's environment: the caller's
// variables, errors, flags and settings, and frames starting as the
// caller's (the caller waits for the batch, so they stay alive).
void Pooled(EvalEnvironment& env, ThreadPoolRegistry& pool, const std::vector<int32_t>& threads, XMatrix& m,
            int32_t n, EquationItem& formula, std::unique_ptr<XNumber> x, const XNumber& step,
            const std::string& name) {
    const int32_t k = static_cast<int32_t>(threads.size());
    ThreadTask task;
    struct Slot {
        std::unique_ptr<XNumber> x;
        std::unique_ptr<XVariableItem> value;
        std::exception_ptr failure;
    };
    // The threads go back to the pool however this ends (a value that
    // cannot be had while a batch is handed out included).
    struct Reserved {
        ThreadPoolRegistry& pool;
        const std::vector<int32_t>& threads;
        ~Reserved() { pool.ReleaseThreads(threads); }
    } reserved{pool, threads};
    std::vector<Slot> slots(static_cast<size_t>(k));
    int32_t next = 0;
    while (next < n && GoOn(env)) {
        const int32_t batch = std::min(k, n - next);
        std::vector<int32_t> used(threads.begin(), threads.begin() + batch);
        task.taskId = pool.NewTaskId();
        task.threadCount = batch;
        RegisteredTask registered(pool, task);
        for (int32_t j = 0; j < batch; ++j) {
            Slot& s = slots[static_cast<size_t>(j)];
            s.x = std::make_unique<XNumber>(*x);
            s.value.reset();
            s.failure = nullptr;
            Slot* sp = &s;
            pool.HandTask(used[static_cast<size_t>(j)], task.taskId, kPoolTaskCall, [&, sp](PoolThreadInfo& rec) {
                rec.task = &task;
                rec.formula = &formula;
                rec.variableName = name;
                rec.call = [&env, &formula, &name, sp] {
                    // A point of the batch that another one's failure
                    // overtook is not computed.
                    if (!GoOn(env)) return;
                    try {
                        EvalEnvironment branch(EvalEnvironment::BranchOf{env});
                        EvalEnvironment::ThreadBinding bound(branch);
                        sp->value.reset(formula.CalcEquation(branch, name.c_str(), *sp->x));
                    } catch (...) {
                        sp->failure = std::current_exception();
                    }
                };
            });
            Advance(x, step);
        }
        pool.Launch(used);
        pool.WaitForThreads(used);
        for (int32_t j = 0; j < batch; ++j) {
            Slot& s = slots[static_cast<size_t>(j)];
            // The caller sees what an evaluation on its own thread raised.
            if (s.failure) std::rethrow_exception(s.failure);
            PutPoint(m, next + j, *s.x, s.value.get());
        }
        next += batch;
    }
}

// The points a count of values stands for, as the run is told it.
std::string PointsText(const XNumber& count) {
    double d = 0;
    count.ToDouble(&d);
    char text[40];
    if (d < 1e15)
        std::snprintf(text, sizeof text, "%.0f", std::floor(d));
    else
        std::snprintf(text, sizeof text, "%.6g", d);
    return text;
}

// Tells the run that the step gives no values, and why.
void RefuseStep(EvalEnvironment& env, const XNumber& step, int32_t reason, const std::vector<std::string>& values) {
    CalcErrorList& errors = env.Errors();
    errors.AddWarning(CalcErrorList::kWarningCalcValuesStep, "calcvalues", errors.CurrentLine(), nullptr, 0,
                      errors.FormatText(CalcErrorList::kTextCalcValuesStep,
                                        {step.GetText(), errors.FormatText(reason, values)}));
}

// The number of values from `from` by `step` before `to`, in *n; false,
// with the run told why, for a step of 0, a step leading away from `to`
// and more values than a coordinate array holds. Nothing is evaluated yet.
bool CountValues(EvalEnvironment& env, const XNumber& from, const XNumber& to, const XNumber& step, int32_t* n) {
    *n = 0;
    if (step.CompareInt(0, kCmpZero)) {
        if (!env.StopRequested()) RefuseStep(env, step, CalcErrorList::kTextCalcValuesStepZero, {});
        return false;
    }
    std::unique_ptr<XNumber> span(XNumber::Calculate(to, from, kOpSubtract));
    if (!span || env.StopRequested()) return false;
    const bool stepDown = step.CompareInt(0, kCmpLess);
    if ((stepDown && span->CompareInt(0, kCmpGreater)) || (!stepDown && span->CompareInt(0, kCmpLess))) {
        RefuseStep(env, step, CalcErrorList::kTextCalcValuesStepAway, {from.GetText(), to.GetText()});
        return false;
    }
    std::unique_ptr<XNumber> count(XNumber::Calculate(*span, step, kOpDivide));
    if (!count || env.StopRequested()) return false;
    // The count is compared before it is made an int, which would not hold it.
    if (!count->CompareInt(static_cast<int32_t>(XMatrix::kMaxMatrixCells), kCmpLessEqual)) {
        if (env.StopRequested()) return false;
        RefuseStep(env, step, CalcErrorList::kTextCalcValuesTooManyPoints,
                   {PointsText(*count), std::to_string(XMatrix::kMaxMatrixCells)});
        return false;
    }
    count->ToInt(n);
    return *n >= 0;
}

}  // namespace

XMatrix* CalcValues(EvalEnvironment& env, XFuncLib* lib, EquationItem* formula, const XNumber& from, const XNumber& to,
                    const XNumber& step, const char* name) {
    if (!lib || !formula) return nullptr;
    std::string variable = name ? name : "";
    if (variable.size() > static_cast<size_t>(kCalcValuesNameLimit)) variable.resize(kCalcValuesNameLimit);

    int32_t n = 0;
    if (!CountValues(env, from, to, step, &n)) return nullptr;
    auto m = std::make_unique<XMatrix>();
    const int32_t sizes[1] = {n};
    if (!m->Create(sizes, 1)) {
        env.RequestStop();
        return nullptr;
    }
    auto x = std::make_unique<XNumber>(from);

    ThreadPoolRegistry* pool = lib->ThreadPool();
    const LibraryOptionCopies& o = env.Settings().digits.library;
    if (n > 0 && pool && o.UsingThreads && o.IsFuncThreads && o.FuncThreads > 0) {
        // Never waits for a thread: the batches use the threads that were idle.
        const std::vector<int32_t> threads = pool->ReserveThreads(std::min(o.FuncThreads, n));
        if (!threads.empty()) {
            Pooled(env, *pool, threads, *m, n, *formula, std::move(x), step, variable);
            return m.release();
        }
    }
    Serial(env, *m, n, *formula, std::move(x), step, variable);
    return m.release();
}

namespace {

EquationItem* FormulaOf(const XVariableItem* item) {
    if (!item) return nullptr;
    if (item->kind == XVariableItem::KindFormula) return item->formula;
    if (item->kind == XVariableItem::KindValue && item->value) return item->value->GetFormula();
    return nullptr;
}

}  // namespace

void BuiltinCalcValues(BuiltinCall& c) {
    if (c.argCount != 6) return;
    c.FetchAll();
    EquationItem* formula = FormulaOf(c.argItems[0].get());
    XNumber from, to, step;
    const XNumber* a = BuiltinCall::NumberOf(c.argItems[1].get());
    const XNumber* b = BuiltinCall::NumberOf(c.argItems[2].get());
    if (a && b) {
        from = *a;
        to = *b;
    }
    if (const XNumber* s = BuiltinCall::NumberOf(c.argItems[3].get())) step = *s;
    // A text holding a zero byte names no variable the formula could read.
    bool refused = false;
    const std::optional<std::string_view> text = tv::builtins::OutwardTextView(
        c, c.argItems[4].get(), tv::builtins::OutwardUse::VariableName, &refused);
    if (refused) return;
    const std::string name = text ? std::string(*text) : "x";
    // The sixth argument is required but has no effect.
    std::unique_ptr<XMatrix> m(CalcValues(c.env, g_pXFuncLib, formula, from, to, step, name.c_str()));
    if (!m) return;
    // The points as a coordinate matrix (the object kind this built-in
    // gives); a value where the formula gave no number has no point.
    auto coords = std::make_unique<CoordMatrix>();
    for (int32_t i = 0; i < m->GetCellCount(); ++i) {
        if (c.env.StopRequested()) return;
        const XVariableItem* cell = m->CellAt(i);
        const CoordItem* p = cell && cell->value ? cell->value->GetCoordItem() : nullptr;
        if (p && p->x && p->y) coords->AddPoint(*p->x, *p->y);
    }
    c.valueResult = std::make_unique<XVariable>();
    c.valueResult->SetCoordMatrix(coords.release());
}
