// Helpers shared by the test executables.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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

// The output of a table generator of the source tree (a path below it, such
// as "tests/numbers/gen_overflow_table.py"), run by Debian's python3 from
// TV_SOURCE_DIR; a generator that fails fails the test that asked.
std::string GeneratedTable(const std::string& script);

// The screen of the window tests that run on a screen of a given size:
// TV_TEST_SCREEN ("1400x900" unless set) as its name and its width and
// height in pixels; false, with a word on standard error, when it does not
// read WIDTHxHEIGHT.
bool TestScreen(std::string& name, int& width, int& height);

// How long a test waits for something that must happen: generous, so that
// a loaded machine never fails a test, while a hang still ends the test.
inline constexpr std::chrono::seconds kGenerousWait{120};
inline constexpr int kGenerousWaitMs = static_cast<int>(std::chrono::milliseconds(kGenerousWait).count());

// The text as one word of the shell (in single quotes).
std::string ShellQuoted(const std::string& text);

// The shell command that runs tvrun, the headless runner of scripts, at
// tvrunPath with configDir and dataDir as its folders (a test's own, never
// the user's) and the given arguments (options, then the script). A run
// that hangs is ended after the generous wait (a --timeout among the
// arguments comes later and takes its place). Redirections and a leading
// "exec" are the caller's.
std::string TvrunCommand(const std::string& tvrunPath, const std::filesystem::path& configDir,
                         const std::filesystem::path& dataDir, const std::string& arguments);

// Runs what it was given when it goes, however the test's frame ends (an
// ASSERT that returns early included): a test undoes with it what it
// installed in the code under test (a hook, a sink, a held thread), so
// that nothing of it reaches a later test.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~AtScopeEnd() {
        if (undo_) undo_();
    }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> undo_;
};

// A gate that threads wait at until it is opened. Tests hold work at a
// known point with it (a hook that the code under test calls waits at the
// gate) instead of assuming how long the work takes.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool IsOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }
    // Blocks until the gate is open; false when limit passed first.
    bool Wait(std::chrono::milliseconds limit = kGenerousWait) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
};

// For a condition nothing announces (another thread's progress seen
// through a getter): checks it every millisecond until it holds; false when
// limit passed first.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kGenerousWait);

// Script text of `depth` nested blocks: in *opens the lines "if (1) {"
// that open them, outermost first, and in *closes the lines "}" that
// close them all.
void NestedBlocks(size_t depth, std::string* opens, std::string* closes);
// The depth of the blocks of a whole run in tvrun or the window, deeper than
// a level per block on a run's stack could go (800,000). A sanitized build
// runs such a script some forty times slower and gives a run far larger
// stacks: there the run checks the same walks for memory faults at 100,000
// blocks (the parse alone is taken deeper than its stack elsewhere).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kRunBlocksDepth = 100000;
#else
inline constexpr size_t kRunBlocksDepth = 800000;
#endif

// Runs body on a new thread whose stack is exactly `bytes` long (a stack
// of the test's own: the system cannot hand the thread a larger one it
// kept from an ended thread), and waits for it. False when the thread
// cannot be made.
bool RunOnStackOfSize(size_t bytes, const std::function<void()>& body);

// The seed of a test that draws random operands: TV_TEST_SEED where it is
// set (to repeat a run whose seed a failure printed, or to try a test over
// many seeds), else `fallback` (the test's own fixed seed). Printed, so that
// every failure can be repeated.
uint64_t SeedOr(uint64_t fallback);
// The same for a test that draws new operands on every run: TV_TEST_SEED,
// else a new seed from std::random_device.
uint64_t FreshSeed();

// A sanitizer's shadow memory does not live under an address-space limit:
// tests that set one skip themselves in sanitizer builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitsWork = false;
#else
inline constexpr bool kAddressSpaceLimitsWork = true;
#endif

// The process's address-space limit for a test (as "ulimit -v" sets it),
// put back as it was at the end.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t bytes);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Set() const { return set_; }

private:
    uint64_t before_ = 0;  // the soft limit before (RLIM_INFINITY: none)
    bool set_ = false;
};

}  // namespace tvtest
