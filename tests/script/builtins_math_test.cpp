// The built-in dispatcher frame and the mathematical built-ins 1-56: the
// name-to-id mapping, argument counts and kinds, the undefined number, list
// arguments (each evaluated once), the stop flag, concurrent calls; the
// values of formulas over a range (serial and pooled alike) and the
// library's test settings. Expected numbers come from Python's math and
// mpmath (50 digits), written out below.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/builtinregistry.h"
#include "formula/calcvalues.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "funclib/builtintable.h"
#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/coordmatrix.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/paths.h"
#include "script/scriptlibrary.h"
#include "script/testsettings.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// pi and e to 74 digits (mpmath).
constexpr const char* kPiText = "3.14159265358979323846264338327950288419716939937510582097494459230781640629";
constexpr const char* kEText = "2.71828182845904523536028747135266249775724709369995957496696762772407663035";

// The engine started on a program folder of its own (pi and e to 74
// digits, six primes; a pool of four threads), with a fresh global table
// and the run's error list.
class Builtins : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program.path() / "Data" / "simplenums");
        tvtest::WriteFileBytes(program.path() / "Data" / "pi.txt", kPiText);
        tvtest::WriteFileBytes(program.path() / "Data" / "eln.txt", kEText);
        tvtest::WriteFileBytes(program.path() / "Data" / "simplenums" / "primes.txt", "2\n3\n5\n7\n11\n13\n");
        EngineConfig config = tvtest::TestEngineConfig();
        config.programFolder = program.path();
        config.adjustOptions = [](OptionsContainer& o) {
            o.PiCount = 60;
            o.ExpCount = 60;
            o.simplenum = "primes.txt";
            o.TypeNumber = 0;
            o.EnableExtNumber = false;
            o.UsingThreads = true;
            o.AllThreadsCount = 4;
            o.IsFuncThreads = 1;
            o.FuncThreads = 4;
        };
        tvtest::StartTestEngine(config);
        lib = g_pXFuncLib;
        GetNumberOptions().EnableExtNumber = false;
        lib->libOptions.RadExact = 20;
        lib->libOptions.LogExact = 20;
    }
    void TearDown() override {
        ShutdownEngine();
        GetNumberOptions().EnableExtNumber = false;
    }

    std::unique_ptr<XVariableItem> Eval(const std::string& text) {
        auto f = std::make_unique<EquationItem>();
        EXPECT_TRUE(f->LoadFormula(text.c_str(), &tvtest::TestEnvironment())) << text;
        return std::unique_ptr<XVariableItem>(f->CalcEquation(tvtest::CurrentEnvironment()));
    }
    static bool IsUndefined(const XVariableItem* item) {
        return item && item->kind == XVariableItem::KindValue && item->value &&
               item->value->kind == XVariable::KindNumber && !item->value->number;
    }
    static double DoubleOf(const XVariableItem* item) {
        const XNumber* n = BuiltinCall::NumberOf(item);
        return n ? n->GetDouble() : -12345.678;
    }
    static std::string TextOf(const XVariableItem* item) {
        const XNumber* n = BuiltinCall::NumberOf(item);
        return n ? n->GetText(true) : "<none>";
    }
    std::string Global(const char* name) {
        std::unique_ptr<XVariable> v(tvtest::TestEnvironment().Globals().FindVariable(name));
        return v ? v->GetText() : "<unset>";
    }

    tvtest::TempDir program;
    XFuncLib* lib = nullptr;
    CalcErrorList& errors = EngineCalcErrors();
};

// Argument elements that are constants.
std::unique_ptr<EquationBlock> Constants(const std::vector<XVariable>& values) {
    auto block = std::make_unique<EquationBlock>();
    for (const XVariable& v : values) {
        auto e = std::make_unique<EquationElementItem>();
        e->kind = EquationElementItem::KindConstant;
        e->value = std::make_unique<XVariableItem>();
        e->value->SetValue(new XVariable(v));
        block->Add(std::move(e));
    }
    return block;
}

XVariable Num(double d) {
    XVariable v;
    v.SetNumber(XNumber::MakeDouble(d));
    return v;
}

XVariable Int(int32_t i) {
    XVariable v;
    v.SetNumber(XNumber::MakeInt(XNumber::SubInt, i));
    return v;
}

XVariable Text(const char* t) {
    XVariable v;
    v.SetString(t);
    return v;
}

}  // namespace

