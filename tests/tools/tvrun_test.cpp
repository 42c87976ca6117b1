// tvrun as a user meets it at its edges: memory that tvrun itself cannot
// have (the file, its conversion, the report at the end) under an address-
// space limit ends it as a run's memory failure does, a recursion as deep
// as a run allows fits its stack (or the error names the limit met), the
// time limit counts from its start and says when it ended a run (a value
// the clock cannot count is no limit, a limit or a signal that comes once
// the last statement is done finds a finished run), a file-size limit
// fails a write with its reason and never ends tvrun, a language file that
// does not load is refused when asked for and gives way to the built-in
// texts when it is the shipped English one, and a box at the start leaves
// the status to the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool exited = false;  // false: ended by a signal
    int status = -1;
    std::string output;  // standard output and error
};

// Runs tvrun in work (fresh config and data folders) on script.tvnscr there;
// limitKiB > 0 puts the address-space limit of "ulimit -v" on it; hooks
// are variables of its environment (NAME=value ...) that the build with the
// test hooks reads: with hooks that build runs. program: another copy of
// tvrun to run (one beside a Data folder of the test's own).
Outcome RunTvrun(const fs::path& work, const std::string& options, long limitKiB = 0,
                 const std::string& hooks = "", const fs::path& program = {}) {
    const std::string limit = limitKiB > 0 ? "ulimit -v " + std::to_string(limitKiB) + " && " : "";
    const std::string tvrun = !program.empty() ? program.string() : hooks.empty() ? TV_TVRUN_PATH : TV_TVRUN_HOOKS_PATH;
    const std::string cmd = "cd " + tvtest::ShellQuoted(work.string()) + " && " + limit + "exec env " + hooks + " " +
                            tvtest::TvrunCommand(tvrun, work / "config", work / "data", options + " script.tvnscr") +
                            " > out.txt 2>&1";
    const int raw = std::system(cmd.c_str());
    Outcome out;
    out.exited = WIFEXITED(raw);
    if (out.exited) out.status = WEXITSTATUS(raw);
    out.output = tvtest::ReadFileBytes(work / "out.txt");
    return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The options of a run in work: the memory setting ProgramMemorySizeIndex32
// at index, the options lines in more, the others as the program's defaults.
[[maybe_unused]] void WriteMemoryIndex(const fs::path& work, int index, const std::string& more = "") {
    fs::create_directories(work / "data");
    tvtest::WriteFileBytes(work / "data" / "options.xml",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<options version=\"1.0\">\n"
                           "  <option id=\"ProgramMemorySizeIndex32\" text=\"" +
                               std::to_string(index) + "\"/>\n" + more + "</options>\n");
}

// The box of a run's memory failure, as tvrun writes it.
constexpr const char* kMemoryBox =
    "box: Not enough memory: There is not enough memory for the calculation. The script is stopped.\n";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(TvrunMemory, WhatTvrunCannotHaveEndsItAsARunsMemoryFailureDoes) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not live under an address-space limit";
}
TEST(TvrunMemory, ASmallScriptRunsUnderALimitOf256MiBOr128MiB) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not live under an address-space limit";
}
#else
// Each script needs more than the limit in a step of tvrun's own: reading
// the file, converting its text, printing the warnings of a run that ended
// for lack of memory. Each ends with the box's line and status 1, as a run
// that ran out of memory does, never with an abort.
TEST(TvrunMemory, WhatTvrunCannotHaveEndsItAsARunsMemoryFailureDoes) {
    struct Case {
        const char* what;
        std::string script;
        long limitKiB;
        int memoryIndex = 0;  // ProgramMemorySizeIndex32 of the run (0: chosen at start-up)
    };
    const Case cases[] = {
        // 700 MiB under 512 MiB (a file with a hole: its bytes are never
        // seen): the file cannot be read whole.
        {"reading", "", 524288},
        // 200 MiB of text under 512 MiB: its 400 MiB of UTF-16 cannot be had.
        {"converting", "s = \"" + std::string(size_t{200} << 20, 's') + "\";\nprint(\"never\");\n", 524288},
        // The 50 MB string literal of a user's script.
        {"a long literal", "s = \"" + std::string(size_t{50} << 20, 's') + "\";\nprint(\"never\");\n", 524288},
        // Warnings, each its own, beyond what a run keeps, then array cells
        // until the run's memory ends (a memory setting of 2 GiB: the array
        // never reaches it): the report of the failed run is tvrun's to
        // write, with the first warnings and how many more there were.
        {"the report",
         "m = creatematrix();\nfor (i = 0; i < 100000; i = i + 1) setmatrixsize(m, -1 - i, 2);\n"
         "for (i = 0; i < 100000000; i = i + 1) a[i] = i;\nprint(\"never\");\n",
         1048576, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", c.script);
        if (c.script.empty()) fs::resize_file(work.path() / "script.tvnscr", uintmax_t{700} << 20);
        if (c.memoryIndex > 0) WriteMemoryIndex(work.path(), c.memoryIndex);
        const Outcome out = RunTvrun(work.path(), "--timeout 600", c.limitKiB);
        const std::string head = out.output.substr(0, 2000);
        ASSERT_TRUE(out.exited) << head;
        EXPECT_EQ(out.status, 1) << head;
        EXPECT_NE(out.output.find(kMemoryBox), std::string::npos) << head;
        EXPECT_EQ(out.output.find("terminate"), std::string::npos) << head;
        EXPECT_EQ(out.output.find("never"), std::string::npos) << head;
        if (std::string(c.what) == "the report") {
            EXPECT_NE(out.output.find("Warning(line 2 function setmatrixsize) :The matrix cannot take the size -1 x 2"),
                      std::string::npos)
                << head;
            EXPECT_NE(out.output.find("more warnings of this run are not shown: a run keeps its first 16 MB of warnings\n"),
                      std::string::npos)
                << out.output.substr(out.output.size() > 2000 ? out.output.size() - 2000 : 0);
            EXPECT_NE(out.output.find("Error(line 3) :In line 3 an error was found:\nNot enough memory"), std::string::npos)
                << out.output.substr(out.output.size() > 2000 ? out.output.size() - 2000 : 0);
        }
    }
}

// tvrun maps what a run needs as it grows, not hundreds of megabytes
// before its first statement: a small script runs under a limit of 256 MiB,
// with the memory setting chosen at start-up (what the limit leaves) and
// with one of 4 GiB, whose worker's stack (43 MB) the limit holds too.
// Under 128 MiB, with the time limit's thread and the signal watcher both
// there, the run still has room: the watcher's stack is mapped before the
// run measures its heap's room, never beside it at a moment of its own (the
// same script then failed at line 1 in about half of its runs), so each of
// several runs has the same outcome.
TEST(TvrunMemory, ASmallScriptRunsUnderALimitOf256MiBOr128MiB) {
    const struct {
        long limitKiB;
        int memoryIndex;
        int runs;
    } cases[] = {{262144, 0, 1}, {262144, 20, 1}, {131072, 0, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limitKiB) + " KiB, memory index " + std::to_string(c.memoryIndex));
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                               "print(1 / 3);\nx = 2;\nfor (i = 0; i < 1000; i = i + 1) x = (x * 2) % 1000;\nprint(x);\n");
        if (c.memoryIndex > 0) WriteMemoryIndex(work.path(), c.memoryIndex);
        for (int run = 0; run < c.runs; ++run) {
            const Outcome out = RunTvrun(work.path(), "--timeout 600", c.limitKiB);
            ASSERT_TRUE(out.exited) << out.output;
            EXPECT_EQ(out.status, 0) << "run " << run << ": " << out.output;
            EXPECT_EQ(out.output, "0.3333333333333333\n752\n") << "run " << run;
        }
    }
}
#endif

