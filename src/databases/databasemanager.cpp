// DataBaseManager: the folder, the list of registered databases, opening,
// closing, adding, importing and deleting entries, and the passwords of
// description files.
#include "databases/databasemanager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "databases/blowfish.h"
#include "databases/dberrors.h"
#include "databases/dbnames.h"
#include "databases/dbtablehandle.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "settings/systemreasons.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace {

// The pointer is borrowed: whoever sets it keeps ownership and must put null or another manager
// here before destroying the old one. The atomic covers the pointer alone; the manager's own data
// is guarded by its mutex.
std::atomic<DataBaseManager*> g_manager{nullptr};

// The result is false in each case, so a bool method can give its reason and leave in one
// statement. Methods that return a pointer use it only to fill in the text, then return null
// themselves. A null error drops the reason.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The comparison is exact, with the dot and the case: "x.tvdml" matches ".tvdml" but "x.TVDML"
// does not. Only the last extension counts, so "a.b.tvdml" matches too.
bool HasExtension(const std::filesystem::path& p, const char* extension) { return p.extension().string() == extension; }

// A cell of an imported table from the value an external table gave:
// numbers, texts, date-times and extreme numbers; an empty slot for no
// value and for the objects a table of another kind cannot hold.
DBData ImportedCell(const tv::databases::DbValue& value) {
    using namespace tv::databases;
    // The listed types are the ones an import keeps. A type added to DbValue later falls to the
    // default and arrives as an empty slot until it is listed here.
    switch (TypeOf(value)) {
    case TypeBool:
    case TypeByte:
    case TypeShort:
    case TypeInt:
    case TypeInt64:
    case TypeDouble:
    case TypeString:
    case TypeLongString:
    case TypeDateTime:
    case TypeExtNumber: {
        DBData cell;
        // A value the cell refuses becomes an empty slot as well, so one bad value does not stop
        // the import of its table.
        if (cell.Set(value)) return cell;
        return DBData::EmptySlot();
    }
    default: return DBData::EmptySlot();
    }
}

}  // namespace

void SetAppDatabaseManager(DataBaseManager* manager) { g_manager.store(manager); }

DataBaseManager* AppDatabaseManager() { return g_manager.load(); }

// The cipher key is read once, here; a later change in the registry has no effect on this manager
// until SetCipherKey is called. With no key in the registry cipherKey_ stays empty, and both
// password methods then return nullopt.
DataBaseManager::DataBaseManager(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (auto key = CipherKeyFromRegistry()) cipherKey_ = std::move(*key);
}

DataBaseManager::~DataBaseManager() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Entries are shared, so a caller may still hold one after the manager is gone. Closing it and
    // clearing the back pointer leaves that caller a closed entry that no longer points at a
    // destroyed manager.
    for (auto& entry : entries_) {
        CloseDatabase(*entry);
        entry->manager_ = nullptr;
    }
}

std::filesystem::path DataBaseManager::DefaultFolder() { return tv::platform::UserDataFolder() / "databases"; }

// Only the path changes. TableFilePath and DescriptionPath use the new folder at once, while the
// two file lists still describe the old one until LoadList runs.
void DataBaseManager::SetFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    folder_ = folder;
}

