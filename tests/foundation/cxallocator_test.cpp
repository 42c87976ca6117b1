// The memory manager: back-end selection by pool and memory-type stack,
// owner counters, releases on other threads and after the heap is gone,
// the failure path, the allocator bases and the global operators.
#include "foundation/cxallocator.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/privateheap.h"
#include "foundation/sysinfo.h"
#include "platform/messaging.h"
#include "platform/threads.h"

namespace {

uint32_t Self() { return tv::platform::CurrentThreadId(); }

// Pushes a memory type for the calling thread for one scope.
class ScopedMemoryType {
public:
    ScopedMemoryType(MemoryPoolAllocType type, CXAllocator* owner) { GetMemoryManager().PushMemoryType(Self(), type, owner); }
    ~ScopedMemoryType() { GetMemoryManager().PopMemoryType(Self(), -1); }
};

// A heap owner with its private heap allowed.
class Owner : public CXAllocator, public CXAllocatorCounter {
public:
    explicit Owner(uint64_t initialSize = 1 << 20) {
        SetPrivateHeapFlag(true);
        SetInitialHeapSize(initialSize);
    }
};

TEST(MemoryManager, DefaultTypeServesThreadsWithoutStack) {
    EXPECT_EQ(GetMemoryManager().StackDepth(Self()), 0u);
    void* p = XAllocTyped(40, 0, 0, false);
    EXPECT_EQ(BlockBackend(p), kMemoryRuntime);
    EXPECT_EQ(BlockSize(p), 40u);
    EXPECT_TRUE(XFreeTyped(p, 0, 0, false, 40));
    std::unique_ptr<int> q(new int(5));
    EXPECT_EQ(BlockBackend(q.get()), kMemoryRuntime);
}

TEST(MemoryManager, BackEndFollowsPoolAndStack) {
    Owner owner;
    struct Row {
        int32_t pool;
        uint32_t value;
        MemoryPoolAllocType pushed;  // 99 = nothing pushed
        bool bypass;
        MemoryPoolAllocType expected;
    };
    const Row rows[] = {
        {0, 0, 99, false, kMemoryRuntime},
        {0, 0, -1, false, kMemoryRuntime},
        {0, 0, 1, false, kMemoryProcessHeap},
        {0, 0, 2, false, kMemoryPrivateHeap},
        {0, 0, 4, false, kMemoryLocal},
        {0, 0, 5, false, kMemoryGlobal},
        {0, 0, 6, false, kMemoryVirtual},
        {0, 0, 42, false, kMemoryRuntime},  // outside -1..6: the runtime heap
        {0, 0, 2, true, kMemoryRuntime},    // bypass wins
        {1, 1, 99, false, kMemoryProcessHeap},
        {1, 6, 2, false, kMemoryVirtual},
        {1, 0, 2, false, kMemoryRuntime},
        {1, 7, 99, false, kMemoryRuntime},
        {3, 0, 99, false, kMemoryRuntime},  // type 2 without an owner falls back
    };
    for (const Row& r : rows) {
        std::unique_ptr<ScopedMemoryType> scope;
        if (r.pushed != 99) scope = std::make_unique<ScopedMemoryType>(r.pushed, &owner);
        void* p = XAllocTyped(100, r.pool, r.value, r.bypass);
        std::memset(p, 0xAB, 100);
        EXPECT_EQ(BlockBackend(p), r.expected) << "pool " << r.pool << " value " << r.value << " pushed " << r.pushed;
        XFreeTyped(p, 0, 0, false, 0);
    }
    EXPECT_EQ(owner.BlocksInUse(), 0);
}

TEST(MemoryManager, OwnerHeapIsMadeOnFirstUseAndCounts) {
    Owner owner;
    EXPECT_FALSE(owner.HasHeap());
    void* p;
    {
        ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
        p = XAllocTyped(1000, 0, 0, false);
    }
    EXPECT_TRUE(owner.HasHeap());
    EXPECT_EQ(owner.BlocksInUse(), 1);
    EXPECT_EQ(owner.Allocations(), 1);
    EXPECT_EQ(owner.BytesInUse(), 1000);
    EXPECT_EQ(owner.BytesAllocatedTotal(), 1000);
    // Released while the thread's type is 0 again: still the owner's heap.
    XFreeTyped(p, 0, 0, false, 1000);
    EXPECT_EQ(owner.BlocksInUse(), 0);
    EXPECT_EQ(owner.BytesInUse(), 0);
    EXPECT_EQ(owner.Releases(), 1);
    EXPECT_EQ(owner.BytesAllocatedTotal(), 1000);
}

TEST(MemoryManager, StackPushPopByIndex) {
    MemoryManager& mm = GetMemoryManager();
    mm.PopMemoryType(Self(), -1);  // empty: nothing happens
    Owner a, b;
    mm.PushMemoryType(Self(), 1, nullptr);
    mm.PushMemoryType(Self(), 2, &a);
    mm.PushMemoryType(Self(), 5, &b);
    EXPECT_EQ(mm.StackDepth(Self()), 3u);
    mm.PopMemoryType(Self(), 1);  // removes {2, a}
    MemoryTypeStackItem top{};
    ASSERT_TRUE(mm.TopOfStack(Self(), &top));
    EXPECT_EQ(top.type, 5);
    EXPECT_EQ(top.owner, &b);
    mm.PopMemoryType(Self(), 7);  // beyond the stack: nothing
    mm.PopMemoryType(Self(), -1);
    ASSERT_TRUE(mm.TopOfStack(Self(), &top));
    EXPECT_EQ(top.type, 1);
    mm.PopMemoryType(Self(), -1);
    EXPECT_FALSE(mm.TopOfStack(Self(), &top));
    EXPECT_FALSE(mm.TopOfStack(0, &top));
}

TEST(MemoryManager, StacksBelongToTheirThreads) {
    Owner owner;
    ScopedMemoryType scope(kMemoryProcessHeap, nullptr);
    MemoryPoolAllocType other = -2;
    std::thread t([&] {
        void* p = XAllocTyped(16, 0, 0, false);
        other = BlockBackend(p);
        XFreeTyped(p, 0, 0, false, 0);
    });
    t.join();
    EXPECT_EQ(other, kMemoryRuntime);
    void* p = XAllocTyped(16, 0, 0, false);
    EXPECT_EQ(BlockBackend(p), kMemoryProcessHeap);
    XFreeTyped(p, 0, 0, false, 0);
    // A stack set for another thread id is used by that thread.
    std::atomic<uint32_t> id{0};
    std::atomic<bool> go{false};
    std::thread u([&] {
        id = Self();
        while (!go) std::this_thread::yield();
        void* q = XAllocTyped(16, 0, 0, false);
        other = BlockBackend(q);
        XFreeTyped(q, 0, 0, false, 0);
        GetMemoryManager().PopMemoryType(Self(), -1);
    });
    while (id == 0) std::this_thread::yield();
    GetMemoryManager().PushMemoryType(id, kMemoryGlobal, nullptr);
    go = true;
    u.join();
    EXPECT_EQ(other, kMemoryGlobal);
}

TEST(MemoryManager, EndingThreadLeavesNoStackBehind) {
    // The kernel gives ids of ended threads to new ones: a stack left behind
    // would set the memory type of an unrelated later thread.
    uint32_t id = 0;
    std::thread t([&] {
        id = Self();
        GetMemoryManager().PushMemoryType(Self(), kMemoryProcessHeap, nullptr);
        GetMemoryManager().SetThreadHeap(Self(), nullptr);
    });
    t.join();
    EXPECT_EQ(GetMemoryManager().StackDepth(id), 0u);
    MemoryTypeStackItem item{};
    EXPECT_FALSE(GetMemoryManager().TopOfStack(id, &item));
    // A stack made for a thread by another one goes with that thread too.
    std::atomic<uint32_t> otherId{0};
    std::atomic<bool> go{false};
    std::thread u([&] {
        otherId = Self();
        while (!go) std::this_thread::yield();
        void* p = XAllocTyped(8, 0, 0, false);
        EXPECT_EQ(BlockBackend(p), kMemoryLocal);
        XFreeTyped(p, 0, 0, false, 0);
    });
    while (otherId == 0) std::this_thread::yield();
    GetMemoryManager().PushMemoryType(otherId, kMemoryLocal, nullptr);
    go = true;
    u.join();
    EXPECT_EQ(GetMemoryManager().StackDepth(otherId), 0u);
}

TEST(MemoryManager, ThreadHeapServesTypeThree) {
    Owner threadOwner;
    ASSERT_TRUE(threadOwner.CreatePrivateHeap());
    std::thread t([&] {
        GetMemoryManager().SetThreadHeap(Self(), &threadOwner);
        EXPECT_EQ(GetMemoryManager().GetThreadHeap(Self()), &threadOwner);
        GetMemoryManager().PushMemoryType(Self(), kMemoryThreadHeap, nullptr);
        void* p = XAllocTyped(64, 0, 0, false);
        EXPECT_EQ(BlockBackend(p), kMemoryThreadHeap);
        EXPECT_EQ(threadOwner.BlocksInUse(), 1);
        XFreeTyped(p, 0, 0, false, 0);
        GetMemoryManager().PopMemoryType(Self(), -1);
    });
    t.join();
    EXPECT_EQ(threadOwner.BlocksInUse(), 0);
    // Without a recorded thread heap type 3 falls back to the runtime heap.
    ScopedMemoryType scope(kMemoryThreadHeap, nullptr);
    void* q = XAllocTyped(64, 0, 0, false);
    EXPECT_EQ(BlockBackend(q), kMemoryRuntime);
    XFreeTyped(q, 0, 0, false, 0);
}

TEST(MemoryManager, BlockFreedByAnotherThreadGoesToItsHeap) {
    Owner owner;
    std::vector<void*> blocks;
    blocks.reserve(100);  // the vector itself would come from the owner's heap
    {
        ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
        for (int i = 0; i < 100; ++i) blocks.push_back(XAllocTyped(24 + i, 0, 0, false));
    }
    EXPECT_EQ(owner.BlocksInUse(), 100);
    std::thread t([&] {
        // This thread works in the process heap; the blocks still go home.
        ScopedMemoryType scope(kMemoryProcessHeap, nullptr);
        for (void* p : blocks) XFreeTyped(p, 0, 0, false, 0);
    });
    t.join();
    EXPECT_EQ(owner.BlocksInUse(), 0);
    EXPECT_EQ(owner.BytesInUse(), 0);
}

TEST(MemoryManager, BlockFreedAfterItsHeapIsGone) {
    auto owner = std::make_unique<Owner>();
    void* kept;
    void* other;
    {
        ScopedMemoryType scope(kMemoryPrivateHeap, owner.get());
        kept = XAllocTyped(300, 0, 0, false);
        other = XAllocTyped(300, 0, 0, false);
    }
    std::memset(kept, 0x5A, 300);
    EXPECT_TRUE(owner->DestroyPrivateHeap());
    EXPECT_FALSE(owner->HasHeap());
    // The heap waits for its blocks; the owner can already make a new one.
    EXPECT_TRUE(owner->CreatePrivateHeap());
    XFreeTyped(other, 0, 0, false, 0);
    owner.reset();  // the owner goes too
    EXPECT_EQ(static_cast<unsigned char*>(kept)[299], 0x5A);
    XFreeTyped(kept, 0, 0, false, 0);  // last block: the orphaned heap goes now
    // Releasing null or a block twice does no harm.
    EXPECT_TRUE(XFreeTyped(nullptr, 0, 0, false, 0));
}

TEST(MemoryManager, ManyThreadsShareOneOwnerHeap) {
    Owner owner;
    std::vector<std::thread> threads;
    std::vector<std::vector<void*>> handed(4);
    for (auto& h : handed) h.reserve(1000);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
            for (int i = 0; i < 2000; ++i) {
                void* p = XAllocTyped(static_cast<size_t>(8 + (i * 37) % 3000), 0, 0, false);
                std::memset(p, t, 8);
                if (i % 2) {
                    XFreeTyped(p, 0, 0, false, 0);
                } else {
                    handed[t].push_back(p);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(owner.BlocksInUse(), 4 * 1000);
    // Every thread frees the blocks of its neighbour.
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (void* p : handed[(t + 1) % 4]) XFreeTyped(p, 0, 0, false, 0);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(owner.BlocksInUse(), 0);
    EXPECT_EQ(owner.BytesInUse(), 0);
}

std::atomic<int> g_stopRequests{0};
std::atomic<int> g_stopWaits{0};
void RecordStop(bool wait) {
    ++g_stopRequests;
    if (wait) ++g_stopWaits;
}

class FailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        tv::platform::SetMessageBoxService(&boxes_);
        SetStopScriptHook(&RecordStop);
        g_stopRequests = 0;
        g_stopWaits = 0;
    }
    void TearDown() override {
        SetAllocFailureMaskForTest(0);
        SetStopScriptHook(nullptr);
        tv::platform::SetMessageBoxService(nullptr);
    }
    tv::platform::RecordingMessageBoxService boxes_;
};

TEST_F(FailureTest, FailureThrowsAfterOneMessageAndStopRequest) {
    const uint64_t before = AllocFailureCount();
    SetAllocFailureMaskForTest(0xFF, 1 << 20);  // every back end, large requests only
    ThreadLock lock;
    lock.Init(4);
    lock.Lock(LockCritical);  // as callers hold MainLock around allocations
    EXPECT_THROW(XAllocTyped(2 << 20, 0, 0, false), badmemory_alloc);
    lock.Unlock(LockCritical);
    EXPECT_EQ(AllocFailureCount(), before + 1);
    auto shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconError);
    EXPECT_EQ(g_stopRequests.load(), 1);
    EXPECT_EQ(g_stopWaits.load(), 0) << "the failure path never waits for the script";
    // Small requests still work, and the failure is a bad_alloc for callers
    // that know no more.
    void* small = XAllocTyped(64, 0, 0, false);
    XFreeTyped(small, 0, 0, false, 0);
    EXPECT_THROW(
        {
            char* volatile big = new char[3 << 20];  // volatile: the pair may not be elided
            delete[] big;
        },
        std::bad_alloc);
    char* none = new (std::nothrow) char[3 << 20];
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(boxes_.Boxes().size(), 3u);
}