// A run that gives many different warnings and ends well, under a limit
// its warnings alone would once have filled (sanitizer builds: without the
// limit): tvrun prints its output, the first warnings and one line that
// counts the others, and the run's status is that of a run with warnings
// (0), not of a memory failure.
TEST(TvrunMemory, ARunWithManyDifferentWarningsEndsWithTheFirstOnesAndTheirCount) {
    constexpr int kGiven = 200000;
    tvtest::TempDir work;
    tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                           "m = creatematrix();\nfor (i = 0; i < " + std::to_string(kGiven) +
                               "; i = i + 1) setmatrixsize(m, -1 - i, 2);\nprint(\"done\");\n");
    const Outcome out = RunTvrun(work.path(), "--timeout 600", kSanitized ? 0 : 524288);
    const std::string tail = out.output.substr(out.output.size() > 2000 ? out.output.size() - 2000 : 0);
    ASSERT_TRUE(out.exited) << tail;
    EXPECT_EQ(out.status, 0) << tail;
    EXPECT_EQ(out.output.find("box:"), std::string::npos) << tail;
    ASSERT_TRUE(out.output.starts_with("done\nWarning(line 2 function setmatrixsize) :The matrix cannot take the size "
                                       "-1 x 2: a size cannot be negative\n"))
        << out.output.substr(0, 2000);
    // The kept ones are the first, in order; the last line counts the rest.
    size_t kept = 0;
    for (size_t at = out.output.find("Warning(line 2 function setmatrixsize)"); at != std::string::npos;
         at = out.output.find("Warning(line 2 function setmatrixsize)", at + 1))
        ++kept;
    ASSERT_GT(kept, 10000u);
    ASSERT_LT(kept, static_cast<size_t>(kGiven) / 2);
    EXPECT_NE(out.output.find("The matrix cannot take the size -" + std::to_string(kept) + " x 2"), std::string::npos);
    EXPECT_TRUE(out.output.ends_with("Warning(line 2) :" + std::to_string(kGiven - kept) +
                                     " more warnings of this run are not shown: a run keeps its first 16 MB of warnings\n"))
        << tail;
}

