// tvrun: runs one script headless through the real run entry.
//
//   tvrun [--timeout SECONDS] [--output-digits N] [--digits N] [--language FILE.xml] FILE.tvnscr
//
// --output-digits sets the option OutputDigitExact for the run: the most
// digits after the point that a number (a double or an extreme number) is
// shown with when it is printed, shown by showvar or turned into text (the
// digits it keeps are not changed); a number with six or more digits before
// its point, or eight or more zeros after it, is shown with an exponent, one
// digit before the point and at most N after it. --digits sets the precision
// options of extreme numbers (the fraction digits of quotients, roots,
// logarithms, products, powers, sums and differences, and the fraction
// digits of an exponent that a fractional power uses) to N for the run.
// --language runs in the language of that file of Data/Languages (English
// the fallback, as in the program); a file that does not load is refused
// (status 2). Without it the run is in English: the program's english.xml,
// or, when that does not load, the built-in English texts, as the box of
// the start-up says.
// The engine starts through the program's own start-up (StartEngine: options,
// the language files, the function library, the script engine), the
// databases of the data folder are loaded, then the script runs on the
// worker thread. Output text ("print") goes to standard
// output as it comes, variable values ("showvar") as "name = value" lines,
// the report lines of the error collector (errors reported while the
// script is read, and at the end the errors and then the warnings, as the
// main window prints them) in the same stream, and message boxes as
// "box: caption: text". The exit status is 0 when the run ended without
// errors, 1 when it had errors or an exception (a box shown during the run
// is one; the boxes of the start, which say what the run goes on with, are
// not), 2 for a usage or start-up failure (a bad option value, a file that
// is no regular file), 3 when the time limit stopped the run before its
// last statement was done. A time limit longer than the clock counts
// (about 9.2e9 seconds, 292 years, and more; inf) is no limit: the run
// goes to its end. The time limit counts from tvrun's start: starting the
// engine, reading and converting the file are within it; a run it ends, or
// a run it keeps from starting, ends with a line saying so after the run's
// output. A limit that passes once the last statement is done (while the
// run frees what it made) finds a finished run: no line, the run's own
// status. SIGINT and SIGTERM stop the run as the time limit does (as Stop
// in the window), with the same status 3 for a run they stopped before its
// last statement was done, so that a caller can stop it at the moment it
// chooses. A value of options.xml that the program cannot use is named on
// standard error with the default used instead; the run goes on. Memory
// that tvrun itself cannot have (for the file, its conversion, the report)
// ends it as a run's memory failure does: the memory box's line, status 1.
// A write that fails (a full disk, the file-size limit of "ulimit -f",
// which never ends tvrun) is the run's warning where the run writes a file;
// where tvrun writes standard output, standard error says so at the end,
// and the status is 1 for a run that would have had 0.
// The build of the tests of its time limit (TV_TVRUN_TEST_HOOKS, made in
// tests/tools as tvrun_testhooks) reads variables of the environment that
// hold it at a known point, instead of assuming how long its start or its
// run takes: TVRUN_HOLD_BEFORE_RUN=1 holds it, once the file is read and
// converted, until the time limit has passed (the run then does not start),
// TVRUN_LIMIT_AFTER_OUTPUT=1 lets the limit pass no earlier than the run's
// first line of output (the run then has started when the limit ends it),
// TVRUN_LIMIT_AFTER_SIGNAL=1 no earlier than SIGUSR2 (the test sends it
// once the run waits where the test wants the limit to meet it), and
// TVRUN_SIGNAL_AFTER_LAST_STATEMENT=SIGUSR2 or =SIGINT holds the run once
// its last statement is done, sends that signal to tvrun and goes on once
// the stop it makes has come (the limit has passed, the SIGINT has been
// taken). tvrun itself never reads them.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <unistd.h>

#include "databases/databasesetup.h"
#include "platform/appmessages.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/memorypages.h"
#include "platform/threads.h"
#include "formula/calcexpression.h"
#include "foundation/cxallocator.h"
#include "script/enginestartup.h"
#include "script/scriptrun.h"
#include "settings/damagedfilemessage.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"

