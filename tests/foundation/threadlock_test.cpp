// The multi-mode lock: exclusion in every mode between registered and
// unregistered threads, re-entrance, slot bookkeeping, fair hand-off order.
#include "foundation/threadlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// With 0 slots the lock is returned without Init, which is the state that BeforeInitNothingBlocks
// needs.
std::unique_ptr<ThreadLock> MakeLock(int32_t slots) {
    auto lock = std::make_unique<ThreadLock>();
    if (slots > 0) lock->Init(slots);
    return lock;
}

// Waits (generously bounded) for a condition that another thread brings about.
template <class Pred>
bool Eventually(Pred pred) {
    return tvtest::WaitFor(pred);
}

// The other thread is joined while this one is still between Lock and Unlock, so a lock that
// blocked would hang the test rather than fail it.
TEST(ThreadLock, BeforeInitNothingBlocks) {
    auto lock = MakeLock(0);
    EXPECT_EQ(lock->SlotCount(), 0);
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 9}) {
        lock->Lock(mode);
        std::atomic<bool> entered{false};
        std::thread other([&] {
            lock->Lock(mode);
            entered = true;
            lock->Unlock(mode);
        });
        other.join();
        EXPECT_TRUE(entered) << "mode " << mode;
        lock->Unlock(mode);
    }
}

// A thread that holds the lock keeps every other thread out, whether either
// of them has a slot or not (unregistered threads do not share slot 0).
class ExclusionTest : public ::testing::TestWithParam<std::tuple<int32_t, bool, bool>> {};

// The two flags decide whether each thread registers a slot. Registration comes before Lock and is
// cleared after Unlock, so that both calls find the thread in the same slot.
TEST_P(ExclusionTest, SecondThreadWaitsUntilRelease) {
    const auto [mode, firstRegistered, secondRegistered] = GetParam();
    auto lock = MakeLock(6);
    std::atomic<bool> firstHolds{false}, release{false}, secondEntered{false};
    std::thread first([&] {
        if (firstRegistered) lock->SetSlotThread(1, tv::platform::CurrentThreadId());
        lock->Lock(mode);
        firstHolds = true;
        while (!release) std::this_thread::sleep_for(1ms);
        lock->Unlock(mode);
        if (firstRegistered) lock->SetSlotThread(1, 0);
    });
    // The second thread may start only once the first holds the lock; otherwise it could get in
    // first and the check below would fail for no reason.
    ASSERT_TRUE(Eventually([&] { return firstHolds.load(); }));
    std::thread second([&] {
        if (secondRegistered) lock->SetSlotThread(2, tv::platform::CurrentThreadId());
        lock->Lock(mode);
        secondEntered = true;
        lock->Unlock(mode);
        if (secondRegistered) lock->SetSlotThread(2, 0);
    });
    // The pause gives the second thread a chance to enter wrongly. A slow start cannot fail the
    // check, since the first thread holds on until release is set.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(secondEntered) << "mode " << mode;
    release = true;
    first.join();
    second.join();
    EXPECT_TRUE(secondEntered);
}

// Five modes with two flags each way make 5 * 2 * 2 = 20 cases. LockSemaphore would not fit here:
// with 6 slots it lets a second holder in.
INSTANTIATE_TEST_SUITE_P(Modes, ExclusionTest,
                         ::testing::Combine(::testing::Values(LockMutex, LockFair, LockRecursive, LockFairHandOff,
                                                              LockCritical),
                                            ::testing::Bool(), ::testing::Bool()));

TEST(ThreadLock, CountersStayExactUnderContention) {
    for (int32_t mode : {LockMutex, LockFair, LockRecursive, LockCritical}) {
        auto lock = MakeLock(8);
        long counter = 0;  // deliberately not atomic: the lock must protect it
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                // Threads 0, 2 and 4 take slots 1, 3 and 5, while the odd ones stay unregistered,
                // so both kinds compete for the same lock.
                if (t % 2 == 0) lock->SetSlotThread(t + 1, tv::platform::CurrentThreadId());
                for (int i = 0; i < 2000; ++i) {
                    lock->Lock(mode);
                    lock->Lock(LockCritical);  // nested, any mode: only counts
                    ++counter;
                    lock->Unlock(LockCritical);
                    lock->Unlock(mode);
                }
                if (t % 2 == 0) lock->SetSlotThread(t + 1, 0);
            });
        }
        for (auto& th : threads) th.join();
        // Two threads adding at the same time could lose an increment, so a total below 12000
        // shows a gap in the exclusion.
        EXPECT_EQ(counter, 6 * 2000) << "mode " << mode;
    }
}