// The stack's error of a recursion in f at line 1 (the function named or
// not), after the output in before.
std::regex StackFullAfter(const std::string& before, const std::string& functionNamed) {
    return std::regex(before + "Error\\(line 1" + functionNamed +
                      "\\) :In line 1 an error was found:\n"
                      "The stack of the evaluating thread \\([0-9.]+ MiB\\) is full: script functions, brackets or "
                      "indexes are nested too deeply for it\n");
}

// Runs the script of a recursion under the memory setting 11 and the
// options in more, without an address-space limit, under 1 GiB and under
// 128 MiB (these two not in sanitized builds): each run ends with status 1,
// its output the values and the nesting limit's error, or under 128 MiB
// what stackFull matches.
void ExpectRecursionUnderLimits(const std::string& script, const std::string& more, const std::string& valuesAndLimit,
                                const std::regex& stackFull) {
    const struct {
        long limitKiB;
        bool stackFirst;
    } cases[] = {{0, false}, {1048576, false}, {131072, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limitKiB) + " KiB");
        if (kSanitized && c.limitKiB > 0) continue;  // no shadow memory under an address-space limit
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", script);
        WriteMemoryIndex(work.path(), 11, more);
        const Outcome out = RunTvrun(work.path(), "--timeout 600", c.limitKiB);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, 1) << out.output;
        if (c.stackFirst)
            EXPECT_TRUE(std::regex_match(out.output, stackFull)) << out.output;
        else
            EXPECT_EQ(out.output, valuesAndLimit);
    }
}

const char* const kNestingLimitError =
    "Error(line 1 function f) :In line 1 an error was found:\n"
    "Script functions call each other too deeply (more than 4000 nested calls)\n";

// A recursion as deep as a run allows (f(3999): 4,000 nested calls),
// under the smallest memory setting the program chooses itself (index 11,
// 192 MiB; the one it picks under a limit of 1 GiB), without and with an
// address-space limit: every value is the recursion's own, and one call
// more ends the run with the error of the nesting limit before its
// statement writes anything. Under a limit that leaves the stack less room
// (128 MiB) the stack ends the deep call first, and the error names the
// stack. No formula's text is ever printed.
TEST(TvrunRecursion, TheDeepestCallsFitAndTheLimitMetIsNamed) {
    const std::string script =
        "function f(number n) { if (n == 0) return 0; return f(n - 1) + 1; }\n"
        "print(f(200));\nprint(strlen(tostring(f(200))));\nx = f(3999);\nprint(x, \" \", x == 3999);\n"
        "print(\"a \", f(4000));\nprint(\"never\");\n";
    ExpectRecursionUnderLimits(script, "", std::string("200\n3\n3999 1\n") + kNestingLimitError,
                               StackFullAfter("200\n3\n", "( function f)?"));
}

// The same recursion in a formula whose points calcvalues hands to the two
// function threads (their memory setting the least, 512 KB): without and
// under an address-space limit of 1 GiB, f(3999) gives its value on a pool
// thread and f(4000) the error of the nesting limit. The pool's threads
// take their stacks at the program's start, together at most an eighth of
// the room a limit leaves: under 128 MiB the deep call ends with the error
// that names the full stack, never a crash.
TEST(TvrunRecursion, OnTheFunctionThreadsTheDeepestCallsFitOrTheFullStackIsNamed) {
    const std::string script =
        "function f(number n) { if (n == 0) return 0; return f(n - 1) + 1; }\n"
        "p = 0; gf = 0; setformula(gf, f(p));\n"
        "v = calcvalues(gf, 3998, 4000, 1, \"p\", 0);\nshowvar(v);\n"
        "x = calcvalues(gf, 3999, 4001, 1, \"p\", 0);\nprint(\"never\");\n";
    const std::string threads =
        "  <option id=\"UsingThreads\" text=\"1\"/>\n  <option id=\"AllThreadsCount\" text=\"4\"/>\n"
        "  <option id=\"IsFuncThreads\" text=\"1\"/>\n  <option id=\"FuncThreads\" text=\"2\"/>\n"
        "  <option id=\"FuncThreadsMemoryIndex\" text=\"0\"/>\n";
    ExpectRecursionUnderLimits(script, threads,
                               std::string("v[0][0] = (3998; 3998)\nv[0][1] = (3999; 3999)\n") + kNestingLimitError,
                               StackFullAfter("", " function f"));
}

