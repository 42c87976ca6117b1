/*
 * Replaces a file's contents in one step and reads files whole. A write first follows symbolic
 * links to the real target, fills a temporary file beside it, flushes that to disk, renames it
 * over the target and then flushes the folder, so another process sees the old bytes or the new
 * ones but no mixture. Failures before the rename remove the temporary file; ones left by an
 * interrupted process are found again by their name pattern. The regular-file readers share one
 * loop with a size limit and a stop callback. Failures come back as false or an empty result, with
 * the reason in an optional string. Two process-wide test hooks, a failure switch and a descriptor
 * observer, act on the write path.
 */
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace tv::platform {

namespace {
std::atomic<bool> g_injectFailure{false};
std::mutex g_observerMutex;
// Guarded by g_observerMutex, both when it is replaced and while it runs.
std::function<void(int)> g_observer;

// The kernel's own limit on links followed in one path (MAXSYMLINKS).
constexpr int kMaxLinkHops = 40;

void SetError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
}

// Flushes a folder's entries (a rename is durable only then). Filesystems
// that cannot sync a folder say EINVAL; that is no failure of the save.
bool SyncFolder(const std::filesystem::path& dir, int* err) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    // errno is saved at once because close may overwrite it. A read-only filesystem (EROFS) is
    // tolerated like EINVAL.
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (rc != 0 && e != EINVAL && e != EROFS) {
        *err = e;
        return false;
    }
    return true;
}
}  // namespace

namespace {
// The write that raised the signal returns EFBIG on its own: nothing is
// left to do here.
void FileSizeLimitPassed(int) {}
}  // namespace

// The default action of SIGXFSZ ends the process. With a handler installed, a write past the file
// size limit fails with EFBIG instead, and WriteAtomic can clean up and report it. The handler is
// process-wide, so one call at start-up is enough.
void KeepFileSizeLimitAWriteError() {
    struct sigaction action {};
    action.sa_handler = &FileSizeLimitPassed;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

std::filesystem::path ResolveLinkTarget(const std::filesystem::path& path, std::string* error) {
    std::filesystem::path p = path;
    // Hop 0 examines the path itself, so a chain of 40 links still resolves; a longer chain or a
    // loop ends in ELOOP below.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        // A path that does not exist is returned as it stands, which lets a write create a new
        // file.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) {
            SetError(error, "cannot read the link " + p.string(), ec.value());
            return {};
        }
        // A relative target counts from the folder of the link: /a/link pointing to ../b/f becomes
        // /a/../b/f, then /b/f.
        p = target.is_absolute() ? target : (p.parent_path() / target).lexically_normal();
    }
    SetError(error, "cannot follow the links of " + path.string(), ELOOP);
    return {};
}

namespace {
// forcedMode < 0: keep the permissions of the file being replaced, or 0644.
bool WriteAtomic(const std::filesystem::path& requested, std::string_view bytes, int forcedMode, std::string* error) {
    // Writing through a link replaces the file it points to: renaming over
    // the link itself would turn it into a plain file.
    const std::filesystem::path path = ResolveLinkTarget(requested, error);
    if (path.empty()) return false;
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    // The temporary file must sit in the target's folder, since rename cannot cross filesystems.
    // For data.txt the pattern is .data.txt.tmpXXXXXX; RemoveStaleTemporaries matches this same
    // form, so change both together.
    std::string tempName = ".";
    tempName += path.filename().string();
    tempName += ".tmpXXXXXX";
    std::string templ = (dir / tempName).string();
    // mkostemp writes the chosen name back into templ, which the later unlink and rename calls
    // rely on.
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot create a temporary file in " + dir.string(), errno);
        return false;
    }
    {
        // The observer runs under the lock, before any byte is written. It must not set a new
        // observer itself, as the mutex is not recursive.
        std::lock_guard<std::mutex> lock(g_observerMutex);
        if (g_observer) g_observer(fd);
    }
    mode_t mode = 0644;
    if (forcedMode >= 0) {
        mode = static_cast<mode_t>(forcedMode) & 07777;
    } else {
        // Keep the permissions of the file being replaced, or the usual 0644.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    // mkostemp creates the file with mode 0600; fchmod sets the wanted bits without the umask
    // being applied.
    fchmod(fd, mode);

    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may take only part of the data: if 4 of 10 bytes go out, p moves on by 4 and the loop
    // continues with 6.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(templ.c_str());
            SetError(error, "cannot write " + path.string(), e);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file with missing contents.
    if (::fsync(fd) != 0 || g_injectFailure.load()) {
        int e = g_injectFailure.load() ? EIO : errno;
        ::close(fd);
        ::unlink(templ.c_str());
        SetError(error, "cannot write " + path.string(), e);
        return false;
    }
    // close can still report a delayed write error, so the target is not replaced until it
    // succeeds.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(templ.c_str());
        SetError(error, "cannot write " + path.string(), e);
        return false;
    }
    if (::rename(templ.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(templ.c_str());
        SetError(error, "cannot replace " + path.string(), e);
        return false;
    }
    // The new contents are already in place here and the temporary name is gone. A false result
    // from this step means only that the rename may not survive a crash.
    int e = 0;
    if (!SyncFolder(dir, &e)) {
        SetError(error, "cannot flush the folder " + dir.string(), e);
        return false;
    }
    return true;
}
}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    return WriteAtomic(path, bytes, -1, error);
}

bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                             std::string* error) {
    // Masking to the permission bits keeps the value from turning negative, which WriteAtomic
    // would take as "keep the present mode".
    return WriteAtomic(path, bytes, static_cast<int>(mode & 07777), error);
}

// Accepts whatever open and read accept, without a type check. If opening fails, bytes is
// untouched; if a read fails, it holds the part read so far.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// Outputs are reset first, so a caller can tell failures apart: missing is set for ENOENT only,
// errorNumber for failed system calls, tooLarge for a refused size. A stop or a file of the wrong
// type leaves all three clear.
bool ReadRegular(const std::filesystem::path& path, std::string& bytes, uint64_t maxBytes, uint64_t* tooLarge,
                 std::string* error, bool* missing, const std::function<bool()>& stopped, int* errorNumber) {
    if (missing) *missing = false;
    if (errorNumber) *errorNumber = 0;
    if (tooLarge) *tooLarge = 0;
    bytes.clear();
    // Opened without blocking: opening a FIFO for reading would otherwise
    // wait for a writer. The type is checked on what was opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (missing && errno == ENOENT) *missing = true;
        if (errorNumber) *errorNumber = errno;
        SetError(error, "cannot open " + path.string(), errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        if (errorNumber) *errorNumber = e;
        SetError(error, "cannot read " + path.string(), e);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path.string() + " is not a regular file";
        return false;
    }
    // Closes the descriptor itself, so callers must return its result straight away.
    auto refuseSize = [&](uint64_t size) {
        ::close(fd);
        bytes.clear();
        if (tooLarge) *tooLarge = size;
        if (error)
            *error = path.string() + " holds " + std::to_string(size) + " bytes, more than " + std::to_string(maxBytes);
        return false;
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return refuseSize(static_cast<uint64_t>(st.st_size));
    char buf[65536];
    for (;;) {
        // Asked before every chunk of at most 65536 bytes; an empty function means the read cannot
        // be stopped.
        if (stopped && stopped()) {
            ::close(fd);
            bytes.clear();
            if (error) *error = "stopped";
            return false;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            if (errorNumber) *errorNumber = e;
            SetError(error, "cannot read " + path.string(), e);
            return false;
        }
        if (n == 0) break;
        // The file may grow after fstat, so the limit is checked again per chunk. With a limit of
        // 100000, chunks of 65536 and 40000 are refused at 105536, which is the count so far and
        // not necessarily the full size.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) return refuseSize(bytes.size() + static_cast<size_t>(n));
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string* error, bool* missing,
                     const std::function<bool()>& stopped, int* errorNumber) {
    return ReadRegular(path, bytes, UINT64_MAX, nullptr, error, missing, stopped, errorNumber);
}

bool ReadRegularFileUpTo(const std::filesystem::path& path, std::string& bytes, uint64_t maxBytes, uint64_t* tooLarge,
                         std::string* error, bool* missing, int* errorNumber) {
    return ReadRegular(path, bytes, maxBytes, tooLarge, error, missing, {}, errorNumber);
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

// Returns how many files were removed. It must not run during a write of the same file, whose
// temporary file matches too and would be gone before its rename.
int RemoveStaleTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path target = ResolveLinkTarget(path);
    if (target.empty()) return 0;
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // The names mkostemp made for a write of this file: the prefix, then
    // six letters or digits.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".tmp";
    constexpr size_t kRandomChars = 6;
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For a.txt the prefix .a.txt.tmp has 10 characters, so only names of exactly 16 go on to
        // the character check.
        if (name.size() != prefix.size() + kRandomChars || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool random = true;
        for (size_t i = prefix.size(); i < name.size(); ++i) {
            const char c = name[i];
            random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        struct stat st {};
        // Only a plain file of ours: never a link, a folder or another's file.
        if (!random || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void SetAtomicWriteFailureForTesting(bool fail) { g_injectFailure.store(fail); }

void SetAtomicWriteObserverForTesting(std::function<void(int fd)> observer) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

}  // namespace tv::platform
