// The program's global operators new and delete: every allocation of the
// program, of the C++ library and of the libraries it uses (Qt, libxml2)
// goes through the memory manager.
//
// Linked into executables only (the program and the test programs), never
// into a library. Under AddressSanitizer these definitions take the place
// of the sanitizer's own operators: the memory manager's runtime-heap and
// heap blocks are then separate malloc blocks, so the sanitizer still sees
// every block with its bounds and leaks; only its new/delete pairing check
// is lost. The aligned forms are left to the C++ library: they pair with
// each other and never meet these.
#include <cstddef>
#include <new>

#include "foundation/blockshortcut.h"
#include "foundation/cxallocator.h"
#include "platform/threads.h"

namespace {

// The full paths, past the calling thread's shortcut (blockshortcut.h),
// which the operators try first; out of line, so that the shortcut needs no
// registers saved.
[[gnu::noinline]] void* AllocateForNew(std::size_t size) {
    const int32_t pool = g_allocPool.load(std::memory_order_relaxed);
    if (pool != 0) return XAllocTypedFullPath(size, pool, g_allocPoolValue.load(std::memory_order_relaxed), false);
    return XAllocTypedFullPath(size, 0, 0, CallerAllocBypass() != 0);
}

[[gnu::noinline]] void* AllocateForNewArray(std::size_t size) {
    const int32_t pool = g_allocPool.load(std::memory_order_relaxed);
    if (pool != 0) return XAllocTypedFullPath(size, pool, g_allocPoolValue.load(std::memory_order_relaxed), false);
    return XAllocTypedFullPath(size, 0, 0, false);
}

// The shortcut stands for pool 0 and no bypass set anywhere.
inline void* FromShortcut(std::size_t size) {
    return g_allocPool.load(std::memory_order_relaxed) == 0 ? TakeShortcutBlock(size) : nullptr;
}

// A block goes back to the back end that made it, whatever the pool.
inline void Release(void* block) noexcept {
    if (!GiveShortcutBlock(block)) XFreeTypedFullPath(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = FromShortcut(size)) return p;
    return AllocateForNew(size);
}
void* operator new[](std::size_t size) {
    if (void* p = FromShortcut(size)) return p;
    return AllocateForNewArray(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateForNew(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateForNewArray(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
