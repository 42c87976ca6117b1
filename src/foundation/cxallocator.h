// The memory manager: one allocator core for every object, array and
// container of the program, with memory types chosen per thread, private
// heaps owned by objects, and the allocator base classes.
//
// XAllocTyped chooses a back end from the pool argument and the calling
// thread's memory-type stack; every block carries a header that records the
// back end and heap that made it, so XFreeTyped always returns a block to
// its own back end whatever the releasing thread's memory type is then.
// The core is thread-safe on its own (heaps have their own mutexes);
// callers may still bracket allocations with MainLock as the rest of the
// system does. A failed allocation is retried a bounded number of times,
// then reported once through the message-box service, the running script
// is asked to stop (without waiting) and badmemory_alloc is thrown. On a
// thread that computes for a script run the box waits for the run (see
// RunAllocationScope).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "foundation/threadlock.h"

class PrivateHeap;
struct HeapCounters;

// Back ends: -1 and 0 the runtime heap (malloc), 1 the process heap, 2 an
// owner's private heap, 3 the thread's heap (an owner record), 4 local and
// 5 global memory (runtime heap blocks of their own kind), 6 virtual memory
// (mapped pages, read and write: platform/memorypages.h).
using MemoryPoolAllocType = int32_t;
inline constexpr MemoryPoolAllocType kMemoryRuntimeStack = -1;
inline constexpr MemoryPoolAllocType kMemoryRuntime = 0;
inline constexpr MemoryPoolAllocType kMemoryProcessHeap = 1;
inline constexpr MemoryPoolAllocType kMemoryPrivateHeap = 2;
inline constexpr MemoryPoolAllocType kMemoryThreadHeap = 3;
inline constexpr MemoryPoolAllocType kMemoryLocal = 4;
inline constexpr MemoryPoolAllocType kMemoryGlobal = 5;
inline constexpr MemoryPoolAllocType kMemoryVirtual = 6;

// Thrown when memory cannot be had after the retries.
class badmemory_alloc : public std::bad_alloc {
public:
    explicit badmemory_alloc(size_t size = 0) noexcept : size_(size) {}
    const char* what() const noexcept override { return "badmemory_alloc"; }
    size_t size() const noexcept { return size_; }

private:
    size_t size_;
};

class CXAllocator;

struct MemoryTypeStackItem {
    MemoryPoolAllocType type;
    CXAllocator* owner;
};

struct MemoryTypeStack;

class MemoryManager {
public:
    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void PushMemoryType(uint32_t threadId, MemoryPoolAllocType type, CXAllocator* owner);
    // index -1 removes the top item, index >= 0 the item at that position.
    void PopMemoryType(uint32_t threadId, int32_t index = -1);
    void SetThreadHeap(uint32_t threadId, CXAllocator* owner);
    CXAllocator* GetThreadHeap(uint32_t threadId);
    // The top item of a thread's stack; false when there is none (no stack,
    // empty stack, disabled manager or thread id 0).
    bool TopOfStack(uint32_t threadId, MemoryTypeStackItem* item);
    // The allocator's read for the calling thread (self): the back end its
    // top item selects (-1 and types outside 0..6 read as 0) and its owner,
    // and the thread's heap owner; no lock is taken once the thread's stack
    // is known. False when the stack is missing or empty (*threadHeap is
    // still set).
    bool CallerTop(uint32_t self, int* type, CXAllocator** owner, CXAllocator** threadHeap);
    size_t StackDepth(uint32_t threadId);

    void SetDefaultMemoryType(MemoryPoolAllocType type);
    MemoryPoolAllocType DefaultMemoryType() const { return defaultType_.load(std::memory_order_relaxed); }

    // The per-slot table (fixed room of kMaxThreadSlots entries; only the
    // length grows, so readers never see it move).
    void InitThreadSlots(int32_t n);
    void GrowThreadSlots(int32_t n);
    int32_t ThreadSlotCount() const { return slotCount_.load(std::memory_order_acquire); }
    int32_t ThreadSlotValue(int32_t slot) const;
    void SetThreadSlotValue(int32_t slot, int32_t value);

    void Disable();
    bool Enabled() const { return enabled_.load(std::memory_order_acquire); }

    // Drops a thread's stack (called when the thread ends).
    void ForgetThread(uint32_t threadId);

private:
    MemoryTypeStack* FindStack(uint32_t threadId, bool create);
    // Leaves the block shortcuts out of date (see privateheap.h) after a
    // change for threadId (0: for every thread).
    void SelectionChanged(uint32_t threadId);
    MemoryTypeStack* OwnStack(uint32_t threadId);

    struct Map;
    Map* map_;
    std::mutex mutex_;
    std::atomic<uint64_t> generation_{1};
    std::atomic<MemoryPoolAllocType> defaultType_{0};
    std::atomic<bool> enabled_{true};
    std::atomic<int32_t> slotCount_{0};
    std::atomic<int32_t>* slots_;
    const bool isMain_;
    friend MemoryManager& GetMemoryManager();
    friend MemoryManager& GetMemoryTypeSelection();
    explicit MemoryManager(bool isMain);
};

