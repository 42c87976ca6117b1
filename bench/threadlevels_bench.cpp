// Progress reports of the kernels: SetLevelValue is called in their innermost
// loops, so with the run's update interval nearly every call must be a
// comparison and an increment. Measures one thread and several threads
// sharing a context, and a push/pop pair at a reused depth.
#include <benchmark/benchmark.h>

#include "digits/threadlevels.h"

namespace {

ThreadLevelsContext& SharedContext() {
    static ThreadLevelsContext* context = [] {
        auto* c = new ThreadLevelsContext();
        c->SetUpdateInterval(3000LL * 4 * 5000);  // 3 GHz x 4 cores x 5000, as a run sets it
        return c;
    }();
    return *context;
}

void BM_SetLevelValue(benchmark::State& state) {
    ThreadLevelsContext& c = SharedContext();
    EnterThreadLevelMaps();
    c.AddThread(0);
    c.PushLevel(7);
    int32_t i = 0;
    for (auto _ : state) {
        c.SetLevelValue(0, i, -1);
        ++i;
    }
    c.PopLevel();
    c.RemoveThread(0);
    LeaveThreadLevelMaps();
}
BENCHMARK(BM_SetLevelValue)->Threads(1)->Threads(4);

void BM_PushPopReused(benchmark::State& state) {
    ThreadLevelsContext& c = SharedContext();
    EnterThreadLevelMaps();
    c.AddThread(0);
    for (auto _ : state) {
        c.PushLevel(2);
        c.PopLevel();
    }
    c.RemoveThread(0);
    LeaveThreadLevelMaps();
}
BENCHMARK(BM_PushPopReused);

}  // namespace