TEST_F(FailureTest, OtherBackEndServesWhenChosenOneFails) {
    Owner owner;
    SetAllocFailureMaskForTest(1u << (kMemoryPrivateHeap + 1));
    ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
    void* p = XAllocTyped(128, 0, 0, false);
    EXPECT_EQ(BlockBackend(p), kMemoryRuntime);
    SetAllocFailureMaskForTest(0);
    XFreeTyped(p, 0, 0, false, 0);
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(owner.BlocksInUse(), 0);
}

TEST_F(FailureTest, CustomTextsAreShown) {
    SetAllocFailureTextsHook([](std::u16string& caption, std::u16string& text) {
        caption = u"Caption 8";
        text = u"Text 10";
    });
    SetAllocFailureMaskForTest(0xFF, 1 << 20);
    EXPECT_THROW(XAllocTyped(4 << 20, 1, 1, false), badmemory_alloc);
    SetAllocFailureTextsHook(nullptr);
    auto shown = boxes_.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Caption 8");
    EXPECT_EQ(shown[0].text, u"Text 10");
}

TEST_F(FailureTest, ARunThreadDefersItsBoxToTheRun) {
    SetAllocFailureMaskForTest(0xFF, 1 << 20);
    TakeRunAllocationFailures();
    {
        RunAllocationScope forRun;
        EXPECT_TRUE(ThreadAllocatesForRun());
        EXPECT_THROW(XAllocTyped(2 << 20, 0, 0, false), badmemory_alloc);
        EXPECT_THROW(XAllocTyped(2 << 20, 0, 0, false), badmemory_alloc);
        // The box would be made while the run still holds its memory: none
        // yet, but the stop is asked for at once.
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_EQ(g_stopRequests.load(), 2);
        EXPECT_EQ(g_stopWaits.load(), 0);
    }
    EXPECT_FALSE(ThreadAllocatesForRun());
    EXPECT_EQ(TakeRunAllocationFailures(), 2u);
    EXPECT_EQ(TakeRunAllocationFailures(), 0u);
    // The run shows it when its memory is back.
    ShowAllocFailureBox(7);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].owner, 7u);
    EXPECT_EQ(boxes_.Boxes()[0].text, u"Not enough memory.");
    // Outside a run the box comes where the failure happens.
    EXPECT_THROW(XAllocTyped(2 << 20, 0, 0, false), badmemory_alloc);
    EXPECT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(TakeRunAllocationFailures(), 0u);
}

