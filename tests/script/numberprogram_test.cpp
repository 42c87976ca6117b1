// Number programs: a warm statement gives exactly the numbers the
// evaluator's general path gives (the plain run on ints and doubles and the
// run on numeric values alike), and its variables, found once, follow the
// tables when they change.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/numberprogram.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "test_support.h"

namespace {

using ItemPtr = std::unique_ptr<XVariableItem>;
using tv::script::NumberProgram;
using tv::script::PlainNumber;

class NumberProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        tvtest::StartTestEngine();
        savedExtreme_ = GetNumberOptions().EnableExtNumber;
    }
    void TearDown() override {
        GetNumberOptions().EnableExtNumber = savedExtreme_;
        ShutdownEngine();
    }

    // Every field of a number (the stale slots too) and its byte form.
    static std::string Fields(const XNumber& n) {
        std::ostringstream out;
        uint64_t bits = 0;
        std::memcpy(&bits, &n.doubleValue, sizeof bits);
        out << n.type << '/' << n.subtype << ' ' << n.intValue << ' ' << n.uintValue << ' ' << n.longValue << ' '
            << n.ulongValue << ' ' << n.int64Value << ' ' << n.uint64Value << ' ' << std::hex << bits << std::dec << ' '
            << int(n.builtinConstant) << int(n.reservedFlag) << " [" << n.GetText(true) << "]";
        return out.str();
    }
    static std::string Fields(const XVariableItem* item) {
        if (!item) return "<no value>";
        if (item->kind != XVariableItem::KindValue || !item->value || !item->value->number)
            return "<kind " + std::to_string(item->kind) + ">";
        return Fields(*item->value->number);
    }
    static void Set(VariableList& list, const char* name, const char* number) {
        XNumber n;
        n = number;
        XVariable v;
        v.SetNumber(n);
        XVariableItem item;
        item.SetValue(new XVariable(v));
        if (list.FindItem(name, true))
            list.SetItem(name, item);
        else
            list.AddItem(name, &item);
    }
    static std::string Stored(VariableList& list, const char* name) { return Fields(list.FindItem(name, true)); }

    bool savedExtreme_ = false;
};

