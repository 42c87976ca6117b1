// The interpreter and the run entry: control flow of scripts run through
// the real run entry on its worker thread (loops, break and continue,
// if/else chains, switch, recursion, return, includes), pause, resume and
// stop from a second thread, both run-finished messages on every way a run
// ends, and what each run starts with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "engine_fixture.h"
#include "kernel_latch.h"
#include "formula/calcexpression.h"
#include "formula/equationitem.h"
#include "formula/runfiles.h"
#include "foundation/foundationsetup.h"
#include "foundation/sysinfo.h"
#include "funclib/xfunclib.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "script/scriptlibrary.h"
#include "script/scriptrun.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"
#include "test_support.h"

namespace fs = std::filesystem;

using tv::platform::kMsgOutputText;
using tv::platform::kMsgRunFinishedMain;
using tv::platform::kMsgRunFinishedMonitor;
using tv::platform::kMsgVariableValue;

namespace {

// Output text, variable values and the run-finished messages in order.
class RunSink : public tv::platform::MessageSink {
public:
    struct Event {
        uint32_t message;
        tv::platform::WindowId target;
        bool sent;
    };
    bool Post(tv::platform::WindowId target, const tv::platform::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) {
            output_.push_back(p->text);
        } else {
            events_.push_back({message.number, target, false});
        }
        return true;
    }
    intptr_t Send(tv::platform::WindowId target, const tv::platform::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* p = message.PayloadAs<tv::platform::VariableValuePayload>()) {
            output_.push_back(p->name + " = " + p->value);
        } else {
            events_.push_back({message.number, target, true});
        }
        return 1;
    }
    std::vector<std::string> Output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.clear();
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> output_;
    std::vector<Event> events_;
};

constexpr tv::platform::WindowId kMain = 11;
constexpr tv::platform::WindowId kMonitor = 12;

RunSink* g_sink = nullptr;
CalcErrorList* g_errors = nullptr;
std::vector<std::string>* g_report = nullptr;

// The program's start-up once per process (StartEngine), with this file's
// sink and box recorder.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        EngineConfig config = tvtest::TestEngineConfig();
        config.messageSink = &sink_;
        config.boxService = &boxes_;
        ASSERT_TRUE(StartEngine(config).languageLoaded);
        g_errors = &EngineCalcErrors();
        g_report = &report_;
        g_errors->SetReportWriter([](const std::string& line) { g_report->push_back(line); });
        g_sink = &sink_;
    }
    void TearDown() override { ShutdownEngine(); }
    tv::platform::RecordingMessageBoxService boxes_;

private:
    std::vector<std::string> report_;
    RunSink sink_;
};

EngineEnvironment* g_env = nullptr;

std::unique_ptr<ScriptRunTask> Task(const std::string& text, const std::string& dir = "") {
    auto task = std::make_unique<ScriptRunTask>();
    task->text = tv::platform::ToWide(text);
    task->mainWindow = kMain;
    task->monitorWindow = kMonitor;
    task->scriptDirectory = dir;
    return task;
}

class Interp : public ::testing::Test {
protected:
    void SetUp() override {
        g_sink->Clear();
        g_report->clear();
        g_env->boxes_.Clear();
        tv::script::SetTraceWriter(nullptr);
        AppOptions().OutputErrors = false;
        CurrentExtSettings().OutputErrors = false;
    }
    void TearDown() override {
        AppOptions().OutputErrors = false;
        CurrentExtSettings().OutputErrors = false;
        tv::script::SetTraceWriter(nullptr);
    }
    // Runs text on the worker and waits for its end (deadline 60 s; ten times
    // that under ThreadSanitizer, where a run down to the stack limit or up to
    // the memory limit is that much slower).
    std::vector<std::string> Run(const std::string& text, const std::string& dir = "") {
        EXPECT_EQ(StartScriptRun(Task(text, dir)), RunStart::Started);
#if defined(__SANITIZE_THREAD__)
        constexpr int kDeadlineMs = 600000;
#else
        constexpr int kDeadlineMs = 60000;
#endif
        if (!WaitScriptRunEnd(kDeadlineMs)) {
            ADD_FAILURE() << "the run did not end in time";
            StopScriptRun();
            WaitScriptRunEnd(-1);
        }
        return g_sink->Output();
    }
    static std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
        return std::vector<std::string>(lines.begin(), lines.end());
    }
};

