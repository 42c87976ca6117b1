// Block reallocation strategies: growth keeps contents in every store,
// one-way escalation, per-block stores and the grid's copy rule.
#include "foundation/reallocstrategy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class ReallocTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetReallocFailureMaskForTest(0);
        ResetReallocRoutinesForTest();
    }
    void TearDown() override {
        SetReallocFailureMaskForTest(0);
        ResetReallocRoutinesForTest();
    }
};

// Grows an 8-byte-element array one element at a time, as the editor does,
// and checks every element after each call.
bool GrowAndCheck(void*& block, size_t& count, size_t steps) {
    for (size_t s = 0; s < steps; ++s) {
        void* grown = XRealloc(block, (count + 1) * 8);
        if (!grown) return false;
        block = grown;
        static_cast<uint64_t*>(block)[count] = 0xA5A5000000000000ull + count;
        ++count;
        for (size_t i = 0; i < count; ++i)
            if (static_cast<uint64_t*>(block)[i] != 0xA5A5000000000000ull + i) return false;
    }
    return true;
}

TEST_F(ReallocTest, StaysInRuntimeHeapWhileMemoryLasts) {
    void* block = std::malloc(8);
    static_cast<uint64_t*>(block)[0] = 0xA5A5000000000000ull;
    size_t count = 1;
    ASSERT_TRUE(GrowAndCheck(block, count, 500));
    EXPECT_EQ(XReallocState().strategy, 0);
    EXPECT_EQ(XReallocStoreOf(block), 0);
    XReallocFree(block);
}

TEST_F(ReallocTest, EscalatesThroughEveryStoreKeepingContents) {
    void* block = std::malloc(8);
    static_cast<uint64_t*>(block)[0] = 0xA5A5000000000000ull;
    size_t count = 1;
    ASSERT_TRUE(GrowAndCheck(block, count, 20));
    // A failed resize in the private heap (store 2) raises the strategy twice.
    const int expected[] = {1, 2, 4, 4, 5};
    for (int failed = 0; failed < 5; ++failed) {
        SetReallocFailureMaskForTest((2u << failed) - 1);  // stores 0..failed fail
        ASSERT_TRUE(GrowAndCheck(block, count, 30)) << "after store " << failed;
        EXPECT_EQ(XReallocState().strategy, expected[failed]);
        EXPECT_EQ(XReallocStoreOf(block), expected[failed]);
    }
    EXPECT_GT(XReallocState().largePageMinimum, 0u);
    EXPECT_GT(XReallocState().largePageAllocations, 0u);
    XReallocFree(block);
}

TEST_F(ReallocTest, EscalationIsOneWayAndPerRoutine) {
    SetReallocFailureMaskForTest(1);  // the runtime heap fails once
    void* a = XRealloc(nullptr, 64);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(XReallocState().strategy, 1);
    SetReallocFailureMaskForTest(0);
    // Another block starts in strategy 1 although the runtime heap works again.
    void* b = XRealloc(nullptr, 64);
    EXPECT_EQ(XReallocStoreOf(b), 1);
    // A block still in the runtime heap moves to the current store.
    void* c = std::malloc(16);
    std::memcpy(c, "sixteen bytes!!", 16);
    void* moved = XRealloc(c, 32);
    EXPECT_EQ(XReallocStoreOf(moved), 1);
    EXPECT_EQ(std::memcmp(moved, "sixteen bytes!!", 16), 0);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(static_cast<char*>(moved)[i], 0);
    // The grid's routine is untouched.
    EXPECT_EQ(XReallocRowsState().strategy, 0);
    XReallocFree(a);
    XReallocFree(b);
    XReallocFree(moved);
}

TEST_F(ReallocTest, FinalFailureGivesNull) {
    SetReallocFailureMaskForTest(0x3F);
    void* block = std::malloc(8);
    EXPECT_EQ(XRealloc(block, 100), nullptr);
    EXPECT_EQ(XReallocState().strategy, 5);
    SetReallocFailureMaskForTest(0);
    XReallocFree(block);  // the old block stayed valid
}

TEST_F(ReallocTest, PrivateHeapFailureSkipsAStore) {
    SetReallocFailureMaskForTest(0x3);  // runtime and process heaps fail
    void* block = XRealloc(nullptr, 40);
    EXPECT_EQ(XReallocStoreOf(block), 2);
    SetReallocFailureMaskForTest(0x7);  // now the private heap fails a resize
    void* grown = XRealloc(block, 80);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(XReallocState().strategy, 4) << "a failed private-heap resize raises twice";
    EXPECT_EQ(XReallocStoreOf(grown), 4);
    XReallocFree(grown);
}

TEST_F(ReallocTest, GridCopiesItsRowsOnAMove) {
    GridReallocState grid;
    void* rows = std::malloc(3 * kGridRowBytes);
    std::memset(rows, 0x77, 3 * kGridRowBytes);
    grid.rowCount = 2;  // only two rows are in use
    SetReallocFailureMaskForTest(0x1);
    void* grown = XReallocRows(&grid, rows, 4 * kGridRowBytes);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(XReallocRowsStoreOf(grown), 1);
    const auto* bytes = static_cast<unsigned char*>(grown);
    for (uint32_t i = 0; i < 2 * kGridRowBytes; ++i) ASSERT_EQ(bytes[i], 0x77);
    for (uint32_t i = 2 * kGridRowBytes; i < 4 * kGridRowBytes; ++i) ASSERT_EQ(bytes[i], 0);
    SetReallocFailureMaskForTest(0x3);
    grid.rowCount = 4;
    void* inHeap = XReallocRows(&grid, grown, 5 * kGridRowBytes);
    ASSERT_NE(inHeap, nullptr);
    EXPECT_EQ(XReallocRowsStoreOf(inHeap), 2);
    EXPECT_NE(grid.heap, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(inHeap)[0], 0x77);
    XReallocRowsFree(&grid, inHeap);
    ReleaseGridReallocState(&grid);
    EXPECT_EQ(grid.heap, nullptr);
}

}  // namespace