TEST(ThreadLock, NestedLockEntersOnceAndReleasesOnOuterUnlock) {
    auto lock = MakeLock(6);
    lock->SetSlotThread(0, tv::platform::CurrentThreadId());
    lock->Lock(LockCritical);
    lock->Lock(LockCritical);
    EXPECT_TRUE(lock->SlotHeld(0));
    // The recursion counts just the nested locks: after two Lock calls it is 1, not 2. The first
    // Unlock brings it to 0 with the lock still held, and the second one releases it.
    EXPECT_EQ(lock->SlotRecursion(0), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock->Lock(LockCritical);
        entered = true;
        lock->Unlock(LockCritical);
    });
    lock->Unlock(LockCritical);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered) << "the inner Unlock only uncounts";
    EXPECT_EQ(lock->SlotRecursion(0), 0);
    lock->Unlock(LockCritical);
    // The join shows that the outer Unlock let the waiting thread in. It must come before the
    // SlotHeld check and the unmatched Unlock calls, so that no other thread is using the lock
    // then.
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(lock->SlotHeld(0));
    // An Unlock without a Lock has no effect.
    lock->Unlock(LockCritical);
    lock->Unlock(LockMutex);
}

TEST(ThreadLock, NestedOtherModeDoesNotTakeItsObject) {
    // Holding mode 5 with a nested mode 0 leaves the mutex of mode 0 free.
    auto lock = MakeLock(6);
    lock->Lock(LockCritical);
    lock->Lock(LockMutex);
    std::atomic<bool> tookMutex{false};
    std::thread other([&] {
        lock->Lock(LockMutex);
        tookMutex = true;
        lock->Unlock(LockMutex);
    });
    // Joining while this thread is still inside both locks works only if the nested Lock left the
    // mutex alone; otherwise the other thread would wait forever.
    other.join();
    EXPECT_TRUE(tookMutex);
    lock->Unlock(LockMutex);
    lock->Unlock(LockCritical);
}

