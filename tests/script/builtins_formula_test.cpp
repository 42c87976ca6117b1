// Formula, series and precision built-ins: setformula with calcfunc in its
// three forms, setexact and setexactoption, sizeof, summation and
// multiplying. Sums and products are those of Python over the same cells.
#include <string>
#include <string_view>
#include <vector>

#include "numbers/extnumberoperation.h"
#include "builtins_fixture.h"

namespace {

using namespace bt;

class FormulaBuiltins : public BuiltinsTest {
protected:
    // The globals of calcfunc's matrix form: vals, an array of 3 and 4, and
    // nams, a matrix object of the two names at the same positions.
    void AddValuesAndNames(const std::vector<std::string_view>& nameTexts) {
        auto* values = new XMatrix();
        auto* names = new XMatrix();
        ASSERT_TRUE(values->CreateUniform(2, 1));
        ASSERT_TRUE(names->CreateUniform(2, 1));
        for (int32_t i = 0; i < 2; ++i) {
            XVariableItem v;
            v = i + 3;
            values->SetCell(v, i);
            XVariableItem n;
            n.SetValue(new XVariable());
            n.value->SetString(nameTexts[static_cast<size_t>(i)]);
            names->SetCell(n, i);
        }
        AddGlobal("vals", ArrayItem(values));
        AddGlobal("nams", MatrixObjectItem(names));
    }
};

int64_t IntOf(const ItemPtr& r) {
    const XNumber* n = NumberOf(r.get());
    EXPECT_NE(n, nullptr);
    return n ? static_cast<int64_t>(n->IntegerValue()) : INT64_MIN;
}

double DoubleOf(const ItemPtr& r) {
    const XNumber* n = NumberOf(r.get());
    EXPECT_NE(n, nullptr);
    return n ? n->GetDouble() : -1e300;
}

TEST_F(FormulaBuiltins, SetFormulaThenCalcFunc) {
    Eval("f = 0");
    Eval("x = 0");
    Eval("y = 0");
    ItemPtr r = Eval("setformula(f, x^2 + 1)");
    ASSERT_TRUE(r && r->value && r->value->GetFormula());
    EXPECT_EQ(r->value->GetFormula()->text.value_or(""), "x^2+1");
    // Stored in the run's global table as a formula value.
    const XVariableItem* f = Global("f");
    ASSERT_TRUE(f && f->value && f->value->GetFormula());
    EXPECT_EQ(f->value->GetFormula()->text.value_or(""), "x^2+1");

    EXPECT_DOUBLE_EQ(DoubleOf(Eval("calcfunc(f, 3, \"x\")")), 10);
    // The formula was kept unevaluated: x itself is still 0.
    EXPECT_EQ(Global("x")->GetText(), "0");

    Eval("g = 0");
    Eval("setformula(g, x + 10 * y)");
    // List form: values and names walked in step.
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("calcfunc(g, (1, 2), (\"x\", \"y\"))")), 21);
    // Lists of different lengths, or a list of values without a list of names.
    EXPECT_TRUE(IsUndefined(Eval("calcfunc(g, (1, 2), (\"x\", \"y\", \"z\"))").get()));
    EXPECT_TRUE(IsUndefined(Eval("calcfunc(g, (1, 2), \"x\")").get()));

    // Matrix form: cells at the same positions.
    AddValuesAndNames({"y", "x"});
    // y = 3, x = 4: 4 + 30
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("calcfunc(g, vals, nams)")), 34);
    auto* three = new XMatrix();
    ASSERT_TRUE(three->CreateUniform(3, 1));
    AddGlobal("bad", MatrixObjectItem(three));
    EXPECT_TRUE(IsUndefined(Eval("calcfunc(g, vals, bad)").get()));

    // Single form without a name, and a first argument that is no formula.
    EXPECT_TRUE(IsUndefined(Eval("calcfunc(f, 3, 4)").get()));
    EXPECT_TRUE(IsUndefined(Eval("calcfunc(x, 3, \"x\")").get()));
    // setformula whose first argument gives no name.
    EXPECT_TRUE(IsUndefined(Eval("setformula(3, x + 1)").get()));
}

// A name holding a zero byte would be read by the formula up to that byte
// ("x" + zero + "y" the variable x): every form of calcfunc, and calcvalues,
// refuses it with the run's warning, which shows the name as a script
// writes it, and gives no value; every part is still evaluated once.
TEST_F(FormulaBuiltins, ANameHoldingAZeroByteIsRefused) {
    Eval("f = 0");
    Eval("x = 0");
    Eval("y = 0");
    Eval("n = 0");
    Eval("setformula(f, x^2 + 10 * y)");
    Eval("z = \"\\0\"");
    AddValuesAndNames({"y", std::string_view("\0x", 2)});
    const std::string refused = " holds a zero byte and is refused: nothing was opened or sent";
    struct Case {
        const char* call;
        const char* builtin;
        const char* name;  // as the warning shows it
    };
    const Case cases[] = {
        {"calcfunc(f, 3, \"x\" + z + \"y\")", "calcfunc", "x\\0y"},
        {"calcfunc(f, 3, \"x\\0\")", "calcfunc", "x\\0"},
        {"calcfunc(f, (3, n = n + 1), (\"x\", \"y\" + z + \"z\"))", "calcfunc", "y\\0z"},
        {"calcfunc(f, vals, nams)", "calcfunc", "\\0x"},
        {"calcvalues(f, 0, 1, 0.5, \"y\" + z, 0)", "calcvalues", "y\\0"},
    };
    CalcErrorList& errors = env_->Errors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const size_t before = errors.WarningCount();
        EXPECT_TRUE(IsUndefined(Eval(c.call).get()));
        ASSERT_EQ(errors.WarningCount(), before + 1);
        EXPECT_EQ(errors.Warnings()[before].name.value_or(""), c.builtin);
        const std::string warning = errors.FormatWarning(before);
        EXPECT_EQ(warning.rfind(std::string("The variable name \"") + c.name + "\"" + refused, 0), 0u) << warning;
    }
    // The list's second value part was evaluated once, as the call's parts
    // always are.
    EXPECT_EQ(Global("n")->GetText(), "1");
    // The names without the zero byte: 3^2 + 10 * 4, 4^2 + 10 * 3.
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("calcfunc(f, (3, 4), (\"x\", \"y\"))")), 49);
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("calcfunc(f, 3, \"x\")")), 9);
}

