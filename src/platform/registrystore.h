// A small stand-in for the platform registry: keys holding named values.
//
// Three roots, as the program uses them:
//  - CurrentUser: read-write, persisted as XML in ConfigFolder()/registry.xml
//    and saved atomically after every change. A change is made under the
//    file's update lock on the file as it is then (re-read), so that two
//    instances writing at once keep each other's values. A damaged file is
//    moved aside (registry.xml.bad) and reported, never overwritten; what
//    saves killed midway left (".registry.xml.tmp...") goes at the next
//    load or save, under the lock;
//  - LocalMachine: read-only, loaded from the program's Data/registry.xml;
//  - ClassesRoot: read-only and empty (no file associations are kept here).
// Key paths and value names compare case-insensitively (ASCII), as on the
// system the program came from; "\" separates key names. An empty value
// name addresses the key's default value. String data are narrow bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settingsfiles.h"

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
    // Counts the changes of the machine root (each load, each test value):
    // what is read from it may be kept while this stays the same.
    uint64_t MachineGeneration() const { return machineGeneration_.load(std::memory_order_acquire); }

    struct Key {
        std::string displayPath;
        // value name lower-cased -> (display name, value)
        std::map<std::string, std::pair<std::string, RegValue>> values;
    };
    using Tree = std::map<std::string, Key>;  // lower-cased normalised path -> key

    // The file form: parsing (false, with the fault, for bytes that are not
    // a well-formed document; elements of other names are skipped) and
    // writing. Public for the fuzz target and the tests.
    static bool ParseXml(std::string_view bytes, Tree& tree, XmlFault* fault = nullptr);
    static std::string ToXml(const Tree& tree);

private:
    RegistryStore();

    const Tree* TreeFor(RegRoot root) const;
    // Reads both files (mutex_ held). Damaged files go to reports, to be
    // said once mutex_ is released (the reporter reads the registry).
    void LoadLocked(std::vector<DamagedFile>& reports);
    // Reads the user's file into tree under its update lock (held by the
    // caller). A missing file leaves tree as it is; a damaged one (or one
    // past kMaxSettingsFileBytes, refused unread) is moved aside and added to
    // reports, and tree is left as it is. False when the
    // file must not be written over: it is there and cannot be read, or
    // damaged and could not be moved aside.
    bool ReadUserFileLocked(Tree& tree, std::vector<DamagedFile>& reports);
    // Re-reads the user's file under its lock, applies change and writes the
    // result; memory takes the result only when the write succeeded.
    RegStatus UpdateUser(const std::function<RegStatus(Tree&)>& change);

    mutable std::mutex mutex_;
    std::atomic<uint64_t> machineGeneration_{0};
    Tree user_;
    Tree machine_;
    Tree classes_;
    std::vector<DamagedFile> firstLoadReports_;
};

}  // namespace tv::platform