bool DataBaseManager::StartUp(std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An empty path means that no folder was chosen. The default is stored in folder_ before
    // anything else, since the paths built later and the error text start from it.
    if (folder_.empty()) folder_ = DefaultFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // An error alone does not stop the start: it counts only when no directory stands at the path
    // afterwards.
    if (ec && !std::filesystem::is_directory(folder_))
        return Fail(error, DbReasonText(DbReason::CannotCreate, {folder_.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
    // The result is ignored on purpose: false only says that there are no description files, which
    // is normal for a new folder.
    LoadList();
    return true;
}

std::optional<std::string> DataBaseManager::CipherKeyFromRegistry() {
    auto& registry = tv::platform::RegistryStore::Instance();
    using tv::platform::RegRoot;
    // The order decides which key wins: the user's value hides the machine-wide one. An empty user
    // value counts as missing, so the search goes on to LocalMachine.
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        auto key = registry.GetString(root, tv::databases::kRegistryKey, tv::databases::kCipherKeyValue);
        if (key && !key->empty()) return key;
    }
    return std::nullopt;
}

void DataBaseManager::SetCipherKey(std::string key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    cipherKey_ = std::move(key);
}

// Entry name and file name are not the same text: "\sales" and "sales" both give the stem "sales"
// and so the same file. The name is not checked here; OpenDatabase and DeleteDatabase call
// IsValidEntryName before they use the path.
std::filesystem::path DataBaseManager::TableFilePath(std::string_view entryName) const {
    return folder_ / (std::string(tv::databases::FileStemOf(entryName)) + tv::databases::kTableFileExtension);
}

std::filesystem::path DataBaseManager::DescriptionPath(std::string_view entryName) const {
    return folder_ / (std::string(tv::databases::FileStemOf(entryName)) + tv::databases::kDescriptionExtension);
}

bool DataBaseManager::LoadList() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    dataFiles_.clear();
    descriptionFiles_.clear();
    skipped_.clear();
    // This is an index into skipped_ and must go back to zero whenever that list is cleared. An
    // old value beyond the new end would give TakeUntoldSkippedDescriptions an invalid range.
    skippedTold_ = 0;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends,
    // and the lists hold what was found up to then.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        // Kept apart from ec, because an entry whose type cannot be read would otherwise end the
        // walk over the whole folder.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            // A description that is no file (a FIFO, a folder) is said, not read.
            if (HasExtension(p, tv::databases::kDescriptionExtension))
                skipped_.push_back(SkippedDescription{p, DbReasonText(DbReason::NotRegularFile)});
            continue;
        }
        if (HasExtension(p, tv::databases::kTableFileExtension))
            dataFiles_.push_back(p);
        else if (HasExtension(p, tv::databases::kDescriptionExtension))
            descriptionFiles_.push_back(p);
    }
    // The order of a name-sorted folder listing, whatever the file system.
    std::sort(dataFiles_.begin(), dataFiles_.end());
    // This order is also the order in which entries are appended below, and so decides which of
    // two entries with the same name FindDatabase meets first.
    std::sort(descriptionFiles_.begin(), descriptionFiles_.end());
    if (descriptionFiles_.empty()) return false;
    for (const auto& path : descriptionFiles_) {
        std::string why;
        auto entry = ReadDescription(path, &why);
        // A description that cannot be read costs only its own entry; the file and the reason are
        // kept for the caller to show.
        if (!entry) {
            skipped_.push_back(SkippedDescription{path, why});
            continue;
        }
        entries_.push_back(std::move(entry));
    }
    // Two steps fill this list, the folder walk and then the reading of the files, so it is sorted
    // once both are done. Sorting later, after some items were told, would mix told and untold
    // ones around skippedTold_.
    std::sort(skipped_.begin(), skipped_.end(),
              [](const SkippedDescription& x, const SkippedDescription& y) { return x.file < y.file; });
    return true;
}

std::vector<std::filesystem::path> DataBaseManager::DataFiles() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A copy made under the lock lets the caller walk the list while another thread changes it.
    // The other list getters do the same.
    return dataFiles_;
}

std::vector<std::filesystem::path> DataBaseManager::DescriptionFiles() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return descriptionFiles_;
}

std::vector<std::string> DataBaseManager::SkippedFiles() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : skipped_) out.push_back(s.file.filename().string() + ": " + s.reason);
    return out;
}

std::optional<DataBaseManager::SkippedDescription> DataBaseManager::SkippedDescriptionOf(std::string_view name) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The stem is compared, so the name "sales" finds "sales.tvdml".
    for (const auto& s : skipped_)
        if (s.file.stem().string() == name) return s;
    return std::nullopt;
}

std::vector<DataBaseManager::SkippedDescription> DataBaseManager::TakeUntoldSkippedDescriptions() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Items before skippedTold_ were handed out already. With three skipped files the first call
    // returns all three and moves the mark to 3; the next call gets an empty range until LoadList
    // starts over.
    std::vector<SkippedDescription> untold(skipped_.begin() + static_cast<std::ptrdiff_t>(skippedTold_), skipped_.end());
    skippedTold_ = skipped_.size();
    return untold;
}

