// Calls of script functions on the plain path against the general path:
// each script runs through the real run entry twice, once with the plain
// path off and once with it on, and what it printed, its errors and its
// warnings (with their lines) must be the same; where the plain path takes
// calls, the counter of calls it began says so. Results that need no
// program of ours to check (recursions of integers) are checked against
// values Python computes too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "formula/runtrace.h"
#include "numbers/numberoptions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "script/plaincalls.h"
#include "script/scriptrun.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace {

class OutputSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) output_.push_back(p->text);
        return true;
    }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::VariableValuePayload>())
            output_.push_back(p->name + " = " + p->value);
        return 1;
    }
    std::vector<std::string> Output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> output_;
};

OutputSink* g_sink = nullptr;
CalcErrorList* g_errors = nullptr;

// Whether calls may take the plain path, and how many began there (those
// given up included, not those nested in them): told by the plain path's hook.
std::atomic<bool> g_plainAllowed{true};
std::atomic<uint64_t> g_plainBegun{0};
void AllowPlainCalls(bool allowed) { g_plainAllowed.store(allowed); }
uint64_t PlainCallsBegun() { return g_plainBegun.load(); }

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.boxService = &boxes_;
        ASSERT_TRUE(StartEngine(config).languageLoaded);
        g_errors = &EngineCalcErrors();
        g_sink = &sink_;
        tv::script::SetPlainCallHook([] {
            if (!g_plainAllowed.load()) return false;
            g_plainBegun.fetch_add(1);
            return true;
        });
    }
    void TearDown() override {
        tv::script::SetPlainCallHook({});
        ShutdownEngine();
    }

private:
    tv::platform::RecordingMessageBoxService boxes_;
    OutputSink sink_;
};

[[maybe_unused]] ::testing::Environment* const g_registered =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

std::unique_ptr<ScriptRunTask> Task(const std::string& text, const std::string& dir = "") {
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(text);
    task->mainWindow = 11;
    task->monitorWindow = 12;
    task->scriptDirectory = dir;
    return task;
}

// What one run said: its output lines, then its errors and warnings as the
// main window prints them (each with its line).
std::vector<std::string> RunAndSay(const std::string& text, const std::string& dir = "") {
    g_sink->Clear();
    EXPECT_EQ(StartScriptRun(Task(text, dir)), RunStart::Started);
    if (!WaitScriptRunEnd(tvtest::kGenerousWaitMs)) {
        ADD_FAILURE() << "the run did not end in time";
        StopScriptRun();
        WaitScriptRunEnd(-1);
    }
    std::vector<std::string> said = g_sink->Output();
    for (int32_t i = 0; i < g_errors->ErrorCount(); ++i) said.push_back("error: " + g_errors->FormatError(i));
    for (size_t i = 0; i < g_errors->WarningCount(); ++i) said.push_back("warning: " + g_errors->FormatWarning(i));
    return said;
}

class PlainCalls : public ::testing::Test {
protected:
    void SetUp() override {
        extreme_ = AppOptions().EnableExtNumber;
        numbersExtreme_ = GetNumberOptions().EnableExtNumber;
        intIndex_ = AppOptions().overflowIntIndex;
        doubleIndex_ = AppOptions().overflowDoubleIndex;
    }
    void TearDown() override {
        AllowPlainCalls(true);
        AppOptions().EnableExtNumber = extreme_;
        GetNumberOptions().EnableExtNumber = numbersExtreme_;
        UseOverflowSettings(intIndex_, doubleIndex_);
    }

    // The overflow settings a run takes when it starts.
    static void UseOverflowSettings(int32_t intIndex, int32_t doubleIndex) {
        AppOptions().overflowIntIndex = GetNumberOptions().overflowIntIndex = intIndex;
        AppOptions().overflowDoubleIndex = GetNumberOptions().overflowDoubleIndex = doubleIndex;
    }

    struct Case {
        const char* what;
        std::string script;
        // The plain path takes calls of this script.
        bool plain;
        // What it prints (empty: only the two paths are compared).
        std::vector<std::string> expected;
    };

