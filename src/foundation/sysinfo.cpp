// Processor, memory and thread bookkeeping: see sysinfo.h.
#include "foundation/sysinfo.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "foundation/cxallocator.h"
#include "foundation/globfunctions.h"
#include "platform/memorypages.h"
#include "platform/processes.h"
#include "platform/threads.h"

namespace {

// Index 9 is 92 MiB, not 96 MiB: the table is kept as the options store it.
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;
// Positions are the option's stored indices, so inserting, removing or reordering an entry changes
// what a saved index means. MemorySizeListTexts also needs the sizes to ascend, as it stops at the
// first one that is too large.
constexpr uint64_t kMemorySizes[] = {
    512 * 1024, 1 * kMiB,   2 * kMiB,   4 * kMiB,   8 * kMiB,   16 * kMiB,  32 * kMiB,  48 * kMiB,  64 * kMiB,
    92 * kMiB,  128 * kMiB, 192 * kMiB, 256 * kMiB, 384 * kMiB, 512 * kMiB, 768 * kMiB, 1 * kGiB,   1536 * kMiB,
    2 * kGiB,   3 * kGiB,   4 * kGiB,   6 * kGiB,   8 * kGiB,   10 * kGiB,  12 * kGiB,  14 * kGiB,  16 * kGiB,
    20 * kGiB,  24 * kGiB,  28 * kGiB,  32 * kGiB,  40 * kGiB,  48 * kGiB,  56 * kGiB,  64 * kGiB,  88 * kGiB,
    100 * kGiB, 112 * kGiB, 128 * kGiB, 136 * kGiB, 152 * kGiB, 160 * kGiB, 170 * kGiB, 180 * kGiB,
};

// Reads at most 255 bytes in one go, enough for the one-line files asked for here; longer text is
// cut. An empty file still counts as read and leaves out empty.
bool ReadSmallFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[256];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    out.assign(buf, n);
    return true;
}

// False when the file can't be opened or doesn't start with a number. In the second case value has
// already been overwritten with 0, so a caller with a default of its own must set it again.
bool ReadIntFile(const std::string& path, long& value) {
    std::string text;
    if (!ReadSmallFile(path, text)) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str();
}

// "0-3,5,7-8" -> the listed numbers.
std::set<long> ParseCpuList(const std::string& text) {
    // A set drops duplicates, so overlapping ranges count a processor once. Text that can't be
    // parsed ends the loop and keeps the numbers gathered before it.
    std::set<long> out;
    const char* p = text.c_str();
    while (*p) {
        while (*p == ',' || *p == ' ' || *p == '\n') ++p;
        if (!*p) break;
        char* end = nullptr;
        long a = std::strtol(p, &end, 10);
        if (end == p) break;
        long b = a;
        p = end;
        if (*p == '-') {
            ++p;
            b = std::strtol(p, &end, 10);
            // A range without its end, such as "4-", stops here before anything is inserted, so
            // the 4 isn't listed either.
            if (end == p) break;
            p = end;
        }
        // One range adds at most 65536 numbers, which bounds the loop for a huge end; a reversed
        // range such as "5-3" adds none.
        for (long i = a; i <= b && i - a < 65536; ++i) out.insert(i);
    }
    return out;
}

std::atomic<uint32_t> g_compactCounter{0};

std::mutex g_countsMutex;
ThreadCounts g_counts{0, 0, 0};
std::atomic<ThreadCounts::Listener> g_countsListener{nullptr};

std::mutex g_messagesMutex;
// The queue is created on first use and never destroyed, so threads still running while the
// program's statics are torn down can use it. Callers hold g_messagesMutex.
std::deque<ThrMessage>& Messages() {
    static auto* queue = new std::deque<ThrMessage>();
    return *queue;
}

// The thread that last took the entry, the message code it took it for, and a value that is
// nonzero while the code is held. A release clears held only; the other two stay.
struct MessageSlot {
    uint32_t threadId;
    int32_t code;
    int32_t held;
};
std::mutex g_slotMutex;
std::condition_variable g_slotChanged;
MessageSlot g_slots[2] = {{0, 0, 0}, {0, 0, 0}};

std::atomic<uint32_t> g_mainThreadId{0};
// The static initialisation of the program runs on its main thread.
const bool g_mainThreadRecorded = [] {
    // The id is recorded only while it is still 0, so an id set earlier by SetMainThreadId is
    // kept.
    uint32_t expected = 0;
    g_mainThreadId.compare_exchange_strong(expected, tv::platform::CurrentThreadId());
    return true;
}();

