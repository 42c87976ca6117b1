// Formula evaluation: precedence and grouping (checked against Python's
// evaluation of the same expressions), signs, variables and constants,
// symbolic results, formula definitions, assignments and array elements,
// substitution, variable display and the operator builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "digits/kernelhooks.h"
#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "funclib/xfunclib.h"
#include "numbers/comparisonops.h"
#include "numbers/xmatrix.h"
#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "test_support.h"

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;

class EvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::StartTestEngine();
    }
    void TearDown() override { ShutdownEngine(); }

    ItemPtr Eval(const char* text) {
        EquationItem f;
        EXPECT_TRUE(f.LoadFormula(text, &tvtest::TestEnvironment())) << text;
        return ItemPtr(f.CalcEquation(tvtest::CurrentEnvironment()));
    }
    static double Number(const XVariableItem* item) {
        if (!item || item->kind != XVariableItem::KindValue || !item->value || !item->value->number) return NAN;
        return item->value->number->GetDouble();
    }
    double Global(const char* name) {
        ItemPtr item(tvtest::TestEnvironment().Globals().FindItem(name, false));
        return Number(item.get());
    }
    void SetGlobal(const char* name, double value) {
        XVariable v;
        XNumber n;
        n = value;
        v.SetNumber(n);
        XVariableItem item;
        item.SetValue(new XVariable(v));
        if (tvtest::TestEnvironment().Globals().FindItem(name, true))
            tvtest::TestEnvironment().Globals().SetItem(name, item);
        else
            tvtest::TestEnvironment().Globals().AddItem(name, &item);
    }
    static bool IsExtreme(const XVariableItem* item) {
        return item && item->value && item->value->number && item->value->number->type == XNumber::TypeExtNumber &&
               item->value->number->extNumber;
    }
    static std::string FormulaText(const XVariableItem* item) {
        if (!item || item->kind != XVariableItem::KindFormula || !item->formula || !item->formula->elements)
            return "<no formula>";
        return EquationBlock::ToText(*item->formula->elements);
    }

    CalcErrorList& errors_ = EngineCalcErrors();
};

