// Memory pages from the operating system (see memorypages.h): mmap,
// mremap, munmap, madvise, mlock and the memory figures of sysconf and
// /proc/meminfo.
#include "platform/memorypages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace tv::platform {

namespace {

// A "Name: value kB" line of /proc/meminfo in bytes; 0 when it is missing.
uint64_t MemInfoBytes(const char* name) {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    char key[64];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "%63[^:]: %llu", key, &kb) == 2 && std::string_view(key) == name) {
            bytes = static_cast<uint64_t>(kb) * 1024u;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

}  // namespace

size_t PageSize() {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return page;
}

size_t HugePageSize() {
    static const size_t huge = static_cast<size_t>(MemInfoBytes("Hugepagesize"));
    return huge;
}

uint64_t PhysicalMemoryBytes() {
    static const uint64_t total = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        return pages > 0 ? static_cast<uint64_t>(pages) * PageSize() : uint64_t{0};
    }();
    return total;
}

uint64_t AvailableMemoryBytes() { return MemInfoBytes("MemAvailable"); }

void* MapPages(size_t bytes, bool reserveOnly, int* error) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserveOnly ? MAP_NORESERVE : 0);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) {
        if (error) *error = errno;
        return nullptr;
    }
    return p;
}

void* MapHugePages(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (p != MAP_FAILED) return p;
    p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void* RemapPages(void* pages, size_t oldBytes, size_t newBytes) {
    void* p = mremap(pages, oldBytes, newBytes, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

void PopulatePages(void* pages, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (pages && bytes) madvise(pages, bytes, MADV_POPULATE_WRITE);
#else
    (void)pages;
    (void)bytes;
#endif
}

void UnmapPages(void* pages, size_t bytes) {
    if (pages) munmap(pages, bytes);
}

void DiscardPages(void* pages, size_t bytes) {
    if (pages && bytes) madvise(pages, bytes, MADV_DONTNEED);
}

bool LockPages(void* pages, size_t bytes, int* error) {
    if (mlock(pages, bytes) == 0) return true;
    if (error) *error = errno;
    return false;
}

void UnlockPages(void* pages, size_t bytes) {
    if (pages) munlock(pages, bytes);
}

bool IsMappedAddress(const void* address) {
    const uintptr_t page = PageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) / page * page;
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(start), 1, &resident) == 0;
}

void KeepFreedHeapMemory() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapLimit));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepLimit));
    mallopt(M_ARENA_MAX, kHeapArenas);
}

void ReturnFreedHeapMemory() { malloc_trim(0); }

}  // namespace tv::platform
