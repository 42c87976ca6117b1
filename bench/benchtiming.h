// Wall-clock timing shared by the benchmark programs that print their own
// comparison tables (ours against MPFR, one thread against two).
#pragma once

#include <chrono>
#include <functional>

namespace tvbench {

// Mean milliseconds of fn over enough repetitions to fill about budgetMs,
// after one warm-up call; never more than maxReps repetitions.
inline double TimeMs(const std::function<void()>& fn, double budgetMs = 300, int maxReps = 1 << 20) {
    using Clock = std::chrono::steady_clock;
    fn();
    int reps = 1;
    for (;;) {
        auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) fn();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > budgetMs || reps >= maxReps) return ms / reps;
        reps *= ms < 10 ? 10 : 2;
        if (reps > maxReps) reps = maxReps;
    }
}

}  // namespace tvbench
