// Processor, memory and thread bookkeeping: memory sizes by option index,
// processor topology (from the system's processor folder), the thread count
// of a process, working-set calls (no-ops on Linux), the periodic heap
// clean-up, locked physical pages, the counts of extra threads, the queue
// of thread messages and the stop request to the running script. The
// system calls behind them are the platform layer's (platform/processes.h,
// platform/memorypages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of a memory-size option index (0..43); 0 for any other index.
uint64_t MemorySizeByIndex(uint32_t index);

// The entries of the memory-size lists of the settings pages, entry i for
// index i: from index 0 on, until a size is 0 or its whole gigabytes exceed
// 2. Each is the size in the first of byte, kilobyte, megabyte, gigabyte
// (factors of 1024) in which it is below 1024, a blank and that unit's text.
std::vector<std::u16string> MemorySizeListTexts(const std::u16string& byteText, const std::u16string& kilobyteText,
                                                const std::u16string& megabyteText, const std::u16string& gigabyteText);
// One entry of such a list: the size of bytes written as above.
std::u16string MemorySizeText(uint64_t bytes, const std::u16string& byteText, const std::u16string& kilobyteText,
                              const std::u16string& megabyteText, const std::u16string& gigabyteText);

// Counts the processor packages, cores and logical processors of the
// machine (online processors). Always true; the counts are at least 1.
bool GetProcessorTopology(int32_t& packages, int32_t& cores, int32_t& logicalProcessors);

// The same counting over a sysfs-like folder (tests); false when the folder
// holds no processor entries.
bool ReadProcessorTopology(const char* cpuFolder, int32_t& packages, int32_t& cores, int32_t& logicalProcessors);

// Number of threads of a process now; 0 when it cannot be read.
int32_t CountProcessThreads(uint32_t processId);

// Working-set size from the option ProgramMemorySizeIndex32. Linux has no
// per-process working-set quota: the call reports success.
bool SetWorkingSetByOption(bool emptyFirst);

// Called from the inner loops of the kernels; every 1821st call gives
// unused runtime heap back to the system and flushes the streams. Returns
// true on the calls that did that work.
bool PeriodicHeapCompact();
uint32_t PeriodicHeapCompactCounter();

// Locks pageCount pages of memory in RAM for the large-page strategies.
// Returns an array of pageCount page numbers (owned by the caller, release
// with FreePhysicalPages) or null; pageCount receives the pages obtained.
uint32_t* AllocatePhysicalPages(void* reserved, uint32_t* pageCount);
void FreePhysicalPages(uint32_t* pages);

// Extra threads outside the calculation pool (the script worker, the
// performance test) that take part in the load accounting.
struct ThreadCounts {
    int32_t poolThreads;
    int32_t extraThreads;
    int32_t total;

    static void AddThread();
    static void RemoveThread();
    static void SetPoolThreads(int32_t pool);
    static ThreadCounts Get();
    // Told the new counts whenever they change (the pool registry sets it).
    using Listener = void (*)(int32_t extraThreads, int32_t total, int32_t poolThreads);
    static void SetListener(Listener listener);
};

// Messages between threads, keyed by the real id of the thread that is to
// take them.
struct ThrMessage {
    uint32_t thread;
    int32_t code;
    intptr_t data;
};
int32_t PostThrMessage(uint32_t thread, int32_t code, intptr_t data);
// Takes the first message for the calling thread with that code; returns
// its index in the queue, or -1 when there is none.
int32_t TakeThrMessage(int32_t code, intptr_t* data);
size_t PendingThrMessages();

// Two-entry guard of message codes: entry 0 for the main thread, entry 1
// for every other thread.
int32_t IsMessageSlotHeld(uint32_t threadId, int32_t code);
void AcquireMessageSlot(uint32_t threadId, int32_t code, int32_t held);
bool ReleaseMessageSlot(uint32_t threadId, int32_t code);

// The id of the application's main thread: by default the thread that ran
// the program's static initialisation.
void SetMainThreadId(uint32_t threadId);
uint32_t MainThreadId();

// The stop request to the running script. The script engine installs the
// hook; wait=true waits until the script has ended, wait=false only asks.
using StopScriptHook = void (*)(bool wait);
void SetStopScriptHook(StopScriptHook hook);
void StopScript();         // asks and waits
void RequestScriptStop();  // asks without waiting (allocation failure path)

// Large-page size from /proc/meminfo (Hugepagesize), 0 when unknown; and
// the page size.
size_t LargePageSize();
size_t SystemPageSize();
uint64_t TotalPhysicalMemory();
// Physical memory available now (MemAvailable of /proc/meminfo), 0 when
// unknown.
uint64_t AvailablePhysicalMemory();
