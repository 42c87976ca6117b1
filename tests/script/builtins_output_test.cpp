// The output, time, type and number built-ins and the string built-ins:
// each called through the dispatcher over constant argument elements (a
// table per group), and through formulas where a variable takes part
// (showvar, strtok). Expected numbers come from Python (noted beside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "digits/kernelhooks.h"
#include "engine_fixture.h"
#include "formula/builtinregistry.h"
#include "formula/builtins_output.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "foundation/textsearch.h"
#include "funclib/builtintable.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "platform/threads.h"
#include "script/scriptlibrary.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

using tv::platform::RecordedMessage;

constexpr uint32_t kOutputText = 0x8000 + 0x6C5;
constexpr uint32_t kVariableValue = 0x8000 + 10;
constexpr tv::platform::WindowId kWindow = 0x5150;

// ---- values --------------------------------------------------------------

XVariable* NumberValue(const XNumber& n) {
    auto* v = new XVariable();
    v->SetNumber(n);
    return v;
}

std::unique_ptr<XVariableItem> Item(XVariable* v) {
    auto item = std::make_unique<XVariableItem>();
    item->SetValue(v);
    return item;
}

std::unique_ptr<XVariableItem> Int(int32_t x) { return Item(NumberValue(XNumber::MakeInt(XNumber::SubInt, x))); }
std::unique_ptr<XVariableItem> Dbl(double x) { return Item(NumberValue(XNumber::MakeDouble(x))); }
std::unique_ptr<XVariableItem> Str(const char* s) {
    auto* v = new XVariable();
    v->SetString(s);
    return Item(v);
}
// A number value without a number.
std::unique_ptr<XVariableItem> NoNumber() { return Item(new XVariable()); }
std::unique_ptr<XVariableItem> Ext(const char* digits) {
    std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(digits));
    XNumber n;
    n = *x;
    return Item(NumberValue(n));
}
std::unique_ptr<XVariableItem> IntFractionValue(int32_t x) {
    XNumber n = XNumber::MakeInt(XNumber::SubInt, x);
    n.ChangeType(XNumber::TypeIntFraction);
    return Item(NumberValue(n));
}
std::unique_ptr<XVariableItem> ExtFractionValue(int32_t w, int32_t num, int32_t den) {
    XNumber n;
    n.type = XNumber::TypeExtFraction;
    n.extFraction = new ExtFraction();
    n.extFraction->SetFromInts(w, num, den, true);
    return Item(NumberValue(n));
}
std::unique_ptr<XVariableItem> Matrix2x2() {
    auto* m = new XMatrix();
    const int32_t dims[2] = {2, 2};
    m->Create(dims, 2);
    for (int32_t i = 0; i < 4; ++i) {
        auto cell = Int(i + 1);
        m->SetCell(*cell, i);
    }
    auto item = std::make_unique<XVariableItem>();
    item->SetMatrix(m);
    return item;
}
std::unique_ptr<XVariableItem> FormulaItem(const char* text) {
    auto* f = new EquationItem();
    EXPECT_TRUE(f->LoadFormula(text, &tvtest::TestEnvironment())) << text;
    auto item = std::make_unique<XVariableItem>();
    item->SetFormula(f);
    return item;
}

// ---- results ---------------------------------------------------------------

bool IsUndefined(const XVariableItem* r) {
    return r && r->kind == XVariableItem::KindValue && r->value && r->value->kind == XVariable::KindNumber &&
           !r->value->number;
}
const XNumber* NumberIn(const XVariableItem* r) {
    if (!r || r->kind != XVariableItem::KindValue || !r->value || r->value->kind != XVariable::KindNumber)
        return nullptr;
    return r->value->number;
}
// The result as an int64 (the exact value of an integer); -999999 for none.
int64_t IntIn(const XVariableItem* r) {
    const XNumber* n = NumberIn(r);
    if (!n || n->type != XNumber::TypeInt) return -999999;
    return static_cast<int64_t>(n->IntegerValue());
}
// The digits of an extreme-number result, without exponent.
std::string ExtText(const XVariableItem* r) {
    const XNumber* n = NumberIn(r);
    if (!n || n->type != XNumber::TypeExtNumber || !n->extNumber) return "<no extreme number>";
    char* text = ExtNumberOperation::ToText(n->extNumber, true);
    std::string out = text ? text : "";
    delete[] text;
    return out;
}
std::string TextIn(const XVariableItem* r) {
    if (!r || !r->value || r->value->kind != XVariable::KindString || !r->value->text) return "<no text>";
    return r->value->text;
}

// ---- fixture -----------------------------------------------------------------

class BuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        // Machine numbers unless a test turns extreme numbers on.
        config.adjustOptions = [](OptionsContainer& o) { o.EnableExtNumber = false; };
        tvtest::StartTestEngine(config);
        formula_.SetMainWindow(kWindow);
        ResetScriptRandomGenerator();
    }
    void TearDown() override {
        ShutdownEngine();
        GetNumberOptions().EnableExtNumber = false;
    }

    // Calls the built-in of that name through the dispatcher with constant
    // argument elements holding the items.
    std::unique_ptr<XVariableItem> Call(const char* name, std::vector<std::unique_ptr<XVariableItem>> args) {
        const int32_t id = ExecutionTypesClass::GetFunctionId(name);
        EXPECT_GT(id, 0) << name;
        EquationBlock block;
        block.callName = name;
        for (auto& a : args) {
            auto e = std::make_unique<EquationElementItem>();
            e->kind = EquationElementItem::KindConstant;
            e->value = std::move(a);
            block.Add(std::move(e));
        }
        return std::unique_ptr<XVariableItem>(BuiltinDispatcher().Execute(tvtest::CurrentEnvironment(), formula_, &block, id));
    }
    template <class... A>
    std::unique_ptr<XVariableItem> Call(const char* name, A... args) {
        std::vector<std::unique_ptr<XVariableItem>> list;
        (list.push_back(std::move(args)), ...);
        return Call(name, std::move(list));
    }

    // Evaluates a formula text as a script statement.
    std::unique_ptr<XVariableItem> Eval(const char* text) {
        EquationItem f;
        f.SetMainWindow(kWindow);
        EXPECT_TRUE(f.LoadFormula(text, &tvtest::TestEnvironment())) << text;
        return std::unique_ptr<XVariableItem>(f.CalcEquation(tvtest::CurrentEnvironment()));
    }

    static std::string OutputOf(const RecordedMessage& m) {
        auto* p = m.PayloadAs<tv::platform::OutputTextPayload>();
        return p ? p->text : "<no payload>";
    }
    static std::string ValueOf(const RecordedMessage& m) {
        auto* p = m.PayloadAs<tv::platform::VariableValuePayload>();
        return p ? p->value : "<no payload>";
    }

    std::vector<RecordedMessage> Messages(uint32_t code) const {
        std::vector<RecordedMessage> out;
        for (const RecordedMessage& m : sink_.Messages())
            if (m.message == code) out.push_back(m);
        return out;
    }

    CalcErrorList& errors_ = EngineCalcErrors();
    tv::platform::RecordingMessageSink sink_;
    EquationItem formula_;
};

// ---- output, time, type and number built-ins -----------------------------------

