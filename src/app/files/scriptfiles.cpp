// File commands over the editor tabs (see scriptfiles.h).
#include "app/files/scriptfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "foundation/commondialogs.h"
#include "foundation/errortryinfo.h"
#include "foundation/globfunctions.h"
#include "foundation/ui/ownerwindow.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"
#include "settings/ui/fontrecord.h"
#include "settings/systemreasons.h"

namespace WindowClassesInterface {

namespace mb = tv::platform::mb;

namespace {

// Caption of this file's boxes.
constexpr char16_t kBoxCaption[] = u"Tervalon";
// Texts of the section messages "files".
enum FileText {
    // The values are handed to texts_.GetText as indexes, so each number must match the place of
    // its text in the language file; a new text needs a new number, not a shift of the others.
    kUnsavedChanges = 0,  // %1 the tab's name
    kSaveFailed = 1,      // %1 the path, %2 the reason
    kNotValidText = 2,    // %1 the path
    kOverwriteLossy = 3,  // %1 the path
    kReadFailed = 4,      // %1 the path
    kReplaceFile = 5,     // %1 the path
    kOpenFailed = 6,      // %1 the path, %2 one of the reasons below
    kReasonMissing = 7,
    kReasonFolder = 8,
    kReasonNotRegular = 9,
    kReasonUnreadable = 10,  // %3 the system's reason
    kScriptFilterText = 11,  // the file-dialog filter of scripts ("|" between its parts)
    kWideText = 12,          // %1 the path, %2 its encoding ("UTF-16LE")
};
// Texts of the main window's section.
constexpr int kOpenTitle = 6;
// Both titles are read through mainTexts_, not texts_, so they count in a different section than
// the numbers above.
constexpr int kSaveAsTitle = 9;

QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }

std::filesystem::path ToPath(const std::u16string& path) { return std::filesystem::path(path); }

// False for an empty path, a folder, a device and any path whose state cannot be read; the error
// code keeps the check from throwing. Links are followed, so a link to a regular file counts as
// one.
bool FileExists(const std::u16string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(ToPath(path), ec);
}

std::u16string FileNamePart(const std::u16string& path) { return QFileInfo(ToQ(path)).fileName().toStdU16String(); }

}  // namespace

// ---- text of script files --------------------------------------------------------------------

DecodedScript DecodeScriptBytes(std::string_view bytes, int codePage) {
    // Three attempts in order: strict UTF-8, then the given code page, then UTF-8 with its
    // replacement characters. UTF-8 goes first because text in another encoding seldom passes as
    // valid UTF-8, while a single-byte code page would accept nearly anything.
    DecodedScript result;
    // Stateless: every byte sequence is judged on its own; the decoder drops
    // a byte-order mark at the start.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be QString, not auto: decode() returns a lazy object and the bytes are
    // converted when it becomes a string. Without that, hasError() below would be asked before
    // anything was decoded.
    const QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) {
        result.text = text.toStdU16String();
        return result;
    }
    // Byte E9 followed by a space is broken UTF-8 but "é" in code page 1252, so such a file is
    // read here. UTF-8 itself is left out since it has just failed, and a number without a known
    // name cannot be used.
    if (codePage != tv::platform::kCodePageUtf8 && !tv::platform::CodePageName(codePage).empty()) {
        result.text = tv::platform::ToWide(bytes, codePage);
        // No code page of the settings holds U+FFFD: where it appears, a
        // byte could not be read.
        result.valid = result.text.find(u'\uFFFD') == std::u16string::npos;
        return result;
    }
    // No usable code page: the text is still returned, with replacement characters for the bad
    // bytes, and marked invalid so that the caller can warn before it is saved over the file.
    result.text = text.toStdU16String();
    result.valid = false;
    return result;
}

// The result is UTF-8 without a byte-order mark, whatever the file was read as. A script read
// through a code page therefore changes its encoding with the first save.
std::string EncodeScriptText(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

std::vector<std::u16string> CommandLineScriptPaths(const QStringList& arguments) {
    std::vector<std::u16string> paths;
    // The first argument is the program itself. Relative paths are resolved against the current
    // folder: "../a/b.tvnscr" given in /home/u/x becomes "/home/u/a/b.tvnscr". Whether the file
    // exists is not checked here.
    for (const QString& argument : arguments.mid(1))
        if (!argument.isEmpty())
            paths.push_back(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()).toStdU16String());
    return paths;
}