TEST_F(Interp, LoopsWithAFalseConditionAtEntry) {
    EXPECT_EQ(Run("i = 0;\nwhile (i > 0) { print(\"never\"); }\nprint(\"after while\");\n"
                  "for (i = 5; i < 3; i = i + 1) { print(\"never\"); }\nprint(i);\n"
                  "do { print(\"once\"); } while (0);\nprint(\"after do\");\n"),
              Lines({"after while", "5", "once", "after do"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

TEST_F(Interp, LoopsCountAndNest) {
    EXPECT_EQ(Run("s = 0;\nfor (i = 1; i <= 10; i = i + 1) { s = s + i; }\nprint(s);\n"
                  "n = 0;\nfor (i = 0; i < 3; i = i + 1) { for (j = 0; j < 4; j = j + 1) { n = n + 1; } }\nprint(n);\n"
                  "k = 0;\ndo { k = k + 2; } while (k < 7);\nprint(k);\n"
                  "w = 1;\nwhile (w < 100) w = w * 3;\nprint(w);\n"),
              Lines({"55", "12", "8", "243"}));
}

TEST_F(Interp, ConditionsAreEvaluatedOncePerPass) {
    // A while's condition runs once per pass and once more to end the loop;
    // a for whose condition is false at entry runs its init and condition
    // once and never its step.
    EXPECT_EQ(Run("c = 0;\nn = 0;\nwhile ((c = c + 1) < 4) { n = n + 1; }\nprint(c, \" \", n);\n"
                  "k = 0;\nj = 0;\ni = 9;\nfor (i = 0; (k = k + 1) < 0; j = j + 1) { print(\"never\"); }\n"
                  "print(i, \" \", k, \" \", j);\n"
                  "d = 0;\nq = 0;\ndo { q = q + 1; } while ((d = d + 1) < 3);\nprint(d, \" \", q);\n"),
              Lines({"4 3", "0 1 0", "3 3"}));
}

TEST_F(Interp, BreakAndContinueInsideIf) {
    EXPECT_EQ(Run("s = 0;\nfor (i = 0; i < 10; i = i + 1) {\n  if (i == 2) { continue; }\n  if (i == 5) { break; }\n"
                  "  s = s + i;\n}\nprint(s, \" \", i);\n"
                  "j = 0;\nwhile (1) { j = j + 1; if (j >= 4) break; }\nprint(j);\n"
                  "m = 0;\ndo { m = m + 1; if (m < 3) continue; break; } while (1);\nprint(m);\n"),
              Lines({"8 5", "4", "3"}));
}

TEST_F(Interp, IfElseChains) {
    EXPECT_EQ(Run("a = 1;\nif (a == 1) { print(\"if\"); } else { print(\"else\"); }\n"
                  "if (a == 2) { print(\"if\"); } else { print(\"else\"); }\n"
                  "if (a == 1) { print(\"first\"); }\nb = 2;\nelse { print(\"else after formula\"); }\n"
                  "x = 3;\nif (x == 1) { print(\"one\"); } else if (x == 3) { print(\"three\"); } else { print(\"other\"); }\n"
                  "if (x == 1) { print(\"one\"); } else if (x == 2) { print(\"two\"); } else { print(\"none\"); }\n"
                  "if (x == 3) print(\"bare if\");\nprint(\"after\");\n"),
              Lines({"if", "else", "first", "else after formula", "three", "none", "bare if", "after"}));
}

TEST_F(Interp, SwitchFallThroughDefaultAndTexts) {
    EXPECT_EQ(Run("v = 2;\nswitch (v) {\n case 1: print(\"one\");\n case 2: print(\"two\");\n case 3: print(\"three\"); break;\n"
                  " case 4: print(\"four\");\n}\n"
                  "switch (9) { case 1: print(\"one\"); break; }\nprint(\"no match\");\n"
                  "switch (9) { case 1: print(\"one\"); break; default: print(\"default\"); }\n"
                  "t = \"a\";\nswitch (t) { case 1: print(\"one\"); break; default: print(\"text default\"); }\n"
                  "while (t) { print(\"never\"); }\nprint(\"end\");\n"),
              Lines({"two", "three", "no match", "default", "text default", "end"}));
}

TEST_F(Interp, RecursionAndReturn) {
    EXPECT_EQ(Run("function fact(number n) {\n  if (n <= 1) { return 1; }\n  return n * fact(n - 1);\n}\n"
                  "function fib(number n) {\n  if (n < 2) return n;\n  return fib(n - 1) + fib(n - 2);\n}\n"
                  "print(fact(10));\nprint(fib(15));\nreturn 5;\nprint(\"after return\");\n"),
              Lines({"3628800", "610", "after return"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

TEST_F(Interp, ParametersHoldTheirOwnValues) {
    // A parameter is the argument's value, whatever made it (a variable,
    // a constant, a text, a built-in constant, a call): changing it leaves
    // the caller's variable alone, and a variable changed after the call
    // leaves a value a call returned alone.
    EXPECT_EQ(Run("function inc(number n) { n = n + 1; return n; }\n"
                  "function same(number n) { return n; }\n"
                  "function two(number a, number b) { return a - b; }\n"
                  "function sum(number n) { if (n > 0) { m = sum(n - 1); return n + m; } return 0; }\n"
                  "function keep(number n) { k = n; n = 100; return k; }\n"
                  "a = 5;\nb = inc(a);\nprint(a, \" \", b);\n"
                  "print(same(2.5), \" \", same(\"txt\"), \" \", two(7, 3));\n"
                  "print(sum(4), \" \", keep(3), \" \", same(pi) == pi, \" \", inc(inc(1)));\n"
                  "c = same(a);\na = 9;\nprint(c, \" \", two(a, c));\n"),
              Lines({"5 6", "2.5 txt 4", "10 3 1 3", "5 4"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

TEST_F(Interp, CallsInALoopReuseTheirRecordsAndHandTheirResultsOn) {
    // Calls made again and again (their plain arguments, reused records,
    // results handed on without a copy) give what a first call gives: a
    // parameter or local returned, two results added, a parameter that
    // became a text, recursion deeper than the records kept for reuse, and
    // a "return" in an included file, after which the including body goes
    // on with its parameter.
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "ret.tvnscr", "return n;\n");
    EXPECT_EQ(Run("function same(number n) { return n; }\n"
                  "function twice(number n) { m = n * 2; return m; }\n"
                  "function add(number a, number b) { return a + b; }\n"
                  "function text(number n) { n = \"t\"; return n; }\n"
                  "function depth(number n) { if (n > 0) { return depth(n - 1) + n; } return n; }\n"
                  "function inc(number n) { include(\"ret.tvnscr\"); print(\"kept \", n); return n + 1; }\n"
                  "for (i = 0; i < 3; i++) {\n"
                  "  print(same(i + 1), \" \", twice(i + 0.5), \" \", add(i * 2, i - 1) + same(i - 3), \" \",\n"
                  "        text(i + 1), same(i + 4), \" \", same(i / 2) < same(i - 1), \" \", depth(i + 99));\n"
                  "  print(inc(i + 1));\n"
                  "}\n",
                  dir.path().string() + "/"),
              Lines({"1 1 -4 t4 0 4950", "kept 1", "2", "2 3 0 t5 0 5050", "kept 2", "3",
                     "3 5 4 t6 0 5151", "kept 3", "4"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

TEST_F(Interp, AReturnedParameterKeepsItsValueWhenTheRecordIsReused) {
    // A returned parameter goes on as a value of its own while the record
    // keeps the parameter for the next call, which binds into it in place:
    // what was returned before keeps its number, also summed with another
    // call's result or passed to another function.
    EXPECT_EQ(Run("function same(number n) { return n; }\n"
                  "function fib(number n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }\n"
                  "p = same(5);\nq = same(7);\nr = same(p + 0.5) + same(q - 1);\nprint(p, \" \", q, \" \", r);\n"
                  "for (i = 0; i < 3; i++) { v = fib(i + 5); w = same(v); print(v, \" \", w, \" \", fib(i) + same(i)); }\n"),
              Lines({"5 7 11.5", "5 5 0", "8 8 2", "13 13 3"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

TEST_F(Interp, IncludesOfTemporaryFiles) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "lib.tvnscr", "function twice(number n) { return 2 * n; }\nprint(\"lib loaded\");\n");
    tvtest::WriteFileBytes(dir.path() / "sub" / "inner.tvnscr", "print(\"inner\");\n");
    fs::create_directories(dir.path() / "sub");
    tvtest::WriteFileBytes(dir.path() / "sub" / "inner.tvnscr", "print(\"inner\");\n");
    EXPECT_EQ(Run("include(\"lib.tvnscr\");\nprint(twice(21));\ninclude(\"sub/inner.tvnscr\");\n",
                  dir.path().string() + "/"),
              Lines({"lib loaded", "42", "inner"}));
    EXPECT_EQ(g_errors->ErrorCount(), 0);
}

// A formula of an included file that calls the file's own functions keeps
// its file beside the functions it calls: the calls find the file's
// functions, and an error in them names the file.
TEST_F(Interp, IncludedFormulasCallingFunctionsKeepTheirFile) {
    tvtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    tvtest::WriteFileBytes(dir.path() / "calls.tvns",
                           "function h(number x) {\n  return x / 0;\n}\nfunction k(number x) {\n  return h(x) + 1;\n}\n"
                           "function up(number x) {\n  return x + 1;\n}\nfunction thrice(number x) {\n  return up(x) * 3;\n}\n"
                           "print(thrice(1));\n");
    struct Case {
        const char* text;
        std::vector<std::string> printed;
        int32_t errorLine;  // from 0, in calls.tvns; -1: no error
    };
    const Case cases[] = {
        {"include(\"calls.tvns\");\nprint(thrice(4));\n", Lines({"6", "15"}), -1},
        {"include(\"calls.tvns\");\nq = k(2);\n", Lines({"6"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_sink->Clear();
        EXPECT_EQ(Run(c.text, folder), c.printed);
        const auto errors = g_errors->Errors();
        ASSERT_EQ(errors.size(), c.errorLine < 0 ? 0u : 1u);
        if (c.errorLine < 0) continue;
        EXPECT_EQ(errors[0].file.value_or(""), folder + "calls.tvns");
        EXPECT_EQ(errors[0].line, c.errorLine);
    }
}

// An error or warning found in an included file names that file (its
// records and its report lines), wherever the code ran from; what the main
// script does after a call into the file is the main script's again.
TEST_F(Interp, ErrorsOfIncludedFilesNameTheirFile) {
    tvtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    fs::create_directories(dir.path() / "sub");
    tvtest::WriteFileBytes(dir.path() / "bad.tvns", "a = 1;\nb = 2;\nc = 1 / 0;\n");
    tvtest::WriteFileBytes(dir.path() / "lib.tvns", "function f(number x) {\n  return x;\n}\nfunction g(number x) {\n  return x / 0;\n}\nfunction w(number x) {\n  return noc(0, x);\n}\n");
    tvtest::WriteFileBytes(dir.path() / "sub" / "parse.tvns", "a = 1;\nb = (2;\n");
    tvtest::WriteFileBytes(dir.path() / "sub" / "outer.tvns", "include(\"parse.tvns\");\n");
    struct Case {
        std::string text;
        std::string file;   // the file the first error names ("" the main script)
        int32_t line;       // its line, from 0
        std::string says;   // a piece of the report
    };
    const Case cases[] = {
        {"print(1);\ninclude(\"bad.tvns\");\n", folder + "bad.tvns", 2, "Error(line 3 of bad.tvns) :In line 3 of bad.tvns an error was found:"},
        {"include(\"lib.tvns\");\nq = g(2);\n", folder + "lib.tvns", 4, "Error(line 5 of lib.tvns) :In line 5 of lib.tvns"},
        {"include(\"lib.tvns\");\nq = w(2);\n", "", -1, "Warning(line 8 of lib.tvns function noc)"},
        // Back from a call into the file, the main script's own division.
        {"include(\"lib.tvns\");\nq = f(2) + 1 / 0;\n", "", 1, "Error(line 2) :In line 2 an error was found:"},
        {"include(\"sub/outer.tvns\");\n", "", -1, "In line 2 of sub/parse.tvns an error was found: Brackets do not match"},
        {"include(\"" + folder + "bad.tvns\");\n", folder + "bad.tvns", 2, "Error(line 3 of bad.tvns)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_report->clear();
        Run(c.text, folder);
        // The lists as the main window prints them at the end of a run.
        g_errors->PrintErrors();
        g_errors->PrintWarnings();
        std::string report;
        for (const auto& line : *g_report) report += line;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        if (c.line < 0) continue;
        const auto errors = g_errors->Errors();
        ASSERT_EQ(errors.size(), 1u) << report;
        EXPECT_EQ(errors[0].file.value_or(""), c.file);
        EXPECT_EQ(errors[0].line, c.line);
        for (const auto& w : g_errors->Warnings()) EXPECT_EQ(w.file.value_or(""), c.file);
    }
    // The files named are what a double click in the report looks up.
    Run("include(\"bad.tvns\");\n", folder);
    const auto named = g_errors->NamedSources();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]->path, folder + "bad.tvns");
    EXPECT_EQ(named[0]->shown, "bad.tvns");
    Run("x = 1 / 0;\n", folder);
    EXPECT_TRUE(g_errors->NamedSources().empty());
}

TEST_F(Interp, FilesLeftOpenAreClosedWhenTheRunEnds) {
    tvtest::TempDir dir;
    const std::string path = (dir.path() / "out.txt").string();
    Run("f = openfile(\"" + path + "\", \"w\");\nwritefile(f, \"abc\", 3);\n");
    EXPECT_EQ(g_errors->ErrorCount(), 0);
    EXPECT_EQ(OpenRunFileCount(), 0);
    EXPECT_EQ(tvtest::ReadFileBytes(dir.path() / "out.txt"), "abc");
}

TEST_F(Interp, FinishMessagesAfterSuccessAndParseFailure) {
    for (const char* text : {"a = 1;\n", "function f(bad x) { return 1; }\n", "else { a = 1; }\n"}) {
        SCOPED_TRACE(text);
        g_sink->Clear();
        Run(text);
        const auto events = g_sink->Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].message, kMsgRunFinishedMonitor);
        EXPECT_EQ(events[0].target, kMonitor);
        EXPECT_FALSE(events[0].sent);
        EXPECT_EQ(events[1].message, kMsgRunFinishedMain);
        EXPECT_EQ(events[1].target, kMain);
        EXPECT_FALSE(events[1].sent);
        EXPECT_FALSE(ScriptRunActive());
    }
}

TEST_F(Interp, AnExceptionEndsTheRunWithABoxAndPostedMessages) {
    AppOptions().OutputErrors = true;
    tv::script::SetTraceWriter([](const std::string& line) {
        if (line == "ScriptLibrary: Start: init") throw std::runtime_error("trace failed");
    });
    Run("a = 1;\n");
    const auto boxes = g_env->boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Error calculating found");
    EXPECT_EQ(boxes[0].caption, u"Tervalon error");
    const auto events = g_sink->Events();
    ASSERT_EQ(events.size(), 2u);
    // Posted, as on every other path: a send could wait for a window thread
    // that waits for this run.
    EXPECT_EQ(events[0].message, kMsgRunFinishedMonitor);
    EXPECT_FALSE(events[0].sent);
    EXPECT_EQ(events[1].message, kMsgRunFinishedMain);
    EXPECT_FALSE(events[1].sent);
    // The next run starts clean.
    tv::script::SetTraceWriter(nullptr);
    AppOptions().OutputErrors = false;
    g_sink->Clear();
    EXPECT_EQ(Run("print(\"again\");\n"), Lines({"again"}));
}

TEST_F(Interp, TraceLinesOfARun) {
    std::vector<std::string> lines;
    std::mutex mutex;
    tv::script::SetTraceWriter([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (line.rfind("MainDlg: >>ExecuteScript", 0) == 0) lines.push_back(line);
    });
    AppOptions().OutputErrors = true;
    CurrentExtSettings().OutputErrors = true;
    Run("a = 1;\n");
    AppOptions().OutputErrors = false;
    tv::script::SetTraceWriter(nullptr);
    EXPECT_EQ(lines, Lines({"MainDlg: >>ExecuteScript: init", "MainDlg: >>ExecuteScript: load & start script",
                            "MainDlg: >>ExecuteScript: finish script"}));
}

TEST_F(Interp, TraceAndDebugOutputOfStatements) {
    std::vector<std::string> trace;
    std::vector<std::string> debug;
    tv::script::SetTraceWriter([&](const std::string& line) {
        if (line.rfind("ScriptLibrary: Start", 0) == 0 || line.rfind("<execute_script", 0) == 0) trace.push_back(line);
    });
    tv::script::SetDebugWriter([&](const std::string& text) { debug.push_back(text); });
    AppOptions().OutputErrors = true;
    CurrentExtSettings().OutputErrors = true;
    Run("function f(number n) { m = n; return m + 1; }\na = f(2);\nif (a == 3) { b = 1; }\n");
    AppOptions().OutputErrors = false;
    CurrentExtSettings().OutputErrors = false;
    tv::script::SetTraceWriter(nullptr);
    tv::script::SetDebugWriter(nullptr);
    auto has = [&](const std::string& line) {
        for (const std::string& t : trace)
            if (t == line) return true;
        return false;
    };
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "ScriptLibrary: Start: init");
    EXPECT_EQ(trace.back(), "ScriptLibrary: Start : finish");
    EXPECT_TRUE(has("ScriptLibrary: Start: init 2"));
    EXPECT_TRUE(has("ScriptLibrary: Start: get script item :<empty>"));
    EXPECT_TRUE(has("<execute_script:main> a=f(2)"));
    EXPECT_TRUE(has("<execute_script:f: (n = 2)> m=n"));
    EXPECT_TRUE(has("ScriptLibrary: Start: Execute (a=f(2)), value 3"));
    EXPECT_TRUE(has("ScriptLibrary: Start : key return"));
    EXPECT_TRUE(has("ScriptLibrary: Start : key if: yes : formula a == 3"));
    // Every formula statement is written back to the debugger output.
    ASSERT_EQ(debug.size(), 3u);
    for (const std::string& d : debug) EXPECT_EQ(d.substr(d.size() - 2), "\r\n");
}

TEST_F(Interp, EachRunStartsWithEmptyListsAndAFreshTable) {
    Run("function f(number a) { return a; }\nx = f(1, 2);\n");
    EXPECT_GT(g_errors->ErrorCount(), 0);
    const VariableList* first = ProgramRunEnvironment()->GlobalsIfMade();
    Run("y = 7;\nshowvar(y);\n");
    EXPECT_EQ(g_errors->ErrorCount(), 0);
    EXPECT_EQ(g_sink->Output().back(), "y = 7");
    ASSERT_NE(ProgramRunEnvironment()->GlobalsIfMade(), nullptr);
    EXPECT_NE(ProgramRunEnvironment()->GlobalsIfMade(), first);
    // The run's table stays after it (the calculator reads it), with what
    // this run made only.
    const VariableList* table = ProgramRunEnvironment()->GlobalsIfMade();
    ASSERT_EQ(table->Count(), 1);
    EXPECT_STREQ(table->ItemAt(0)->name, "y");
}

// A sink that can hold the worker inside a showvar (a send waits for its
// answer): armed, the next variable value waits until released; it is
// recorded once it goes on.
class HoldingSink : public RunSink {
public:
    void Arm() { armed_ = true; }
    bool WaitHolding() const { return holding_.Wait(); }
    void Release() { release_.Open(); }
    bool StillHolding() const { return holding_.IsOpen() && !letGo_.load(); }
    intptr_t Send(tv::platform::WindowId target, const tv::platform::Message& message) override {
        if (message.number == kMsgVariableValue && armed_.exchange(false)) {
            holding_.Open();
            release_.Wait();
            letGo_ = true;
        }
        return RunSink::Send(target, message);
    }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> letGo_{false};
    tvtest::Gate holding_;
    tvtest::Gate release_;
};

TEST_F(Interp, StopWhileRunningAndDuringAPause) {
    // A stop ends an endless loop; the next run is not stopped by it.
    ASSERT_EQ(StartScriptRun(Task("i = 0;\nwhile (1) { i = i + 1; }\n")), RunStart::Started);
    EXPECT_TRUE(ScriptRunActive());
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    EXPECT_FALSE(ScriptRunActive());
    EXPECT_EQ(Run("print(\"next run\");\n"), Lines({"next run"}));

    // While paused no further statement runs; resume lets the run go on.
    // The pause is asked while the worker is held inside a showvar: it
    // finishes that statement and holds at the next one.
    HoldingSink holding;
    tv::platform::SetMessageSink(&holding);
    struct SinkBack {
        ~SinkBack() {
            if (ScriptRunActive()) StopScriptRun();
            WaitScriptRunEnd(tvtest::kGenerousWaitMs);
            tv::platform::SetMessageSink(g_sink);
        }
    } sinkBack;
    ASSERT_EQ(StartScriptRun(Task("i = 0;\nwhile (1) { showvar(i); i = i + 1; }\n")), RunStart::Started);
    ASSERT_TRUE(tvtest::WaitFor([&] { return holding.Output().size() >= 3; }));
    holding.Arm();
    ASSERT_TRUE(holding.WaitHolding());
    PauseScriptRun();
    const size_t paused = holding.Output().size() + 1;  // the held showvar ends
    holding.Release();
    ASSERT_TRUE(tvtest::WaitFor([&] { return holding.Output().size() >= paused; }));
    EXPECT_TRUE(ScriptRunPaused());
    EXPECT_EQ(holding.Output().size(), paused);
    ResumeScriptRun();
    EXPECT_TRUE(tvtest::WaitFor([&] { return holding.Output().size() > paused + 2; }));
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    tv::platform::SetMessageSink(g_sink);

    // Pause holds the worker; resume lets it go on; stop during a pause ends it.
    g_sink->Clear();
    ASSERT_EQ(StartScriptRun(Task("i = 0;\nwhile (1) { i = i + 1; }\nprint(\"never\");\n")), RunStart::Started);
    PauseScriptRun();
    EXPECT_TRUE(ScriptRunPaused());
    EXPECT_FALSE(WaitScriptRunEnd(100));
    ResumeScriptRun();
    EXPECT_FALSE(ScriptRunPaused());
    EXPECT_FALSE(WaitScriptRunEnd(50));
    PauseScriptRun();
    StopScriptRun();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    EXPECT_FALSE(ScriptRunPaused());
    EXPECT_TRUE(g_sink->Output().empty());
    ASSERT_EQ(g_sink->Events().size(), 2u);
}

// A stop says it stopped, once: the operations it cuts short add nothing to
// the run's report. A long quotient is held at its start while the stop
// comes (it then gives no number, which said "the operation gave no
// number" before).
TEST_F(Interp, AnOperationAStopCutShortAddsNoWarning) {
    const int32_t divExact = AppOptions().DivExact;
    AppOptions().DivExact = 1000000;
    {
        tvtest::KernelLatch latch(tv::digits::kLevelDivision);
        ASSERT_EQ(StartScriptRun(Task("x = toextnumber(1) / 7;\nprint(\"never\");\n")), RunStart::Started);
        EXPECT_TRUE(latch.WaitHeld());
        StopScriptRun();
        latch.Release();
        EXPECT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    }
    AppOptions().DivExact = divExact;
    EXPECT_TRUE(g_sink->Output().empty());
    EXPECT_EQ(g_errors->ErrorCount(), 0);
    EXPECT_EQ(g_errors->WarningCount(), 0u);
}

TEST_F(Interp, StopReturnsWithoutWaitingForTheWorker) {
    // The worker waits inside a sent message while the stop is asked for:
    // the stop returns while the worker is still held there, and the run
    // ends once the send is answered.
    HoldingSink holding;
    tv::platform::SetMessageSink(&holding);
    struct SinkBack {
        HoldingSink& sink;
        ~SinkBack() {
            sink.Release();
            if (ScriptRunActive()) StopScriptRun();
            WaitScriptRunEnd(tvtest::kGenerousWaitMs);
            tv::platform::SetMessageSink(g_sink);
        }
    } sinkBack{holding};
    holding.Arm();
    ASSERT_EQ(StartScriptRun(Task("v = 1;\nwhile (1) { showvar(v); }\n")), RunStart::Started);
    ASSERT_TRUE(holding.WaitHolding());
    StopScriptRun();
    EXPECT_TRUE(holding.StillHolding()) << "the stop waited for the worker";
    EXPECT_TRUE(ScriptRunActive());
    holding.Release();
    EXPECT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    tv::platform::SetMessageSink(g_sink);
}

TEST_F(Interp, PoolThreadsLeftRunningAreParkedAtTheEnd) {
    ThreadPoolRegistry* pool = g_pXFuncLib->ThreadPool();
    if (!pool || pool->PoolThreadCount() == 0) GTEST_SKIP() << "no pool threads with these options";
    g_pXFuncLib->ResumePoolThreads();
    ASSERT_FALSE(pool->Thread(0)->suspended.load());
    Run("a = 1;\n");
    for (int32_t i = 0; i < pool->PoolThreadCount(); ++i) {
        PoolThreadInfo* thread = pool->Thread(i);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(thread->suspended.load()) << i;
    }
}

TEST_F(Interp, TextsPostedByARunOutliveItsHeap) {
    // The window reads posted texts after the run has ended and its heap
    // was destroyed; the texts must still be there.
    class KeepingSink : public RunSink {
    public:
        bool Post(tv::platform::WindowId target, const tv::platform::Message& message) override {
            if (message.number == kMsgOutputText) {
                kept.push_back(message.payload);
                return true;
            }
            return RunSink::Post(target, message);
        }
        std::vector<std::shared_ptr<const tv::platform::MessagePayload>> kept;
    } keeping;
    tv::platform::SetMessageSink(&keeping);
    Run("for (i = 0; i < 50; i = i + 1) { print(\"line \", i); }\n");
    tv::platform::SetMessageSink(g_sink);
    ASSERT_EQ(keeping.kept.size(), 50u);
    for (size_t i = 0; i < keeping.kept.size(); ++i) {
        auto* text = dynamic_cast<const tv::platform::OutputTextPayload*>(keeping.kept[i].get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "line " + std::to_string(i));
    }
    keeping.kept.clear();
    // Another run, then the previous one's blocks are gone for good.
    EXPECT_EQ(Run("print(\"next\");\n"), Lines({"next"}));
}

TEST_F(Interp, DeepRecursionIsAnErrorNotACrash) {
    Run("function down(number n) { return down(n + 1); }\nx = down(0);\nprint(\"not reached\");\n");
    EXPECT_GT(g_errors->ErrorCount(), 0);
    EXPECT_TRUE(g_sink->Output().empty());
}

}  // namespace

static ::testing::Environment* const g_registered = [] {
    g_env = new EngineEnvironment();
    return ::testing::AddGlobalTestEnvironment(g_env);
}();

namespace {

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Everything a run said: the lines reported while the script was read, then
// its errors and warnings as the main window prints them.
std::string Said() {
    std::string out;
    for (const auto& line : *g_report) out += line + "\n";
    for (size_t i = 0; i < static_cast<size_t>(g_errors->ErrorCount()); ++i) out += g_errors->FormatError(i) + "\n";
    for (size_t i = 0; i < g_errors->WarningCount(); ++i) out += g_errors->FormatWarning(i) + "\n";
    return out;
}

}  // namespace

// Bad scripts and bad files, as a user or an attacker gives them: each case
// ends with the error or warning that names what is wrong (or, where the
// input is sound after all, with its right output), never with silence.
TEST_F(Interp, BadInputIsNeverSilent) {
    tvtest::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    tvtest::WriteFileBytes(dir.path() / "lib.tvnscr", "function g(number a) { return a + 1; }\n");
    tvtest::WriteFileBytes(dir.path() / "self.tvnscr", "x = 1;\ninclude(\"self.tvnscr\");\n");
    tvtest::WriteFileBytes(dir.path() / "empty.tvnscr", "");
    // What a name cut at its zero byte would include, and a file whose name
    // holds a backslash.
    tvtest::WriteFileBytes(dir.path() / "inc", "print(\"wrong\");\n");
    tvtest::WriteFileBytes(dir.path() / "back\\slash.tvnscr", "function g(number a) { return a + 2; }\n");
    // A library saved as UTF-16 with its mark, and one as UTF-32 without.
    tvtest::WriteFileBytes(dir.path() / "wide16.tvnscr", std::string("\xFF\xFEx\0 \0=\0 \0\x31\0;\0\n\0", 16));
    tvtest::WriteFileBytes(dir.path() / "wide32.tvnscr", std::string("\0\0\0x\0\0\0=\0\0\0\x31\0\0\0;", 16));
    fs::create_directories(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string text;
        std::string says;                  // a piece of the error or warning ("" for none)
        std::vector<std::string> output;   // what the script printed
    };
    const std::vector<Case> cases = {
        {"x = 1 +* 2;\nprint(\"after\");\n", "An operand is missing: x=1+*2", {}},
        {"x = ;\nprint(\"after\");\n", "An operand is missing: x=", {}},
        {"x = 1 + 2);\nprint(\"after\");\n", "Brackets do not match", {}},
        {"@@@ ### $$$;\nprint(\"after\");\n", "Unexpected character or word: @@@###$$$", {}},
        {"x = 1\nprint(\"after\");\n", "In line 1 an error was found: \r\nA ';' is missing at the end of the statement: x=1", {}},
        {"x = 1.2.3;\nprint(x);\n", "A number is written wrongly: 1.2.3", {}},
        {"if (1) { print(\"a\");\n", "a '}' is missing", {}},
        {"print(\"a\");\n}\n", "In line 2 an error was found: \r\nA '}' has no '{' to close", {}},
        {"print(\"a\");\n/* open\nprint(\"b\");\n", "A comment begun with /* is not closed", {}},
        {std::string("print(\"a\");\n\0print(\"b\");\n", 25), "Unexpected character or word: NUL", {}},
        {"x = \"abc;\n", "A text in double quotes is not closed", {}},
        {"do { x = 1; }\nprint(\"b\");\n", "A 'do' block is not followed by 'while'", {}},
        {"while = 3;\n", "a keyword is used as a name: while = 3;", {}},
        {"function f(number a)\n", "A function definition has no body", {}},
        {"include(\"\");\n", "An include needs a file name", {}},
        {"function f(number a) { return f(a); }\nf(1);\n", "Script functions call each other too deeply", {}},
        {"include(\"self.tvnscr\");\n", "already being included (an include cycle): " + folder + "self.tvnscr", {}},
        {"x = " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + ";\n", "nested too deeply (more than 256 levels)", {}},
        {"x = " + Repeat("abs(", 100000) + "1" + Repeat(")", 100000) + ";\n", "nested too deeply (more than 256 levels)", {}},
        {"m[0] = 0;\nx = " + Repeat("m[", 300) + "0" + Repeat("]", 300) + ";\n", "nested too deeply", {}},
        {"include(\"" + folder + "lib.tvnscr\");\nprint(g(1));\n", "", {"2"}},
        {"for (i = 0; i < 40000; i++) { m[i] = i; }\nprint(m[39999], \" \", m[0]);\n", "", {"39999 0"}},
        {"include(\"missing.tvnscr\");\nprint(\"after\");\n",
         "The included file cannot be read: " + folder + "missing.tvnscr: No such file", {}},
        {"include(\"folder\");\nprint(\"after\");\n", folder + "folder is not a regular file", {}},
        {"include(\"/dev/null\");\nprint(\"after\");\n", "/dev/null is not a regular file", {}},
        {"include(\"fifo\");\nprint(\"after\");\n", folder + "fifo is not a regular file", {}},
        {"f = openfile(\"" + folder + "no/such/file\", \"w\");\nwritefile(f, \"abc\", 3);\nprint(\"after\");\n",
         "The file " + folder + "no/such/file could not be opened: No such file or directory", {"after"}},
        {"f = openfile(\"/dev/full\", \"w\");\nwritefile(f, \"abc\", 3);\nclosefile(f);\nprint(\"after\");\n",
         "The file /dev/full could not be written: No space left on device", {"after"}},
        {"f = openfile(\"" + folder + "fifo\", \"r\");\ns = readfile(f, 10);\nprint(\"after\", strlen(s));\n",
         "Nothing could be read from the FIFO " + folder + "fifo: no program has it open for writing", {"after0"}},
        {"include(\"empty.tvnscr\");\nprint(\"after\");\n", "", {"after"}},
        // The name's escapes mean what they mean in every text: a
        // backslash and digits the character of that code (\0 a zero byte,
        // which no file name holds), any other backslash itself.
        {"include(\"inc\\0.tvnscr\");\nprint(\"after\");\n",
         "The included file cannot be read: The file name \"" + folder + "inc\\0.tvnscr\" holds a zero byte and is "
         "refused: nothing was opened or sent",
         {}},
        {"include(\"\\108ib.tvnscr\");\nprint(g(1));\n", "", {"2"}},
        {"include(\"back\\slash.tvnscr\");\nprint(g(2));\n", "", {"4"}},
        {"f = openfile(\"/dev/zero\", \"r\");\ns = readfile(f, 2147483647);\nprint(strlen(s));\n",
         "The file /dev/zero holds a zero byte after 0 bytes of text", {"0"}},
        // Cells: an index that cannot select a cell ends the run with an
        // error that shows the element as the run saw it.
        {"x = 5;\nx[1] = 2;\nprint(\"after\");\n", "cannot be indexed: x[1]", {}},
        {"x = \"abc\";\ny = x[0];\nprint(\"after\");\n", "cannot be indexed: x[0]", {}},
        {"a[2] = 1;\na[-1] = 2;\nprint(\"after\");\n", "not a whole number of 0 or more: a[-1]", {}},
        {"a[2] = 1;\ny = a[k];\nprint(\"after\");\n", "not a whole number of 0 or more: a[?]", {}},
        {"a[2] = 1;\ny = a[\"x\"];\nprint(\"after\");\n", "not a whole number of 0 or more: a[x]", {}},
        // A fraction selects no cell, neither written nor read.
        {"a[0.5] = 9;\nprint(\"after\");\n", "not a whole number of 0 or more: a[0.5]", {}},
        {"a[0] = 1;\na[1][2.25] = 9;\n", "not a whole number of 0 or more: a[1][2.25]", {}},
        {"a[0] = 1;\nk = 0.25;\ny = a[k];\nprint(\"after\");\n", "not a whole number of 0 or more: a[0.25]", {}},
        {"a[0] = 1;\na[2.0] = 3;\nprint(a[2], a[0e0]);\n", "", {"31"}},
        {"a[1][2] = 3;\ny = a[1];\nprint(\"after\");\n", "does not match the dimensions of the array or matrix: a[1]", {}},
        {"a[1][2] = 3;\na[1][2][0] = 4;\n", "does not match the dimensions of the array or matrix: a[1][2][0]", {}},
        {"m = creatematrix();\nsetmatrixsize(m, 2, 2);\nm[1] = 4;\n", "does not match the dimensions", {}},
        {"pi[0] = 1;\n", "cannot be indexed: pi[0]", {}},
        // A statement that has run often (a number program by then) still
        // checks its cell's index.
        {"for (i = 3; i >= -1; i--) { a[i] = i * 2; }\nprint(\"after\");\n", "not a whole number of 0 or more: a[-1]",
         {}},
        {"a[5000][5000] = 1;\n", "larger than a matrix may be: a[5000][5000]", {}},
        {"a[3000000000] = 1;\n", "larger than a matrix may be: a[3E+9]", {}},
        {"\xEF\xBB\xBFprint(\"bom\");\n", "", {"bom"}},
        // A library in UTF-16 or UTF-32 is named for what it is, not for
        // its first zero byte.
        {"include(\"wide16.tvnscr\");\nprint(\"after\");\n", "The script file is UTF-16LE text: a script must be UTF-8",
         {}},
        {"include(\"wide32.tvnscr\");\nprint(\"after\");\n", "The script file is UTF-32BE text: a script must be UTF-8",
         {}},
        // A call of an unknown name says which.
        {"x = 1;\ny = sinn(x) + 1;\n", "neither a built-in nor a script function: sinn", {}},
        {"function f(number a) { return a + 1; }\nx = f(1) + ff(2);\n",
         "neither a built-in nor a script function: ff", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        g_sink->Clear();
        g_report->clear();
        EXPECT_EQ(Run(c.text, folder), c.output);
        const std::string said = Said();
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        }
    }

    // A text that outgrows the memory setting is a run error.
    const int32_t savedIndex = AppOptions().ProgramMemorySizeIndex32;
    AppOptions().ProgramMemorySizeIndex32 = 5;  // 16 MiB
    g_sink->Clear();
    g_report->clear();
    Run("s = \"ab\";\nfor (i = 0; i < 100; i++) { s = s + s; }\nprint(\"never\");\n", folder);
    AppOptions().ProgramMemorySizeIndex32 = savedIndex;
    EXPECT_TRUE(g_sink->Output().empty());
    EXPECT_NE(Said().find("A text or array would be larger than the memory setting allows"), std::string::npos)
        << Said();
}

// A stop asked while a long script is read ends the reading: the reader
// is held at the start of its first stage (through the trace line written
// there) while the stop is asked, and the second stage never begins.
TEST_F(Interp, AStopReachesTheReadingOfALongScript) {
    tvtest::Gate reading;
    tvtest::Gate stopAsked;
    std::atomic<bool> secondStage{false};
    AppOptions().OutputErrors = true;
    CurrentExtSettings().OutputErrors = true;
    tv::script::SetTraceWriter([&](const std::string& line) {
        if (line == "ScriptLibrary: Open: stage 1") {
            reading.Open();
            stopAsked.Wait();
        }
        if (line == "ScriptLibrary: Open: stage 2") secondStage = true;
    });
    // However the test ends, the reader is let go and the run has ended
    // before the writer (and what it holds) goes.
    const tvtest::AtScopeEnd unhook([&] {
        stopAsked.Open();
        StopScriptRun();
        WaitScriptRunEnd(tvtest::kGenerousWaitMs);
        tv::script::SetTraceWriter(nullptr);
    });
    ASSERT_EQ(StartScriptRun(Task(Repeat("x = 1;\n", 1000000) + "print(\"ran\");\n")), RunStart::Started);
    EXPECT_TRUE(reading.Wait());
    StopScriptRun();
    stopAsked.Open();
    ASSERT_TRUE(WaitScriptRunEnd(tvtest::kGenerousWaitMs));
    tv::script::SetTraceWriter(nullptr);
    EXPECT_FALSE(secondStage.load());
    EXPECT_TRUE(g_sink->Output().empty());
}
