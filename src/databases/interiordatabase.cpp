// InteriorDataBase: tables, the table file's writer and its bounded reader.
// Layout: see interiordatabase.h.
#include "databases/interiordatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "databases/dberrors.h"
#include "databases/lengthcode.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/settingsfiles.h"
#include "settings/systemreasons.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

using tv::databases::ByteCursor;
using tv::databases::CodeSize;
using tv::databases::PutCode;

namespace {

// Permission bits of table files: readable and writable by their owner only.
constexpr unsigned kPrivateFileMode = 0600;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

uint64_t RecordHash(std::string_view record) { return std::hash<std::string_view>{}(record); }

// A table as the file holds it: its record (by its hash) and its names. Two
// versions of a table are taken for one when their fingerprints are equal.
uint64_t Fingerprint(uint64_t recordHash, const DataStructure& table) {
    std::string names;
    PutCode(names, static_cast<uint32_t>(table.Name().size()));
    names += table.Name();
    for (uint32_t c = 0; c < table.GetColumnCount(); ++c) {
        PutCode(names, static_cast<uint32_t>(table.GetColumnName(c).size()));
        names += table.GetColumnName(c);
    }
    const uint64_t a = recordHash;
    const uint64_t b = std::hash<std::string>{}(names);
    // The usual mixing of two hashes, widened to 64 bits.
    return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

uint64_t FingerprintOf(const DataStructure& table) {
    std::string record;
    table.AppendRecord(record);
    return Fingerprint(RecordHash(record), table);
}

bool AnyName(const std::vector<std::shared_ptr<DataStructure>>& tables) {
    for (const auto& t : tables) {
        if (!t->Name().empty()) return true;
        for (uint32_t c = 0; c < t->GetColumnCount(); ++c)
            if (!t->GetColumnName(c).empty()) return true;
    }
    return false;
}

}  // namespace

// Sequential source of a table file: a file read piece by piece, or bytes
// in memory. Every read is checked against the bytes that remain, so no
// length in the file can make it allocate more than the file holds.
class InteriorDataBase::Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : memory_(bytes), left_(size) {}
    Reader(std::FILE* file, uint64_t size) : file_(file), left_(size) {}

    uint64_t Left() const { return left_; }

    bool Read(uint8_t* out, size_t n) {
        if (n > left_) return false;
        if (file_) {
            if (n > 0 && std::fread(out, 1, n, file_) != n) return false;
        } else {
            if (n > 0) std::memcpy(out, memory_, n);
            memory_ += n;
        }
        left_ -= n;
        return true;
    }

    bool ReadCode(uint32_t* value) {
        uint8_t k = 0;
        uint8_t digits[255];
        if (!Read(&k, 1) || k == 0 || !Read(digits, k)) return false;
        return tv::databases::CodeValue(digits, k, value);
    }

    // The next n bytes into buffer (which holds exactly n bytes afterwards).
    bool ReadBlock(uint32_t n, std::vector<uint8_t>& buffer) {
        if (n > left_) return false;
        buffer.resize(n);
        return Read(buffer.data(), n);
    }

private:
    std::FILE* file_ = nullptr;
    const uint8_t* memory_ = nullptr;
    uint64_t left_;
};

InteriorDataBase::~InteriorDataBase() { Close(); }

std::string InteriorDataBase::EmptyFileBytes(std::string_view name) {
    std::string out;
    PutCode(out, static_cast<uint32_t>(name.size()));
    out.append(name);
    // The empty file's table count is the one-byte form of 0.
    out.push_back('\1');
    out.push_back('\0');
    return out;
}

bool InteriorDataBase::CreateFile(std::string_view name, const std::filesystem::path& folder, std::string* error) {
    name_ = std::string(name);
    const std::filesystem::path path = folder / (std::string(name) + tv::databases::kTableFileExtension);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    // Under the file's lock, so that no save of another program is replaced.
    tv::platform::FileUpdateLock lock(path, tv::platform::LockFileName::Hidden);
    if (std::filesystem::exists(path, ec)) return true;
    tv::platform::RemoveStaleTemporaries(path);
    std::string why;
    if (!tv::platform::WriteFileAtomicWithMode(path, EmptyFileBytes(name), kPrivateFileMode, &why))
        return Fail(error, why);
    return true;
}