namespace {

// The stack of the time limit's thread and of the signal watcher: each only
// waits and then sets the run's stop flag. The system's default (8 MiB each)
// would take room that an address-space limit leaves to the run.
constexpr size_t kHelperStack = size_t{1} << 20;

std::mutex g_outMutex;
// A box was shown, and one was shown while the run ran: the boxes of the
// start (an options file kept aside, a language file that did not load)
// say what the run goes on with, and leave its status to the run.
std::atomic<bool> g_boxShown{false};
std::atomic<bool> g_runStarted{false};
std::atomic<bool> g_runBoxShown{false};
// The error of the first write of standard output that failed (0: none).
std::atomic<int> g_outputError{0};

// Report text as lines: CR LF and lone CR become line ends, leading line
// breaks and trailing blanks of each line go.
void WriteReport(const std::string& text) {
    std::string out;
    std::string line;
    auto flush = [&] {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line;
        out += '\n';
        line.clear();
    };
    size_t i = 0;
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            flush();
        } else if (c == '\n') {
            flush();
        } else {
            line += c;
        }
    }
    if (!line.empty() || out.empty()) flush();
    std::lock_guard<std::mutex> lock(g_outMutex);
    errno = 0;
    int failure = 0;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) failure = errno != 0 ? errno : EIO;
    if (std::fflush(stdout) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    if (failure != 0) {
        int none = 0;
        g_outputError.compare_exchange_strong(none, failure);
        std::clearerr(stdout);
    }
}

// The hooks of the tests of the time limit (see the top): only the build
// made for them (TV_TVRUN_TEST_HOOKS) reads the environment for them, and
// only its binary holds their names (a function that ignored the name would
// still leave it in the program's debugging data). TVRUN_TEST_HOOK is true
// for the value 1; TVRUN_TEST_HOOK_SIGNAL is the signal named by the value
// SIGUSR2 or SIGINT, else 0.
#ifdef TV_TVRUN_TEST_HOOKS
bool TestHook(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

int TestHookSignal(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return 0;
    if (std::strcmp(value, "SIGUSR2") == 0) return SIGUSR2;
    if (std::strcmp(value, "SIGINT") == 0) return SIGINT;
    return 0;
}
#define TVRUN_TEST_HOOK(name) TestHook(name)
#define TVRUN_TEST_HOOK_SIGNAL(name) TestHookSignal(name)
#else
#define TVRUN_TEST_HOOK(name) false
#define TVRUN_TEST_HOOK_SIGNAL(name) 0
#endif

// The time limit, from tvrun's start: when it passes, a run is stopped (a
// run that has not started yet is not started, see Passed).
class Deadline {
public:
    // False when its thread cannot be had. The clock counts nanoseconds in
    // 64 bits, some 292 years from the machine's start: a limit it cannot
    // reach (9.3e9 seconds, 1e300, inf) never passes, and the run goes on
    // to its end without one (its sum with the clock's time would wrap
    // round to a moment already past).
    bool Start(double seconds) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        // A second short of the clock's end: the room, as a double, is
        // rounded to about a microsecond.
        const double room = std::chrono::duration<double>(Clock::time_point::max() - now).count() - 1;
        if (!(seconds < room)) return true;
        const auto end = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const bool afterOutput = TVRUN_TEST_HOOK("TVRUN_LIMIT_AFTER_OUTPUT");
        const bool afterSignal = TVRUN_TEST_HOOK("TVRUN_LIMIT_AFTER_SIGNAL");
        return thread_.Start([this, end, afterOutput, afterSignal] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, end, [this] { return cancelled_; })) return;
            if (afterOutput) {
                wake_.wait(lock, [this] { return cancelled_ || output_; });
                if (cancelled_) return;
            }
            if (afterSignal) {
                wake_.wait(lock, [this] { return cancelled_ || signalled_; });
                if (cancelled_) return;
            }
            passed_.store(true);
            wake_.notify_all();
            lock.unlock();
            StopScriptRun();
        }, kHelperStack);
    }
    bool Passed() const { return passed_.load(); }
    // The run has written a line of output.
    void OutputWritten() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (output_) return;
            output_ = true;
        }
        wake_.notify_all();
    }
    // The test's signal of TVRUN_LIMIT_AFTER_SIGNAL came.
    void Signalled() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        wake_.notify_all();
    }
    // Blocks until the limit has passed (at once without a limit).
    void WaitPassed() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (thread_.Joinable()) wake_.wait(lock, [this] { return cancelled_ || passed_.load(); });
    }
    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        thread_.Join();
    }
    ~Deadline() { Cancel(); }