TEST(BuiltinIds, EveryTableNameAndTheWindowBuiltins) {
    for (const BuiltinSpec& s : BuiltinSpecs()) EXPECT_EQ(ExecutionTypesClass::GetFunctionId(s.name), s.id) << s.name;
    const std::pair<const char*, int32_t> extra[] = {
        {"showwindow", 92}, {"hidewindow", 93}, {"createwindow", 94}, {"creategraphwindow", 95},
        {"getwindowid", 99}, {"iswindow", 100}, {"updatewindow", 101},
    };
    for (const auto& [name, id] : extra) EXPECT_EQ(ExecutionTypesClass::GetFunctionId(name), id) << name;
    for (const char* name : {"pi", "e", "Sin", "sin ", "", "nosuch", "color_Red"})
        EXPECT_EQ(ExecutionTypesClass::GetFunctionId(name), 0) << name;
}

TEST_F(Builtins, FrameGivesTheUndefinedNumberForWrongCallsAndIds) {
    EquationItem formula;
    ExecutionTypesClass& x = BuiltinDispatcher();
    struct Case {
        int32_t id;
        std::vector<XVariable> args;
    };
    const Case cases[] = {
        {1, {Int(8)}},                 // log needs two
        {29, {Int(1), Int(2)}},        // sin needs one
        {20, {Int(7), Int(3), Int(3)}},  // arphd needs four
        {29, {Text("1")}},             // a text is no number
        {0, {Int(1)}},                 // ids outside 1..155
        {156, {Int(1)}},
        {-7, {}},
        {92, {}},                      // window built-in: no handler here
    };
    for (const Case& c : cases) {
        auto args = Constants(c.args);
        std::unique_ptr<XVariableItem> r(x.Execute(tvtest::CurrentEnvironment(), formula, args.get(), c.id));
        EXPECT_TRUE(IsUndefined(r.get())) << "id " << c.id;
    }
    // No arguments at all, and a null argument list.
    std::unique_ptr<XVariableItem> r(x.Execute(tvtest::CurrentEnvironment(), formula, nullptr, 30));
    EXPECT_TRUE(IsUndefined(r.get()));
    EXPECT_EQ(errors.ErrorCount(), 0);
    // A good call through the same frame.
    auto args = Constants({Num(1.0)});
    r.reset(x.Execute(tvtest::CurrentEnvironment(), formula, args.get(), 30));
    EXPECT_DOUBLE_EQ(DoubleOf(r.get()), 0.5403023058681398);
}

