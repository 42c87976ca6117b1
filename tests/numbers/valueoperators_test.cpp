// Operators of value items, script values and numeric values: the truth and
// arithmetic shapes with formula operands (through a recording stand-in for
// the formula builders), arithmetic, string joining, logical and bitwise
// tables, compound assignment and the stop-flag rule. Expected numbers are
// plain integer and decimal arithmetic (Python int / float of the operands).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digits/digitkernels.h"
#include "numbers/comparisonops.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/novalue.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "extremefixture.h"

namespace {

// Formula stand-in: a text; the builders write the text they would build
// and record the codes they were called with.
struct FakeFormula {
    std::string text;
    static inline int live = 0;
    explicit FakeFormula(std::string t) : text(std::move(t)) { ++live; }
    FakeFormula(const FakeFormula& o) : text(o.text) { ++live; }
    ~FakeFormula() { --live; }
};

EquationItem* AsItem(FakeFormula* f) { return reinterpret_cast<EquationItem*>(f); }
const FakeFormula& Fake(const EquationItem& f) { return *reinterpret_cast<const FakeFormula*>(&f); }
const std::string& TextOf(const EquationItem* f) { return Fake(*f).text; }

struct BuilderCall {
    char shape;  // 'F' (L) op (R), 'L' (L) op value, 'V' value op (R)
    int32_t code;
};
std::vector<BuilderCall> g_calls;

std::string ValueText(const XVariable& v) { return v.GetText(); }

const FormulaHooks kHooks = {
    [](const EquationItem& f) { return AsItem(new FakeFormula(Fake(f))); },
    [](EquationItem* f) { delete reinterpret_cast<FakeFormula*>(f); },
    [](const EquationItem& f) { return static_cast<int32_t>(Fake(f).text.size()); },
    [](const EquationItem& f) { return DupText(Fake(f).text.c_str()); },
    nullptr,
    nullptr,
    [](const EquationItem& l, const EquationItem& r, int32_t code) {
        g_calls.push_back({'F', code});
        return AsItem(new FakeFormula("(" + Fake(l).text + ") #" + std::to_string(code) + " (" + Fake(r).text + ")"));
    },
    [](const EquationItem& l, const XVariable& r, int32_t code) {
        g_calls.push_back({'L', code});
        return AsItem(new FakeFormula("(" + Fake(l).text + ") #" + std::to_string(code) + " " + ValueText(r)));
    },
    [](const XVariable& l, const EquationItem& r, int32_t code) {
        g_calls.push_back({'V', code});
        return AsItem(new FakeFormula(ValueText(l) + " #" + std::to_string(code) + " (" + Fake(r).text + ")"));
    },
};

class ValueOperatorsTest : public ExtremeNumbersTest {
protected:
    void SetUp() override {
        ExtremeNumbersTest::SetUp();
        SetFormulaHooks(&kHooks);
        g_calls.clear();
        FakeFormula::live = 0;
    }
    void TearDown() override {
        SetFormulaHooks(nullptr);
        EXPECT_EQ(FakeFormula::live, 0) << "formulas leaked or released twice";
        ExtremeNumbersTest::TearDown();
    }
    RecordingNumberIssueSink& issues_ = sink;
};

// Stops the run while in scope.
class StopScope {
public:
    StopScope() { SetNumberStopFlag(&flag_); }
    ~StopScope() { SetNumberStopFlag(nullptr); }

private:
    std::atomic<bool> flag_{true};
};

using ItemPtr = std::unique_ptr<XVariableItem>;
using VarPtr = std::unique_ptr<XVariable>;
using NumPtr = std::unique_ptr<XNumber>;

XVariableItem ValueItem(const XVariable& v) {
    XVariableItem item;
    item.value = new XVariable(v);
    return item;
}

XVariable IntVar(int32_t v) {
    XVariable x;
    x.SetNumber(XNumber::MakeInt(XNumber::SubInt, v));
    return x;
}

XVariable DoubleVar(double v) {
    XVariable x;
    x.SetNumber(XNumber::MakeDouble(v));
    return x;
}

XVariable StringVar(const char* s) {
    XVariable x;
    x.SetString(s);
    return x;
}

XVariable ObjectVar() {
    XVariable x;
    x.SetPoint(XPoint{1, 2});
    return x;
}

XVariableItem FormulaItem(const char* text) {
    XVariableItem item;
    item.SetFormula(AsItem(new FakeFormula(text)));
    return item;
}

// The int a truth item holds (-1 when it holds none).
int32_t TruthOf(const XVariableItem* item) {
    if (!item || item->kind != XVariableItem::KindValue || !item->value || !item->value->number) return -1;
    const XNumber& n = *item->value->number;
    EXPECT_EQ(n.type, XNumber::TypeInt);
    EXPECT_EQ(n.subtype, XNumber::SubInt);
    return n.intValue;
}

std::string NumberText(const XNumber& n) { return n.GetText(); }

}  // namespace

// ------------------------------------------------------------- item shapes