    // Runs each case on both paths and compares them.
    // (Scripts find the included files of a folder of their own.)
    void Check(const std::vector<Case>& cases) {
        tvtest::TempDir dir;
        tvtest::WriteFileBytes(dir.path() / "lib.tvnscr",
                               "function plus(number n) { return n + 1; }\n"
                               "function twice(number n) { return 2 * n; }\n"
                               "function fromLib(number n) { return twice(n); }\n");
        const std::string folder = dir.path().string() + "/";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            AllowPlainCalls(false);
            const uint64_t before = PlainCallsBegun();
            const std::vector<std::string> general = RunAndSay(c.script, folder);
            EXPECT_EQ(PlainCallsBegun(), before);
            AllowPlainCalls(true);
            const std::vector<std::string> plain = RunAndSay(c.script, folder);
            EXPECT_EQ(plain, general);
            if (c.plain) {
                EXPECT_GT(PlainCallsBegun(), before);
            } else {
                EXPECT_EQ(PlainCallsBegun(), before);
            }
            if (!c.expected.empty()) {
                EXPECT_EQ(plain, c.expected);
            }
        }
    }

private:
    bool extreme_ = true;
    bool numbersExtreme_ = true;
    int32_t intIndex_ = 1;
    int32_t doubleIndex_ = 0;
};

const char* const kFunctions =
    "function fib(number n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }\n"
    "function tak(number x, number y, number z) {\n"
    "  if (y >= x) { return z; }\n"
    "  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));\n"
    "}\n"
    "function fact(number n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
    "function gcd(number a, number b) { if (b == 0) { return a; } return gcd(b, a % b); }\n"
    "function same(number n) { return n; }\n"
    "function twice(number n) { return n + n; }\n"
    "function half(number n) { return n / 2; }\n";

TEST_F(PlainCalls, RecursionsAndBranchesGiveTheGeneralPathsResults) {
    const std::string f = kFunctions;
    Check({
        // fib(20), tak(18, 12, 6), 12!, gcd(1071, 462) and a depth of 3,000
        // (below the nested-call limit), as Python computes them.
        {"integer recursions",
         f + "function depth(number n) { if (n <= 0) { return 0; } return depth(n - 1) + 1; }\n"
             "print(fib(20), \" \", tak(18, 12, 6), \" \", fact(12), \" \", gcd(1071, 462), \" \", depth(3000));\n",
         true,
         {"6765 7 479001600 21 3000"}},
        // If, else-if and else as the interpreter takes them: an else after
        // an if whose empty branch was taken is skipped; a bare if body.
        {"branches",
         "function sign(number x) { if (x < 0) { return -1; } else if (x == 0) { return 0; } else { return 1; } }\n"
         "function band(number x) { if (x < 10) { if (x < 5) { return 1; } return 2; } else if (x < 20) return 3; return 4; }\n"
         "function pick(number x) { if (x > 100) { return 3; } if (x > 10) { } else { return 2; } return 1; }\n"
         "print(sign(-3), sign(0), sign(2.5), \" \", band(3), band(7), band(15), band(99), \" \", pick(5), pick(50), pick(500));\n",
         true,
         {"-101 1234 213"}},
        // Ints and doubles: division makes a double, comparisons 1 or 0, a
        // sign folded into a call, returned parameters and constants.
        {"ints and doubles",
         f + "function mix(number a, number b) { return a * b + a / b - a % b; }\n"
             "function cmp(number a, number b) { return (a < b) + (a == b) * 2; }\n"
             "function neg(number n) { return -half(n); }\n"
             "function one(number n) { return 1; }\n"
             "print(half(7), \" \", half(8), \" \", mix(7, 2), \" \", mix(2.5, 0.5), \" \", neg(5), \" \", same(3), \" \",\n"
             "      same(0.1), \" \", cmp(1, 2), cmp(2, 2), cmp(3, 2), \" \", -same(4), \" \", one(9) + 0.5, \" \", fib(7.5));\n"
             "x = same(2147483647) + 1;\nprint(x, \" \", gettype(same(2)), \" \", gettype(half(2)));\n",
         true,
         {}},
    });
}

