// Stack sizes and the fixed thread slots of the graph threads.
#include "graphs/graphthreads.h"

#include <atomic>

#include "foundation/sysinfo.h"
#include "foundation/threadlock.h"
#include "platform/threads.h"
#include "settings/optionscontainer.h"

namespace tv::graphs {

namespace {
std::atomic<bool> g_slotsClaimed{false};
}  // namespace

size_t GraphThreadStackSize(uint64_t memorySize) {
    if (memorySize < 40 * kMiB) return 8 * kMiB;
    if (memorySize < 2 * kGiB) return 64 * kMiB;
    if (memorySize < 32 * kGiB) return 256 * kMiB;
    return static_cast<size_t>(kGiB);
}

size_t GraphThreadStackSizeFromOptions() {
    const int32_t index = AppOptions().GraphicsMemorySizeIndex32;
    return GraphThreadStackSize(MemorySizeByIndex(index < 0 ? 0u : static_cast<uint32_t>(index)));
}

bool ClaimGraphThreadSlots() {
    bool expected = false;
    return g_slotsClaimed.compare_exchange_strong(expected, true);
}

void ReleaseGraphThreadSlots() { g_slotsClaimed.store(false); }

void RegisterInSlot(int32_t slot, uint32_t threadId) {
    const uint32_t id = threadId != 0 ? threadId : tv::platform::CurrentThreadId();
    MainLock.SetSlotThread(slot, id);
    ThreadLock2.SetSlotThread(slot, id);
    ThreadLock3.SetSlotThread(slot, id);
}

void UnregisterFromSlot(int32_t slot) {
    MainLock.SetSlotThread(slot, 0);
    ThreadLock2.SetSlotThread(slot, 0);
    ThreadLock3.SetSlotThread(slot, 0);
}

}  // namespace tv::graphs