// Reference values: Python's evaluation of the same text with ^ written as
// **, or of the explicit form where Python's own precedence differs (its
// comparisons chain and its & and | bind above comparisons).
TEST_F(EvalTest, PrecedenceAndGroupingMatchPython) {
    struct Case { const char* text; double expected; };
    const Case cases[] = {
        {"8-3-2", 3.0},
        {"8/4/2", 1.0},
        {"10-2+3", 11.0},
        {"2^3^2", 512.0},
        {"1+2*3", 7.0},
        {"2 * -3", -6.0},
        {"5 - -1", 6.0},
        {"-2^2", -4.0},
        {"2^-1", 0.5},
        {"-3^2*2", -18.0},
        {"2*3^2", 18.0},
        {"7%4*2", 6.0},
        {"2+7%4", 5.0},
        {"2*7%4", 2.0},
        {"100/10/5", 2.0},
        {"2-3-4-5", -10.0},
        {"1-2+3-4+5", 3.0},
        {"3*4/6", 2.0},
        {"12/3*2", 8.0},
        {"-(2+3)*2", -10.0},
        {"(1+2)*(3+4)", 21.0},
        {"2^(1+1)^2", 16.0},
        {"-2^-2", -0.25},
        {"4^0.5", 2.0},
        {"2*(3-5)^2", 8.0},
        {"10 - 2 * 3 + 4 / 2", 6.0},
        {"2 ^ 2 * 3", 12.0},
        {"1 + -2 * -3", 7.0},
        {"-(4) - -(2)", -2.0},
        {"!0+1", 2.0},
        {"!1*5", 0.0},
        {"!!3", 1.0},
        {"1 + 2 < 4", 1.0},
        {"2 >= 2", 1.0},
        {"3 <= 2", 0.0},
        {"2+3 == 5", 1.0},
        {"2*2 != 4", 0.0},
        {"1 < 2 == 1", 1.0},
        {"1 | 2 == 2", 1.0},
        {"6 & 3 + 1", 4.0},
        {"1 && 0 || 1", 1.0},
        {"0 || 1 && 0", 0.0},
        {"5 & 3 | 8", 9.0},
        {"5 | 3 & 1", 5.0},
        {"2 < 3 && 3 < 2", 0.0},
        {"1e5 + 2.5E-3", 100000.0025},
        {"2e2/4", 50.0},
        {"-1e2 * 2", -200.0},
        // blanks dropped by the script parser: "--" and "++" between operands
        {"5--1", 6.0},
        {"5++1", 6.0},
        {"5--2^2", 9.0},
        {"5--2*3", 11.0},
        {"2--1--1", 4.0},
    };
    for (const auto& c : cases) {
        ItemPtr r = Eval(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_NEAR(Number(r.get()), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.text;
    }
}

TEST_F(EvalTest, VariablesConstantsAndColours) {
    SetGlobal("x", 3);
    SetGlobal("color_black", 5);
    EXPECT_EQ(Number(Eval("x * 2 + 1").get()), 7);
    EXPECT_EQ(Number(Eval("-x^2").get()), -9);
    EXPECT_EQ(Number(Eval("2 - -x").get()), 5);
    EXPECT_NEAR(Number(Eval("pi").get()), M_PI, 1e-12);
    EXPECT_NEAR(Number(Eval("e - 1").get()), M_E - 1, 1e-12);
    EXPECT_EQ(Number(Eval("color_White").get()), 16777215);
    EXPECT_EQ(Number(Eval("color_AlizarinCrimson").get()), 3548899);
    EXPECT_EQ(Number(Eval("color_black").get()), 5);  // no colour name: an ordinary variable

    // A formula of one variable gives a copy of its item.
    ItemPtr copy = Eval("x");
    ASSERT_TRUE(copy);
    *copy->value->number = 10;
    EXPECT_EQ(Global("x"), 3);
}

TEST_F(EvalTest, UnknownVariablesGiveSymbolicResults) {
    ItemPtr r = Eval("t * 2 + 1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, XVariableItem::KindFormula);
    EXPECT_EQ(FormulaText(r.get()), "t*2+1");

    // y = x + 1 with x unknown stores the right side as a formula.
    r = Eval("y = x + 1");
    ASSERT_TRUE(r);
    EXPECT_EQ(FormulaText(r.get()), "y=x+1");
    ItemPtr y(tvtest::TestEnvironment().Globals().FindItem("y", false));
    ASSERT_TRUE(y);
    EXPECT_EQ(FormulaText(y.get()), "x+1");

    // Once x is known, a formula held by a variable combines with values.
    SetGlobal("x", 4);
    ItemPtr z = Eval("y * 2");
    ASSERT_TRUE(z);
    EXPECT_EQ(FormulaText(z.get()), "(x+1)*2");
    ItemPtr zv(z->formula->CalcEquation(tvtest::CurrentEnvironment()));
    EXPECT_EQ(Number(zv.get()), 10);
}

TEST_F(EvalTest, FormulaDefinition) {
    ItemPtr r = Eval("&f=x^2+1");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->kind, XVariableItem::KindValue);
    ItemPtr f(tvtest::TestEnvironment().Globals().FindItem("f", false));
    ASSERT_TRUE(f && f->value);
    EquationItem* defined = f->value->GetFormula();
    ASSERT_TRUE(defined);
    EXPECT_EQ(defined->text, std::optional<std::string>("x^2+1"));
    ItemPtr v(defined->CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 3)));
    EXPECT_EQ(Number(v.get()), 10);
    ItemPtr none = Eval("&3=x");  // no named variable: no value, so the result is symbolic
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, XVariableItem::KindFormula);
}

TEST_F(EvalTest, AssignmentsAndIncrements) {
    EXPECT_EQ(Number(Eval("a = 2 + 3").get()), 5);
    EXPECT_EQ(Global("a"), 5);
    EXPECT_EQ(Number(Eval("b = c = 7").get()), 7);
    EXPECT_EQ(Global("b"), 7);
    EXPECT_EQ(Global("c"), 7);
    EXPECT_EQ(Number(Eval("a += 2 * 3").get()), 11);
    EXPECT_EQ(Global("a"), 11);
    EXPECT_EQ(Number(Eval("a -= 1").get()), 10);
    EXPECT_EQ(Number(Eval("a *= 3").get()), 30);
    EXPECT_EQ(Number(Eval("a /= 6").get()), 5);
    EXPECT_EQ(Number(Eval("a ^= 2").get()), 25);
    EXPECT_EQ(Global("a"), 25);
    // x++ and ++x both give and store x + 1.
    SetGlobal("i", 1);
    EXPECT_EQ(Number(Eval("i++").get()), 2);
    EXPECT_EQ(Global("i"), 2);
    EXPECT_EQ(Number(Eval("++i").get()), 3);
    EXPECT_EQ(Number(Eval("--i").get()), 2);
    EXPECT_EQ(Global("i"), 2);
    EXPECT_EQ(Number(Eval("!i").get()), 0);
    EXPECT_EQ(Global("i"), 2);  // "!" keeps the value
    // Nothing is stored while no script runs or a stop is asked.
    tvtest::TestEnvironment().SetRunning(false);
    EXPECT_EQ(Number(Eval("q = 5").get()), 5);
    EXPECT_TRUE(std::isnan(Global("q")));
    tvtest::TestEnvironment().SetRunning(true);
    EquationItem stopped;
    ASSERT_TRUE(stopped.LoadFormula("q = 6", &tvtest::TestEnvironment()));
    tvtest::TestEnvironment().Flags().stop = true;
    ItemPtr(tvtest::Evaluate(stopped));
    tvtest::TestEnvironment().Flags().stop = false;
    EXPECT_TRUE(std::isnan(Global("q")));
    // A constant on the left stores nothing.
    EXPECT_EQ(Number(Eval("2 = a").get()), 25);
}