private:
    tv::platform::PlatformThread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    bool output_ = false;
    bool signalled_ = false;
    std::atomic<bool> passed_{false};
};

// The process's time limit (main's), which the console sink tells of the
// run's output and the watcher of the signals of the test's signal.
Deadline* g_deadline = nullptr;

class ConsoleSink : public tv::platform::MessageSink {
public:
    bool Post(tv::platform::WindowId, const tv::platform::Message& message) override {
        if (auto* p = message.PayloadAs<tv::platform::OutputTextPayload>()) {
            WriteReport(p->text);
            if (g_deadline) g_deadline->OutputWritten();
        }
        return true;
    }
    intptr_t Send(tv::platform::WindowId target, const tv::platform::Message& message) override {
        if (auto* p = message.PayloadAs<tv::platform::VariableValuePayload>()) {
            WriteReport(p->name + " = " + p->value);
            return 1;
        }
        Post(target, message);
        return 1;
    }
};

class ConsoleBoxes : public tv::platform::MessageBoxService {
public:
    int Show(tv::platform::WindowId, const std::u16string& text, const std::u16string& caption,
             uint32_t style) override {
        g_boxShown = true;
        if (g_runStarted) g_runBoxShown = true;
        WriteReport("box: " + tv::platform::Utf16ToUtf8(caption) + ": " + tv::platform::Utf16ToUtf8(text));
        return tv::platform::RecordingMessageBoxService::DefaultAnswer(style);
    }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: tvrun [--timeout SECONDS] [--output-digits N] [--digits N] [--language FILE.xml] "
                 "FILE.tvnscr\n");
    return 2;
}

int BadValue(const char* option, const char* value) {
    std::fprintf(stderr, "tvrun: %s needs %s, not \"%s\"\n", option,
                 std::strcmp(option, "--timeout") == 0 ? "a number of seconds above 0" : "a whole number from 0",
                 value);
    return 2;
}

// The whole text as a number of seconds above 0; false for anything else
// ("abc", "5x", "", nan, 0, negative values). A value past the doubles
// (1e400) is infinite, a limit never reached; one too small for them
// (1e-400) is still above 0, the smallest double, a limit passed at once.
bool ParseSeconds(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    if (end == text || *end != '\0' || std::isnan(value)) return false;
    if (errno == ERANGE && value == 0 && !std::signbit(value)) value = std::numeric_limits<double>::denorm_min();
    return value > 0;
}

bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// SIGINT and SIGTERM stop the run; SIGUSR1 (sent by the destructor) ends the
// watcher. Blocked in every thread, taken by the watcher alone.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        // The signal of the test hook TVRUN_LIMIT_AFTER_SIGNAL.
        if (TVRUN_TEST_HOOK("TVRUN_LIMIT_AFTER_SIGNAL")) sigaddset(&set_, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    // Before the engine starts, with the deadline's thread: a run measures
    // its heap's room against what the process maps when it starts, so the
    // watcher's stack must already be there, not appear beside the run at a
    // moment of its own. A signal that comes before the run has started is
    // kept in Stopped, and the run is stopped as soon as it starts.
    bool Watch() {
        return watcher_.Start([this] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set_, &signal) != 0 || signal == SIGUSR1) return;
                if (signal == SIGUSR2) {
                    if (g_deadline) g_deadline->Signalled();
                    continue;
                }
                // Kept before the stop is asked: a run that starts meanwhile
                // finds it (see Watch).
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stopped_ = true;
                }
                StopScriptRun();
                changed_.notify_all();
            }
        }, kHelperStack);
    }
    bool Stopped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }
    // Blocks until a signal has come.
    void WaitStopped() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopped_; });
    }
    ~StopSignals() {
        if (!watcher_.Joinable()) return;
        // Every thread blocks SIGUSR1 and only the watcher waits for it: sent
        // to the process, it reaches the watcher.
        kill(getpid(), SIGUSR1);
        watcher_.Join();
    }

