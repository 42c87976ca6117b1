// The library's test settings: one save area for the precision and thread
// copies, the fixed test values, and the pool bookkeeping for the test's
// thread count. The pool threads themselves are started, woken and parked
// by the caller (XFuncLib::StartPoolThreads and friends), which sizes the
// per-slot tables for whatever count it starts.
#include "script/testsettings.h"

#include <mutex>

#include "digits/threadpool.h"
#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "funclib/xfunclib.h"
#include "settings/optionscontainer.h"

namespace {

// The eight values sit in three places: five in options, two in libOptions and DelMoreExist on the
// library itself. Gathered here, they are saved and written back together.
struct Precision {
    int32_t DivExact = 0, RadExact = 0, LogExact = 0, DelMoreExist = 0;
    int32_t DelMoreMuch = 0, DelMoreStep = 0, SummExact = 0, SubtractExact = 0;
};

// Each kept flag says whether the copy it stands for holds a state from before the test. There are
// two because SetTestPrecision keeps the precision alone, while SetTestSettings keeps both parts.
struct SaveArea {
    bool precisionKept = false;
    bool threadsKept = false;
    Precision precision;
    XFuncLib::LibraryOptionCopies threads;
    int32_t requestedPoolThreads = 0;
};

// Guards g_saved. Both setters hold it throughout, so saving the old values and writing the new
// ones is one step to the other setter. The area is one per process, not per library object: apply
// and restore must get the same lib.
std::mutex g_saveMutex;
SaveArea g_saved;

constexpr int32_t kTestMemoryIndex = 12;

Precision ReadPrecision(const XFuncLib& lib) {
    Precision p;
    p.DivExact = lib.options.DivExact;
    p.RadExact = lib.libOptions.RadExact;
    p.LogExact = lib.libOptions.LogExact;
    p.DelMoreExist = lib.DelMoreExist;
    p.DelMoreMuch = lib.options.DelMoreMuch;
    p.DelMoreStep = lib.options.DelMoreStep;
    p.SummExact = lib.options.SummExact;
    p.SubtractExact = lib.options.SubtractExact;
    return p;
}

// Must name the same fields as ReadPrecision: a field missing here would keep its test value after
// the restore.
void WritePrecision(XFuncLib& lib, const Precision& p) {
    lib.options.DivExact = p.DivExact;
    lib.libOptions.RadExact = p.RadExact;
    lib.libOptions.LogExact = p.LogExact;
    lib.DelMoreExist = p.DelMoreExist;
    lib.options.DelMoreMuch = p.DelMoreMuch;
    lib.options.DelMoreStep = p.DelMoreStep;
    lib.options.SummExact = p.SummExact;
    lib.options.SubtractExact = p.SubtractExact;
}

Precision TestPrecision() {
    Precision p;
    p.DivExact = 100;
    p.RadExact = 30;
    p.LogExact = 6;
    p.DelMoreExist = 1;
    p.DelMoreMuch = p.DelMoreStep = p.SummExact = p.SubtractExact = 100;
    return p;
}

void SetQuick(bool quick) {
    for (auto& f : TestFlags().quick) f.store(quick);
}

// Falls back to 1 when the topology cannot be read, so the test never asks for zero threads.
int32_t LogicalProcessorCount() {
    int32_t packages = 0, cores = 0, logical = 0;
    if (GetProcessorTopology(packages, cores, logical) && logical > 0) return logical;
    return 1;
}

// The pool's bookkeeping for a pool of `count` threads; `extraSlot` adds the
// one slot the test's measuring thread takes beside the fixed threads.
void SizePoolBookkeeping(XFuncLib& lib, int32_t count, bool extraSlot) {
    lib.requestedPoolThreads = count;
    if (ThreadPoolRegistry* pool = lib.ThreadPool()) {
        const int32_t extra = pool->extraThreadCount.load();
        pool->poolCountMirror.store(count);
        // The extra threads stay in the total whatever the pool size. With 2 of them, a test on 8
        // processors stores 2 + 8 + 1 = 11, and a restore to 4 threads stores 2 + 4 = 6.
        pool->totalThreadCount.store(extra + count + (extraSlot ? 1 : 0));
    }
}

}  // namespace