std::atomic<StopScriptHook> g_stopHook{nullptr};

std::mutex g_physicalMutex;
// What FreePhysicalPages needs to undo one allocation: the array handed to the caller serves as
// the key, base and bytes describe the mapping.
struct LockedRegion {
    uint32_t* pages;
    void* base;
    size_t bytes;
};
std::deque<LockedRegion>& LockedRegions() {
    static auto* regions = new std::deque<LockedRegion>();
    return *regions;
}

// Called with a copy of the counts after g_countsMutex is released, so a listener may call
// ThreadCounts::Get without deadlock. Its arguments are ordered extra, total, pool, unlike the
// struct's fields.
void NotifyCounts(const ThreadCounts& c) {
    if (auto listener = g_countsListener.load()) listener(c.extraThreads, c.total, c.poolThreads);
}

}  // namespace

uint64_t MemorySizeByIndex(uint32_t index) {
    if (index >= sizeof kMemorySizes / sizeof kMemorySizes[0]) return 0;
    return kMemorySizes[index];
}

std::u16string MemorySizeText(uint64_t bytes, const std::u16string& byteText, const std::u16string& kilobyteText,
                              const std::u16string& megabyteText, const std::u16string& gigabyteText) {
    const std::u16string* units[] = {&byteText, &kilobyteText, &megabyteText, &gigabyteText};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at gigabytes however large the value is. 1536 MiB is divided three times and gives 1.5
    // with the gigabyte text; 512 KiB is divided once and gives 512 with the kilobyte text.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    std::u16string entry = DoubleToWString(value).value_or(u"");
    entry += u' ';
    entry += *units[unit];
    return entry;
}

std::vector<std::u16string> MemorySizeListTexts(const std::u16string& byteText, const std::u16string& kilobyteText,
                                                const std::u16string& megabyteText,
                                                const std::u16string& gigabyteText) {
    std::vector<std::u16string> entries;
    for (uint32_t index = 0;; ++index) {
        const uint64_t bytes = MemorySizeByIndex(index);
        // The division is in whole gigabytes, so 2 GiB still passes and 3 GiB ends the list:
        // indices 0 to 18 are listed.
        if (bytes == 0 || bytes / kGiB > 2) break;
        entries.push_back(MemorySizeText(bytes, byteText, kilobyteText, megabyteText, gigabyteText));
    }
    return entries;
}

bool ReadProcessorTopology(const char* cpuFolder, int32_t& packages, int32_t& cores, int32_t& logicalProcessors) {
    const std::string base = cpuFolder;
    std::set<long> online;
    std::string text;
    if (ReadSmallFile(base + "/online", text)) online = ParseCpuList(text);
    // Without a usable online list, the processors are taken from the folder's entries named cpu
    // and a number; names such as cpufreq fail the digit check.
    if (online.empty()) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = e.path().filename().string();
            if (name.compare(0, 3, "cpu") != 0) continue;
            char* end = nullptr;
            long n = std::strtol(name.c_str() + 3, &end, 10);
            if (end != name.c_str() + 3 && *end == '\0') online.insert(n);
        }
        if (ec) return false;
    }
    if (online.empty()) return false;
    std::set<long> packageIds;
    // Core numbers may repeat in different packages, so a core is identified by the pair. Four
    // processors in package 0 with core ids 0, 0, 1, 1 give 1 package, 2 cores and 4 logical
    // processors.
    std::set<std::pair<long, long>> coreIds;
    for (long cpu : online) {
        const std::string topo = base + "/cpu" + std::to_string(cpu) + "/topology/";
        long pkg = 0, core = cpu;
        ReadIntFile(topo + "physical_package_id", pkg);
        // A processor without a readable core id counts as a core of its own. The assignment is
        // needed because ReadIntFile may have set core to 0.
        if (!ReadIntFile(topo + "core_id", core)) core = cpu;
        packageIds.insert(pkg);
        coreIds.insert({pkg, core});
    }
    packages = static_cast<int32_t>(packageIds.size());
    cores = static_cast<int32_t>(coreIds.size());
    logicalProcessors = static_cast<int32_t>(online.size());
    return true;
}

