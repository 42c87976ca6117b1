#include "platform/atomicfile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::platform {

namespace {
std::atomic<bool> g_injectFailure{false};

void SetError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
}
}  // namespace

namespace {
// mode < 0: keep the permissions of the file being replaced, or 0644.
bool WriteAtomic(const std::filesystem::path& path, std::string_view bytes, int forcedMode, std::string* error) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string templ = (dir / ("." + path.filename().string() + ".tmpXXXXXX")).string();
    int fd = mkstemp(templ.data());
    if (fd < 0) {
        SetError(error, "cannot create a temporary file in " + dir.string(), errno);
        return false;
    }
    mode_t mode = 0644;
    if (forcedMode >= 0) {
        mode = static_cast<mode_t>(forcedMode) & 07777;
    } else {
        // Keep the permissions of the file being replaced, or the usual 0644.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    fchmod(fd, mode);

    const char* p = bytes.data();
    size_t left = bytes.size();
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
    if (::fsync(fd) != 0 || g_injectFailure.load()) {
        int e = g_injectFailure.load() ? EIO : errno;
        ::close(fd);
        ::unlink(templ.c_str());
        SetError(error, "cannot write " + path.string(), e);
        return false;
    }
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
    return true;
}
}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    return WriteAtomic(path, bytes, -1, error);
}

bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                             std::string* error) {
    return WriteAtomic(path, bytes, static_cast<int>(mode & 07777), error);
}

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

void SetAtomicWriteFailureForTesting(bool fail) { g_injectFailure.store(fail); }

}  // namespace tv::platform