TEST_F(ValueOperatorsTest, TruthShapeOfTwoValuesGivesTheIntZeroOrOne) {
    struct Row {
        int32_t a, b;
        int32_t eq, ne, lt, le, gt, land, lor;
    };
    const Row rows[] = {
        {2, 3, 0, 1, 1, 1, 0, 1, 1},
        {3, 3, 1, 0, 0, 1, 0, 1, 1},
        {4, 3, 0, 1, 0, 0, 1, 1, 1},
        {0, 3, 0, 1, 1, 1, 0, 0, 1},
        {0, 0, 1, 0, 0, 1, 0, 0, 0},
        {-5, -7, 0, 1, 0, 0, 1, 1, 1},
    };
    for (const Row& r : rows) {
        XVariableItem a = ValueItem(IntVar(r.a)), b = ValueItem(IntVar(r.b));
        SCOPED_TRACE(testing::Message() << r.a << " ? " << r.b);
        EXPECT_EQ(TruthOf(ItemPtr(a == b).get()), r.eq);
        EXPECT_EQ(TruthOf(ItemPtr(a != b).get()), r.ne);
        EXPECT_EQ(TruthOf(ItemPtr(a < b).get()), r.lt);
        EXPECT_EQ(TruthOf(ItemPtr(a <= b).get()), r.le);
        EXPECT_EQ(TruthOf(ItemPtr(a > b).get()), r.gt);
        EXPECT_EQ(TruthOf(ItemPtr(a && b).get()), r.land);
        EXPECT_EQ(TruthOf(ItemPtr(a || b).get()), r.lor);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ValueOperatorsTest, TruthShapeWithFormulasBuildsFormulaNodes) {
    XVariableItem two = ValueItem(IntVar(2));
    XVariableItem x = FormulaItem("x");
    XVariableItem y = FormulaItem("y");
    struct Op {
        XVariableItem* (XVariableItem::*op)(XVariableItem&);
        int32_t code;
    };
    const Op ops[] = {
        {&XVariableItem::operator==, 3},  {&XVariableItem::operator!=, 9},  {&XVariableItem::operator<, 4},
        {&XVariableItem::operator<=, 6},  {&XVariableItem::operator>, 5},   {&XVariableItem::operator&&, 28},
        {&XVariableItem::operator||, 29}, {&XVariableItem::operator&, 26},  {&XVariableItem::operator|, 27},
        {&XVariableItem::operator+, 10},  {&XVariableItem::operator-, 11},  {&XVariableItem::operator*, 12},
        {&XVariableItem::operator/, 13},  {&XVariableItem::operator%, 14},  {&XVariableItem::operator^, 15},
    };
    for (const Op& o : ops) {
        const std::string c = std::to_string(o.code);
        g_calls.clear();
        ItemPtr vf((two.*o.op)(x));
        ItemPtr fv((x.*o.op)(two));
        ItemPtr ff((x.*o.op)(y));
        for (const XVariableItem* r : {vf.get(), fv.get(), ff.get()}) {
            ASSERT_EQ(r->kind, XVariableItem::KindFormula) << c;
            ASSERT_NE(r->formula, nullptr) << c;
        }
        EXPECT_EQ(TextOf(vf->formula), "2 #" + c + " (x)");
        EXPECT_EQ(TextOf(fv->formula), "(x) #" + c + " 2");
        EXPECT_EQ(TextOf(ff->formula), "(x) #" + c + " (y)");
        ASSERT_EQ(g_calls.size(), 3u);
        EXPECT_EQ(g_calls[0].shape, 'V');
        EXPECT_EQ(g_calls[1].shape, 'L');
        EXPECT_EQ(g_calls[2].shape, 'F');
        for (const BuilderCall& call : g_calls) EXPECT_EQ(call.code, o.code);
    }
    // The operands are unchanged.
    EXPECT_EQ(TextOf(x.formula), "x");
    EXPECT_EQ(two.value->number->intValue, 2);
}

TEST_F(ValueOperatorsTest, ShapesWithKindsThatDoNotCombine) {
    XVariableItem value = ValueItem(IntVar(2));
    XVariableItem matrix;
    matrix.SetMatrix(new XMatrix());
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    // Truth shape: an empty item.
    ItemPtr cmp(value == matrix);
    EXPECT_EQ(cmp->kind, XVariableItem::KindValue);
    EXPECT_FALSE(cmp->HoldsSomething());
    // Arithmetic shape: differing kinds give a formula item without a formula.
    ItemPtr product(value * matrix);
    EXPECT_EQ(product->kind, XVariableItem::KindFormula);
    EXPECT_EQ(product->formula, nullptr);
    // Equal kinds other than value and formula: an empty item of that kind.
    ItemPtr sum(matrix + matrix);
    EXPECT_EQ(sum->kind, XVariableItem::KindMatrix);
    EXPECT_EQ(sum->matrix, nullptr);
    ItemPtr pairSum(pair + pair);
    EXPECT_EQ(pairSum->kind, XVariableItem::KindPair);
    // A value item without its value on the right is no value: so is the
    // comparison.
    XVariableItem emptyValue;
    ItemPtr none(value < emptyValue);
    EXPECT_TRUE(none->HoldsNoNumber());
    // Without builders a formula operand gives a formula item without a formula.
    SetFormulaHooks(nullptr);
    {
        XVariableItem x;
        x.kind = XVariableItem::KindFormula;
        x.formula = nullptr;
        ItemPtr r(value + x);
        EXPECT_EQ(r->kind, XVariableItem::KindFormula);
        EXPECT_EQ(r->formula, nullptr);
    }
    SetFormulaHooks(&kHooks);
}

TEST_F(ValueOperatorsTest, ArithmeticShapeOfTwoValues) {
    struct Row {
        int32_t a, b;
        int64_t sum, diff, prod;
    };
    const Row rows[] = {{7, 2, 9, 5, 14}, {-7, 2, -5, -9, -14}, {0, 5, 5, -5, 0}, {100000, 30000, 130000, 70000, 3000000000}};
    for (const Row& r : rows) {
        XVariableItem a = ValueItem(IntVar(r.a)), b = ValueItem(IntVar(r.b));
        ItemPtr s(a + b), d(a - b), p(a * b);
        EXPECT_EQ(s->value->number->IntegerValue(), r.sum);
        EXPECT_EQ(d->value->number->IntegerValue(), r.diff);
        EXPECT_EQ(p->value->number->IntegerValue(), r.prod);  // widened past 32 bits by the overflow rules
    }
    XVariableItem seven = ValueItem(IntVar(7)), two = ValueItem(IntVar(2));
    ItemPtr q(seven / two), m(seven % two), pw(seven ^ two);
    EXPECT_EQ(NumberText(*q->value->number), "3.5");
    EXPECT_EQ(m->value->number->IntegerValue(), 1);
    EXPECT_DOUBLE_EQ(pw->value->number->GetDouble(), 49.0);
    // The operands are unchanged.
    EXPECT_EQ(seven.value->number->intValue, 7);
    EXPECT_EQ(two.value->number->intValue, 2);
}

TEST_F(ValueOperatorsTest, ValueMinusBracketedFormulaKeepsTheBracket) {
    XVariableItem two = ValueItem(IntVar(2));
    XVariableItem ab = FormulaItem("a - b");
    ItemPtr r(two - ab);
    ASSERT_NE(r->formula, nullptr);
    EXPECT_EQ(TextOf(r->formula), "2 #11 (a - b)");
}

TEST_F(ValueOperatorsTest, NotIncrementAndDecrementOfItems) {
    XVariableItem zero = ValueItem(IntVar(0)), five = ValueItem(IntVar(5));
    EXPECT_TRUE(!zero);
    EXPECT_FALSE(!five);
    XVariableItem x = FormulaItem("x");
    EXPECT_FALSE(!x);
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    EXPECT_FALSE(!pair);
    ++five;
    EXPECT_EQ(five.value->number->intValue, 6);
    --zero;
    EXPECT_EQ(zero.value->number->intValue, -1);
    ++x;
    EXPECT_EQ(TextOf(x.formula), "(x) #10 1");
    --x;
    EXPECT_EQ(TextOf(x.formula), "((x) #10 1) #11 1");
    // A number variable without a number object is no value, and stays
    // none (++ is += 1).
    XVariableItem empty;
    empty.value = new XVariable();
    ++empty;
    EXPECT_TRUE(empty.HoldsNoNumber());
    // A string is left alone.
    XVariableItem s = ValueItem(StringVar("ab"));
    ++s;
    EXPECT_EQ(s.value->GetText(), "ab");
}

// No value under the one rule at item level, made three ways (a number
// without its number object, a number without its extreme number as a power
// without a value leaves it, a value item without a value), against every
// kind of other operand on either side: a comparison gives no value, &&
// false where the other side is false, || true where it is true, else no
// value; arithmetic, bitwise, compound and step operators no value; a
// formula on the other side builds a formula.
TEST_F(ValueOperatorsTest, NoValueFollowsOneRuleInEveryOperator) {
    XVariable powerless;
    XNumber none;
    none.SetNoValue();
    powerless.SetNumber(none);
    const std::function<XVariableItem()> nones[] = {
        [] { return ValueItem(XVariable()); },
        [&] { return ValueItem(powerless); },
        [] { return XVariableItem(); },
    };
    enum Expect { NoValue, Zero, One, Formula, Text };
    const auto expectOf = [](const XVariableItem& r) {
        if (r.kind == XVariableItem::KindFormula && r.formula) return Formula;
        if (tv::novalue::IsNoValue(r)) return NoValue;
        if (r.value && r.value->kind == XVariable::KindString) return Text;
        return TruthOf(&r) ? One : Zero;
    };
    struct Row {
        const char* what;
        std::function<XVariableItem()> other;
        Expect compared, land, lor, arithmetic;
    };
    const Row rows[] = {
        {"1", [] { return ValueItem(IntVar(1)); }, NoValue, NoValue, One, NoValue},
        {"0", [] { return ValueItem(IntVar(0)); }, NoValue, Zero, NoValue, NoValue},
        {"2.5", [] { return ValueItem(DoubleVar(2.5)); }, NoValue, NoValue, One, NoValue},
        {"text", [] { return ValueItem(StringVar("t")); }, NoValue, NoValue, One, Text},
        {"object", [] { return ValueItem(ObjectVar()); }, NoValue, NoValue, One, NoValue},
        {"no value", [] { return ValueItem(XVariable()); }, NoValue, NoValue, NoValue, NoValue},
        {"formula", [] { return FormulaItem("x"); }, Formula, Formula, Formula, Formula},
    };
    using BinaryOp = XVariableItem* (XVariableItem::*)(XVariableItem&);
    const std::pair<const char*, BinaryOp> comparisons[] = {
        {"==", &XVariableItem::operator==}, {"!=", &XVariableItem::operator!=}, {"<", &XVariableItem::operator<},
        {"<=", &XVariableItem::operator<=}, {">", &XVariableItem::operator>}};
    const std::pair<const char*, BinaryOp> arithmetic[] = {
        {"+", &XVariableItem::operator+}, {"-", &XVariableItem::operator-}, {"*", &XVariableItem::operator*},
        {"/", &XVariableItem::operator/}, {"%", &XVariableItem::operator%}, {"^", &XVariableItem::operator^},
        {"&", &XVariableItem::operator&}, {"|", &XVariableItem::operator|}};
    for (size_t k = 0; k < std::size(nones); ++k) {
        ASSERT_TRUE(tv::novalue::IsNoValue(nones[k]())) << k;
        for (const Row& row : rows) {
            // An item without a value has no value to build a formula with.
            if (k == 2 && row.compared == Formula) continue;
            for (const bool noneLeft : {true, false}) {
                SCOPED_TRACE(std::string(noneLeft ? "none ? " : "") + row.what + (noneLeft ? "" : " ? none") +
                             ", no value made " + std::to_string(k));
                const auto apply = [&](BinaryOp op) {
                    XVariableItem a = nones[k](), b = row.other();
                    ItemPtr r(noneLeft ? (a.*op)(b) : (b.*op)(a));
                    return expectOf(*r);
                };
                for (const auto& [name, op] : comparisons) EXPECT_EQ(apply(op), row.compared) << name;
                EXPECT_EQ(apply(&XVariableItem::operator&&), row.land) << "&&";
                EXPECT_EQ(apply(&XVariableItem::operator||), row.lor) << "||";
                // A text joined with no value keeps its text; an item
                // without a value takes no part in arithmetic.
                for (const auto& [name, op] : arithmetic) {
                    const bool joined = row.arithmetic == Text && std::string(name) == "+" && k != 2;
                    EXPECT_EQ(apply(op), joined ? Text : row.arithmetic == Text ? NoValue : row.arithmetic) << name;
                }
            }
        }
        // Steps and compound assignments of no value keep none.
        XVariableItem stepped = nones[k]();
        ++stepped;
        --stepped;
        EXPECT_TRUE(tv::novalue::IsNoValue(stepped)) << k;
        XVariableItem one = ValueItem(IntVar(1));
        using CompoundOp = XVariableItem& (XVariableItem::*)(XVariableItem&);
        for (CompoundOp op : {&XVariableItem::operator+=, &XVariableItem::operator-=, &XVariableItem::operator*=,
                              &XVariableItem::operator/=, &XVariableItem::operator^=}) {
            XVariableItem left = nones[k]();
            (left.*op)(one);
            EXPECT_TRUE(tv::novalue::IsNoValue(left)) << k;
            // Only a value the item holds is changed; an item without one
            // is left as it is.
            if (k == 2) continue;
            XVariableItem given = nones[k](), right = ValueItem(IntVar(5));
            (right.*op)(given);
            EXPECT_TRUE(tv::novalue::IsNoValue(right)) << k;
        }
    }
}

// ---------------------------------------------------------- variable level

TEST_F(ValueOperatorsTest, StringJoiningAndComparison) {
    XVariable ab = StringVar("ab"), cd = StringVar("cd"), five = IntVar(5), x = StringVar("x");
    VarPtr abcd(ab + cd);
    EXPECT_EQ(abcd->kind, XVariable::KindString);
    EXPECT_EQ(abcd->GetText(), "abcd");
    VarPtr fx(five + x);
    EXPECT_EQ(fx->kind, XVariable::KindString);
    EXPECT_EQ(fx->GetText(), "5x");
    VarPtr xf(x + five);
    EXPECT_EQ(xf->GetText(), "x5");
    EXPECT_EQ(ab.GetText(), "ab");
    EXPECT_EQ(x.GetText(), "x");
    // An object plus a text is the empty text; a missing text counts as empty.
    XVariable obj = ObjectVar();
    VarPtr ot(obj + x);
    EXPECT_EQ(ot->kind, XVariable::KindString);
    EXPECT_EQ(ot->GetText(), "");
    VarPtr nt(five + static_cast<const char*>(nullptr));
    EXPECT_EQ(nt->GetText(), "5");
    // Equal strings are equal; strings order by their text.
    XVariable ab2 = StringVar("ab");
    EXPECT_TRUE(ab == ab2);
    EXPECT_FALSE(ab != ab2);
    EXPECT_TRUE(ab < cd);
    EXPECT_FALSE(ab == five);
    XVariableItem i1 = ValueItem(ab), i2 = ValueItem(ab2);
    EXPECT_EQ(TruthOf(ItemPtr(i1 == i2).get()), 1);
}

TEST_F(ValueOperatorsTest, ArithmeticOfVariableKinds) {
    XVariable three = IntVar(3), empty, s = StringVar("s"), obj = ObjectVar();
    // One number object missing: no value (isset 0), not a number made up.
    VarPtr p(three * empty);
    EXPECT_TRUE(p->HoldsNoNumber());
    VarPtr q(empty / three);
    EXPECT_TRUE(q->HoldsNoNumber());
    // Pairs no rule names: a number variable without a number object.
    for (XVariable* r : {&s, &obj}) {
        VarPtr a(three - *r), b(*r * three), c(three % *r), d(*r ^ three);
        for (XVariable* v : {a.get(), b.get(), c.get(), d.get()}) {
            EXPECT_EQ(v->kind, XVariable::KindNumber);
            EXPECT_EQ(v->number, nullptr);
        }
    }
    // Doubles and mixed kinds follow the numeric arithmetic.
    XVariable half = DoubleVar(0.5);
    VarPtr m(three * half);
    EXPECT_DOUBLE_EQ(m->number->GetDouble(), 1.5);
    VarPtr d(three - half);
    EXPECT_DOUBLE_EQ(d->number->GetDouble(), 2.5);
}

TEST_F(ValueOperatorsTest, NumberLevelOperatorsAndUnaryMinus) {
    XNumber a = XNumber::MakeInt(XNumber::SubInt, 17), b = XNumber::MakeInt(XNumber::SubInt, 5);
    EXPECT_EQ(NumPtr(a + b)->IntegerValue(), 22);
    EXPECT_EQ(NumPtr(a + 3)->IntegerValue(), 20);
    EXPECT_DOUBLE_EQ(NumPtr(a + 0.25)->GetDouble(), 17.25);
    EXPECT_EQ(NumPtr(a - b)->IntegerValue(), 12);
    EXPECT_EQ(NumPtr(a - 20)->IntegerValue(), -3);
    EXPECT_DOUBLE_EQ(NumPtr(a - 0.5)->GetDouble(), 16.5);
    EXPECT_EQ(NumPtr(a * b)->IntegerValue(), 85);
    EXPECT_EQ(NumPtr(a * -2)->IntegerValue(), -34);
    EXPECT_DOUBLE_EQ(NumPtr(a / b)->GetDouble(), 3.4);
    EXPECT_DOUBLE_EQ(NumPtr(a / 4)->GetDouble(), 4.25);
    EXPECT_EQ(NumPtr(a % b)->IntegerValue(), 2);
    EXPECT_DOUBLE_EQ(NumPtr(b ^ b)->GetDouble(), 3125.0);
    EXPECT_DOUBLE_EQ(NumPtr(b ^ 3)->GetDouble(), 125.0);
    EXPECT_EQ(NumPtr(-a)->IntegerValue(), -17);
    EXPECT_EQ(a.intValue, 17);
    // 2147483647 + 1 leaves 32 bits and is widened by the overflow rules.
    XNumber big = XNumber::MakeInt(XNumber::SubInt, INT32_MAX);
    EXPECT_EQ(NumPtr(big + 1)->IntegerValue(), int64_t(INT32_MAX) + 1);
}

TEST_F(ValueOperatorsTest, StopFlagRule) {
    XNumber a = XNumber::MakeInt(XNumber::SubInt, 7), b = XNumber::MakeInt(XNumber::SubInt, 2);
    XVariable va = IntVar(7), vb = IntVar(2);
    StopScope stop;
    // Arithmetic gives the left operand unchanged (a copy the caller owns).
    for (XNumber* raw : {a + b, a / b, a * b, a - 1, -a}) {
        NumPtr r(raw);
        ASSERT_NE(r.get(), &a);
        EXPECT_EQ(r->intValue, 7);
    }
    // Assignments change nothing.
    a = b;
    EXPECT_EQ(a.intValue, 7);
    va = vb;
    EXPECT_EQ(va.number->intValue, 7);
    a += b;
    a *= b;
    EXPECT_EQ(a.intValue, 7);
    // Comparisons, logical operators and not give false.
    EXPECT_FALSE(a == a);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a && b);
    EXPECT_FALSE(a || b);
    XNumber zero;
    EXPECT_FALSE(!zero);
    // Bitwise operators give a copy of the left number.
    std::unique_ptr<XNumber> land(a & b), lor(a | 8);
    EXPECT_EQ(land->intValue, 7);
    EXPECT_EQ(lor->intValue, 7);
    EXPECT_EQ(a.intValue, 7);
}