private:
    sigset_t set_;
    tv::platform::PlatformThread watcher_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};


// Text of window "errmsg": a run that the time limit stopped ("%" the
// limit as given).
constexpr int32_t kTextRunTimedOut = 132;

// The script text as the editor holds it (UTF-8 bytes read as the ANSI code
// page), converted in pieces so that the time limit is seen while a long
// script is converted; false when it passed. A piece ends at a line end, or
// in a long line of UTF-8 text at a character's first byte.
bool ConvertScript(const std::string& text, std::u16string& wide, const Deadline& deadline) {
    constexpr size_t kPiece = size_t{1} << 20;
    const bool utf8 = tv::platform::EffectiveCodePage(0) == tv::platform::kCodePageUtf8;
    wide.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        if (deadline.Passed()) return false;
        size_t end = std::min(text.size(), at + kPiece);
        if (end < text.size()) {
            // Looked for within one more piece: a long line is not searched
            // again for each of its pieces.
            const size_t window = std::min(kPiece, text.size() - end);
            if (const void* newline = std::memchr(text.data() + end, '\n', window)) {
                end = static_cast<size_t>(static_cast<const char*>(newline) - text.data()) + 1;
            } else if (utf8) {
                while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            } else {
                // A code page of two-byte characters is cut at line ends only.
                const size_t next = text.find('\n', end + window);
                end = next == std::string::npos ? text.size() : next + 1;
            }
        }
        wide += tv::platform::ToWide(std::string_view(text).substr(at, end - at));
        at = end;
    }
    return true;
}

// tvrun's own allocation failed (the run's are the run's): the allocator
// has shown its box, or shows it now; the run, when one is active, is
// stopped; status 1 as a run's memory failure. Nothing of the engine is
// torn down: it may be half set up, and the process ends here.
[[noreturn]] void EndForMemory() {
    if (!g_boxShown) ShowAllocFailureBox(0);
    StopScriptRun();
    WaitScriptRunEnd(-1);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

int Run(const std::string& file, const std::string& language, int outputDigits, int digits,
        const char* timeoutText, Deadline& deadline, StopSignals& stopSignals);

}  // namespace

int main(int argc, char** argv) {
    // Made before the watcher of the signals, which tells it of the test's
    // signal, and so destroyed after the watcher has ended.
    Deadline deadline;
    g_deadline = &deadline;
    // Before any thread starts: every thread inherits the blocked signals.
    StopSignals stopSignals;
    double timeout = -1;
    const char* timeoutText = nullptr;
    int outputDigits = -1;
    int digits = -1;
    std::string language;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0) {
            if (i + 1 >= argc) return Usage();
            const char* value = argv[++i];
            if (!ParseSeconds(value, timeout)) return BadValue("--timeout", value);
            timeoutText = value;
        } else if (std::strcmp(argv[i], "--output-digits") == 0) {
            if (i + 1 >= argc) return Usage();
            const char* value = argv[++i];
            if (!ParseInt(value, outputDigits) || outputDigits < 0) return BadValue("--output-digits", value);
        } else if (std::strcmp(argv[i], "--digits") == 0) {
            if (i + 1 >= argc) return Usage();
            const char* value = argv[++i];
            if (!ParseInt(value, digits) || digits < 0) return BadValue("--digits", value);
        } else if (std::strcmp(argv[i], "--language") == 0) {
            if (i + 1 >= argc) return Usage();
            language = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage();
        } else if (file.empty()) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (file.empty()) return Usage();
    // Without its thread a limit would never end the run, and without the
    // watcher Ctrl+C would stay blocked: a start that failed.
    if ((timeout > 0 && !deadline.Start(timeout)) || !stopSignals.Watch()) {
        std::fprintf(stderr, "tvrun: a thread of tvrun did not start\n");
        return 2;
    }
    try {
        return Run(file, language, outputDigits, digits, timeoutText, deadline, stopSignals);
    } catch (const std::bad_alloc&) {
        EndForMemory();
    }
}

