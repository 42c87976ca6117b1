// What the power, root and logarithm kernels read besides the kernel
// object's option copies: the quick-calculation and threading options,
// taken from the options store at each call, and the memory figures the
// power's memory question is asked by.
#pragma once

#include <atomic>
#include <cstdint>

namespace tv::digits {

// The four flags of the library's test settings, which the performance test
// puts in force around its measurements: three quick flags (always set
// together) and the multi flag. They stand in for the quick options while
// the test runs, so that its configurations take the kernel paths they are
// named after whatever the user's options say.
struct PowerTestFlags {
    std::atomic<bool> quick[3] = {false, false, false};
    std::atomic<bool> multi{false};
};
PowerTestFlags& TestFlags();
// What each flag switches: quick[kTestSingleStep] allows the quick power as
// QuickCalc with QuickCalcDegree do; quick[kTestQuickPower] and
// quick[kTestQuickInPool] with the multi flag make each part of a split
// power a quick power (as QuickCalc_UseSingleInMulti does with the options).
inline constexpr int kTestQuickPower = 0;
inline constexpr int kTestSingleStep = 1;
inline constexpr int kTestQuickInPool = 2;

// Options of the power, root and logarithm kernels that are read from the
// options store at each call.
struct PowerOptions {
    int32_t NoIntegerDegreeExact = 0;
    bool QuickCalc = false;
    bool QuickCalcDegree = false;
    bool QuickCalcRadical = false;
    bool QuickCalc_UseSingleInMulti = false;
    bool QuickDegree = false;
    bool QuickRadical = false;
    int32_t AlternateRootIndex = 0;
    int32_t FastRootIndex = 0;
    int32_t RadicalThreadMethodType = 0;
    int32_t LogarifmThreadMethodType = 0;
    // The test flags as the power kernels read them (see PowerTestFlags).
    bool TestSingleStep = false;
    bool TestQuickInPool = false;
};
PowerOptions ReadPowerOptions();
// The quick power (base-100 digits of the exponent) may be used: both quick
// options on, or the test's single-step flag set.
bool QuickPowerAllowed(const PowerOptions& po);
// Each part of a split power is formed by the quick power where it applies.
bool QuickPowerInPoolParts(const PowerOptions& po);

// What the memory warning of the power kernel reads of the machine.
struct MemoryStatus {
    uint64_t peakWorkingSet = 0;  // the process's largest resident size so far
    uint64_t totalPhysical = 0;
    uint64_t totalVirtual = 0;  // the address space a process may use
};
// The machine's status, or what a probe installed by tests answers.
MemoryStatus ReadMemoryStatus();
using MemoryStatusProbe = MemoryStatus (*)();
void SetMemoryStatusProbe(MemoryStatusProbe probe);  // null: the system's
// Whether a power warns: the peak working set has reached the program's
// memory size; below 4 GB of physical memory UseMoreMemory also asks for
// the physical (and UseMoreVirtualMemory for the virtual) total to be
// reached; from 4 GB on UseMoreMemory never warns.
bool PowerMemoryWarning(const MemoryStatus& m, uint64_t programMemory, bool useMoreMemory, bool useMoreVirtual);

}  // namespace tv::digits
