#include "platform/settingsfiles.h"

#include <libxml/parser.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/atomicfile.h"

namespace tv::platform {

namespace {

// How many numbered ".bad" names are tried before giving up: a folder with
// a thousand damaged copies has a problem no further copy solves.
constexpr int kMaxAsideNames = 1000;
// How often a hidden lock is tried again after its file was removed by the
// holder before: each try follows another holder's release, so the bound
// only guards against a loop that never ends.
constexpr int kMaxLockAttempts = 10000;

std::mutex g_reportMutex;
DamagedFileReporter g_reporter;
std::vector<DamagedFile> g_pending;

std::string TrimLineEnd(const char* s) {
    std::string r = s ? s : "";
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
}

void KeepFirstFault(void* parserContext, xmlErrorPtr error) {
    auto* first = static_cast<XmlFault*>(static_cast<xmlParserCtxtPtr>(parserContext)->_private);
    if (!error || first->code != 0 || error->level < XML_ERR_ERROR) return;
    first->code = error->code;
    first->message = TrimLineEnd(error->message);
    first->line = error->line;
    first->column = error->int2;
}

// Renames without replacing an existing file (renameat2 RENAME_NOREPLACE,
// or a hard link and an unlink where the filesystem lacks it).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int* err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *err = errno;
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        *err = errno;
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        *err = errno;
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace

FileUpdateLock::FileUpdateLock(const std::filesystem::path& path, LockFileName name) {
    const std::filesystem::path lockPath = LockFilePath(path, name);
    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (name == LockFileName::Beside) return;
        // Only a lock on the file the name still names excludes others.
        struct stat held {}, named {};
        if (::fstat(fd_, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            removeOnRelease_ = lockPath;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
}

FileUpdateLock::~FileUpdateLock() {
    if (fd_ < 0) return;
    // Removed while still held: a waiter on it tries again on a new file.
    if (!removeOnRelease_.empty()) ::unlink(removeOnRelease_.c_str());
    // Closing the descriptor releases the lock.
    ::close(fd_);
}

std::filesystem::path FileUpdateLock::LockFilePath(const std::filesystem::path& path, LockFileName name) {
    std::string file = name == LockFileName::Hidden ? "." : "";
    file += path.filename().string();
    file += ".lock";
    return path.parent_path() / file;
}

std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path, std::string* error) {
    const std::filesystem::path target = ResolveLinkTarget(path, error);
    if (target.empty()) return std::nullopt;
    int err = 0;
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        std::filesystem::path aside = target;
        aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        if (RenameNoReplace(target, aside, &err)) return aside;
        if (err != EEXIST) break;
    }
    if (error) *error = "cannot move " + target.string() + " aside: " + std::strerror(err);
    return std::nullopt;
}

void SetDamagedFileReporter(DamagedFileReporter reporter) {
    std::vector<DamagedFile> waiting;
    {
        std::lock_guard<std::mutex> lock(g_reportMutex);
        g_reporter = std::move(reporter);
        if (g_reporter) waiting.swap(g_pending);
    }
    // Outside the lock: the reporter shows a message box and may report again.
    for (const DamagedFile& report : waiting) ReportDamagedFile(report);
}

void ReportDamagedFile(const DamagedFile& report) {
    DamagedFileReporter reporter;
    {
        std::lock_guard<std::mutex> lock(g_reportMutex);
        if (!g_reporter) {
            g_pending.push_back(report);
            return;
        }
        reporter = g_reporter;
    }
    reporter(report);
}

std::vector<DamagedFile> TakePendingDamagedFileReports() {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    std::vector<DamagedFile> out;
    out.swap(g_pending);
    return out;
}

_xmlDoc* ParseXmlMemory(std::string_view bytes, XmlFault* fault) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        if (fault) *fault = XmlFault{0, "file too large", 0, 0};
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (fault) *fault = XmlFault{0, "out of memory", 0, 0};
        return nullptr;
    }
    XmlFault first;
    ctxt->sax->serror = KeepFirstFault;
    ctxt->_private = &first;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc || !ctxt->wellFormed) {
        if (fault) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            if (first.code != 0)
                *fault = first;
            else if (e)
                *fault = XmlFault{e->code, TrimLineEnd(e->message), e->line, e->int2};
            else
                *fault = XmlFault{0, "not an XML document", 0, 0};
        }
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace tv::platform
