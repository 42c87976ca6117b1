// Renaming a registered database (see databaserename.h).
#include "databases/databaserename.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "databases/databasemanager.h"
#include "databases/dberrors.h"
#include "databases/dbnames.h"
#include "platform/codepage.h"
#include "settings/systemreasons.h"

namespace tv::databases {

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// "name" in quotes (built by appending: GCC 12 warns wrongly on a literal
// added to a temporary string).
std::string Quoted(std::string_view name) {
    std::string text(1, '"');
    text.append(name);
    text.push_back('"');
    return text;
}

// The status of the link itself is asked for, so a symbolic link whose target is missing still
// counts as taking the name.
bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// The table file moves first, then the new description is written, and the old one is removed
// last. Each failure takes back the steps before it, so the entry keeps its old name.
bool RenameDatabase(DataBaseManager& manager, const std::shared_ptr<StreamData>& entry, std::string_view newName,
                    std::string* error) {
    if (!entry) return Fail(error, DbReasonText(DbReason::NoDatabase));
    // Held for the whole rename, so no other thread using the lock sees a half-renamed entry. The
    // manager's methods lock it again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(manager.Mutex());
    const std::string oldName = entry->name;
    if (newName == oldName) return true;
    if (!IsValidEntryName(newName)) return Fail(error, DbReasonText(DbReason::NotValidNameQuoted, {Quoted(newName)}));
    for (const auto& other : manager.Entries()) {
        if (other != entry && other->name == newName)
            return Fail(error, DbReasonText(DbReason::RegisteredAlready, {Quoted(newName)}));
    }
    const bool internal = entry->kind == StreamData::KindInternal;
    const std::filesystem::path oldTable = manager.TableFilePath(oldName);
    const std::filesystem::path newTable = manager.TableFilePath(newName);
    const std::filesystem::path oldDescription = manager.DescriptionPath(oldName);
    const std::filesystem::path newDescription = manager.DescriptionPath(newName);
    const bool sameFiles = oldDescription == newDescription;  // "\x" and "x" share their files
    if (!sameFiles) {
        // Both targets are checked before anything changes, because a rename or a write could
        // replace another database's file.
        if (Exists(newDescription)) return Fail(error, newDescription.string() + " exists already");
        if (internal && Exists(newTable)) return Fail(error, newTable.string() + " exists already");
    }

    std::error_code ec;
    bool moved = false;
    // A missing table file is no error: only the description is renamed then.
    if (!sameFiles && internal && Exists(oldTable)) {
        std::filesystem::rename(oldTable, newTable, ec);
        if (ec) return Fail(error, DbReasonText(DbReason::CannotRename, {oldTable.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
        moved = true;
    }
    auto undoMove = [&] {
        std::error_code ignored;
        if (moved) std::filesystem::rename(newTable, oldTable, ignored);
    };
    // WriteDescription gets nothing but the entry, so the new name must be in place before the
    // call and is put back when it fails.
    entry->name = std::string(newName);
    std::string why;
    if (!manager.WriteDescription(*entry, &why)) {
        entry->name = oldName;
        undoMove();
        return Fail(error, why);
    }
    // With shared files this step must be skipped: oldDescription is then the very file just
    // written, and removing it would lose the registration.
    if (!sameFiles && !std::filesystem::remove(oldDescription, ec) && ec) {
        // Two descriptions would register the database twice at the next
        // start: the new one goes again.
        std::error_code ignored;
        std::filesystem::remove(newDescription, ignored);
        entry->name = oldName;
        undoMove();
        return Fail(error, DbReasonText(DbReason::CannotDelete, {oldDescription.string(), tv::platform::FromWide(SystemReasonText(ec.value()))}));
    }
    // An open database follows the move only if its path was the old table file or was empty; any
    // other path is kept.
    if (internal && entry->database && (entry->database->Path() == oldTable || entry->database->Path().empty()))
        entry->database->SetPath(newTable);
    return true;
}

}  // namespace tv::databases
