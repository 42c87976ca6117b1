// Files and folders: existence and size tests, whole-file reading and
// writing with the program's error boxes, the program folder, the parts of a
// path, listing a folder's files. Sizes are 64-bit; paths are growable
// strings. Narrow paths are ANSI texts, converted to the file system's UTF-8.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/globfunctions.h"
#include "foundation/globfunctions_internal.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"

namespace {

constexpr char16_t kOpenErrorCaption[] = u"Error Opening file";
constexpr char16_t kFileNotFound[] = u"File not found";
constexpr char16_t kInvalidHandle[] = u"File not opened: invalid handle";
constexpr char16_t kNothingRead[] = u"File not opened: file no read";

void FileErrorBox(const char16_t* text) {
    tv::platform::ShowMessageBox(0, text, kOpenErrorCaption, tv::platform::mb::Ok | tv::platform::mb::IconError);
}

std::string WidePathToNative(const char16_t* path) { return tv::platform::Utf16ToUtf8(path); }

bool NativeExists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

uint64_t NativeSize(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

namespace tv::foundation {

std::string NativePath(const char* ansiPath) {
    if (ansiPath == nullptr || *ansiPath == '\0') return {};
    // In a UTF-8 code page the bytes are the file system's own, also when
    // they are not valid UTF-8.
    if (!HasNonAsciiChars(ansiPath) || AnsiCodePageInUse() == tv::platform::kCodePageUtf8) return ansiPath;
    auto wide = AnsiToWide(ansiPath);
    return wide ? tv::platform::Utf16ToUtf8(*wide) : std::string();
}

}  // namespace tv::foundation

using tv::foundation::NativePath;

bool FileExistsA(const char* path) { return NativeExists(NativePath(path)); }

bool FileExistsW(const char16_t* path) { return path != nullptr && NativeExists(WidePathToNative(path)); }

bool FileExistsStr(const std::u16string& path) { return FileExistsW(path.c_str()); }

uint64_t GetFileSizeA(const char* path) { return NativeSize(NativePath(path)); }

uint64_t GetFileSizeW(const char16_t* path) { return path ? NativeSize(WidePathToNative(path)) : 0; }

namespace {

// The common body of ReadWholeFile and ReadWholeFileSized; size is set only
// once the file is open.
std::optional<std::string> ReadWholeFileImpl(const char* path, uint64_t* size) {
    if (!FileExistsA(path)) {
        FileErrorBox(kFileNotFound);
        return std::nullopt;
    }
    const std::string native = NativePath(path);
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (f == nullptr) {
        FileErrorBox(kInvalidHandle);
        return std::nullopt;
    }
    const uint64_t expected = NativeSize(native);
    if (size) *size = expected;
    std::string data;
    size_t got = 0;
    if (expected > 0) {
        data.resize(static_cast<size_t>(expected));
        got = std::fread(data.data(), 1, data.size(), f);
        data.resize(got);
    }
    std::fclose(f);
    if (size) *size = got;
    if (got == 0) {
        FileErrorBox(kNothingRead);
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const char* path) { return ReadWholeFileImpl(path, nullptr); }

bool ReadWholeFileInPieces(const char* path, const std::function<void(std::string_view)>& take) {
    // A piece fits the first pages of the stack that every start-up touches.
    constexpr size_t kPieceBytes = 16384;
    if (!FileExistsA(path)) {
        FileErrorBox(kFileNotFound);
        return false;
    }
    const std::string native = NativePath(path);
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (f == nullptr) {
        FileErrorBox(kInvalidHandle);
        return false;
    }
    // No more than the size the file had when opened, as ReadWholeFile.
    uint64_t left = NativeSize(native);
    uint64_t got = 0;
    char piece[kPieceBytes];
    while (left > 0) {
        const size_t n = std::fread(piece, 1, left < kPieceBytes ? static_cast<size_t>(left) : kPieceBytes, f);
        if (n == 0) break;
        take(std::string_view(piece, n));
        got += n;
        left -= n;
    }
    std::fclose(f);
    if (got == 0) {
        FileErrorBox(kNothingRead);
        return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFileSized(const char* path, uint64_t& size) {
    return ReadWholeFileImpl(path, &size);
}

bool WriteWholeFile(const char* path, const void* data, uint64_t count) {
    const std::string native = NativePath(path);
    // What opening the file for writing would refuse: no name, a folder
    // that does not exist or may not be written, a folder in its place.
    const std::filesystem::path parent = std::filesystem::path(native).parent_path();
    const std::filesystem::path dir = parent.empty() ? std::filesystem::path(".") : parent;
    struct stat st {};
    const bool isFolder = ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (native.empty() || isFolder || ::access(dir.c_str(), W_OK | X_OK) != 0) {
        FileErrorBox(kInvalidHandle);
        return false;
    }
    if (count > 0 && data == nullptr) {
        FileErrorBox(kNothingRead);
        return false;
    }
    const std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(count));
    // The new contents replace the old file only once they are all on disk.
    if (!tv::platform::WriteFileAtomic(native, bytes) || count == 0) {
        FileErrorBox(kNothingRead);
        return false;
    }
    return true;
}

std::u16string GetAppFolder() {
    std::string folder = tv::platform::ProgramFolder().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return tv::platform::Utf8ToUtf16(folder);
}

std::string GetDirectoryPart(const char* path) {
    const std::string_view s(path);
    const size_t k = s.find_last_of("\\/");
    if (k == std::string_view::npos) return {};
    return std::string(s.substr(0, k + 1));
}

std::string GetFirstPathPart(const char* path) {
    const std::string_view s(path);
    return std::string(s.substr(0, s.find_first_of("\\/")));
}

namespace {

// The last element of a path, separators at the very end ignored.
template <typename Char>
std::basic_string_view<Char> LastElement(std::basic_string_view<Char> s, bool backslash, bool slash) {
    auto sep = [&](Char c) { return (backslash && c == Char('\\')) || (slash && c == Char('/')); };
    size_t end = s.size();
    while (end > 0 && sep(s[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !sep(s[start - 1])) --start;
    return s.substr(start, end - start);
}

template <typename Char>
std::optional<std::basic_string<Char>> ExtensionOf(std::basic_string_view<Char> path, bool slashes) {
    const auto element = LastElement(path, !slashes, true);
    const size_t dot = element.rfind(Char('.'));
    if (dot == std::basic_string_view<Char>::npos) return std::nullopt;
    // An element ending in its point gives what stands before that point.
    if (dot + 1 == element.size()) return std::basic_string<Char>(element.substr(0, dot));
    return std::basic_string<Char>(element.substr(dot + 1));
}

}  // namespace

std::string GetFileNamePart(const char* path) { return std::string(LastElement(std::string_view(path), true, true)); }

std::optional<std::string> GetFileExtension(const char* path, bool slashes) {
    return ExtensionOf(std::string_view(path), slashes);
}

std::optional<std::u16string> GetFileExtensionW(const char16_t* path, bool slashes) {
    return ExtensionOf(std::u16string_view(path), slashes);
}

std::u16string& GetFileExtensionStr(std::u16string& out, const std::u16string& path, bool slashes) {
    out = GetFileExtensionW(path.c_str(), slashes).value_or(std::u16string());
    return out;
}

namespace {

// Masks match as on the system the program came from: letter case is
// ignored, and "name.*" also matches a name without any point.
bool MaskMatches(const std::string& mask, const char* name) {
    if (::fnmatch(mask.c_str(), name, FNM_CASEFOLD) == 0) return true;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
        return ::fnmatch(mask.substr(0, mask.size() - 2).c_str(), name, FNM_CASEFOLD) == 0 &&
               std::strchr(name, '.') == nullptr;
    return false;
}

// A file-system name as an ANSI text (the reverse of NativePath).
std::string AnsiFromNative(const std::string& native) {
    bool ascii = true;
    for (char c : native) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || tv::foundation::AnsiCodePageInUse() == tv::platform::kCodePageUtf8) return native;
    return WideToAnsi(tv::platform::Utf8ToUtf16(native).c_str()).value_or(std::string());
}

std::string JoinNative(std::string base, const std::string& name) {
    if (!base.empty() && !IsSeparator(base.back())) base += '/';
    return base + name;
}

}  // namespace

std::vector<std::string> FindFiles(const char* folder, const char* mask, const char* subFolder) {
    std::vector<std::string> files;
    std::string base = NativePath(folder);
    if (tv::foundation::PassesPointerTest(subFolder) && *subFolder) base = JoinNative(base, NativePath(subFolder));
    const std::string nativeMask = NativePath(mask);
    DIR* dir = ::opendir(base.empty() ? "." : base.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!MaskMatches(nativeMask, entry->d_name)) continue;
        const std::string full = JoinNative(base, entry->d_name);
        // A path whose attributes cannot be read counts as a folder.
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        files.push_back(AnsiFromNative(full));
    }
    ::closedir(dir);
    return files;
}

std::vector<std::string> SplitPathParts(const char* text) {
    const std::string_view s(text);
    size_t k = s.find("\\\\");
    const size_t k2 = s.find("//");
    if (k == std::string_view::npos || (k2 != std::string_view::npos && k2 < k)) k = k2;
    if (k == std::string_view::npos) return {std::string(s), std::string()};
    return {std::string(s.substr(0, k)), std::string(s.substr(k + 2))};
}

std::u16string AddFilterExtension(const std::u16string& name, const char16_t* filter, int filterIndex) {
    if (filter == nullptr || filterIndex < 1) return name;
    // Pairs of description and pattern, each zero-terminated; the list ends
    // with an empty text.
    const char16_t* p = filter;
    std::u16string_view pattern;
    for (int pair = 1; pair <= filterIndex; ++pair) {
        const std::u16string_view description(p);
        if (description.empty()) return name;
        p += description.size() + 1;
        pattern = std::u16string_view(p);
        p += pattern.size() + 1;
    }
    if (pattern.empty()) return name;
    const std::u16string_view ext = pattern.substr(1);  // "*.tvnscr" -> ".tvnscr"
    const size_t dot = pattern.find(u'.');
    if (dot != std::u16string_view::npos && pattern.substr(dot + 1) == u"*") return name;
    if (name.size() >= ext.size() && std::u16string_view(name).substr(name.size() - ext.size()) == ext) return name;
    return name + std::u16string(ext);
}