TEST_F(FailureTest, AHeapAtItsMaximumFailsWithoutTakingOtherMemory) {
    Owner owner(64 << 10);
    owner.SetMaximumHeapSize(4 << 20);
    std::vector<void*> blocks;
    blocks.reserve(100000);
    ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
    RunAllocationScope forRun;
    TakeRunAllocationFailures();
    // Small blocks, then one large: both kinds stop at the maximum.
    for (size_t size : {size_t{200}, size_t{3} << 20}) {
        bool failed = false;
        for (int i = 0; i < 100000 && !failed; ++i) {
            try {
                void* p = XAllocTyped(size, 0, 0, false);
                ASSERT_EQ(BlockBackend(p), kMemoryPrivateHeap) << "no other back end serves past the maximum";
                blocks.push_back(p);
            } catch (const badmemory_alloc&) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed) << size;
        EXPECT_LE(owner.BytesInUse(), int64_t{4} << 20);
    }
    EXPECT_EQ(TakeRunAllocationFailures(), 2u);
    EXPECT_TRUE(boxes_.Boxes().empty());
    // Without the maximum the heap grows again.
    owner.SetMaximumHeapSize(0);
    void* more = XAllocTyped(3 << 20, 0, 0, false);
    EXPECT_EQ(BlockBackend(more), kMemoryPrivateHeap);
    blocks.push_back(more);
    for (void* p : blocks) XFreeTyped(p, 0, 0, false, 0);
    EXPECT_EQ(owner.BlocksInUse(), 0);
}

