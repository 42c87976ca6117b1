// Saving files so that a failed or interrupted save never destroys the old
// file: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary file is renamed over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::platform {

// Writes bytes to path atomically. Returns false (and leaves any existing
// file untouched) on failure; error receives a readable reason.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     std::string* error = nullptr);

// As WriteFileAtomic, and the file gets exactly the permission bits mode
// (0600: readable and writable by its owner only), whether it is new or
// replaces an older file. The bits are set before any byte is written.
bool WriteFileAtomicWithMode(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                             std::string* error = nullptr);

// Reads a whole file. Returns false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

// Test hook: when set, WriteFileAtomic fails after writing the temporary
// file and before the rename, as a full disk or a crash would.
void SetAtomicWriteFailureForTesting(bool fail);

}  // namespace tv::platform