// Blocks nested as deep as a script writes them (kRunBlocksDepth: 800,000, some 9 MB of
// text): the script runs to its end and tvrun ends as after any run, its
// output whole; the same blocks never closed end the reading with the
// error that names the first one open. Neither takes tvrun down (the
// release of such a parse used to recurse once a block and overflow the
// stack: status 139).
TEST(TvrunDeepBlocks, AScriptNestedDeeperThanAnyStackRunsOrSaysWhatIsMissing) {
    std::string opens, closes;
    tvtest::NestedBlocks(tvtest::kRunBlocksDepth, &opens, &closes);
    const struct {
        const char* what;
        std::string script;
        int status;
        std::string output;
    } cases[] = {
        {"closed", "print(\"start\");\n" + opens + "print(\"in\");\n" + closes + "print(\"end\");\n", 0,
         "start\nin\nend\n"},
        {"never closed", "print(\"start\");\n" + opens + "print(\"in\");\n", 1,
         "Error(line 2) :In line 2 an error was found:\nA block is not closed: a '}' is missing\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", c.script);
        const Outcome out = RunTvrun(work.path(), "");
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, c.status) << out.output;
        EXPECT_EQ(out.output, c.output);
    }
}

// The time limit counts from tvrun's start: a limit that passes while the
// file is read and converted (held here until it has passed) keeps the run
// from starting. A run the limit ends, or keeps from starting, ends with a
// line that says so, in the language of the run; status 3. The limit that
// ends a run passes only once the run has written its first line: however
// long the start takes, the run has started when the limit ends it (and a
// warning given before that line is in the run's report).
TEST(TvrunTimeLimit, ItCountsFromTheStartAndSaysWhenItEndedTheRun) {
    struct Case {
        const char* what;
        const char* script;
        const char* options;
        const char* hooks;
        const char* expected;
    };
    const Case cases[] = {
        {"held before the run", "print(\"ran\");\n", "--timeout 1", "TVRUN_HOLD_BEFORE_RUN=1",
         "The run was stopped: its time limit of 1 seconds was reached\n"},
        {"an endless run", "print(\"start\");\nwhile (1) n = 1;\n", "--timeout 0.5", "TVRUN_LIMIT_AFTER_OUTPUT=1",
         "start\nThe run was stopped: its time limit of 0.5 seconds was reached\n"},
        // The line comes after the run's output and before its warnings.
        // The warning comes before the output that lets the limit pass, so
        // the run has given it whenever the limit stops it.
        {"an endless run with a warning", "x = ln(0);\nprint(\"start\");\nwhile (1) n = 1;\n", "--timeout 0.5",
         "TVRUN_LIMIT_AFTER_OUTPUT=1",
         "start\nThe run was stopped: its time limit of 0.5 seconds was reached\nWarning(line 1 function ln) :the "
         "logarithm needs a number above zero; the result is empty\n"},
        {"an endless run in Russian", "print(\"start\");\nwhile (1) n = 1;\n", "--language russian.xml --timeout 1",
         "TVRUN_LIMIT_AFTER_OUTPUT=1",
         "start\n\xD0\x92\xD1\x8B\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
         "\xD0\xBE\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE: "
         "\xD0\xB8\xD1\x81\xD1\x82\xD1\x91\xD0\xBA \xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD0\xB4\xD1\x91\xD0\xBD\xD0\xBD"
         "\xD1\x8B\xD0\xB9 \xD0\xB5\xD0\xBC\xD1\x83 \xD0\xBF\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB5\xD0\xBB "
         "\xD0\xB2\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB8 \xD0\xB2 1 \xD1\x81\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", c.script);
        const Outcome out = RunTvrun(work.path(), c.options, 0, c.hooks);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, 3) << out.output;
        EXPECT_EQ(out.output, c.expected);
    }
}