TEST(MemoryManager, IsValidPointer) {
    struct Row {
        uintptr_t value;
        bool valid;
    };
    const Row rows[] = {{0, false},           {1, false},           {303, false},         {304, true},
                        {0xFEEEFEEE, false},  {0xCDCDCDCD, false},  {0xCCCCCCCC, false},  {0xFDFDFDFD, false},
                        {0xABABABAB, false},  {0xEDEDEDED, false},  {0xBFBFBFBF, false},  {0xDDDDDDDD, false},
                        {0xCDCDCDCDCDCDCDCDull, false}, {0x12345678, true}};
    for (const Row& r : rows) {
        const void* p = reinterpret_cast<const void*>(r.value);
        EXPECT_EQ(IsValidPointer(&p), r.valid) << std::hex << r.value;
    }
    int local = 0;
    int* mapped = &local;
    EXPECT_TRUE(IsValidPointer(&mapped, true));
    // A page that is certainly not mapped.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    munmap(page, 4096);
    EXPECT_FALSE(IsValidPointer(&page, true));
    int** nothing = nullptr;
    EXPECT_FALSE(IsValidPointer(nothing));
}

TEST(MemoryManager, GlobalOperatorsBypassAndArrays) {
    ScopedMemoryType scope(kMemoryProcessHeap, nullptr);
    SetThreadAllocBypass(Self(), 1);
    auto* single = new int(1);
    auto* array = new int[4];
    EXPECT_EQ(BlockBackend(single), kMemoryRuntime) << "operator new honours the bypass";
    EXPECT_EQ(BlockBackend(array), kMemoryProcessHeap) << "operator new[] never bypasses";
    SetThreadAllocBypass(Self(), 0);
    EXPECT_EQ(GetThreadAllocBypass(Self()), 0);
    delete single;
    delete[] array;
    auto* plain = new std::string(200, 'x');
    EXPECT_EQ(BlockBackend(plain), kMemoryProcessHeap);
    delete plain;
}

TEST(MemoryManager, RuntimeHeapScopeAndProcessWideStructures) {
    Owner owner;
    ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
    {
        RuntimeHeapScope runtimeHeap;
        auto* p = new int(3);
        EXPECT_EQ(BlockBackend(p), kMemoryRuntime);
        delete p;
    }
    auto* q = new int(4);
    EXPECT_EQ(BlockBackend(q), kMemoryPrivateHeap);
    delete q;
    // The thread-message queue is shared by all threads: its storage never
    // comes from the poster's private heap.
    const int64_t before = owner.BlocksInUse();
    for (int i = 0; i < 200; ++i) PostThrMessage(Self(), 31, i);
    EXPECT_EQ(owner.BlocksInUse(), before);
    intptr_t d;
    while (TakeThrMessage(31, &d) >= 0) {
    }
}

TEST(MemoryManager, OverAlignedObjectsKeepTheirOwnOperators) {
    struct alignas(64) Wide {
        char bytes[200];
    };
    auto* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    std::memset(w->bytes, 1, sizeof w->bytes);
    delete w;
    auto* many = new Wide[3];
    delete[] many;
}

TEST(MemoryManager, TraceLogPoolServesGlobalOperators) {
    Owner traceLog(4 << 20);
    SetTraceLogHeapOwner(&traceLog);
    ScopedMemoryType scope(kMemoryGlobal, nullptr);
    g_allocPool = 5;
    auto* p = new double[8];
    g_allocPool = 0;
    EXPECT_EQ(BlockBackend(p), kMemoryPrivateHeap);
    EXPECT_EQ(traceLog.BlocksInUse(), 1);
    delete[] p;
    EXPECT_EQ(traceLog.BlocksInUse(), 0);
    SetTraceLogHeapOwner(nullptr);
}

TEST(MemoryManager, ThreadSlotTable) {
    MemoryManager mm;
    mm.InitThreadSlots(6);
    EXPECT_EQ(mm.ThreadSlotCount(), 6);
    mm.SetThreadSlotValue(5, 55);
    mm.GrowThreadSlots(10);
    EXPECT_EQ(mm.ThreadSlotCount(), 10);
    EXPECT_EQ(mm.ThreadSlotValue(5), 55);
    EXPECT_EQ(mm.ThreadSlotValue(9), 0);
    mm.GrowThreadSlots(4);
    EXPECT_EQ(mm.ThreadSlotCount(), 10);
    EXPECT_EQ(mm.ThreadSlotValue(12), 0);
}