namespace {

// The engine's start-up for the run: the console bridges, the languages
// and the options the command line sets.
EngineConfig RunConfig(const std::string& language, int outputDigits, int digits) {
    static ConsoleSink sink;
    static ConsoleBoxes boxes;
    EngineConfig config;
    config.messageSink = &sink;
    config.boxService = &boxes;
    if (!language.empty()) {
        config.languageFile = language;
        config.defaultLanguageFile = "english.xml";
    }
    config.adjustOptions = [outputDigits, digits](OptionsContainer& o) {
        if (outputDigits >= 0) o.OutputDigitExact = outputDigits;
        if (digits >= 0) {
            o.DivExact = o.RadExact = o.LogExact = digits;
            o.DelMoreMuch = o.DelMoreStep = digits;
            o.SummExact = o.SubtractExact = digits;
            o.NoIntegerDegreeExact = digits;
        }
    };
    return config;
}

// A language asked for by --language is a value of the command line: one
// that does not load is refused (false), with the file and why, before
// anything starts. Without --language the program's own English file
// serves; when it does not load, the start-up's box says whose texts serve
// instead, and the run goes on with them, as the window does.
bool LanguageAskedForLoads(const std::string& language) {
    if (language.empty()) return true;
    const std::filesystem::path path = EngineLanguagePath(language);
    CLanguageItem item;
    LanguageLoadFault fault;
    if (item.LoadQuietly(path, fault)) return true;
    std::string why = tv::platform::Utf16ToUtf8(tv::settings::LanguageLoadFaultText(path, fault));
    for (size_t at = why.find("\r\n"); at != std::string::npos; at = why.find("\r\n", at))
        why.replace(at, 2, "\ntvrun: ");
    std::fprintf(stderr, "tvrun: %s\n", why.c_str());
    return false;
}

int Run(const std::string& file, const std::string& language, int outputDigits, int digits,
        const char* timeoutText, Deadline& deadline, StopSignals& stopSignals) {
    if (!LanguageAskedForLoads(language)) return 2;
    const EngineConfig config = RunConfig(language, outputDigits, digits);
    // The engine before the file: a failure to hold the file or its
    // conversion is told in the run's language.
    StartEngine(config);
    // Values of options.xml replaced by defaults: a line each on stderr
    // (the window shows them in a box); the run goes on with the defaults.
    for (const OptionsContainer::ValueFault& fault : AppOptions().ValueFaults)
        std::fprintf(stderr, "tvrun: %s: %s\n", OptionsContainer::OptionsFilePath().string().c_str(),
                     tv::platform::Utf16ToUtf8(tv::settings::OptionValueFaultLine(fault)).c_str());
    AppOptions().ValueFaults.clear();

    CalcErrorList& errors = EngineCalcErrors();
    // The line of a run the time limit ended.
    auto timedOutLine = [&] { WriteReport(errors.FormatText(kTextRunTimedOut, {timeoutText ? timeoutText : ""})); };
    // The time limit passed before the run could start: it does not.
    auto notStarted = [&] {
        timedOutLine();
        ShutdownEngine();
        return 3;
    };

    auto task = std::make_unique<ScriptRunTask>();
    std::string wideEncoding;
    {
        std::string text;
        std::string readError;
        // Only a regular file is a script: a device or a FIFO is refused
        // without being read.
        if (!tv::platform::ReadRegularFile(file, text, &readError, nullptr, [&] { return deadline.Passed(); })) {
            if (deadline.Passed()) return notStarted();
            ShutdownEngine();
            std::fprintf(stderr, "tvrun: %s\n", readError.c_str());
            return 2;
        }
        wideEncoding = std::string(tv::platform::WideTextEncoding(text));
        if (wideEncoding.empty() && !ConvertScript(text, task->text, deadline)) return notStarted();
    }
    // The run reads the task's copy only; what reading and converting the
    // file left in this thread's heap goes back to the system.
    tv::platform::ReturnFreedHeapMemory();
    if (TVRUN_TEST_HOOK("TVRUN_HOLD_BEFORE_RUN")) deadline.WaitPassed();

    // The database built-ins and the registered databases of the data folder.
    tv::databases::StartDatabases();

    // During the run the collector writes only errors reported while the
    // script is read (they are not kept in its list): they fail the run.
    static bool errorReported = false;
    errors.SetReportWriter([](const std::string& text) {
        errorReported = true;
        WriteReport(text);
    });

    // A script in UTF-16 or UTF-32 is refused as it was read: converted as
    // UTF-8, its byte-order mark would be lost and its zero bytes end it.
    if (!wideEncoding.empty()) {
        errors.ReportError(CalcErrorList::kErrorWideText, 0, nullptr, wideEncoding);
        std::fflush(stdout);
        tv::databases::StopDatabases();
        ShutdownEngine();
        return 1;
    }

    // The hook of the tests that holds the run once its last statement is
    // done until a stop has come after it: the time limit, let pass by the
    // signal of TVRUN_LIMIT_AFTER_SIGNAL, or SIGINT.
    const int signalAfterLast = TVRUN_TEST_HOOK_SIGNAL("TVRUN_SIGNAL_AFTER_LAST_STATEMENT");
    if (signalAfterLast != 0)
        SetRunStatementsDoneHookForTest([signalAfterLast, &deadline, &stopSignals] {
            kill(getpid(), signalAfterLast);
            if (signalAfterLast == SIGUSR2)
                deadline.WaitPassed();
            else
                stopSignals.WaitStopped();
        });

    task->mainWindow = 1;
    task->monitorWindow = 2;
    std::filesystem::path dir = std::filesystem::absolute(file).parent_path();
    task->scriptDirectory = dir.string() + "/";
    if (deadline.Passed()) {
        tv::databases::StopDatabases();
        return notStarted();
    }
    g_runStarted = true;
    if (StartScriptRun(std::move(task)) != RunStart::Started) {
        std::fprintf(stderr, "tvrun: the worker thread did not start\n");
        return 2;
    }
    // A limit that passed, or a signal that came, while the run was being
    // started.
    if (deadline.Passed() || stopSignals.Stopped()) StopScriptRun();
    WaitScriptRunEnd(-1);
    SetRunStatementsDoneHookForTest({});
    deadline.Cancel();
    // Only a run that a stop ended before its last statement was done was
    // stopped: a limit or a signal that came later found it finished.
    const bool stopped = LastScriptRunStopped();
    const bool timedOut = stopped && deadline.Passed();

    const bool failed = errors.ErrorCount() > 0 || errorReported || g_runBoxShown;
    if (timedOut) timedOutLine();
    if (errors.ErrorCount() > 0) errors.PrintErrors();
    if (errors.WarningCount() > 0) errors.PrintWarnings();
    std::fflush(stdout);
    const int outputError = g_outputError.load();
    if (outputError != 0)
        std::fprintf(stderr, "tvrun: the output could not all be written: %s\n", std::strerror(outputError));
    const int status = stopped && (timedOut || stopSignals.Stopped()) ? 3 : failed || outputError != 0 ? 1 : 0;
    if (!tv::databases::StopDatabases()) {
        // A call to a database server still runs inside its driver: the
        // process ends without tearing down what that call may use, and
        // without waiting for it.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    ShutdownEngine();
    return status;
}

}  // namespace
