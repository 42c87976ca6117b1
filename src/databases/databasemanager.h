// DataBaseManager: the registry of named databases, and StreamData, one
// registered database.
//
// An entry is an internal database (kind 0, a table file in the databases
// folder) or a link to an external database (kind 1, reached through the
// external layer of externaldatabase.h). Each entry is described by one XML
// description file (".tvdml") in the same folder; at start-up the manager
// reads every description file and so rebuilds the registry. Passwords in
// description files are enciphered with Blowfish under the manager's cipher
// key, a registry value of the program (value "DbCipherKey" of the key
// "Software\Tervalon": the user's, else the machine-wide one shipped in
// Data/registry.xml).
//
// Every file the manager writes goes to a temporary file that replaces the
// old one only when it was written whole, readable by its owner only; a
// failed write keeps both the old file and the registration. Names that
// become file names are checked first (dbnames.h). Unregistering a linked
// database never drops the database or deletes a spreadsheet file.
//
// The manager is used from the window thread (dialogs) and the script
// worker (built-ins); its list is guarded by its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/externaldatabase.h"
#include "databases/interiordatabase.h"
#include "settings/xmldoc.h"

class DataBaseManager;
class DbTableHandle;

namespace tv::databases {
inline constexpr const char* kDescriptionExtension = ".tvdml";
// Largest description file read: a description holds a few short texts.
inline constexpr uint64_t kMaxDescriptionFileSize = 64 * 1024;
// Registry value of the cipher key (key "Software\Tervalon").
inline constexpr const char* kCipherKeyValue = "DbCipherKey";
inline constexpr const char* kRegistryKey = "Software\\Tervalon";
}  // namespace tv::databases

class StreamData : public std::enable_shared_from_this<StreamData> {
public:
    enum Kind : int32_t { KindInternal = 0, KindLinked = 1 };

    StreamData() = default;
    ~StreamData();
    StreamData(const StreamData&) = delete;
    StreamData& operator=(const StreamData&) = delete;

    int32_t kind = KindLinked;
    std::shared_ptr<InteriorDataBase> database;  // present while an internal entry is open
    std::unique_ptr<DbConnection> connection;    // present while a linked entry is open
    std::unique_ptr<DbConnectionSettings> settings;
    std::string name;  // ANSI; the base name of the entry's files
    bool isProtected = false;
    std::string password;       // the access password, in clear in memory only
    bool accessChange = false;  // the database dialogs may change the entry
    bool accessScript = false;  // scripts may open the entry

    // Open: a database or a connection is present.
    bool IsOpen() const;
    // Grows each time the entry is opened from closed; a script value made
    // for one opening is dead once the entry was closed.
    uint64_t OpenSerial() const { return openSerial_; }
    DataBaseManager* Manager() const { return manager_; }

    // --- Table operations (dispatch on the kind) ---------------------------
    // The first table of that name; null when none (error, when given,
    // receives the reason when there is one: a sheet that cannot be read).
    std::unique_ptr<DbTableHandle> OpenTable(std::string_view tableName, std::string* error = nullptr);
    // A new table of count columns named after the specifications; for an
    // internal database the types are not kept (each cell carries its own).
    // Null for no columns, a closed entry, or a failure (error, when given,
    // receives the reason when there is one).
    std::unique_ptr<DbTableHandle> CreateTable(std::string_view tableName, const std::vector<DbColumnSpec>& columns,
                                               std::string* error = nullptr);
    // Removes the first table of that name; false when none (error, when
    // given, receives the reason when there is one: what the server said).
    bool DeleteTable(std::string_view tableName, std::string* error = nullptr);
    // The number of tables, and the sum of their data sizes; 0 when closed.
    int64_t GetTableCount();
    int64_t GetDataSize();
    // Adds a copy of the handle's table: to an internal database, or through
    // a linked database's connection; false otherwise.
    bool AddTable(DbTableHandle& table);
    // Runs a table definition of the create-table dialog on a linked
    // database (its columns carry the dialog's type names); false for an
    // internal or closed entry and when the database refuses it (error,
    // when given, receives the reason when there is one).
    bool RunTableDefinition(std::u16string_view tableName, const std::vector<DbColumnSpec>& columns,
                            std::string* error = nullptr);
    // Writes the database to its file (opening a closed entry first), or
    // saves a linked entry's connection; false with the reason.
    bool Save(std::string* error = nullptr);

private:
    friend class DataBaseManager;
    DataBaseManager* manager_ = nullptr;
    uint64_t openSerial_ = 0;
};

class DataBaseManager {
public:
    // folder: the databases folder (not created here; see StartUp).
    explicit DataBaseManager(std::filesystem::path folder = {});
    ~DataBaseManager();
    DataBaseManager(const DataBaseManager&) = delete;
    DataBaseManager& operator=(const DataBaseManager&) = delete;

    // The databases folder of the program: "databases" in the user's
    // Tervalon data folder.
    static std::filesystem::path DefaultFolder();