// ---- the commands -------------------------------------------------------------------------------

ScriptFileCommands::ScriptFileCommands(CListOpenFilesDlg& pane, QWidget* owner, const LangWindow& mainTexts)
    : pane_(pane), owner_(owner), mainTexts_(mainTexts) {
    texts_.LoadTexts(u"files", u"messages");
}

void ScriptFileCommands::Trace(const char* line) const {
    if (AppOptions().OutputErrors) g_ErrorTryInfo.AddLine(line);
}

// Fills in %1 and leaves other markers in place; callers whose text has a %2 replace it in the
// returned string.
std::u16string ScriptFileCommands::FileText(int index, const std::u16string& path) const {
    QString text = ToQ(texts_.GetText(index));
    text.replace(QStringLiteral("%1"), ToQ(path));
    return text.toStdU16String();
}

// The parts of a filter are separated by zero characters, which a std::u16string can hold inside
// its text. That is why the test below looks for a zero and not for "|".
std::u16string ScriptFileCommands::ScriptFilter() const {
    std::u16string filter = texts_.GetText(kScriptFilterText);
    // A translation that lost its parts would leave the dialog without a
    // pattern: the program's own filter then.
    if (filter.find(u'\0') == std::u16string::npos) return std::u16string(kBuiltinScriptFilter);
    return filter;
}

// A folder set in documents_ wins. Otherwise the system's documents folder is used, and the home
// folder where the system names none.
std::filesystem::path ScriptFileCommands::DocumentsFolder() const {
    if (!documents_.empty()) return documents_;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return std::filesystem::path(folder.toStdU16String());
}

std::u16string ScriptFileCommands::NewTabPath() const {
    const std::filesystem::path folder = DocumentsFolder();
    // Counting starts at the number of open tabs: with two tabs open the first try is
    // "file2.tvnscr", then "file3.tvnscr" if that one is taken. Lower numbers that have become
    // free are not tried.
    for (int n = pane_.GetFileCount();; ++n) {
        const std::u16string name = u"file" + QString::number(n).toStdU16String() + u".tvnscr";
        const std::u16string path = (folder / name).u16string();
        // A name is taken if its file exists or if a tab has its path or its caption. The tabs
        // must be asked as well, since a new tab has no file on disk until it is saved.
        bool taken = FileExists(path);
        for (int i = 0; i < pane_.GetFileCount() && !taken; ++i)
            taken = pane_.FilePath(i).toStdU16String() == path || pane_.GetTabText(i).toStdU16String() == name;
        if (!taken) return path;
    }
}

// An editor is in lossy_ from a read that lost bytes until its text is written successfully or the
// editor is destroyed.
bool ScriptFileCommands::ReadWithLoss(int index) const {
    const ExtEdit* editor = pane_.Editor(index);
    return editor && lossy_.count(editor) != 0;
}

// Nothing is written to disk. The path is a proposal, and because no file exists there, the first
// Save of the tab goes on to ask for a name.
void ScriptFileCommands::OnMenuNew() {
    const std::u16string path = NewTabPath();
    const int index = pane_.AddFile(ToQ(FileNamePart(path)), ToQ(path));
    if (ExtEdit* editor = pane_.Editor(index))
        editor->SetFont(tv::settings::ui::FontFromRecord(AppOptions().ScriptFont));
    pane_.SetFileText(std::u16string_view(), index);
    pane_.Tabs().Relayout();
    if (onEnableSave) onEnableSave();
}

