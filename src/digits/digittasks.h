// Task records of the root and logarithm digit searches: what the digit
// routine of one position is given, and what it answers. The calculation
// pool builds them for its digit tasks; the kernels build them directly.
#pragma once

#include <cstdint>
#include <vector>

class ExtremNumber;
struct PoolThreadArgs;

// One digit of a root (DigitKernels::toRadical).
struct RootDigitTask {
    ExtremNumber* candidate = nullptr;  // the root so far; the digit is written into it
    const ExtremNumber* radicand = nullptr;
    const ExtremNumber* index = nullptr;
    ExtremNumber* power = nullptr;  // out: the candidate raised to the index (owned by the task's maker)
    // Sub-range tasks of up to 65536 values: per value 0 x smaller than its
    // power (or not tried), 1 equal, 2 greater.
    std::vector<uint8_t> comparisons;
    uint32_t position = 0;
    int32_t part = 0;  // 0 integer, 1 fraction
    PoolThreadArgs* record = nullptr;
    int32_t mode = 0;
    bool subRange = false;
    uint64_t low = 0, high = 0;
    uint64_t digit = 0;  // out
};

// One digit of a logarithm (DigitKernels::CalcLogarifmDigits).
struct LogDigitTask {
    ExtremNumber* candidate = nullptr;
    const ExtremNumber* argument = nullptr;
    const ExtremNumber* base = nullptr;
    uint32_t position = 0;
    bool fraction = false;
    PoolThreadArgs* record = nullptr;
    int32_t flags = 0;
    bool subRange = false;
    uint64_t start = 0, end = 0;
    std::vector<uint8_t> comparisons;  // as in RootDigitTask
    uint64_t digit = 0;                // out
};