// The first evaluation of a statement goes the general way (no program
// yet); the second runs its program. Both must leave the same value, the
// same stored number (every slot) and the same warnings; the plain column
// says whether the program runs on plain numbers for those operands.
TEST_F(NumberProgramTest, WarmStatementsGiveTheGeneralPathsNumbers) {
    struct Case {
        const char* formula;
        const char* a;
        const char* b;
        bool extreme;  // extreme numbers on (the overflow rules apply)
        bool plain;
    };
    const Case cases[] = {
        {"r = a + b", "2", "3", true, true},
        {"r = a + b", "2147483647", "1", true, false},  // widens to 64 bits
        {"r = a + b", "2147483647", "1", false, true},  // wraps
        {"r = a - b", "-2147483647", "1", true, false},
        {"r = a - b", "-2147483647", "1", false, true},
        {"r = a - b", "-2147483648", "0", true, false},  // the rules let it pass; the general path decides
        {"r = a * b", "46341", "46341", true, false},
        {"r = a * b", "46341", "46341", false, true},
        {"r = a * b", "-46340", "46340", true, true},
        {"r = a / b", "7", "2", true, true},
        {"r = a / b", "7", "0", true, false},
        {"r = a / b", "7", "0", false, false},
        {"r = a % b", "-7", "3", true, true},
        {"r = a % b", "7", "0", false, false},  // a warning: remainder by zero
        {"r = a + b", "1.5", "2", true, true},
        {"r = a * b", "1e300", "1e10", true, false},  // beyond the double range: extreme
        {"r = a * b", "1e300", "1e10", false, true},  // inf
        {"r = a / b", "1e-300", "1e10", true, false},
        {"r = a / b", "1e-300", "1e10", false, true},
        {"r = a / b", "1.5", "0", false, true},
        {"r = a % b", "5.5", "2", true, true},
        {"r = (a - a) / (b - b) != 1", "1.5", "2.5", false, true},  // NaN != 1
        {"r = (a - a) / (b - b) == (a - a) / (b - b)", "1.5", "2.5", false, true},
        {"r = a < b", "2", "2.5", true, true},
        {"r = a >= b", "2", "2", true, true},
        {"r = a == b", "0.1", "0.1", true, true},
        {"r = -a + b", "-2147483648", "1", true, false},  // the negation widens
        {"r = -a + b", "-2147483648", "1", false, true},
        {"r = -(a + b)", "3", "4.5", true, true},
        {"r = -a", "3", "4", true, false},  // a copy of a read number: the general path
        {"r = a - b * 2 < a / b", "5", "2", true, true},
        {"a - b * 2 < a / b", "5", "2", true, true},
        {"r = (a + b) * (a - b) - a / b % 2", "9", "4", true, true},
        {"r = ((a)) + -(b) - -b", "9", "4", true, true},
        {"r = r + 1.0 / a / b", "3", "7", true, true},
        {"r = 2 - a * -(b) <= 1000000", "5", "2", true, true},
        {"r = a ^ b", "2", "10", true, false},  // powers stay with the numeric values
    };
    EvalEnvironment& env = tvtest::TestEnvironment();
    CalcErrorList& errors = EngineCalcErrors();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " with a = " + c.a + ", b = " + c.b +
                     (c.extreme ? ", extreme on" : ", extreme off"));
        GetNumberOptions().EnableExtNumber = c.extreme;
        VariableList& globals = env.Globals();
        Set(globals, "a", c.a);
        Set(globals, "b", c.b);
        Set(globals, "r", "0");
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(c.formula, &env));

        // Each evaluation starts without errors (an error stops the next
        // one's operators) and leaves the same errors and warnings.
        auto clear = [&errors]() {
            errors.ClearErrors();
            errors.ClearWarnings();
        };
        clear();
        ItemPtr general(tvtest::Evaluate(f));
        const std::string storedGeneral = Stored(globals, "r");
        const int32_t errorsGeneral = errors.ErrorCount();
        const size_t warningsGeneral = errors.WarningCount();
        clear();
        Set(globals, "r", "0");
        ItemPtr warm(tvtest::Evaluate(f));
        EXPECT_EQ(Fields(warm.get()), Fields(general.get()));
        EXPECT_EQ(Stored(globals, "r"), storedGeneral);
        EXPECT_EQ(errors.ErrorCount(), errorsGeneral);
        EXPECT_EQ(errors.WarningCount(), warningsGeneral);
        clear();

        const NumberProgram* program = NumberProgram::Existing(*f.elements);
        ASSERT_NE(program, nullptr);
        // The plain run, with its checks and with the checks made by the
        // caller (a statement of a script).
        ASSERT_TRUE(NumberProgram::PlainRunAllowed(env));
        for (const bool checked : {false, true}) {
            Set(globals, "r", "0");
            PlainNumber value{};
            EXPECT_EQ(checked ? program->RunPlainChecked(env, f, value) : program->RunPlain(env, f, value), c.plain);
            if (c.plain) {
                EXPECT_EQ(Stored(globals, "r"), storedGeneral);
            }
        }
    }
}