TEST_F(Builtins, DoubleValuesAgainstPythonMath) {
    struct Case {
        const char* formula;
        double expected;
    };
    const Case cases[] = {
        {"ln(10)", 2.302585092994046},
        {"log(8,2)", 3.0},
        {"lg(100)", 2.0},
        {"log(10,3)", 2.095903274289385},
        {"sin(90)", 0.8939966636005579},  // radians
        {"cos(1)", 0.5403023058681398},
        {"tan(1)", 1.5574077246549023},
        {"cotan(1)", 0.6420926159343306},
        {"sec(1)", 1.8508157176809255},
        {"cosec(1)", 1.1883951057781212},
        {"arcsin(0.5)", 0.5235987755982989},
        {"arccos(0.5)", 1.0471975511965979},
        {"arctan(1)", 0.7853981633974483},
        {"arccotan(2)", 0.4636476090008061},
        {"arcsec(2)", 1.0471975511965979},
        {"arccosec(2)", 0.5235987755982989},
        {"sinh(1)", 1.1752011936438014},
        {"cosh(1)", 1.5430806348152437},
        {"tanh(1)", 0.7615941559557649},
        {"cotanh(1)", 1.3130352854993315},
        {"sech(1)", 0.6480542736638855},
        {"cosech(1)", 0.8509181282393216},
        {"arcsinh(1)", 0.881373587019543},
        {"arccosh(2)", 1.3169578969248166},
        {"arctanh(0.5)", 0.5493061443340548},
        {"arccotanh(2)", 0.5493061443340548},
        {"arcsech(0.5)", 1.3169578969248166},
        {"arccosech(2)", 0.48121182505960347},
        {"rad(2,2)", 1.4142135623730951},
        {"rad(27,3)", 3.0},
        {"exp(1)", 2.718281828459045},
        {"exp(2)", 7.3890560989306495},
        {"gmid(2,8)", 4.0},
        {"median(3,4,5)", 2.5},  // median onto side 5 of the 3-4-5 triangle
        {"geod(7,2)", 3.5},
        {"arphd(7,3,3,1)", 2.0},
        {"mod(17,5)", 2.0},
        {"round(3.14159,2.9)", 3.14},  // 2.9 digits truncate to 2
        {"round(-2.5,0)", -3.0},
        {"round(2.7,0)", 3.0},
        {"mid(2,4)", 3.0},
        {"summall(1,2,3.5)", 6.5},
        {"summall(1,2,3,4,5,6,7,8,9,10,11,12)", 78.0},  // more arguments than the frame's six slots
        {"multiall(2,3,4)", 24.0},
        {"factorial(10)", 3628800.0},
        {"factorialdbl(7)", 105.0},
        {"factorialmulti(10,3)", 280.0},
        {"factorialsuper(4)", 1152.0},  // 4 * 1! * 2! * 3! * 4!
        {"countcombin(10,3)", 120.0},
        {"arrangement(10,3)", 720.0},
        {"nod(12,18)", 6.0},
        {"noc(4,6,10)", 60.0},
        {"multinom(5,2,3)", 10.0},  // 5! / (2! 3!)
        {"multinom(4,2,2)", 6.0},
        {"multinom(5,2,2)", 0.0},  // 2 + 2 is not 5
        {"tetration(2,3)", 16.0},
        {"arphn(2,3,5)", 14.0},   // 2 + 4 * 3
        {"arphsum(1,10,10)", 55.0},
        {"geonum(2,3,4)", 54.0},  // 2 * 3^3
        {"geosum(1,16,2)", 15.0},
        {"min(3,5)", 3.0},
        {"max(3,5)", 5.0},
    };
    for (const Case& c : cases) {
        auto r = Eval(c.formula);
        ASSERT_TRUE(BuiltinCall::NumberOf(r.get())) << c.formula;
        const double v = DoubleOf(r.get());
        EXPECT_NEAR(v, c.expected, std::abs(c.expected) * 4e-16 + 1e-300) << c.formula;
    }
    EXPECT_EQ(errors.ErrorCount(), 0);
}

TEST_F(Builtins, UndefinedCasesOfTheMathematicalBuiltins) {
    for (const char* f : {"ln(0)", "ln(-1)", "lg(0)", "lg(-100)", "log(0,2)", "log(8,0)", "log(8,-2)", "log(-8,2)",
                          "arphd(7,3,0,1)", "arphd(7,3,3,-1)", "sin(\"a\")", "summall(1,\"a\",3)",
                          "multiall(2,\"a\",3)", "noc(4,\"x\")", "factorialmulti(5,0)"}) {
        auto r = Eval(f);
        EXPECT_TRUE(IsUndefined(r.get())) << f << " gave " << (r ? r->GetText() : "null");
    }
    // The bad-argument mark belongs to its call only.
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("multiall(2,3)").get()), 6.0);
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("mid(2,4)").get()), 3.0);
}

TEST_F(Builtins, MinMaxOfEqualNumbersCopyTheFirst) {
    for (const char* f : {"min(2,2.0)", "max(2,2.0)"}) {
        auto r = Eval(f);
        const XNumber* n = BuiltinCall::NumberOf(r.get());
        ASSERT_TRUE(n) << f;
        EXPECT_EQ(n->type, XNumber::TypeInt) << f;
        EXPECT_EQ(n->GetInt(), 2) << f;
    }
    auto r = Eval("max(2.5,2)");
    EXPECT_EQ(BuiltinCall::NumberOf(r.get())->type, XNumber::TypeDouble);
}

TEST_F(Builtins, EmptyListGivesANewZero) {
    auto r = Eval("mid()");
    const XNumber* n = BuiltinCall::NumberOf(r.get());
    ASSERT_TRUE(n);
    EXPECT_NE(n, g_XNumberZero);
    EXPECT_EQ(n->GetText(), "0");
    r.reset();
    EXPECT_EQ(g_XNumberZero->GetText(), "0");  // the shared zero outlived the result
    EXPECT_EQ(DoubleOf(Eval("summall()").get()), 0.0);
}