TEST_F(BuiltinsTest, TypeCodesAndTests) {
    struct Case {
        const char* what;
        std::unique_ptr<XVariableItem> (*make)();
        int64_t type, isint, isfloat, isstring, isext;
    };
    const Case cases[] = {
        {"int", [] { return Int(7); }, 0, 1, 0, 0, 0},
        {"double", [] { return Dbl(2.5); }, 1, 0, 1, 0, 0},
        {"text", [] { return Str("q"); }, 6, 0, 0, 1, 0},
        {"int fraction", [] { return IntFractionValue(3); }, 0, 0, 0, 0, 0},
        {"ext fraction", [] { return ExtFractionValue(2, 1, 4); }, 2, 0, 0, 0, 1},
        {"extreme number", [] { return Ext("12345678901234567890"); }, 3, 0, 0, 0, 1},
        {"no number", [] { return NoNumber(); }, 0, 0, 0, 0, 0},
        {"formula", [] { return FormulaItem("x + 1"); }, 7, 0, 0, 0, 0},
        {"matrix", [] { return Matrix2x2(); }, 7, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IntIn(Call("gettype", c.make()).get()), c.type);
        EXPECT_EQ(IntIn(Call("isint", c.make()).get()), c.isint);
        EXPECT_EQ(IntIn(Call("isfloat", c.make()).get()), c.isfloat);
        EXPECT_EQ(IntIn(Call("isstring", c.make()).get()), c.isstring);
        EXPECT_EQ(IntIn(Call("isextnumber", c.make()).get()), c.isext);
    }
    // Wrong counts give the undefined number.
    EXPECT_TRUE(IsUndefined(Call("gettype", Int(1), Int(2)).get()));
    EXPECT_TRUE(IsUndefined(Call("isint").get()));
}

TEST_F(BuiltinsTest, Conversions) {
    // tonumber: a copy of a number, a text read as a number, else 0.
    auto r = Call("tonumber", Dbl(2.5));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_EQ(NumberIn(r.get())->type, XNumber::TypeDouble);
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), 2.5);
    EXPECT_EQ(IntIn(Call("tonumber", Str("123")).get()), 123);
    EXPECT_EQ(IntIn(Call("tonumber", Matrix2x2()).get()), 0);

    // toextnumber: a double while extreme numbers are off, else an extreme number.
    r = Call("toextnumber", Int(2));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_EQ(NumberIn(r.get())->type, XNumber::TypeDouble);
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), 2.0);
    EXPECT_TRUE(IsUndefined(Call("toextnumber", Matrix2x2()).get()));
    GetNumberOptions().EnableExtNumber = true;
    r = Call("toextnumber", Str("98765432109876543210"));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_EQ(NumberIn(r.get())->type, XNumber::TypeExtNumber);
    EXPECT_EQ(ExtText(r.get()), "98765432109876543210");
    GetNumberOptions().EnableExtNumber = false;

    // tostring: the value's text; objects have none.
    EXPECT_EQ(TextIn(Call("tostring", Int(-42)).get()), "-42");
    EXPECT_EQ(TextIn(Call("tostring", Dbl(12.5)).get()), "12.5");
    EXPECT_EQ(TextIn(Call("tostring", Str("abc")).get()), "abc");
    EXPECT_TRUE(IsUndefined(Call("tostring", Matrix2x2()).get()));
}

TEST_F(BuiltinsTest, NumberBuiltins) {
    // onlyint truncates toward zero; a non-number gives 0.
    auto r = Call("onlyint", Dbl(-2.7));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), -2.0);
    r = Call("onlyint", Dbl(3.99));
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), 3.0);
    EXPECT_EQ(IntIn(Call("onlyint", Str("x")).get()), 0);

    // color: low bytes of red, green << 8, blue << 16 (Python: r & 255 | ...).
    struct ColorCase { int32_t r, g, b; int64_t expected; };
    const ColorCase colors[] = {
        {255, 128, 0, 33023}, {256, 0, 0, 0}, {0, 0, 255, 16711680}, {-1, 257, 1, 66047}, {18, 52, 86, 5649426},
    };
    for (const ColorCase& c : colors)
        EXPECT_EQ(IntIn(Call("color", Int(c.r), Int(c.g), Int(c.b)).get()), c.expected) << c.r << " " << c.g;
    EXPECT_EQ(IntIn(Call("color", Str("a"), Dbl(255.9), Int(0)).get()), 65280);  // a text counts as 0
    EXPECT_TRUE(IsUndefined(Call("color", Int(1), Int(2)).get()));

    // pow: the power of the ^ operator.
    r = Call("pow", Int(2), Int(10));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), 1024.0);
    r = Call("pow", Dbl(2.0), Dbl(0.5));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_NEAR(NumberIn(r.get())->GetDouble(), 1.4142135623730951, 1e-15);  // math.sqrt(2)
    EXPECT_TRUE(IsUndefined(Call("pow", Str("2"), Int(2)).get()));

    // abs
    EXPECT_EQ(IntIn(Call("abs", Int(-5)).get()), 5);
    EXPECT_EQ(IntIn(Call("abs", Int(5)).get()), 5);
    r = Call("abs", Dbl(-2.5));
    EXPECT_DOUBLE_EQ(NumberIn(r.get())->GetDouble(), 2.5);
    r = Call("abs", Ext("-123456789012345678901234567890"));
    ASSERT_TRUE(NumberIn(r.get()));
    EXPECT_EQ(ExtText(r.get()), "123456789012345678901234567890");
    EXPECT_TRUE(IsUndefined(Call("abs", Str("-1")).get()));

    // equal: 0 less, 1 equal, 2 greater; with a digit count after cutting.
    EXPECT_EQ(IntIn(Call("equal", Int(1), Int(2)).get()), 0);
    EXPECT_EQ(IntIn(Call("equal", Int(2), Int(2)).get()), 1);
    EXPECT_EQ(IntIn(Call("equal", Int(3), Int(2)).get()), 2);
    EXPECT_EQ(IntIn(Call("equal", Int(2), Dbl(2.0)).get()), 1);
    // Python: math.floor(-1.234*100)/100 == math.floor(-1.235*100)/100 == -1.24
    EXPECT_EQ(IntIn(Call("equal", Dbl(-1.234), Dbl(-1.235), Int(2)).get()), 1);
    EXPECT_EQ(IntIn(Call("equal", Dbl(-1.234), Dbl(-1.235), Int(3)).get()), 2);
    EXPECT_TRUE(IsUndefined(Call("equal", Int(1), Int(2), Int(3), Int(4)).get()));
    EXPECT_TRUE(IsUndefined(Call("equal", Int(1), Str("1")).get()));
}

TEST_F(BuiltinsTest, RandDrawsTheRunsOwnSequence) {
    // Python: s = 32767; s = (s * 214013 + 2531011) % 2**32; (s >> 16) & 0x7FFF, repeated.
    const int64_t expected[] = {8737, 10287, 8992, 21422, 17363};
    for (int64_t e : expected) EXPECT_EQ(IntIn(Call("rand").get()), e);
    // A new run starts the sequence again.
    ResetScriptRandomGenerator();
    EXPECT_EQ(IntIn(Call("rand").get()), 8737);
    // The C library's generator does not disturb it.
    std::srand(1);
    (void)std::rand();
    EXPECT_EQ(IntIn(Call("rand").get()), 10287);
    EXPECT_TRUE(IsUndefined(Call("rand", Int(1)).get()));

    // Every run (a new thread-level context of the library) starts afresh.
    {
        XFuncLib& library = *g_pXFuncLib;
        library.NewThreadLevels();
        EXPECT_EQ(IntIn(Call("rand").get()), 8737);
        EXPECT_EQ(IntIn(Call("rand").get()), 10287);
        library.NewThreadLevels();
        EXPECT_EQ(IntIn(Call("rand").get()), 8737);
    }

    // Draws from several threads at once take each value exactly once.
    ResetScriptRandomGenerator();
    std::vector<int32_t> drawn(4 * 500);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < 500; ++i) drawn[static_cast<size_t>(t * 500 + i)] = NextScriptRandom();
        });
    for (auto& th : threads) th.join();
    std::vector<int32_t> serial;
    ResetScriptRandomGenerator();
    for (int i = 0; i < 2000; ++i) serial.push_back(NextScriptRandom());
    std::sort(drawn.begin(), drawn.end());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(drawn, serial);
}

