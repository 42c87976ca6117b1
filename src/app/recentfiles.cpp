#include "app/recentfiles.h"

#include <QAction>
#include <QMenu>

#include <system_error>

#include "app/commandids.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"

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

int RecentFilesList::Load() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec) || std::filesystem::file_size(path_, ec) == 0 || ec) return 0;
    std::string bytes;
    if (!tv::platform::ReadWholeFile(path_, bytes)) return 0;
    std::vector<std::u16string> lines = ParseLines(bytes);
    const size_t cap = static_cast<size_t>(tv::app::kMaxRecentFiles);
    if (lines.size() > cap) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(cap));
    entries_ = std::move(lines);
    return 1;
}

int RecentFilesList::Save() {
    count_ = static_cast<int>(entries_.size());
    if (entries_.empty()) return 1;
    return tv::platform::WriteFileAtomic(path_, JoinLines(entries_)) ? 1 : 0;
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
    if (entries_.size() >= static_cast<size_t>(tv::app::kMaxRecentFiles)) {
        // The oldest entry goes; every item moves up by one command.
        entries_.erase(entries_.begin());
        entries_.push_back(path);
        if (popup) RebuildMenu(popup);
        return Save();
    }
    entries_.push_back(path);
    count_ = static_cast<int>(entries_.size());
    if (popup) {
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
    }
    return Save();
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