TEST(MemoryManager, ResizeBlockKeepsContents) {
    char* old = static_cast<char*>(XAllocTyped(10, 0, 0, false));
    std::memcpy(old, "0123456789", 10);
    char* grown = static_cast<char*>(XResizeBlock(old, 20, 10));
    EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(grown[i], 0);
    EXPECT_EQ(old[9], '9');  // the old block is left as it is
    XFreeTyped(old, 0, 0, false, 0);
    XFreeTyped(grown, 0, 0, false, 0);
}

TEST(CXAllocator, PrivateHeapLifecycle) {
    CXAllocator plain;
    EXPECT_FALSE(plain.HasHeap());
    EXPECT_FALSE(plain.CreatePrivateHeap()) << "no flag";
    Owner owner;
    EXPECT_TRUE(owner.CreatePrivateHeap());
    EXPECT_FALSE(owner.CreatePrivateHeap()) << "a heap exists";
    EXPECT_TRUE(owner.DestroyPrivateHeap());
    EXPECT_FALSE(owner.DestroyPrivateHeap());
    EXPECT_TRUE(owner.CreatePrivateHeap());
    owner.SetInitialHeapSize(0);
    EXPECT_FALSE(owner.DestroyPrivateHeap()) << "size 0 even with a heap";
    EXPECT_TRUE(owner.HasHeap());
}

TEST(CXAllocator, HeapSizesAreSixtyFourBit) {
    // 4 GiB would be 0 in 32 bits.
    Owner owner(MemorySizeByIndex(20));
    EXPECT_EQ(owner.InitialHeapSize(), 4294967296ull);
    EXPECT_TRUE(owner.CreatePrivateHeap());
    ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
    void* p = XAllocTyped(1 << 16, 0, 0, false);
    EXPECT_EQ(BlockBackend(p), kMemoryPrivateHeap);
    XFreeTyped(p, 0, 0, false, 0);
}

// Whatever size a heap is given (a run's is the program's memory size, up to
// many gigabytes), it maps 1 MiB at first and grows as its blocks need:
// under an address-space limit every mapped byte counts, touched or not.
TEST(CXAllocator, AHeapMapsWhatItsBlocksNeedWhateverItsInitialSize) {
    for (const uint64_t initial : {uint64_t{64} << 10, uint64_t{1} << 20, MemorySizeByIndex(20)}) {
        SCOPED_TRACE(initial);
        Owner owner(initial);
        ASSERT_TRUE(owner.CreatePrivateHeap());
        // The list of blocks itself is no block of the heap.
        std::vector<void*> blocks;
        blocks.reserve(24 * 1024);
        {
            ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
            blocks.push_back(XAllocTyped(100, 0, 0, false));
        }
        // A retired heap holding a block says what it maps.
        ASSERT_TRUE(owner.DestroyPrivateHeap());
        EXPECT_LE(owner.RetiredMappedBytes(), std::max<uint64_t>(initial, PrivateHeap::kMinChunk));
        EXPECT_LE(owner.RetiredMappedBytes(), uint64_t{1} << 20);
        XFreeTyped(blocks[0], 0, 0, false, 0);
        blocks.clear();
        // 24 MiB of small blocks: the heap maps them, not much more.
        ASSERT_TRUE(owner.CreatePrivateHeap());
        {
            ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
            for (int i = 0; i < 24 * 1024; ++i) blocks.push_back(XAllocTyped(1000, 0, 0, false));
        }
        ASSERT_TRUE(owner.DestroyPrivateHeap());
        EXPECT_GE(owner.RetiredMappedBytes(), uint64_t{24} << 20);
        EXPECT_LE(owner.RetiredMappedBytes(), uint64_t{24 + 64} << 20);
        PrivateHeap::FlushThreadCache();
        for (void* p : blocks) XFreeTyped(p, 0, 0, false, 0);
        PrivateHeap::FlushThreadCache();
        // The last block takes the retired heap's memory with it.
        EXPECT_EQ(owner.RetiredMappedBytes(), 0u);
    }
}

class Counted : public CXAllocator, public CXAllocatorCounter {
public:
    int value = 7;
};

TEST(CXAllocator, ClassPoolTakesTheRuntimeHeap) {
    CXAllocator::s_classPool = 5;
    auto* object = new Counted;  // its construction resets the class pool
    EXPECT_EQ(CXAllocator::s_classPool.load(), 1);
    EXPECT_EQ(CXAllocator::s_classPoolValue.load(), 0);
    auto* second = new Counted;
    EXPECT_EQ(BlockBackend(second), kMemoryRuntime);
    delete object;
    delete second;
    CXAllocator plain;
    plain.SetPool(5);
    EXPECT_EQ(CXAllocator::s_classPool.load(), 1) << "the base SetPool does nothing";
}

TEST(CXAllocator, SelectMemoryTypeDoesNotChangeAllocation) {
    Counted object;
    EXPECT_TRUE(object.SelectMemoryType(1));
    MemoryTypeStackItem item{};
    ASSERT_TRUE(GetMemoryTypeSelection().TopOfStack(Self(), &item));
    EXPECT_EQ(item.type, 1);
    void* p = XAllocTyped(8, 0, 0, false);
    EXPECT_EQ(BlockBackend(p), kMemoryRuntime);
    XFreeTyped(p, 0, 0, false, 0);
    GetMemoryTypeSelection().PopMemoryType(Self(), -1);
}