std::vector<std::shared_ptr<StreamData>> DataBaseManager::Entries() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return entries_;
}

// StreamData starts out as a linked entry, so the kind has to be set before OpenDatabase or
// CloseDatabase branches on it. The entry points to the manager but is not in entries_; only
// RegisterDatabase and LoadList put it there.
std::shared_ptr<StreamData> DataBaseManager::NewEntry(int32_t kind) {
    auto entry = std::make_shared<StreamData>();
    entry->kind = kind;
    entry->manager_ = this;
    return entry;
}

std::shared_ptr<StreamData> DataBaseManager::FindDatabase(std::string_view name, bool noOpen) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry->name != name) continue;
        // Without noOpen an internal entry that is open already is loaded again from its file. A
        // caller that wants the tables as they stand in memory must pass noOpen. The reason of a
        // failed opening is not passed on, so null means either not found or not opened.
        return noOpen ? entry : OpenDatabase(entry);
    }
    return nullptr;
}

std::shared_ptr<StreamData> DataBaseManager::OpenDatabase(const std::shared_ptr<StreamData>& entry,
                                                          std::string* error) {
    if (!entry) return nullptr;
    // FindDatabase arrives here with the lock already held, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (entry->kind == StreamData::KindInternal) {
        // The name is about to become part of a path, so it is checked before TableFilePath uses
        // it.
        if (!tv::databases::IsValidEntryName(entry->name)) {
            Fail(error, DbReasonText(DbReason::NotValidNameQuoted, {"\"" + entry->name + "\""}));
            return nullptr;
        }
        const bool wasOpen = entry->database != nullptr;
        // A closed entry loads into a separate object that is attached only after Load succeeded,
        // so a failed first opening leaves the entry closed. A reload works on the attached object
        // and does not raise the serial, so values made for this opening stay valid.
        auto database = wasOpen ? entry->database : std::make_shared<InteriorDataBase>();
        // An open entry is loaded again: its tables are replaced by the file's.
        if (!database->Load(TableFilePath(entry->name), error)) return nullptr;
        if (!wasOpen) {
            entry->database = std::move(database);
            ++entry->openSerial_;
        }
        return entry;
    }
    if (entry->kind == StreamData::KindLinked) {
        if (entry->connection) return entry;
        // AddDatabase makes such an entry when it is asked for a link without settings.
        if (!entry->settings) {
            Fail(error, DbReasonText(DbReason::LinkedNoSettingsNamed, {entry->name}));
            return nullptr;
        }
        auto connection = tv::databases::ConnectExternal(*entry->settings, 1, error);
        if (!connection) return nullptr;
        entry->connection = std::move(connection);
        ++entry->openSerial_;
        return entry;
    }
    Fail(error, DbReasonText(DbReason::UnknownKind));
    return nullptr;
}

bool DataBaseManager::CloseDatabase(StreamData& entry) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (entry.kind == StreamData::KindLinked) {
        if (!entry.connection) return false;
        // The connection is dropped even when Disconnect fails: the result reports the failure,
        // but the entry counts as closed either way. Closing a linked entry that is not open gives
        // false, while for an internal one it gives true.
        const bool ok = entry.connection->Disconnect();
        entry.connection.reset();
        return ok;
    }
    if (entry.kind == StreamData::KindInternal) {
        if (entry.database) {
            // The database is held by a shared pointer, so the reset need not destroy it; Close is
            // therefore called first.
            entry.database->Close();
            entry.database.reset();
        }
        return true;
    }
    return false;
}

