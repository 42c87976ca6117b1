// The performance test of the function library: how fast a large integer
// power is formed on this machine, once on one thread and, on machines
// with more than one processor, with the calculation pool, under the
// library's fixed test settings (script/testsettings.h).
//
// The test runs on a measuring thread of its own that takes the script
// worker's place: slot 1 of the locks and the script-running flag, so no
// script starts while it runs. Each run forms 2756^1422 and scores it as
// P / t in single precision, P the product of the integer digit counts of
// the result, the base and the exponent, t the milliseconds it took. Five
// runs, each under its own configuration:
//   1 the pool off;                       2 the pool on (several processors);
//   3 the pool off, test precision with the quick flags;
//   4 the pool and its step threads on (several processors);
//   5 the whole test settings with the quick and multi flags (several
//     processors).
// At its end (and on a stop) everything the test changed is put back: the
// library's precision and thread copies, the pool's bookkeeping, the
// option StepThreadsMemoryIndex and the pool threads the test started.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tv::script {

inline constexpr int32_t kPerformanceRuns = 5;
// The measured power: base ^ exponent.
inline constexpr int32_t kPerformanceBase = 2756;
inline constexpr int32_t kPerformanceExponent = 1422;
// The memory index the step threads get for run 4.
inline constexpr int32_t kPerformanceStepMemoryIndex = 12;

// What the dialog shows: the number of runs finished (-1 before any test
// since ResetPerformanceTestResults) and the score texts (none for a run
// that was skipped or has not finished yet).
struct PerformanceTestResults {
    int32_t count = -1;
    std::optional<std::string> scores[kPerformanceRuns];
};

// What a test measures and how it is timed; tests make it small and fast.
struct PerformanceTestSetup {
    int32_t base = kPerformanceBase;
    int32_t exponent = kPerformanceExponent;
    // Milliseconds of a running clock (empty: the system's tick).
    std::function<uint32_t()> clock;
    // -1: the processor topology decides; 0: as on one processor; 1: as on several.
    int32_t multi = -1;
    // Called on the measuring thread once a run's configuration is in force,
    // before its power is formed (run 1..5).
    std::function<void(int32_t run)> beforeRun;
};
// Replaces the setup of the following tests (a default-made one restores
// the real test).
void SetPerformanceTestSetup(PerformanceTestSetup setup);

// The score text of a run: P / t in single precision as decimal text, cut
// to 5 digits after the point, without trailing zeros or point, in the C
// locale. A run faster than the clock's millisecond (t = 0) gives ">"
// followed by the score of one millisecond: the true score is above it.
std::string PerformanceScoreText(uint32_t digitsProduct, uint32_t milliseconds);

// ---- control (user-interface thread) ----------------------------------------

// Starts a test unless one runs, a script runs, or there is no library.
// notify is called on the measuring thread after its registration and after
// each run (the dialog repaints). The score texts of an earlier test stay
// until the new runs replace them.
bool StartPerformanceTest(std::function<void()> notify);
// True while the measuring thread has not ended.
bool PerformanceTestRunning();
// Asks the measuring thread to stop after the run it is in (it then puts
// everything back as at a normal end).
void RequestPerformanceTestStop();
// Joins an ended measuring thread (call when PerformanceTestRunning is false).
void JoinPerformanceTest();
// A copy of the results.
PerformanceTestResults PerformanceTestSnapshot();
// No results: count -1, no scores (a new dialog; within one dialog the
// scores of a test stay until the runs of the next replace them).
void ResetPerformanceTestResults();

}  // namespace tv::script
