// InteriorDataBase: an internal database, a named set of tables kept in one
// table file (".tvfdb") in the databases folder.
//
// Table file: the database name (length code and ANSI bytes), the table
// count (code), then per table its record length (code) and its table
// record (datastructure.h). Tables and columns keep their names across a
// save and load through an optional names block after the last table:
//
//   "TVNB"  the 4 marker bytes
//   code    the length of what follows in the block
//   code    the table count (equal to the file's)
//   per table: code + bytes of its name, code of its column count (equal
//              to its record's), per column code + bytes of its name
//
// The block is written only when some table or column has a name, so files
// of nameless tables keep exactly the original layout, and files without
// the block read as before: tables and columns without names.
//
// Loading reads one record at a time, every length checked against the
// bytes the file still holds, so a damaged length can neither make the
// reader allocate more than the file's size nor read past a record. A load
// that fails leaves the database as it was; a save goes to a temporary file
// that replaces the old one only when it was written whole, and is readable
// by its owner only.
//
// Several programs may save one table file. A save holds the file's update
// lock (a hidden ".<name>.lock" beside it) while it reads, merges and
// writes, and removes the temporaries an interrupted save left there. When
// the file changed since this database was loaded or last saved, the save
// merges table by table: the file's tables stay as they are now, the
// tables this database changed replace their versions of the last load,
// the tables it added are appended, the tables it removed go. A table
// changed here and changed or removed there, removed here and changed
// there, or added on both sides under one name makes the save refuse with
// the reason, the file untouched: no change of either program is lost
// unseen, and no database gets two tables of one name. Afterwards the
// database holds what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "databases/datastructure.h"
#include "digits/extremnumber.h"
#include "platform/atomicfile.h"

namespace tv::databases {
// The extension of table files.
inline constexpr const char* kTableFileExtension = ".tvfdb";
// Largest table file read: every length in the file is a 32-bit quantity.
inline constexpr uint64_t kMaxTableFileSize = 0x7FFFFFFF;
// Marker of the names block after the last table.
inline constexpr char kNamesMarker[4] = {'T', 'V', 'N', 'B'};
}  // namespace tv::databases

class InteriorDataBase : public ExtraObjectClone {
public:
    InteriorDataBase() = default;
    InteriorDataBase(const InteriorDataBase&) = delete;
    InteriorDataBase& operator=(const InteriorDataBase&) = delete;
    ~InteriorDataBase() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = name; }
    const std::filesystem::path& Path() const { return path_; }
    void SetPath(const std::filesystem::path& path) { path_ = path; }

    // Sets the database's name; when the table file of that name does not
    // exist in folder, writes the empty table file there (the name and the
    // table count 0). An existing file is left untouched. False (with a
    // reason) when the file cannot be written.
    bool CreateFile(std::string_view name, const std::filesystem::path& folder, std::string* error = nullptr);
    // The bytes of the empty table file of a name.
    static std::string EmptyFileBytes(std::string_view name);

    // Reads a table file, replacing the tables; stores the path and the
    // name. False with a reason when the file cannot be read or is damaged;
    // the database is then unchanged. Loading never writes a file.
    bool Load(const std::filesystem::path& path, std::string* error = nullptr);
    // Reads a table file's bytes already in memory (the fuzz target).
    bool LoadBytes(const uint8_t* bytes, size_t size, std::string* error = nullptr);
    // Writes the whole database to path, else to the stored path. False
    // (the old file kept) when there is no path or the file cannot be
    // written. A row holding a value one of its tables refused is not
    // written (DataStructure::DropRefusedRows): the rest is, and the save
    // gives false with one reason per such value in SaveFailures.
    bool Save(const std::optional<std::filesystem::path>& path, std::string* error = nullptr);
    // After a Save that failed: one reason for each change that did not go
    // in (a row not written, then the reason the file was not written, if
    // it was not); empty when nothing but the file's write failed.
    const std::vector<std::string>& SaveFailures() const { return saveFailures_; }
    // The whole table file as bytes.
    std::string FileBytes() const;
    // Frees every table; true.
    bool Close();

    // Appends a copy of table owned by this database; the added table, or
    // null for no table.
    std::shared_ptr<DataStructure> AddTable(const DataStructure* table);
    // Removes and frees table index; false when index is not below the count.
    bool RemoveTable(uint32_t index);
    std::shared_ptr<DataStructure> GetTable(uint32_t index) const;
    // The first table whose name equals name byte for byte; null when none.
    std::shared_ptr<DataStructure> FindTable(std::string_view name) const;
    // The index of the first table of that name; -1 when none.
    int64_t FindTableIndex(std::string_view name) const;
    uint32_t GetTableCount() const { return static_cast<uint32_t>(tables_.size()); }
    // The sum of the data sizes of every table.
    int64_t GetDataSize() const;

    // The byte form: the table file's bytes.
    uint8_t* WriteBytes(int32_t* length) override;

private:
    class Reader;
    bool ReadFrom(Reader& reader, std::string* error);
    // Writes the tables as they are (merged with what another program
    // saved since): Save without the refused rows.
    bool Write(const std::optional<std::filesystem::path>& path, std::string* error);
    // The file's bytes of a name and tables; fingerprints (optional)
    // receives each table's.
    static std::string BytesOf(const std::string& name, const std::vector<std::shared_ptr<DataStructure>>& tables,
                               std::vector<uint64_t>* fingerprints);
    // The tables to write over a file that changed since base_ was read:
    // disk's, with this database's changes; and the tables of this database
    // that take the content another program saved (the table at that index)
    // once the file is written. False with the reason on a conflict.
    struct MergePlan {
        std::vector<std::shared_ptr<DataStructure>> tables;
        std::vector<std::pair<std::shared_ptr<DataStructure>, size_t>> refill;
    };
    bool Merge(const InteriorDataBase& disk, MergePlan* plan, std::string* error) const;

    std::vector<std::shared_ptr<DataStructure>> tables_;
    std::filesystem::path path_;
    std::string name_;
    // What the file held when it was last loaded or saved: each table's
    // fingerprint (its record and names) and the file's stamp; origins_
    // gives for each table the index of the version it was loaded as (-1
    // for a table added since).
    bool haveBase_ = false;
    std::vector<uint64_t> base_;
    std::vector<std::string> baseNames_;  // each loaded table's name, beside its fingerprint
    std::vector<int64_t> origins_;
    std::optional<tv::platform::FileStamp> stamp_;
    std::vector<std::string> saveFailures_;
};