// A limit or a signal that comes once the run's last statement is done
// (the run held there until it has come) finds a run that did all it had
// to: every line, no line of a stop, and the run's own status (0, or 1 for
// a run that ended with an error), never 3.
TEST(TvrunTimeLimit, AStopAfterTheLastStatementFindsAFinishedRun) {
    const struct {
        const char* what;
        const char* options;
        const char* hooks;
    } stops[] = {
        {"the time limit", "--timeout 0.001", "TVRUN_LIMIT_AFTER_SIGNAL=1 TVRUN_SIGNAL_AFTER_LAST_STATEMENT=SIGUSR2"},
        {"SIGINT", "", "TVRUN_SIGNAL_AFTER_LAST_STATEMENT=SIGINT"},
    };
    const struct {
        const char* script;
        int status;
        const char* output;
    } runs[] = {
        {"x = 0;\nfor (i = 0; i < 3; i = i + 1) { x = x + 1; print(\"line \", x); }\ny = ln(0);\n", 0,
         "line 1\nline 2\nline 3\nWarning(line 3 function ln) :the logarithm needs a number above zero; the result is "
         "empty\n"},
        {"print(\"before\");\nx = 1 / 0;\n", 1,
         "before\nError(line 2) :In line 2 an error was found:\nDivision by zero\n"},
    };
    for (const auto& stop : stops) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(stop.what) + ": " + run.script);
            tvtest::TempDir work;
            tvtest::WriteFileBytes(work.path() / "script.tvnscr", run.script);
            const Outcome out = RunTvrun(work.path(), stop.options, 0, stop.hooks);
            ASSERT_TRUE(out.exited) << out.output;
            EXPECT_EQ(out.status, run.status) << out.output;
            EXPECT_EQ(out.output, run.output);
        }
    }
}

// Every value of --timeout is a limit, no limit, or refused. The clock
// counts nanoseconds in 64 bits (about 9.2e9 seconds): a limit longer than
// that never passes, and the run goes to its end (9.3e9 seconds once
// wrapped round and stopped the run at once, "its time limit ... was
// reached"); so do values past the doubles (1e400) and inf. A value too
// small for a double (1e-400) is still above 0: a limit that passes at
// once (held here until it has). Not a number, nan, 0 and negative values
// are refused before anything starts, status 2.
TEST(TvrunTimeLimit, EveryValueIsALimitNoLimitOrRefused) {
    struct Case {
        const char* value;
        int status;
        std::string output;
        const char* hooks = "";
    };
    auto refused = [](const std::string& value) {
        return "tvrun: --timeout needs a number of seconds above 0, not \"" + value + "\"\n";
    };
    const Case cases[] = {
        {"9.2e9", 0, "ran\n"},
        {"9.3e9", 0, "ran\n"},
        {"1e18", 0, "ran\n"},
        {"1.7976931348623157e308", 0, "ran\n"},
        {"1e400", 0, "ran\n"},
        {"inf", 0, "ran\n"},
        {"Infinity", 0, "ran\n"},
        {"1e-400", 3, "The run was stopped: its time limit of 1e-400 seconds was reached\n", "TVRUN_HOLD_BEFORE_RUN=1"},
        {"nan", 2, refused("nan")},
        {"-nan", 2, refused("-nan")},
        {"0", 2, refused("0")},
        {"-0", 2, refused("-0")},
        {"-1", 2, refused("-1")},
        {"-inf", 2, refused("-inf")},
        {"-1e-400", 2, refused("-1e-400")},
        {"5s", 2, refused("5s")},
        {"", 2, refused("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--timeout ") + c.value);
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", "print(\"ran\");\n");
        const Outcome out = RunTvrun(work.path(), "--timeout " + tvtest::ShellQuoted(c.value), 0, c.hooks);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, c.status) << out.output;
        EXPECT_EQ(out.output, c.output);
    }
}

// A program folder of the test's own: a copy of tvrun beside a copy of the
// Data folder it finds beside itself (the build's), the English language
// file cut in half when damageEnglish.
fs::path CopyProgram(const fs::path& folder, bool damageEnglish) {
    const fs::path built(TV_TVRUN_PATH);
    fs::create_directories(folder);
    fs::copy_file(built, folder / "tvrun");
    fs::copy(built.parent_path() / "Data", folder / "Data", fs::copy_options::recursive);
    if (damageEnglish) {
        const fs::path english = folder / "Data" / "Languages" / "english.xml";
        const std::string bytes = tvtest::ReadFileBytes(english);
        tvtest::WriteFileBytes(english, bytes.substr(0, bytes.size() / 2));
    }
    return folder / "tvrun";
}