TEST_F(EvalTest, ArrayElementsGrowTheMatrix) {
    EXPECT_EQ(Number(Eval("m[2][1] = 7").get()), 7);
    ItemPtr m(tvtest::TestEnvironment().Globals().FindItem("m", false));
    ASSERT_TRUE(m && m->matrix);
    EXPECT_EQ(m->matrix->Dims(), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(Number(Eval("m[2][1] + 1").get()), 8);
    EXPECT_EQ(Number(Eval("m[1+1][0+1]").get()), 7);

    Eval("m[4][0] = 9");
    m.reset(tvtest::TestEnvironment().Globals().FindItem("m", false));
    EXPECT_EQ(m->matrix->Dims(), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(Number(Eval("m[4][0]").get()), 9);
    EXPECT_EQ(Number(Eval("m[2][1]").get()), 7);  // cells keep their place

    // Other operators on an array element and impossible indexes store nothing.
    Eval("m[-1][0] = 3");
    Eval("m[0] = 3");
    m.reset(tvtest::TestEnvironment().Globals().FindItem("m", false));
    EXPECT_EQ(m->matrix->Dims(), (std::vector<int32_t>{5, 2}));
}

TEST_F(EvalTest, SubstitutionKeepsTheFormula) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("x^2 - 3*x + max(x, 1)", &tvtest::TestEnvironment()));
    ItemPtr r(f.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, -2)));
    // (-2)^2 + 6 + max(-2, 1): the built-in has no dispatcher here, so the
    // call gives an empty value and the sum none; check the plain part.
    EquationItem g;
    ASSERT_TRUE(g.LoadFormula("x^2 - 3*x", &tvtest::TestEnvironment()));
    r.reset(g.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, -2)));
    EXPECT_EQ(Number(r.get()), 10);
    r.reset(g.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 5)));
    EXPECT_EQ(Number(r.get()), 10);
    EXPECT_EQ(EquationBlock::ToText(*g.elements), "x^2-3*x");

    EquationItem h;
    ASSERT_TRUE(h.LoadFormula("-x^2 + t", &tvtest::TestEnvironment()));
    r.reset(h.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 3)));
    EXPECT_EQ(FormulaText(r.get()), "-(3)^2+t");  // t unknown: symbolic, x replaced
    EquationItem reloaded;
    ASSERT_TRUE(reloaded.LoadFormula(FormulaText(r.get()).c_str(), &tvtest::TestEnvironment()));
    r.reset(reloaded.CalcEquation(tvtest::CurrentEnvironment(), "t", XNumber::MakeInt(XNumber::SubInt, 1)));
    EXPECT_EQ(Number(r.get()), -8);

    std::vector<std::string> names = {"a", "b"};
    XNumber va = XNumber::MakeInt(XNumber::SubInt, 6), vb = XNumber::MakeInt(XNumber::SubInt, 4);
    EquationItem two;
    ASSERT_TRUE(two.LoadFormula("a - b*(a - b)", &tvtest::TestEnvironment()));
    r.reset(two.CalcEquation(tvtest::CurrentEnvironment(), names, {&va, &vb}));
    EXPECT_EQ(Number(r.get()), -2);
    EXPECT_FALSE(two.CalcEquation(tvtest::CurrentEnvironment(), names, {&va, &vb, &va}));
    // Copies share their groups: a substitution inside a group changes the
    // evaluation's own copy only, at any depth.
    EXPECT_EQ(EquationBlock::ToText(*two.elements), "a-b*(a-b)");
    EquationItem deep;
    ASSERT_TRUE(deep.LoadFormula("((a + 1) * (b - (a)))", &tvtest::TestEnvironment()));
    r.reset(deep.CalcEquation(tvtest::CurrentEnvironment(), names, {&va, &vb}));
    EXPECT_EQ(Number(r.get()), -14);
    EXPECT_EQ(EquationBlock::ToText(*deep.elements), "((a+1)*(b-(a)))");
    r.reset(deep.CalcEquation(tvtest::CurrentEnvironment(), "a", va));
    EXPECT_EQ(FormulaText(r.get()), "((6+1)*(b-(6)))");
    EXPECT_EQ(EquationBlock::ToText(*deep.elements), "((a+1)*(b-(a)))");
}