// Two values the reducer meets (a call's result and another operand) take
// the plain way exactly where CalcFunc makes the same item of them: every
// slot of the number, and no error or warning that CalcFunc would give.
TEST_F(NumberProgramTest, PlainOperandsOfTheReducerGiveCalcFuncsItem) {
    struct Case {
        const char* a;
        const char* b;
        int32_t code;
        bool extreme;
        bool plain;
    };
    const Case cases[] = {
        {"2", "3", OpPlus, true, true},
        {"2147483647", "1", OpPlus, true, false},  // widens to 64 bits
        {"2147483647", "1", OpPlus, false, true},  // wraps
        {"-2147483647", "2", OpMinus, true, false},
        {"46341", "46341", OpMultiply, false, true},
        {"7", "2", OpDivide, true, true},
        {"7", "0", OpDivide, true, false},
        {"7", "0", OpModulo, false, false},  // a warning: remainder by zero
        {"-7", "3", OpModulo, true, true},
        {"1.5", "2", OpMinus, true, true},
        {"1e300", "1e10", OpMultiply, true, false},  // beyond the double range: extreme
        {"1e300", "1e10", OpMultiply, false, true},
        {"2", "2.5", OpLess, true, true},
        {"0.1", "0.1", OpEqual, true, true},
        {"3", "3.5", OpGreaterEqual, false, true},
        {"2", "10", OpPower, true, false},  // powers stay with the numeric values
        {"2", "3", OpAnd, true, false},
        {"12345678901234567890", "1", OpPlus, true, false},  // an extreme operand
    };
    EvalEnvironment& env = tvtest::TestEnvironment();
    CalcErrorList& errors = EngineCalcErrors();
    auto item = [](const char* number) {
        XNumber n;
        n = number;
        auto* v = new XVariable();
        v->SetNumber(n);
        auto made = std::make_unique<XVariableItem>();
        made->SetValue(v);
        return made;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " op " + std::to_string(c.code) + " " + c.b +
                     (c.extreme ? ", extreme on" : ", extreme off"));
        GetNumberOptions().EnableExtNumber = c.extreme;
        ItemPtr a = item(c.a);
        ItemPtr b = item(c.b);
        EquationItem f;
        f.line = 3;
        errors.ClearErrors();
        errors.ClearWarnings();
        ItemPtr general(f.CalcFunc(env, a.get(), b.get(), c.code));
        const int32_t errorsGeneral = errors.ErrorCount();
        const size_t warningsGeneral = errors.WarningCount();
        errors.ClearErrors();
        errors.ClearWarnings();
        PlainNumber value{};
        const bool ran = tv::script::PlainOperation(env, f, *a, *b, c.code, value);
        EXPECT_EQ(ran, c.plain);
        if (ran) {
            // The item made of it, and an operand's item taking it in place.
            ItemPtr plain = tv::script::PlainNumberItem(value);
            a->SetName("x");
            ASSERT_TRUE(tv::script::IsPlainNumberItem(*a));
            a->SetName(nullptr);
            tv::script::SetPlainNumber(*a, value);
            EXPECT_EQ(Fields(a.get()), Fields(general.get()));
            EXPECT_EQ(Fields(plain.get()), Fields(general.get()));
            EXPECT_TRUE(tv::script::IsPlainNumberItem(*plain));
            EXPECT_EQ(errorsGeneral, 0);
            EXPECT_EQ(warningsGeneral, 0u);
        }
        EXPECT_EQ(errors.ErrorCount(), 0);
        EXPECT_EQ(errors.WarningCount(), 0u);
    }
    errors.ClearErrors();
    errors.ClearWarnings();
}

// Variables found once stay right when the tables change under the
// statement: a name that a table searched earlier gains, a variable of
// another kind, a new table of top-level variables, a call frame.
TEST_F(NumberProgramTest, VariablesFollowTheTablesAsTheyChange) {
    VariableList fixed;
    EvalEnvironment::Setup setup;
    setup.fixed = &fixed;
    setup.running = true;
    EvalEnvironment env(setup);
    Set(env.Globals(), "x", "1");
    EquationItem f;
    ASSERT_TRUE(f.LoadFormula("y = x * 2 + 1", &env));
    auto run = [&]() {
        env.TakeSettings();
        return ItemPtr(f.CalcEquation(env));
    };
    auto y = [&](VariableList& list) {
        const XVariableItem* item = list.FindItem("y", true);
        return item && item->value && item->value->number ? item->value->number->GetDouble() : -1.0;
    };
    run();
    run();  // warm: the program has found x and y
    EXPECT_EQ(y(env.Globals()), 3);
    Set(env.Globals(), "x", "2.5");  // the same item, another type
    run();
    EXPECT_EQ(y(env.Globals()), 6);

    // The fixed table is searched first: its x is read from now on (the
    // assignment still goes to the top-level table).
    Set(fixed, "x", "10");
    run();
    EXPECT_EQ(y(env.Globals()), 21);
    EXPECT_EQ(fixed.FindItem("y", true), nullptr);

    // A variable that holds text: the evaluator's general way (a text and
    // a number make no number, and no error).
    XVariable text;
    text.SetString("abc");
    XVariableItem textItem;
    textItem.SetValue(new XVariable(text));
    fixed.SetItem("x", textItem);
    ItemPtr r = run();
    EquationItem fresh;
    ASSERT_TRUE(fresh.LoadFormula("y = x * 2 + 1", &env));
    ItemPtr expected(fresh.CalcEquation(env));
    EXPECT_EQ(Fields(r.get()), Fields(expected.get()));

    // A new top-level table: the old items are gone, the new ones are read.
    fixed.Clear();
    env.ResetGlobals();
    Set(env.Globals(), "x", "4");
    run();
    EXPECT_EQ(y(env.Globals()), 9);

    // In a call frame the frame's tables are read and written.
    FunctionFrame frame;
    Set(frame.parameters, "x", "100");
    env.Frames().push_back(&frame);
    run();
    run();
    EXPECT_EQ(y(frame.locals), 201);
    EXPECT_EQ(y(env.Globals()), 9);
    env.Frames().pop_back();
    Set(env.Globals(), "x", "5");
    run();
    EXPECT_EQ(y(env.Globals()), 11);
}