TEST(StdAllocatorX, ZeroFilledAndBypass) {
    ScopedMemoryType scope(kMemoryProcessHeap, nullptr);
    std::vector<int, stdallocatorX<int, 1>> bypassed(10);
    EXPECT_EQ(BlockBackend(bypassed.data()), kMemoryRuntime);
    std::vector<int, stdallocatorX<int>> typed;
    typed.reserve(16);
    EXPECT_EQ(BlockBackend(typed.data()), kMemoryProcessHeap);
    stdallocatorX<long> alloc;
    long* raw = alloc.allocate(32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(raw[i], 0);
    alloc.deallocate(raw, 32);
}

TEST(PrivateHeap, ThreadCacheHandsItsBlocksBackWhenTheThreadEnds) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "race-checked builds take every block through the heap's lock, with no thread cache";
#endif
    PrivateHeap heap(1 << 16, 0, PrivateHeap::Mode::Arena);
    heap.AllowThreadCache();
    std::atomic<uint64_t> keptByThread{0};
    std::thread t([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i) blocks.push_back(heap.Allocate(static_cast<size_t>(8 + i), kMemoryProcessHeap));
        for (void* p : blocks) EXPECT_FALSE(heap.Free(p));
        // Released blocks stay with the thread for its next requests.
        keptByThread = heap.BlocksInUse();
        void* again = heap.Allocate(40, kMemoryProcessHeap);
        EXPECT_EQ(heap.BlocksInUse(), keptByThread.load());
        heap.Free(again);
    });
    t.join();
    EXPECT_GT(keptByThread.load(), 0u);
    EXPECT_EQ(heap.BlocksInUse(), 0u);
    EXPECT_EQ(heap.BytesInUse(), 0u);
}

TEST(PrivateHeap, SizeClassesCoverRequests) {
    for (size_t total = 32; total <= (size_t{1} << 20); total += 16) {
        const int cls = PrivateHeap::ClassOf(total);
        ASSERT_LT(cls, 128);
        ASSERT_GE(PrivateHeap::ClassSize(cls), total) << total;
        if (cls > 0) {
            ASSERT_LT(PrivateHeap::ClassSize(cls - 1), total) << total;
        }
    }
    EXPECT_EQ(PrivateHeap::ClassOf((size_t{1} << 20) + 16), PrivateHeap::kLargeClass);
}

class HeapModes : public ::testing::TestWithParam<PrivateHeap::Mode> {};

TEST_P(HeapModes, AllocateReuseReallocateAndLimit) {
    PrivateHeap heap(64 * 1024, 4 << 20, GetParam());
    std::vector<char*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto* p = static_cast<char*>(heap.Allocate(static_cast<size_t>(1 + i * 13), kMemoryProcessHeap));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, i & 0xFF, static_cast<size_t>(1 + i * 13));
        blocks.push_back(p);
    }
    for (int i = 0; i < 200; ++i) EXPECT_EQ(static_cast<unsigned char>(blocks[i][i * 13]), i & 0xFF);
    EXPECT_EQ(heap.BlocksInUse(), 200u);
    // Growth keeps the contents.
    char* grown = static_cast<char*>(heap.Reallocate(blocks[10], 5000));
    ASSERT_NE(grown, nullptr);
    for (int j = 0; j < 131; ++j) ASSERT_EQ(static_cast<unsigned char>(grown[j]), 10);
    blocks[10] = grown;
    for (char* p : blocks) heap.Free(p);
    EXPECT_EQ(heap.BlocksInUse(), 0u);
    EXPECT_EQ(heap.BytesInUse(), 0u);
    heap.Compact();
    // The maximum holds.
    EXPECT_EQ(heap.Allocate(8 << 20, kMemoryProcessHeap), nullptr);
    void* large = heap.Allocate(2 << 20, kMemoryProcessHeap);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 2 << 20);
    heap.Free(large);
}

INSTANTIATE_TEST_SUITE_P(Both, HeapModes, ::testing::Values(PrivateHeap::Mode::Arena, PrivateHeap::Mode::BlockList));

TEST(PrivateHeap, ArenaReusesFreedBlocksAndShrinksWhenEmpty) {
    PrivateHeap heap(64 * 1024, 0, PrivateHeap::Mode::Arena);
    void* a = heap.Allocate(100, kMemoryProcessHeap);
    heap.Free(a);
    void* b = heap.Allocate(100, kMemoryProcessHeap);
    EXPECT_EQ(a, b);
    std::vector<void*> many;
    for (int i = 0; i < 5000; ++i) many.push_back(heap.Allocate(200, kMemoryProcessHeap));
    const uint64_t grownTo = heap.MappedBytes();
    EXPECT_GT(grownTo, 64u * 1024u);
    for (void* p : many) heap.Free(p);
    heap.Free(b);
    heap.Compact();
    EXPECT_LT(heap.MappedBytes(), grownTo);
}

