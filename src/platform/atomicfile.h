// Saving files so that a failed or interrupted save never destroys the old
// file: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary file is renamed over the target; the folder is
// flushed after the rename so that the new name survives a crash too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::platform {

// A write that passes the process's file-size limit (ulimit -f) fails with
// EFBIG ("File too large") instead of ending the process: by default the
// system ends a process without a word with SIGXFSZ as its write passes the
// limit, every open tab and the temporary file of a save with it. Every
// writer of the program (saves through WriteFileAtomic, a script's files,
// the trace log, tvrun's output) then reports it as it reports a full
// disk, and a save leaves the old file as it was. The signal is caught by
// a handler that does nothing rather than ignored: a program this process
// starts (a browser) gets the system's default again. Called once at the
// start-up, before anything writes; calling it again changes nothing.
void KeepFileSizeLimitAWriteError();

// Writes bytes to path atomically. Returns false (and leaves any existing
// file untouched) on failure; error receives a readable reason.
// When path is a symbolic link (or a chain of them), the file it finally
// points to is replaced and the link stays a link; a link that points
// nowhere gets its target created. The temporary file is never inherited by
// a program started meanwhile (close-on-exec), and the replaced file keeps
// its permissions.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// As WriteFileAtomic, and the file gets exactly the permission bits mode
// (0600: readable and writable by its owner only), whether it is new or
// replaces an older file. The bits are set before any byte is written.
bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                             std::string* error = nullptr);

// The file a write of path replaces: path with every symbolic link on its
// last component followed (relative links are taken from the link's
// folder). path itself when it is no link or does not exist. Empty, with
// error set, for a loop of links.
std::filesystem::path ResolveLinkTarget(const std::filesystem::path& path, std::string* error = nullptr);

// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

// Reads a whole regular file (following links). A folder, a FIFO, a device
// or a socket is refused without being opened for reading, so that no read
// can block. False with a readable reason in error on any failure;
// missing (optional) is set when the file does not exist.
// stopped (optional) is asked between reads of 64 KiB; when it answers
// true the read ends as a failure with the reason "stopped".
// errorNumber (optional) gets the system's error number of the failure (0
// when there is none: not a regular file, stopped), for callers that say
// the reason in words of their own.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string* error = nullptr,
                     bool* missing = nullptr, const std::function<bool()>& stopped = {},
                     int* errorNumber = nullptr);

// As ReadRegularFile, for a file that is read whole into memory at start
// and may hold at most maxBytes: a larger one is refused before a byte of
// it is read (and one that grows past the bound meanwhile when it gets
// there), with tooLarge set to its size as it was seen.
bool ReadRegularFileUpTo(const std::filesystem::path& path, std::string& bytes, uint64_t maxBytes, uint64_t* tooLarge,
                         std::string* error = nullptr, bool* missing = nullptr, int* errorNumber = nullptr);

// What tells one version of a file from another: an atomic write renames a
// new file over the old one (a new inode), a write in place changes its
// size or its modification time.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file path names (links followed); nullopt when it
// cannot be read (a missing file).
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// Removes what interrupted atomic writes of path left: the temporary files
// ".<name>.tmpXXXXXX" beside the file a write of path replaces. Call it
// only while holding the update lock that every writer of path takes
// (FileUpdateLock), so that no write in progress owns one of them. Returns
// how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& path);

// Test hook: when set, WriteFileAtomic fails after writing the temporary
// file and before the rename, as a full disk or a crash would.
void SetAtomicWriteFailureForTesting(bool fail);
// Test hook: called with the temporary file's descriptor once it is open
// (an empty function removes it).
void SetAtomicWriteObserverForTesting(std::function<void(int fd)> observer);

}  // namespace tv::platform