TEST_F(BuiltinsTest, ClockAndSleep) {
    const uint32_t before = tv::platform::TickCountMs();
    auto r = Call("gettimems");
    const uint32_t after = tv::platform::TickCountMs();
    ASSERT_TRUE(NumberIn(r.get()));
    const uint32_t t = static_cast<uint32_t>(NumberIn(r.get())->IntegerValue());
    EXPECT_LE(t - before, after - before);

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };

    // A text, a negative time and a time beyond the int range do not sleep
    // (the text and the large time would sleep for ten minutes and more).
    auto start = Clock::now();
    EXPECT_TRUE(IsUndefined(Call("sleep", Str("600000")).get()));
    EXPECT_EQ(IntIn(Call("sleep", Int(-5000)).get()), 0);
    EXPECT_TRUE(IsUndefined(Call("sleep", Dbl(3e9)).get()));
    EXPECT_LT(Clock::now() - start, tvtest::kGenerousWait);

    start = Clock::now();
    EXPECT_EQ(IntIn(Call("sleep", Int(40)).get()), 0);
    EXPECT_GE(ms(Clock::now() - start), 40);

    // A stop ends a sleep of ten minutes: the sleep ends after the stop was
    // asked, long before its time.
    std::atomic<Clock::rep> askedAt{0};
    std::thread stopper([this, &askedAt] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        askedAt = Clock::now().time_since_epoch().count();
        tv::digits::ProcessRunFlags().stop = true;
    });
    start = Clock::now();
    auto slept = Call("sleep", Int(600000));
    const auto ended = Clock::now();
    stopper.join();
    tv::digits::ProcessRunFlags().stop = false;
    EXPECT_GE(ended.time_since_epoch().count(), askedAt.load());
    EXPECT_LT(ended - start, tvtest::kGenerousWait);
}

TEST_F(BuiltinsTest, PrintPostsOneLine) {
    auto r = Call("print", Str("a"), Int(1), Str("b"));
    EXPECT_EQ(IntIn(r.get()), 0);
    auto posted = Messages(kOutputText);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].target, kWindow);
    EXPECT_FALSE(posted[0].sent);
    EXPECT_EQ(OutputOf(posted[0]), "a1b");

    // No arguments: nothing posted, the value 0.
    EXPECT_EQ(IntIn(Call("print").get()), 0);
    EXPECT_EQ(Messages(kOutputText).size(), 1u);

    // A matrix and a number without a number contribute one space each; a
    // formula its text; a double its shown digits.
    Call("print", Str("["), Matrix2x2(), NoNumber(), Str("]"), FormulaItem("x+1"), Dbl(0.5));
    posted = Messages(kOutputText);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(OutputOf(posted[1]), "[  ]x+10.5");

    // Through a formula, with more arguments than the fixed slots.
    Eval("print(1, 2, 3, 4, 5, 6, 7, \"-\", 8)");
    posted = Messages(kOutputText);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(OutputOf(posted[2]), "1234567-8");
}

namespace {
// A built-in during whose call the run is asked to stop (rand stands in
// for any argument that is being evaluated when Stop comes).
void StopTheRun(BuiltinCall& call) {
    call.env.RequestStop();
    call.SetNumber(new XNumber());
}
}  // namespace

// A print evaluates every argument before it writes, and writes its line
// whole or not at all: an argument that ends the run with an error, or a
// stop that comes while the arguments are evaluated, writes nothing of it.
TEST_F(BuiltinsTest, PrintWritesItsLineWholeOrNotAtAll) {
    // (A text indexed as an array is a run error whatever the number
    // settings; 1 / 0 is one with extreme numbers on, as installed.)
    Eval("s = \"k\"");
    Eval("print(\"a \", s[0])");
    EXPECT_TRUE(Messages(kOutputText).empty());
    ASSERT_EQ(errors_.ErrorCount(), 1);
    EXPECT_EQ(errors_.Errors()[0].code, CalcErrorList::kErrorIndexNoArray);
    errors_.ClearErrors();

    ASSERT_TRUE(RegisterBuiltin("rand", &StopTheRun, 0));
    Eval("i = 5");
    Eval("print(\"line \", rand(), i)");
    RegisterBuiltin("rand", nullptr, 0);
    EXPECT_TRUE(Messages(kOutputText).empty());
    tv::digits::KernelRunFlags().stop = false;
    tvtest::TestEnvironment().Flags().stop = false;

    Eval("print(\"line \", i)");
    const auto posted = Messages(kOutputText);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(OutputOf(posted[0]), "line 5");
}

TEST_F(BuiltinsTest, ShowVarSendsNameAndValue) {
    std::vector<std::string> names;
    sink_.SetSendHandler([&names](const RecordedMessage& msg) -> intptr_t {
        if (auto* p = msg.PayloadAs<tv::platform::VariableValuePayload>()) names.push_back(p->name);
        return 0;
    });
    const tvtest::AtScopeEnd unhandle([this] { sink_.SetSendHandler({}); });
    XVariable five;
    five.SetNumber(XNumber::MakeInt(XNumber::SubInt, 5));
    tvtest::TestEnvironment().Globals().Add("x", five);
    auto m = Matrix2x2();
    tvtest::TestEnvironment().Globals().AddItem("m", m.get());

    EXPECT_EQ(IntIn(Eval("showvar(x)").get()), 0);
    auto sent = Messages(kVariableValue);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].sent);
    EXPECT_EQ(sent[0].target, kWindow);
    EXPECT_EQ(ValueOf(sent[0]), "5");

    Eval("showvar(m)");
    sent = Messages(kVariableValue);
    ASSERT_EQ(sent.size(), 5u);
    const char* values[] = {"1", "2", "3", "4"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ValueOf(sent[1 + i]), values[i]);

    // A value without a name shows as "unknown".
    Call("showvar", Int(3));
    sent = Messages(kVariableValue);
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(ValueOf(sent[5]), "3");
    EXPECT_EQ(names, (std::vector<std::string>{"x", "m[0][0]", "m[0][1]", "m[1][0]", "m[1][1]", "unknown"}));
    EXPECT_TRUE(IsUndefined(Call("showvar").get()));
}

TEST_F(BuiltinsTest, WrongArgumentCountsGiveTheUndefinedNumber) {
    // name, a count the built-in refuses (each argument the number 1).
    struct CountCase { const char* name; int refused; };
    const CountCase cases[] = {
        {"gettimems", 1}, {"showvar", 0},  {"showvar", 2}, {"gettype", 0},    {"tonumber", 2},  {"toextnumber", 2},
        {"tostring", 0},  {"isint", 2},    {"isfloat", 0}, {"isstring", 2},   {"isextnumber", 2}, {"sleep", 0},
        {"sleep", 2},     {"onlyint", 2},  {"color", 4},   {"rand", 2},       {"pow", 1},       {"pow", 3},
        {"abs", 0},       {"equal", 1},    {"equal", 4},   {"trim", 2},       {"ltrim", 0},     {"rtrim", 2},
        {"asc", 2},       {"strcmp", 1},   {"strcmp", 3},  {"strlen", 0},     {"strpos", 2},    {"strpos", 4},
        {"strrev", 2},    {"strtok", 1},   {"strtok", 3},  {"strtolower", 2}, {"strtoupper", 0}, {"substr", 2},
    };
    for (const CountCase& c : cases) {
        std::vector<std::unique_ptr<XVariableItem>> args;
        for (int i = 0; i < c.refused; ++i) args.push_back(Int(1));
        EXPECT_TRUE(IsUndefined(Call(c.name, std::move(args)).get())) << c.name << " with " << c.refused;
    }
    EXPECT_EQ(errors_.ErrorCount(), 0);
}