namespace {

void CollectBlocks(const EquationBlock& block, std::set<const EquationBlock*>& out);

void CollectElementBlocks(const EquationElementItem& e, std::set<const EquationBlock*>& out) {
    if (e.block && out.insert(e.block.get()).second) CollectBlocks(*e.block, out);
    for (const auto& index : e.Indexes()) CollectElementBlocks(*index, out);
}

void CollectBlocks(const EquationBlock& block, std::set<const EquationBlock*>& out) {
    if (block.elements)
        for (const auto& e : *block.elements) CollectElementBlocks(*e, out);
}

// The elements of block that are not reached through a block of known:
// what building block on the formula that holds the known blocks made.
size_t NewElements(const EquationBlock& block, const std::set<const EquationBlock*>& known) {
    if (!block.elements) return 0;
    size_t count = block.elements->size();
    for (const auto& e : *block.elements)
        if (e->block && !known.count(e->block.get())) count += NewElements(*e->block, known);
    return count;
}

}  // namespace

// f = f + 1 with f holding a formula: each step makes a few elements on top
// of the formula f held (its groups are shared, not copied), so a loop of
// such steps costs what it builds, not the square of it. The work is
// counted as the elements a step made, at a small and a large formula.
TEST_F(EvalTest, BuildingOnAFormulaMakesOnlyTheNewTopLevel) {
    ItemPtr r = Eval("f = x*x + 1");  // x unknown: f holds the formula
    std::string expected = "x*x+1";
    std::vector<size_t> made;
    for (int step = 1; step <= 600; ++step) {
        std::set<const EquationBlock*> before;
        ItemPtr old;  // kept, so that no block of it is freed and its address reused
        const bool measured = step == 10 || step == 600;
        if (measured) {
            old.reset(tvtest::TestEnvironment().Globals().FindItem("f", false));
            ASSERT_TRUE(old && old->kind == XVariableItem::KindFormula);
            CollectBlocks(*old->formula->elements, before);
        }
        r = Eval("f = f + 1");
        expected = "(" + expected + ")+1";
        if (measured) {
            ItemPtr f(tvtest::TestEnvironment().Globals().FindItem("f", false));
            ASSERT_TRUE(f && f->kind == XVariableItem::KindFormula);
            EXPECT_EQ(FormulaText(f.get()), expected);
            made.push_back(NewElements(*f->formula->elements, before));
            ItemPtr v(f->formula->CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 2)));
            EXPECT_EQ(Number(v.get()), 5 + step);
        }
    }
    ASSERT_EQ(made.size(), 2u);
    EXPECT_LE(made[0], 8u);
    EXPECT_EQ(made[1], made[0]);  // the same few elements at 10 and at 600 steps
}

TEST_F(EvalTest, ShowVariableSendsEveryCell) {
    tv::platform::RecordingMessageSink sink;
    std::vector<std::pair<std::string, std::string>> seen;
    sink.SetSendHandler([&](const tv::platform::RecordedMessage& m) -> intptr_t {
        auto* p = m.PayloadAs<tv::platform::VariableValuePayload>();
        EXPECT_NE(p, nullptr);
        if (p) seen.emplace_back(p->name, p->value);
        EXPECT_EQ(m.message, 0x800Au);
        return 0;
    });
    tv::platform::SetMessageSink(&sink);
    Eval("m[1][1] = 4");
    Eval("m[0][1] = 2");
    Eval("m[0][0] = 1");
    Eval("m[1][0] = 3");
    ItemPtr m(tvtest::TestEnvironment().Globals().FindItem("m", false));
    EquationItem f;
    f.ShowVariable(tvtest::TestEnvironment(), *m, "m", false, nullptr);
    ItemPtr s = Eval("\"txt\"");
    f.ShowVariable(tvtest::TestEnvironment(), *s, "s", false, nullptr);
    tv::platform::SetMessageSink(nullptr);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"m[0][0]", "1"}));
    EXPECT_EQ(seen[1], (std::pair<std::string, std::string>{"m[0][1]", "2"}));
    EXPECT_EQ(seen[2], (std::pair<std::string, std::string>{"m[1][0]", "3"}));
    EXPECT_EQ(seen[3], (std::pair<std::string, std::string>{"m[1][1]", "4"}));
    EXPECT_EQ(seen[4], (std::pair<std::string, std::string>{"s", "txt"}));
}