TEST_F(ValueOperatorsTest, LogicalNotOfVariables) {
    XVariable emptyText = StringVar(""), noText, a = StringVar("a"), obj = ObjectVar();
    noText.kind = XVariable::KindString;
    EXPECT_TRUE(!emptyText);
    EXPECT_TRUE(!noText);
    EXPECT_FALSE(!a);
    EXPECT_FALSE(!obj);
    XVariable zero = IntVar(0), one = IntVar(1), none;
    EXPECT_TRUE(!zero);
    EXPECT_FALSE(!one);
    EXPECT_FALSE(!none);
    EXPECT_EQ(none.undefined, 1);
    XVariable halfDouble = DoubleVar(0.0);
    EXPECT_TRUE(!halfDouble);
}

TEST_F(ValueOperatorsTest, LogicalAndOrTable) {
    // Rows: left, right, &&, ||, undefined flag of the left afterwards.
    struct Row {
        const char* what;
        std::function<XVariable()> left, right;
        bool land, lor;
        uint8_t undefinedAfterAnd;
    };
    const auto num = [](int32_t v) { return [v] { return IntVar(v); }; };
    const auto str = [](const char* s) { return [s] { return StringVar(s); }; };
    const auto obj = [] { return ObjectVar(); };
    const auto none = [] { return XVariable(); };
    const Row rows[] = {
        {"0 ? object", num(0), obj, false, true, 0},
        {"1 ? object", num(1), obj, true, true, 0},
        {"1 ? empty text", num(1), str(""), true, true, 0},
        {"0 ? empty text", num(0), str(""), false, true, 0},
        {"text ? 1", str("t"), num(1), false, false, 1},
        {"no number ? 1", none, num(1), false, false, 1},
        {"object ? 0", obj, num(0), false, false, 1},
        {"2 ? 3", num(2), num(3), true, true, 0},
        {"2 ? 0", num(2), num(0), false, true, 0},
        {"0 ? 0", num(0), num(0), false, false, 0},
        {"text ? text", str("a"), str("b"), true, true, 0},
        {"object ? text", obj, str("b"), true, true, 0},
    };
    for (const Row& r : rows) {
        XVariable l1 = r.left(), r1 = r.right(), l2 = r.left(), r2 = r.right();
        EXPECT_EQ(l1 && r1, r.land) << r.what;
        EXPECT_EQ(l1.undefined, r.undefinedAfterAnd) << r.what;
        EXPECT_EQ(l2 || r2, r.lor) << r.what;
    }
    // A 64-bit unsigned value counts by its own slot.
    XNumber big = XNumber::MakeUInt64(uint64_t(1) << 40);
    XNumber one = XNumber::MakeInt(XNumber::SubInt, 1);
    EXPECT_EQ(big.intValue, 0);
    EXPECT_TRUE(one && big);
    EXPECT_TRUE(big && one);
}

