// The trace log: per-slot line buffers, the writer thread and the numbered
// ".dat" files.
#include "foundation/errortryinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "foundation/cputiming.h"
#include "foundation/globfunctions.h"
#include "foundation/threadlock.h"
#include "foundation/threadstatus.h"
#include "platform/codepage.h"

// Collects timestamped text lines from many threads and appends them to a numbered file on one
// writer thread. The Add functions end in FormatLine, which redacts passwords and puts the line
// into the buffer of the caller's slot. WriterThread empties the buffers once per period, or
// earlier when a full one asks for it, and hands the text to AppendToFile. mutex_ guards the
// settings, buffers and flags, while startStopMutex_ serialises Start and Stop and is taken before
// mutex_. Lines are accepted only between Start and Stop.
CErrorTryInfo g_ErrorTryInfo;

namespace {

// Three bytes, used after each line and once more after each slot's buffer when the buffers are
// joined.
constexpr std::string_view kLineEnd = "\r\r\n";
// Trace files are readable and writable by their owner alone (they may
// hold secrets a script handles).
constexpr mode_t kTraceFileMode = 0600;

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded to lower case, so lowerKey must already be lower case or it can't match.
bool MatchesAt(std::string_view text, size_t pos, std::string_view lowerKey) {
    if (pos + lowerKey.size() > text.size()) return false;
    for (size_t i = 0; i < lowerKey.size(); ++i)
        if (Lower(text[pos + i]) != lowerKey[i]) return false;
    return true;
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder
// isn't expanded again. The placeholder must not be empty, since an empty one is found at each
// position and the loop would not end.
void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::u16string::npos) {
        text.replace(pos, what.size(), with);
        pos += with.size();
    }
}

}  // namespace

// Only the heap's settings are made here; Start creates the heap.
CErrorTryInfo::CErrorTryInfo() {
    SetPrivateHeapFlag(true);
    SetInitialHeapSize(kPrivateHeapSize);
}

CErrorTryInfo::~CErrorTryInfo() {
    // The writer must be joined first, because it still reads the buffers and locks mutex_ until
    // it ends.
    Stop();
    // The buffers go back to the heap before the heap goes.
    buffers_.clear();
    buffers_.shrink_to_fit();
}

// Sets the static class pool, so the change isn't limited to this object.
void CErrorTryInfo::SetPool(int pool) { s_classPool.store(pool, std::memory_order_relaxed); }

void CErrorTryInfo::SetEnabled(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    enabled_ = on;
}

void CErrorTryInfo::SetBaseFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> g(mutex_);
    baseFolder_ = folder;
}

// AppendToFile reads the name anew at each flush, so a change takes effect with the next one.
// Start replaces the name with a free numbered one, so a name set before Start doesn't last.
void CErrorTryInfo::SetFileName(const std::filesystem::path& file) {
    std::lock_guard<std::mutex> g(mutex_);
    fileName_ = file;
}

void CErrorTryInfo::SetSizeLimit(int64_t bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    sizeLimit_ = bytes;
}

bool CErrorTryInfo::Enabled() const {
    std::lock_guard<std::mutex> g(mutex_);
    return enabled_;
}

std::filesystem::path CErrorTryInfo::BaseFolder() const {
    std::lock_guard<std::mutex> g(mutex_);
    return baseFolder_;
}

std::filesystem::path CErrorTryInfo::FileName() const {
    std::lock_guard<std::mutex> g(mutex_);
    return fileName_;
}

int64_t CErrorTryInfo::SizeLimit() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sizeLimit_;
}

// The bytes found in lower-numbered files at the last Start plus those written since; text still
// in the buffers isn't counted.
int64_t CErrorTryInfo::TotalSize() const {
    std::lock_guard<std::mutex> g(mutex_);
    return earlierSize_ + writtenSize_;
}

bool CErrorTryInfo::Running() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
}

