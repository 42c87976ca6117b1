// Options and memory figures of the power kernels (see poweroptions.h).
#include "digits/poweroptions.h"

#include <atomic>

#include "platform/memorypages.h"
#include "platform/processes.h"
#include "settings/optionscontainer.h"

namespace tv::digits {

// Copies the quick-calculation and threading options and the test flags into a plain PowerOptions,
// so the two quick-power checks judge that copy and not the live settings. Separately,
// ReadMemoryStatus takes its figures from the platform or an installed probe, and
// PowerMemoryWarning decides from them alone. The test flags and the probe are process-wide
// atomics.
PowerOptions ReadPowerOptions() {
    const OptionsContainer& o = AppOptions();
    PowerOptions p;
    p.NoIntegerDegreeExact = o.NoIntegerDegreeExact;
    p.QuickCalc = o.QuickCalc;
    p.QuickCalcDegree = o.QuickCalcDegree;
    p.QuickCalcRadical = o.QuickCalcRadical;
    p.QuickCalc_UseSingleInMulti = o.QuickCalc_UseSingleInMulti;
    p.QuickDegree = o.QuickDegree;
    p.QuickRadical = o.QuickRadical;
    p.AlternateRootIndex = o.AlternateRootIndex;
    p.FastRootIndex = o.FastRootIndex;
    p.RadicalThreadMethodType = o.RadicalThreadMethodType;
    p.LogarifmThreadMethodType = o.LogarifmThreadMethodType;
    const PowerTestFlags& t = TestFlags();
    p.TestSingleStep = t.quick[kTestSingleStep].load();
    // The three flags are loaded one by one, so a change made meanwhile can be seen in part.
    p.TestQuickInPool = t.quick[kTestQuickPower].load() && t.quick[kTestQuickInPool].load() && t.multi.load();
    return p;
}

PowerTestFlags& TestFlags() {
    static PowerTestFlags flags;
    return flags;
}

bool QuickPowerAllowed(const PowerOptions& po) { return (po.QuickCalc && po.QuickCalcDegree) || po.TestSingleStep; }

bool QuickPowerInPoolParts(const PowerOptions& po) {
    return (po.QuickCalc && po.QuickCalcDegree && po.QuickCalc_UseSingleInMulti) || po.TestQuickInPool;
}

namespace {
std::atomic<MemoryStatusProbe> g_memoryProbe{nullptr};
}  // namespace

MemoryStatus ReadMemoryStatus() {
    // One load into a local serves both test and call, so a probe reset to null in between cannot
    // be called.
    if (MemoryStatusProbe probe = g_memoryProbe.load(std::memory_order_acquire)) return probe();
    MemoryStatus m;
    m.peakWorkingSet = tv::platform::PeakResidentBytes();
    m.totalPhysical = tv::platform::PhysicalMemoryBytes();
    // The address-space limit when one is set, else the 47-bit user space.
    const uint64_t limit = tv::platform::AddressSpaceLimit();
    m.totalVirtual = limit != 0 ? limit : uint64_t{1} << 47;
    return m;
}

void SetMemoryStatusProbe(MemoryStatusProbe probe) { g_memoryProbe.store(probe, std::memory_order_release); }

bool PowerMemoryWarning(const MemoryStatus& m, uint64_t programMemory, bool useMoreMemory, bool useMoreVirtual) {
    constexpr uint64_t kFourGiB = uint64_t{4} << 30;
    bool warn = m.peakWorkingSet >= programMemory;
    if (m.totalPhysical < kFourGiB) {
        if (useMoreMemory) {
            // With 3 GiB physical, a 1 GiB program size and a 2 GiB peak, this drops the warning;
            // at a 3 GiB peak it stays, unless useMoreVirtual also demands the virtual total.
            warn = warn && m.peakWorkingSet >= m.totalPhysical;
            if (useMoreVirtual) warn = warn && m.peakWorkingSet >= m.totalVirtual;
        }
    } else if (useMoreMemory) {
        warn = false;
    }
    return warn;
}

}  // namespace tv::digits
