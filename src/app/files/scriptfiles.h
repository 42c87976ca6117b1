// The file commands of the main window over the tabs of the open-files
// pane: New, Open (file dialog, command line, recent files), Save, Save as,
// Save all, Close and Close all, and the question before the program ends.
//
// Scripts are written as UTF-8 with the editor's CR LF line breaks, through
// a temporary file renamed over the old one: a failed save reports why and
// leaves the old file, the tab's path, caption and modified flag as they
// were. A file is read as UTF-8 when it is valid UTF-8 (a byte-order mark
// is dropped); otherwise in the ANSI code page of the settings when that is
// not UTF-8; otherwise the bytes that are not UTF-8 become U+FFFD, the user
// is told, and saving over that file asks first.
//
// Nothing is discarded silently: Close, Close all and the end of the
// program ask about every tab whose text changed since it was opened or
// saved (Yes saves, No discards, Cancel stops the command).
//
// File dialogs come from the foundation's dialog provider, boxes from the
// platform's box service; tests replace both. Texts: 6 and 9 of the main
// window's section (the titles of the open and save dialogs), and the
// section messages "files" for the boxes of this file.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "settings/langwindow.h"

class CListOpenFilesDlg;
class ExtEdit;
class QWidget;

namespace WindowClassesInterface {

// The file-dialog filter of scripts when the language files give none (the
// dialogs show the one of the section messages "files").
inline constexpr char16_t kScriptFilter[] = u"Tervalon Script (*.tvnscr)\0*.tvnscr\0";
inline constexpr std::u16string_view kBuiltinScriptFilter{kScriptFilter, sizeof(kScriptFilter) / sizeof(char16_t)};

// A script file's bytes as text.
struct DecodedScript {
    std::u16string text;
    // False when some bytes could not be read (they became U+FFFD).
    bool valid = true;
};
// codePage: the ANSI code page of the settings (a code page number).
DecodedScript DecodeScriptBytes(std::string_view bytes, int codePage);
// The bytes a script is saved as (UTF-8).
std::string EncodeScriptText(std::u16string_view text);

// The script paths given on the command line: each argument after the
// program's name is one path (a path with blanks is quoted, as for any
// program), made absolute; empty arguments are passed over.
std::vector<std::u16string> CommandLineScriptPaths(const QStringList& arguments);

class ScriptFileCommands {
public:
    ScriptFileCommands(CListOpenFilesDlg& pane, QWidget* owner, const LangWindow& mainTexts);

    // ---- what the main window does around the commands ----
    // The Save commands become available (New, Open).
    std::function<void()> onEnableSave;
    // The window title shows this file name (Open, Save as).
    std::function<void(const QString& fileName)> onFileTitle;
    // A file was opened: the recent-files list takes it.
    std::function<void(const std::u16string& path)> onFileOpened;
    // The window is laid out again (after Open).
    std::function<void()> onLayout;

    // ---- the commands ----
    void OnMenuNew();
    // Opens path, or asks with the file dialog when path is empty. True
    // when a tab was opened; a cancelled dialog or a missing file opens
    // nothing and says nothing. A file that a tab already holds is not
    // read again: that tab comes forward with its text (true as well), so
    // that no two tabs save over each other.
    bool OnMenuOpen(const std::u16string& path = {});
    // The tab that holds the file at path (the same file by another
    // spelling too: a link, a relative path), -1 when none.
    int TabOfFile(const std::u16string& path) const;
    // Opens the script the program was started with. A path that names no
    // readable regular file opens nothing and says so in a box: which file,
    // and why (missing, a folder, a FIFO or device, not readable).
    bool OpenStartupScript(const std::u16string& path);
    // Each true when the tab (every tab) was written.
    bool OnMenuSave();
    bool OnMenuSaveAs();
    bool OnMenuSaveAll();
    // True when the tab (every tab) was closed.
    bool OnMenuClose();
    bool OnMenuCloseAll();
    // Before the program ends: asks about every changed tab; false when the
    // user chose Cancel or a save failed (the program then stays).
    bool QueryExit();

    // The open tabs across a restart of the program (a change of the
    // language): each tab's file, and for a tab whose text is not saved
    // (changed, or never saved) that text in a file of its own, in the
    // folder SessionFolder(). The list is written last, over a temporary
    // file, so a session is whole or absent. False when anything could not
    // be written (nothing of it is left then).
    bool SaveSession();
    // Opens the tabs of a saved session, unsaved texts as changed tabs,
    // and removes the session. False when there is none.
    bool RestoreSession();
    static std::filesystem::path SessionFolder();

    // Save and Save as of tab index.
    bool SaveTab(int index);
    bool SaveTabAs(int index);

    // The path New gives the next tab: "file" + N + ".tvnscr" in the user's
    // documents folder, N from the number of tabs upward until no open tab
    // and no existing file has that name.
    std::u16string NewTabPath() const;
    // The user's documents folder (the home folder when there is none).
    std::filesystem::path DocumentsFolder() const;
    void SetDocumentsFolder(const std::filesystem::path& folder) { documents_ = folder; }

    // True when the tab's file was not valid text when it was read.
    bool ReadWithLoss(int index) const;

private:
    enum class Answer { Saved, Discarded, Cancelled };
    // The unsaved-changes question for tab index, and what came of it.
    Answer AskToSave(int index);
    // Writes tab index to path; on failure reports it and returns false.
    bool WriteTab(int index, const std::u16string& path);
    // Before a tab read with loss is saved over the file it was read from.
    bool ConfirmOverwriteLossy(int index, const std::u16string& path);
    void Trace(const char* line) const;
    std::u16string FileText(int index, const std::u16string& pattern) const;
    // The filter of the open and save dialogs, its parts separated by NULs.
    std::u16string ScriptFilter() const;

    CListOpenFilesDlg& pane_;
    QPointer<QWidget> owner_;
    const LangWindow& mainTexts_;
    LangWindow texts_;
    std::filesystem::path documents_;
    // Editors whose text was read with loss, with the path it was read from.
    std::map<const ExtEdit*, std::u16string> lossy_;
    // Context of the connections to the editors: they end with this object.
    QObject connections_;
};

}  // namespace WindowClassesInterface