// Large blocks have mappings of their own; released ones are kept for the
// next large blocks (a smaller request takes one as it is, a larger one
// grows the largest in place of a new mapping), within a cap, under the
// heap's maximum, and go back with Compact.
TEST(PrivateHeap, ArenaKeepsReleasedLargeMappingsForReuse) {
    constexpr size_t kK = 1024;
    PrivateHeap heap(64 * kK, 0, PrivateHeap::Mode::Arena);
    const uint64_t base = heap.MappedBytes();
    auto* a = static_cast<char*>(heap.Allocate(300 * kK, kMemoryProcessHeap));
    ASSERT_NE(a, nullptr);
    std::memset(a, 1, 300 * kK);
    const uint64_t one = heap.MappedBytes() - base;
    EXPECT_GE(one, 300 * kK);
    heap.Free(a);
    EXPECT_EQ(heap.MappedBytes() - base, one);  // kept
    auto* b = static_cast<char*>(heap.Allocate(250 * kK, kMemoryProcessHeap));
    EXPECT_EQ(b, a);
    EXPECT_EQ(heap.MappedBytes() - base, one);
    heap.Free(b);
    // Twice the size: the kept mapping grows, no second mapping is made
    // (race-checked builds make one).
    auto* c = static_cast<char*>(heap.Allocate(600 * kK, kMemoryProcessHeap));
    ASSERT_NE(c, nullptr);
    std::memset(c, 2, 600 * kK);
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(heap.MappedBytes() - base, one + 600 * kK);
#endif
    heap.Free(c);
    // What is kept stays under its cap, however much was released.
    std::vector<void*> big;
    for (int i = 0; i < 12; ++i) big.push_back(heap.Allocate(5 << 20, kMemoryProcessHeap));
    for (void* p : big) {
        ASSERT_NE(p, nullptr);
        heap.Free(p);
    }
    EXPECT_LE(heap.MappedBytes() - base, uint64_t{33} << 20);
    EXPECT_EQ(heap.BlocksInUse(), 0u);
    EXPECT_EQ(heap.BytesInUse(), 0u);
    heap.Compact();
    EXPECT_EQ(heap.MappedBytes(), base);
    // A heap with blocks in use keeps its kept mappings through Compact
    // (the process heap is compacted every few allocations) and gives them
    // back when asked (a run ends).
    void* small = heap.Allocate(100, kMemoryProcessHeap);
    const uint64_t withSmall = heap.MappedBytes();
    heap.Free(heap.Allocate(300 * kK, kMemoryProcessHeap));
    heap.Compact();
    EXPECT_GT(heap.MappedBytes(), withSmall);
    heap.ReleaseKept();
    EXPECT_EQ(heap.MappedBytes(), withSmall);
    heap.Free(small);

    // Under a maximum the kept mappings make way for a request.
    PrivateHeap bounded(64 * kK, 4 << 20, PrivateHeap::Mode::Arena);
    void* d = bounded.Allocate(1536 * kK, kMemoryProcessHeap);
    ASSERT_NE(d, nullptr);
    bounded.Free(d);
    void* e = bounded.Allocate(3 << 20, kMemoryProcessHeap);
    ASSERT_NE(e, nullptr);
    std::memset(e, 3, 3 << 20);
    bounded.Free(e);
}

// The heap that served a block of back end 1..3 (out of line: the compiler
// would take the header for an access before the block).
[[gnu::noinline]] PrivateHeap* HeapOf(void* block) { return HeaderOf(block)->heap; }

// Small blocks made and released in a row (kWarmUpBlocks of them); their
// heap is returned.
constexpr int kWarmUpBlocks = 80;
PrivateHeap* WarmUp() {
    PrivateHeap* heap = nullptr;
    for (int i = 0; i < kWarmUpBlocks / 2; ++i) {
        // volatile: the pairs may not be elided.
        char* volatile a = new char[40];
        double* volatile b = new double[12];
        heap = HeapOf(a);
        delete[] b;
        delete[] a;
    }
    return heap;
}

// Where three blocks of 40 bytes (operator new, new[] and XAllocTyped of
// pool 0) came from; they are released at once.
struct ThreeBlocks {
    MemoryPoolAllocType backends[3];
    size_t sizes[3];
    PrivateHeap* heaps[3];       // null outside back ends 1..3
    CXAllocator* heapOwners[3];  // of those heaps then (null for a retired one)
};
ThreeBlocks MakeAndReleaseThree() {
    ThreeBlocks made{};
    void* blocks[3] = {::operator new(40), ::operator new[](40), XAllocTyped(40, 0, 0, false)};
    for (int i = 0; i < 3; ++i) {
        made.backends[i] = BlockBackend(blocks[i]);
        made.sizes[i] = BlockSize(blocks[i]);
        const bool ownerHeap = made.backends[i] >= kMemoryProcessHeap && made.backends[i] <= kMemoryThreadHeap;
        made.heaps[i] = ownerHeap ? HeapOf(blocks[i]) : nullptr;
        made.heapOwners[i] = ownerHeap ? made.heaps[i]->Owner() : nullptr;
    }
    ::operator delete(blocks[0]);
    ::operator delete[](blocks[1]);
    XFreeTyped(blocks[2], 0, 0, false, 0);
    return made;
}