TEST_F(ValueOperatorsTest, BitwiseTable) {
    // A double on either side gives a double; the left operand stays.
    struct Row {
        XNumber left, right;
        bool isDouble;
        double land, lor;
    };
    const Row rows[] = {
        {XNumber::MakeInt(XNumber::SubInt, 6), XNumber::MakeInt(XNumber::SubInt, 3), false, 2, 7},
        {XNumber::MakeDouble(6.9), XNumber::MakeInt(XNumber::SubInt, 3), true, 2, 7},
        {XNumber::MakeInt(XNumber::SubInt, 12), XNumber::MakeDouble(10.7), true, 8, 14},
        {XNumber::MakeInt(XNumber::SubInt, -1), XNumber::MakeInt(XNumber::SubInt, 255), false, 255, -1},
        {XNumber::MakeInt(XNumber::SubInt64, int64_t(1) << 40 | 5), XNumber::MakeInt(XNumber::SubInt, 4), false, 4,
         double((int64_t(1) << 40) | 5)},
    };
    for (const Row& r : rows) {
        XNumber a = r.left, b = r.right;
        std::unique_ptr<XNumber> land(a & b), lor(a | b);
        EXPECT_EQ(land->type, r.isDouble ? XNumber::TypeDouble : XNumber::TypeInt);
        EXPECT_DOUBLE_EQ(land->GetDouble(), r.land);
        EXPECT_DOUBLE_EQ(lor->GetDouble(), r.lor);
        EXPECT_EQ(a.GetText(true), r.left.GetText(true));
        EXPECT_EQ(a.subtype, r.left.subtype);
    }
    // Variable level: a new variable; neither operand changes.
    XVariable six = IntVar(6), three = IntVar(3), s = StringVar("s");
    VarPtr v(six & three);
    EXPECT_EQ(v->number->IntegerValue(), 2);
    EXPECT_EQ(six.number->IntegerValue(), 6);
    VarPtr w(six | s);
    EXPECT_EQ(w->number, nullptr);
    XVariable none;
    VarPtr z(none | three);
    EXPECT_TRUE(z->HoldsNoNumber());
    // Item level: the number the bitwise operator gives.
    XVariableItem i6 = ValueItem(IntVar(6)), i3 = ValueItem(IntVar(3));
    ItemPtr r(i6 | i3);
    EXPECT_EQ(r->value->number->IntegerValue(), 7);
    EXPECT_EQ(i6.value->number->IntegerValue(), 6);
}

