// CErrorTryInfo: the trace log (execution report).
//
// When the option OutputErrors is on, call sites write lines of the form
// "Class: Method: step". Each thread appends to the buffer of its thread slot
// (a thread without a slot writes into slot 0); a writer thread joins the
// buffers in slot order every 100 ms, or at once when a buffer fills, and
// appends them to the numbered file <base folder>/<n>.dat. Stop writes what
// is still buffered before the writer ends.
//
// File form (one flush): for every slot in order, the slot's lines, then one
// empty line. A line is "h:m:s.ms text" in local time, numbers without
// leading zeros, ended by CR CR LF (the empty line is CR CR LF too).
//
// Cost: one short append under a mutex for the writing thread; all file work
// is on the writer thread. All buffer memory comes from the log's own
// private heap (allocation pool 5), whatever memory type the writing thread
// has chosen.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cxallocator.h"
#include "platform/threads.h"

// Container memory from the trace log's heap (pool 5). The lock is not
// taken: the allocator core is thread-safe, and the log allocates while
// holding its own mutex, which other threads take under MainLock.
template <class T>
class TraceHeapAllocator {
public:
    using value_type = T;
    TraceHeapAllocator() noexcept = default;
    template <class U>
    TraceHeapAllocator(const TraceHeapAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(XAllocTyped(n * sizeof(T), 5, 0, false));
    }
    void deallocate(T* p, size_t n) noexcept { XFreeTyped(p, 5, 0, false, n * sizeof(T)); }
    template <class U>
    bool operator==(const TraceHeapAllocator<U>&) const noexcept {
        return true;
    }
};

class CErrorTryInfo : public CXAllocator {
public:
    using TraceText = std::basic_string<char, std::char_traits<char>, TraceHeapAllocator<char>>;
    // Initial size of the private heap.
    static constexpr uint64_t kPrivateHeapSize = 471859200;
    // Capacity of one slot's buffer; a fuller buffer is flushed at once.
    static constexpr size_t kLineBufferCapacity = 16384;
    // Period of the writer's flushes.
    static constexpr uint32_t kFlushPeriodMs = 100;
    // Stack of the writer thread.
    static constexpr size_t kWriterStackSize = 209715200;
    // Thread slot of the writer itself.
    static constexpr int kWriterSlot = 4;

    // Marks the object as the owner of a private heap; the heap itself is
    // made by the first Start.
    CErrorTryInfo();
    ~CErrorTryInfo() override;
    // Sets the class pool of the class-scope operators.
    void SetPool(int pool) override;
    CErrorTryInfo(const CErrorTryInfo&) = delete;
    CErrorTryInfo& operator=(const CErrorTryInfo&) = delete;

    // Settings handed over by the options loader and the settings dialog.
    void SetEnabled(bool on);
    void SetBaseFolder(const std::filesystem::path& folder);
    void SetFileName(const std::filesystem::path& file);
    // Largest total size in bytes of all trace files (earlier ones and the
    // current one); 0 or less writes nothing.
    void SetSizeLimit(int64_t bytes);

    bool Enabled() const;
    std::filesystem::path BaseFolder() const;
    std::filesystem::path FileName() const;
    int64_t SizeLimit() const;
    // Bytes of the trace files found when the file name was chosen, plus what
    // this run has written since.
    int64_t TotalSize() const;

    // The first name base folder + n + ".dat" (n = 0, 1, ...) that does not
    // exist; the sizes of the existing ones become the earlier size. Empty
    // when no base folder is set.
    std::filesystem::path GetFreeFileName();

    // Chooses a fresh file name, makes slotCount buffers (at least 1) and
    // starts the writer. A running log is stopped (and flushed) first.
    bool Start(int slotCount);
    // Ends the writer after it has written every buffered line. Lines added
    // afterwards are dropped until the next Start.
    void Stop();
    bool Running() const;

    // Writes one line (ANSI text). Nothing when the log is off, over its
    // limit, not started, or text is empty.
    void AddLine(std::string_view text);
    // Writes first followed by second as one line.
    void AddLine2(std::string_view first, std::string_view second);
    // Replaces every "[%]" of format by first, then every "{%}" by second,
    // and writes the result.
    void AddFormattedLine(std::string_view format, std::string_view first, std::string_view second);
    // Traces the variable that a for statement's step formula changes:
    // "ScriptLibrary: Start: key for, change variable of cicle name=value".
    // valueOf gives the text of a variable's value (nullopt when there is
    // no such variable or it has no value).
    void AddLoopVariableLine(const std::string* formulaText,
                             const std::function<std::optional<std::string>(const std::string&)>& valueOf);

    // Which thread slot the calling thread writes to; -1 (no slot) writes to
    // slot 0. Without a resolver it is the thread's slot in MainLock; tests
    // install their own.
    using SlotResolver = int (*)();
    void SetSlotResolver(SlotResolver resolver);

    // Passwords in the text ("pwd=...", "password=...", up to ';') are
    // replaced by "***" so that no secret reaches the file.
    static std::string RedactSecrets(std::string_view text);

    // The time prefix of a line: hour:minute:second.millisecond, without
    // leading zeros.
    static std::string TimePrefix(int hour, int minute, int second, int millisecond);

private:
    void FormatLine(std::string_view text);
    void WriterThread();
    // Takes every buffer's text (lock held) and wakes threads waiting for room.
    TraceText TakeBuffersLocked(size_t* textBytes);
    bool AppendToFile(const TraceText& text);

    mutable std::mutex mutex_;
    std::condition_variable writerWake_;
    std::condition_variable roomFreed_;

    std::vector<TraceText, TraceHeapAllocator<TraceText>> buffers_;  // one per slot
    bool enabled_ = false;
    bool running_ = false;
    bool stop_ = false;
    bool flushRequested_ = false;
    std::filesystem::path baseFolder_;
    std::filesystem::path fileName_;
    int64_t earlierSize_ = 0;
    int64_t writtenSize_ = 0;
    int64_t sizeLimit_ = 0;
    SlotResolver slotResolver_ = nullptr;
    tv::platform::PlatformThread writer_;
    std::mutex startStopMutex_;  // serialises Start and Stop
};

// The program's one trace log. Its writer registers in thread slot 4 of the
// three locks while it runs.
extern CErrorTryInfo g_ErrorTryInfo;
