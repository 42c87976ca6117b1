#include "app/recentfiles.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <system_error>

#include "app/commandids.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/settingsfiles.h"

namespace {

// The command id of the popup's first item (the placeholder).
int FirstItemId(QMenu* popup) {
    const QList<QAction*> items = popup->actions();
    return items.isEmpty() ? tv::app::cmd::FirstRecentFile : items.first()->data().toInt();
}

}  // namespace

std::vector<std::u16string> RecentFilesList::ParseLines(std::string_view bytes) {
    std::vector<std::u16string> lines;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t end = i;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        lines.push_back(tv::platform::ToWide(bytes.substr(i, end - i)));
        i = end;
        while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    }
    return lines;
}

std::string RecentFilesList::JoinLines(const std::vector<std::u16string>& entries) {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) text += "\r\n";
        text += tv::platform::FromWide(entries[i]);
    }
    return text;
}

QString RecentFilesList::MenuText(const std::u16string& path) {
    QString text = QString::fromStdU16String(path);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

int RecentFilesList::EntryIndexOfCommand(int commandId) {
    if (commandId < tv::app::cmd::FirstRecentFile || commandId > tv::app::cmd::LastRecentFile) return -1;
    return commandId - tv::app::cmd::FirstRecentFile;
}

namespace {

enum class ListFile { Read, Missing, Refused };

// The list's file as it is now: Missing also for an empty one; Refused for
// one that is there and cannot be read (a folder, a FIFO, no permission),
// which is never written over.
// One past kMaxSettingsFileBytes is moved aside unread (the caller holds
// the update lock) and then counts as missing.
ListFile ReadListFile(const std::filesystem::path& path, std::vector<std::u16string>& lines) {
    std::string bytes;
    bool missing = false;
    uint64_t tooLarge = 0;
    if (!tv::platform::ReadRegularFileUpTo(path, bytes, tv::platform::kMaxSettingsFileBytes, &tooLarge, nullptr,
                                           &missing)) {
        if (missing) return ListFile::Missing;
        if (tooLarge > 0 && tv::platform::MoveAside(path)) return ListFile::Missing;
        return ListFile::Refused;
    }
    if (bytes.empty()) return ListFile::Missing;
    lines = RecentFilesList::ParseLines(bytes);
    return ListFile::Read;
}

// The newest entries the menu can offer.
void KeepNewest(std::vector<std::u16string>& entries) {
    const size_t cap = static_cast<size_t>(tv::app::kMaxRecentFiles);
    if (entries.size() > cap) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(cap));
}

}  // namespace

int RecentFilesList::Load() {
    std::vector<std::u16string> lines;
    {
        tv::platform::FileUpdateLock lock(path_);
        // What saves killed midway left: no save is under way while the lock is held.
        if (lock.Held()) tv::platform::RemoveStaleTemporaries(path_);
        if (ReadListFile(path_, lines) != ListFile::Read) return 0;
    }
    KeepNewest(lines);
    entries_ = std::move(lines);
    return 1;
}

int RecentFilesList::Save() {
    if (entries_.empty()) {
        count_ = 0;
        return 1;
    }
    // Under the lock, merged with the file as it is now: another window (of
    // this program or another copy of it) may have added its files since
    // this list was read, and they stay, before this list's own.
    tv::platform::FileUpdateLock lock(path_);
    if (lock.Held()) tv::platform::RemoveStaleTemporaries(path_);
    std::vector<std::u16string> merged;
    if (ReadListFile(path_, merged) == ListFile::Refused) {
        count_ = static_cast<int>(entries_.size());
        return 0;
    }
    for (const std::u16string& entry : entries_)
        if (std::find(merged.begin(), merged.end(), entry) == merged.end()) merged.push_back(entry);
    KeepNewest(merged);
    if (!tv::platform::WriteFileAtomic(path_, JoinLines(merged))) {
        count_ = static_cast<int>(entries_.size());
        return 0;
    }
    entries_ = std::move(merged);
    count_ = static_cast<int>(entries_.size());
    return 1;
}

int RecentFilesList::Find(std::u16string_view path) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == path) return static_cast<int>(i);
    return -1;
}

void RecentFilesList::SetItem(QAction* item, const std::u16string& path, int commandId) const {
    item->setText(MenuText(path));
    item->setData(commandId);
    item->setObjectName(QString::number(commandId));
    item->setEnabled(true);
}

int RecentFilesList::Add(const std::u16string& path, QMenu* popup) {
    if (Find(path) >= 0) return 0;
    std::vector<std::u16string> appended = entries_;
    appended.push_back(path);
    entries_.push_back(path);
    KeepNewest(entries_);
    const int saved = Save();
    count_ = static_cast<int>(entries_.size());
    if (!popup) return saved;
    if (entries_ != appended) {
        // The oldest entry went, or entries other windows added came in:
        // every item is shown anew.
        RebuildMenu(popup);
        return saved;
    }
    const int firstId = FirstItemId(popup);
    const QList<QAction*> items = popup->actions();
    if (count_ == 1 && !items.isEmpty()) {
        SetItem(items.first(), path, firstId);
    } else {
        auto* item = new QAction(popup);
        SetItem(item, path, firstId + count_ - 1);
        QAction* before = count_ - 1 < items.size() ? items[count_ - 1] : nullptr;
        popup->insertAction(before, item);
    }
    return saved;
}

int RecentFilesList::RebuildMenu(QMenu* popup) {
    count_ = static_cast<int>(entries_.size());
    if (!popup) return 1;
    QList<QAction*> items = popup->actions();
    if (items.isEmpty()) return 1;
    QAction* first = items.first();
    const int firstId = first->data().toInt();
    first->setEnabled(false);
    // Items of an earlier build go; the placeholder stays.
    for (qsizetype i = 1; i < items.size(); ++i) {
        popup->removeAction(items[i]);
        delete items[i];
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        const int id = firstId + static_cast<int>(i);
        if (i == 0) {
            SetItem(first, entries_[0], id);
        } else {
            auto* item = new QAction(popup);
            SetItem(item, entries_[i], id);
            popup->addAction(item);
        }
    }
    return 1;
}