bool InteriorDataBase::ReadFrom(Reader& reader, std::string* error) {
    // Everything is read into locals first: a damaged file changes nothing.
    uint32_t nameLength = 0;
    std::vector<uint8_t> block;
    if (!reader.ReadCode(&nameLength) || !reader.ReadBlock(nameLength, block))
        return Fail(error, DbReasonText(DbReason::EndsInName));
    std::string name(block.begin(), block.end());
    uint32_t tableCount = 0;
    if (!reader.ReadCode(&tableCount)) return Fail(error, DbReasonText(DbReason::EndsBeforeTableCount));
    std::vector<std::shared_ptr<DataStructure>> tables;
    std::vector<uint64_t> recordHashes;  // for the fingerprints, made once the names are known
    for (uint32_t t = 0; t < tableCount; ++t) {
        uint32_t recordLength = 0;
        if (!reader.ReadCode(&recordLength) || !reader.ReadBlock(recordLength, block))
            return Fail(error, DbReasonText(DbReason::TableRunsPastEnd,
                                           {std::to_string(t + 1), std::to_string(tableCount)}));
        auto table = std::make_shared<DataStructure>();
        std::string why;
        if (!table->Parse(block.data(), block.size(), &why))
            return Fail(error, DbReasonText(DbReason::TableNumbered, {std::to_string(t + 1), why}));
        table->SetOwner(this);
        tables.push_back(std::move(table));
        recordHashes.push_back(RecordHash(std::string_view(reinterpret_cast<const char*>(block.data()), block.size())));
    }
    block.clear();
    block.shrink_to_fit();

    // The names block, when the file has one; other trailing bytes are not ours.
    uint8_t marker[4];
    if (reader.Left() >= sizeof marker && reader.Read(marker, sizeof marker) &&
        std::memcmp(marker, tv::databases::kNamesMarker, sizeof marker) == 0) {
        uint32_t blockLength = 0;
        if (!reader.ReadCode(&blockLength) || !reader.ReadBlock(blockLength, block))
            return Fail(error, DbReasonText(DbReason::NamesPastEnd));
        ByteCursor in(block.data(), block.size());
        uint32_t count = 0;
        if (!in.ReadCode(&count) || count != tables.size())
            return Fail(error, DbReasonText(DbReason::NamesMismatchTables));
        for (auto& table : tables) {
            uint32_t length = 0, columns = 0;
            const uint8_t* p = nullptr;
            if (!in.ReadCode(&length) || !in.Take(length, &p)) return Fail(error, DbReasonText(DbReason::NamesDamaged));
            table->SetName(std::string_view(reinterpret_cast<const char*>(p), length));
            if (!in.ReadCode(&columns) || columns != table->GetColumnCount())
                return Fail(error, DbReasonText(DbReason::NamesMismatchColumns, {table->Name()}));
            for (uint32_t c = 0; c < columns; ++c) {
                if (!in.ReadCode(&length) || !in.Take(length, &p)) return Fail(error, DbReasonText(DbReason::NamesDamaged));
                table->SetColumnName(c, std::string_view(reinterpret_cast<const char*>(p), length));
            }
        }
    }
    Close();
    name_ = std::move(name);
    tables_ = std::move(tables);
    base_.clear();
    baseNames_.clear();
    for (size_t t = 0; t < tables_.size(); ++t) {
        base_.push_back(Fingerprint(recordHashes[t], *tables_[t]));
        baseNames_.push_back(tables_[t]->Name());
    }
    origins_.resize(tables_.size());
    for (size_t t = 0; t < origins_.size(); ++t) origins_[t] = static_cast<int64_t>(t);
    return true;
}

