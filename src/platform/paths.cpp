/*
 * Finds the folders the program uses and joins path names written with either separator. The
 * program and user data folders can be set from within the process, guarded by one mutex;
 * otherwise they come from the running executable, or from environment variables with a default
 * under the home folder. Nothing is cached, so a changed setting shows in the next call.
 */
#include "platform/paths.h"

#include <unistd.h>
#include <cstdlib>
#include <mutex>

namespace tv::platform {

namespace {
std::mutex g_overrideMutex;
std::filesystem::path g_programOverride;
std::filesystem::path g_dataOverride;

std::filesystem::path EnvPath(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset, so callers go on to their next choice.
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path HomeFolder() {
    std::filesystem::path home = EnvPath("HOME");
    return home.empty() ? std::filesystem::path("/tmp") : home;
}
}  // namespace

std::filesystem::path ProgramFolder() {
    {
        std::lock_guard<std::mutex> g(g_overrideMutex);
        if (!g_programOverride.empty()) return g_programOverride;
    }
    std::error_code ec;
    // The link names the executable itself, so the result does not depend on the folder the
    // program was started from.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

std::filesystem::path ProgramDataFolder() { return ProgramFolder() / "Data"; }

std::filesystem::path UserDataFolder() {
    {
        std::lock_guard<std::mutex> g(g_overrideMutex);
        if (!g_dataOverride.empty()) return g_dataOverride;
    }
    if (auto p = EnvPath("TERVALON_DATA_DIR"); !p.empty()) return p;
    if (auto p = EnvPath("XDG_DATA_HOME"); !p.empty()) return p / "Tervalon";
    return HomeFolder() / ".local" / "share" / "Tervalon";
}

std::filesystem::path ConfigFolder() {
    if (auto p = EnvPath("TERVALON_CONFIG_DIR"); !p.empty()) return p;
    if (auto p = EnvPath("XDG_CONFIG_HOME"); !p.empty()) return p / "tervalon";
    return HomeFolder() / ".config" / "tervalon";
}

std::filesystem::path JoinPath(const std::filesystem::path& base, std::string_view relative) {
    std::filesystem::path out = base;
    size_t i = 0;
    while (i < relative.size()) {
        size_t j = relative.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = relative.size();
        // Parts never contain a separator, which matters because /= with an absolute path would
        // replace the base. In "a//b" the empty part at i = 2 is skipped, leaving a and b.
        if (j > i) out /= std::string(relative.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string ToNativeSeparators(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

void SetProgramFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> g(g_overrideMutex);
    g_programOverride = folder;
}

void SetUserDataFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> g(g_overrideMutex);
    g_dataOverride = folder;
}

void SetProgramFolderForTesting(const std::filesystem::path& folder) { SetProgramFolder(folder); }

}  // namespace tv::platform