TEST_F(EvalTest, BuildersBracketEveryOperand) {
    EquationItem a, b;
    ASSERT_TRUE(a.LoadFormula("x - 1", &tvtest::TestEnvironment()));
    ASSERT_TRUE(b.LoadFormula("y + 2", &tvtest::TestEnvironment()));
    std::unique_ptr<EquationItem> diff(a.Combine(b, OpMinus));
    EXPECT_EQ(EquationBlock::ToText(*diff->elements), "(x-1)-(y+2)");
    XVariable v;
    v = -3;
    std::unique_ptr<EquationItem> pow(EquationItem::CombineValueFirst(v, a, OpPower));
    EXPECT_EQ(EquationBlock::ToText(*pow->elements), "(-3)^(x-1)");
    std::unique_ptr<EquationItem> cmp(a.Combine(v, OpGreaterEqual));
    EXPECT_EQ(EquationBlock::ToText(*cmp->elements), "(x-1)>=(-3)");
    v = 100;  // the value was copied
    EXPECT_EQ(EquationBlock::ToText(*cmp->elements), "(x-1)>=(-3)");

    EquationItem c;
    c.CopyFrom(a);
    ++c;
    EXPECT_EQ(EquationBlock::ToText(*c.elements), "(x-1)+1");
    EquationItem yMinus;
    ASSERT_TRUE(yMinus.LoadFormula("y - 1", &tvtest::TestEnvironment()));
    c += yMinus;
    EXPECT_EQ(EquationBlock::ToText(*c.elements), "((x-1)+1)+(y-1)");

    // Built formulas evaluate to the operation on the whole operands and
    // load back from their text to the same value.
    SetGlobal("x", 5);
    SetGlobal("y", 7);
    const std::pair<EquationItem*, double> checks[] = {
        {diff.get(), (5 - 1) - (7 + 2)}, {pow.get(), 81}, {cmp.get(), 1}, {&c, (5 - 1 + 1) + (7 - 1)}};
    for (const auto& [formula, expected] : checks) {
        ItemPtr r(formula->CalcEquation(tvtest::CurrentEnvironment()));
        EXPECT_EQ(Number(r.get()), expected) << *formula->text;
        EquationItem again;
        ASSERT_TRUE(again.LoadFormula(EquationBlock::ToText(*formula->elements).c_str(), &tvtest::TestEnvironment()));
        r.reset(again.CalcEquation(tvtest::CurrentEnvironment()));
        EXPECT_EQ(Number(r.get()), expected) << *formula->text;
    }
}

// While the run has an error, or once a stop is asked, no operator is
// applied and the evaluation has no value: never the formula it left
// unevaluated, which would reach a print or a variable as if it were one.
TEST_F(EvalTest, RunErrorsStopOperators) {
    errors_.AddError(CalcErrorList::kErrorStatement, nullptr, 4, std::nullopt, 0);
    ItemPtr r = Eval("1 + 2");
    EXPECT_FALSE(r);
    errors_.ClearErrors();
    EXPECT_EQ(Number(Eval("1 + 2").get()), 3);

    // Nor once a stop is asked.
    EquationItem sum;
    ASSERT_TRUE(sum.LoadFormula("1 + 2", &tvtest::TestEnvironment()));
    tv::digits::KernelRunFlags().stop = true;
    r.reset(sum.CalcEquation(tvtest::CurrentEnvironment()));
    tv::digits::KernelRunFlags().stop = false;
    EXPECT_FALSE(r);
    EXPECT_EQ(EquationBlock::ToText(*sum.elements), "1+2");
}

// A stop makes no more numbers, so a constant read from its text after a
// stop would be 0: such a load fails instead of giving a formula that is
// not its text. Formulas with huge exponents take long to read, so a stop
// lands there easily (this was a fuzz finding: "8E-481194%811" loaded as
// "0%0" and then printed unlike its text).
TEST_F(EvalTest, LoadAfterStopFailsInsteadOfZeroConstants) {
    for (const char* text : {"8E-481194%811", "-481194%88E-481194%811", "1 + 2", "x = \"ab\" + 3"}) {
        EquationItem f;
        tv::digits::KernelRunFlags().stop = true;
        const bool loaded = f.LoadFormula(text, &tvtest::TestEnvironment());
        tv::digits::KernelRunFlags().stop = false;
        EXPECT_FALSE(loaded) << text;
        EXPECT_FALSE(f.loaded) << text;
        EXPECT_EQ(f.errorCode, 0) << text;  // a stop is no syntax error
        EXPECT_EQ(errors_.ErrorCount(), 0) << text;

        // Without the stop the same text loads, and evaluating it (also
        // with a stop landing during the evaluation) leaves it as loaded.
        EquationItem again;
        ASSERT_TRUE(again.LoadFormula(text, &tvtest::TestEnvironment())) << text;
        const std::string before = EquationBlock::ToText(*again.elements);
        ItemPtr r(again.CalcEquation(tvtest::CurrentEnvironment()));
        tv::digits::KernelRunFlags().stop = true;
        r.reset(again.CalcEquation(tvtest::CurrentEnvironment()));
        tv::digits::KernelRunFlags().stop = false;
        EXPECT_EQ(EquationBlock::ToText(*again.elements), before) << text;
        errors_.ClearErrors();
        errors_.ClearWarnings();
    }
}