// A thread that has just made and released small blocks in an owner's heap
// goes on in it quickly; every change of where its next block comes from
// must still reach that block, for operator new, new[] and XAllocTyped alike.
TEST(MemoryManager, EveryChangeOfSelectionReachesTheNextSmallBlock) {
    Owner owner, other;
    ASSERT_TRUE(other.CreatePrivateHeap());
    // Any: not looked at; Same: the one of the blocks before; Current: one
    // the owner uses (not retired); Other: the one of the other owner.
    enum class Heap { Any, Same, Current, Other };
    struct Row {
        const char* change;
        std::function<void()> apply, undo;
        MemoryPoolAllocType single, array, typed;  // backends of new, new[], XAllocTyped
        Heap heap;                                 // of the blocks in an owner's heap
    };
    std::optional<RuntimeHeapScope> runtime;  // made in place: no block of its own
    std::atomic<bool> retireAsked{false}, retired{false};
    const Row rows[] = {
        {"nothing", [] {}, [] {}, kMemoryPrivateHeap, kMemoryPrivateHeap, kMemoryPrivateHeap, Heap::Same},
        {"runtime heap scope", [&] { runtime.emplace(); }, [&] { runtime.reset(); },
         kMemoryRuntime, kMemoryRuntime, kMemoryRuntime, Heap::Any},
        {"process heap pushed", [] { GetMemoryManager().PushMemoryType(Self(), kMemoryProcessHeap, nullptr); },
         [] { GetMemoryManager().PopMemoryType(Self(), -1); }, kMemoryProcessHeap, kMemoryProcessHeap,
         kMemoryProcessHeap, Heap::Any},
        {"another owner pushed", [&] { GetMemoryManager().PushMemoryType(Self(), kMemoryPrivateHeap, &other); },
         [] { GetMemoryManager().PopMemoryType(Self(), -1); }, kMemoryPrivateHeap, kMemoryPrivateHeap,
         kMemoryPrivateHeap, Heap::Other},
        {"thread heap set and pushed",
         [&] {
             GetMemoryManager().SetThreadHeap(Self(), &other);
             GetMemoryManager().PushMemoryType(Self(), kMemoryThreadHeap, nullptr);
         },
         [] {
             GetMemoryManager().PopMemoryType(Self(), -1);
             GetMemoryManager().SetThreadHeap(Self(), nullptr);
         },
         kMemoryThreadHeap, kMemoryThreadHeap, kMemoryThreadHeap, Heap::Other},
        {"bypass set", [] { SetThreadAllocBypass(Self(), 1); }, [] { SetThreadAllocBypass(Self(), 0); },
         kMemoryRuntime, kMemoryPrivateHeap, kMemoryPrivateHeap, Heap::Same},
        {"the private heap fails", [] { SetAllocFailureMaskForTest(1u << (kMemoryPrivateHeap + 1)); },
         [] { SetAllocFailureMaskForTest(0); }, kMemoryRuntime, kMemoryRuntime, kMemoryRuntime, Heap::Any},
        {"heap retired by another thread",
         [&] {
             retireAsked = true;
             retireAsked.notify_one();
             retired.wait(false);
         },
         [] { PrivateHeap::FlushThreadCache(); }, kMemoryPrivateHeap, kMemoryPrivateHeap, kMemoryPrivateHeap,
         Heap::Current},
    };
    // Started before any row, so that no block of the owner's heap is made
    // for it while the heap is in use (it would be released once the heap is
    // retired, when it no longer counts for the owner).
    std::thread retirer([&] {
        retireAsked.wait(false);
        owner.DestroyPrivateHeap();
        retired = true;
        retired.notify_one();
    });
    PrivateHeap* otherHeap = nullptr;
    {
        ScopedMemoryType scope(kMemoryPrivateHeap, &other);
        otherHeap = WarmUp();
    }
    for (const Row& r : rows) {
        // Nothing is checked inside the scope: the test's own messages would
        // take blocks of the owner's heap.
        ThreeBlocks made;
        PrivateHeap* warm;
        {
            ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
            warm = WarmUp();
            r.apply();
            made = MakeAndReleaseThree();
            r.undo();
        }
        EXPECT_NE(warm, otherHeap) << r.change;
        const MemoryPoolAllocType expected[3] = {r.single, r.array, r.typed};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(r.change) + ", block " + std::to_string(i));
            EXPECT_EQ(made.backends[i], expected[i]);
            EXPECT_EQ(made.sizes[i], 40u);
            if (expected[i] != kMemoryPrivateHeap && expected[i] != kMemoryThreadHeap) continue;
            if (r.heap == Heap::Same) {
                EXPECT_EQ(made.heaps[i], warm);
            } else if (r.heap == Heap::Current) {
                EXPECT_EQ(made.heapOwners[i], &owner);
            } else if (r.heap == Heap::Other) {
                EXPECT_EQ(made.heaps[i], otherHeap);
            }
        }
        EXPECT_EQ(owner.BlocksInUse(), 0) << r.change;
        EXPECT_EQ(other.BlocksInUse(), 0) << r.change;
    }
    retirer.join();
}

// Small blocks made in quick succession on one thread and released on two
// others, one of which makes and releases blocks of the same heap itself:
// the counters stay exact and the heap has every block back once the
// threads have ended.
TEST(MemoryManager, SmallBlocksReleasedOnOtherThreadsComeHome) {
    Owner owner;
    constexpr int kBlocks = 600;
    std::vector<void*> blocks(kBlocks);
    PrivateHeap* heap = nullptr;
    std::thread maker([&] {
        ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
        WarmUp();
        for (int i = 0; i < kBlocks; ++i) {
            const size_t size = static_cast<size_t>(1 + (i * 53) % 470);
            blocks[i] = new char[size];
            std::memset(blocks[i], i & 0x7F, size);
        }
        heap = HeapOf(blocks[0]);
    });
    maker.join();
    EXPECT_EQ(owner.BlocksInUse(), kBlocks);
    std::thread sameHeap([&] {
        ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
        WarmUp();
        for (int i = 0; i < kBlocks; i += 2) delete[] static_cast<char*>(blocks[i]);
        EXPECT_EQ(owner.BlocksInUse(), kBlocks / 2);
        WarmUp();  // the blocks it was given serve it again
    });
    sameHeap.join();
    std::thread noType([&] {
        for (int i = 1; i < kBlocks; i += 2) {
            EXPECT_EQ(static_cast<char*>(blocks[i])[0], i & 0x7F);
            delete[] static_cast<char*>(blocks[i]);
        }
    });
    noType.join();
    EXPECT_EQ(owner.BlocksInUse(), 0);
    EXPECT_EQ(owner.BytesInUse(), 0);
    EXPECT_EQ(owner.Allocations(), owner.Releases());
    EXPECT_EQ(owner.Allocations(), kBlocks + 3 * kWarmUpBlocks);
    EXPECT_EQ(heap->BlocksInUse(), 0u);
    EXPECT_EQ(heap->BytesInUse(), 0u);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// The replacement operators must leave the sanitizer its view of blocks,
// in the runtime heap as in a private heap.
TEST(GlobalNewDeathTest, SanitizerStillSeesBlockBounds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char* volatile p = new char[10];
            p[10] = 1;
            delete[] p;
        },
        "heap-buffer-overflow");
    EXPECT_DEATH(
        {
            char* volatile p = new char[10];
            delete[] p;
            p[0] = 1;
        },
        "heap-use-after-free");
    EXPECT_DEATH(
        {
            Owner owner;
            ScopedMemoryType scope(kMemoryPrivateHeap, &owner);
            char* volatile p = new char[24];
            p[24] = 1;
        },
        "heap-buffer-overflow");
}

}  // namespace
#endif