std::shared_ptr<StreamData> DataBaseManager::AddDatabase(int32_t kind, const DbConnectionSettings* settings,
                                                         std::string_view name, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With other kinds ruled out here, the code below may treat whatever is not linked as
    // internal.
    if (kind != StreamData::KindInternal && kind != StreamData::KindLinked) {
        Fail(error, DbReasonText(DbReason::UnknownKind));
        return nullptr;
    }
    if (!settings) {
        if (!tv::databases::IsValidDatabaseName(name)) {
            Fail(error, DbReasonText(DbReason::InvalidDatabaseName));
            return nullptr;
        }
        auto entry = NewEntry(kind);
        entry->name = std::string(name);
        if (kind == StreamData::KindInternal) {
            // This object serves only to make the file. The entry is returned closed, and
            // OpenDatabase loads the file when it is needed.
            InteriorDataBase database;
            if (!database.CreateFile(name, folder_, error)) return nullptr;
        }
        return entry;
    }
    // With settings the database must answer first; this connection serves
    // the addition only.
    auto connection = tv::databases::ConnectExternal(*settings, 1, error);
    if (!connection) return nullptr;
    if (kind == StreamData::KindLinked) {
        // The connection has shown that the settings work and is not handed on: the entry gets its
        // own copy of the settings and connects through OpenDatabase.
        connection->Disconnect();
        if (!tv::databases::IsValidDatabaseName(name)) {
            Fail(error, DbReasonText(DbReason::InvalidDatabaseName));
            return nullptr;
        }
        auto entry = NewEntry(kind);
        entry->settings = std::make_unique<DbConnectionSettings>(*settings);
        entry->name = std::string(name);
        return entry;
    }
    // An import ignores the name argument, since ImportDatabase builds the name from host and
    // database. The connection is ended whether or not an entry came back.
    auto entry = ImportDatabase(*settings, *connection, error);
    connection->Disconnect();
    return entry;
}

std::shared_ptr<StreamData> DataBaseManager::ImportDatabase(const DbConnectionSettings& settings,
                                                            DbConnection& connection, std::string* error) {
    std::string databaseName = tv::platform::FromWide(settings.database);
    // A spreadsheet's database is a file: its table file is named after the
    // file's name, not after the folders above it.
    if (settings.kind == tv::databases::kKindExcel)
        databaseName = std::filesystem::path(databaseName).filename().string();
    // For a reduced host "srv" and a database "sales" the stem is "srv_sales". It is checked
    // before any table is read, so a long import cannot end at a file name that is not allowed.
    const std::string stem = tv::databases::ReduceHost(tv::platform::FromWide(settings.host)) + "_" + databaseName;
    if (!tv::databases::IsValidImportStem(stem)) {
        Fail(error, DbReasonText(DbReason::NotTableFileName, {"\"" + stem + "\""}));
        return nullptr;
    }
    std::vector<std::u16string> tableNames;
    std::vector<int64_t> sizes;
    if (!connection.RefreshTables(&tableNames, &sizes)) {
        Fail(error, DbReasonText(DbReason::TablesNotListed));
        return nullptr;
    }
    auto database = std::make_shared<InteriorDataBase>();
    database->SetName(databaseName);
    for (const auto& tableName : tableNames) {
        auto source = connection.OpenTable(tableName);
        // A table that does not open is passed over, as is one with an unusable column count
        // below; the import goes on with the others.
        if (!source) continue;
        DataStructure table;
        table.SetName(tv::platform::FromWide(tableName));
        const int64_t columns = source->GetColumnCount();
        // The range must be checked before the cast: a count of -1 would turn into 4294967295
        // columns.
        if (columns < 0 || columns > tv::databases::kMaxColumnCount) continue;
        table.SetColumnCount(static_cast<uint32_t>(columns));
        for (uint32_t c = 0; c < columns; ++c) table.SetColumnName(c, source->GetColumnName(c));
        // The cursor of an empty table stands at its end at once.
        if (columns > 0 && source->MoveFirst() && !source->IsEnd()) {
            do {
                table.AddRow();
                // AddRow appends at the end, so the new row's index is the count less one: 0 for
                // the first row.
                const uint32_t row = table.GetRowCount() - 1;
                for (uint32_t c = 0; c < columns; ++c) {
                    DBData cell = ImportedCell(source->ReadValue(c));
                    if (!cell.IsEmptySlot()) table.SetCellAt(row, c, std::move(cell));
                }
            } while (source->MoveNext());
        }
        source->Close();
        database->AddTable(&table);
    }
    auto entry = NewEntry(StreamData::KindInternal);
    // The file carries the bare stem and the entry the stem after a backslash. Both must lead to
    // the same path through TableFilePath, or OpenDatabase would look for another file.
    entry->name = "\\" + stem;
    const std::filesystem::path path = folder_ / (stem + tv::databases::kTableFileExtension);
    // The file list grows only after a successful save. The imported tables are not attached to
    // the entry, which comes back closed and unregistered.
    if (!database->Save(path, error)) return nullptr;
    dataFiles_.push_back(path);
    return entry;
}

