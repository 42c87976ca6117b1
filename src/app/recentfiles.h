// RecentFilesList: the script files the user opened, kept in "recents.lst"
// and shown in the File menu's popup of recent files.
//
// File form: text in the ANSI code page, one path per line, lines separated
// by CR LF, no line break after the last. On reading, any run of CR and LF
// characters separates lines, and a line may be of any length. The file is
// written atomically (a failed save leaves the old list in place), under
// its update lock and merged with the file as it is then, so that several
// windows (of one program or of several copies) keep each other's entries;
// one that cannot be read (a folder, a FIFO) is never written over, and
// one past kMaxSettingsFileBytes is moved aside unread.
//
// Popup: its first item (command FirstRecentFile, "Empty" while the list is
// empty and then disabled) and, for entry i, the item at position i with
// command FirstRecentFile + i. The list holds at most kMaxRecentFiles
// entries, the number of commands the menu has; adding to a full list drops
// the oldest entry.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;

class RecentFilesList {
public:
    // The full path of the list's file.
    void SetPath(const std::filesystem::path& path) { path_ = path; }
    const std::filesystem::path& Path() const { return path_; }

    // Reads the whole file and replaces the entries (the newest
    // kMaxRecentFiles when it holds more). 1 when loaded; 0, with the entries
    // unchanged, when the file is missing, empty or cannot be read.
    int Load();
    // Writes the file's entries as they are now followed by the list's
    // entries the file lacks (the newest kMaxRecentFiles), and takes them as
    // the list; nothing is written while the list is empty. 1 on success, 0
    // when the file could not be written (the list is then unchanged).
    int Save();
    // The first entry equal to path (exact, case-sensitive), or -1.
    int Find(std::u16string_view path) const;
    // Appends a path that is not in the list yet and saves (taking in what
    // other windows added meanwhile), then shows the list in the popup. 0
    // when the path was already there (nothing changes) or the save failed,
    // else 1.
    int Add(const std::u16string& path, QMenu* popup);
    // Shows all entries in the popup (its first item is the placeholder of
    // the menu resource); 1.
    int RebuildMenu(QMenu* popup);

    const std::vector<std::u16string>& Entries() const { return entries_; }
    // Number of entries after the last change.
    int Count() const { return count_; }

    // The entries of the file's bytes, and the bytes of entries.
    static std::vector<std::u16string> ParseLines(std::string_view bytes);
    static std::string JoinLines(const std::vector<std::u16string>& entries);
    // The menu text of a path ('&' doubled so that it shows as it is).
    static QString MenuText(const std::u16string& path);
    // The entry index of a popup item's command; -1 when it is none.
    static int EntryIndexOfCommand(int commandId);

private:
    void SetItem(QAction* item, const std::u16string& path, int commandId) const;

    std::filesystem::path path_;
    std::vector<std::u16string> entries_;
    int count_ = 0;
};