bool InteriorDataBase::Load(const std::filesystem::path& path, std::string* error) {
    // Opened without waiting (a FIFO in the folder cannot make the reader
    // block), then read only when it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(error, DbReasonText(DbReason::CannotOpen, {path.string(), tv::platform::FromWide(SystemReasonText(errno))}));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(error, path.string() + " is not a table file");
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return Fail(error, DbReasonText(DbReason::CannotRead, {path.string()}));
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > tv::databases::kMaxTableFileSize) {
        std::fclose(file);
        return Fail(error, DbReasonText(DbReason::TableFileTooLarge, {path.string()}));
    }
    Reader reader(file, size);
    std::string why;
    const bool ok = ReadFrom(reader, &why);
    std::fclose(file);
    if (!ok) return Fail(error, DbReasonText(DbReason::TableFileDamaged, {path.string(), why}));
    path_ = path;
    haveBase_ = true;
    tv::platform::FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp_ = stamp;
    return true;
}

bool InteriorDataBase::LoadBytes(const uint8_t* bytes, size_t size, std::string* error) {
    Reader reader(bytes, size);
    if (!ReadFrom(reader, error)) return false;
    haveBase_ = false;
    return true;
}

std::string InteriorDataBase::FileBytes() const { return BytesOf(name_, tables_, nullptr); }

std::string InteriorDataBase::BytesOf(const std::string& name, const std::vector<std::shared_ptr<DataStructure>>& tables,
                                      std::vector<uint64_t>* fingerprints) {
    std::string names;
    if (AnyName(tables)) {
        PutCode(names, static_cast<uint32_t>(tables.size()));
        for (const auto& table : tables) {
            PutCode(names, static_cast<uint32_t>(table->Name().size()));
            names += table->Name();
            PutCode(names, table->GetColumnCount());
            for (uint32_t c = 0; c < table->GetColumnCount(); ++c) {
                const std::string& column = table->GetColumnName(c);
                PutCode(names, static_cast<uint32_t>(column.size()));
                names += column;
            }
        }
    }
    // The file is made in one block of its final size, each record written
    // straight into it after its length: no record is copied, and a large
    // database takes the room of its file once, not several times over.
    std::vector<size_t> sizes;
    sizes.reserve(tables.size());
    size_t total = CodeSize(static_cast<uint32_t>(name.size())) + name.size() +
                   CodeSize(static_cast<uint32_t>(tables.size()));
    for (const auto& table : tables) {
        sizes.push_back(table->RecordSize());
        total += CodeSize(static_cast<uint32_t>(sizes.back())) + sizes.back();
    }
    if (!names.empty())
        total += sizeof tv::databases::kNamesMarker + CodeSize(static_cast<uint32_t>(names.size())) + names.size();
    std::string out;
    out.reserve(total);
    PutCode(out, static_cast<uint32_t>(name.size()));
    out += name;
    PutCode(out, static_cast<uint32_t>(tables.size()));
    for (size_t t = 0; t < tables.size(); ++t) {
        const size_t at = out.size();
        PutCode(out, static_cast<uint32_t>(sizes[t]));
        const size_t start = out.size();
        tables[t]->AppendRecord(out);
        const size_t length = out.size() - start;
        if (length != sizes[t]) {
            // Not the size foreseen: the length before the record is made again.
            std::string record = out.substr(start);
            out.resize(at);
            PutCode(out, static_cast<uint32_t>(length));
            out += record;
        }
        if (fingerprints)
            fingerprints->push_back(
                Fingerprint(RecordHash(std::string_view(out).substr(out.size() - length)), *tables[t]));
    }
    if (!names.empty()) {
        out.append(tv::databases::kNamesMarker, sizeof tv::databases::kNamesMarker);
        PutCode(out, static_cast<uint32_t>(names.size()));
        out += names;
    }
    return out;
}

