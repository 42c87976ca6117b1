// Find and replace in the active editor (see findreplace.h).
#include "app/find/findreplace.h"

#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <string>

#include "app/editor/extedit.h"
#include "app/editor/openfilespane.h"
#include "app/find/textsearch.h"
#include "app/screenfit.h"
#include "foundation/errortryinfo.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

namespace mb = tv::platform::mb;

namespace {

// The caption of the boxes that report no occurrence.
constexpr char16_t kNotFoundCaption[] = u"Tervalon";
// Texts of the main window's section: no occurrence in the whole text, and
// a search that passed the end and went on from the top.
constexpr int kTextNotFound = 13;
constexpr int kTextWrapped = 58;
// Pixels between a match and the frame of the dialog moved off it.
constexpr int kMatchClearance = 8;

std::u16string WithCount(std::u16string text, int count) {
    const size_t at = text.find(u'%');
    if (at != std::u16string::npos) {
        const std::string digits = std::to_string(count);
        text.replace(at, 1, std::u16string(digits.begin(), digits.end()));
    }
    return text;
}

// Shows a dialog that is hidden, or brings a shown one to the front with
// the focus in its search text.
void ShowOrFocus(QDialog& dialog, QLineEdit& search) {
    if (!dialog.isVisible()) dialog.show();
    dialog.raise();
    dialog.activateWindow();
    search.setFocus();
}

}  // namespace

FindReplaceCommands::FindReplaceCommands(CListOpenFilesDlg& pane, QWidget* owner, tv::platform::WindowId ownerId,
                                         const LangWindow& texts)
    : pane_(pane), owner_(owner), ownerId_(ownerId), texts_(texts) {}

FindReplaceCommands::~FindReplaceCommands() {
    // Dialogs with the main window as parent go with it; others go here.
    if (find_ && !find_->parentWidget()) delete find_.data();
    if (replace_ && !replace_->parentWidget()) delete replace_.data();
}

void FindReplaceCommands::Trace(const char* line) const {
    if (AppOptions().OutputErrors) g_ErrorTryInfo.AddLine(line);
}

int FindReplaceCommands::ShowBox(int textIndex, const std::u16string& caption) const {
    return tv::settings::ui::ShowTextBox(owner_, texts_.GetText(textIndex), caption, mb::Ok | mb::IconInformation);
}

int32_t FindReplaceCommands::StartOffset(int position, const ExtEdit& editor) {
    if (position < 0 || position > editor.GetTextLength()) return editor.CaretOffset();
    return position;
}

void FindReplaceCommands::Accept(ExtEdit& editor, int32_t offset, int32_t length, QWidget* dialog) {
    editor.Refresh();
    // The caret goes to the match's end so that the view shows the match.
    editor.SetCaretOffset(offset + length);
    editor.SelectOffsets(offset, offset + length);
    if (dialog) MoveOffMatch(*dialog, editor, offset, offset + length);
}

