// The script editor's memory. Every buffer of an editor (its text, its line
// table, its word lists and their entries) is taken from and given back to
// one EditorBuffers, which counts what it handed out and took back:
//
//   AllocBuffer(bytes)         a zero-filled block from the runtime heap
//   FreeBuffer(block)          gives a block back (whatever store holds it)
//   ReallocBuffer(block, bytes) resizes a block through XRealloc, the
//                              reallocation routine that moves a block to
//                              another store when the runtime heap runs short
//
// The word lists grow one entry at a time through ReallocBuffer; the text
// and the line table are made anew on every change (an edit copies the
// text once, with its prefix, the inserted text and its suffix). A failed
// allocation throws std::bad_alloc, and the document stays as it was.
//
// BufferArray<T> is a growable run of trivially copyable T over these
// routines. Qt-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace editor {

class EditorBuffers {
public:
    EditorBuffers() = default;
    EditorBuffers(const EditorBuffers&) = delete;
    EditorBuffers& operator=(const EditorBuffers&) = delete;

    // A zero-filled block of bytes (at least one); counts one allocation.
    // Throws std::bad_alloc when there is no memory.
    void* AllocBuffer(size_t bytes);
    // Gives back a block of AllocBuffer or ReallocBuffer; counts one free.
    // Null does nothing and is not counted.
    void FreeBuffer(void* block);
    // The block resized to bytes (its contents kept up to the smaller size;
    // null takes a new block). Throws std::bad_alloc when no store can give
    // the memory; the block is then unchanged.
    void* ReallocBuffer(void* block, size_t bytes);

    int32_t AllocationCount() const { return allocations_; }
    int32_t FreeCount() const { return frees_; }
    // Blocks handed out and not given back.
    int32_t Outstanding() const { return allocations_ - frees_; }

private:
    int32_t allocations_ = 0;
    int32_t frees_ = 0;
};

// A run of T in one block of an editor's buffers: Append grows it by one
// element through ReallocBuffer, Assign makes it anew with AllocBuffer.
template <class T>
class BufferArray {
    static_assert(std::is_trivially_copyable_v<T>, "buffer elements are copied as bytes");

public:
    explicit BufferArray(EditorBuffers& buffers) : buffers_(&buffers) {}
    ~BufferArray() { Clear(); }
    BufferArray(const BufferArray&) = delete;
    BufferArray& operator=(const BufferArray&) = delete;
    BufferArray(BufferArray&& other) noexcept
        : buffers_(other.buffers_), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

    // A block of count zero-filled elements in place of the old one.
    void Assign(size_t count) {
        T* fresh = static_cast<T*>(buffers_->AllocBuffer(count * sizeof(T)));
        Clear();
        data_ = fresh;
        size_ = count;
    }
    // One more element at the end.
    void Append(const T& value) {
        data_ = static_cast<T*>(buffers_->ReallocBuffer(data_, (size_ + 1) * sizeof(T)));
        std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
        ++size_;
    }
    void Clear() {
        if (data_) buffers_->FreeBuffer(data_);
        data_ = nullptr;
        size_ = 0;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }

private:
    EditorBuffers* buffers_;
    T* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace editor
