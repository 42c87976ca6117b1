// Shared by the fuzz targets of the settings readers: a private set of
// user folders (so that no input ever reads or writes the real
// ~/.config/tervalon or ~/.local/share/Tervalon) and a message-box service
// that answers at once and keeps nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/messaging.h"

namespace tvfuzz {

[[noreturn]] inline void Fail() { __builtin_trap(); }

class SilentBoxes : public tv::platform::MessageBoxService {
public:
    int Show(tv::platform::WindowId, const std::u16string&, const std::u16string&, uint32_t) override {
        return tv::platform::mb::IdOk;
    }
};

// Makes and points the user folders at a fresh temporary folder, installs
// the silent boxes; returns that folder. Call once, before anything reads
// the registry.
inline std::filesystem::path PrivateFolders(const char* name) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data");
    setenv("TERVALON_CONFIG_DIR", (root / "config").c_str(), 1);
    setenv("TERVALON_DATA_DIR", (root / "data").c_str(), 1);
    static SilentBoxes boxes;
    tv::platform::SetMessageBoxService(&boxes);
    return root;
}

}  // namespace tvfuzz
