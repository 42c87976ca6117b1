// What the settings pages ask of the machine: its physical memory (total
// and available now) and its processor cores. Tests replace the answers.
#pragma once

#include <cstdint>
#include <functional>

namespace tv::settings::ui {

struct MachineInfo {
    std::function<uint64_t()> totalPhysicalMemory;
    std::function<uint64_t()> availablePhysicalMemory;
    // Processor cores and logical processors.
    std::function<void(int32_t& cores, int32_t& logicalProcessors)> processorTopology;
};

// The answers in use (the real machine's until replaced).
MachineInfo& SettingsMachineInfo();
// Back to the real machine's answers.
void ResetSettingsMachineInfo();

}  // namespace tv::settings::ui
