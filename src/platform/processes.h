// Processes and threads as the operating system sees them: this process's
// id, thread count, processor time and memory peak, the processors of the
// machine, the calling thread's stack, and the start of another program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::platform {

// The id of this process.
uint32_t ProcessId();
// The threads of a process (the entries of its task list); 0 when the
// process is not there or cannot be read.
int32_t ProcessThreadCount(uint32_t processId);

// The processors online (at least 1).
int32_t OnlineProcessorCount();
// The threads of the whole machine ready to run or running right now (the
// system's current count behind its load average, this thread included);
// -1 when the system does not say.
int32_t RunnableThreadCount();
// The folder in which the system describes its processors, one cpuN folder
// with a topology folder each, and the list of processors online.
const char* ProcessorTopologyFolder();
// The processor clock in MHz as the system reports it (the first
// processor's); 0 when it does not.
double ProcessorClockMhz();

// Processor time of the whole machine since start-up, in clock ticks, by
// kind (the first line of the system's processor statistics).
struct ProcessorTimes {
    uint64_t user = 0, nice = 0, system = 0, idle = 0, ioWait = 0, irq = 0, softIrq = 0, steal = 0;
};
bool ReadProcessorTimes(ProcessorTimes* times);

// Processor time this process has spent in user mode, in seconds.
double ProcessUserCpuSeconds();
// The largest resident size this process has had, in bytes.
uint64_t PeakResidentBytes();
// The address space a process may use, in bytes; 0 when it is unlimited.
uint64_t AddressSpaceLimit();
// The address space this process uses now (its virtual size), in bytes; 0
// when the system does not say.
uint64_t AddressSpaceInUse();

// The lowest address and the size of the calling thread's stack; false
// when the system does not say.
bool CurrentThreadStack(uintptr_t* low, size_t* size);

// Starts program (looked up on the PATH) with the arguments and returns at
// once; the program is reaped aside when it ends. False when it cannot be
// started.
bool StartProgram(const char* program, const std::vector<std::string>& arguments);

}  // namespace tv::platform