bool InteriorDataBase::Merge(const InteriorDataBase& disk, MergePlan* plan, std::string* error) const {
    // Where each table of the last load stands in the file now: the first
    // table not taken yet with the same fingerprint (none when it was
    // changed or removed there).
    std::vector<int64_t> where(base_.size(), -1);
    std::vector<bool> taken(disk.tables_.size(), false);
    for (size_t b = 0; b < base_.size(); ++b)
        for (size_t d = 0; d < disk.base_.size(); ++d)
            if (!taken[d] && disk.base_[d] == base_[b]) {
                where[b] = static_cast<int64_t>(d);
                taken[d] = true;
                break;
            }
    std::vector<std::shared_ptr<DataStructure>> result = disk.tables_;
    std::vector<bool> kept(base_.size(), false);
    std::vector<std::shared_ptr<DataStructure>> added;
    std::vector<std::pair<std::shared_ptr<DataStructure>, size_t>> refill;
    std::vector<const DataStructure*> unchangedHere;
    for (size_t t = 0; t < tables_.size(); ++t) {
        const auto& table = tables_[t];
        const int64_t origin = t < origins_.size() ? origins_[t] : -1;
        if (origin < 0 || static_cast<size_t>(origin) >= base_.size()) {
            added.push_back(table);
            continue;
        }
        const size_t o = static_cast<size_t>(origin);
        kept[o] = true;
        const bool changedHere = FingerprintOf(*table) != base_[o];
        if (where[o] >= 0) {
            // The file still holds the loaded version: this table's is
            // written in its place (the same when nothing changed here).
            result[static_cast<size_t>(where[o])] = table;
            continue;
        }
        if (changedHere)
            return Fail(error, DbReasonText(DbReason::ChangedBothSides, {table->Name()}));
        // Changed there only: the other program's version stands, and this
        // table takes its content once the file is written (the version of
        // that name; none when the table was removed there).
        for (size_t d = 0; d < disk.tables_.size(); ++d)
            if (!taken[d] && disk.tables_[d]->Name() == table->Name()) {
                taken[d] = true;
                refill.emplace_back(table, d);
                break;
            }
    }
    // The tables of the file that are not a version of the last load here:
    // changed or added by another program.
    auto changedThere = [&](const std::string& name) {
        for (size_t d = 0; d < disk.tables_.size(); ++d)
            if (!taken[d] && disk.tables_[d]->Name() == name) return true;
        return false;
    };
    // Tables removed here go. One that another program changed meanwhile
    // is not removed unseen, nor kept silently: the save is refused.
    std::vector<bool> removed(result.size(), false);
    for (size_t b = 0; b < base_.size(); ++b) {
        if (kept[b]) continue;
        if (where[b] >= 0) {
            removed[static_cast<size_t>(where[b])] = true;
        } else if (b < baseNames_.size() && changedThere(baseNames_[b])) {
            return Fail(error, DbReasonText(DbReason::DeletedHereChangedThere, {baseNames_[b]}));
        }
    }
    // A table added here under a name another program gave a table of its
    // own meanwhile would be a second table of that name, which no script
    // could reach.
    for (const auto& table : added)
        if (changedThere(table->Name()))
            return Fail(error, DbReasonText(DbReason::CreatedBothSides, {table->Name()}));
    plan->tables.clear();
    plan->refill.clear();
    std::vector<int64_t> position(result.size(), -1);
    for (size_t d = 0; d < result.size(); ++d) {
        if (removed[d]) continue;
        position[d] = static_cast<int64_t>(plan->tables.size());
        plan->tables.push_back(result[d]);
    }
    for (const auto& [table, d] : refill)
        if (position[d] >= 0) plan->refill.emplace_back(table, static_cast<size_t>(position[d]));
    plan->tables.insert(plan->tables.end(), added.begin(), added.end());
    return true;
}

bool InteriorDataBase::Save(const std::optional<std::filesystem::path>& path, std::string* error) {
    saveFailures_.clear();
    // A row with a value its table refused stays out of the file.
    for (const auto& table : tables_)
        for (std::string& text : table->DropRefusedRows()) saveFailures_.push_back(std::move(text));
    std::string why;
    const bool written = Write(path, &why);
    return tv::databases::SaveAnswer(written, why, &saveFailures_, error);
}