TEST(ThreadLock, SemaphoreAdmitsSlotCountHolders) {
    // The slot count is also the semaphore's count, so two of the three threads get in.
    auto lock = MakeLock(2);
    std::atomic<int> inside{0}, maxInside{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            lock->Lock(LockSemaphore);
            int now = ++inside;
            int seen = maxInside.load();
            // This keeps the highest number seen. A failed exchange reloads seen with the current
            // maximum, so the loop ends once now is stored or another thread has stored at least
            // as much.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            while (!release) std::this_thread::sleep_for(1ms);
            // The number goes down before Unlock. In the other order the third thread could enter
            // and count itself as 3 although only two hold the semaphore.
            --inside;
            lock->Unlock(LockSemaphore);
        });
    }
    ASSERT_TRUE(Eventually([&] { return inside.load() == 2; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(inside.load(), 2) << "the third thread waits for a count";
    release = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(maxInside.load(), 2);
}

// Slot 3 starts waiting first and slot 1 second, yet the expected order is 1, 3. So the slot
// number decides who is next, not the time of arrival.
TEST(ThreadLock, FairModeHandsOffToLowestWaitingSlot) {
    auto lock = MakeLock(6);
    lock->SetSlotThread(0, tv::platform::CurrentThreadId());
    lock->Lock(LockFair);
    EXPECT_EQ(lock->OwnerSlot(), 0);
    std::vector<int> order;
    // The list has its own mutex, so that recording the order does not rely on the lock being
    // tested.
    std::mutex orderMutex;
    auto waiter = [&](int slot) {
        lock->SetSlotThread(slot, tv::platform::CurrentThreadId());
        lock->Lock(LockFair);
        {
            std::lock_guard<std::mutex> g(orderMutex);
            order.push_back(slot);
        }
        std::this_thread::sleep_for(5ms);
        lock->Unlock(LockFair);
    };
    std::thread slot3(waiter, 3);
    // Waiting for the count to reach 1, and then 2, makes sure that both threads are queued before
    // the Unlock. Otherwise slot 3 could be served before slot 1 had arrived.
    ASSERT_TRUE(Eventually([&] { return lock->WaitingCount() == 1; }));
    std::thread slot1(waiter, 1);
    ASSERT_TRUE(Eventually([&] { return lock->WaitingCount() == 2; }));
    lock->Unlock(LockFair);
    slot3.join();
    slot1.join();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 3);
    // An owner slot of -1 means that no registered slot owns the lock; slot 0 is a valid owner, so
    // 0 could not say that.
    EXPECT_EQ(lock->OwnerSlot(), -1);
    EXPECT_EQ(lock->HolderCount(), 0);
}

TEST(ThreadLock, SlotLookup) {
    auto lock = MakeLock(6);
    EXPECT_EQ(lock->CurrentSlot(), -1);
    lock->SetSlotThread(4, 777);
    lock->SetSlotThread(2, 777);
    // The id stands in slots 4 and 2; the lowest slot wins, although slot 4 was set first.
    EXPECT_EQ(lock->FindSlot(777), 2);
    EXPECT_EQ(lock->GetSlotThread(4), 777u);
    EXPECT_EQ(lock->FindSlot(778), -1);
    // A slot beyond the slot count is still found, and the tables reach it.
    lock->SetSlotThread(40, tv::platform::CurrentThreadId());
    EXPECT_EQ(lock->CurrentSlot(), 40);
    lock->Lock(LockCritical);
    EXPECT_TRUE(lock->SlotHeld(40));
    lock->Unlock(LockCritical);
    // Slots beyond the room are ignored.
    lock->SetSlotThread(kMaxThreadSlots, 5);
    // Valid slots end at kMaxThreadSlots - 1. Reading one past that gives 0, the same answer as
    // for an empty slot.
    EXPECT_EQ(lock->GetSlotThread(kMaxThreadSlots), 0u);
}

TEST(ThreadLock, InitAndResizeKeepSlots) {
    auto lock = MakeLock(6);
    EXPECT_TRUE(lock->IsInitialized());
    EXPECT_GE(lock->LogicalProcessors(), 1);
    EXPECT_GE(lock->ProcessThreads(), 1);
    for (int32_t s = 0; s < 6; ++s) {
        EXPECT_EQ(lock->OwnerStackDepth(s), 0);
        for (int e = 0; e < 4; ++e) EXPECT_EQ(lock->OwnerStackEntry(s, e), 0u);
    }
    lock->SetSlotThread(1, 101);
    lock->SetSlotThread(5, 105);
    // Growing from 6 to 12 must carry over the registered ids, and the added slots start out empty
    // with 0.
    lock->ResizeSlots(12);
    EXPECT_EQ(lock->SlotCount(), 12);
    EXPECT_EQ(lock->GetSlotThread(1), 101u);
    EXPECT_EQ(lock->GetSlotThread(5), 105u);
    EXPECT_EQ(lock->GetSlotThread(11), 0u);
    lock->ResizeSlots(3);  // never shrinks
    EXPECT_EQ(lock->SlotCount(), 12);
}

// The outermost Lock pushes the thread id onto the slot's stack, and nested ones leave the depth
// at 1. Of the two Unlock calls the first lowers the count and the second pops the entry and sets
// it to 0.
TEST(ThreadLock, RecursiveModeKeepsOwnerStack) {
    auto lock = MakeLock(6);
    const uint32_t self = tv::platform::CurrentThreadId();
    lock->SetSlotThread(2, self);
    lock->Lock(LockRecursive);
    EXPECT_EQ(lock->OwnerStackDepth(2), 1);
    EXPECT_EQ(lock->OwnerStackEntry(2, 0), self);
    lock->Lock(LockRecursive);  // nested: only counts
    EXPECT_EQ(lock->OwnerStackDepth(2), 1);
    lock->Unlock(LockRecursive);
    lock->Unlock(LockRecursive);
    EXPECT_EQ(lock->OwnerStackDepth(2), 0);
    EXPECT_EQ(lock->OwnerStackEntry(2, 0), 0u);
}

TEST(ThreadLock, GlobalLocksAndRegistration) {
    EXPECT_EQ(&MainLock, &MainLock);
    // One call enters the id in all three global locks, so that a thread has the same slot number
    // in each.
    RegisterThreadSlot(3, 4242);
    EXPECT_EQ(MainLock.GetSlotThread(3), 4242u);
    EXPECT_EQ(ThreadLock2.GetSlotThread(3), 4242u);
    EXPECT_EQ(ThreadLock3.GetSlotThread(3), 4242u);
    // Id 0 frees the slot. The locks are global, so an id left here would be seen by later tests.
    RegisterThreadSlot(3, 0);
    EXPECT_EQ(MainLock.FindSlot(4242), -1);
    LockMainCritical();
    UnlockMainCritical();
}

TEST(ThreadLockDeathTest, FailedCreationEndsProgramWithMessage) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // plain fork, which matters when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failure switch is set inside the child, so it does not reach the other tests. The exit
    // code must be 3 and the text is looked for in the child's error output.
    EXPECT_EXIT(
        {
            ThreadLock::InjectInitFailureForTest(true);
            ThreadLock lock;
            lock.Init(4);
        },
        ::testing::ExitedWithCode(3), "Found error");
}

}  // namespace