TEST_F(PlainCalls, OverflowAndDivisionByZeroGoTheGeneralWay) {
    const std::string f = kFunctions;
    Check({
        // Beyond the int's range: with extreme numbers on the overflow rules
        // widen the number, with them off the int wraps; the division of
        // ints by zero and the remainder by zero give the general path's
        // values, errors or warnings at their lines.
        {"overflow with extreme numbers",
         f + "print(fact(12), \" \", fact(13), \" \", fact(25), \" \", twice(2147483647), \" \", twice(-1073741825));\n"
             "function big(number n) { if (n <= 0) { return 1; } return big(n - 1) * 3; }\n"
             "for (i = 0; i < 20; i = i + 1) { b = big(i + 10); }\n"
             "print(big(19), \" \", big(20), \" \", b, \" \", -same(-2147483647 - 1));\n",
         true,
         {}},
        {"overflow without extreme numbers",
         f + "enable_extnumber(0);\n"
             "function big(number n) { if (n <= 0) { return 1; } return big(n - 1) * 3; }\n"
             "print(fact(13), \" \", twice(2147483647), \" \", big(20), \" \", -same(-2147483647 - 1));\n",
         true,
         {}},
        {"division by zero",
         f + "function q(number a, number b) { return a % b; }\n"
             "function d(number a, number b) { return a / b; }\n"
             "print(q(7, 2), \" \", d(1.5, 0), \" \", d(-1, 0.0));\nprint(d(1, 0));\nprint(q(7, 0));\nprint(\"after\");\n",
         true,
         {}},
    });
}

TEST_F(PlainCalls, OtherValuesGlobalsAndMissingResultsGoTheGeneralWay) {
    const std::string f = kFunctions;
    Check({
        // A function of an included file, and a function of the main script
        // that calls one, go the general way; the included file's formulas
        // find its own functions first.
        {"included files",
         f + "include(\"lib.tvnscr\");\n"
             "function viaLib(number n) { if (n < 1) { return 0; } return plus(n) + viaLib(n - 1); }\n"
             "print(plus(1), \" \", viaLib(3), \" \", fromLib(4), \" \", fib(6));\n",
         true,
         {"2 9 8 8"}},
        // Texts, extreme numbers and fractions through parameters and
        // returns; a call with an argument of each kind goes the general way.
        {"other kinds of values",
         f + "function add(number a, number b) { return a + b; }\n"
             "print(same(\"txt\"), \" \", add(\"a\", \"b\"), \" \", add(toextnumber(2), 3), \" \", fib(toextnumber(10)), \" \",\n"
             "      add(tofraction(0.5), 1), \" \", twice(same(1) + 0.25));\n",
         true,
         {}},
        // A parameter hides a global of its name; a function that reads a
        // global goes the general way, and so does one that assigns.
        {"globals and locals",
         f + "n = 100;\ng = 5;\n"
             "function f(number n) { return n + 1; }\n"
             "function h(number x) { return x + g; }\n"
             "function k(number x) { y = x * 2; return y; }\n"
             "print(f(1), \" \", n, \" \", h(1), \" \", k(4), \" \", f(f(f(1))));\n"
             "g = 7;\nprint(h(1), \" \", g, \" \", gettype(y));\n",
         true,
         {}},
        // The end of a body reached without a return gives no value.
        {"no value returned",
         "function none(number n) { if (n > 0) { return 1; } }\n"
         "function wrap(number n) { return none(n); }\n"
         "print(none(1), \" \", wrap(2));\nx = none(0);\nprint(gettype(x));\ny = wrap(0) + 1;\nprint(gettype(y));\n",
         true,
         {}},
        // An unknown variable as an argument ends the run at its line.
        {"unknown argument", f + "print(fib(5));\nprint(fib(nothing));\nprint(\"never\");\n", true, {}},
    });
}

TEST_F(PlainCalls, TheNestedCallLimitAndItsError) {
    Check({
        {"beyond the nested-call limit",
         "function down(number n) { if (n > 100000) { return 0; } return down(n + 1) + 1; }\n"
         "print(\"before\");\nx = down(0);\nprint(\"not reached\");\n",
         true,
         {}},
        {"a limit met in a loop of calls",
         "function down(number n) { if (n <= 0) { return 0; } return down(n - 1) + 1; }\n"
         "for (i = 3990; i < 4010; i = i + 5) { print(i, \" \", down(i)); }\n",
         true,
         {}},
    });
}

const char* const kWithLocals =
    "function fibl(number n) { if (n < 2) { return n; } a = fibl(n - 1); b = fibl(n - 2); return a + b; }\n"
    "function fibw(number n) { a = 0; b = 1; i = 0; while (i < n) { t = a + b; a = b; b = t; i++; } return a; }\n"
    "function fibf(number n) { a = 0; b = 1; for (i = 0; i < n; i = i + 1) { t = a + b; a = b; b = t; } return a; }\n"
    "function gcdw(number a, number b) { while (b != 0) { t = a % b; a = b; b = t; } return a; }\n"
    "function twice(number n) { r = n; r = r * 2; return r; }\n"
    "function steps(number n) { r = 0; r += n; r -= 1; r++; ++r; r--; --r; return r; }\n"
    "function paren(number n) { return (n + 1); }\n"
    "function neg(number n) { m = -n; return -m + -(n * 2); }\n"
    "function sumto(number n) {\n"
    "  s = 0;\n"
    "  for (i = 1; i <= n; i++) { if (i % 3 == 0) { continue; } if (i > 50) { break; } s += i; }\n"
    "  return s;\n"
    "}\n"
    "function halves(number n) { c = 0; while (n > 1) { n = n / 2; c++; } return c; }\n"
    "function takl(number x, number y, number z) {\n"
    "  if (y >= x) { return z; }\n"
    "  a = takl(x - 1, y, z); b = takl(y - 1, z, x); c = takl(z - 1, x, y);\n"
    "  return takl(a, b, c);\n"
    "}\n";

