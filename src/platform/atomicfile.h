// Saving files so that a failed or interrupted save never destroys the old
// file: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary file is renamed over the target; the folder is
// flushed after the rename so that the new name survives a crash too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tv::platform {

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
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string* error = nullptr,
                     bool* missing = nullptr, const std::function<bool()>& stopped = {});

// Test hook: when set, WriteFileAtomic fails after writing the temporary
// file and before the rename, as a full disk or a crash would.
void SetAtomicWriteFailureForTesting(bool fail);
// Test hook: called with the temporary file's descriptor once it is open
// (an empty function removes it).
void SetAtomicWriteObserverForTesting(std::function<void(int fd)> observer);

}  // namespace tv::platform