// The results of the text built-ins are what new items hold, also when the
// run keeps the items of earlier arguments and results for them (a spare
// item of another number, a text buffer longer or shorter than the new
// text, a number a text result gave up): each is compared with a number
// assigned to a new one, or with the text's bytes.
TEST_F(BuiltinsTest, TextBuiltinResultsAreFreshValuesWhereverTheirItemsComeFrom) {
    auto uintItem = [](uint32_t v) {
        XNumber n;
        n = v;
        return Item(NumberValue(n));
    };
    struct Step {
        const char* name;
        std::function<std::vector<std::unique_ptr<XVariableItem>>()> args;
        const char* text;  // null: a number result
        int64_t number;
        bool unsignedInt;  // subtype unsigned int (else int)
    };
    auto args = [](auto... make) {
        return [=] {
            std::vector<std::unique_ptr<XVariableItem>> list;
            (list.push_back(make()), ...);
            return list;
        };
    };
    const Step steps[] = {
        {"strlen", args([] { return Dbl(2.5); }), nullptr, 3, false},
        {"substr", args([] { return Str("tervalon"); }, [] { return Int(2); }, [] { return Int(4); }), "rval", 0, false},
        {"strpos", args([] { return Str("a-b-c"); }, [] { return Str("-"); }, [] { return Int(2); }), nullptr, 1, true},
        {"tostring", args([] { return Int(INT32_MIN); }), "-2147483648", 0, false},
        {"tostring", args([] { return Int(42); }), "42", 0, false},
        {"strlen", args([] { return Str(""); }), nullptr, 0, false},
        {"substr", args([] { return Str("abc"); }, [] { return Int(5); }, [] { return Int(2); }), "", 0, false},
        {"strpos", args([] { return Str("abc"); }, [] { return Str("z"); }, [] { return Int(0); }), nullptr, 0, true},
        {"tostring", args([=] { return uintItem(4000000000u); }), "4000000000", 0, false},
        {"tostring", args([] { return Dbl(2.5); }), "2.5", 0, false},
        {"substr", args([] { return Str("0123456789abcdef"); }, [] { return Int(3); }, [] { return Int(99); }),
         "3456789abcdef", 0, false},
        {"strlen", args([] { return Str("tervalon"); }), nullptr, 8, false},
        {"strpos", args([] { return Str("tervalon"); }, [] { return Str("on"); }, [] { return Int(1); }), nullptr, 5,
         true},
        {"strlen", args([] { return Int(-77); }), nullptr, 3, false},
    };
    EvalEnvironment& env = tvtest::CurrentEnvironment();
    for (const bool kept : {false, true}) {
        // Inside a run's start the items let go are kept for later results.
        if (kept) ++env.StartNesting();
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + (kept ? " (items kept)" : ""));
            const std::unique_ptr<XVariableItem> r = Call(step.name, step.args());
            ASSERT_TRUE(r && r->kind == XVariableItem::KindValue && r->value);
            EXPECT_TRUE(!r->name && !r->secondValue && !r->value->name && !r->value->textCompanion &&
                        !r->value->textWalk);
            if (step.text) {
                const size_t length = std::strlen(step.text);
                ASSERT_EQ(r->value->kind, XVariable::KindString);
                ASSERT_TRUE(r->value->text);
                EXPECT_EQ(std::string(r->value->text, r->value->textLength), step.text);
                EXPECT_EQ(r->value->text[length], '\0');
                EXPECT_EQ(r->value->text[length + 1], '\0');
                EXPECT_FALSE(r->value->number);
                continue;
            }
            XNumber fresh;
            if (step.unsignedInt)
                fresh = static_cast<uint32_t>(step.number);
            else
                fresh = static_cast<int32_t>(step.number);
            ASSERT_EQ(r->value->kind, XVariable::KindNumber);
            ASSERT_TRUE(r->value->number);
            const XNumber& n = *r->value->number;
            EXPECT_EQ(n.type, fresh.type);
            EXPECT_EQ(n.subtype, fresh.subtype);
            EXPECT_EQ(n.intValue, fresh.intValue);
            EXPECT_EQ(n.uintValue, fresh.uintValue);
            EXPECT_EQ(n.longValue, fresh.longValue);
            EXPECT_EQ(n.ulongValue, fresh.ulongValue);
            EXPECT_EQ(n.int64Value, fresh.int64Value);
            EXPECT_EQ(n.uint64Value, fresh.uint64Value);
            EXPECT_EQ(std::memcmp(&n.doubleValue, &fresh.doubleValue, sizeof(double)), 0);
            EXPECT_TRUE(!n.intFraction && !n.extNumber && !n.extFraction && !n.builtinConstant && !n.reservedFlag);
        }
        if (kept) {
            env.ReleaseSpares();
            --env.StartNesting();
        }
    }
    EXPECT_EQ(errors_.ErrorCount(), 0);
}

TEST_F(BuiltinsTest, ThroughFormulas) {
    EXPECT_EQ(IntIn(Eval("strlen(\"abc\") + 1").get()), 4);
    EXPECT_EQ(TextIn(Eval("substr(\"abcdef\", 1, 3)").get()), "bcd");
    EXPECT_EQ(TextIn(Eval("strtoupper(trim(\"  ab \"))").get()), "AB");
    EXPECT_EQ(IntIn(Eval("equal(3, 2) * 10 + equal(2, 2)").get()), 21);
    EXPECT_EQ(IntIn(Eval("color(255, 128, 0)").get()), 33023);
    EXPECT_EQ(IntIn(Eval("gettype(\"x\") + gettype(1.5)").get()), 7);
    EXPECT_EQ(IntIn(Eval("rand()").get()), 8737);
    EXPECT_EQ(IntIn(Eval("abs(-7)").get()), 7);
    EXPECT_EQ(IntIn(Eval("strpos(\"abcabc\", \"c\", 3)").get()), 2);
}

// ---- string built-ins ------------------------------------------------------------

TEST_F(BuiltinsTest, TrimAndAsc) {
    EXPECT_EQ(TextIn(Call("trim", Str("  ab c\t")).get()), "ab c");
    EXPECT_EQ(TextIn(Call("ltrim", Str("  ab \t")).get()), "ab \t");
    EXPECT_EQ(TextIn(Call("rtrim", Str("  ab \t")).get()), "  ab");
    EXPECT_EQ(TextIn(Call("trim", Str(" \t ")).get()), "");
    EXPECT_TRUE(IsUndefined(Call("trim", Int(5)).get()));
    EXPECT_TRUE(IsUndefined(Call("ltrim", Dbl(5.5)).get()));
    EXPECT_TRUE(IsUndefined(Call("rtrim", Matrix2x2()).get()));

    EXPECT_EQ(IntIn(Call("asc", Str("\xE0z")).get()), -32);  // Python: 0xE0 - 256
    EXPECT_EQ(IntIn(Call("asc", Str("A")).get()), 65);
    EXPECT_EQ(IntIn(Call("asc", Str("")).get()), 0);
    EXPECT_EQ(IntIn(Call("asc", Int(65)).get()), 0);
}

