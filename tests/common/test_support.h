// Helpers shared by the test executables.
#pragma once

#include <filesystem>
#include <string>

namespace tvtest {

// Creates fresh temporary folders and points TERVALON_CONFIG_DIR and
// TERVALON_DATA_DIR at them for the life of the object; removes them after.
class IsolatedFolders {
public:
    IsolatedFolders();
    ~IsolatedFolders();
    IsolatedFolders(const IsolatedFolders&) = delete;
    IsolatedFolders& operator=(const IsolatedFolders&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configDir() const { return root_ / "config"; }
    std::filesystem::path dataDir() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
};

// A fresh temporary folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Runs a shell command and returns its standard output (for reference tools
// such as iconv, bc or python3). Sets ok=false when it exits non-zero.
std::string RunCommand(const std::string& cmd, bool* ok = nullptr);

}  // namespace tvtest
