// The memory manager and the allocator base classes: see cxallocator.h.
//
// Nothing here may allocate through the global operators: the manager's
// own bookkeeping (stacks, the thread map, heap records) takes its memory
// straight from malloc, because the operators themselves come here.
#include "foundation/cxallocator.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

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

std::atomic<bool> g_bypassTableExists{false};
std::atomic<uint8_t> g_bypassBytes[kMaxThreadSlots];
std::atomic<uint8_t> g_processBypass{0};

size_t PageSize() { return SystemPageSize(); }
size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

PrivateHeap& ProcessHeap() {
    static PrivateHeap* heap = RawNew<PrivateHeap>(size_t{1} << 20, size_t{0});
    return *heap;
}

PrivateHeap* NewPrivateHeap(uint64_t initialSize) {
    // A first chunk beyond 256 MiB buys nothing: the arena grows on demand.
    const uint64_t cap = uint64_t{256} << 20;
    return RawNew<PrivateHeap>(static_cast<size_t>(initialSize > cap ? cap : initialSize), size_t{0});
}

void DeleteHeap(PrivateHeap* heap) { RawDelete(heap); }

void* FillHeader(void* raw, size_t size, int backend, uint16_t flags) {
    auto* h = static_cast<BlockHeader*>(raw);
    h->size = size;
    h->heap = nullptr;
    h->link = nullptr;
    h->magic = kBlockMagic;
    h->backend = static_cast<uint8_t>(backend);
    h->sizeClass = 0;
    h->flags = flags;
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
        if (p && g_processHeapSuccesses.fetch_add(1, std::memory_order_relaxed) % kProcessHeapCompactEvery ==
                     kProcessHeapCompactEvery - 1)
            ProcessHeap().Compact();
        return p;
    }
    case kMemoryPrivateHeap: return owner ? owner->AllocateFromHeap(size, kMemoryPrivateHeap, true) : nullptr;
    case kMemoryThreadHeap: return owner ? owner->AllocateFromHeap(size, kMemoryThreadHeap, false) : nullptr;
    case kMemoryVirtual: return AttemptVirtual(size);
    default: return nullptr;
    }
}

struct Selection {
    int type;
    CXAllocator* owner;
};

Selection Select(int32_t pool, uint32_t value, bool bypass) {
    if (bypass) return {kMemoryRuntime, nullptr};
    const uint32_t self = tv::platform::CurrentThreadId();
    MemoryManager& mm = GetMemoryManager();
    int type;
    CXAllocator* owner = nullptr;
    if (pool == 0) {
        MemoryTypeStackItem item;
        if (mm.TopOfStack(self, &item)) {
            type = item.type;
            owner = item.owner;
        } else {
            type = mm.DefaultMemoryType();
        }
    } else if (pool == 1) {
        type = static_cast<int>(value);
    } else {
        type = kMemoryPrivateHeap;
        if (pool == 5) owner = g_traceOwner.load(std::memory_order_acquire);
    }
    if (type < kMemoryRuntimeStack || type > kMemoryVirtual || type == kMemoryRuntimeStack) type = kMemoryRuntime;
    if (type == kMemoryThreadHeap) owner = mm.GetThreadHeap(self);
    return {type, owner};
}

