// No value through every operator, condition and conversion, in runs of
// the real run entry. No value is what a function leaves that could not
// give its value (ln(-1), with its warning; isset 0); the rule, stated in
// each row of the table below, is the help's:
//   arithmetic (+ - * / % ^ & |, the compound assignments, ++ and --): none;
//   a comparison with no value on either side: none;
//   && false where either side is false, || true where either side is
//   true, else none; ! none;
//   a condition on no value takes the false branch;
//   a conversion of no value gives none.
// Each row runs with no value made four ways (a variable given it, a
// call's result, a power without a real value, an array cell given it) and
// twice (the second pass runs a statement's number program).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "formula/calcexpression.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "script/scriptrun.h"
#include "test_support.h"

namespace {

// The output text of a run.
class OutputSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) lines_.push_back(p->text);
        return true;
    }
    intptr_t Send(tv::platform::WindowId, const tv::platform::Message&) override { return 1; }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

OutputSink* g_sink = nullptr;

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.boxService = &boxes_;
        ASSERT_TRUE(StartEngine(config).languageLoaded);
        g_sink = &sink_;
    }
    void TearDown() override { ShutdownEngine(); }

private:
    tv::platform::RecordingMessageBoxService boxes_;
    OutputSink sink_;
};

::testing::Environment* const g_registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment());

// The lines a script prints, run on the worker as the program runs it.
std::vector<std::string> RunScript(const std::string& text) {
    g_sink->Take();
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(text);
    task->mainWindow = 11;
    task->monitorWindow = 12;
    EXPECT_EQ(StartScriptRun(std::move(task)), RunStart::Started);
    // A generous guard against a run that would never end, not a measure.
    if (!WaitScriptRunEnd(600000)) {
        ADD_FAILURE() << "the run did not end";
        StopScriptRun();
        WaitScriptRunEnd(-1);
    }
    EXPECT_EQ(EngineCalcErrors().ErrorCount(), 0);
    return g_sink->Take();
}

// N stands for no value; r is the row's result. expected: the text print
// writes for r, or "-" for no value (isset 0).
struct Row {
    const char* statements;
    const char* expected;
};