bool ScriptFileCommands::OnMenuOpen(const std::u16string& pathToOpen) {
    Trace("MainDlg: OnMenuOpen: init");
    std::u16string path = pathToOpen;
    if (path.empty()) {
        OpenFileDialog(path, DocumentsFolder().u16string(), ScriptFilter(),
                       tv::foundation::ui::OwnerId(owner_ ? owner_->window() : nullptr),
                       mainTexts_.GetText(kOpenTitle));
        Trace("MainDlg: OnMenuOpen: fileopen");
    }
    Trace("MainDlg: OnMenuOpen: open file");
    // A cancelled dialog leaves the path empty and ends here without a message, as does a path
    // that is no regular file. OpenStartupScript explains such paths itself before it calls this
    // method.
    if (path.empty() || !FileExists(path)) return false;

    // A file that is already open is shown, not read again, so unsaved changes in its tab survive
    // and two tabs do not compete for one file.
    if (const int held = TabOfFile(path); held >= 0) {
        if (held != pane_.ActiveIndex()) pane_.SelectFile(held);
        if (onFileOpened) onFileOpened(path);
        if (onFileTitle) onFileTitle(pane_.GetTabText(held));
        pane_.RefreshActiveEditor();
        return true;
    }

    std::string bytes;
    if (!tv::platform::ReadWholeFile(ToPath(path), bytes)) {
        tv::settings::ui::ShowTextBox(owner_, FileText(kReadFailed, path), kBoxCaption, mb::Ok | mb::IconError);
        return false;
    }
    Trace("MainDlg: OnMenuOpen: read file");
    // A script saved as UTF-16 or UTF-32 is not opened: read as UTF-8 or a
    // code page it would be a zero byte after every letter, and a run
    // would stop at the first.
    if (const std::string_view wide = tv::platform::WideTextEncoding(bytes); !wide.empty()) {
        QString text = ToQ(FileText(kWideText, path));
        text.replace(QStringLiteral("%2"), QString::fromLatin1(wide.data(), static_cast<qsizetype>(wide.size())));
        tv::settings::ui::ShowTextBox(owner_, text.toStdU16String(), kBoxCaption, mb::Ok | mb::IconError);
        return false;
    }
    DecodedScript script = DecodeScriptBytes(bytes, tv::platform::EffectiveCodePage(0));

    const int index = pane_.AddFile(ToQ(FileNamePart(path)), ToQ(path));
    ExtEdit* editor = pane_.Editor(index);
    if (editor) editor->SetFont(tv::settings::ui::FontFromRecord(AppOptions().ScriptFont));
    pane_.SetFileText(script.text, index);
    pane_.Tabs().Relayout();
    Trace("MainDlg: OnMenuOpen: load file");
    if (!script.valid && editor) {
        // The path is kept with the editor because the later question matters for this file alone;
        // saving the text under another name leaves the original bytes untouched.
        lossy_[editor] = path;
        // The key is an address that a later editor could receive again, so the entry must go with
        // its editor. With connections_ as context, the lambda is no longer called once that
        // object is gone.
        QObject::connect(editor, &QObject::destroyed, &connections_, [this, editor] { lossy_.erase(editor); });
    }

    if (onFileOpened) onFileOpened(path);
    Trace("MainDlg: OnMenuOpen: add recent");
    if (onFileTitle) onFileTitle(ToQ(FileNamePart(path)));
    pane_.RefreshActiveEditor();
    Trace("MainDlg: OnMenuOpen: set focus");
    if (onEnableSave) onEnableSave();
    Trace("MainDlg: OnMenuOpen: enable save");
    if (onLayout) onLayout();
    Trace("MainDlg: OnMenuOpen: onsize");
    if (!script.valid)
        tv::settings::ui::ShowTextBox(owner_, FileText(kNotValidText, path), kBoxCaption, mb::Ok | mb::IconWarning);
    return true;
}

// Compares the text first, which also finds new tabs without a file, then asks the file system,
// which recognises one file under two names, such as a link. An error there counts as "not the
// same". Gives -1 when no tab matches.
int ScriptFileCommands::TabOfFile(const std::u16string& path) const {
    for (int i = 0; i < pane_.GetFileCount(); ++i) {
        const std::u16string own = pane_.FilePath(i).toStdU16String();
        if (own.empty()) continue;
        std::error_code ec;
        if (own == path || std::filesystem::equivalent(ToPath(own), ToPath(path), ec)) return i;
    }
    return -1;
}