// ------------------------------------------------------- compound assignment

TEST_F(ValueOperatorsTest, CompoundAssignmentOfNumbers) {
    XNumber a = XNumber::MakeInt(XNumber::SubLong, 40);
    XNumber zero;
    a += zero;
    a -= int32_t(0);
    a += 0.0;
    EXPECT_EQ(a.subtype, XNumber::SubLong);  // adding 0 leaves the kind as it was
    XNumber two = XNumber::MakeInt(XNumber::SubInt, 2);
    a += two;
    EXPECT_EQ(a.IntegerValue(), 42);
    a -= 2;
    a *= two;
    a /= 4;
    EXPECT_DOUBLE_EQ(a.GetDouble(), 20.0);
    XNumber b = XNumber::MakeInt(XNumber::SubInt, 3);
    b ^= two;
    EXPECT_DOUBLE_EQ(b.GetDouble(), 9.0);
    XNumber c = XNumber::MakeInt(XNumber::SubInt, 17);
    XNumber five = XNumber::MakeInt(XNumber::SubInt, 5);
    c %= five;
    EXPECT_EQ(c.IntegerValue(), 2);
    c /= 0.5;
    EXPECT_DOUBLE_EQ(c.GetDouble(), 4.0);
}

TEST_F(ValueOperatorsTest, CompoundAssignmentOfVariablesAndTexts) {
    XVariable s = StringVar("n=");
    XVariable five = IntVar(5);
    s += five;
    EXPECT_EQ(s.GetText(), "n=5");
    s -= five;
    s *= five;
    s /= five;
    s ^= five;
    EXPECT_EQ(s.GetText(), "n=5");
    XVariable n = IntVar(12);
    XVariable t = StringVar("ab");
    n += t;
    EXPECT_EQ(n.kind, XVariable::KindString);
    EXPECT_EQ(n.number, nullptr);
    EXPECT_EQ(n.GetText(), "12ab");
    XVariable fresh;
    fresh += "x";
    EXPECT_EQ(fresh.GetText(), "0x");
    XVariable p = IntVar(2), q = IntVar(10);
    p ^= q;
    EXPECT_DOUBLE_EQ(p.number->GetDouble(), 1024.0);
    // A text added to an object is an error of the run; the object stays.
    XVariable obj = ObjectVar();
    obj += "x";
    EXPECT_EQ(obj.kind, XVariable::KindObject);
    EXPECT_NE(obj.GetPoint(), nullptr);
    ASSERT_EQ(issues_.Count(), 1u);
    EXPECT_TRUE(issues_.Issues()[0].isError);
}