    // Creates the folder when missing and loads the list. False (with a
    // reason) when the folder cannot be made.
    bool StartUp(std::string* error = nullptr);

    const std::filesystem::path& Folder() const { return folder_; }
    void SetFolder(const std::filesystem::path& folder);

    // Fills both file lists from the folder (sorted by name) and reads every
    // description file into an entry; a file that gives none is skipped.
    // False when there is no description file (the registry is then empty).
    bool LoadList();
    std::vector<std::filesystem::path> DataFiles() const;
    std::vector<std::filesystem::path> DescriptionFiles() const;
    // Reasons of the description files LoadList skipped ("file: reason").
    std::vector<std::string> SkippedFiles() const;
    // A description file LoadList skipped, and why.
    struct SkippedDescription {
        std::filesystem::path file;
        std::string reason;
    };
    // The skipped description of an entry of that name (the file named
    // after it); nullopt when no such file was skipped.
    std::optional<SkippedDescription> SkippedDescriptionOf(std::string_view name) const;
    // The skipped descriptions not told of yet, each given once (the
    // program says at start-up which were skipped).
    std::vector<SkippedDescription> TakeUntoldSkippedDescriptions();

    // The entries in registry order.
    std::vector<std::shared_ptr<StreamData>> Entries() const;

    // The first entry whose name equals name byte for byte; opened unless
    // noOpen (then null when it cannot be opened).
    std::shared_ptr<StreamData> FindDatabase(std::string_view name, bool noOpen);
    // Opens an entry: an internal one is (re)loaded from its table file, a
    // linked one connected unless it is connected already. Null (with a
    // reason) when it cannot be opened.
    std::shared_ptr<StreamData> OpenDatabase(const std::shared_ptr<StreamData>& entry, std::string* error = nullptr);
    // Closes the entry's database or connection; it stays registered.
    bool CloseDatabase(StreamData& entry);
    // A new entry (not in the list): an internal database whose empty table
    // file is made unless it exists; a link to the database of settings; or,
    // kind 0 with settings, an import of every table of that database into a
    // new table file. Null with a reason on failure; nothing is registered.
    std::shared_ptr<StreamData> AddDatabase(int32_t kind, const DbConnectionSettings* settings, std::string_view name,
                                            std::string* error = nullptr);
    // Writes the entry's description and appends it to the list; false (the
    // list unchanged) when the description cannot be written.
    bool RegisterDatabase(const std::shared_ptr<StreamData>& entry, std::string* error = nullptr);
    // Unregisters the first entry of that name: its description file goes;
    // unless keepData, an internal entry's table file goes too. A linked
    // database is never dropped. False when there is no such entry or a file
    // cannot be removed (a failed removal of the description changes
    // nothing).
    bool DeleteDatabase(std::string_view name, bool keepData, std::string* error = nullptr);

    // Description files (the XML document of the manager).
    bool WriteDescription(const StreamData& entry, std::string* error = nullptr);
    std::shared_ptr<StreamData> ReadDescription(const std::filesystem::path& path, std::string* error = nullptr);
    // The description's XML text of an entry (what WriteDescription writes).
    std::optional<std::string> DescriptionXml(const StreamData& entry, std::string* error = nullptr);
    // Reads description XML already in memory (the fuzz target).
    std::shared_ptr<StreamData> ParseDescription(std::string_view bytes, std::string* error = nullptr);

    // Passwords: uppercase hexadecimal of the enciphered text; nullopt when
    // no cipher key is set. Deciphering gives the text up to the first zero
    // byte; nullopt for text that is not whole enciphered blocks.
    std::optional<std::string> EncryptPassword(std::string_view text) const;
    std::optional<std::string> DecryptPassword(std::string_view hex) const;
    // The cipher key (from the registry at construction).
    void SetCipherKey(std::string key);
    const std::string& CipherKey() const { return cipherKey_; }
    static std::optional<std::string> CipherKeyFromRegistry();

    // Paths of an entry's files.
    std::filesystem::path TableFilePath(std::string_view entryName) const;
    std::filesystem::path DescriptionPath(std::string_view entryName) const;

    // The lock of the list and the entries (recursive).
    std::recursive_mutex& Mutex() const { return mutex_; }

private:
    std::shared_ptr<StreamData> NewEntry(int32_t kind);
    std::shared_ptr<StreamData> ImportDatabase(const DbConnectionSettings& settings, DbConnection& connection,
                                               std::string* error);

    mutable std::recursive_mutex mutex_;
    XmlDoc document_;
    std::string cipherKey_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> dataFiles_;
    std::vector<std::filesystem::path> descriptionFiles_;
    std::vector<SkippedDescription> skipped_;
    size_t skippedTold_ = 0;
    std::vector<std::shared_ptr<StreamData>> entries_;
};

// The application's manager; null until set.
void SetAppDatabaseManager(DataBaseManager* manager);
DataBaseManager* AppDatabaseManager();
