// Settings files that never lose what they hold (options.xml, the user's
// registry.xml):
//  - a lock for a read-change-write of a file, shared by every process and
//    thread that writes it, so that two instances saving at once each keep
//    the other's change;
//  - moving a damaged file aside instead of overwriting it (and one too
//    large to be a settings file: it is refused unread);
//  - telling the user about a damaged file through one reporter, which the
//    settings layer installs with texts from the language files;
//  - parsing XML with the position of its first fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;

namespace tv::platform {

// An exclusive advisory lock (flock) for a read-change-write of path. It is
// taken on "<name>.lock" beside path, not on path itself: the atomic writer
// renames a new file over path, and a lock on the old file would no longer
// exclude anyone. Locks of separate objects exclude each other also inside
// one process. The constructor waits for the lock; when the lock file
// cannot be made (a folder that is not writable) the object holds nothing
// and the caller goes on unlocked: its write would fail there anyway.
//
// The hidden kind (".<name>.lock", for databases and the user's workbooks)
// leaves nothing behind: the holder removes the lock file as it lets go,
// and a waiter that got the lock of a file no longer under that name
// (removed meanwhile) tries again on the file the name now names.
enum class LockFileName { Beside, Hidden };

class FileUpdateLock {
public:
    explicit FileUpdateLock(const std::filesystem::path& path, LockFileName name = LockFileName::Beside);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    static std::filesystem::path LockFilePath(const std::filesystem::path& path,
                                              LockFileName name = LockFileName::Beside);

private:
    int fd_ = -1;
    std::filesystem::path removeOnRelease_;
};

// Moves a damaged file aside: to "<name>.bad", or the first free of
// "<name>.bad.2", "<name>.bad.3" ... (an older damaged copy is never
// replaced). A link is followed: the file it points to is renamed in its
// own folder and the link stays. The new path, or nullopt with error set.
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path, std::string* error = nullptr);

// The most a settings file (options.xml, registry.xml, recents.lst) or a
// language file may hold: each is read whole, at start. The largest the
// program writes holds some tens of kilobytes (options with ten thousand
// digits of pi); a file of hundreds of megabytes would hold the start for
// half a minute before the parser gave up on it.
inline constexpr uint64_t kMaxSettingsFileBytes = uint64_t{16} << 20;

enum class SettingsFileKind { Options, UserRegistry, MachineRegistry };

// A settings file that could not be read.
struct DamagedFile {
    SettingsFileKind kind = SettingsFileKind::Options;
    std::filesystem::path file;    // as the program names it (may be a link)
    std::filesystem::path keptAs;  // where its bytes are now; empty when they were not moved
    int line = 0;                  // first fault, 1-based; 0 when unknown
    int column = 0;
    std::string reason;              // the parser's or the system's words
    std::filesystem::path defaults;  // the file whose values serve instead; empty when none
    uint64_t size = 0;               // of a file refused unread for its size (kMaxSettingsFileBytes); else 0
};

using DamagedFileReporter = std::function<void(const DamagedFile&)>;

// Installs the reporter (nullptr removes it) and hands it at once every
// report that waited for one.
void SetDamagedFileReporter(DamagedFileReporter reporter);
// Hands the report to the installed reporter. Without one it waits: the
// registry is read before the language files that word the message are.
void ReportDamagedFile(const DamagedFile& report);
// The waiting reports, taken away (tests).
std::vector<DamagedFile> TakePendingDamagedFileReports();

// What the XML parser said about bytes it could not read.
struct XmlFault {
    int code = 0;         // libxml2 error code (0 when the bytes were not parsed at all)
    std::string message;  // reason text, without the trailing line break
    int line = 0;         // 1-based line of the fault, 0 when unknown
    int column = 0;       // 1-based column of the fault, 0 when unknown
};

// Parses bytes into a new document (free it with xmlFreeDoc). Null when
// they are not a well-formed document; fault (optional) then holds the
// first fault the parser met (later ones mostly follow from it). Network
// access, external entities and DTD loading are never used.
_xmlDoc* ParseXmlMemory(std::string_view bytes, XmlFault* fault);

}  // namespace tv::platform