// Programs at the limits of what they hold (the variables read, the values
// held at once) give the numbers Python gives, on plain numbers and, with
// one operand an extreme number, on the general run's steps; one past a
// limit the list stays with the evaluator.
TEST_F(NumberProgramTest, ProgramsAtTheirLimitsGiveTheReferencesNumbers) {
    // "r = 1*a1 + 2*a2 + ... + n*an" (a_i = i); and two groups of
    // "d + f * (" (two values held each) around six of "a == b < c + d * ("
    // (four each) around an innermost list holding four or five: 32 or 33
    // values at once (a = 1, b = 2, c = 3, d = 5, f = 7).
    auto sumOf = [](int n) {
        std::string f = "r = a1";
        for (int i = 2; i <= n; ++i) f += " + " + std::to_string(i) + " * a" + std::to_string(i);
        return f;
    };
    auto nested = [](const std::string& inner) {
        std::string f = inner;
        for (int i = 0; i < 6; ++i) f = "a == b < c + d * (" + f + ")";
        for (int i = 0; i < 2; ++i) f = "d + f * (" + f + ")";
        return "r = " + f;
    };
    struct Case {
        std::string formula;
        int variables;       // a1 ... an hold 1 ... n; 0: a, b, c, d, f
        bool program;        // the list gets a program
        const char* plain;   // r, as Python computes it
        const char* extreme; // r with the last variable 10^20
    };
    const Case cases[] = {
        {sumOf(16), 16, true, "1496", "1600000000000000001240"},
        {sumOf(17), 17, false, "1785", "1700000000000000001496"},
        {nested("a == b < c + d"), 0, true, "89", "800000000000000000049"},
        {nested("a == b < c + d * f"), 0, false, "89", "800000000000000000049"},
    };
    EvalEnvironment& env = tvtest::TestEnvironment();
    GetNumberOptions().EnableExtNumber = true;
    VariableList& globals = env.Globals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        std::vector<std::string> names;
        if (c.variables > 0) {
            for (int i = 1; i <= c.variables; ++i) names.push_back("a" + std::to_string(i));
        } else {
            names = {"a", "b", "c", "d", "f"};
        }
        const char* values[] = {"1", "2", "3", "5", "7"};
        for (size_t i = 0; i < names.size(); ++i)
            Set(globals, names[i].c_str(), c.variables > 0 ? std::to_string(i + 1).c_str() : values[i]);
        const std::string last = c.variables > 0 ? names.back() : "d";
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(c.formula.c_str(), &env));
        for (const bool big : {false, true}) {
            if (big) Set(globals, last.c_str(), "100000000000000000000");
            for (int round = 0; round < 3; ++round) {
                ItemPtr r(tvtest::Evaluate(f));
                ASSERT_TRUE(r && r->value && r->value->number);
                EXPECT_EQ(r->value->number->GetText(true), big ? c.extreme : c.plain) << "round " << round;
                EXPECT_EQ(globals.FindItem("r", true)->value->number->GetText(true), big ? c.extreme : c.plain);
            }
            EXPECT_EQ(NumberProgram::Existing(*f.elements) != nullptr, c.program);
        }
    }
}

// A program released while environments still remember where its
// variables were (a reloaded formula): the program made in its place, at
// the same address or not, finds its own variables in each environment.
TEST_F(NumberProgramTest, AProgramMadeWhereAReleasedOneWasFindsItsOwnVariables) {
    EvalEnvironment::Setup setup;
    setup.running = true;
    EvalEnvironment first(setup);
    EvalEnvironment second(setup);
    struct Step {
        const char* formula;
        const char* x;
        const char* z;
        double first;   // y in the first environment
        double second;  // y in the second (x and z there are 10 times the first's)
    };
    const Step steps[] = {
        {"y = x * 2 + 1", "3", "4", 7, 61},
        {"y = z - x", "3", "4", 1, 10},
        {"y = x * 2 + 1", "5", "4", 11, 101},
        {"y = z * z - x", "5", "4", 11, 1550},
    };
    EquationItem f;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.formula);
        // The formula loaded anew: its program is released, the next made.
        ASSERT_TRUE(f.LoadFormula(s.formula, &first));
        for (int round = 0; round < 3; ++round) {
            for (EvalEnvironment* env : {&first, &second}) {
                const bool other = env == &second;
                Set(env->Globals(), "x", other ? std::to_string(std::stoi(s.x) * 10).c_str() : s.x);
                Set(env->Globals(), "z", other ? std::to_string(std::stoi(s.z) * 10).c_str() : s.z);
                env->TakeSettings();
                ItemPtr r(f.CalcEquation(*env));
                const XVariableItem* y = env->Globals().FindItem("y", true);
                ASSERT_TRUE(y && y->value && y->value->number);
                EXPECT_EQ(y->value->number->GetDouble(), other ? s.second : s.first) << "round " << round;
            }
        }
        EXPECT_NE(NumberProgram::Existing(*f.elements), nullptr);
    }
}

}  // namespace

