// A small stand-in for the platform registry: keys holding named values.
//
// Three roots, as the program uses them:
//  - CurrentUser: read-write, persisted as XML in ConfigFolder()/registry.xml
//    and saved atomically after every change;
//  - LocalMachine: read-only, loaded from the program's Data/registry.xml;
//  - ClassesRoot: read-only and empty (no file associations are kept here).
// Key paths and value names compare case-insensitively (ASCII), as on the
// system the program came from; "\" separates key names. An empty value
// name addresses the key's default value. String data are narrow bytes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tv::platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine };

// Value types with the numbers of the original system.
enum class RegType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

// Status codes with the numbers of the original system's error codes.
enum class RegStatus : int32_t {
    Ok = 0,
    NotFound = 2,
    AccessDenied = 5,
    InvalidData = 13,
    WriteFault = 29,
};

// The system message text for a status ("Access is denied." ...).
std::string RegStatusMessage(RegStatus status);

struct RegValue {
    RegType type = RegType::String;
    std::string data;  // string: the text bytes; dword: 4 bytes little-endian

    static RegValue FromString(std::string_view text, RegType t = RegType::String);
    static RegValue FromDword(uint32_t v);
    std::optional<uint32_t> AsDword() const;
};

class RegistryStore {
public:
    // The process-wide store; loads both files on first use.
    static RegistryStore& Instance();

    bool KeyExists(RegRoot root, std::string_view subKey) const;
    std::optional<RegValue> Query(RegRoot root, std::string_view subKey, std::string_view name) const;

    // Creates the key (and its parents) when missing. Read-only roots give AccessDenied.
    RegStatus CreateKey(RegRoot root, std::string_view subKey);
    RegStatus SetValue(RegRoot root, std::string_view subKey, std::string_view name, const RegValue& value);
    RegStatus DeleteValue(RegRoot root, std::string_view subKey, std::string_view name);

    // Convenience readers: nullopt when missing or of another type.
    std::optional<std::string> GetString(RegRoot root, std::string_view subKey, std::string_view name) const;
    std::optional<uint32_t> GetDword(RegRoot root, std::string_view subKey, std::string_view name) const;

    // Drops everything in memory and reads both files again (tests, and after
    // the folders change).
    void Reload();

    // Test hook: puts a value into the read-only machine root in memory only.
    void SetMachineValueForTesting(std::string_view subKey, std::string_view name, const RegValue& value);

private:
    RegistryStore();

    struct Key {
        std::string displayPath;
        // value name lower-cased -> (display name, value)
        std::map<std::string, std::pair<std::string, RegValue>> values;
    };
    using Tree = std::map<std::string, Key>;  // lower-cased normalised path -> key

    const Tree* TreeFor(RegRoot root) const;
    RegStatus SaveUserLocked();
    static void LoadFile(const std::string& path, Tree& tree);

    mutable std::mutex mutex_;
    Tree user_;
    Tree machine_;
    Tree classes_;
};

}  // namespace tv::platform