// Where xmllint (not our wrapper of the parser) finds a file's first fault.
std::string XmllintFaultLine(const fs::path& file) {
    bool ok = false;
    const std::string out = tvtest::RunCommand("xmllint --noout " + tvtest::ShellQuoted(file.string()) + " 2>&1", &ok);
    const std::string mark = file.string() + ":";
    const size_t at = out.find(mark);
    return at == std::string::npos ? "?" : std::to_string(std::atoi(out.c_str() + at + mark.size()));
}

bool HasCyrillic(const std::string& text) {
    // The lead bytes of U+0400 to U+04FF in UTF-8.
    return text.find('\xD0') != std::string::npos || text.find('\xD1') != std::string::npos ||
           text.find('\xD2') != std::string::npos || text.find('\xD3') != std::string::npos;
}

// The shipped english.xml damaged and no --language: the box of the start
// names the file and says the built-in English texts serve, and the run
// goes on with them, its status the run's own (0 without errors, 1 with),
// every word in English. The Russian file asked for runs in Russian, the
// box of the default language's file in Russian too.
TEST(TvrunLanguage, TheShippedEnglishDamagedTheRunGoesOnWithTheBuiltInTexts) {
    tvtest::TempDir work;
    const fs::path tvrun = CopyProgram(work.path() / "program", true);
    const fs::path english = work.path() / "program" / "Data" / "Languages" / "english.xml";
    const std::string box = "box: Tervalon: Error loading of language file!!!\n\nThe language file " +
                            english.string() + " cannot be read.\nLine " + XmllintFaultLine(english) + ", column ";
    const std::string instead = "\nThe program's built-in English texts are used instead.\n";
    const struct {
        const char* what;
        const char* script;
        int status;
        const char* output;  // what the run writes after the box
    } cases[] = {
        {"a run without errors", "print(\"ran\");\nx = ln(0);\n", 0,
         "ran\nWarning(line 2 function ln) :the logarithm needs a number above zero; the result is empty\n"},
        {"a run with an error", "print(\"before\");\nx = 1 / 0;\nprint(\"never\");\n", 1,
         "before\nError(line 2) :In line 2 an error was found:\nDivision by zero\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", c.script);
        const Outcome out = RunTvrun(work.path(), "", 0, "", tvrun);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, c.status) << out.output;
        EXPECT_EQ(out.output.rfind(box, 0), 0u) << out.output;
        EXPECT_TRUE(out.output.ends_with(instead + c.output)) << out.output;
        EXPECT_FALSE(HasCyrillic(out.output)) << out.output;
    }
    {
        SCOPED_TRACE("Russian asked for");
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", "print(\"ran\");\nx = ln(0);\n");
        const Outcome out = RunTvrun(work.path(), "--language russian.xml", 0, "", tvrun);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, 0) << out.output;
        const std::string russianBox =
            "box: Tervalon: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "  // "Ошибка "
            "\xD0\xB7\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8 "  // "загрузки "
            "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0 ";                       // "файла "
        EXPECT_EQ(out.output.rfind(russianBox, 0), 0u) << out.output;
        EXPECT_NE(out.output.find(english.string()), std::string::npos) << out.output;
        EXPECT_NE(out.output.find("\nran\n"), std::string::npos) << out.output;
        EXPECT_EQ(out.output.find("Warning(line 2 function ln) :the logarithm"), std::string::npos) << out.output;
    }
}

// A --language file that does not load is a value of the command line that
// cannot be used: refused before anything starts, with the file and why,
// status 2; no box says texts serve instead, and the script never runs.
TEST(TvrunLanguage, ALanguageAskedForThatDoesNotLoadIsRefused) {
    tvtest::TempDir work;
    const fs::path tvrun = CopyProgram(work.path() / "program", true);
    const fs::path languages = work.path() / "program" / "Data" / "Languages";
    tvtest::WriteFileBytes(work.path() / "script.tvnscr", "print(\"never\");\n");
    {
        SCOPED_TRACE("a missing file");
        const Outcome out = RunTvrun(work.path(), "--language missing.xml", 0, "", tvrun);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, 2) << out.output;
        EXPECT_EQ(out.output, "tvrun: The language file " + (languages / "missing.xml").string() +
                                  " cannot be read.\ntvrun: Reason: No such file or directory\n");
    }
    {
        SCOPED_TRACE("a damaged file");
        const Outcome out = RunTvrun(work.path(), "--language english.xml", 0, "", tvrun);
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, 2) << out.output;
        const std::string start = "tvrun: The language file " + (languages / "english.xml").string() +
                                  " cannot be read.\ntvrun: Line " + XmllintFaultLine(languages / "english.xml") +
                                  ", column ";
        EXPECT_EQ(out.output.rfind(start, 0), 0u) << out.output;
        EXPECT_EQ(out.output.find("box:"), std::string::npos) << out.output;
        EXPECT_EQ(out.output.find("never"), std::string::npos) << out.output;
    }
}