TEST_F(PlainCalls, LocalsStoresAndLoopsGiveTheGeneralPathsResults) {
    const std::string f = kWithLocals;
    Check({
        // Recursions with locals, iterative fib and gcd in while and for
        // loops, reassigned locals and parameters, the steps of one, a
        // parenthesized return, unary minus, break and continue, halving
        // into doubles: as Python computes them
        // (plaincalls_locals_expected.py).
        {"locals and loops",
         f + "print(fibl(20), \" \", fibw(30), \" \", fibf(40), \" \", gcdw(1071, 462), \" \", twice(21), \" \",\n"
             "      twice(1.25), \" \", steps(10), \" \", paren(4), \" \", neg(3), \" \", sumto(100), \" \",\n"
             "      halves(100), \" \", takl(18, 12, 6));\n",
         true,
         {"6765 832040 102334155 21 42 2.5 9 5 -3 867 7 7"}},
        // What a returned local or parameter item carries, and the kinds of
        // the values: only the two paths compared.
        {"returned items and kinds",
         f + "x = twice(3);\ny = halves(8.0);\nz = steps(0.5);\n"
             "print(x, \" \", y, \" \", z, \" \", gettype(twice(2)), \" \", gettype(twice(2.5)), \" \", gettype(fibw(5)));\n",
         true,
         {}},
    });
}

// A call of eight arguments (the most a plain call takes) inside a
// returned value and from the top level; one of nine stays on the general
// path. As Python computes them.
TEST_F(PlainCalls, CallsOfTheMostArgumentsAndOneMore) {
    Check({
        {"eight arguments",
         "function s8(number p1, number p2, number p3, number p4, number p5, number p6, number p7, number p8) {\n"
         "  return p1 + 2 * p2 + 3 * p3 + 4 * p4 + 5 * p5 + 6 * p6 + 7 * p7 + 8 * p8;\n"
         "}\n"
         "function w8(number n) { return s8(n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7); }\n"
         "print(w8(1), \" \", w8(2.5), \" \", s8(1, 2, 3, 4, 5, 6, 7, 8));\n",
         true,
         {"204 258 204"}},
        {"nine arguments",
         "function s9(number p1, number p2, number p3, number p4, number p5, number p6, number p7, number p8, number p9) {\n"
         "  return p1 + 2 * p2 + 3 * p3 + 4 * p4 + 5 * p5 + 6 * p6 + 7 * p7 + 8 * p8 + 9 * p9;\n"
         "}\n"
         "function w9(number n) { return s9(n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, n + 8); }\n"
         "print(w9(1), \" \", w9(2.5), \" \", s9(1, 2, 3, 4, 5, 6, 7, 8, 9));\n",
         false,
         {"285 352.5 285"}},
    });
}