// The instance that allocation consults, and the separate selection record
// written by CXAllocator::SelectMemoryType.
MemoryManager& GetMemoryManager();
MemoryManager& GetMemoryTypeSelection();

// Pool and value that the global operators use instead of pool 0 while the
// pool is non-zero (the trace log sets pool 5 around its own allocations).
extern std::atomic<int32_t> g_allocPool;
extern std::atomic<uint32_t> g_allocPoolValue;

// The trace log's heap owner, served by pool 5.
void SetTraceLogHeapOwner(CXAllocator* owner);

// The allocator core. Pool 0: the calling thread's current type; pool 1:
// the type given in value; pool 5: the trace log's heap; other pools: back
// end 2 without an owner. bypass: the runtime heap whatever the pool.
// Never returns null: throws badmemory_alloc after the failure path.
void* XAllocTyped(size_t size, int32_t pool, uint32_t value, bool bypass);
// Releases a block through the back end recorded in it; pool, value,
// bypass and size are accepted for the callers' symmetry. Always true.
bool XFreeTyped(void* block, int32_t pool, uint32_t value, bool bypass, size_t size);

// The back end that served a block (-1 for null or a foreign block), and
// the bytes asked for.
MemoryPoolAllocType BlockBackend(const void* block);
size_t BlockSize(const void* block);

// A new zero-filled block of newSize (pool 0) holding the first oldSize
// bytes of oldBlock; oldBlock is left as it is. newSize >= oldSize.
void* XResizeBlock(const void* oldBlock, size_t newSize, size_t oldSize);

// For one scope the calling thread allocates from the runtime heap, whatever
// its memory type: for process-wide structures that outlive any private
// heap and are used by other threads.
class RuntimeHeapScope {
public:
    RuntimeHeapScope();
    ~RuntimeHeapScope();
    RuntimeHeapScope(const RuntimeHeapScope&) = delete;
    RuntimeHeapScope& operator=(const RuntimeHeapScope&) = delete;
};

// Per-thread allocation bypass: the slot's byte once the bypass table
// exists and the thread has a slot in MainLock, else the process-wide byte.
void CreateAllocBypassTable(int32_t n);
void SetThreadAllocBypass(uint32_t threadId, uint8_t value);
uint8_t GetThreadAllocBypass(uint32_t threadId);
// The same for the calling thread; while no bypass is set anywhere, without
// looking the thread up.
uint8_t CallerAllocBypass();

// Working-set enlargement after a failed attempt. Linux has no working-set
// quota to raise: always true.
bool EnlargeWorkingSet();

// Gives the process heap's kept large mappings back (a run that computed
// on it ends).
void ReleaseProcessHeapKeptMappings();

// The system's test of object and text pointers: false for null, the debug
// fill patterns and values up to 303; with checkCode the address must also
// lie in mapped memory.
bool IsValidPointerValue(const void* p, bool checkCode);
template <class T>
inline bool IsValidPointer(T* const* variable, bool checkCode = false) {
    return variable != nullptr && IsValidPointerValue(static_cast<const void*>(*variable), checkCode);
}

// Texts of the failure box (the function library installs its language
// texts); until then a built-in caption and text are used.
using AllocFailureTextsHook = void (*)(std::u16string& caption, std::u16string& text);
void SetAllocFailureTextsHook(AllocFailureTextsHook hook);

// The failure box (the hook's texts, else built-in ones made at start-up),
// shown now for the window owner; never throws.
void ShowAllocFailureBox(uintptr_t owner);

// Memory a thread computes with for a script run. A failed allocation on
// such a thread shows no box where it happens (the box would be built while
// the run still holds its memory): the failure is counted, the run is asked
// to stop and badmemory_alloc goes up; the run reports the failure once it
// has given its memory back. The script worker and the calculation pool
// threads hold a scope while they compute.
class RunAllocationScope {
public:
    RunAllocationScope();
    ~RunAllocationScope();
    RunAllocationScope(const RunAllocationScope&) = delete;
    RunAllocationScope& operator=(const RunAllocationScope&) = delete;

private:
    bool previous_;
};
bool ThreadAllocatesForRun();
// The failures of run threads since the last call (and clears them).
uint64_t TakeRunAllocationFailures();
// The failure path for memory that comes from elsewhere (the limb library's
// scratch space): reported as the calling thread's failures are, then
// badmemory_alloc is thrown.
[[noreturn]] void RaiseAllocationFailure(size_t size);

// Test hooks: attempts on the back ends whose bit (1 << (type + 1)) is set
// fail; the counters say how often the failure path ran.
void SetAllocFailureMaskForTest(uint32_t mask);
// The same, only for requests of at least minSize bytes.
void SetAllocFailureMaskForTest(uint32_t mask, size_t minSize);
uint64_t AllocFailureCount();

