// The machine as the settings pages see it (see machineinfo.h).
#include "settings/ui/machineinfo.h"

#include "foundation/sysinfo.h"

namespace tv::settings::ui {

namespace {

MachineInfo RealMachine() {
    MachineInfo info;
    info.totalPhysicalMemory = [] { return TotalPhysicalMemory(); };
    info.availablePhysicalMemory = [] { return AvailablePhysicalMemory(); };
    info.processorTopology = [](int32_t& cores, int32_t& logicalProcessors) {
        // The package count is asked for and dropped: the pages get the cores and logical
        // processors alone.
        int32_t packages = 1;
        GetProcessorTopology(packages, cores, logicalProcessors);
    };
    return info;
}

}  // namespace

MachineInfo& SettingsMachineInfo() {
    // Made by the first call and shared by all callers; the reference lets a test swap single
    // functions in place.
    static MachineInfo info = RealMachine();
    return info;
}

void ResetSettingsMachineInfo() { SettingsMachineInfo() = RealMachine(); }

}  // namespace tv::settings::ui
