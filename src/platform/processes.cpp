// Processes and threads as the operating system sees them (see
// processes.h): getpid, /proc/<pid>/task, sysconf, /sys/devices/system/cpu,
// /proc/cpuinfo, /proc/stat, getrusage, getrlimit, pthread_getattr_np and
// posix_spawnp.
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program; StartProgram passes it on so that the child gets
// this process's environment.
extern char** environ;

namespace tv::platform {

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

int32_t ProcessThreadCount(uint32_t processId) {
    const std::string path = "/proc/" + std::to_string(processId) + "/task";
    DIR* dir = opendir(path.c_str());
    if (!dir) return 0;
    int32_t count = 0;
    // The task folder has one entry per thread, named by its number; the test leaves out "." and
    // "..".
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

int32_t OnlineProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here.
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t RunnableThreadCount() {
    // /proc/loadavg: three averages, then "running/total" and the last pid.
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return -1;
    double a = 0, b = 0, c = 0;
    int running = -1, total = 0;
    // The slash in the format matches the one in the file: "0.20 0.18 0.12 1/80 11206" gives
    // running 1 and total 80. Fewer than five conversions count as no answer.
    const int got = std::fscanf(f, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total);
    std::fclose(f);
    return got == 5 && running >= 0 ? running : -1;
}

const char* ProcessorTopologyFolder() { return "/sys/devices/system/cpu"; }

double ProcessorClockMhz() {
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return 0;
    char line[512];
    double mhz = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Only the first such line is used. From "cpu MHz : 2400.000" strtod reads what follows
        // the colon and skips the blank itself; a system without the line leaves 0.
        if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (colon) mhz = std::strtod(colon + 1, nullptr);
        break;
    }
    std::fclose(f);
    return mhz;
}

bool ReadProcessorTimes(ProcessorTimes* t) {
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return false;
    unsigned long long v[8] = {};
    const int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6], &v[7]);
    std::fclose(f);
    // The first four fields, up to idle, are required. Later ones that the system does not give
    // stay 0 from the initialisation.
    if (got < 4) return false;
    *t = ProcessorTimes{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    return true;
}

double ProcessUserCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

uint64_t PeakResidentBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;  // reported in KiB
}

uint64_t AddressSpaceLimit() {
    rlimit limit{};
    // The soft limit is the one in force. A failed query looks the same as no limit.
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t AddressSpaceInUse() {
    // The first field of statm is the virtual size in pages; read without
    // stdio, which would allocate.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (n <= 0) return 0;
    uint64_t pages = 0;
    // The buffer is not terminated, so n bounds the loop. "2560 700 ..." stops at the blank with
    // 2560 pages, which at 4096 bytes each makes 10485760.
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<uint64_t>(buffer[i] - '0');
    const long page = sysconf(_SC_PAGESIZE);
    return pages * static_cast<uint64_t>(page > 0 ? page : 4096);
}

bool CurrentThreadStack(uintptr_t* low, size_t* size) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    size_t bytes = 0;
    const int rc = pthread_attr_getstack(&attr, &address, &bytes);
    // pthread_getattr_np may allocate inside attr, so it is destroyed before rc is looked at. The
    // outputs are written only on success.
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    *low = reinterpret_cast<uintptr_t>(address);
    *size = bytes;
    return true;
}

bool StartProgram(const char* program, const std::vector<std::string>& arguments) {
    std::string name = program;
    // argv needs writable char pointers, so the texts are copied. The copies must not be resized
    // once their pointers are taken, and must live until the spawn has returned.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    argv.push_back(name.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself rather than setting errno.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The program may run as long as it likes; reap it aside.
    std::thread([pid] {
        int status = 0;
        // Without a wait the ended child would stay a zombie. A signal can interrupt the wait,
        // which is then repeated; another error ends it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

}  // namespace tv::platform