void FindReplaceCommands::MoveOffMatch(QWidget& dialog, const ExtEdit& editor, int32_t start, int32_t end) {
    if (!dialog.isVisible()) return;
    const QRect local = editor.TextRect(start, end);
    const QRect match(editor.viewport()->mapToGlobal(local.topLeft()), local.size());
    const QRect frame = dialog.frameGeometry();
    if (!frame.intersects(match)) return;
    const QScreen* screen = editor.screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // Below the match when the screen has room there, else above it, else
    // on the side with more room; always wholly on the screen.
    const int below = match.bottom() + 1 + kMatchClearance;
    const int above = match.top() - kMatchClearance - frame.height();
    int top = below;
    if (below + frame.height() > room.bottom() + 1) {
        if (above >= room.top()) top = above;
        else if (match.top() - room.top() > room.bottom() - match.bottom()) top = room.top();
        else top = room.bottom() + 1 - frame.height();
    }
    top = std::clamp(top, room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    const int left = std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    dialog.move(left, top);
    // Qt's idea of the frame may be short of the one the window manager
    // reports: the frame as reported lies inside too.
    tv::app::FitOnScreen(dialog);
}

int32_t FindReplaceCommands::FindOnward(const std::u16string& text, const std::u16string& what, int32_t from,
                                        bool matchCase, bool wholeWord, bool* wrapped) {
    *wrapped = false;
    int32_t at = tv::app::FindMatch(text, what, from, matchCase, wholeWord);
    // Past the last match the search goes on from the top, as editors do.
    if (at < 0 && from > 0) {
        at = tv::app::FindMatch(text, what, 0, matchCase, wholeWord);
        *wrapped = at >= 0;
    }
    return at;
}

// ---- commands -----------------------------------------------------------------------------------

void FindReplaceCommands::OnMenuFind() {
    if (find_ && find_->isVisible()) {
        ShowOrFocus(*find_, *find_->SearchEdit());
        return;
    }
    if (!find_) {
        find_ = new CFindDlg(owner_);
        find_->SetMessageTarget(ownerId_);
    }
    ShowOrFocus(*find_, *find_->SearchEdit());
    pane_.RefreshActiveEditor();
}

void FindReplaceCommands::OnMenuReplace() {
    if (replace_ && replace_->isVisible()) {
        ShowOrFocus(*replace_, *replace_->SearchEdit());
        return;
    }
    if (!replace_) {
        replace_ = new CReplaceDlg(owner_);
        replace_->SetMessageTarget(ownerId_);
    }
    ShowOrFocus(*replace_, *replace_->SearchEdit());
    pane_.RefreshActiveEditor();
}

// ---- handlers ------------------------------------------------------------------------------------

intptr_t FindReplaceCommands::OnFindData(const FindRequest* request) {
    ExtEdit* editor = pane_.ActiveEditor();
    if (!request || !editor || !find_) return 0;
    Trace("MainDlg: OnFindData: preload");
    const std::u16string& text = editor->Text();
    const int32_t from = StartOffset(find_->m_FindPos, *editor);
    Trace("MainDlg: OnFindData: find");
    bool wrapped = false;
    const int32_t at =
        FindOnward(text, request->searchText, from, request->matchCase != 0, request->wholeWord != 0, &wrapped);
    if (at < 0) {
        ShowBox(kTextNotFound, kNotFoundCaption);
        find_->m_FindPos = 0;
        return 0;
    }
    const int32_t length = static_cast<int32_t>(request->searchText.size());
    Accept(*editor, at, length, find_);
    find_->m_FindPos = at + length;
    Trace("MainDlg: OnFindData: found");
    if (wrapped) ShowBox(kTextWrapped, kNotFoundCaption);
    return 0;
}

intptr_t FindReplaceCommands::OnFindClosed() {
    if (find_) find_->hide();
    return 0;
}

intptr_t FindReplaceCommands::OnRPFindData(const ReplaceRequest* request) {
    ExtEdit* editor = pane_.ActiveEditor();
    if (!request || !editor || !replace_) return 0;
    Trace("MainDlg: OnRPFindData: init");
    const int32_t from = StartOffset(replace_->m_ReplacePos, *editor);
    Trace("MainDlg: OnRPFindData: find");
    bool wrapped = false;
    const int32_t at = FindOnward(editor->Text(), request->searchText, from, request->matchCase != 0,
                                  request->wholeWord != 0, &wrapped);
    if (at >= 0) {
        const int32_t length = static_cast<int32_t>(request->searchText.size());
        Accept(*editor, at, length, replace_);
        replace_->m_ReplacePos = at + length;
        Trace("MainDlg: OnRPFindData: found");
    } else {
        replace_->m_ReplacePos = 0;
    }
    editor->Refresh();
    // A Find next that finds nothing says so, as Find does.
    if (at < 0) ShowBox(kTextNotFound, kNotFoundCaption);
    else if (wrapped) ShowBox(kTextWrapped, kNotFoundCaption);
    return 0;
}

intptr_t FindReplaceCommands::OnReplaceData(const ReplaceRequest* request) {
    ExtEdit* editor = pane_.ActiveEditor();
    if (!request || !editor || !replace_) return 0;
    const bool matchCase = request->matchCase != 0;
    const bool wholeWord = request->wholeWord != 0;
    const int32_t length = static_cast<int32_t>(request->searchText.size());
    const int32_t replacementLength = static_cast<int32_t>(request->replaceText.size());
    int count = 0;
    int32_t from = StartOffset(replace_->m_ReplacePos, *editor);
    // Every replacement of one request is one step of the undo history.
    editor->BeginGroup();
    for (;;) {
        const int32_t at = tv::app::FindMatch(editor->Text(), request->searchText, from, matchCase, wholeWord);
        if (at < 0) {
            // Nothing more to replace: said alone when nothing was replaced;
            // after replacements their count says it, one box, not two.
            if (count == 0) ShowBox(14, kNotFoundCaption);
            replace_->m_ReplacePos = 0;
            break;
        }
        editor->SelectOffsets(at, at + length);
        editor->ReplaceSelection(request->replaceText);
        ++count;
        // The search goes on behind the replacement, never inside it.
        from = at + replacementLength;
        replace_->m_ReplacePos = from;
        if (!request->replaceAll) break;
    }
    editor->EndGroup();
    editor->Refresh();
    if (count > 0)
        tv::settings::ui::ShowTextBox(owner_, WithCount(texts_.GetText(54), count), texts_.GetText(12),
                                      mb::Ok | mb::IconInformation);
    return 0;
}

intptr_t FindReplaceCommands::OnReplaceClosed() {
    if (replace_) replace_->hide();
    return 0;
}

bool FindReplaceCommands::HandleMessage(const tv::platform::Message& message, intptr_t& result) {
    using namespace tv::platform;
    switch (message.number) {
        case kMsgFindRequest: result = OnFindData(message.PayloadAs<FindRequest>()); return true;
        case kMsgFindClosed: result = OnFindClosed(); return true;
        case kMsgReplaceFindRequest: result = OnRPFindData(message.PayloadAs<ReplaceRequest>()); return true;
        case kMsgReplaceRequest: result = OnReplaceData(message.PayloadAs<ReplaceRequest>()); return true;
        case kMsgReplaceClosed: result = OnReplaceClosed(); return true;
        default: return false;
    }
}

}  // namespace WindowClassesInterface