TEST_F(ValueOperatorsTest, CompoundAssignmentOfItems) {
    XVariableItem a = ValueItem(IntVar(6)), b = ValueItem(IntVar(4));
    a += b;
    EXPECT_EQ(a.value->number->IntegerValue(), 10);
    a -= b;
    a *= b;
    a /= b;
    EXPECT_DOUBLE_EQ(a.value->number->GetDouble(), 6.0);
    a ^= b;
    EXPECT_DOUBLE_EQ(a.value->number->GetDouble(), 1296.0);
    EXPECT_EQ(b.value->number->intValue, 4);
    // A value with a formula becomes a formula item and keeps its value.
    XVariableItem v = ValueItem(IntVar(2)), x = FormulaItem("x");
    v += x;
    EXPECT_EQ(v.kind, XVariableItem::KindFormula);
    ASSERT_NE(v.formula, nullptr);
    EXPECT_EQ(TextOf(v.formula), "2 #10 (x)");
    EXPECT_NE(v.value, nullptr);
    // Two formulas combine in place; a formula with a value too.
    XVariableItem f = FormulaItem("a");
    f *= x;
    EXPECT_EQ(TextOf(f.formula), "(a) #12 (x)");
    f ^= b;
    EXPECT_EQ(TextOf(f.formula), "((a) #12 (x)) #15 4");
    EXPECT_EQ(TextOf(x.formula), "x");
    // Kinds that take no part change nothing.
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    XVariableItem six = ValueItem(IntVar(6));
    six += pair;
    EXPECT_EQ(six.value->number->intValue, 6);
}