constexpr Row kRows[] = {
    // Arithmetic, no value on each side and on both.
    {"r = N + 1", "-"}, {"r = 1 + N", "-"}, {"r = N + N", "-"},
    {"r = N - 1", "-"}, {"r = 1 - N", "-"}, {"r = N - N", "-"},
    {"r = N * 0", "-"}, {"r = 0 * N", "-"}, {"r = N * N", "-"},
    {"r = N / 1", "-"}, {"r = 1 / N", "-"}, {"r = N / N", "-"},
    {"r = N % 2", "-"}, {"r = 7 % N", "-"}, {"r = N % N", "-"},
    {"r = N ^ 0", "-"}, {"r = 1 ^ N", "-"}, {"r = N ^ N", "-"},
    {"r = N & 3", "-"}, {"r = 0 & N", "-"}, {"r = N & N", "-"},
    {"r = N | 3", "-"}, {"r = 3 | N", "-"}, {"r = N | N", "-"},
    {"r = x * N", "-"}, {"r = N - x", "-"}, {"r = x ^ N", "-"}, {"r = x % N", "-"},
    {"r = -N", "-"}, {"r = +N", "-"}, {"r = 2 - -N", "-"},
    // A text joined with no value keeps the text, as before.
    {"r = t + N", "text"}, {"s = t; s += N; r = s", "text"},
    // ++ and -- are += 1 and -= 1, prefix and postfix, on variables and cells.
    {"y = N; y++; r = y", "-"}, {"y = N; y--; r = y", "-"}, {"y = N; ++y; r = y", "-"},
    {"y = N; --y; r = y", "-"}, {"y = N; r = y++", "-"}, {"y = N; r = --y", "-"},
    {"a[2] = N; a[2]++; r = a[2]", "-"}, {"a[2] = N; --a[2]; r = a[2]", "-"},
    {"a[2] = 5; a[2]++; r = a[2]", "6"}, {"y = 5; y--; r = y", "4"},
    // Compound assignments, no value on each side.
    {"y = N; y += 1; r = y", "-"}, {"y = N; y -= 1; r = y", "-"}, {"y = N; y *= 0; r = y", "-"},
    {"y = N; y /= 1; r = y", "-"}, {"y = N; y ^= 0; r = y", "-"},
    {"y = 5; y += N; r = y", "-"}, {"y = 5; y -= N; r = y", "-"}, {"y = 5; y *= N; r = y", "-"},
    {"y = 5; y /= N; r = y", "-"}, {"y = 5; y ^= N; r = y", "-"},
    {"a[2] = 5; a[2] += N; r = a[2]", "-"}, {"a[2] = N; a[2] *= 2; r = a[2]", "-"},
    // Comparisons: no value on either side gives none, so a < b and b > a agree.
    {"r = N == 0", "-"}, {"r = 0 == N", "-"}, {"r = N == N", "-"}, {"r = N == t", "-"},
    {"r = N != 0", "-"}, {"r = 0 != N", "-"}, {"r = N != N", "-"}, {"r = t != N", "-"},
    {"r = N < 1", "-"}, {"r = 1 < N", "-"}, {"r = N < N", "-"}, {"r = N < x", "-"},
    {"r = N <= 1", "-"}, {"r = 1 <= N", "-"}, {"r = N <= N", "-"}, {"r = N <= 0.5", "-"},
    {"r = N > 1", "-"}, {"r = 1 > N", "-"}, {"r = N > N", "-"}, {"r = x > N", "-"},
    {"r = N >= 1", "-"}, {"r = 1 >= N", "-"}, {"r = N >= N", "-"}, {"r = N >= -1", "-"},
    {"r = N < 1 == 1 > N", "-"}, {"r = (N < 0) + 1", "-"},
    // && and ||: the side that holds a value decides where it can.
    {"r = N && 0", "0"}, {"r = 0 && N", "0"}, {"r = N && 1", "-"}, {"r = 1 && N", "-"}, {"r = N && N", "-"},
    {"r = N || 1", "1"}, {"r = 1 || N", "1"}, {"r = N || 0", "-"}, {"r = 0 || N", "-"}, {"r = N || N", "-"},
    {"r = N || x", "1"}, {"r = N || t", "1"}, {"r = N && t", "-"}, {"r = (N < 1) || 1", "1"},
    // !: no value stays no value.
    {"r = !N", "-"}, {"r = !!N", "-"}, {"r = !(N > 0)", "-"},
    // Conditions take the false branch.
    {"r = 1; if (N) { r = 2; } else { r = 3; }", "3"},
    {"r = 1; if (N < 1) { r = 2; } else { r = 3; }", "3"},
    {"r = 1; if (1 > N) { r = 2; } else { r = 3; }", "3"},
    {"r = 1; if (!N) { r = 2; } else { r = 3; }", "3"},
    {"r = 1; if (N || 1) { r = 2; } else { r = 3; }", "2"},
    {"r = 1; switch (N) { case 0: r = 2; break; default: r = 3; }", "3"},
    {"r = 0; while (N < 10) { r = r + 1; if (r > 5) break; }", "0"},
    {"r = 0; for (j = N; j < 3; j = j + 1) { r = r + 1; if (r > 5) break; }", "0"},
    {"r = 0; do { r = r + 1; if (r > 5) break; } while (N != 1);", "1"},
    // Conversions of no value give none; the tests of a value's kind say 0.
    {"r = toextnumber(N)", "-"}, {"r = tofraction(N)", "-"}, {"r = fromfraction(N)", "-"},
    {"r = tonumber(N)", "-"}, {"r = tostring(N)", "-"}, {"r = onlyint(N)", "-"},
    {"r = upfractionnumber(N)", "-"}, {"r = downfractionnumber(N)", "-"},
    {"r = isset(N)", "0"}, {"r = isint(N)", "0"}, {"r = isfloat(N)", "0"}, {"r = isstring(N)", "0"},
    {"r = isextnumber(N)", "0"}, {"r = isnumber(N)", "0"}, {"r = isfraction(N)", "0"}, {"r = gettype(N)", "0"},
    // Functions of numbers give none.
    {"r = abs(N)", "-"}, {"r = min(N, 1)", "-"}, {"r = max(1, N)", "-"}, {"r = mod(N, 2)", "-"},
    {"r = pow(N, 0)", "-"}, {"r = round(N, 2)", "-"}, {"r = sin(N)", "-"}, {"r = equal(N, N)", "-"},
    // Matrices: a cell given no value reaches every cell and value made of it.
    {"m[0][1] = N; s = m + m; r = s[0][1]", "-"}, {"m[0][1] = N; s = m + m; r = s[1][1]", "8"},
    {"m[0][1] = N; s = m * m; r = s[0][0]", "-"}, {"m[0][1] = N; s = m * m; r = s[1][0]", "15"},
    {"m[0][1] = N; s = m * 2; r = s[0][1]", "-"}, {"s = m * N; r = s[1][1]", "-"},
    {"m[0][1] = N; r = determinant(m)", "-"}, {"m[0][1] = N; r = perm(m)", "-"},
    {"m[0][1] = N; r = minor(m, 0, 0)", "4"}, {"m[0][1] = N; r = minor(m, 1, 0)", "-"},
};