bool GetProcessorTopology(int32_t& packages, int32_t& cores, int32_t& logicalProcessors) {
    // Read once: start-up, every lock, table and run asks, and the answer
    // takes a few dozen file reads.
    struct Topology {
        int32_t packages = 0, cores = 0, logical = 0;
    };
    // The first call runs the lambda while concurrent callers wait for it; later calls only copy
    // the result, so processors going on or offline afterwards aren't noticed.
    static const Topology known = [] {
        Topology t;
        if (!ReadProcessorTopology(tv::platform::ProcessorTopologyFolder(), t.packages, t.cores, t.logical)) {
            // When the folder can't be read, each online processor counts as one core and all of
            // them as one package.
            t.logical = tv::platform::OnlineProcessorCount();
            t.cores = t.logical;
            t.packages = 1;
        }
        if (t.packages < 1) t.packages = 1;
        if (t.cores < 1) t.cores = 1;
        if (t.logical < 1) t.logical = 1;
        return t;
    }();
    packages = known.packages;
    cores = known.cores;
    logicalProcessors = known.logical;
    return true;
}

int32_t CountProcessThreads(uint32_t processId) { return tv::platform::ProcessThreadCount(processId); }

bool SetWorkingSetByOption(bool emptyFirst) {
    (void)emptyFirst;
    return true;
}

bool PeriodicHeapCompact() {
    // The counter is shared by all threads. With 1820 calls counted, the next one gets n = 1821
    // and goes on to the work.
    uint32_t n = g_compactCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n <= 1820) return false;
    // Reset before the slow work, so calls from other threads meanwhile start a new count.
    g_compactCounter.store(0, std::memory_order_relaxed);
    malloc_trim(0);
    std::fflush(nullptr);
    SetWorkingSetByOption(false);
    return true;
}

uint32_t PeriodicHeapCompactCounter() { return g_compactCounter.load(std::memory_order_relaxed); }

uint32_t* AllocatePhysicalPages(void*, uint32_t* pageCount) {
    if (!pageCount) return nullptr;
    const uint32_t n = *pageCount;
    if (n == 0) return nullptr;
    // The array is allocated before the pages are mapped and locked, and each later failure undoes
    // the steps already done before returning null.
    auto* pages = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
    if (!pages) {
        std::fputs("Failed to allocate on heap.\n", stdout);
        return nullptr;
    }
    const size_t page = SystemPageSize();
    const size_t bytes = static_cast<size_t>(n) * page;
    int error = 0;
    void* base = tv::platform::MapPages(bytes, false, &error);
    if (!base) {
        std::printf("Cannot allocate physical pages (%u)\n", static_cast<unsigned>(error));
        std::free(pages);
        return nullptr;
    }
    if (!tv::platform::LockPages(base, bytes, &error)) {
        std::printf("Cannot allocate physical pages (%u)\n", static_cast<unsigned>(error));
        tv::platform::UnmapPages(base, bytes);
        std::free(pages);
        return nullptr;
    }
    // The region list lives as long as the process, so its storage must not come from a private
    // heap that may go earlier.
    RuntimeHeapScope runtimeHeap;
    const uintptr_t first = reinterpret_cast<uintptr_t>(base) / page;
    // The numbers are the mapping's address divided by the page size, counting up by one: a base
    // of 0x10000000 with 4096-byte pages starts at 65536. Freeing goes by the array's address and
    // never by these numbers.
    for (uint32_t i = 0; i < n; ++i) pages[i] = static_cast<uint32_t>(first + i);
    std::lock_guard<std::mutex> g(g_physicalMutex);
    LockedRegions().push_back({pages, base, bytes});
    return pages;
}

void FreePhysicalPages(uint32_t* pages) {
    if (!pages) return;
    std::lock_guard<std::mutex> g(g_physicalMutex);
    auto& regions = LockedRegions();
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        // An array that isn't in the list is left alone and nothing is freed, so only results of
        // AllocatePhysicalPages have an effect here.
        if (it->pages == pages) {
            tv::platform::UnlockPages(it->base, it->bytes);
            tv::platform::UnmapPages(it->base, it->bytes);
            std::free(pages);
            regions.erase(it);
            return;
        }
    }
}

void ThreadCounts::AddThread() {
    ThreadCounts c;
    {
        std::lock_guard<std::mutex> g(g_countsMutex);
        ++g_counts.extraThreads;
        // The total is recomputed under the lock at each change, so a reader never sees it
        // disagree with its parts: 8 pool threads and 1 extra thread give 9.
        g_counts.total = g_counts.extraThreads + g_counts.poolThreads;
        c = g_counts;
    }
    NotifyCounts(c);
}