TEST_F(ValueOperatorsTest, AssignmentRules) {
    // A variable without a number object leaves the target's number.
    XVariable target = IntVar(9), source;
    target = source;
    ASSERT_NE(target.number, nullptr);
    EXPECT_EQ(target.number->intValue, 9);
    // A pair item copies both values; the name stays the target's.
    XVariableItem pair;
    pair.kind = XVariableItem::KindPair;
    pair.value = new XVariable(IntVar(2));
    pair.secondValue = new XVariable(IntVar(10));
    XVariableItem copy;
    copy.SetName("kept");
    copy = pair;
    EXPECT_EQ(copy.kind, XVariableItem::KindPair);
    EXPECT_EQ(copy.value->number->intValue, 2);
    EXPECT_EQ(copy.secondValue->number->intValue, 10);
    EXPECT_STREQ(copy.name, "kept");
    // A formula item becomes a copy; the source keeps its own.
    XVariableItem f = FormulaItem("x + 1"), g;
    g = f;
    ASSERT_NE(g.formula, nullptr);
    EXPECT_NE(g.formula, f.formula);
    EXPECT_EQ(TextOf(g.formula), "x + 1");
    // The int assignment of an item keeps its kind.
    g = int32_t(4);
    EXPECT_EQ(g.kind, XVariableItem::KindFormula);
    EXPECT_EQ(g.value->number->intValue, 4);
    // XNumber assignments by kind.
    XNumber n;
    n = 2.5;
    EXPECT_EQ(n.type, XNumber::TypeDouble);
    n = uint32_t(7);
    EXPECT_EQ(n.subtype, XNumber::SubUInt);
    n.AssignULong(8);
    EXPECT_EQ(n.subtype, XNumber::SubULong);
    n = "12";
    EXPECT_EQ(n.IntegerValue(), 12);
}