bool InteriorDataBase::Write(const std::optional<std::filesystem::path>& path, std::string* error) {
    const std::filesystem::path target = path && !path->empty() ? *path : path_;
    if (target.empty()) return Fail(error, DbReasonText(DbReason::DatabaseNoFile));
    std::string why;
    const std::filesystem::path file = tv::platform::ResolveLinkTarget(target, &why);
    if (file.empty()) return Fail(error, why);
    // Every save of the file holds its lock: a save of another program
    // waits, and what a killed save left beside the file is no one's.
    tv::platform::FileUpdateLock lock(file, tv::platform::LockFileName::Hidden);
    tv::platform::RemoveStaleTemporaries(file);
    MergePlan plan;
    plan.tables = tables_;
    const bool ourFile = haveBase_ && target == path_;
    if (ourFile) {
        const auto now = tv::platform::StampOf(file);
        if (now && now != stamp_) {
            // Another program saved the file since it was read here.
            InteriorDataBase disk;
            if (!disk.Load(file, &why))
                return Fail(error, DbReasonText(DbReason::FileChangedElsewhere, {why}));
            if (!Merge(disk, &plan, error)) return false;
        }
    }
    std::vector<uint64_t> fingerprints;
    const std::string bytes = BytesOf(name_, plan.tables, &fingerprints);
    if (bytes.size() > tv::databases::kMaxTableFileSize)
        return Fail(error, DbReasonText(DbReason::DatabaseTooLarge));
    if (!tv::platform::WriteFileAtomicWithMode(file, bytes, kPrivateFileMode, &why)) return Fail(error, why);
    if (target == path_) {
        // What the file holds now is this database; a table another program
        // changed keeps its object (the scripts' handles) with the new content.
        std::vector<std::shared_ptr<DataStructure>> tables = std::move(plan.tables);
        for (auto& [table, at] : plan.refill) {
            table->Assign(*tables[at]);
            tables[at] = table;
        }
        for (auto& table : tables) {
            table->SetOwner(this);
            table->MarkSaved();
        }
        tables_ = std::move(tables);
        base_ = std::move(fingerprints);
        baseNames_.clear();
        for (const auto& table : tables_) baseNames_.push_back(table->Name());
        origins_.resize(tables_.size());
        for (size_t t = 0; t < origins_.size(); ++t) origins_[t] = static_cast<int64_t>(t);
        stamp_ = tv::platform::StampOf(file);
        haveBase_ = stamp_.has_value();
    }
    return true;
}

bool InteriorDataBase::Close() {
    for (auto& table : tables_) table->SetOwner(nullptr);
    tables_.clear();
    origins_.clear();
    return true;
}

std::shared_ptr<DataStructure> InteriorDataBase::AddTable(const DataStructure* table) {
    if (!table) return nullptr;
    auto copy = std::make_shared<DataStructure>(*table);
    copy->SetOwner(this);
    tables_.push_back(copy);
    origins_.push_back(-1);
    return copy;
}

bool InteriorDataBase::RemoveTable(uint32_t index) {
    if (index >= tables_.size()) return false;
    tables_[index]->SetOwner(nullptr);
    tables_.erase(tables_.begin() + index);
    if (index < origins_.size()) origins_.erase(origins_.begin() + index);
    return true;
}

std::shared_ptr<DataStructure> InteriorDataBase::GetTable(uint32_t index) const {
    return index < tables_.size() ? tables_[index] : nullptr;
}

int64_t InteriorDataBase::FindTableIndex(std::string_view name) const {
    for (size_t i = 0; i < tables_.size(); ++i)
        if (tables_[i]->Name() == name) return static_cast<int64_t>(i);
    return -1;
}

std::shared_ptr<DataStructure> InteriorDataBase::FindTable(std::string_view name) const {
    const int64_t i = FindTableIndex(name);
    return i < 0 ? nullptr : tables_[static_cast<size_t>(i)];
}

int64_t InteriorDataBase::GetDataSize() const {
    int64_t total = 0;
    for (const auto& table : tables_) total += table->GetDataSize();
    return total;
}

uint8_t* InteriorDataBase::WriteBytes(int32_t* length) {
    const std::string bytes = FileBytes();
    auto* buffer = new uint8_t[bytes.size() + 2]();
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (length) *length = static_cast<int32_t>(bytes.size());
    return buffer;
}