// The ways no value is made: a variable given it, a call's result, a power
// without a real value, an array cell given it.
constexpr const char* kSources[] = {"n", "ln(-1)", "((-8) ^ 0.5)", "c[1]"};

std::string WithSource(std::string statements, const std::string& source) {
    for (size_t at = statements.find('N'); at != std::string::npos; at = statements.find('N', at + source.size()))
        statements.replace(at, 1, source);
    return statements;
}

TEST(NoValue, EveryOperatorConditionAndConversionFollowsTheRule) {
    std::string script =
        "enable_extnumber(1);\n"
        "n = ln(toextnumber(0)); c[1] = ln(-1); x = toextnumber(2); t = \"text\";\n"
        "for (pass = 0; pass < 2; pass = pass + 1) {\n";
    std::vector<std::string> expected;
    for (size_t s = 0; s < std::size(kSources); ++s) {
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const Row& row = kRows[i];
            const std::string label = std::to_string(s) + "/" + std::to_string(i);
            // m: [[1, 2], [3, 4]] anew for each row; r set to 99 first, so a
            // row that stores nothing shows.
            script += "  m = creatematrix(); setmatrixsize(m, 2, 2); m[0][0] = 1; m[0][1] = 2; m[1][0] = 3; "
                      "m[1][1] = 4; r = 99;\n  " +
                      WithSource(row.statements, kSources[s]) + ";\n  print(\"" + label + " \", isset(r), \" \", r);\n";
            // print writes a blank for a value without a text.
            const bool none = std::string(row.expected) == "-";
            const std::string line = label + " " + (none ? "0  " : std::string("1 ") + row.expected);
            expected.push_back(line);
        }
    }
    script += "}\n";
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    const std::vector<std::string> out = RunScript(script);
    ASSERT_EQ(out.size(), twice.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t row = i % expected.size() % std::size(kRows);
        const size_t source = i % expected.size() / std::size(kRows);
        EXPECT_EQ(out[i], twice[i]) << WithSource(kRows[row].statements, kSources[source])
                                    << (i < expected.size() ? " (first pass)" : " (second pass)");
    }
}

// The loops of a condition on no value end at once (a while and a for do
// not run their bodies, a do runs its body once), also when the value the
// loop steps stays no value; the counters only guard against a loop that
// would not end.
TEST(NoValue, LoopsOnNoValueEndAtOnce) {
    EXPECT_EQ(RunScript("x = ln(toextnumber(0));\nk = 0;\n"
                  "while (x < 10) { x = x + 1; k = k + 1; if (k > 20) break; }\nprint(\"while \", k, \" \", isset(x));\n"
                  "k = 0;\nfor (j = x; j < 3; j = j + 1) { k = k + 1; if (k > 20) break; }\nprint(\"for \", k);\n"
                  "k = 0;\nfor (j = 0; j < x; j++) { k = k + 1; if (k > 20) break; }\nprint(\"for up \", k);\n"
                  "k = 0;\ndo { x = x + 1; k = k + 1; if (k > 20) break; } while (x < 10);\nprint(\"do \", k);\n"
                  "k = 0;\nwhile (10 > x) { k = k + 1; if (k > 20) break; }\nprint(\"mirrored \", k);\n"
                  "k = 0;\nwhile (!(x >= 10)) { k = k + 1; if (k > 20) break; }\nprint(\"negated \", k);\n"
                  "k = 0;\nwhile (x != 10) { k = k + 1; if (k > 20) break; }\nprint(\"not equal \", k);\n"),
              (std::vector<std::string>{"while 0 0", "for 0", "for up 0", "do 1", "mirrored 0", "negated 0",
                                        "not equal 0"}));
}

}  // namespace