TEST_F(PlainCalls, LocalsThatCannotRunPlainGoTheGeneralWay) {
    const std::string f = kWithLocals;
    const std::string kOverflowing =
        "enable_extnumber(1);\n"
        "function pw(number n) { r = 1; i = 0; while (i < n) { r = r * 3; i++; } return r; }\n"
        "function inc(number n) { n++; return n; }\n"
        "function dz(number n) { s = 0; while (n >= 0) { s = s + 10 % n; n--; } return s; }\n"
        "function tx(number n) { s = \"a\"; return n; }\n";
    Check({
        // A local read before anything is stored into it, on one call and
        // not the other: the general path's value or error at its line.
        {"a local read before it is stored",
         f + "function rb(number n) { if (n > 0) { x = 1; } return x + n; }\n"
             "print(rb(1), \" \", fibl(6));\nprint(rb(0));\nprint(\"after\");\n",
         true,
         {}},
        // Inside a function a name is the call's own: a global of its name
        // keeps its value; a global only read keeps the function general.
        {"locals and globals of one name",
         f + "g = 5;\nt = 9;\n"
             "function lg(number n) { g = n * 2; return g; }\n"
             "function rg(number n) { y = n + t; return y; }\n"
             "print(lg(3), \" \", g, \" \", fibw(10), \" \", t);\nprint(rg(1));\nprint(\"after\");\n",
         true,
         {}},
        // Values leaving machine numbers inside a loop: the overflow rules
        // with extreme numbers on and off, a step of one past the int's
        // range, a division by zero in a loop at its line, a text stored.
        {"overflow and division by zero in loops",
         f + kOverflowing + "print(pw(19), \" \", pw(20), \" \", pw(40), \" \", inc(2147483647), \" \", inc(-5), \" \", tx(2));\n"
             "print(dz(3));\nprint(\"after\");\n",
         true,
         {}},
        // (Extreme numbers off stays for the rest of the table.)
        {"overflow in loops without extreme numbers",
         f + kOverflowing + "enable_extnumber(0);\nprint(pw(20), \" \", pw(40), \" \", inc(2147483647));\n",
         true,
         {}},
        // The nested-call limit met by a recursion with locals.
        {"the nested-call limit with locals",
         "function dl(number n) { if (n <= 0) { return 0; } r = dl(n - 1); r += 1; return r; }\n"
         "print(dl(3000));\nx = dl(100000);\nprint(\"not reached\");\n",
         true,
         {}},
    });
}

// The kinds of the values, not only their texts, are the general path's:
// += and -= of a computed zero (0.5 - 0.5, 7 % 0.5, a / 3 of a = 0, the
// -0.0 of -(0.5 - 0.5)) leave an int an int, so later products stay exact;
// ++ and -- past the int's edges go on as += 1 and -= 1 do. As Python's
// integers give them (3^40 is 12157665459056928801, which an unsigned long
// long holds, shown whole; 2 * 2147483647 wraps to -2 without extreme
// numbers); gettype 0 is a whole number, 1 a double, 3 an extreme number.
TEST_F(PlainCalls, KindsOfCompoundZerosAndStepsAreTheGeneralPaths) {
    const std::string functions =
        "function f(number a) { x = a; x += 7 % 0.5; return x * 2147483647; }\n"
        "function g(number a) { x = a; x -= 0.5 - 0.5; return x; }\n"
        "function h(number a) { x = a; x += a / 3; return x; }\n"
        "function k(number a) { x = a; x -= -(0.5 - 0.5); return x; }\n"
        "function q(number a) { x = a; x += 0.5 - 0.5; i = 0; while (i < 40) { x = x * 3; i++; } return x; }\n"
        "function d(number a) { x = a; x += 0.5 - 0.5; return x; }\n"
        "function up(number n) { n++; return n; }\n"
        "function down(number n) { n--; return n; }\n"
        "function count(number a) { c = 0; for (i = a; i <= 2147483647; i++) { c++; } return c; }\n";
    const std::string kinds =
        "print(f(2), \" \", gettype(f(2)), \" \", g(3), \" \", gettype(g(3)), \" \", h(0), \" \", gettype(h(0)), \" \",\n"
        "      k(5), \" \", gettype(k(5)), \" \", d(2.5), \" \", gettype(d(2.5)));\n"
        "print(q(1), \" \", gettype(q(1)));\n";
    Check({
        {"compound zeros with extreme numbers",
         functions + kinds +
             "print(up(2147483647), \" \", gettype(up(2147483647)), \" \", down(-2147483647), \" \", up(-5), \" \",\n"
             "      down(0), \" \", count(2147483645));\n",
         true,
         {"4294967294 0 3 0 0 0 5 0 2.5 1", "12157665459056928801 0", "2147483648 0 -2147483648 -4 -1 3"}},
        {"compound zeros without extreme numbers",
         "enable_extnumber(0);\n" + functions +
             "print(f(2), \" \", gettype(f(2)), \" \", g(3), \" \", gettype(g(3)), \" \", up(2147483647), \" \",\n"
             "      down(-2147483647 - 1));\n",
         true,
         {"-2 0 3 0 -2147483648 2147483647"}},
    });
}