// Base of every object that can own a private heap (memory type 2, or 3 as
// a thread's heap) and of the classes allocated through the class pool.
class CXAllocator {
public:
    CXAllocator();
    virtual ~CXAllocator();
    CXAllocator(const CXAllocator&) = delete;
    CXAllocator& operator=(const CXAllocator&) = delete;

    virtual bool SelectMemoryType(int type);
    virtual void SetPool(int pool);

    static void* operator new(size_t size) { return AllocObject(size); }
    static void operator delete(void* block) { FreeObject(block); }
    static void* AllocObject(size_t size);
    static void FreeObject(void* block);

    bool CreatePrivateHeap();
    bool DestroyPrivateHeap();

    void SetPrivateHeapFlag(bool flag);
    bool PrivateHeapFlag() const;
    void SetInitialHeapSize(uint64_t bytes);
    uint64_t InitialHeapSize() const;
    // The most a heap of this owner may map (0: no maximum), for the heap
    // in use and those made from now on. A request the heap cannot serve
    // under it fails (through the failure path) instead of going to another
    // back end.
    void SetMaximumHeapSize(uint64_t bytes);
    uint64_t MaximumHeapSize() const;
    bool HasHeap() const;

    // The five counters of the owner's heap blocks (summed over the rows
    // the threads keep, see HeapCounters).
    int64_t BytesInUse() const;
    int64_t BlocksInUse() const;
    int64_t Allocations() const;
    int64_t Releases() const;
    int64_t BytesAllocatedTotal() const;
    // What the owner's retired heaps still map. A retired heap gives its
    // memory back with its last block, so this stops growing from run to
    // run unless blocks of the runs are lost.
    uint64_t RetiredMappedBytes() const;

    // Class-wide pool of the class-scope operators.
    static std::atomic<int32_t> s_classPool;
    static std::atomic<int32_t> s_classPoolValue;

    // Used by the heap under its mutex: counts one allocation or release;
    // true when the heap is due for compaction (every 50th allocation, every
    // 200th release, counted on this path).
    bool NoteHeapAllocation(uint64_t size);
    bool NoteHeapRelease(uint64_t size);
    // The counters' record (null until the owner's first heap).
    HeapCounters* Counters() const;

    // Allocates from the owner's heap (back end 2 creates it on first use
    // when allowed; back end 3 never creates it). Null when there is no
    // heap or the heap cannot give the memory.
    void* AllocateFromHeap(size_t size, uint8_t backend, bool mayCreate);

private:
    // What an owner that may have a heap keeps: made the first time a heap
    // flag or size is set (most allocator-aware objects, such as the
    // statements of a script, never own a heap and keep only the pointer).
    struct HeapState {
        // Guards creating and retiring heaps; allocation from an existing
        // heap reads heap without it. Heap records are deleted only with the
        // owner (a retired heap waits in retired), so a pointer read just
        // before a retirement stays usable.
        std::mutex mutex;
        std::atomic<PrivateHeap*> heap{nullptr};
        PrivateHeap* retired = nullptr;
        std::atomic<bool> privateHeap{false};
        std::atomic<uint64_t> initialHeapSize{0};
        std::atomic<uint64_t> maximumHeapSize{0};
        // Made with the first heap and shared with every heap of the owner
        // (it lives as long as the last of them); mutex guards the pointer.
        std::atomic<HeapCounters*> counters{nullptr};
        uint32_t notedAllocations = 0;  // for the compaction rhythm (heap mutex)
        uint32_t notedReleases = 0;
    };
    HeapState& MakeState() const;
    // A new heap for this owner (a retired one taken again when it fits);
    // st.mutex held.
    PrivateHeap* NewHeapLocked(HeapState& st);

    mutable std::atomic<HeapState*> state_{nullptr};
};

// Second, empty base of most allocator-aware classes.
class CXAllocatorCounter {};

// Container allocator: memory from the memory manager under MainLock
// (mode 5), zero-filled. Bypass 1 takes the runtime heap whatever the
// thread's memory type.
template <class T, int Bypass = 0>
class stdallocatorX {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = stdallocatorX<U, Bypass>;
    };

    stdallocatorX() noexcept = default;
    template <class U>
    stdallocatorX(const stdallocatorX<U, Bypass>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        ThreadLockGuard guard(MainLock, LockCritical);
        const bool bypass = Bypass != 0 || CallerAllocBypass() != 0;
        void* p = XAllocTyped(n * sizeof(T), 0, 0, bypass);
        std::memset(p, 0, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept {
        ThreadLockGuard guard(MainLock, LockCritical);
        XFreeTyped(p, 0, 0, Bypass != 0, sizeof(T));
    }

    template <class U>
    bool operator==(const stdallocatorX<U, Bypass>&) const noexcept {
        return true;
    }

    static uint32_t CurrentThreadIdForAllocator();
};

uint32_t AllocatorCurrentThreadId();

template <class T, int Bypass>
uint32_t stdallocatorX<T, Bypass>::CurrentThreadIdForAllocator() {
    return AllocatorCurrentThreadId();
}