TEST_F(Builtins, ListArgumentsAreEvaluatedOnce) {
    ASSERT_TRUE(Eval("x = 0"));
    // Each argument once: x is incremented once and the sum is 1 + 5.
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("summall(x = x + 1, 5)").get()), 6.0);
    EXPECT_EQ(Global("x"), "1");
    EXPECT_DOUBLE_EQ(DoubleOf(Eval("multiall(x = x + 1, x = x + 1)").get()), 6.0);  // 2 * 3
    EXPECT_EQ(Global("x"), "3");
    // Arguments after the first bad one are not evaluated.
    EXPECT_TRUE(IsUndefined(Eval("summall(1, \"t\", x = x + 1)").get()));
    EXPECT_EQ(Global("x"), "3");
}

TEST_F(Builtins, EnableExtNumberSwitchesTheModeByTruncatedValue) {
    EXPECT_TRUE(IsUndefined(Eval("enable_extnumber(2)").get()));
    EXPECT_TRUE(AppOptions().EnableExtNumber);
    EXPECT_TRUE(GetNumberOptions().EnableExtNumber);
    EXPECT_TRUE(IsUndefined(Eval("enable_extnumber(0.9)").get()));
    EXPECT_FALSE(AppOptions().EnableExtNumber);
    EXPECT_FALSE(GetNumberOptions().EnableExtNumber);
}

TEST_F(Builtins, ExtremeNumbersTruncatedLikeMpmath) {
    // log10(2) and sqrt(2) to 20 digits (mpmath, 50 digits, truncated).
    NumberOptions& o = GetNumberOptions();
    const int32_t overflowIndex = o.overflowIntIndex;
    o.EnableExtNumber = true;
    EXPECT_EQ(TextOf(Eval("lg(2)").get()), "0.30102999566398119521");
    EXPECT_EQ(TextOf(Eval("rad(2,2)").get()), "1.4142135623730950488");  // ...04880: trailing zero dropped
    // 30! has 33 digits: past 64 bits the product goes on in extreme numbers.
    o.overflowIntIndex = 1;
    EXPECT_EQ(TextOf(Eval("factorial(30)").get()), "265252859812191058636308480000000");
    o.overflowIntIndex = overflowIndex;
    o.EnableExtNumber = false;
}

TEST_F(Builtins, StopMakesEveryCallUndefined) {
    EquationItem formula;
    auto args = Constants({Num(1.0)});
    tv::digits::KernelRunFlags().stop = true;
    std::unique_ptr<XVariableItem> r(BuiltinDispatcher().Execute(tvtest::CurrentEnvironment(), formula, args.get(), 29));
    EXPECT_TRUE(IsUndefined(r.get()));
    tv::digits::KernelRunFlags().stop = false;
    r.reset(BuiltinDispatcher().Execute(tvtest::CurrentEnvironment(), formula, args.get(), 29));
    EXPECT_DOUBLE_EQ(DoubleOf(r.get()), 0.8414709848078965);
}

