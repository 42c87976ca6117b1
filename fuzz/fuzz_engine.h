// The engine start-up of the fuzz targets: the program's own start-up
// (StartEngine) with private config and data folders, so that no input can
// touch the user's options or registry.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "script/enginestartup.h"

namespace fuzz {

// The session's private folder (ends with '/'); made on first use.
inline const std::string& SessionFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tvfuzz-XXXXXX";
        const char* root = mkdtemp(pattern);
        if (!root) __builtin_trap();
        const std::string path = std::string(root) + "/";
        std::filesystem::create_directories(path + "config");
        std::filesystem::create_directories(path + "data");
        setenv("TERVALON_CONFIG_DIR", (path + "config").c_str(), 1);
        return path;
    }();
    return folder;
}

// Starts the engine once: trace log off, the English language files.
inline void StartFuzzEngine(EngineConfig config) {
    config.dataFolder = SessionFolder() + "data";
    config.trace = false;
    StartEngine(config);
}

}  // namespace fuzz