bool DataBaseManager::RegisterDatabase(const std::shared_ptr<StreamData>& entry, std::string* error) {
    if (!entry) return Fail(error, DbReasonText(DbReason::NoDatabase));
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The file is written first because it is what brings the entry back at the next start; an
    // entry listed without it would be lost then.
    if (!WriteDescription(*entry, error)) return false;
    entry->manager_ = this;
    entries_.push_back(entry);
    return true;
}

bool DataBaseManager::DeleteDatabase(std::string_view name, bool keepData, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->name == name; });
    if (it == entries_.end()) return Fail(error, DbReasonText(DbReason::NotRegisteredAs, {std::string(name)}));
    // This reference keeps the entry alive after it is erased from the list, when its name and
    // kind are still needed.
    std::shared_ptr<StreamData> entry = *it;
    if (!tv::databases::IsValidEntryName(entry->name)) return Fail(error, DbReasonText(DbReason::NoValidName));
    std::error_code ec;
    const std::filesystem::path description = DescriptionPath(entry->name);
    // Remove returns false without an error when the file is not there, so a description already
    // gone does not block unregistering. A real error returns before anything was closed or
    // erased.
    if (!std::filesystem::remove(description, ec) && ec)
        return Fail(error, DbReasonText(DbReason::CannotDelete, {description.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
    CloseDatabase(*entry);
    entries_.erase(it);
    entry->manager_ = nullptr;
    // From here on the entry is unregistered. If its table file cannot be removed the result is
    // false, with a reason of its own, but the entry does not come back.
    if (!keepData && entry->kind == StreamData::KindInternal) {
        const std::filesystem::path data = TableFilePath(entry->name);
        if (!std::filesystem::remove(data, ec) && ec)
            return Fail(error, DbReasonText(DbReason::UnregisteredNotDeleted,
                                     {data.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
        std::erase(dataFiles_, data);
    }
    std::erase(descriptionFiles_, description);
    return true;
}

std::optional<std::string> DataBaseManager::EncryptPassword(std::string_view text) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The key is tested before the text, so nullopt means a missing key even for an empty
    // password; with a key, an empty password stays empty.
    if (cipherKey_.empty()) return std::nullopt;
    if (text.empty()) return std::string();
    BlowfishCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(cipherKey_.data()), cipherKey_.size());
    // The cipher writes whole blocks of 8 bytes, so the buffer has the padded length: 5 characters
    // take 8 bytes and give 16 digits.
    std::string bytes(BlowfishCipher::PaddedLength(text.size()), '\0');
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<uint8_t*>(bytes.data()),
                   text.size());
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The bytes must be unsigned, since a negative char would index before the table. The byte
    // 0xA7 gives "A" and then "7".
    for (unsigned char b : bytes) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

std::optional<std::string> DataBaseManager::DecryptPassword(std::string_view hex) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (cipherKey_.empty()) return std::nullopt;
    if (hex.empty()) return std::string();
    // Only whole enciphered blocks were ever written: 16 digits each.
    if (hex.size() % 16 != 0) return std::nullopt;
    // Lower-case digits are accepted too, although EncryptPassword writes upper-case ones; -1
    // marks any other character.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The shift binds tighter than the or: "4A" gives 4 and 10, hence 64 + 10 = 74.
        bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    BlowfishCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(cipherKey_.data()), cipherKey_.size());
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    cipher.Decrypt(p, p, bytes.size());
    // The zero padding of the last block ends the text.
    const size_t end = bytes.find('\0');
    if (end != std::string::npos) bytes.resize(end);
    return bytes;
}