TEST_F(EvalTest, ConcurrentEvaluationsOfOneFormula) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("x^2 + 2*x + 1", &tvtest::TestEnvironment()));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread evaluates in an environment of its own, a branch
            // of the run's (its tables, its own evaluation states).
            EvalEnvironment env(EvalEnvironment::BranchOf{tvtest::TestEnvironment()});
            for (int i = 0; i < 200; ++i) {
                const int x = t * 1000 + i;
                ItemPtr r(f.CalcEquation(env, "x", XNumber::MakeInt(XNumber::SubInt, x)));
                if (Number(r.get()) != double(x + 1) * double(x + 1)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(EquationBlock::ToText(*f.elements), "x^2+2*x+1");
}

}  // namespace

namespace {

// Random expressions of small integers with + - * / ^, signs and brackets,
// evaluated here and by Python (^ written as **, whose grouping and sign
// rules are the ones the evaluator follows).
std::string RandomExpression(std::mt19937& rng, int depth) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    if (depth == 0 || pick(4) == 0) return std::to_string(1 + pick(9));
    switch (pick(6)) {
        case 0: return "( " + RandomExpression(rng, depth - 1) + " )";
        case 1: return "- " + RandomExpression(rng, depth - 1);
        case 2: {
            // small exponents keep the values in range
            std::string exponent = std::to_string(pick(4));
            if (pick(3) == 0) exponent = "- " + exponent;
            return RandomExpression(rng, depth - 1) + " ^ " + exponent;
        }
        default: {
            static const char* ops[] = {"+", "-", "*", "/"};
            return RandomExpression(rng, depth - 1) + " " + ops[pick(4)] + " " + RandomExpression(rng, depth - 1);
        }
    }
}

}  // namespace

TEST_F(EvalTest, RandomExpressionsMatchPython) {
    bool ok = false;
    std::mt19937 rng(20261214);
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(RandomExpression(rng, 4));
    tvtest::TempDir dir;
    std::string program = "import sys\nfor t in open(sys.argv[1]).read().splitlines():\n"
                          "    try:\n        print(repr(float(eval(t.replace('^', '**')))))\n"
                          "    except (ZeroDivisionError, OverflowError):\n        print('none')\n";
    tvtest::WriteFileBytes(dir.path() / "eval.py", program);
    std::string lines;
    for (const auto& t : texts) lines += t + "\n";
    tvtest::WriteFileBytes(dir.path() / "cases.txt", lines);
    const std::string out = tvtest::RunCommand(
        "python3 " + (dir.path() / "eval.py").string() + " " + (dir.path() / "cases.txt").string(), &ok);
    if (!ok) GTEST_SKIP() << "python3 is not available";
    std::istringstream results(out);
    int compared = 0;
    for (const auto& t : texts) {
        std::string expected;
        ASSERT_TRUE(std::getline(results, expected));
        if (expected == "none" || expected.find("inf") != std::string::npos) continue;
        const double want = std::stod(expected);
        ItemPtr r = Eval(t.c_str());
        const double got = Number(r.get());
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << t;
        ++compared;
    }
    EXPECT_GT(compared, 250);
}