bool ScriptFileCommands::OpenStartupScript(const std::u16string& path) {
    // Why the path names no script that can be read: nothing when it can.
    std::u16string reason;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(ToPath(path), ec);
    // Tested before ec, because a missing file can set the error code too and would otherwise be
    // reported as unreadable.
    if (status.type() == std::filesystem::file_type::not_found) {
        reason = texts_.GetText(kReasonMissing);
    } else if (ec) {
        reason = ToQ(texts_.GetText(kReasonUnreadable))
                     .replace(QStringLiteral("%3"), QString::fromStdU16String(SystemReasonText(ec.value())))
                     .toStdU16String();
    } else if (status.type() == std::filesystem::file_type::directory) {
        reason = texts_.GetText(kReasonFolder);
    } else if (status.type() != std::filesystem::file_type::regular) {
        // A FIFO or a device is never opened: reading it could wait forever.
        reason = texts_.GetText(kReasonNotRegular);
    } else if (const int fd = ::open(ToPath(path).c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
        // The trial open finds what the file's status does not tell, for example missing read
        // permission. The descriptor serves no other purpose and is closed at once when the open
        // succeeds.
        reason = ToQ(texts_.GetText(kReasonUnreadable))
                     .replace(QStringLiteral("%3"), QString::fromStdU16String(SystemReasonText(errno)))
                     .toStdU16String();
    } else {
        ::close(fd);
    }
    // From here the script takes the same way as one chosen in the dialog, including the check for
    // an open tab and the warning about lost bytes.
    if (reason.empty()) return OnMenuOpen(path);
    QString text = ToQ(FileText(kOpenFailed, path));
    text.replace(QStringLiteral("%2"), ToQ(reason));
    tv::settings::ui::ShowTextBox(owner_, text.toStdU16String(), kBoxCaption, mb::Ok | mb::IconError);
    return false;
}

// Asks before a text with lost bytes replaces the very file it was read from, since that file
// still holds the original bytes. In all other cases the answer is true without a box. "No" is the
// default button, so a hasty Enter overwrites nothing.
bool ScriptFileCommands::ConfirmOverwriteLossy(int index, const std::u16string& path) {
    const ExtEdit* editor = pane_.Editor(index);
    const auto it = editor ? lossy_.find(editor) : lossy_.end();
    if (it == lossy_.end() || it->second != path) return true;
    return tv::settings::ui::ShowTextBox(owner_, FileText(kOverwriteLossy, path), kBoxCaption,
                                         mb::YesNo | mb::IconWarning | mb::DefButton2) == mb::IdYes;
}

// The one place where a tab's text reaches its script file; Save and Save As both end here. On
// refusal or failure the changed mark and the lossy entry stay as they were, so the tab still
// counts as unsaved.
bool ScriptFileCommands::WriteTab(int index, const std::u16string& path) {
    ExtEdit* editor = pane_.Editor(index);
    if (!editor) return false;
    if (!ConfirmOverwriteLossy(index, path)) return false;
    std::string error;
    if (!tv::platform::WriteFileAtomic(ToPath(path), EncodeScriptText(editor->Text()), &error)) {
        QString text = ToQ(FileText(kSaveFailed, path));
        text.replace(QStringLiteral("%2"), QString::fromStdString(error));
        tv::settings::ui::ShowTextBox(owner_, text.toStdU16String(), kBoxCaption, mb::Ok | mb::IconError);
        return false;
    }
    // File and editor now hold the same text, so there are no original bytes left to protect and
    // later saves need no question.
    lossy_.erase(editor);
    editor->SetModified(false);
    return true;
}

bool ScriptFileCommands::SaveTab(int index) {
    if (index < 0 || index >= pane_.GetFileCount()) return false;
    const std::u16string path = pane_.FilePath(index).toStdU16String();
    // Covers a new tab as well as a file deleted or moved since it was opened: instead of silently
    // creating it again, the user is asked for a name.
    if (!FileExists(path)) return SaveTabAs(index);
    if (!WriteTab(index, path)) return false;
    pane_.SetTabText(index, ToQ(FileNamePart(path)));
    if (ExtEdit* editor = pane_.Editor(index)) editor->Refresh();
    return true;
}

bool ScriptFileCommands::SaveTabAs(int index) {
    if (index < 0 || index >= pane_.GetFileCount()) return false;
    // The same string goes to the dialog and to AddFilterExtension, because filterIndex has a
    // meaning only within the filter the dialog showed.
    const std::u16string filter = ScriptFilter();
    const std::optional<tv::foundation::FileChoice> choice = tv::foundation::GetCommonDialogProvider().SaveFile(
        tv::foundation::ui::OwnerId(owner_ ? owner_->window() : nullptr), std::u16string(),
        tv::foundation::ParseFileFilter(filter), mainTexts_.GetText(kSaveAsTitle));
    if (!choice || choice->path.empty()) return false;
    const std::u16string path = AddFilterExtension(choice->path, filter.c_str(), choice->filterIndex);
    // The dialog asked about the name as typed; a file that only the added
    // extension names is asked about here.
    if (path != choice->path && FileExists(path) &&
        tv::settings::ui::ShowTextBox(owner_, FileText(kReplaceFile, path), kBoxCaption,
                                      mb::YesNo | mb::IconWarning | mb::DefButton2) != mb::IdYes)
        return false;
    // Written before the tab takes over the new path: if the write fails or is refused, the tab
    // keeps its old path and caption and still belongs to its old file.
    if (!WriteTab(index, path)) return false;
    pane_.SetFilePath(index, ToQ(path));
    pane_.SetTabText(index, ToQ(FileNamePart(path)));
    if (onFileTitle) onFileTitle(ToQ(FileNamePart(path)));
    if (ExtEdit* editor = pane_.Editor(index)) editor->Refresh();
    return true;
}

// Without an active tab the index is negative, and SaveTab answers false without a box.
bool ScriptFileCommands::OnMenuSave() { return SaveTab(pane_.ActiveIndex()); }

bool ScriptFileCommands::OnMenuSaveAs() { return SaveTabAs(pane_.ActiveIndex()); }

bool ScriptFileCommands::OnMenuSaveAll() {
    bool all = true;
    const int active = pane_.ActiveIndex();
    for (int i = 0; i < pane_.GetFileCount(); ++i) {
        // A tab that asks for a name is shown while its dialog is open.
        if (!FileExists(pane_.FilePath(i).toStdU16String()) && i != pane_.ActiveIndex()) pane_.SelectFile(i);
        // SaveTab stands on the left so that it runs for each tab; with "all" first, one failure
        // would skip the saving of the tabs after it.
        all = SaveTab(i) && all;
    }
    if (active >= 0 && active != pane_.ActiveIndex()) pane_.SelectFile(active);
    return all;
}

// An unchanged tab yields Discarded without a question, since nothing would be lost. The tab is
// brought to the front first so that the user sees which text the box is about.
ScriptFileCommands::Answer ScriptFileCommands::AskToSave(int index) {
    if (!pane_.IsModified(index)) return Answer::Discarded;
    if (index != pane_.ActiveIndex()) pane_.SelectFile(index);
    const int answer = tv::settings::ui::ShowTextBox(owner_, FileText(kUnsavedChanges, pane_.GetTabText(index).toStdU16String()),
                                                     kBoxCaption, mb::YesNoCancel | mb::IconWarning);
    // A save that fails, or whose name dialog is cancelled, counts as Cancelled. Closing or
    // leaving then stops and the text is not lost.
    if (answer == mb::IdYes) return SaveTab(index) ? Answer::Saved : Answer::Cancelled;
    if (answer == mb::IdNo) return Answer::Discarded;
    return Answer::Cancelled;
}

bool ScriptFileCommands::OnMenuClose() {
    const int index = pane_.ActiveIndex();
    if (index < 0) return true;
    if (AskToSave(index) == Answer::Cancelled) return false;
    pane_.CloseActiveFile();
    return true;
}

bool ScriptFileCommands::OnMenuCloseAll() {
    // The count is taken once, as the list shrinks while the loop runs. Each round closes the
    // first tab and the next one moves up to index 0. After a Cancel, the tabs closed so far stay
    // closed.
    const int count = pane_.GetFileCount();
    for (int i = 0; i < count; ++i) {
        pane_.SelectFile(0);
        if (!OnMenuClose()) return false;
    }
    return true;
}

namespace {

// The session's list: one line per tab, "changed<TAB>path<TAB>caption<TAB>text
// file" (UTF-8; the text file empty for a tab read from its file).
constexpr char kSessionList[] = "tabs.lst";

// Empty fields are kept: a line that ends in a tab character yields an empty last part.
// RestoreSession depends on this, as it expects four parts and reads an empty fourth one as "no
// text file".
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = line.find('\t'); at != std::string::npos; at = line.find('\t', from)) {
        parts.push_back(line.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(line.substr(from));
    return parts;
}

// A path or caption never holds a tab or line break that would split the
// list; such a name is kept without them.
std::string ListField(const std::u16string& text) {
    // Replacing single bytes is sound in UTF-8, because the bytes of a multi-byte character are
    // all 80 hex or above and cannot be mistaken for a tab or line break.
    std::string out = tv::platform::Utf16ToUtf8(text);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

std::filesystem::path ScriptFileCommands::SessionFolder() { return tv::platform::UserDataFolder() / "session"; }

bool ScriptFileCommands::SaveSession() {
    const std::filesystem::path folder = SessionFolder();
    std::error_code ec;
    // Clears an earlier session, so no text file of it can remain beside the new ones. The error
    // code is then set anew by create_directories, and that result alone decides.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    std::string list;
    bool written = true;
    for (int i = 0; i < pane_.GetFileCount() && written; ++i) {
        const ExtEdit* editor = pane_.Editor(i);
        if (!editor) continue;
        const std::u16string path = pane_.FilePath(i).toStdU16String();
        // A tab without a file needs its text stored even when unchanged, as there is nowhere else
        // to read it from. For other unchanged tabs the path is enough.
        const bool unsaved = pane_.IsModified(i) || !FileExists(path);
        std::string textFile;
        if (unsaved) {
            textFile = "tab" + std::to_string(i) + ".txt";
            written = tv::platform::WriteFileAtomic(folder / textFile, tv::platform::Utf16ToUtf8(editor->Text()));
        }
        // A changed first tab gives the fields 1, its path, its caption and "tab0.txt"; an
        // unchanged one with a file gives 0, path, caption and an empty last field.
        list += (pane_.IsModified(i) ? "1\t" : "0\t") + ListField(path) + '\t' +
                ListField(pane_.GetTabText(i).toStdU16String()) + '\t' + textFile + '\n';
    }
    // The list is written last, after all texts it names, and a failure removes the whole folder.
    // A list that can be found therefore belongs to a complete session.
    if (written) written = tv::platform::WriteFileAtomic(folder / kSessionList, list);
    if (!written) std::filesystem::remove_all(folder, ec);
    return written;
}

bool ScriptFileCommands::RestoreSession() {
    const std::filesystem::path folder = SessionFolder();
    std::string list;
    // No list means no session to restore; nothing has been changed at this point.
    if (!tv::platform::ReadWholeFile(folder / kSessionList, list)) return false;
    size_t from = 0;
    while (from < list.size()) {
        size_t end = list.find('\n', from);
        if (end == std::string::npos) end = list.size();
        const std::vector<std::string> parts = SplitTabs(list.substr(from, end - from));
        from = end + 1;
        // A line with a different number of fields is passed over, and the remaining tabs are
        // still restored.
        if (parts.size() != 4) continue;
        const std::u16string path = tv::platform::Utf8ToUtf16(parts[1]);
        if (parts[3].empty()) {
            // A saved tab opens its file as Open does (a file gone since is
            // left out).
            if (FileExists(path)) OnMenuOpen(path);
            continue;
        }
        std::string text;
        // If the stored text cannot be read, no tab is added, so an empty editor never stands in
        // for lost text.
        if (!tv::platform::ReadWholeFile(folder / parts[3], text)) continue;
        const int index = pane_.AddFile(ToQ(tv::platform::Utf8ToUtf16(parts[2])), ToQ(path));
        if (ExtEdit* editor = pane_.Editor(index))
            editor->SetFont(tv::settings::ui::FontFromRecord(AppOptions().ScriptFont));
        pane_.SetFileText(tv::platform::Utf8ToUtf16(text), index);
        // Changed before the restart, changed now: Save and the question
        // at Close and Exit still see it.
        pane_.SetModified(index, parts[0] == "1");
        pane_.Tabs().Relayout();
        if (onFileTitle) onFileTitle(ToQ(tv::platform::Utf8ToUtf16(parts[2])));
    }
    std::error_code ec;
    // Has to wait until the loop has read the text files. Removing the folder makes a session
    // restore once; the next start does not bring the same tabs back.
    std::filesystem::remove_all(folder, ec);
    if (onEnableSave) onEnableSave();
    if (onLayout) onLayout();
    pane_.RefreshActiveEditor();
    return true;
}

// Asks about each changed tab but closes none, so the indexes stay valid during the loop and a
// Cancel leaves all tabs open. Tabs saved before the Cancel remain saved.
bool ScriptFileCommands::QueryExit() {
    for (int i = 0; i < pane_.GetFileCount(); ++i)
        if (AskToSave(i) == Answer::Cancelled) return false;
    return true;
}

}  // namespace WindowClassesInterface