// A box shown at the start says what the run goes on with (here: an
// options file that does not parse, kept aside, the shipped options
// used); the status is the run's own: 0 without errors, 1 with.
TEST(TvrunStatus, ABoxAtTheStartLeavesTheStatusToTheRun) {
    const struct {
        const char* script;
        int status;
        const char* output;
    } cases[] = {
        {"print(\"ran\");\n", 0, "ran\n"},
        {"print(\"before\");\nx = 1 / 0;\n", 1, "before\nError(line 2) :In line 2 an error was found:\nDivision by zero\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        tvtest::TempDir work;
        fs::create_directories(work.path() / "data");
        tvtest::WriteFileBytes(work.path() / "data" / "options.xml", "<options><option id=");
        tvtest::WriteFileBytes(work.path() / "script.tvnscr", c.script);
        const Outcome out = RunTvrun(work.path(), "");
        ASSERT_TRUE(out.exited) << out.output;
        EXPECT_EQ(out.status, c.status) << out.output;
        EXPECT_EQ(out.output.rfind("box: Error reading options: Error reading options!\n", 0), 0u) << out.output;
        EXPECT_TRUE(fs::exists(work.path() / "data" / "options.xml.bad")) << out.output;
        EXPECT_TRUE(out.output.ends_with(c.output)) << out.output;
    }
}

// A zero byte of a text (a \0 escape makes one) is written as the byte
// itself, by print and by showvar, and the two characters backslash and
// zero as those two: a reader of the output tells them apart. A warning
// naming such a text writes it as a script writes it, \0 for the byte and
// \\ for a backslash.
TEST(TvrunOutput, AZeroByteIsWrittenAsItIsAndNeverAsABackslashAndZero) {
    tvtest::TempDir work;
    tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                           "t = \"a\\0b\";\nu = \"a\\\\0b\";\nprint(t, \"|\", u, \"|\", strlen(t), \" \", strlen(u));\n"
                           "showvar(t);\nf = openfile(u + t, \"r\");\n");
    const Outcome out = RunTvrun(work.path(), "");
    ASSERT_TRUE(out.exited) << out.output;
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_EQ(out.output, std::string("a\0b|a\\0b|3 4\nt = a\0b\n", 21) +
                              "Warning(line 5 function openfile) :The file name \"a\\\\0ba\\0b\" holds a zero byte "
                              "and is refused: nothing was opened or sent, since a name or a statement is read only up "
                              "to its first zero byte and would have named or done something else\n");
}

// The hooks that hold the run for the tests of the time limit are in the
// build made for those tests only: tvrun itself never reads them.
TEST(TvrunTimeLimit, OnlyTheTestBuildReadsTheHooks) {
    const std::string program = tvtest::ReadFileBytes(TV_TVRUN_PATH);
    const std::string testBuild = tvtest::ReadFileBytes(TV_TVRUN_HOOKS_PATH);
    for (const char* hook : {"TVRUN_HOLD_BEFORE_RUN", "TVRUN_LIMIT_AFTER_OUTPUT", "TVRUN_LIMIT_AFTER_SIGNAL",
                             "TVRUN_SIGNAL_AFTER_LAST_STATEMENT"}) {
        EXPECT_EQ(program.find(hook), std::string::npos) << hook;
        EXPECT_NE(testBuild.find(hook), std::string::npos) << hook;
    }
}

// tvrun in work on script.tvnscr under the file-size limit of "ulimit -f"
// (bytes, a multiple of 512: sh counts blocks of 512 bytes), its standard
// output in out.txt and its standard error in err.txt, which the limit
// holds too.
struct LimitedOutcome {
    bool exited = false;  // false: ended by a signal
    int signal = 0;
    int status = -1;
    std::string output;
    std::string errors;
};
LimitedOutcome RunTvrunUnderFileLimit(const fs::path& work, long bytes) {
    const std::string cmd =
        "cd " + tvtest::ShellQuoted(work.string()) + " && ulimit -f " + std::to_string(bytes / 512) + " && exec " +
        tvtest::TvrunCommand(TV_TVRUN_PATH, work / "config", work / "data", "script.tvnscr") + " > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    LimitedOutcome out;
    out.exited = WIFEXITED(raw);
    if (out.exited) out.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) out.signal = WTERMSIG(raw);
    out.output = tvtest::ReadFileBytes(work / "out.txt");
    out.errors = tvtest::ReadFileBytes(work / "err.txt");
    return out;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Under a file-size limit (as "ulimit -f 100" sets one) a write past it