TEST_F(Builtins, CallsOnSeveralThreadsAtOnceKeepTheirOwnState) {
    auto f = std::make_unique<EquationItem>();
    ASSERT_TRUE(f->LoadFormula("summall(1, 2, 3) + multiall(2, 3) + sin(0) + noc(4, 6)", &tvtest::TestEnvironment()));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // An environment per thread: a branch of the run's.
            EvalEnvironment env(EvalEnvironment::BranchOf{tvtest::TestEnvironment()});
            for (int i = 0; i < 200; ++i) {
                std::unique_ptr<XVariableItem> r(f->CalcEquation(env));
                if (DoubleOf(r.get()) != 24.0) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// Values of a formula over a range

namespace {

struct Point {
    std::string x, y;
    bool operator==(const Point&) const = default;
};

std::vector<Point> Points(const XMatrix& m) {
    std::vector<Point> out;
    for (int32_t i = 0; i < m.GetCellCount(); ++i) {
        const XVariableItem* cell = m.CellAt(i);
        const CoordItem* p = cell && cell->value ? cell->value->GetCoordItem() : nullptr;
        if (!p) {
            out.push_back({"<empty>", ""});
            continue;
        }
        EXPECT_EQ(p->index, i);
        out.push_back({p->x ? p->x->GetText(true) : "-", p->y ? p->y->GetText(true) : "-"});
    }
    return out;
}

}  // namespace

TEST_F(Builtins, CalcValuesLeavesOutTheEndValue) {
    auto f = std::make_unique<EquationItem>();
    ASSERT_TRUE(f->LoadFormula("x^2 + 1", &tvtest::TestEnvironment()));
    lib->libOptions.UsingThreads = false;
    std::unique_ptr<XMatrix> m(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 1),
                                          XNumber::MakeDouble(0.25), "x"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->GetDimCount(), 1);
    const std::vector<Point> expected = {{"0", "1"}, {"0.25", "1.0625"}, {"0.5", "1.25"}, {"0.75", "1.5625"}};
    EXPECT_EQ(Points(*m), expected);
}

// Inside a script function the pool threads see the function's variables,
// as the calling thread does, without touching the caller's frame stack.
TEST_F(Builtins, CalcValuesPooledSeesTheCallersFrame) {
    ScriptFunc frame;
    XVariable k;
    k = 7;
    frame.locals.Add("k", k);
    std::vector<FunctionFrame*>& frames = tvtest::TestEnvironment().Frames();
    frames.push_back(&frame);
    auto f = std::make_unique<EquationItem>();
    ASSERT_TRUE(f->LoadFormula("t * k", &tvtest::TestEnvironment()));
    const XNumber from = XNumber::MakeInt(0, 0), to = XNumber::MakeInt(0, 6), step = XNumber::MakeInt(0, 1);
    lib->libOptions.UsingThreads = false;
    std::unique_ptr<XMatrix> serial(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), from, to, step, "t"));
    lib->libOptions.UsingThreads = true;
    lib->libOptions.IsFuncThreads = true;
    lib->libOptions.FuncThreads = 4;
    std::unique_ptr<XMatrix> pooled(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), from, to, step, "t"));
    ASSERT_EQ(frames.size(), 1u);
    frames.pop_back();
    ASSERT_TRUE(serial && pooled);
    const std::vector<Point> expected = {{"0", "0"}, {"1", "7"}, {"2", "14"}, {"3", "21"}, {"4", "28"}, {"5", "35"}};
    EXPECT_EQ(Points(*serial), expected);
    EXPECT_EQ(Points(*pooled), expected);
}

TEST_F(Builtins, CalcValuesPooledEqualsSerial) {
    auto f = std::make_unique<EquationItem>();
    ASSERT_TRUE(f->LoadFormula("t * 3 + summall(t, 1) + sin(t)", &tvtest::TestEnvironment()));
    ASSERT_TRUE(lib->ThreadPool());
    ASSERT_EQ(lib->ThreadPool()->PoolThreadCount(), 4);
    const XNumber from = XNumber::MakeDouble(-1.5), to = XNumber::MakeInt(0, 9), step = XNumber::MakeDouble(1.0);
    lib->libOptions.UsingThreads = false;
    std::unique_ptr<XMatrix> serial(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), from, to, step, "t"));
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->GetCellCount(), 10);
    for (int32_t k : {4, 3, 1, 16}) {  // batches 4+4+2, 3+3+3+1, ten of 1, all four at once
        lib->libOptions.UsingThreads = true;
        lib->libOptions.IsFuncThreads = true;
        lib->libOptions.FuncThreads = k;
        std::unique_ptr<XMatrix> pooled(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), from, to, step, "t"));
        ASSERT_TRUE(pooled) << k;
        EXPECT_EQ(Points(*pooled), Points(*serial)) << k << " threads";
    }
    // The pool gave every thread back.
    EXPECT_EQ(lib->ThreadPool()->ReserveThreads(4).size(), 4u);
}