TEST_F(EvalTest, TraceLinesOfAnEvaluation) {
    std::vector<std::string> lines;
    tv::script::SetTraceWriter([&](const std::string& line) { lines.push_back(line); });
    CurrentExtSettings().OutputErrors = true;
    ItemPtr r = Eval("1+2");
    CurrentExtSettings().OutputErrors = false;
    tv::script::SetTraceWriter(nullptr);
    EXPECT_EQ(Number(r.get()), 3);
    const std::vector<std::string> expected = {
        "EquationItem: CalcEquation: init",
        "EquationItem: CalcEquation: start",
        "EquationItem: CalcFunc(.): init values",
        "EquationItem: CalcFunc(.): init",
        "EquationItem: CalcFunc(.): execution",
        "EquationItem: GetEquationElementItemValue : init",
        "EquationItem: GetEquationElementItemValue : number",
        "EquationItem: GetEquationElementItemValue : number fin",
        "EquationItem: GetEquationElementItemValue : full",
        "EquationItem: GetEquationElementItemValue : init",
        "EquationItem: GetEquationElementItemValue : number",
        "EquationItem: GetEquationElementItemValue : number fin",
        "EquationItem: GetEquationElementItemValue : full",
        "EquationItem: CalcFunc(..) : init",
        "EquationItem: CalcFunc(..) : calc expression",
        "EquationItem: CalcFunc(..) : calc values",
        "EquationItem: CalcFunc(..) : calc values : after 1",
        "EquationItem: CalcFunc(..) : finish",
        "EquationItem: CalcFunc(.): del useless values",
        "EquationItem: CalcFunc(.): finish",
        "EquationItem: CalcEquation: finish",
    };
    EXPECT_EQ(lines, expected);
    // With the option off no line is written.
    lines.clear();
    tv::script::SetTraceWriter([&](const std::string& line) { lines.push_back(line); });
    ItemPtr quiet = Eval("1+2");
    tv::script::SetTraceWriter(nullptr);
    EXPECT_EQ(Number(quiet.get()), 3);
    EXPECT_TRUE(lines.empty());
}

TEST_F(EvalTest, CallsOfBuiltinsThroughTheDispatcher) {
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("sin(x) + x", &tvtest::TestEnvironment()));
    ItemPtr r(f.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 2)));
    EXPECT_NEAR(Number(r.get()), 2.909297426825682, 1e-12);  // Python: math.sin(2) + 2

    // An unknown argument: no call, and the result keeps the formula with
    // the known variable replaced.
    EquationItem g;
    ASSERT_TRUE(g.LoadFormula("sin(t) + x", &tvtest::TestEnvironment()));
    r.reset(g.CalcEquation(tvtest::CurrentEnvironment(), "x", XNumber::MakeInt(XNumber::SubInt, 2)));
    EXPECT_EQ(FormulaText(r.get()), "sin(t)+2");

    // Arguments are evaluated in the state of the formula that calls: a
    // nested call of another formula's evaluation inside an argument.
    SetGlobal("x", 3);
    EXPECT_EQ(Number(Eval("max(x * 2, min(x, 1) + 4) - -1").get()), 7);
    ItemPtr n = Eval("-max(1, 2)^2");
    EXPECT_EQ(Number(n.get()), -4);
}

TEST_F(EvalTest, ExtremeConstantsTakeTheExponentFormOfTheOptions) {
    const char* text = "123456789012345678901234567890";
    ItemPtr plain = Eval(text);
    ASSERT_TRUE(IsExtreme(plain.get()));
    EXPECT_EQ(plain->value->number->extNumber->exponentMode, kMantissaNone);
    CurrentExtSettings().mantissaType = kMantissaNormal;
    ItemPtr moved = Eval(text);
    CurrentExtSettings().mantissaType = kMantissaNone;
    ASSERT_TRUE(IsExtreme(moved.get()));
    EXPECT_EQ(moved->value->number->extNumber->exponentMode, kMantissaNormal);
    EXPECT_TRUE(*moved->value->number == *plain->value->number);
}

// The nesting meets the end of the stack: the evaluation ends with the
// error that names the stack and has no value (never its own text).
TEST_F(EvalTest, DeepNestingEndsWithoutValueInsteadOfOverflowingTheStack) {
    // Evaluated on a thread with a small stack of the test's own (2 MiB:
    // never one the system kept from another thread of this process), so
    // that the nesting runs out of it long before the text does.
    std::string signs;
    for (int i = 0; i < 200000; ++i) signs += "- ";
    signs += "1";
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula(signs.c_str(), &tvtest::TestEnvironment()));
    ItemPtr r;
    ASSERT_TRUE(tvtest::RunOnStackOfSize(2 * 1024 * 1024,
                                         [&] { r.reset(f.CalcEquation(tvtest::CurrentEnvironment())); }));
    EXPECT_FALSE(r);
    const auto errors = errors_.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, CalcErrorList::kErrorStackFull);
    // The thread's own stack, as it was given.
    EXPECT_EQ(errors_.FormatError(0),
              "In line 1 an error was found: \r\nThe stack of the evaluating thread (2 MiB) is full: "
              "script functions, brackets or indexes are nested too deeply for it")
        << errors_.FormatError(0);
    errors_.ClearErrors();

    EquationItem g;
    ASSERT_TRUE(g.LoadFormula("- - - - 1 + - - 2", &tvtest::TestEnvironment()));
    EXPECT_EQ(Number(ItemPtr(g.CalcEquation(tvtest::CurrentEnvironment())).get()), 3);
}

