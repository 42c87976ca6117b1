// What the power, root and logarithm kernels read besides the kernel
// object's option copies: the quick-calculation and threading options,
// taken from the options store at each call, and the memory figures the
// power's memory question is asked by.
#pragma once

#include <cstdint>

namespace tv::digits {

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
};
PowerOptions ReadPowerOptions();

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
