// The script editor's memory (see editorbuffers.h).
#include "app/editor/editorbuffers.h"

#include <cstdlib>

#include "foundation/reallocstrategy.h"

namespace editor {

void* EditorBuffers::AllocBuffer(size_t bytes) {
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!block) throw std::bad_alloc();
    ++allocations_;
    return block;
}

void EditorBuffers::FreeBuffer(void* block) {
    if (!block) return;
    // A block that XRealloc moved lives in the store it chose; the routine
    // gives it back there (a block of AllocBuffer goes back to the heap).
    XReallocFree(block);
    ++frees_;
}

void* EditorBuffers::ReallocBuffer(void* block, size_t bytes) {
    if (!block) {
        // The first block of an array is a plain one; XRealloc grows it.
        return AllocBuffer(bytes);
    }
    void* moved = XRealloc(block, bytes == 0 ? 1 : bytes);
    if (!moved) throw std::bad_alloc();
    return moved;
}

}  // namespace editor
