// Wall-clock timing shared by the benchmark programs that print their own
// comparison tables (ours against MPFR, one thread against two), with the
// median of samples and the load they were taken under.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

// The middle of the samples (the upper one of an even count).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The machine's load beside the figures, so a reader can weigh them.
inline void PrintLoad() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    std::printf("load average (1, 5, 15 min, runnable/threads): %s\n", line.c_str());
}

}  // namespace tvbench