// A power that has no real value (a negative base, an exponent that is no
// whole number) or whose value would pass the size limit of a number gives
// no value, for ^ of numbers and of variables and for ^=, on extreme numbers
// of every digit base and on doubles, with the warning that says which; a
// power below every digit kept is 0, and a negative base with a whole
// exponent keeps its value ((-8)^3 = -512).
TEST_F(ValueOperatorsTest, PowersWithoutAValueSayWhy) {
    struct Case {
        const char* base;
        const char* exponent;
        const char* expect;  // null: no value
        NumberIssueCode code;
    } cases[] = {
        {"-4", "0.5", nullptr, NumberIssueCode::Domain},     {"2", "1e5000", nullptr, NumberIssueCode::SizeLimit},
        {"-8", "2.5", nullptr, NumberIssueCode::Domain},     {"2", "-1e5000", "0", NumberIssueCode::NoFallback},
        {"0.5", "1e5000", "0", NumberIssueCode::NoFallback}, {"-8", "3", "-512", NumberIssueCode::NoFallback},
    };
    for (int32_t type = 0; type <= 4; ++type) {
        CurrentExtSettings().TypeNumber = type;
        CurrentExtSettings().DivExact = 20;
        CurrentExtSettings().DigitRightTransform = 60;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.base) + " ^ " + c.exponent + " in digit type " + std::to_string(type));
            std::unique_ptr<ExtremNumber> a(ExtNumberOperation::FromText(c.base, type));
            std::unique_ptr<ExtremNumber> b(ExtNumberOperation::FromText(c.exponent, type));
            XNumber x, y;
            x = *a;
            y = *b;
            issues_.Clear();
            NumPtr r(x ^ y);
            ASSERT_TRUE(r);
            XVariable vx, vy;
            vx.SetNumber(x);
            vy.SetNumber(y);
            VarPtr v(vx ^ vy);
            vx ^= vy;
            if (c.expect) {
                ASSERT_TRUE(r->extNumber);
                std::unique_ptr<ExtremNumber> want(ExtNumberOperation::FromText(c.expect, type));
                EXPECT_EQ(ExtNumberOperation::Compare(r->extNumber, want.get()), 1);
                EXPECT_EQ(issues_.Count(), 0u);
                continue;
            }
            EXPECT_TRUE(r->HasNoValue());
            EXPECT_EQ(v->kind, XVariable::KindNumber);
            EXPECT_EQ(v->number, nullptr);
            EXPECT_EQ(vx.number, nullptr);
            ASSERT_EQ(issues_.Count(), 3u);
            for (const NumberIssue& i : issues_.Issues()) {
                EXPECT_EQ(i.code, c.code);
                EXPECT_EQ(i.operation, "^");
            }
        }
    }
    // Doubles: (-4.0)^0.5 has no real value (the C library's pow gives NaN).
    issues_.Clear();
    XNumber d = XNumber::MakeDouble(-4.0), h = XNumber::MakeDouble(0.5);
    NumPtr r(d ^ h);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->HasNoValue());
    ASSERT_EQ(issues_.Count(), 1u);
    EXPECT_EQ(issues_.Issues()[0].code, NumberIssueCode::Domain);
    EXPECT_EQ(issues_.Issues()[0].text, IssueText::NegativeNoRealValue);
}

// A power of machine numbers past the range of doubles falls back to an
// extreme number, as a product past it does (2 ^ 2000 and 2.0 ^ 2000 were
// inf, while pow gave the number), or gives no value where that would pass
// the size limit; one inside the range stays a double. Expected values from
// Python's integers.
TEST_F(ValueOperatorsTest, PowersPastTheRangeOfDoublesFallBackToExtremeNumbers) {
    struct Case {
        XNumber base, exponent;
        const char* expect;  // null: no value
    } cases[] = {
        {XNumber::MakeInt(XNumber::SubInt, 10), XNumber::MakeInt(XNumber::SubInt, 400), "1e400"},
        {XNumber::MakeDouble(10.0), XNumber::MakeInt(XNumber::SubInt, 309), "1e309"},
        {XNumber::MakeDouble(-10.0), XNumber::MakeDouble(401.0), "-1e401"},
        {XNumber::MakeInt(XNumber::SubInt, 2), XNumber::MakeInt(XNumber::SubInt, 1100),
         "13582985290493858492773514283592667786034938469317445497485196697278130927542418487205392083207560592298578262"
         "95384738347503872554323492997115554834280062872188576349940639033178286414416468073076683716052622317651279843"
         "5772129956553355286032203080380775759732320198985094884004069116123084147875437183658467465148948790552744165376"},
        {XNumber::MakeDouble(-2.0), XNumber::MakeDouble(1e20), nullptr},
    };
    CurrentExtSettings().TypeNumber = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.base.GetDouble());
        SCOPED_TRACE(c.exponent.GetDouble());
        issues_.Clear();
        NumPtr r(c.base ^ c.exponent);
        ASSERT_TRUE(r);
        if (!c.expect) {
            EXPECT_TRUE(r->HasNoValue());
            ASSERT_EQ(issues_.Count(), 1u);
            EXPECT_EQ(issues_.Issues()[0].code, NumberIssueCode::SizeLimit);
            continue;
        }
        ASSERT_EQ(r->type, XNumber::TypeExtNumber);
        ASSERT_TRUE(r->extNumber);
        std::unique_ptr<ExtremNumber> want(ExtNumberOperation::FromText(c.expect, 0));
        EXPECT_EQ(ExtNumberOperation::Compare(r->extNumber, want.get()), 1) << r->GetText(true, true, 0);
        EXPECT_EQ(issues_.Count(), 0u);
    }
    // 2.0 ^ 1023 lies inside the range: a double.
    XNumber two = XNumber::MakeDouble(2.0), e = XNumber::MakeInt(XNumber::SubInt, 1023);
    NumPtr inside(two ^ e);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->type, XNumber::TypeDouble);
    EXPECT_EQ(inside->GetDouble(), 8.98846567431158e307);
}
