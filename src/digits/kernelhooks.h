// Run-control hooks of the arithmetic kernels.
//
// The kernels test the running script's stop and pause flags, record
// warnings and errors in the run's error list and report progress levels.
// Those objects belong to the script engine and the execution monitor; the
// kernels reach them only through this small interface, which the engine
// connects when it starts a run (tests connect recording sinks).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ExtremNumber;

namespace tv::digits {

// Stop and pause flags of the running script. The engine sets and clears
// them; the kernels only read them.
struct RunFlags {
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
};
// The flags the calling thread's kernels obey: the process's (those of the
// program's script run, which its pool threads obey too), unless the thread
// has flags of its own (any other evaluation, such as a graph curve, which
// a stop of the script must not stop).
RunFlags& KernelRunFlags();
// The process's flags (what a thread without flags of its own obeys).
RunFlags& ProcessRunFlags();
// Gives the calling thread flags of its own (null: the run's again) and
// returns what it had. Threads with flags of their own compute alone: the
// pool's threads belong to the script run.
RunFlags* SetThreadRunFlags(RunFlags* flags);
bool ThreadHasOwnRunFlags();

// Sleeps in 2 ms steps while the pause flag is set; answers the stop flag.
bool WaitWhilePausedThenStop();
// Test hook: called at every such check, on the checking thread, before the
// flags are read (null removes it), so that a test can ask for a stop at a
// known point of the work rather than before it starts.
void SetStopCheckHookForTesting(void (*hook)());

// Warning code of a cut that leaves more leading fraction zeros than kept.
inline constexpr int32_t kWarningPrecisionCut = 1;
// Error code recorded for a division by zero (no text of its own yet).
inline constexpr int32_t kErrorDivisionByZero = 15;

// Text indexes (window "funclib") of the warning names.
inline constexpr int32_t kTextSummationCut = 2;
inline constexpr int32_t kTextSubtractionCut = 3;
inline constexpr int32_t kTextMultiplicationCut = 4;
// The boxes of a large power (texts of the library's window): the caption;
// a power the loader refuses ("%" the formula); the question before a
// power that may need more memory than the program's ("%" the power).
// Texts 0 and 1 are opendb's refusal, which the dispatcher shows.
inline constexpr int32_t kTextLargePowerCaption = 29;
inline constexpr int32_t kTextPowerTooLarge = 30;
inline constexpr int32_t kTextPowerMemoryQuestion = 31;

// The run's error and warning collector as the kernels see it.
class KernelReportSink {
public:
    virtual ~KernelReportSink() = default;
    // value: a copy of the number before the cut, owned by the sink from now on.
    virtual void AddWarning(int32_t code, int32_t textIndex, int32_t line, ExtremNumber* value,
                            int32_t operationNumber) = 0;
    virtual void AddError(int32_t code, int32_t line) = 0;
};

// The calling thread's progress levels as the kernels see them.
class KernelLevelSink {
public:
    virtual ~KernelLevelSink() = default;
    virtual void PushLevel(int32_t code) = 0;
    virtual void PopLevel() = 0;
    // field 0 progress done, 1 progress total.
    virtual void SetLevelValue(int32_t field, int32_t value) = 0;
    // field 2: the step text, a string of static storage (a literal): the
    // monitor may show it after the call returns.
    virtual void SetLevelText(const char* text) = 0;
    // The steps of a level that plans its work (LevelScope): how many are
    // done and how many there are, which the monitor shows beside the
    // share of the work. A sink that shows no steps ignores them.
    virtual void SetLevelSteps(int32_t /*done*/, int32_t /*planned*/) {}
};

// Process-wide connections (null: nothing is reported). The report sink in
// force on a thread is the one bound to it (an evaluation's collector),
// else the process-wide one.
void SetKernelReportSink(KernelReportSink* sink);
KernelReportSink* GetKernelReportSink();
// Binds a report sink to the calling thread (null: the process-wide one
// again) and returns what was bound; the thread's bound sink, or null.
KernelReportSink* BindThreadReportSink(KernelReportSink* sink);
KernelReportSink* ThreadReportSink();
void SetKernelLevelSink(KernelLevelSink* sink);
KernelLevelSink* GetKernelLevelSink();

// Level codes pushed by the kernels.
inline constexpr int32_t kLevelSummation = 2;
inline constexpr int32_t kLevelSubtraction = 5;
inline constexpr int32_t kLevelMultiplication = 7;
inline constexpr int32_t kLevelDivision = 8;
// The exact fraction of an extreme number (tofraction): its fraction digits
// turned into numerator and denominator. Shown without a name, as every
// code the monitor has no text for.
inline constexpr int32_t kLevelFraction = 20;
// The exponential e^y (exp, and the hyperbolic functions through it): a
// series of its own, not a power of the number e, so it is a level of its
// own, which the monitor names.
inline constexpr int32_t kLevelExponential = 21;
// The permanent of a matrix by Ryser's formula (perm): its 2^n column sets
// as the progress of one step, so that a long one shows how far it got.
// Shown without a name.
inline constexpr int32_t kLevelPermanent = 22;

// Pushes a level on construction and pops it on destruction.
//
// A kernel that knows how much work it has reports its progress in steps:
// Plan adds steps to the level's plan, each with its weight (its share of
// the work beside the other steps: a step of weight 9 before one of weight
// 1 is nine tenths of the level), Step ends one, and Part says how far the
// step under way has got (a fraction, from work below the kernel: the
// passes of an iteration, the phases of a long conversion; a level without
// a plan ignores them, as short kernels plan nothing). The level shows its
// done and total figures in hundredths of a step of weight 1 (kStepUnits),
// so its share of the work follows the weights and a long step moves too,
// and beside them the steps done and planned. Part is monotone within a
// step; a step beyond the plan grows the total, so the level never shows
// more than it has done. The scopes of a thread nest, and the free
// functions below reach the innermost one, whose level is the thread's top
// level.
class LevelScope {
public:
    explicit LevelScope(int32_t code);
    ~LevelScope();
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;
    void Text(const char* text);
    void Value(int32_t field, int32_t value);