TEST_F(BuiltinsTest, CompareLengthAndCase) {
    struct CmpCase { const char* a; const char* b; int64_t expected; };
    const CmpCase cmps[] = {{"a", "b", -1}, {"b", "a", 1}, {"abc", "abc", 0}, {"ab", "abc", -1}, {"\xE0", "a", 1}};
    for (const CmpCase& c : cmps) EXPECT_EQ(IntIn(Call("strcmp", Str(c.a), Str(c.b)).get()), c.expected) << c.a;
    EXPECT_EQ(IntIn(Call("strcmp", Int(12), Str("12")).get()), 0);  // a number by its text
    EXPECT_EQ(IntIn(Call("strcmp", Matrix2x2(), Str("x")).get()), 0);

    EXPECT_EQ(IntIn(Call("strlen", Str("hello")).get()), 5);
    EXPECT_EQ(IntIn(Call("strlen", Dbl(12.5)).get()), 4);  // "12.5"
    EXPECT_EQ(IntIn(Call("strlen", Int(-100)).get()), 4);
    EXPECT_EQ(IntIn(Call("strlen", Matrix2x2()).get()), 0);

    EXPECT_EQ(TextIn(Call("strrev", Str("abc")).get()), "cba");
    EXPECT_EQ(TextIn(Call("strrev", Int(123)).get()), "321");
    EXPECT_EQ(IntIn(Call("strrev", Matrix2x2()).get()), 0);
    EXPECT_EQ(TextIn(Call("strtolower", Str("AbC-Z\xC0")).get()), "abc-z\xC0");
    EXPECT_EQ(TextIn(Call("strtoupper", Str("aBc-z\xE0")).get()), "ABC-Z\xE0");
    EXPECT_EQ(IntIn(Call("strtoupper", Matrix2x2()).get()), 0);
    EXPECT_TRUE(IsUndefined(Call("strlen", Str("a"), Str("b")).get()));
}

TEST_F(BuiltinsTest, StrPosAndSubstrStayInsideTheText) {
    struct PosCase { const char* text; const char* pattern; int32_t start; int64_t expected; };
    const PosCase positions[] = {
        {"abcabc", "c", 3, 2},   {"abcabc", "c", 0, 2},   {"abcabc", "a", 0, 0},    {"abcabc", "x", 0, 0},
        {"abcabc", "bc", 2, 2},  {"abcabc", "c", 6, 0},   {"abcabc", "c", 100, 0},  {"abcabc", "c", -3, 0},
        {"abcabc", "", 4, 0},    {"abc", "abcd", 0, 0},
    };
    for (const PosCase& p : positions) {
        auto r = Call("strpos", Str(p.text), Str(p.pattern), Int(p.start));
        EXPECT_EQ(IntIn(r.get()), p.expected) << p.text << " " << p.pattern << " " << p.start;
        ASSERT_TRUE(NumberIn(r.get()));
        EXPECT_EQ(NumberIn(r.get())->subtype, XNumber::SubUInt);
    }
    EXPECT_EQ(IntIn(Call("strpos", Int(12345), Int(34), Int(1)).get()), 1);
    EXPECT_EQ(IntIn(Call("strpos", Str("abcabc"), Str("c"), Str("3")).get()), 0);

    struct SubCase { const char* text; int32_t start, length; const char* expected; };
    const SubCase subs[] = {
        {"abcdef", 1, 3, "bcd"}, {"abcdef", 0, 6, "abcdef"}, {"abc", 2, 10, "c"}, {"abc", 3, 1, ""},
        {"abc", 50, 2, ""},      {"abc", -1, 2, ""},         {"abc", 1, -3, ""},  {"abc", 0, 0, ""},
        {"abc", 0, 2147483647, "abc"},
    };
    for (const SubCase& s : subs)
        EXPECT_EQ(TextIn(Call("substr", Str(s.text), Int(s.start), Int(s.length)).get()), s.expected)
            << s.text << " " << s.start << " " << s.length;
    // Start and length are read from their texts: "1" and 1, " 2x" and 2.
    EXPECT_EQ(TextIn(Call("substr", Str("abcdef"), Str("1"), Str(" 2x")).get()), "bc");
    // A text is read as tonumber reads it: "1e1" is 10, not 1.
    struct TextCount { const char* start; const char* length; const char* expected; };
    const TextCount texts[] = {
        {"1e1", "2", "kl"}, {"2.7", "3.9", "cde"}, {"1e0", "2", "bc"}, {"x", "2", "ab"},
        {"-1", "2", ""},    {"0", "1e1", "abcdefghij"}, {"1E+1", "1", "k"},
    };
    for (const TextCount& t : texts) {
        EXPECT_EQ(TextIn(Call("substr", Str("abcdefghijklmnop"), Str(t.start), Str(t.length)).get()), t.expected)
            << t.start << " " << t.length;
        const std::string read = std::string("tonumber(\"") + t.start + "\")";
        EXPECT_EQ(TextIn(Call("substr", Str("abcdefghijklmnop"), Eval(read.c_str()), Str(t.length)).get()), t.expected)
            << read;
    }
    EXPECT_EQ(TextIn(Call("substr", Str("abcdef"), Dbl(1.9), Int(2)).get()), "bc");
    EXPECT_EQ(TextIn(Call("substr", Int(987654), Int(2), Int(3)).get()), "765");
    EXPECT_EQ(TextIn(Call("substr", Str("abc"), Int(1), Matrix2x2()).get()), "");
    EXPECT_TRUE(IsUndefined(Call("substr", Matrix2x2(), Int(0), Int(1)).get()));
    EXPECT_TRUE(IsUndefined(Call("substr", Str("abc"), Matrix2x2(), Int(1)).get()));
}