// fails with the system's reason, "File too large", where a full disk
// gives its own: a script's file keeps what fitted and the run goes on with
// a warning; an internal table saved past it keeps the file it had, and no
// temporary file is left beside it; tvrun's own output keeps what fitted,
// and standard error says why the rest is missing (status 1). The limit's
// signal (SIGXFSZ) never ends tvrun.
TEST(TvrunFileSize, AWritePastTheLimitFailsWithItsReasonAndKeepsWhatWasStored) {
    constexpr long kLimit = 100 * 1024;
    const std::string reason = "File too large";  // strerror(EFBIG), as Python's OSError gives it
    {
        SCOPED_TRACE("a script's file");
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                               "s = \"0123456789abcdef\";\nfor (i = 0; i < 14; i = i + 1) s = s + s;\n"
                               "f = openfile(\"big.txt\", \"w\");\nwritefile(f, s, strlen(s));\nclosefile(f);\n"
                               "print(\"after \", strlen(s));\n");
        const LimitedOutcome out = RunTvrunUnderFileLimit(work.path(), kLimit);
        ASSERT_TRUE(out.exited) << "signal " << out.signal << "\n" << out.output << out.errors;
        EXPECT_EQ(out.status, 0) << out.output << out.errors;
        EXPECT_EQ(out.output, "after 262144\nWarning(line 4) :The file big.txt could not be written: " + reason + "\n");
        EXPECT_EQ(out.errors, "");
        EXPECT_EQ(fs::file_size(work.path() / "big.txt"), static_cast<uintmax_t>(kLimit));
    }
    {
        SCOPED_TRACE("an internal table");
        tvtest::TempDir work;
        const fs::path databases = work.path() / "data" / "databases";
        fs::create_directories(databases);
        tvtest::WriteFileBytes(databases / "shop.tvdml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<dboptions version=\"1.0\"><type "
                               "value=\"file\"/><stream name=\"shop\"/><file value=\"shop\"/></dboptions>\n");
        tvtest::WriteFileBytes(databases / "shop.tvfdb", std::string("\x02\x04\x00shop\x01\x00", 9));
        tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                               "db = opendb(\"shop\");\nt = createtabledb(db, \"notes\", (\"text\"), (\"string\"));\n"
                               "addrowdb(t); savetodb(t, \"text\", \"kept\");\nprint(updatedb(db));\n");
        ASSERT_EQ(RunTvrun(work.path(), "").output, "1\n");
        const std::string stored = tvtest::ReadFileBytes(databases / "shop.tvfdb");
        const std::vector<std::string> names = NamesIn(databases);

        // 150 rows of 1,000 characters: past the limit.
        tvtest::WriteFileBytes(
            work.path() / "script.tvnscr",
            "db = opendb(\"shop\");\nt = opentable(db, \"notes\");\ns = \"0123456789\";\n"
            "for (i = 0; i < 2; i = i + 1) s = s + s + s + s + s + s + s + s + s + s;\n"
            "for (i = 0; i < 150; i = i + 1) { addrowdb(t); dbmovenext(t); savetodb(t, \"text\", s); }\n"
            "print(\"saved \", updatedb(db), \" rows \", countrowdb(t));\n");
        const LimitedOutcome out = RunTvrunUnderFileLimit(work.path(), kLimit);
        ASSERT_TRUE(out.exited) << "signal " << out.signal << "\n" << out.output << out.errors;
        EXPECT_EQ(out.output,
                  "saved 0 rows 151\nWarning(line 6 function updatedb) :The database shop could not be "
                  "saved: cannot write " +
                      (databases / "shop.tvfdb").string() + ": " + reason + "\n");
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.errors, "");
        EXPECT_EQ(tvtest::ReadFileBytes(databases / "shop.tvfdb"), stored);
        EXPECT_EQ(NamesIn(databases), names);
    }
    {
        SCOPED_TRACE("tvrun's own output");
        tvtest::TempDir work;
        tvtest::WriteFileBytes(work.path() / "script.tvnscr",
                               "for (i = 0; i < 2000; i = i + 1) print(\"line \", i);\n");
        std::string all;
        for (int i = 0; i < 2000; ++i) all += "line " + std::to_string(i) + "\n";
        constexpr long kSmall = 4096;
        const LimitedOutcome out = RunTvrunUnderFileLimit(work.path(), kSmall);
        ASSERT_TRUE(out.exited) << "signal " << out.signal;
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.output, all.substr(0, kSmall));
        EXPECT_EQ(out.errors, "tvrun: the output could not all be written: " + reason + "\n");
    }
}

}  // namespace