void ThreadCounts::RemoveThread() {
    ThreadCounts c;
    {
        std::lock_guard<std::mutex> g(g_countsMutex);
        --g_counts.extraThreads;
        g_counts.total = g_counts.extraThreads + g_counts.poolThreads;
        c = g_counts;
    }
    NotifyCounts(c);
}

void ThreadCounts::SetPoolThreads(int32_t pool) {
    std::lock_guard<std::mutex> g(g_countsMutex);
    g_counts.poolThreads = pool;
    g_counts.total = g_counts.extraThreads + g_counts.poolThreads;
}

ThreadCounts ThreadCounts::Get() {
    std::lock_guard<std::mutex> g(g_countsMutex);
    return g_counts;
}

void ThreadCounts::SetListener(Listener listener) { g_countsListener.store(listener); }

int32_t PostThrMessage(uint32_t thread, int32_t code, intptr_t data) {
    RuntimeHeapScope runtimeHeap;  // the queue outlives any private heap
    std::lock_guard<std::mutex> g(g_messagesMutex);
    Messages().push_back({thread, code, data});
    return 1;
}

int32_t TakeThrMessage(int32_t code, intptr_t* data) {
    const uint32_t self = tv::platform::CurrentThreadId();
    std::lock_guard<std::mutex> g(g_messagesMutex);
    auto& queue = Messages();
    for (size_t i = 0; i < queue.size(); ++i) {
        // Messages for other threads or with other codes are skipped and keep their order, so
        // those with the same thread and code are taken in the order they were posted.
        if (queue[i].thread == self && queue[i].code == code) {
            // A null data pointer discards the message's data; the message is taken all the same.
            if (data) *data = queue[i].data;
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            // The index is the position before removal, counted over the messages of all threads,
            // so 0 is a success and only -1 means none.
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

size_t PendingThrMessages() {
    std::lock_guard<std::mutex> g(g_messagesMutex);
    return Messages().size();
}

namespace {
// Looks for the code in an entry of another thread; the caller's own entry never counts, so a
// thread doesn't block itself. The caller must hold g_slotMutex.
int32_t SlotHeldLocked(uint32_t threadId, int32_t code) {
    for (const auto& s : g_slots)
        if (s.threadId != threadId && s.code == code) return s.held;
    return 0;
}
}  // namespace

int32_t IsMessageSlotHeld(uint32_t threadId, int32_t code) {
    std::lock_guard<std::mutex> g(g_slotMutex);
    return SlotHeldLocked(threadId, code);
}

void AcquireMessageSlot(uint32_t threadId, int32_t code, int32_t held) {
    std::unique_lock<std::mutex> lock(g_slotMutex);
    // The wait gives up the mutex, so the holder can release, and tests again after each wake-up.
    // If the main thread holds code 5, a worker asking for 5 sleeps here until that entry's held
    // is 0.
    g_slotChanged.wait(lock, [&] { return SlotHeldLocked(threadId, code) == 0; });
    g_slots[threadId == MainThreadId() ? 0 : 1] = {threadId, code, held};
}

bool ReleaseMessageSlot(uint32_t threadId, int32_t code) {
    std::lock_guard<std::mutex> g(g_slotMutex);
    for (auto& s : g_slots) {
        if (s.threadId == threadId && s.code == code) {
            s.held = 0;
            // Waiters for different codes share one condition variable, so all are woken and each
            // tests its own code; waking one could pick a thread whose code is still held.
            g_slotChanged.notify_all();
            return true;
        }
    }
    // No entry carries this thread and code, so there was nothing to release and nobody is woken.
    return false;
}

void SetMainThreadId(uint32_t threadId) { g_mainThreadId.store(threadId); }
uint32_t MainThreadId() {
    (void)g_mainThreadRecorded;
    return g_mainThreadId.load();
}

void SetStopScriptHook(StopScriptHook hook) { g_stopHook.store(hook); }

void StopScript() {
    // The hook is loaded once and called through the local copy, so clearing it from another
    // thread can't turn the call into one through null. Without a hook the request does nothing.
    if (auto hook = g_stopHook.load()) hook(true);
}

void RequestScriptStop() {
    if (auto hook = g_stopHook.load()) hook(false);
}

size_t SystemPageSize() { return tv::platform::PageSize(); }

size_t LargePageSize() { return tv::platform::HugePageSize(); }

uint64_t TotalPhysicalMemory() { return tv::platform::PhysicalMemoryBytes(); }

uint64_t AvailablePhysicalMemory() { return tv::platform::AvailableMemoryBytes(); }