// A step that gives no values (0, leading away from the end, or more values
// than a matrix holds: 2^24) is refused before anything is evaluated, with
// a warning, and the run goes on; the range itself may be empty.
TEST_F(Builtins, CalcValuesRefusesAStepItCannotUse) {
    auto f = std::make_unique<EquationItem>();
    ASSERT_TRUE(f->LoadFormula("x", &tvtest::TestEnvironment()));
    struct Case { XNumber from, to, step; bool refused; };
    const Case cases[] = {
        {XNumber::MakeInt(0, 5), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 1), true},   // away (down by up)
        {XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 1), XNumber::MakeDouble(-0.5), true},
        {XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 1), XNumber::MakeDouble(-5), true},  // away, less than one step
        {XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 0), true},   // 0
        {XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 0), true},
        {XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 1), XNumber::MakeDouble(1e-9), true},  // 999,999,999 values
        {XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 16777217), XNumber::MakeInt(0, 1), true},
        {XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 1), false},   // empty range
        {XNumber::MakeInt(0, 1), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, -1), false},
        {XNumber::MakeInt(0, 3), XNumber::MakeInt(0, 1), XNumber::MakeInt(0, -1), false},  // 3, 2
    };
    lib->libOptions.UsingThreads = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.GetText() + " to " + c.to.GetText() + " by " + c.step.GetText());
        tvtest::TestEnvironment().Errors().ClearWarnings();
        std::unique_ptr<XMatrix> m(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), c.from, c.to, c.step, "x"));
        EXPECT_FALSE(tv::digits::KernelRunFlags().stop.load());
        const auto warnings = tvtest::TestEnvironment().Errors().Warnings();
        if (c.refused) {
            EXPECT_FALSE(m);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].code, CalcErrorList::kWarningCalcValuesStep);
        } else {
            EXPECT_TRUE(m);
            EXPECT_TRUE(warnings.empty());
        }
    }
    // The last case counts down: 3 and 2, the end value left out.
    std::unique_ptr<XMatrix> m(CalcValues(tvtest::CurrentEnvironment(), lib, f.get(), XNumber::MakeInt(0, 3),
                                          XNumber::MakeInt(0, 1), XNumber::MakeInt(0, -1), "x"));
    ASSERT_TRUE(m);
    EXPECT_EQ(Points(*m), (std::vector<Point>{{"3", "3"}, {"2", "2"}}));
    // Through the built-in: the undefined number, and the script goes on.
    ASSERT_TRUE(Eval("&g = p * 2"));
    EXPECT_TRUE(IsUndefined(Eval("calcvalues(g, 0, 1, -0.5, \"p\", 0)").get()));
    EXPECT_FALSE(tv::digits::KernelRunFlags().stop.load());
}

namespace {
// The formula's evaluations counted; a stop of the run asked for at the
// fifth (rand stands in for any built-in the formula calls).
std::atomic<int32_t> g_evaluations{0};
void CountAndStopAtTheFifth(BuiltinCall& call) {
    if (++g_evaluations == 5) call.env.RequestStop();
    call.SetNumber(new XNumber());
}
}  // namespace

// A stop reaches calcvalues between values, serial and pooled: a million
// values end a few evaluations after the stop, with no value given.
TEST_F(Builtins, AStopReachesCalcValuesBetweenValues) {
    ASSERT_TRUE(RegisterBuiltin("rand", &CountAndStopAtTheFifth, 0));
    ASSERT_TRUE(Eval("&h = rand() + t"));
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled" : "serial");
        lib->libOptions.UsingThreads = pooled;
        g_evaluations = 0;
        auto r = Eval("calcvalues(h, 0, 1000000, 1, \"t\", 0)");
        EXPECT_TRUE(tvtest::TestEnvironment().StopRequested());
        EXPECT_TRUE(IsUndefined(r.get()));
        // Serial: the fifth was the last; pooled: at most the rest of its
        // batch of 4 after it.
        EXPECT_GE(g_evaluations.load(), 5);
        EXPECT_LE(g_evaluations.load(), pooled ? 8 : 5);
        tv::digits::KernelRunFlags().stop = false;
        tvtest::TestEnvironment().Flags().stop = false;
    }
    RegisterBuiltin("rand", nullptr, 0);
}

namespace {
// The formula's evaluations counted; at the fifth a run error, as a point
// whose value fails leaves one (rand stands in for any built-in that fails).
void CountAndFailAtTheFifth(BuiltinCall& call) {
    if (++g_evaluations == 5)
        call.env.Errors().AddError(CalcErrorList::kErrorMemoryLimit, nullptr, 0, std::string("a point"), 0);
    call.SetNumber(new XNumber());
}
}  // namespace