void CErrorTryInfo::SetSlotResolver(SlotResolver resolver) {
    std::lock_guard<std::mutex> g(mutex_);
    slotResolver_ = resolver;
}

// Tries 0.dat, 1.dat and so on until a name is unused, adding up the sizes passed on the way. With
// 0.dat of 100 bytes and 1.dat of 250, it returns 2.dat and earlierSize_ becomes 350. Without a
// base folder it returns an empty path and leaves the sizes alone. It locks mutex_ itself, so the
// caller must not hold it.
std::filesystem::path CErrorTryInfo::GetFreeFileName() {
    std::filesystem::path base = BaseFolder();
    if (base.empty()) return {};
    int64_t earlier = 0;
    std::filesystem::path name;
    for (uint64_t n = 0;; ++n) {
        name = base / (std::to_string(n) + ".dat");
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) break;
        uint64_t size = std::filesystem::file_size(name, ec);
        if (!ec) earlier += static_cast<int64_t>(size);
    }
    std::lock_guard<std::mutex> g(mutex_);
    earlierSize_ = earlier;
    writtenSize_ = 0;
    return name;
}

bool CErrorTryInfo::Start(int slotCount) {
    std::lock_guard<std::mutex> startStop(startStopMutex_);
    // A second Start ends the previous writer first. mutex_ is released before the join because
    // the writer needs it for its last flush.
    if (writer_.Joinable()) {
        std::unique_lock<std::mutex> lk(mutex_);
        stop_ = true;
        writerWake_.notify_all();
        lk.unlock();
        writer_.Join();
    }
    // Chosen after the join: the old writer's last flush then still goes to the old file, and its
    // bytes are counted before writtenSize_ is reset.
    std::filesystem::path file = GetFreeFileName();
    CreatePrivateHeap();  // false when it exists already
    SetTraceLogHeapOwner(this);
    {
        std::lock_guard<std::mutex> g(mutex_);
        fileName_ = file;
        // At least one buffer is made, because FormatLine falls back to slot 0.
        buffers_.assign(static_cast<size_t>(slotCount < 1 ? 1 : slotCount), TraceText());
        for (auto& b : buffers_) b.reserve(kLineBufferCapacity);
        stop_ = false;
        flushRequested_ = false;
        // Set before the thread starts, so lines can be buffered at once; a failed start takes it
        // back.
        running_ = true;
    }
    if (!writer_.Start([this] { WriterThread(); }, kWriterStackSize)) {
        std::lock_guard<std::mutex> g(mutex_);
        running_ = false;
        return false;
    }
    return true;
}

void CErrorTryInfo::Stop() {
    std::lock_guard<std::mutex> startStop(startStopMutex_);
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!writer_.Joinable()) return;
        // Set under mutex_ so that the writer can't miss the wake-up between testing stop_ and
        // going to sleep.
        stop_ = true;
        writerWake_.notify_all();
    }
    writer_.Join();
}

void CErrorTryInfo::AddLine(std::string_view text) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A limit of zero or less turns logging off. With a limit of 1000, 700 earlier bytes and
        // 300 written, the line is dropped.
        if (!enabled_ || sizeLimit_ <= 0 || earlierSize_ + writtenSize_ >= sizeLimit_) return;
    }
    if (text.empty()) return;
    // Called with mutex_ released, as FormatLine locks it again and std::mutex isn't recursive.
    FormatLine(text);
}

void CErrorTryInfo::AddLine2(std::string_view first, std::string_view second) {
    // Tested here as well as in AddLine, to spare the joining when the log is off.
    if (!Enabled()) return;
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first);
    joined.append(second);
    AddLine(joined);
}

void CErrorTryInfo::AddFormattedLine(std::string_view format, std::string_view first, std::string_view second) {
    if (!Enabled()) return;
    std::u16string text = tv::platform::ToWide(format);
    ReplaceAll(text, u"[%]", tv::platform::ToWide(first));
    ReplaceAll(text, u"{%}", tv::platform::ToWide(second));
    AddLine(tv::platform::FromWide(text));
}

