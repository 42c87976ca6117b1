// The memory manager and the allocator base classes: see cxallocator.h.
//
// Nothing here may allocate through the global operators: the manager's
// own bookkeeping (stacks, the thread map, heap records) takes its memory
// straight from malloc, because the operators themselves come here.
#include "foundation/cxallocator.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "foundation/blockshortcut.h"
#include "foundation/privateheap.h"
#include "foundation/sysinfo.h"
#include "platform/memorypages.h"
#include "platform/messaging.h"
#include "platform/threads.h"

namespace {

// Allocator of the manager's own containers: the runtime heap directly.
template <class T>
struct RawAllocator {
    using value_type = T;
    RawAllocator() noexcept = default;
    template <class U>
    RawAllocator(const RawAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* p = std::malloc(n * sizeof(T));
        if (!p) throw badmemory_alloc(n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    bool operator==(const RawAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T, class... Args>
T* RawNew(Args&&... args) {
    void* mem = std::malloc(sizeof(T));
    if (!mem) return nullptr;
    return new (mem) T(std::forward<Args>(args)...);
}

template <class T>
void RawDelete(T* p) {
    if (!p) return;
    p->~T();
    std::free(p);
}

constexpr size_t kHeaderBytes = sizeof(BlockHeader);
constexpr uint16_t kMallocBacked = 1;
// Attempts on the chosen back end before the others are tried.
constexpr int kSameBackendTries = 3;
// Attempts on the runtime heap after the chosen back end failed.
constexpr int kRuntimeHeapTries = 2;
// The process heap is compacted after every 50th block it served.
constexpr uint64_t kProcessHeapCompactEvery = 50;

std::atomic<uint32_t> g_failMask{0};
std::atomic<size_t> g_failMinSize{0};
std::atomic<uint64_t> g_failureCount{0};
std::atomic<CXAllocator*> g_traceOwner{nullptr};
std::atomic<uint64_t> g_processHeapSuccesses{0};
std::atomic<AllocFailureTextsHook> g_failureTexts{nullptr};
std::atomic<bool> g_failureBoxShowing{false};
thread_local bool t_inFailurePath = false;
// Set while the thread computes for a script run (RunAllocationScope).
thread_local bool t_runThread = false;
// Failures of run threads not yet reported by their run.
std::atomic<uint64_t> g_runFailures{0};

std::atomic<bool> g_bypassTableExists{false};
std::atomic<uint8_t> g_bypassBytes[kMaxThreadSlots];
std::atomic<uint8_t> g_processBypass{0};
// How many bypass bytes (the process-wide one and the slots') are set: while
// none is, no allocation needs to look its thread's slot up.
std::atomic<int32_t> g_bypassesSet{0};

void NoteBypassChange(uint8_t before, uint8_t after) {
    if ((before != 0) == (after != 0)) return;
    g_bypassesSet.fetch_add(after != 0 ? 1 : -1, std::memory_order_acq_rel);
    AdvanceSelectionEpoch();
}

size_t PageSize() { return SystemPageSize(); }
size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

PrivateHeap& ProcessHeap() {
    static PrivateHeap* heap = [] {
        PrivateHeap* h = RawNew<PrivateHeap>(size_t{1} << 20, size_t{0});
        // Lives as long as the process: threads may keep blocks of it.
        if (h) h->AllowThreadCache();
        return h;
    }();
    return *heap;
}

// Made before any thread runs: made at its first use, late in a process
// whose memory is used up, it could not be had.
[[maybe_unused]] const bool g_processHeapMade = (ProcessHeap(), true);

// The first chunk of a heap is what it maps before its first block, and
// under an address-space limit every mapped byte counts, touched or not: a
// heap starts small whatever size it is given and grows on demand, as its
// blocks need it (chunks double up to PrivateHeap::kMaxChunk).
size_t CappedInitialSize(uint64_t initialSize) {
    const uint64_t cap = uint64_t{1} << 20;
    return static_cast<size_t>(initialSize > cap ? cap : initialSize);
}

PrivateHeap* NewPrivateHeap(uint64_t initialSize, uint64_t maximumSize) {
    return RawNew<PrivateHeap>(CappedInitialSize(initialSize), static_cast<size_t>(maximumSize));
}

void DeleteHeap(PrivateHeap* heap) { RawDelete(heap); }

void* FillHeader(void* raw, size_t size, int backend, uint16_t flags) {
    auto* h = static_cast<BlockHeader*>(raw);
    h->size = size;
    h->heap = nullptr;
    h->link = nullptr;
    h->backend = static_cast<uint8_t>(backend);
    h->sizeClass = 0;
    h->flags = flags;
    PublishHeader(h);
    return h + 1;
}

bool Injected(int type, size_t size) {
    const uint32_t mask = g_failMask.load(std::memory_order_relaxed);
    return mask != 0 && (mask & (1u << (type + 1))) != 0 && size >= g_failMinSize.load(std::memory_order_relaxed);
}

void* AttemptVirtual(size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    // Runtime-heap blocks in sanitizer builds, so the leak checker scans them.
    void* raw = std::malloc(kHeaderBytes + size);
    return raw ? FillHeader(raw, size, kMemoryVirtual, kMallocBacked) : nullptr;
#else
    const size_t bytes = RoundUp(kHeaderBytes + size, PageSize());
    void* raw = tv::platform::MapPages(bytes);
    return raw ? FillHeader(raw, size, kMemoryVirtual, 0) : nullptr;
#endif
}

void* Attempt(int type, CXAllocator* owner, size_t size) {
    if (Injected(type, size)) return nullptr;
    if (size > (SIZE_MAX >> 2)) return nullptr;
    switch (type) {
    case kMemoryRuntime:
    case kMemoryLocal:
    case kMemoryGlobal: {
        void* raw = std::malloc(kHeaderBytes + size);
        return raw ? FillHeader(raw, size, type, 0) : nullptr;
    }
    case kMemoryProcessHeap: {
        void* p = ProcessHeap().Allocate(size, kMemoryProcessHeap);
        // The count only sets the rhythm of compaction: a count lost between
        // two threads does no harm, and no locked instruction is paid for it.
        if (p) {
            const uint64_t n = g_processHeapSuccesses.load(std::memory_order_relaxed) + 1;
            g_processHeapSuccesses.store(n, std::memory_order_relaxed);
            if (n % kProcessHeapCompactEvery == 0) ProcessHeap().Compact();
        }
        return p;
    }
    case kMemoryPrivateHeap: return owner ? owner->AllocateFromHeap(size, kMemoryPrivateHeap, true) : nullptr;
    case kMemoryThreadHeap: return owner ? owner->AllocateFromHeap(size, kMemoryThreadHeap, false) : nullptr;
    case kMemoryVirtual: return AttemptVirtual(size);
    default: return nullptr;
    }
}

// The built-in texts of the failure box, made before any failure: showing
// the box must not depend on memory that is not there.
const std::u16string& BuiltInFailureCaption() {
    static const std::u16string caption = u"Tervalon Error";
    return caption;
}
const std::u16string& BuiltInFailureText() {
    static const std::u16string text = u"Not enough memory.";
    return text;
}
[[maybe_unused]] const bool g_builtInTextsMade = (BuiltInFailureCaption(), BuiltInFailureText(), true);

[[noreturn]] void FailurePath(size_t size) {
    g_failureCount.fetch_add(1, std::memory_order_relaxed);
    if (t_runThread) {
        // The run reports it once its memory is given back: a box built
        // here would need memory the run still holds. Asking for the stop
        // takes no memory.
        g_runFailures.fetch_add(1, std::memory_order_acq_rel);
        if (!t_inFailurePath) {
            t_inFailurePath = true;
            try {
                RequestScriptStop();
            } catch (...) {}
            t_inFailurePath = false;
        }
        throw badmemory_alloc(size);
    }
    if (!t_inFailurePath) {
        t_inFailurePath = true;
        bool expected = false;
        // One box at a time: threads failing while it is up only throw.
        if (g_failureBoxShowing.compare_exchange_strong(expected, true)) {
            ShowAllocFailureBox(0);
            g_failureBoxShowing.store(false);
        }
        // The failing thread may be the script's own: ask, never wait.
        try {
            RequestScriptStop();
        } catch (...) {}
        t_inFailurePath = false;
    }
    throw badmemory_alloc(size);
}

}  // namespace

std::atomic<int32_t> g_allocPool{0};
std::atomic<uint32_t> g_allocPoolValue{0};

// ---------------------------------------------------------------------------
// Memory-type stacks

struct MemoryTypeStack {
    std::mutex mutex;
    std::vector<MemoryTypeStackItem, RawAllocator<MemoryTypeStackItem>> items;
    std::atomic<CXAllocator*> threadHeap{nullptr};
    // The back end the top item selects, packed for the allocator's lock-free
    // read (0: the stack is empty): see PackTop. Written under the mutex
    // whenever the items change.
    std::atomic<uint64_t> top{0};
};

namespace {

// Top item as one word: the selected back end + 1 in the high byte (types
// outside 0..6, and -1, select the runtime heap), the owner below it (user
// addresses fit in 56 bits).
constexpr int kTopTypeShift = 56;
constexpr uint64_t kTopOwnerMask = (uint64_t{1} << kTopTypeShift) - 1;

uint64_t PackTop(const MemoryTypeStack& stack) {
    if (stack.items.empty()) return 0;
    const MemoryTypeStackItem& item = stack.items.back();
    int type = item.type;
    if (type < kMemoryRuntime || type > kMemoryVirtual) type = kMemoryRuntime;
    return (static_cast<uint64_t>(type + 1) << kTopTypeShift) |
           (reinterpret_cast<uintptr_t>(item.owner) & kTopOwnerMask);
}

void UnpackTop(uint64_t packed, int* type, CXAllocator** owner) {
    *type = static_cast<int>(packed >> kTopTypeShift) - 1;
    *owner = reinterpret_cast<CXAllocator*>(static_cast<uintptr_t>(packed & kTopOwnerMask));
}

}  // namespace

struct MemoryManager::Map {
    std::unordered_map<uint32_t, MemoryTypeStack*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                       RawAllocator<std::pair<const uint32_t, MemoryTypeStack*>>>
        stacks;
};

namespace {
// The calling thread's stack as last looked up (valid while the manager's
// generation is unchanged), and the thread's id, so that the allocator's
// read of its own thread's top item takes one thread-local access.
struct StackCache {
    uint64_t generation;
    MemoryTypeStack* stack;
    uint32_t threadId;
};
thread_local StackCache t_stackCache{0, nullptr, 0};

// The calling thread's id, kept beside its stack cache.
uint32_t CallerThreadId() {
    StackCache& cache = t_stackCache;
    if (cache.threadId == 0) cache.threadId = tv::platform::CurrentThreadId();
    return cache.threadId;
}

// Drops the ending thread's stacks, so that a later thread that is given the
// same id by the kernel starts with an empty stack.
struct StackReaper {
    uint32_t threadId = 0;
    ~StackReaper() {
        if (threadId != 0) {
            GetMemoryManager().ForgetThread(threadId);
            GetMemoryTypeSelection().ForgetThread(threadId);
        }
    }
};
thread_local StackReaper t_stackReaper;
}  // namespace

MemoryManager::MemoryManager() : MemoryManager(false) {}

MemoryManager::MemoryManager(bool isMain) : map_(RawNew<Map>()), isMain_(isMain) {
    slots_ = static_cast<std::atomic<int32_t>*>(std::malloc(sizeof(std::atomic<int32_t>) * kMaxThreadSlots));
    if (!map_ || !slots_) std::abort();
    for (int32_t i = 0; i < kMaxThreadSlots; ++i) new (&slots_[i]) std::atomic<int32_t>(0);
}

MemoryManager::~MemoryManager() {
    enabled_.store(false);
    if (map_) {
        for (auto& [id, stack] : map_->stacks) RawDelete(stack);
        RawDelete(map_);
    }
    std::free(slots_);
}

MemoryManager& GetMemoryManager() {
    // Never destroyed: blocks are released until the very end of the process.
    static MemoryManager* manager = [] {
        // Before the first block: the runtime heap under the manager keeps
        // freed memory for the next blocks (see the platform call).
        tv::platform::KeepFreedHeapMemory();
        void* mem = std::malloc(sizeof(MemoryManager));
        if (!mem) std::abort();
        return new (mem) MemoryManager(true);
    }();
    return *manager;
}

MemoryManager& GetMemoryTypeSelection() {
    static MemoryManager* record = [] {
        void* mem = std::malloc(sizeof(MemoryManager));
        if (!mem) std::abort();
        return new (mem) MemoryManager(false);
    }();
    return *record;
}

// Inline: the allocator reads it before every block.
inline MemoryTypeStack* MemoryManager::OwnStack(uint32_t threadId) {
    StackCache& cache = t_stackCache;
    if (cache.generation == generation_.load(std::memory_order_acquire)) return cache.stack;
    std::lock_guard<std::mutex> g(mutex_);
    auto it = map_->stacks.find(threadId);
    cache.stack = it == map_->stacks.end() ? nullptr : it->second;
    cache.generation = generation_.load(std::memory_order_relaxed);
    // A stack that another thread made for this one goes with this thread.
    if (cache.stack) t_stackReaper.threadId = threadId;
    return cache.stack;
}

MemoryTypeStack* MemoryManager::FindStack(uint32_t threadId, bool create) {
    // Only for the calling thread of the main instance.
    MemoryTypeStack* stack = OwnStack(threadId);
    if (stack || !create) return stack;
    std::lock_guard<std::mutex> g(mutex_);
    auto it = map_->stacks.find(threadId);
    if (it != map_->stacks.end()) return it->second;
    stack = RawNew<MemoryTypeStack>();
    if (!stack) throw badmemory_alloc(sizeof(MemoryTypeStack));
    map_->stacks.emplace(threadId, stack);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    t_stackReaper.threadId = threadId;
    return stack;
}

namespace {
template <class Fn>
bool RunOnStack(MemoryTypeStack* stack, Fn& fn) {
    if (!stack) return false;
    std::lock_guard<std::mutex> g(stack->mutex);
    fn(*stack);
    return true;
}
}  // namespace

#define TV_WITH_STACK(threadId, create, body)                                                           \
    do {                                                                                                \
        auto fn_ = [&](MemoryTypeStack & stack) body;                                                   \
        if (isMain_ && (threadId) == tv::platform::CurrentThreadId()) {                                 \
            RunOnStack(FindStack((threadId), (create)), fn_);                                           \
        } else {                                                                                        \
            std::lock_guard<std::mutex> g_(mutex_);                                                     \
            auto it_ = map_->stacks.find(threadId);                                                     \
            MemoryTypeStack* s_ = it_ == map_->stacks.end() ? nullptr : it_->second;                    \
            if (!s_ && (create)) {                                                                      \
                s_ = RawNew<MemoryTypeStack>();                                                         \
                if (!s_) throw badmemory_alloc(sizeof(MemoryTypeStack));                                \
                map_->stacks.emplace((threadId), s_);                                                   \
                generation_.fetch_add(1, std::memory_order_acq_rel);                                    \
                if ((threadId) == tv::platform::CurrentThreadId()) t_stackReaper.threadId = (threadId); \
            }                                                                                           \
            RunOnStack(s_, fn_);                                                                        \
        }                                                                                               \
    } while (0)

void MemoryManager::PushMemoryType(uint32_t threadId, MemoryPoolAllocType type, CXAllocator* owner) {
    if (threadId == 0) return;
    TV_WITH_STACK(threadId, true, {
        stack.items.push_back({type, owner});
        stack.top.store(PackTop(stack), std::memory_order_release);
    });
    SelectionChanged(threadId);
}

void MemoryManager::PopMemoryType(uint32_t threadId, int32_t index) {
    if (threadId == 0) return;
    TV_WITH_STACK(threadId, false, {
        if (stack.items.empty()) return;
        if (index < 0) {
            stack.items.pop_back();
        } else if (static_cast<size_t>(index) < stack.items.size()) {
            stack.items.erase(stack.items.begin() + index);
        }
        stack.top.store(PackTop(stack), std::memory_order_release);
    });
    SelectionChanged(threadId);
}

void MemoryManager::SetThreadHeap(uint32_t threadId, CXAllocator* owner) {
    if (threadId == 0) return;
    TV_WITH_STACK(threadId, true, { stack.threadHeap.store(owner, std::memory_order_release); });
    SelectionChanged(threadId);
}

CXAllocator* MemoryManager::GetThreadHeap(uint32_t threadId) {
    CXAllocator* owner = nullptr;
    if (threadId == 0 || !Enabled()) return nullptr;
    TV_WITH_STACK(threadId, false, { owner = stack.threadHeap.load(std::memory_order_acquire); });
    return owner;
}

bool MemoryManager::TopOfStack(uint32_t threadId, MemoryTypeStackItem* item) {
    if (threadId == 0 || !Enabled()) return false;
    bool found = false;
    TV_WITH_STACK(threadId, false, {
        if (!stack.items.empty()) {
            if (item) *item = stack.items.back();
            found = true;
        }
    });
    return found;
}

inline bool MemoryManager::CallerTop(uint32_t self, int* type, CXAllocator** owner, CXAllocator** threadHeap) {
    *threadHeap = nullptr;
    if (self == 0 || !Enabled()) return false;
    if (!isMain_) {
        MemoryTypeStackItem item;
        *threadHeap = GetThreadHeap(self);
        if (!TopOfStack(self, &item)) return false;
        *type = item.type;
        *owner = item.owner;
        return true;
    }
    MemoryTypeStack* stack = OwnStack(self);
    if (!stack) return false;
    *threadHeap = stack->threadHeap.load(std::memory_order_acquire);
    const uint64_t packed = stack->top.load(std::memory_order_acquire);
    if (packed == 0) return false;
    UnpackTop(packed, type, owner);
    return true;
}

size_t MemoryManager::StackDepth(uint32_t threadId) {
    size_t depth = 0;
    if (threadId == 0) return 0;
    TV_WITH_STACK(threadId, false, { depth = stack.items.size(); });
    return depth;
}

#undef TV_WITH_STACK

void MemoryManager::ForgetThread(uint32_t threadId) {
    MemoryTypeStack* stack = nullptr;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = map_->stacks.find(threadId);
        if (it == map_->stacks.end()) return;
        stack = it->second;
        map_->stacks.erase(it);
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    SelectionChanged(threadId);
    RawDelete(stack);
}

void MemoryManager::SetDefaultMemoryType(MemoryPoolAllocType type) {
    defaultType_.store(type, std::memory_order_relaxed);
    SelectionChanged(0);
}

void MemoryManager::Disable() {
    enabled_.store(false, std::memory_order_release);
    SelectionChanged(0);
}

void MemoryManager::SelectionChanged(uint32_t threadId) {
    // Only the instance that allocation consults selects anything.
    if (!isMain_) return;
    // A change of the calling thread's own stack (a RuntimeHeapScope, say)
    // concerns its own shortcut only; any other reaches every thread's.
    if (threadId != 0 && threadId == CallerThreadId())
        ForgetShortcut();
    else
        AdvanceSelectionEpoch();
}

void MemoryManager::InitThreadSlots(int32_t n) {
    if (n < 0) n = 0;
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    for (int32_t i = 0; i < n; ++i) slots_[i].store(0, std::memory_order_relaxed);
    slotCount_.store(n, std::memory_order_release);
}

void MemoryManager::GrowThreadSlots(int32_t n) {
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    ThreadLockGuard guard(MainLock, LockCritical);
    const int32_t old = slotCount_.load(std::memory_order_acquire);
    if (n <= old) return;
    for (int32_t i = old; i < n; ++i) slots_[i].store(0, std::memory_order_relaxed);
    slotCount_.store(n, std::memory_order_release);
}

int32_t MemoryManager::ThreadSlotValue(int32_t slot) const {
    if (slot < 0 || slot >= slotCount_.load(std::memory_order_acquire)) return 0;
    return slots_[slot].load(std::memory_order_relaxed);
}

void MemoryManager::SetThreadSlotValue(int32_t slot, int32_t value) {
    if (slot < 0 || slot >= slotCount_.load(std::memory_order_acquire)) return;
    slots_[slot].store(value, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The allocator core

void SetTraceLogHeapOwner(CXAllocator* owner) { g_traceOwner.store(owner, std::memory_order_release); }

namespace {

struct Selection {
    int type;
    CXAllocator* owner;
};

Selection Select(int32_t pool, uint32_t value, bool bypass) {
    if (bypass) return {kMemoryRuntime, nullptr};
    const uint32_t self = CallerThreadId();
    MemoryManager& mm = GetMemoryManager();
    int type;
    CXAllocator* owner = nullptr;
    CXAllocator* threadHeap = nullptr;
    bool threadHeapKnown = false;
    if (pool == 0) {
        // The calling thread's top item, read without a lock.
        if (!mm.CallerTop(self, &type, &owner, &threadHeap)) type = mm.DefaultMemoryType();
        threadHeapKnown = true;
    } else if (pool == 1) {
        type = static_cast<int>(value);
    } else {
        type = kMemoryPrivateHeap;
        if (pool == 5) owner = g_traceOwner.load(std::memory_order_acquire);
    }
    if (type < kMemoryRuntimeStack || type > kMemoryVirtual || type == kMemoryRuntimeStack) type = kMemoryRuntime;
    if (type == kMemoryThreadHeap) owner = threadHeapKnown ? threadHeap : mm.GetThreadHeap(self);
    return {type, owner};
}

// A thread's shortcut is made only while no bypass and no test failure is
// set anywhere: their setting advances the selection epoch, so an allocation
// the shortcut serves needs to look at neither.
void MakeShortcutAfter(int type, const void* block, uint64_t epoch) {
    if (g_failMask.load(std::memory_order_relaxed) != 0 || g_bypassesSet.load(std::memory_order_relaxed) != 0) return;
    if (type == kMemoryRuntime)
        MakeRuntimeShortcut(epoch);
    else if (type == kMemoryPrivateHeap || type == kMemoryThreadHeap)
        PrivateHeap::MakeShortcut(block, static_cast<uint8_t>(type), epoch);
}

}  // namespace

void* RuntimeHeapBlock(size_t size) {
    if (size > (SIZE_MAX >> 2)) return nullptr;
    void* raw = std::malloc(kHeaderBytes + size);
    return raw ? FillHeader(raw, size, kMemoryRuntime, 0) : nullptr;
}

void* XAllocTyped(size_t size, int32_t pool, uint32_t value, bool bypass) {
    if (pool == 0 && !bypass)
        if (void* p = TakeShortcutBlock(size)) return p;
    return XAllocTypedFullPath(size, pool, value, bypass);
}

void* XAllocTypedFullPath(size_t size, int32_t pool, uint32_t value, bool bypass) {
    // Read before the selection: a change after this leaves a shortcut made
    // below out of date at once.
    const uint64_t epoch = SelectionEpoch();
    const Selection sel = Select(pool, value, bypass);
    for (int i = 0; i < kSameBackendTries; ++i) {
        if (void* p = Attempt(sel.type, sel.owner, size)) {
            if (pool == 0 && !bypass) MakeShortcutAfter(sel.type, p, epoch);
            return p;
        }
        if (sel.type == kMemoryProcessHeap) ProcessHeap().Compact();
        EnlargeWorkingSet();
    }
    // An owner's heap with a maximum is all its users may take: the other
    // back ends would take the same memory past it.
    if ((sel.type == kMemoryPrivateHeap || sel.type == kMemoryThreadHeap) && sel.owner &&
        sel.owner->MaximumHeapSize() != 0)
        FailurePath(size);
    // Another back end: the runtime heap, then virtual memory. The header
    // records which one served, so the release finds it.
    if (sel.type != kMemoryRuntime) {
        for (int i = 0; i < kRuntimeHeapTries; ++i)
            if (void* p = Attempt(kMemoryRuntime, nullptr, size)) return p;
    }
    if (sel.type != kMemoryVirtual)
        if (void* p = Attempt(kMemoryVirtual, nullptr, size)) return p;
    FailurePath(size);
}

bool XFreeTyped(void* block, int32_t, uint32_t, bool, size_t) {
    if (GiveShortcutBlock(block)) return true;
    return XFreeTypedFullPath(block);
}

bool XFreeTypedFullPath(void* block) {
    if (!block) return true;
    BlockHeader* h = HeaderOf(block);
    // A block that is not ours, or already released, is left alone.
    if (ReadMagic(h) != kBlockMagic) return true;
    switch (h->backend) {
    case kMemoryRuntime:
    case kMemoryLocal:
    case kMemoryGlobal:
        h->magic = kFreedMagic;
        std::free(h);
        break;
    case kMemoryProcessHeap:
    case kMemoryPrivateHeap:
    case kMemoryThreadHeap: {
        PrivateHeap* heap = h->heap;
        if (heap->Free(block)) DeleteHeap(heap);
        break;
    }
    case kMemoryVirtual:
        h->magic = kFreedMagic;
        if (h->flags & kMallocBacked)
            std::free(h);
        else
            tv::platform::UnmapPages(h, RoundUp(kHeaderBytes + h->size, PageSize()));
        break;
    default: break;
    }
    return true;
}

MemoryPoolAllocType BlockBackend(const void* block) {
    if (!block) return -1;
    const BlockHeader* h = static_cast<const BlockHeader*>(block) - 1;
    return ReadMagic(h) == kBlockMagic ? h->backend : -1;
}

size_t BlockSize(const void* block) {
    if (!block) return 0;
    const BlockHeader* h = static_cast<const BlockHeader*>(block) - 1;
    return ReadMagic(h) == kBlockMagic ? static_cast<size_t>(h->size) : 0;
}

void* XResizeBlock(const void* oldBlock, size_t newSize, size_t oldSize) {
    void* p = XAllocTyped(newSize, 0, 0, false);
    std::memset(p, 0, newSize);
    if (IsValidPointer(&oldBlock)) std::memcpy(p, oldBlock, oldSize < newSize ? oldSize : newSize);
    return p;
}

RuntimeHeapScope::RuntimeHeapScope() {
    GetMemoryManager().PushMemoryType(tv::platform::CurrentThreadId(), kMemoryRuntime, nullptr);
}

RuntimeHeapScope::~RuntimeHeapScope() { GetMemoryManager().PopMemoryType(tv::platform::CurrentThreadId(), -1); }

void CreateAllocBypassTable(int32_t n) {
    if (n > kMaxThreadSlots) n = kMaxThreadSlots;
    for (int32_t i = 0; i < n; ++i) NoteBypassChange(g_bypassBytes[i].exchange(0, std::memory_order_relaxed), 0);
    g_bypassTableExists.store(true, std::memory_order_release);
}

void SetThreadAllocBypass(uint32_t threadId, uint8_t value) {
    if (g_bypassTableExists.load(std::memory_order_acquire)) {
        const int32_t slot = MainLock.FindSlot(threadId);
        if (slot >= 0 && slot < kMaxThreadSlots) {
            NoteBypassChange(g_bypassBytes[slot].exchange(value, std::memory_order_relaxed), value);
            return;
        }
    }
    NoteBypassChange(g_processBypass.exchange(value, std::memory_order_relaxed), value);
}

uint8_t CallerAllocBypass() {
    if (g_bypassesSet.load(std::memory_order_acquire) == 0) return 0;
    return GetThreadAllocBypass(CallerThreadId());
}

uint8_t GetThreadAllocBypass(uint32_t threadId) {
    if (g_bypassesSet.load(std::memory_order_acquire) == 0) return 0;
    if (g_bypassTableExists.load(std::memory_order_acquire)) {
        const int32_t slot = MainLock.FindSlot(threadId);
        if (slot >= 0 && slot < kMaxThreadSlots) return g_bypassBytes[slot].load(std::memory_order_relaxed);
    }
    return g_processBypass.load(std::memory_order_relaxed);
}

bool EnlargeWorkingSet() { return true; }

bool IsValidPointerValue(const void* p, bool checkCode) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    if (v <= 303) return false;
    static constexpr uint32_t kFillPatterns[] = {0xFEEEFEEEu, 0xCDCDCDCDu, 0xCCCCCCCCu, 0xFDFDFDFDu,
                                                 0xABABABABu, 0xEDEDEDEDu, 0xBFBFBFBFu, 0xDDDDDDDDu};
    for (uint32_t pattern : kFillPatterns) {
        const uint64_t wide = (uint64_t{pattern} << 32) | pattern;
        if (v == pattern || static_cast<uint64_t>(v) == wide) return false;
    }
    if (!checkCode) return true;
    return tv::platform::IsMappedAddress(p);
}

void SetAllocFailureTextsHook(AllocFailureTextsHook hook) { g_failureTexts.store(hook); }

void ShowAllocFailureBox(uintptr_t owner) {
    const uint32_t style = tv::platform::mb::Ok | tv::platform::mb::IconError;
    try {
        std::u16string caption = BuiltInFailureCaption();
        std::u16string text = BuiltInFailureText();
        if (auto hook = g_failureTexts.load()) hook(caption, text);
        tv::platform::ShowMessageBox(owner, text, caption, style);
        return;
    } catch (...) {}
    // The language texts could not be had: the built-in ones, made at start-up.
    try {
        tv::platform::ShowMessageBox(owner, BuiltInFailureText(), BuiltInFailureCaption(), style);
    } catch (...) {}
}

[[noreturn]] void RaiseAllocationFailure(size_t size) { FailurePath(size); }

RunAllocationScope::RunAllocationScope() : previous_(t_runThread) { t_runThread = true; }
RunAllocationScope::~RunAllocationScope() { t_runThread = previous_; }
bool ThreadAllocatesForRun() { return t_runThread; }

uint64_t TakeRunAllocationFailures() { return g_runFailures.exchange(0, std::memory_order_acq_rel); }

void SetAllocFailureMaskForTest(uint32_t mask) {
    g_failMinSize.store(0);
    g_failMask.store(mask);
    AdvanceSelectionEpoch();
}

void SetAllocFailureMaskForTest(uint32_t mask, size_t minSize) {
    g_failMinSize.store(minSize);
    g_failMask.store(mask);
    AdvanceSelectionEpoch();
}

uint64_t AllocFailureCount() { return g_failureCount.load(); }

uint32_t AllocatorCurrentThreadId() { return CallerThreadId(); }

// ---------------------------------------------------------------------------
// CXAllocator

std::atomic<int32_t> CXAllocator::s_classPool{1};
std::atomic<int32_t> CXAllocator::s_classPoolValue{0};

CXAllocator::CXAllocator() {
    s_classPool.store(1, std::memory_order_relaxed);
    s_classPoolValue.store(0, std::memory_order_relaxed);
}

CXAllocator::~CXAllocator() {
    if (HeapState* st = state_.load(std::memory_order_acquire)) {
        {
            // A heap outlives its owner while blocks of it are still in use.
            std::lock_guard<std::mutex> g(st->mutex);
            if (PrivateHeap* heap = st->heap.exchange(nullptr)) {
                AdvanceSelectionEpoch();
                if (heap->DetachOwner()) DeleteHeap(heap);
            }
            while (st->retired) {
                PrivateHeap* heap = st->retired;
                st->retired = heap->nextRetired;
                if (heap->DetachOwner()) DeleteHeap(heap);
            }
            if (HeapCounters* c = st->counters.exchange(nullptr)) c->Release();
        }
        RawDelete(st);
    }
    if (g_traceOwner.load() == this) g_traceOwner.store(nullptr);
}

CXAllocator::HeapState& CXAllocator::MakeState() const {
    if (HeapState* st = state_.load(std::memory_order_acquire)) return *st;
    // From the runtime heap directly: this may run inside an allocation.
    HeapState* made = RawNew<HeapState>();
    if (!made) throw badmemory_alloc(sizeof(HeapState));
    HeapState* expected = nullptr;
    if (state_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
    RawDelete(made);
    return *expected;
}

void CXAllocator::SetPrivateHeapFlag(bool flag) {
    if (!flag && !state_.load(std::memory_order_acquire)) return;
    MakeState().privateHeap.store(flag, std::memory_order_relaxed);
}

bool CXAllocator::PrivateHeapFlag() const {
    const HeapState* st = state_.load(std::memory_order_acquire);
    return st && st->privateHeap.load(std::memory_order_relaxed);
}

void CXAllocator::SetMaximumHeapSize(uint64_t bytes) {
    if (bytes == 0 && !state_.load(std::memory_order_acquire)) return;
    HeapState& st = MakeState();
    std::lock_guard<std::mutex> g(st.mutex);
    st.maximumHeapSize.store(bytes, std::memory_order_relaxed);
    // The heap in use (one made by a first allocation, say) keeps to it too.
    if (PrivateHeap* heap = st.heap.load(std::memory_order_relaxed)) heap->SetMaximumSize(static_cast<size_t>(bytes));
}

uint64_t CXAllocator::MaximumHeapSize() const {
    const HeapState* st = state_.load(std::memory_order_acquire);
    return st ? st->maximumHeapSize.load(std::memory_order_relaxed) : 0;
}

void CXAllocator::SetInitialHeapSize(uint64_t bytes) {
    if (bytes == 0 && !state_.load(std::memory_order_acquire)) return;
    MakeState().initialHeapSize.store(bytes, std::memory_order_relaxed);
}

uint64_t CXAllocator::InitialHeapSize() const {
    const HeapState* st = state_.load(std::memory_order_acquire);
    return st ? st->initialHeapSize.load(std::memory_order_relaxed) : 0;
}

HeapCounters* CXAllocator::Counters() const {
    const HeapState* st = state_.load(std::memory_order_acquire);
    return st ? st->counters.load(std::memory_order_acquire) : nullptr;
}

bool CXAllocator::SelectMemoryType(int type) {
    MemoryManager& record = GetMemoryTypeSelection();
    record.SetDefaultMemoryType(0);
    record.PushMemoryType(tv::platform::CurrentThreadId(), type, nullptr);
    return true;
}

void CXAllocator::SetPool(int) {}

void* CXAllocator::AllocObject(size_t size) {
    return XAllocTyped(size, s_classPool.load(std::memory_order_relaxed),
                       static_cast<uint32_t>(s_classPoolValue.load(std::memory_order_relaxed)), false);
}

void CXAllocator::FreeObject(void* block) {
    XFreeTyped(block, s_classPool.load(std::memory_order_relaxed),
               static_cast<uint32_t>(s_classPoolValue.load(std::memory_order_relaxed)), false, 0);
}

bool CXAllocator::HasHeap() const {
    const HeapState* st = state_.load(std::memory_order_acquire);
    return st && st->heap.load(std::memory_order_acquire) != nullptr;
}

PrivateHeap* CXAllocator::NewHeapLocked(HeapState& st) {
    if (!st.counters.load(std::memory_order_relaxed)) st.counters.store(HeapCounters::Create(), std::memory_order_release);
    HeapCounters* counters = st.counters.load(std::memory_order_relaxed);
    // A retired heap of the same first chunk whose blocks have all come back
    // is taken again: heap records go only with their owner (see the header).
    const size_t first = PrivateHeap::FirstChunkFor(CappedInitialSize(InitialHeapSize()));
    const uint64_t maximum = MaximumHeapSize();
    for (PrivateHeap** link = &st.retired; *link; link = &(*link)->nextRetired) {
        PrivateHeap* heap = *link;
        if (heap->FirstChunk() == first && heap->AdoptIfEmpty(this)) {
            heap->SetMaximumSize(static_cast<size_t>(maximum));
            *link = heap->nextRetired;
            heap->nextRetired = nullptr;
            heap->SetCounters(counters);
            return heap;
        }
    }
    PrivateHeap* heap = NewPrivateHeap(InitialHeapSize(), maximum);
    if (heap) {
        heap->SetCounters(counters);
        heap->SetOwner(this);
    }
    return heap;
}

void ReleaseProcessHeapKeptMappings() { ProcessHeap().ReleaseKept(); }

bool CXAllocator::CreatePrivateHeap() {
    HeapState* st = state_.load(std::memory_order_acquire);
    if (!st) return false;  // no flag and no size were ever set
    std::lock_guard<std::mutex> g(st->mutex);
    if (!PrivateHeapFlag() || st->heap.load(std::memory_order_relaxed) || InitialHeapSize() == 0) return false;
    PrivateHeap* heap = NewHeapLocked(*st);
    if (!heap) return false;
    st->heap.store(heap, std::memory_order_release);
    AdvanceSelectionEpoch();
    return true;
}

uint64_t CXAllocator::RetiredMappedBytes() const {
    HeapState* st = state_.load(std::memory_order_acquire);
    if (!st) return 0;
    std::lock_guard<std::mutex> g(st->mutex);
    uint64_t bytes = 0;
    for (const PrivateHeap* heap = st->retired; heap; heap = heap->nextRetired) bytes += heap->MappedBytes();
    return bytes;
}

bool CXAllocator::DestroyPrivateHeap() {
    HeapState* st = state_.load(std::memory_order_acquire);
    if (!st) return false;
    std::lock_guard<std::mutex> g(st->mutex);
    PrivateHeap* heap = st->heap.load(std::memory_order_relaxed);
    if (!PrivateHeapFlag() || !heap || InitialHeapSize() == 0) return false;
    st->heap.store(nullptr, std::memory_order_release);
    AdvanceSelectionEpoch();
    // The blocks the calling thread keeps for later go back first, so that
    // the heap can give its memory back with its last block.
    PrivateHeap::FlushThreadCache();
    // Retired, not deleted: a thread that read the heap just before keeps a
    // usable record. Its owner goes (blocks still in use no longer count for
    // this owner, as with an orphaned heap) and its memory goes back when it
    // has no block in use.
    heap->RetireFromOwner();
    heap->nextRetired = st->retired;
    st->retired = heap;
    return true;
}

void* CXAllocator::AllocateFromHeap(size_t size, uint8_t backend, bool mayCreate) {
    HeapState* st = state_.load(std::memory_order_acquire);
    if (!st) return nullptr;  // never allowed a heap
    // The common path: the heap exists; its own mutex is the only lock.
    if (PrivateHeap* heap = st->heap.load(std::memory_order_acquire)) return heap->Allocate(size, backend);
    std::lock_guard<std::mutex> g(st->mutex);
    PrivateHeap* heap = st->heap.load(std::memory_order_relaxed);
    if (!heap) {
        if (!mayCreate || !PrivateHeapFlag() || InitialHeapSize() == 0) return nullptr;
        heap = NewHeapLocked(*st);
        if (!heap) return ProcessHeap().Allocate(size, kMemoryProcessHeap);
        st->heap.store(heap, std::memory_order_release);
        AdvanceSelectionEpoch();
    }
    return heap->Allocate(size, backend);
}

// The base row of the counters is written by the owner's current heap only,
// under that heap's mutex (a retired or orphaned heap has no owner), so a
// plain read-modify-write suffices; the threads' own rows are written by
// their threads (privateheap.cpp). Readers sum the rows.

bool CXAllocator::NoteHeapAllocation(uint64_t size) {
    HeapState* st = state_.load(std::memory_order_relaxed);
    if (!st) return false;
    if (HeapCounters* c = st->counters.load(std::memory_order_relaxed)) HeapCounters::CountAllocation(c->base, size);
    return ++st->notedAllocations % 50 == 0;
}

bool CXAllocator::NoteHeapRelease(uint64_t size) {
    HeapState* st = state_.load(std::memory_order_relaxed);
    if (!st) return false;
    if (HeapCounters* c = st->counters.load(std::memory_order_relaxed)) HeapCounters::CountRelease(c->base, size);
    return ++st->notedReleases % 200 == 0;
}

namespace {
int64_t SumOf(const HeapCounters* c, std::atomic<int64_t> HeapCounters::Row::*field) { return c ? c->Sum(field) : 0; }
}  // namespace

int64_t CXAllocator::BytesInUse() const {
    const HeapCounters* c = Counters();
    return c ? c->BytesInUse() : 0;
}
int64_t CXAllocator::BlocksInUse() const {
    const HeapCounters* c = Counters();
    return c ? c->BlocksInUse() : 0;
}
int64_t CXAllocator::Allocations() const { return SumOf(Counters(), &HeapCounters::Row::allocations); }
int64_t CXAllocator::Releases() const { return SumOf(Counters(), &HeapCounters::Row::releases); }
int64_t CXAllocator::BytesAllocatedTotal() const {
    return SumOf(Counters(), &HeapCounters::Row::bytesAllocated);
}