void SetTestPrecision(XFuncLib& lib, bool apply, bool quick) {
    std::lock_guard<std::mutex> g(g_saveMutex);
    if (apply) {
        if (!g_saved.precisionKept) {
            g_saved.precision = ReadPrecision(lib);
            g_saved.precisionKept = true;
        }
        WritePrecision(lib, TestPrecision());
        SetQuick(quick);
    } else {
        // With nothing kept, the precision stays as it is but the quick flags are still cleared.
        // The copy is shared with SetTestSettings: a restore here during a full test ends only its
        // precision part, and the thread copies stay kept.
        if (g_saved.precisionKept) WritePrecision(lib, g_saved.precision);
        g_saved.precisionKept = false;
        SetQuick(false);
    }
}

void SetTestSettings(XFuncLib& lib, bool apply, bool quick, bool multi) {
    std::lock_guard<std::mutex> g(g_saveMutex);
    if (apply) {
        if (!g_saved.precisionKept) {
            g_saved.precision = ReadPrecision(lib);
            g_saved.precisionKept = true;
        }
        if (!g_saved.threadsKept) {
            g_saved.threads = lib.libOptions;
            g_saved.requestedPoolThreads = lib.requestedPoolThreads;
            g_saved.threadsKept = true;
        }
        WritePrecision(lib, TestPrecision());
        SetQuick(quick);
        TestFlags().multi.store(quick && multi);
        const int32_t n = LogicalProcessorCount();
        auto& o = lib.libOptions;
        o.UsingThreads = o.IsStepThreads = o.IsRadicalThreads = true;
        o.IsFuncThreads = true;
        o.AllThreadsCount = o.StepThreads = o.RadicalThreads = o.LogarifmThreads = o.FuncThreads = n;
        o.StepThreadsMemoryIndex = o.RadicalThreadsMemoryIndex = kTestMemoryIndex;
        o.LogarifmThreadsMemoryIndex = o.FuncThreadsMemoryIndex = kTestMemoryIndex;
        SizePoolBookkeeping(lib, n, true);
    } else {
        if (g_saved.precisionKept) WritePrecision(lib, g_saved.precision);
        g_saved.precisionKept = false;
        SetQuick(false);
        TestFlags().multi.store(false);
        // Without kept threads there was no full apply to undo, so the thread copies and the pool
        // bookkeeping stay as they are.
        if (!g_saved.threadsKept) return;
        g_saved.threadsKept = false;
        // The thread copies come back as they were, the option-derived pool
        // count included.
        const auto saved = g_saved.threads;
        // Copied field by field because libOptions also holds RadExact and LogExact. If
        // SetTestPrecision ran before SetTestSettings, the saved copy has them as 30 and 6, and
        // assigning it whole would undo the WritePrecision above.
        lib.libOptions.UsingThreads = saved.UsingThreads;
        lib.libOptions.IsStepThreads = saved.IsStepThreads;
        lib.libOptions.IsRadicalThreads = saved.IsRadicalThreads;
        lib.libOptions.IsLogarifmThreads = saved.IsLogarifmThreads;
        lib.libOptions.IsFuncThreads = saved.IsFuncThreads;
        lib.libOptions.AllThreadsCount = saved.AllThreadsCount;
        lib.libOptions.StepThreads = saved.StepThreads;
        lib.libOptions.RadicalThreads = saved.RadicalThreads;
        lib.libOptions.LogarifmThreads = saved.LogarifmThreads;
        lib.libOptions.FuncThreads = saved.FuncThreads;
        lib.libOptions.StepThreadsMemoryIndex = saved.StepThreadsMemoryIndex;
        lib.libOptions.RadicalThreadsMemoryIndex = saved.RadicalThreadsMemoryIndex;
        lib.libOptions.LogarifmThreadsMemoryIndex = saved.LogarifmThreadsMemoryIndex;
        lib.libOptions.FuncThreadsMemoryIndex = saved.FuncThreadsMemoryIndex;
        // Taken from the options as they are now, so a count changed during the test takes effect.
        // A negative count becomes 0, and the total is then just the extra threads.
        int32_t count = AppOptions().AllThreadsCount;
        if (count < 0) count = 0;
        SizePoolBookkeeping(lib, count, false);
    }
}