TEST_F(FormulaBuiltins, SetExactAndTheExactnessMode) {
    const int32_t savedRule = Lib().exactnessRule;
    Eval("x = 2");
    ASSERT_TRUE(Eval("x = setexact(x, 50, 40, 30)"));
    const XVariableItem* x = Global("x");
    ASSERT_TRUE(NumberOf(x));
    const XNumber* n = NumberOf(x);
    ASSERT_EQ(n->type, XNumber::TypeExtNumber);
    ASSERT_TRUE(n->extNumber);
    EXPECT_EQ(n->extNumber->ownDivDigits, 50);
    EXPECT_EQ(n->extNumber->ownRootDigits, 40);
    EXPECT_EQ(n->extNumber->ownLogDigits, 30);
    std::unique_ptr<char[]> text(ExtNumberOperation::ToText(n->extNumber, true));
    EXPECT_STREQ(text.get(), "2");
    // The argument given is not changed: only the result carries the counts.
    Eval("y = 3");
    Eval("setexact(y, 5, 5, 5)");
    EXPECT_EQ(NumberOf(Global("y"))->type, XNumber::TypeInt);
    EXPECT_TRUE(IsUndefined(Eval("setexact(y, \"5\", 5, 5)").get()));

    struct Step {
        const char* formula;
        int32_t rule;
    };
    const Step steps[] = {
        {"setexactoption(1)", 1}, {"setexactoption(7)", 1}, {"setexactoption(4)", 1},
        {"setexactoption(-1)", -1}, {"setexactoption(3)", 3}, {"setexactoption(\"0\")", 3},
        {"setexactoption(2.9)", 2},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(IsUndefined(Eval(s.formula).get())) << s.formula;
        EXPECT_EQ(Lib().exactnessRule, s.rule) << s.formula;
    }
    Lib().exactnessRule = savedRule;
}

TEST_F(FormulaBuiltins, SizeOfArrays) {
    auto* a = new XMatrix();
    const int32_t sizes[] = {3, 4};
    ASSERT_TRUE(a->Create(sizes, 2));
    for (int32_t i = 0; i < 12; ++i) {
        XVariableItem cell;
        cell = i + 1;
        a->SetCell(cell, i);
    }
    AddGlobal("a", ArrayItem(a));
    EXPECT_EQ(IntOf(Eval("sizeof(a[0])")), 3);
    ItemPtr both = Eval("sizeof(a[1][2])");
    ASSERT_TRUE(both && both->kind == XVariableItem::KindMatrix && both->matrix);
    EXPECT_EQ(both->matrix->Dims(), std::vector<int32_t>{2});
    EXPECT_EQ(both->matrix->CellNumber(0).GetInt(), 3);
    EXPECT_EQ(both->matrix->CellNumber(1).GetInt(), 4);
    EXPECT_EQ(IntOf(Eval("sizeof(a)")), 1);
    EXPECT_EQ(IntOf(Eval("sizeof(5)")), 1);
    // More indexes than dimensions: no value.
    EXPECT_TRUE(IsUndefined(Eval("sizeof(a[0][0][0])").get()));
}

TEST_F(FormulaBuiltins, SummationAndMultiplying) {
    auto* a = new XMatrix();
    const int32_t sizes[] = {3, 4};
    ASSERT_TRUE(a->Create(sizes, 2));
    for (int32_t i = 0; i < 12; ++i) {
        XVariableItem cell;
        cell = i + 1;
        a->SetCell(cell, i);
    }
    AddGlobal("a", ArrayItem(a));
    AddGlobal("b", DoubleItem(2.5));
    // The first 3 + 4 cells in row-major order: sum(range(1, 8)), prod(range(1, 8))
    EXPECT_EQ(IntOf(Eval("summation(a[0])")), 28);
    EXPECT_EQ(IntOf(Eval("multiplying(a[2][3])")), 5040);
    // A plain variable gives its value.
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("summation(b)")), 2.5);
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("multiplying(b)")), 2.5);
    // An indexed variable without a matrix, or a written value.
    EXPECT_TRUE(IsUndefined(Eval("summation(b[1])").get()));
    EXPECT_TRUE(IsUndefined(Eval("summation(5)").get()));
}

}  // namespace