// Operators of numbers at their kinds' edges as a script meets them, on
// both call paths: & and | of every kind in both orders, their operands
// (variables and parameters) read back after; integers past 64 bits in
// every integer overflow setting and fractions past 32 bits in each setting
// with extreme numbers on and off, every operator, compound form and step,
// in both orders; an extreme number times a double past the double range in
// both double overflow settings; tonumber of whole numbers. The scripts and
// what they print come from gen_machine_kinds_scripts.py (Python's integers
// and fractions).
TEST_F(PlainCalls, OperatorsAtTheKindsEdgesInEverySetting) {
    const std::string table = tvtest::GeneratedTable("tests/script/gen_machine_kinds_scripts.py");
    ASSERT_FALSE(table.empty());
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    while (line.rfind("== ", 0) == 0) {
        // "== name | extreme numbers | integer setting | double setting | plain"
        std::istringstream head(line.substr(3));
        std::string name, field;
        std::getline(head, name, '|');
        int32_t settings[4] = {};
        for (int32_t& value : settings) {
            std::getline(head, field, '|');
            value = std::stoi(field);
        }
        std::string script;
        while (std::getline(in, line) && line != "-- expected") script += line + "\n";
        std::vector<std::string> expected;
        while (std::getline(in, line) && line.rfind("== ", 0) != 0) expected.push_back(line);
        AppOptions().EnableExtNumber = GetNumberOptions().EnableExtNumber = settings[0] != 0;
        UseOverflowSettings(settings[1], settings[2]);
        Check({{name.c_str(), script, settings[3] != 0, expected}});
        if (in.eof()) break;
    }
}

// Runs script on the worker until a plain call has begun, stops it (after a
// pause and a resume, then a second pause, when pauseFirst), and checks that
// nothing after the call ran.
void StopOrPauseEndsThePlainCall(const std::string& script) {
    for (const bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst ? "paused first" : "stopped");
        g_sink->Clear();
        const uint64_t before = PlainCallsBegun();
        ASSERT_EQ(StartScriptRun(Task(script)), RunStart::Started);
        ASSERT_TRUE(tvtest::WaitFor([&] { return PlainCallsBegun() > before; }));
        if (pauseFirst) {
            PauseScriptRun();
            EXPECT_TRUE(ScriptRunPaused());
            ResumeScriptRun();
            PauseScriptRun();
        }
        StopScriptRun();
        ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
        EXPECT_EQ(g_sink->Output(), std::vector<std::string>{"start"});
        EXPECT_EQ(g_errors->ErrorCount(), 0);
    }
}

// A stop asked while a long loop of a plain function runs ends the run
// promptly (no statement after it runs), and so does one asked during a
// pause there.
TEST_F(PlainCalls, AStopOrAPauseDuringALoop) {
    StopOrPauseEndsThePlainCall("function spin(number n) { i = 0; while (i < n) { i++; } return i; }\n"
                                "print(\"start\");\nx = spin(2000000000);\nprint(\"never\");\n");
}

// A stop asked while a deep recursion runs on the plain path ends the run
// (no statement after it runs), and so does one asked during a pause there.
TEST_F(PlainCalls, AStopOrAPauseDuringARecursion) {
    StopOrPauseEndsThePlainCall(std::string(kFunctions) + "print(\"start\");\nx = fib(60);\nprint(\"never\");\n");
}

// With the trace on, every call goes the general way and writes the trace
// lines of its statements.
TEST_F(PlainCalls, TheTraceKeepsCallsOnTheGeneralPath) {
    std::vector<std::string> trace;
    std::mutex mutex;
    tv::script::SetTraceWriter([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (line.rfind("ScriptLibrary: Start : key", 0) == 0) trace.push_back(line);
    });
    AppOptions().OutputErrors = true;
    CurrentExtSettings().OutputErrors = true;
    const uint64_t before = PlainCallsBegun();
    const std::vector<std::string> said = RunAndSay(std::string(kFunctions) + "print(fib(3));\n");
    AppOptions().OutputErrors = false;
    CurrentExtSettings().OutputErrors = false;
    tv::script::SetTraceWriter(nullptr);
    EXPECT_EQ(said, std::vector<std::string>{"2"});
    EXPECT_EQ(PlainCallsBegun(), before);
    // fib(3), fib(2), fib(1), fib(0), fib(1): five calls, each with its if
    // and its return.
    size_t ifs = 0;
    size_t returns = 0;
    for (const std::string& line : trace) {
        if (line.rfind("ScriptLibrary: Start : key if: ", 0) == 0) ++ifs;
        if (line == "ScriptLibrary: Start : key return") ++returns;
    }
    EXPECT_EQ(ifs, 5u);
    EXPECT_EQ(returns, 5u);
}

}  // namespace