[[noreturn]] void FailurePath(size_t size) {
    g_failureCount.fetch_add(1, std::memory_order_relaxed);
    if (!t_inFailurePath) {
        t_inFailurePath = true;
        bool expected = false;
        // One box at a time: threads failing while it is up only throw.
        if (g_failureBoxShowing.compare_exchange_strong(expected, true)) {
            try {
                std::u16string caption = u"Tervalon Error";
                std::u16string text = u"Not enough memory.";
                if (auto hook = g_failureTexts.load()) hook(caption, text);
                tv::platform::ShowMessageBox(0, text, caption, tv::platform::mb::Ok | tv::platform::mb::IconError);
            } catch (...) {}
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
    CXAllocator* threadHeap = nullptr;
};

struct MemoryManager::Map {
    std::unordered_map<uint32_t, MemoryTypeStack*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                       RawAllocator<std::pair<const uint32_t, MemoryTypeStack*>>>
        stacks;
};

namespace {
struct StackCache {
    uint64_t generation;
    MemoryTypeStack* stack;
};
thread_local StackCache t_stackCache{0, nullptr};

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

MemoryTypeStack* MemoryManager::OwnStack(uint32_t threadId) {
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
    TV_WITH_STACK(threadId, true, { stack.items.push_back({type, owner}); });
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
    });
}

void MemoryManager::SetThreadHeap(uint32_t threadId, CXAllocator* owner) {
    if (threadId == 0) return;
    TV_WITH_STACK(threadId, true, { stack.threadHeap = owner; });
}

CXAllocator* MemoryManager::GetThreadHeap(uint32_t threadId) {
    CXAllocator* owner = nullptr;
    if (threadId == 0 || !Enabled()) return nullptr;
    TV_WITH_STACK(threadId, false, { owner = stack.threadHeap; });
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
    RawDelete(stack);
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

void* XAllocTyped(size_t size, int32_t pool, uint32_t value, bool bypass) {
    const Selection sel = Select(pool, value, bypass);
    for (int i = 0; i < kSameBackendTries; ++i) {
        if (void* p = Attempt(sel.type, sel.owner, size)) return p;
        if (sel.type == kMemoryProcessHeap) ProcessHeap().Compact();
        EnlargeWorkingSet();
    }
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
    if (!block) return true;
    BlockHeader* h = HeaderOf(block);
    // A block that is not ours, or already released, is left alone.
    if (h->magic != kBlockMagic) return true;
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
    return h->magic == kBlockMagic ? h->backend : -1;
}

size_t BlockSize(const void* block) {
    if (!block) return 0;
    const BlockHeader* h = static_cast<const BlockHeader*>(block) - 1;
    return h->magic == kBlockMagic ? static_cast<size_t>(h->size) : 0;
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
    for (int32_t i = 0; i < n; ++i) g_bypassBytes[i].store(0, std::memory_order_relaxed);
    g_bypassTableExists.store(true, std::memory_order_release);
}

void SetThreadAllocBypass(uint32_t threadId, uint8_t value) {
    if (g_bypassTableExists.load(std::memory_order_acquire)) {
        const int32_t slot = MainLock.FindSlot(threadId);
        if (slot >= 0 && slot < kMaxThreadSlots) {
            g_bypassBytes[slot].store(value, std::memory_order_relaxed);
            return;
        }
    }
    g_processBypass.store(value, std::memory_order_relaxed);
}

uint8_t GetThreadAllocBypass(uint32_t threadId) {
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

void SetAllocFailureMaskForTest(uint32_t mask) {
    g_failMinSize.store(0);
    g_failMask.store(mask);
}

void SetAllocFailureMaskForTest(uint32_t mask, size_t minSize) {
    g_failMinSize.store(minSize);
    g_failMask.store(mask);
}

uint64_t AllocFailureCount() { return g_failureCount.load(); }

uint32_t AllocatorCurrentThreadId() { return tv::platform::CurrentThreadId(); }

// ---------------------------------------------------------------------------
// CXAllocator

std::atomic<int32_t> CXAllocator::s_classPool{1};
std::atomic<int32_t> CXAllocator::s_classPoolValue{0};

CXAllocator::CXAllocator() {
    s_classPool.store(1, std::memory_order_relaxed);
    s_classPoolValue.store(0, std::memory_order_relaxed);
}

CXAllocator::~CXAllocator() {
    // The heap outlives its owner while blocks of it are still in use.
    std::lock_guard<std::mutex> g(heapMutex_);
    if (heap_) {
        PrivateHeap* heap = heap_;
        heap_ = nullptr;
        if (heap->DetachOwner()) DeleteHeap(heap);
    }
    if (g_traceOwner.load() == this) g_traceOwner.store(nullptr);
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
    std::lock_guard<std::mutex> g(heapMutex_);
    return heap_ != nullptr;
}

bool CXAllocator::CreatePrivateHeap() {
    std::lock_guard<std::mutex> g(heapMutex_);
    if (!PrivateHeapFlag() || heap_ || InitialHeapSize() == 0) return false;
    PrivateHeap* heap = NewPrivateHeap(InitialHeapSize());
    if (!heap) return false;
    heap->SetOwner(this);
    heap_ = heap;
    return true;
}

bool CXAllocator::DestroyPrivateHeap() {
    std::lock_guard<std::mutex> g(heapMutex_);
    if (!PrivateHeapFlag() || !heap_ || InitialHeapSize() == 0) return false;
    PrivateHeap* heap = heap_;
    heap_ = nullptr;
    if (heap->DetachOwner()) DeleteHeap(heap);
    return true;
}

void* CXAllocator::AllocateFromHeap(size_t size, uint8_t backend, bool mayCreate) {
    std::lock_guard<std::mutex> g(heapMutex_);
    if (!heap_) {
        if (!mayCreate || !PrivateHeapFlag() || InitialHeapSize() == 0) return nullptr;
        PrivateHeap* heap = NewPrivateHeap(InitialHeapSize());
        if (!heap) return ProcessHeap().Allocate(size, kMemoryProcessHeap);
        heap->SetOwner(this);
        heap_ = heap;
    }
    return heap_->Allocate(size, backend);
}

bool CXAllocator::NoteHeapAllocation(uint64_t size) {
    bytesInUse_.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    bytesAllocated_.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    blocksInUse_.fetch_add(1, std::memory_order_relaxed);
    return (allocations_.fetch_add(1, std::memory_order_relaxed) + 1) % 50 == 0;
}

bool CXAllocator::NoteHeapRelease(uint64_t size) {
    bytesInUse_.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    blocksInUse_.fetch_sub(1, std::memory_order_relaxed);
    return (releases_.fetch_add(1, std::memory_order_relaxed) + 1) % 200 == 0;
}