// Logs the loop variable named in a formula, with its value from valueOf. "i=1" gives the name
// "i", and "==x=3" gives "x". A null or empty formula is read as "<empty>", which then serves as
// the name; a missing or empty value is logged as "<null>". valueOf runs even when the log is off.
void CErrorTryInfo::AddLoopVariableLine(const std::string* formulaText,
                                        const std::function<std::optional<std::string>(const std::string&)>& valueOf) {
    std::string formula = (formulaText && !formulaText->empty()) ? *formulaText : std::string("<empty>");
    // The name is the first run of characters that are not '=' (leading '='
    // are skipped), trimmed.
    size_t b = formula.find_first_not_of('=');
    std::string name;
    if (b != std::string::npos) {
        size_t e = formula.find('=', b);
        name = TrimText(formula.substr(b, e == std::string::npos ? std::string::npos : e - b).c_str());
    }
    std::optional<std::string> value;
    if (valueOf) value = valueOf(name);
    if (!value || value->empty()) value = "<null>";
    if (!Enabled()) return;
    AddFormattedLine("ScriptLibrary: Start: key for, change variable of cicle [%]={%}", name, *value);
}

// Numbers aren't padded: 9, 5, 3 and 7 give "9:5:3.7".
std::string CErrorTryInfo::TimePrefix(int hour, int minute, int second, int millisecond) {
    return std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
           std::to_string(millisecond);
}