    void Plan(int32_t steps, int32_t weight = 1);
    void Step();
    void Part(double fraction);
    // Passes of the step under way (an AGM's, a series' halves): they are
    // counted with the steps the level shows as done, so a long step counts
    // as it goes, while its share of the work stays the step's. The step's
    // end counts the passes it did not report.
    void PlanPasses(int32_t passes);
    void PassDone(int32_t count = 1);
    int32_t Steps() const { return steps_; }

    // The calling thread's innermost scope (null: none).
    static LevelScope* Innermost();

private:
    void WriteProgress();
    // The weight of the step under way (1 beyond the plan).
    int64_t CurrentWeight() const;

    KernelLevelSink* sink_;
    LevelScope* outer_;
    // The stretch of StepPart in force outside this scope (StepPartWindow).
    double outerFrom_, outerSpan_;
    int32_t steps_ = 0;
    int32_t stepsDone_ = 0;
    // The plan as runs of steps of one weight; the run under way is
    // runs_[run_], of which runDone_ steps are done.
    struct Run {
        int64_t count;
        int32_t weight;
    };
    std::vector<Run> runs_;
    size_t run_ = 0;
    int64_t runDone_ = 0;
    int64_t totalWeight_ = 0;
    int64_t doneWeight_ = 0;
    double part_ = 0;
    int32_t passes_ = 0;
    int32_t passesDone_ = 0;
};

// Hundredths of a step: the units of a level's done and total figures.
inline constexpr int32_t kStepUnits = 100;

// The progress of the calling thread's innermost level (nothing without
// one): for work below a kernel that has no scope of its own.
void PlanSteps(int32_t steps, int32_t weight = 1);
void StepDone();
void StepPart(double fraction);
// Passes of the innermost level's step under way (LevelScope::PlanPasses),
// unless StepPart is quiet on the thread.
void PlanStepPasses(int32_t passes);
void StepPassDone(int32_t count = 1);
// While one lives on a thread, StepPart does nothing there: work that tells
// the shares of its parts itself keeps the parts' own shares (of a product
// inside it) from being taken for its own.
class QuietStepParts {
public:
    QuietStepParts();
    ~QuietStepParts();
    QuietStepParts(const QuietStepParts&) = delete;
    QuietStepParts& operator=(const QuietStepParts&) = delete;
};
// While one lives on a thread, the shares StepPart is told there (0 to 1)
// stand for the stretch [from, to] of the step under way: work made of parts
// of known size (the constants a logarithm forms before its own series)
// gives each part its stretch, and the part tells its passes as it always
// does. Windows nest (a window inside one is a stretch of its stretch); a
// level opened inside one starts with the whole step again.
class StepPartWindow {
public:
    StepPartWindow(double from, double to);
    ~StepPartWindow();
    StepPartWindow(const StepPartWindow&) = delete;
    StepPartWindow& operator=(const StepPartWindow&) = delete;

private:
    double from_, span_;
};

// A sink that keeps everything it is given (tests, diagnostics).
class RecordingReportSink : public KernelReportSink {
public:
    struct Warning {
        int32_t code, textIndex, line, operationNumber;
        std::shared_ptr<ExtremNumber> value;
    };
    struct Error {
        int32_t code, line;
    };
    void AddWarning(int32_t code, int32_t textIndex, int32_t line, ExtremNumber* value,
                    int32_t operationNumber) override;
    void AddError(int32_t code, int32_t line) override;
    std::vector<Warning> Warnings() const;
    std::vector<Error> Errors() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Warning> warnings_;
    std::vector<Error> errors_;
};

class RecordingLevelSink : public KernelLevelSink {
public:
    struct Event {
        char kind;  // 'P' push, 'O' pop, 'V' value, 'T' text, 'S' steps (a done, b planned)
        int32_t a, b;
        std::string text;
    };
    void PushLevel(int32_t code) override;
    void PopLevel() override;
    void SetLevelValue(int32_t field, int32_t value) override;
    void SetLevelText(const char* text) override;
    void SetLevelSteps(int32_t done, int32_t planned) override;
    std::vector<Event> Events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace tv::digits