// A number's start or length is its value, not the digits its printed text
// begins with ("1E+10" would read as 1) nor its low 32 bits: beyond the
// text a start gives nothing and a length the rest.
TEST_F(BuiltinsTest, SubstrReadsNumbersAsTheirValues) {
    struct Case { const char* formula; const char* expected; };
    const Case cases[] = {
        {"substr(\"abcdef\", 2147483648, 2)", ""},
        {"substr(\"abcdef\", 4294967298, 2)", ""},  // 2^32 + 2
        {"substr(\"abcdef\", 1e10, 2)", ""},
        {"substr(\"abcdef\", -2147483649, 2)", ""},
        {"substr(\"abcdef\", -1e300, 2)", ""},
        {"substr(\"abcdef\", 1, 1e10)", "bcdef"},
        {"substr(\"abcdef\", 1, 2147483648)", "bcdef"},
        {"substr(\"abcdef\", 1, 4294967298)", "bcdef"},  // low 32 bits 2
        {"substr(\"abcdef\", 1, 1e300)", "bcdef"},
        {"substr(\"abcdef\", 1, -1e10)", ""},
        {"substr(\"abcdef\", 2.99, 2.99)", "cd"},
        {"substr(\"abcdef\", 1e0, 3e0)", "bcd"},
        // A text is read as tonumber reads it, exponent and all.
        {"substr(\"abcdef\", \"99999999999999999999\", 2)", ""},
        {"substr(\"abcdef\", 1, \"1e10\")", "bcdef"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextIn(Eval(c.formula).get()), c.expected) << c.formula;
    EXPECT_EQ(TextIn(Call("substr", Str("abcdef"), Dbl(2147483648.0), Int(2)).get()), "");
    EXPECT_EQ(TextIn(Call("substr", Str("abcdef"), Int(1), Dbl(1e10)).get()), "bcdef");
    EXPECT_EQ(errors_.ErrorCount(), 0);
    EXPECT_EQ(errors_.WarningCount(), 0u);
}

TEST_F(BuiltinsTest, StrTokWalksTheVariable) {
    XVariable s;
    s.SetString("a,b");
    tvtest::TestEnvironment().Globals().Add("s", s);
    EXPECT_EQ(TextIn(Eval("strtok(s, \",\")").get()), "a");
    EXPECT_EQ(TextIn(Eval("strtok(s, \",\")").get()), "b");
    auto end = Eval("strtok(s, \",\")");
    ASSERT_TRUE(end && end->value);
    EXPECT_EQ(end->value->kind, XVariable::KindString);
    EXPECT_STREQ(end->value->text, "");
    // The text itself never changes.
    std::unique_ptr<XVariable> kept(tvtest::TestEnvironment().Globals().FindVariable("s"));
    ASSERT_TRUE(kept);
    EXPECT_STREQ(kept->text, "a,b");

    // A new text restarts the walk.
    XVariable t;
    t.SetString("x,y");
    tvtest::TestEnvironment().Globals().SetVariable("s", t);
    EXPECT_EQ(TextIn(Eval("strtok(s, \",\")").get()), "x");

    struct Walk { const char* text; const char* separator; std::vector<std::string> tokens; };
    const Walk walks[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a::b::c", "::", {"a", "b", "c"}},   // the whole separator is passed
        {"a:b", "::", {"a", "b"}},            // its tail ends a token too
        {"abc", ",", {"abc"}},
        {"a,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"12,5", "", {"12,5"}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.text);
        XVariable v;
        v.SetString(w.text);
        tvtest::TestEnvironment().Globals().Add("w", v);
        const std::string call = std::string("strtok(w, \"") + w.separator + "\")";
        for (const std::string& token : w.tokens) EXPECT_EQ(TextIn(Eval(call.c_str()).get()), token);
        auto last = Eval(call.c_str());
        ASSERT_TRUE(last && last->value);
        EXPECT_EQ(last->value->kind, XVariable::KindString);
        EXPECT_STREQ(last->value->text, "");
        tvtest::TestEnvironment().Globals().Clear();
    }

    // A number is walked by its text; an object gives 0.
    XVariable n;
    n.SetNumber(XNumber::MakeDouble(12.5));
    tvtest::TestEnvironment().Globals().Add("n", n);
    EXPECT_EQ(TextIn(Eval("strtok(n, \".\")").get()), "12");
    EXPECT_EQ(TextIn(Eval("strtok(n, \".\")").get()), "5");
    EXPECT_EQ(IntIn(Call("strtok", Matrix2x2(), Str(",")).get()), 0);
    EXPECT_TRUE(IsUndefined(Call("strtok", Str("a,b")).get()));
}

// Tokens and positions against Python's bytes.find, over byte texts (UTF-8
// letters are several bytes): the walk of strtok is
//   pos = 0
//   while pos < len(t):
//       for k in range(len(s)): e = t.find(s[k:], pos); stop at the first e >= 0
//       (else e = len(t)); token t[pos:e]; pos = min(e + len(s) - k, len(t))
// and strpos(t, p, start) is t.find(p, start) - start when 0 <= start <=
// len(t) and p occurs, else 0. Each walk runs over a stored variable with
// the separator in a variable (the variable is walked where it is stored)
// and with the separator made by a call (the walk of an evaluated copy).
TEST_F(BuiltinsTest, StrTokAndStrPosAgreeWithPython) {
    struct Walk { const char* text; const char* separator; std::vector<std::string> tokens; };
    const Walk walks[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a"}},
        {"abc", "", {"abc"}},
        {"", ",", {}},
        {"a::b:c", "::", {"a", "b", "c"}},
        {"a:b", "::", {"a", "b"}},
        {"xaaxab", "aab", {"xaax"}},
        {"aaaaab", "aab", {"aaa"}},
        {"abababab", "abab", {"", ""}},
        {"aabaabaab", "aab", {"", "", ""}},
        {"ba", "abc", {"ba"}},
        {"xyzcxbcx", "abc", {"xyzcx", "x"}},
        {"aaaa", "aa", {"", ""}},
        {"aaaaa", "aa", {"", "", ""}},
        {"\xD0""\xBF""\xD1""\x80""\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82""\xD0""\xBC""\xD0""\xB8""\xD1""\x80""\xD0""\xBF""\xD1""\x80""\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82""", "\xD0""\xBC""\xD0""\xB8""\xD1""\x80""", {"\xD0""\xBF""\xD1""\x80""\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82""", "\xD0""\xBF""", "\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82"""}},
        {"\xE2""\x82""\xAC""1\xE2""\x82""\xAC""\xE2""\x82""\xAC""2", "\xE2""\x82""\xAC""", {"", "1", "", "2"}},
        {"a\xE2""\x82""\xAC""b", "x\xE2""\x82""\xAC""", {"a", "b"}},
        {"a\xC3""\xA9""b\xC3""\xA9""", "\xC3""\xA9""", {"a", "b"}},
        {"sep", "sep", {""}},
        {"sepsep", "sep", {"", ""}},
        {"x", "longer than text", {"x"}},
        {"abbbb,bb,", "a,a", {"", "bbbb,bb,"}},
        {"baabaa,abbab,,ab", "ab", {"ba", "aa,", "b", ",,"}},
        {"a,b,a,,,babab,a,bbaaa,aa,a,,babab,ba,a", ",", {"a", "b", "a", "", "", "babab", "a", "bbaaa", "aa", "a", "", "babab", "ba", "a"}},
        {"b,a,babbbaaa,bbababbb,,,b,,,ba,a", "a,,", {"b,a,babbbaaa,bbababbb", ",b", "", "ba", "a"}},
        {"baa,bb,a,ab,,a,,b,,b", ",", {"baa", "bb", "a", "ab", "", "a", "", "b", "", "b"}},
        {"aabab,baa,b,,,a,b,,", "b", {"aa", "a", ",", "aa,", ",,,a,", ",,"}},
        {"aabaa,abbb,,ba,ab", ",,b,", {"aabaa,abb", "", "ba", "ab"}},
        {"bb,,,abaa,b,aa,a,,abb,a,", "a,aa", {"bb,,,abaa,b", ",", ",,", "bb,", ","}},
        {",,,abab,bbba,bbba,a,b,bb,aab,a", ",", {"", "", "", "abab", "bbba", "bbba", "a", "b", "bb", "aab", "a"}},
        {"abba,,a,,bb,,ab", ",,,", {"abba", "a", "bb", "ab"}},
        {",abb,bb,abaab,,a,bbba", "a", {",", "bb,bb,", "b", "", "b,,", ",bbb"}},
        {"b,bb,,,bbb,b,,bb,,,,baa,abaa,abab,a,,b,", "ab", {"b,bb,,,bbb,b,,bb,,,,baa,", "aa,", "", ",a,,", ","}},
        {"bbaa,bbaab,,,,babba,,b,,,a,abbaa,abaaa", "b", {"", "", "aa,", "", "aa", ",,,,", "a", "", "a,,", ",,,a,a", "", "aa,a", "aaa"}},
        {"a,,baa,abba,aba", ",", {"a", "", "baa", "abba", "aba"}},
    };
    for (const char* form : {"strtok(w, sv)", "strtok(w, trim(sv))"}) {
        for (const Walk& w : walks) {
            SCOPED_TRACE(std::string(form) + " text " + w.text + " separator " + w.separator);
            XVariable text, separator;
            text.SetString(w.text);
            separator.SetString(w.separator);
            tvtest::TestEnvironment().Globals().Add("w", text);
            tvtest::TestEnvironment().Globals().Add("sv", separator);
            for (const std::string& token : w.tokens) EXPECT_EQ(TextIn(Eval(form).get()), token);
            auto last = Eval(form);
            ASSERT_TRUE(last && last->value);
            EXPECT_EQ(last->value->kind, XVariable::KindString);
            EXPECT_STREQ(last->value->text, "");
            // The walk stays at the end, and the text is unchanged.
            EXPECT_STREQ(Eval(form)->value->text, "");
            std::unique_ptr<XVariable> kept(tvtest::TestEnvironment().Globals().FindVariable("w"));
            ASSERT_TRUE(kept);
            EXPECT_STREQ(kept->text, w.text);
            tvtest::TestEnvironment().Globals().Clear();
        }
    }

    struct Pos { const char* text; const char* pattern; int32_t start; int64_t expected; };
    const Pos positions[] = {
        {"abcabc", "c", 3, 2},
        {"", "", 0, 0},
        {"abc", "", 3, 0},
        {"abc", "", 4, 0},
        {"ab", "abc", 0, 0},
        {"abc", "abc", 0, 0},
        {"abc", "abc", 1, 0},
        {"aaab", "aab", 0, 1},
        {"aaaab", "aab", 1, 1},
        {"abababc", "ababc", 0, 2},
        {"abababc", "abab", 1, 1},
        {"abababc", "c", 6, 0},
        {"abababc", "c", 7, 0},
        {"abababc", "c", 8, 0},
        {"xxxx", "xx", 3, 0},
        {"xxxx", "xx", 2, 0},
        {"\xD0""\xBF""\xD1""\x80""\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82""\xD0""\xBC""\xD0""\xB8""\xD1""\x80""", "\xD0""\xBC""\xD0""\xB8""\xD1""\x80""", 0, 12},
        {"\xD0""\xBF""\xD1""\x80""\xD0""\xB8""\xD0""\xB2""\xD0""\xB5""\xD1""\x82""\xD0""\xBC""\xD0""\xB8""\xD1""\x80""", "\xD0""\xBC""\xD0""\xB8""\xD1""\x80""", 13, 0},
        {"\xE2""\x82""\xAC""\xE2""\x82""\xAC""\xE2""\x82""\xAC""", "\x82""\xAC""\xE2""", 0, 1},
        {"mississippi", "issip", 0, 4},
        {"mississippi", "issip", 2, 2},
        {"mississippi", "ssi", 3, 2},
        {"mississippi", "pi", 9, 0},
        {"aaabaaaaabaabaaba", "baa", 17, 0},
        {"aababbaaaaabbbaab", "bb", 9, 2},
        {"bbbaaabbaba", "aba", 1, 7},
        {"baabababaaabaabaaaaaabbba", "ba", 15, 8},
        {"aba", "bbb", 2, 0},
        {"bbabaaab", "baaab", 1, 2},
        {"abaaaaabbbbbabababbabbbbbab", "aaa", 26, 0},
        {"aababbbaaaabbbbbab", "bba", 7, 7},
        {"abbababbbbbbb", "ba", 0, 2},
        {"aababbaabbbaa", "bb", 6, 2},
        {"baabbabbbabbaaaababbbba", "a", 20, 2},
        {"abbaaabbba", "b", 5, 1},
    };
    for (const Pos& p : positions)
        EXPECT_EQ(IntIn(Call("strpos", Str(p.text), Str(p.pattern), Int(p.start)).get()), p.expected)
            << p.text << " " << p.pattern << " " << p.start;
}

// Walks of several variables taken in turns, a copy taken mid-walk, a
// separator changed mid-walk and a new text: each variable keeps its own
// position (expected tokens from the Python walk above, run statement by
// statement; a copy by assignment is a variable of its own, walked from
// the start of its text).
TEST_F(BuiltinsTest, StrTokWalksInTurnsKeepTheirOwnPlaces) {
    ASSERT_TRUE(Eval("a = \"x;y;z;w;v\""));
    ASSERT_TRUE(Eval("b = \"1,;2;3,;4\""));
    struct Step { const char* statement; const char* token; };  // token null: the end (or no value to check)
    const Step steps[] = {
        {"strtok(a, \",;\")", "x"},
        {"strtok(b, \",;\")", "1"},
        {"strtok(a, \",;\")", "y"},
        {"strtok(b, \",;\")", "2;3"},
        {"c = a", nullptr},
        {"strtok(a, \",;\")", "z"},
        {"strtok(c, \",;\")", "x"},
        {"strtok(c, \",;\")", "y"},
        {"strtok(a, \";\")", "w"},
        {"strtok(b, \",;\")", "4"},
        {"strtok(a, \",;\")", "v"},
        {"strtok(c, \",;\")", "z"},
        {"strtok(b, \",;\")", nullptr},
        {"a = \"p;q\"", nullptr},
        {"strtok(a, \",;\")", "p"},
        {"strtok(a, \",;\")", "q"},
        {"strtok(a, \",;\")", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.statement);
        auto r = Eval(step.statement);
        if (std::strncmp(step.statement, "strtok", 6) != 0) continue;
        ASSERT_TRUE(r && r->value);
        if (step.token)
            EXPECT_EQ(TextIn(r.get()), step.token);
        else
            EXPECT_STREQ(r->value->text, "");
    }
}

// A walk belongs to its text wherever it is held: a cell of an array or a
// matrix keeps its position as a variable does (a number in a cell is
// walked by its text), a separator made by an expression walks as a
// constant one, a cell's indexes are read once a call, and a text an
// expression makes is new at every call. Expected tokens from the Python
// walk above.
TEST_F(BuiltinsTest, StrTokWalksCellsAndExpressions) {
    ASSERT_TRUE(Eval("a[0] = \"x,y,z\""));
    ASSERT_TRUE(Eval("a[1] = \"p,q\""));
    ASSERT_TRUE(Eval("m = creatematrix()"));
    ASSERT_TRUE(Eval("setmatrixsize(m, 2, 2)"));
    ASSERT_TRUE(Eval("m[0][1] = \"u v w\""));
    ASSERT_TRUE(Eval("m[1][1] = 12.5"));
    ASSERT_TRUE(Eval("s = \"k;l;m\""));
    ASSERT_TRUE(Eval("c = \";\""));
    ASSERT_TRUE(Eval("t[0] = \"1,2\""));
    ASSERT_TRUE(Eval("t[1] = \"3,4\""));
    ASSERT_TRUE(Eval("i = -1"));  // i++ gives the value after the step
    struct Step { const char* statement; const char* token; };  // token null: the end (an empty text)
    const Step steps[] = {
        {"strtok(a[0], \",\")", "x"},
        {"strtok(a[1], \",\")", "p"},
        {"strtok((a[0]), \",\")", "y"},
        {"strtok(m[0][1], \" \")", "u"},
        {"strtok(a[0], \",\" + \"\")", "z"},
        {"strtok(a[0], \",\")", nullptr},
        {"strtok(a[0], \",\")", nullptr},
        {"strtok(m[0][1], strtolower(\" \"))", "v"},
        {"strtok(m[1][1], \".\")", "12"},
        {"strtok(m[1][1], \".\")", "5"},
        {"strtok(m[1][1], \".\")", nullptr},
        {"strtok(a[1], \",\")", "q"},
        {"strtok(s, c + \"\")", "k"},
        {"strtok(s + \"\", c)", "k"},  // a new text each time
        {"strtok(s + \"\", c)", "k"},
        {"strtok(s, trim(c))", "l"},
        {"strtok(s, c)", "m"},
        {"strtok(s, c + \"\")", nullptr},
        {"strtok(t[i++], \",\")", "1"},
        {"strtok(t[i++], \",\")", "3"},
        {"strtok(t[0], \",\")", "2"},
        {"a[0] = \"n,o\"", nullptr},  // a new text starts again
        {"strtok(a[0], \",\")", "n"},
        {"strtok(m[0][1], \" \")", "w"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.statement);
        auto r = Eval(step.statement);
        if (std::strncmp(step.statement, "strtok", 6) != 0) continue;
        ASSERT_TRUE(r && r->value);
        if (step.token)
            EXPECT_EQ(TextIn(r.get()), step.token);
        else
            EXPECT_STREQ(r->value->text, "");
    }
    // Each index was read once a call; the texts themselves never change.
    EXPECT_EQ(IntIn(Eval("i").get()), 1);
    EXPECT_EQ(TextIn(Eval("a[1]").get()), "p,q");
    EXPECT_EQ(TextIn(Eval("m[0][1]").get()), "u v w");
    EXPECT_EQ(TextIn(Eval("s").get()), "k;l;m");
    // A cell that was never set, or one beyond the matrix, holds no text;
    // indexes that select no cell are the run error a read of it gives.
    EXPECT_EQ(IntIn(Eval("strtok(m[1][0], \",\")").get()), 0);
    EXPECT_EQ(IntIn(Eval("strtok(a[7], \",\")").get()), 0);
    EXPECT_EQ(errors_.ErrorCount(), 0);
    EXPECT_EQ(IntIn(Eval("strtok(s[0], \",\")").get()), 0);
    ASSERT_EQ(errors_.ErrorCount(), 1);
    EXPECT_EQ(errors_.Errors()[0].code, CalcErrorList::kErrorIndexNoArray);
}

// The inputs that made both searches take the text's length times the
// pattern's: a pattern of 2^20 bytes that almost matches at every place of a
// text of 2^21, and 2^18 tokens of a 512 KB text. The answers follow from
// how the texts are made.
TEST_F(BuiltinsTest, LongSearchesFindWhatTheTextsHold) {
    const size_t n = size_t{1} << 21, m = size_t{1} << 20;
    std::string text(n, 'a'), pattern(m, 'a');
    text.back() = 'b';
    pattern.back() = 'b';
    EXPECT_EQ(IntIn(Call("strpos", Str(text.c_str()), Str(pattern.c_str()), Int(0)).get()), int64_t(n - m));
    EXPECT_EQ(IntIn(Call("strpos", Str(text.c_str()), Str(pattern.c_str()), Int(int32_t(n - m))).get()), 0);
    text.back() = 'a';  // now nowhere
    EXPECT_EQ(IntIn(Call("strpos", Str(text.c_str()), Str(pattern.c_str()), Int(7)).get()), 0);

    // "x," 2^18 times: every token is "x", and then the end. The same with
    // the separator ",,": it never occurs whole, so its end piece "," ends
    // every token (the rest of the text was read again at every call).
    std::string tokens;
    for (int i = 0; i < (1 << 18); ++i) tokens += "x,";
    // The same walks of the text in a cell of an array and of a matrix, and
    // with the separator made by an expression at every call (each call
    // copied the whole text before).
    XVariable w;
    w.SetString(tokens.c_str());
    XVariable comma;
    comma.SetString(",");
    for (const char* call : {"strtok(w, \",\")", "strtok(w, \",,\")", "strtok(w, c + \"\")", "strtok(a[1], \",\")",
                             "strtok(m[1][0], c + \"\")"}) {
        SCOPED_TRACE(call);
        tvtest::TestEnvironment().Globals().Add("w", w);
        tvtest::TestEnvironment().Globals().Add("c", comma);
        ASSERT_TRUE(Eval("a[1] = w"));
        ASSERT_TRUE(Eval("m = creatematrix()"));
        ASSERT_TRUE(Eval("setmatrixsize(m, 2, 1)"));
        ASSERT_TRUE(Eval("m[1][0] = w"));
        EquationItem f;
        ASSERT_TRUE(f.LoadFormula(call, &tvtest::TestEnvironment()));
        int count = 0;
        for (;;) {
            std::unique_ptr<XVariableItem> r(f.CalcEquation(tvtest::CurrentEnvironment()));
            ASSERT_TRUE(r && r->value && r->value->text);
            if (*r->value->text == '\0') break;  // the end: the empty text
            ASSERT_STREQ(r->value->text, "x") << count;
            ++count;
        }
        EXPECT_EQ(count, 1 << 18);
        tvtest::TestEnvironment().Globals().Clear();
    }
}

namespace {
// A stop of the run asked for at the third piece of a search.
std::atomic<size_t> g_piecesSeen{0};
void StopAtThirdPiece(size_t piecesDone) {
    ++g_piecesSeen;
    if (piecesDone == 2) tvtest::TestEnvironment().RequestStop();
}
}  // namespace

// A stop reaches long searches: strpos in its pattern's preparation and in
// the text, strtok in the text. Each looks at no more pieces after the stop.
TEST_F(BuiltinsTest, AStopReachesLongSearches) {
    const size_t pieces = 64;
    const std::string text(pieces * tv::text::kSearchPiece, 'a');
    const std::string pattern = std::string(pieces * tv::text::kSearchPiece / 2, 'a') + "b";
    XVariable w;
    w.SetString(text.c_str());
    tvtest::TestEnvironment().Globals().Add("w", w);
    struct Case { const char* what; std::function<std::unique_ptr<XVariableItem>()> run; };
    const Case cases[] = {
        {"strpos, preparing the pattern", [&] { return Call("strpos", Str(text.c_str()), Str(pattern.c_str()), Int(0)); }},
        {"strpos, in the text", [&] { return Call("strpos", Str(text.c_str()), Str("b"), Int(0)); }},
        {"strtok, in the text", [&] { return Eval("strtok(w, \"b\")"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_piecesSeen = 0;
        tv::text::SetSearchPieceHook(&StopAtThirdPiece);
        c.run();
        tv::text::SetSearchPieceHook(nullptr);
        EXPECT_TRUE(tvtest::TestEnvironment().StopRequested());
        EXPECT_EQ(g_piecesSeen.load(), 3u);
        tv::digits::KernelRunFlags().stop = false;
        tvtest::TestEnvironment().Flags().stop = false;
    }
    // The walk that was given up stays where it was: at the beginning.
    std::unique_ptr<XVariable> kept(tvtest::TestEnvironment().Globals().FindVariable("w"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->textCompanion, 0);
}

// A whole run through the headless runner: the tokens of a variable walked
// in a loop, output lines in order, the run's first random numbers.
TEST(BuiltinsRun, ScriptOutput) {
#ifndef TV_TVRUN_PATH
    GTEST_SKIP() << "no headless runner in this tree";
#else
    const std::string runner = TV_TVRUN_PATH;
    tvtest::TempDir dir;
    const auto script = dir.path() / "walk.tvnscr";
    std::ofstream(script) << "s = \"alpha::beta::gamma\";\n"
                             "i = 0;\n"
                             "while (i < 4) {\n"
                             "    print(i, \":\", strtok(s, \"::\"), \".\");\n"
                             "    i = i + 1;\n"
                             "}\n"
                             "s = \"x,y\";\n"
                             "print(strtok(s, \",\"), strtok(s, \",\"));\n"
                             "print(rand(), \" \", rand(), \" \", rand());\n"
                             "print(sleep(-100), \" \", equal(1, 2), equal(2, 2), equal(3, 2), \" \", color(255, 128, 0));\n"
                             "print(substr(\"abc\", 5, 2), \"|\", strpos(\"abc\", \"c\", 99), \"|\", strlen(12.5));\n"
                             "showvar(s);\n";
    bool ok = false;
    const std::string out = tvtest::RunCommand(tvtest::TvrunCommand(runner, std::getenv("TERVALON_CONFIG_DIR"),
                                                                    std::getenv("TERVALON_DATA_DIR"),
                                                                    tvtest::ShellQuoted(script.string())),
                                               &ok);
    EXPECT_TRUE(ok) << out;
    // Past the last token strtok gives the empty text.
    EXPECT_EQ(out,
              "0:alpha.\n1:beta.\n2:gamma.\n3:.\nxy\n"
              "8737 10287 8992\n"  // Python: the generator seeded with 32767
              "0 012 33023\n|0|4\ns = x,y\n");
#endif
}

}  // namespace
