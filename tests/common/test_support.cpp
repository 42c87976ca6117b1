/*
 * Gives tests private folders, shell and file helpers, threads with a chosen stack size, memory
 * limits and repeatable seeds. IsolatedFolders and TempDir own a folder that goes with them, and
 * AddressSpaceLimit puts the old soft limit back, so scope decides how long each lasts.
 * GeneratedTable runs its script through RunCommand, and FreshSeed hands its number to SeedOr.
 * Environment variables and the address-space limit belong to the whole process, so they also
 * reach its other threads and the children it starts.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tvtest {

namespace {
std::filesystem::path MakeTemp(const char* prefix) {
    // mkdtemp writes the final name over the six X's, so the template must be a writable string of
    // our own; that same string is then returned.
    std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}
}  // namespace

IsolatedFolders::IsolatedFolders() : root_(MakeTemp("tvtest-")) {
    std::filesystem::create_directories(configDir());
    std::filesystem::create_directories(dataDir());
    // The 1 replaces a value inherited from the caller's environment. Commands started later
    // through popen inherit these folders too.
    setenv("TERVALON_CONFIG_DIR", configDir().c_str(), 1);
    setenv("TERVALON_DATA_DIR", dataDir().c_str(), 1);
}

IsolatedFolders::~IsolatedFolders() {
    // With an error_code, remove_all reports failure there and not by a filesystem_error, which
    // must not leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

TempDir::TempDir() : path_(MakeTemp("tvtmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool TestScreen(std::string& name, int& width, int& height) {
    const char* asked = std::getenv("TV_TEST_SCREEN");
    name = asked && *asked ? asked : "1400x900";
    const size_t x = name.find('x');
    // "1400x900" splits at index 4 into 1400 and 900. atoi gives 0 where no digits lead, so "x900"
    // ends up with width 0 and is refused below.
    width = x == std::string::npos ? 0 : std::atoi(name.substr(0, x).c_str());
    height = x == std::string::npos ? 0 : std::atoi(name.substr(x + 1).c_str());
    if (width > 0 && height > 0) return true;
    std::fprintf(stderr, "TV_TEST_SCREEN must read WIDTHxHEIGHT, not %s\n", name.c_str());
    return false;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes: close, add an escaped one, open again. The
    // text it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string TvrunCommand(const std::string& tvrunPath, const std::filesystem::path& configDir,
                         const std::filesystem::path& dataDir, const std::string& arguments) {
    return "env TERVALON_CONFIG_DIR=" + ShellQuoted(configDir.string()) +
           " TERVALON_DATA_DIR=" + ShellQuoted(dataDir.string()) + " " + ShellQuoted(tvrunPath) + " --timeout " +
           std::to_string(kGenerousWait.count()) + " " + arguments;
}

std::string ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RunCommand(const std::string& cmd, bool* ok) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        if (ok) *ok = false;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = pclose(f);
    // A command ended by a signal counts as failed, just as one with a non-zero exit status.
    if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

std::string GeneratedTable(const std::string& script) {
    const char* src = std::getenv("TV_SOURCE_DIR");
    bool ok = false;
    std::string out = RunCommand("/usr/bin/python3 " + std::string(src ? src : ".") + "/" + script, &ok);
    if (!ok) ADD_FAILURE() << "the generator " << script << " failed";
    return out;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the clock, so even a limit of zero checks it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void NestedBlocks(size_t depth, std::string* opens, std::string* closes) {
    const std::string_view open = "if (1) {\n", close = "}\n";
    opens->clear();
    closes->clear();
    opens->reserve(depth * open.size());
    closes->reserve(depth * close.size());
    for (size_t i = 0; i < depth; ++i) {
        opens->append(open);
        closes->append(close);
    }
}

bool RunOnStackOfSize(size_t bytes, const std::function<void()>& body) {
    // A guard page below the stack: a thread that outgrows it ends the test
    // with a fault instead of writing over other memory.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Round up to whole pages, which mmap and mprotect work in: 10000 bytes with 4096-byte pages
    // become 12288.
    bytes = (bytes + page - 1) / page * page;
    void* block = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (block == MAP_FAILED) return false;
    // Stacks grow downwards here, so the guard is the lowest page and the usable stack starts one
    // page above it.
    void* stack = static_cast<char*>(block) + page;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    bool ran = mprotect(block, page, PROT_NONE) == 0 && pthread_attr_setstack(&attr, stack, bytes) == 0;
    pthread_t thread;
    auto trampoline = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // The thread gets only a pointer to body. The join below keeps both body and the stack in use
    // until it has ended; munmap must stay after it.
    ran = ran && pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)) == 0;
    if (ran) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(block, bytes + page);
    return ran;
}

AddressSpaceLimit::AddressSpaceLimit(uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    before_ = limit.rlim_cur;
    // Only the soft limit moves. The hard limit stays, so an unprivileged process can raise the
    // soft one again in the destructor.
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_AS, &limit) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit() {
    if (!set_) return;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = before_;
    setrlimit(RLIMIT_AS, &limit);
}

uint64_t SeedOr(uint64_t fallback) {
    const char* given = std::getenv("TV_TEST_SEED");
    // An empty variable counts as unset; a given seed is read as decimal, the form in which it is
    // printed.
    const uint64_t seed = given && *given ? std::strtoull(given, nullptr, 10) : fallback;
    std::printf("seed %llu (TV_TEST_SEED=%llu repeats it)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    return seed;
}

uint64_t FreshSeed() { return SeedOr(std::random_device{}()); }

}  // namespace tvtest