// A point that fails ends calcvalues there, serial and pooled: no later
// point is computed, and nothing of the failed point goes on with what the
// failure left (the logarithm around it is not called, so it warns of no
// value that is none).
TEST_F(Builtins, AFailedPointEndsCalcValues) {
    ASSERT_TRUE(RegisterBuiltin("rand", &CountAndFailAtTheFifth, 0));
    ASSERT_TRUE(Eval("&h = ln(rand() + 1) + t"));
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "pooled" : "serial");
        lib->libOptions.UsingThreads = pooled;
        lib->libOptions.IsFuncThreads = true;
        lib->libOptions.FuncThreads = 4;
        g_evaluations = 0;
        Eval("calcvalues(h, 0, 1000000, 1, \"t\", 0)");
        // Serial: the fifth was the last; pooled: at most the rest of its
        // batch of 4.
        EXPECT_GE(g_evaluations.load(), 5);
        EXPECT_LE(g_evaluations.load(), pooled ? 8 : 5);
        const auto errors = tvtest::TestEnvironment().Errors().Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, CalcErrorList::kErrorMemoryLimit);
        EXPECT_TRUE(tvtest::TestEnvironment().Errors().Warnings().empty());
        tvtest::TestEnvironment().Errors().ClearErrors();
        tvtest::TestEnvironment().Errors().ClearWarnings();
    }
    RegisterBuiltin("rand", nullptr, 0);
}

// ---------------------------------------------------------------------------
// Test settings

TEST_F(Builtins, TestSettingsAreRestored) {
    lib->options.DivExact = 41;
    lib->libOptions.RadExact = 42;
    lib->libOptions.LogExact = 43;
    lib->DelMoreExist = -1;
    lib->options.DelMoreMuch = 44;
    lib->options.DelMoreStep = 45;
    lib->options.SummExact = 46;
    lib->options.SubtractExact = 47;
    lib->libOptions.IsLogarifmThreads = false;
    lib->libOptions.StepThreads = 2;
    lib->libOptions.FuncThreadsMemoryIndex = 3;
    const auto before = lib->libOptions;

    SetTestSettings(*lib, true, true, true);
    EXPECT_EQ(lib->options.DivExact, 100);
    EXPECT_EQ(lib->libOptions.RadExact, 30);
    EXPECT_EQ(lib->libOptions.LogExact, 6);
    EXPECT_EQ(lib->DelMoreExist, 1);
    EXPECT_EQ(lib->options.DelMoreMuch, 100);
    EXPECT_EQ(lib->options.SubtractExact, 100);
    EXPECT_TRUE(lib->libOptions.UsingThreads && lib->libOptions.IsStepThreads && lib->libOptions.IsRadicalThreads);
    EXPECT_FALSE(lib->libOptions.IsLogarifmThreads);  // not among the test values
    EXPECT_EQ(lib->libOptions.FuncThreadsMemoryIndex, 12);
    EXPECT_GE(lib->libOptions.FuncThreads, 1);
    EXPECT_EQ(lib->libOptions.AllThreadsCount, lib->libOptions.StepThreads);
    EXPECT_TRUE(TestFlags().quick[0] && TestFlags().quick[1] && TestFlags().quick[2] && TestFlags().multi);
    EXPECT_EQ(lib->ThreadPool()->poolCountMirror.load(), lib->libOptions.AllThreadsCount);

    SetTestSettings(*lib, false, true, false);
    EXPECT_EQ(lib->options.DivExact, 41);
    EXPECT_EQ(lib->libOptions.RadExact, 42);
    EXPECT_EQ(lib->libOptions.LogExact, 43);
    EXPECT_EQ(lib->DelMoreExist, -1);
    EXPECT_EQ(lib->options.DelMoreMuch, 44);
    EXPECT_EQ(lib->options.DelMoreStep, 45);
    EXPECT_EQ(lib->options.SummExact, 46);
    EXPECT_EQ(lib->options.SubtractExact, 47);
    EXPECT_EQ(lib->libOptions.IsLogarifmThreads, before.IsLogarifmThreads);
    EXPECT_EQ(lib->libOptions.StepThreads, 2);
    EXPECT_EQ(lib->libOptions.FuncThreadsMemoryIndex, 3);
    EXPECT_EQ(lib->libOptions.UsingThreads, before.UsingThreads);
    EXPECT_EQ(lib->libOptions.AllThreadsCount, before.AllThreadsCount);
    EXPECT_FALSE(TestFlags().quick[0] || TestFlags().quick[1] || TestFlags().quick[2] || TestFlags().multi);
    EXPECT_EQ(lib->ThreadPool()->poolCountMirror.load(), AppOptions().AllThreadsCount);
    EXPECT_EQ(lib->requestedPoolThreads, AppOptions().AllThreadsCount);

    // Quick without multi leaves the multi flag clear.
    SetTestSettings(*lib, true, true, false);
    EXPECT_FALSE(TestFlags().multi);
    SetTestSettings(*lib, false, true, false);

    // The precision alone: the multi flag is not touched.
    TestFlags().multi = true;
    SetTestPrecision(*lib, true, true);
    EXPECT_EQ(lib->options.DivExact, 100);
    EXPECT_EQ(lib->libOptions.LogExact, 6);
    EXPECT_TRUE(TestFlags().quick[1]);
    EXPECT_TRUE(TestFlags().multi);
    SetTestPrecision(*lib, false, true);
    EXPECT_EQ(lib->options.DivExact, 41);
    EXPECT_EQ(lib->options.DelMoreStep, 45);
    EXPECT_FALSE(TestFlags().quick[1]);
    TestFlags().multi = false;

    // The performance test's order: settings, precision again, settings
    // again, then the two restores. The later applies change what is in
    // force but keep the state from before the first, so it all comes back.
    lib->libOptions.UsingThreads = false;
    const auto first = lib->libOptions;
    SetTestSettings(*lib, true, false, false);
    lib->libOptions.UsingThreads = false;
    SetTestPrecision(*lib, true, true);
    EXPECT_TRUE(TestFlags().quick[0] && !TestFlags().multi);
    SetTestSettings(*lib, true, true, true);
    EXPECT_TRUE(TestFlags().multi);
    SetTestSettings(*lib, false, false, false);
    SetTestPrecision(*lib, false, false);
    EXPECT_EQ(lib->options.DivExact, 41);
    EXPECT_EQ(lib->libOptions.RadExact, 42);
    EXPECT_EQ(lib->DelMoreExist, -1);
    EXPECT_EQ(lib->options.SubtractExact, 47);
    EXPECT_FALSE(lib->libOptions.UsingThreads);
    EXPECT_EQ(lib->libOptions.IsStepThreads, first.IsStepThreads);
    EXPECT_EQ(lib->libOptions.StepThreadsMemoryIndex, first.StepThreadsMemoryIndex);
    EXPECT_EQ(lib->libOptions.FuncThreadsMemoryIndex, 3);
    EXPECT_FALSE(TestFlags().quick[0] || TestFlags().quick[1] || TestFlags().quick[2] || TestFlags().multi);
}