// Replaces the value after a password key by three asterisks and keeps the key as it was spelt.
// "uid=a;Pwd=xyz;db=b" becomes "uid=a;Pwd=***;db=b".
std::string CErrorTryInfo::RedactSecrets(std::string_view text) {
    static constexpr std::string_view kKeys[] = {"password=", "pwd="};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // A key counts only at the start of a word, so "xpwd=" isn't taken for "pwd=".
        if (i == 0 || !IsWordChar(text[i - 1])) {
            for (std::string_view key : kKeys) {
                if (!MatchesAt(text, i, key)) continue;
                out.append(text.substr(i, key.size()));
                size_t v = i + key.size();
                size_t end;
                // A value in braces may contain semicolons, so it runs to the closing brace:
                // "pwd={a;b};x" becomes "pwd=***;x". Without a closing brace, or without a
                // semicolon for a plain value, the rest of the text is replaced.
                if (v < text.size() && text[v] == '{') {
                    end = text.find('}', v);
                    end = (end == std::string_view::npos) ? text.size() : end + 1;
                } else {
                    end = text.find(';', v);
                    if (end == std::string_view::npos) end = text.size();
                }
                out += "***";
                i = end;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

void CErrorTryInfo::FormatLine(std::string_view text) {
    SlotResolver resolver;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!running_) return;
        resolver = slotResolver_;
    }
    // The resolver is called without mutex_, so it can use this object's locking accessors without
    // a deadlock.
    int slot = resolver ? resolver() : MainLock.CurrentSlot();

    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    std::string prefix = TimePrefix(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    // Redaction happens before buffering, so neither the buffers nor the file receive the replaced
    // values.
    std::string body = RedactSecrets(text);
    TraceText line;
    line.reserve(prefix.size() + 1 + body.size() + kLineEnd.size());
    line.append(prefix).append(1, ' ').append(body).append(kLineEnd);

    std::unique_lock<std::mutex> lk(mutex_);
    // Tested again because the state may have changed while the line was being built without the
    // lock.
    if (!running_ || stop_) return;
    if (slot < 0 || static_cast<size_t>(slot) >= buffers_.size()) slot = 0;  // no slot: counts as slot 0
    // A full buffer is handed to the writer at once; the thread waits for
    // the room rather than losing or overrunning anything.
    while (running_ && !stop_ && !buffers_[slot].empty() && buffers_[slot].size() + line.size() > kLineBufferCapacity) {
        flushRequested_ = true;
        writerWake_.notify_all();
        roomFreed_.wait(lk);
    }
    // If stop_ is set but the writer hasn't yet made its last pass, the line is still added and
    // that pass writes it. Once running_ is false, nobody would collect it.
    if (!running_) return;
    buffers_[slot] += line;
}

// Empties the buffers into one text; mutex_ must be held. textBytes counts only buffered text, but
// a line end is added for each buffer, even an empty one: three buffers with 40 bytes in all give
// a textBytes of 40 and a text of 49 bytes.
CErrorTryInfo::TraceText CErrorTryInfo::TakeBuffersLocked(size_t* textBytes) {
    size_t total = 0;
    for (const auto& b : buffers_) total += b.size();
    *textBytes = total;
    TraceText joined;
    if (total > 0) {
        joined.reserve(total + buffers_.size() * kLineEnd.size());
        for (auto& b : buffers_) {
            joined += b;
            joined += kLineEnd;
            b.clear();
            // A single line longer than the capacity made this buffer grow;
            // give that memory back.
            if (b.capacity() > 2 * kLineBufferCapacity) {
                // clear() keeps the capacity, so the buffer is swapped with a new one of normal
                // size.
                TraceText fresh;
                fresh.reserve(kLineBufferCapacity);
                b.swap(fresh);
            }
        }
    }
    // Wakes all waiters, as threads of different slots share this condition; each then checks its
    // own buffer.
    roomFreed_.notify_all();
    return joined;
}

void CErrorTryInfo::WriterThread() {
    using Clock = std::chrono::steady_clock;
    RegisterThreadSlot(kWriterSlot, tv::platform::CurrentThreadId());
    SetCurrentThreadRunning(true);
    CpuThrottleStart();

    std::unique_lock<std::mutex> lk(mutex_);
    auto next = Clock::now() + std::chrono::milliseconds(kFlushPeriodMs);
    while (!stop_) {
        writerWake_.wait_until(lk, next, [this] { return stop_ || flushRequested_; });
        if (stop_) break;
        // Goes back to waiting if neither a request nor the end of the period is the cause.
        if (!flushRequested_ && Clock::now() < next) continue;
        flushRequested_ = false;
        next = Clock::now() + std::chrono::milliseconds(kFlushPeriodMs);
        size_t bytes = 0;
        TraceText text = TakeBuffersLocked(&bytes);
        // The count leaves out the added line ends, so an idle period writes nothing.
        if (bytes == 0) continue;
        // The file is written without mutex_, so other threads can go on logging; AppendToFile
        // also locks it itself.
        lk.unlock();
        AppendToFile(text);
        lk.lock();
    }
    // Stop: nothing more is accepted; what is buffered is written.
    running_ = false;
    size_t bytes = 0;
    TraceText text = TakeBuffersLocked(&bytes);
    lk.unlock();
    if (bytes > 0) AppendToFile(text);

    SetCurrentThreadRunning(false);
    RegisterThreadSlot(kWriterSlot, 0);
}

bool CErrorTryInfo::AppendToFile(const TraceText& text) {
    std::filesystem::path file = FileName();
    if (file.empty()) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // A log only grows: appending never touches what earlier flushes wrote.
    // It records script statements, which may hold passwords: only its
    // owner may read it, also when an older log was made readable to others.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kTraceFileMode);
    if (fd < 0) return false;
    struct stat st {};
    // The mode given to open applies only to a file it creates, so an existing one is corrected
    // here.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != kTraceFileMode) ::fchmod(fd, kTraceFileMode);
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    // write may take only part of the text, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    std::lock_guard<std::mutex> g(mutex_);
    // Counts what really reached the file, even after an error: if 600 of 1000 bytes were written,
    // 600 are added.
    writtenSize_ += static_cast<int64_t>(text.size() - left);
    return ok;
}