// Two machine integers of other subtypes that the reducer meets (a
// variable and a call's unsigned result, either way round) give the number
// the numeric values' operator gives, every slot, stored and returned, in
// and past the range the overflow rules let pass, with extreme numbers on
// and off.
TEST_F(NumberProgramTest, MachineIntegersOfEverySubtypeWithACallsResult) {
    EvalEnvironment& env = tvtest::TestEnvironment();
    CalcErrorList& errors = EngineCalcErrors();
    VariableList& globals = env.Globals();
    const char* call = "strpos(\"ab-c\", \"-\", 1)";
    struct Operand {
        int subtype;
        int64_t value;
    };
    const Operand operands[] = {
        {XNumber::SubInt, 2147483647},    {XNumber::SubInt, -2147483647 - 1}, {XNumber::SubUInt, 4294967295},
        {XNumber::SubUInt, 0},            {XNumber::SubLong, -1},             {XNumber::SubULong, 4294967295},
        {XNumber::SubInt64, INT64_MAX},   {XNumber::SubInt64, INT64_MIN},     {XNumber::SubInt64, -5},
        {XNumber::SubUInt64, -1},         {XNumber::SubUInt64, 1},
    };
    const char* ops[] = {"+", "-", "*", "/", "%"};
    const double codes[] = {kOpAdd, kOpSubtract, kOpMultiply, kOpDivide, kOpRemainder};
    for (const bool extreme : {true, false}) {
        GetNumberOptions().EnableExtNumber = extreme;
        // The call's own number.
        EquationItem read;
        ASSERT_TRUE(read.LoadFormula((std::string("p = ") + call).c_str(), &env));
        ItemPtr p(tvtest::Evaluate(read));
        ASSERT_TRUE(p && p->value && p->value->number);
        const XNumber position = *p->value->number;
        ASSERT_EQ(position.type, XNumber::TypeInt);
        for (const Operand& o : operands) {
            const XNumber a = XNumber::MakeInt(o.subtype, o.value);
            XVariable v;
            v.SetNumber(a);
            XVariableItem item;
            item.SetValue(new XVariable(v));
            if (globals.FindItem("a", true))
                globals.SetItem("a", item);
            else
                globals.AddItem("a", &item);
            for (int i = 0; i < 5; ++i) {
                for (const bool callFirst : {false, true}) {
                    // (A division by zero is the evaluator's own run error.)
                    if (callFirst && i >= 3 && o.value == 0) continue;
                    const std::string formula = callFirst ? std::string("r = ") + call + " " + ops[i] + " a"
                                                          : std::string("r = a ") + ops[i] + " " + call;
                    SCOPED_TRACE(formula + " with a = " + a.GetText(true) + " of subtype " +
                                 std::to_string(o.subtype) + (extreme ? ", extreme on" : ", extreme off"));
                    std::unique_ptr<XNumber> want(callFirst ? XNumber::Calculate(position, a, codes[i])
                                                            : XNumber::Calculate(a, position, codes[i]));
                    errors.ClearErrors();
                    errors.ClearWarnings();
                    EquationItem f;
                    ASSERT_TRUE(f.LoadFormula(formula.c_str(), &env));
                    for (int round = 0; round < 2; ++round) {
                        ItemPtr got(tvtest::Evaluate(f));
                        EXPECT_EQ(Fields(got.get()), Fields(*want));
                        EXPECT_EQ(Stored(globals, "r"), Fields(*want));
                    }
                    EXPECT_EQ(errors.ErrorCount(), 0);
                }
            }
        }
    }
    errors.ClearErrors();
    errors.ClearWarnings();
}