TEST_F(Builtins, CalcValuesBuiltinGivesTheCoordinateMatrix) {
    ASSERT_TRUE(Eval("&f = x^2 + 1"));
    ASSERT_TRUE(Eval("&g = t * 2"));
    struct Case {
        const char* call;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"calcvalues(f, 0, 1, 0.25, \"x\", 0)", {{"0", "1"}, {"0.25", "1.0625"}, {"0.5", "1.25"}, {"0.75", "1.5625"}}},
        {"calcvalues(f, 1, 3, 1, 7, 0)", {{"1", "2"}, {"2", "5"}}},  // a name that is no text: "x"
        {"calcvalues(g, 1, 3, 1, \"t\", \"any\")", {{"1", "2"}, {"2", "4"}}},
        {"calcvalues(g, 1, 3, 1, \"x\", 0)", {}},  // t never gets a value: no points
    };
    for (const Case& c : cases) {
        auto r = Eval(c.call);
        ASSERT_TRUE(r && r->kind == XVariableItem::KindValue && r->value) << c.call;
        CoordMatrix* m = r->value->GetCoordMatrix();
        ASSERT_TRUE(m) << c.call;
        std::vector<Point> got;
        for (CoordItem* p = m->FirstPoint(); p; p = m->NextPoint()) got.push_back({p->x->GetText(true), p->y->GetText(true)});
        EXPECT_EQ(got, c.points) << c.call;
    }
    // Five arguments (the loader refuses them; the frame checks again), or a
    // first argument that is no formula: no value.
    EquationItem formula;
    auto five = Constants({Int(0), Int(0), Int(1), Num(0.25), Text("x")});
    std::unique_ptr<XVariableItem> r(BuiltinDispatcher().Execute(tvtest::CurrentEnvironment(), formula, five.get(), 114));
    EXPECT_TRUE(IsUndefined(r.get()));
    EXPECT_TRUE(IsUndefined(Eval("calcvalues(3, 0, 1, 0.25, \"x\", 0)").get()));
}