// A formula value made while a formula is evaluated (a symbolic result, a
// definition, setformula) sends its output where the making formula's went:
// the environment's window for a statement's formula, else nowhere of its
// own. A copy of the value keeps it.
TEST_F(EvalTest, FormulasMadeByAStatementKeepItsWindow) {
    constexpr tv::platform::WindowId kWindow = 77;
    EvalEnvironment& env = tvtest::CurrentEnvironment();
    const tv::platform::WindowId saved = env.OutputWindow();
    env.SetOutputWindow(kWindow);
    struct Case {
        const char* text;
        const char* madeIn;  // the global holding the made formula; null: the result is it
        bool statement;
        tv::platform::WindowId window;
    };
    const Case cases[] = {
        {"t * 2 + 1", nullptr, true, kWindow},          {"t * 2 + 1", nullptr, false, 0},
        {"&d=x^2+1", "d", true, kWindow},               {"&d=x^2+1", "d", false, 0},
        {"setformula(g, x + 1)", "g", true, kWindow},   {"setformula(g, x + 1)", "g", false, 0},
    };
    for (const Case& c : cases) {
        SetGlobal("g", 0);
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(c.text, &tvtest::TestEnvironment())) << c.text;
        if (c.statement) f.MarkStatement();
        ItemPtr r(f.CalcEquation(env));
        ASSERT_TRUE(r) << c.text;
        ItemPtr holder(c.madeIn ? tvtest::TestEnvironment().Globals().FindItem(c.madeIn, false) : nullptr);
        const XVariableItem& item = c.madeIn ? *holder : *r;
        const EquationItem* made = item.kind == XVariableItem::KindFormula ? item.formula
                                   : item.value                            ? item.value->GetFormula()
                                                                           : nullptr;
        ASSERT_NE(made, nullptr) << c.text;
        EXPECT_EQ(made->MainWindow(), c.window) << c.text << " " << c.statement;
        const XVariableItem copy(item);
        const EquationItem* copied = copy.kind == XVariableItem::KindFormula ? copy.formula : copy.value->GetFormula();
        EXPECT_EQ(copied->MainWindow(), c.window) << c.text << " " << c.statement;
        EXPECT_EQ(f.MainWindow(), 0) << c.text;  // the statement's own formula keeps none
    }
    env.SetOutputWindow(saved);
}

// Texts joined in a row, the first join's text extended by the next ones,
// and a statement's text moved into the variable it assigns, which its
// right side may read again: every byte kept, zero bytes among them. The
// expected bytes are written out by hand.
TEST_F(EvalTest, TextsJoinedInARowKeepEveryByte) {
    EvalEnvironment& env = tvtest::TestEnvironment();
    XVariableItem z;
    z.SetValue(new XVariable());
    z.value->SetString(std::string_view("a\0b", 3));
    if (env.Globals().FindItem("z", true))
        env.Globals().SetItem("z", z);
    else
        env.Globals().AddItem("z", &z);
    struct Case {
        const char* statement;
        std::string expected;
    };
    const Case cases[] = {
        {"t = z + z + \"x\"", std::string("a\0ba\0bx", 7)},
        {"t = t + \"\"", std::string("a\0ba\0bx", 7)},
        {"t = \"<\" + t + \">\" + \"!\" + z", std::string("<a\0ba\0bx>!a\0b", 13)},
        {"t = t + t + \"x\" + \"y\"", std::string("<a\0ba\0bx>!a\0b<a\0ba\0bx>!a\0bxy", 28)},
        {"t = z", std::string("a\0b", 3)},
        {"t = tostring(12) + z + \"end\" + \"\" + \"!\"", std::string("12a\0bend!", 9)},
        {"t = \"\" + \"\" + \"\"", std::string()},
    };
    for (const Case& c : cases) {
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(c.statement, &env)) << c.statement;
        f.ExecuteEquation(env);
        const XVariableItem* t = env.Globals().FindItem("t", true);
        ASSERT_TRUE(t && t->value && t->value->kind == XVariable::KindString) << c.statement;
        EXPECT_EQ(t->value->TextView(), c.expected) << c.statement;
    }
    EXPECT_EQ(env.Globals().FindItem("z", true)->value->TextView(), std::string_view("a\0b", 3));
    EXPECT_EQ(errors_.ErrorCount(), 0);
}
