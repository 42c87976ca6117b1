// The main window's side of find and replace: the Find and Replace commands
// that open the two dialogs, and the handlers of the five messages the
// dialogs post (finddlg.h). The search covers the whole text of the active
// editor of the open-files pane; offsets count UTF-16 characters.
//
// Each dialog keeps where its next search starts: the find position (the
// end of the last match) and the replace position (the end of the last
// match, or of the last replacement). A search starts there, or at the
// caret when the text has become shorter than that position. Find and Find
// next go on from the top past the last match, selecting the first one and
// saying that the end was reached; only a text with no match at all says
// that nothing was found (and a Replace that finds nothing more sets its
// position back to the top). A dialog that covers the match it selected
// moves off it, below it or above it, on the screen.
//
// Message boxes go through the platform's box service, owned by the main
// window; their texts are texts 12, 13, 14, 54 and 58 of the main window's
// language section, the owner's LangWindow.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>

#include "app/find/finddlg.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

class CListOpenFilesDlg;
class ExtEdit;
class QWidget;

namespace WindowClassesInterface {

class FindReplaceCommands {
public:
    // owner: the main window (parent of both dialogs, owner of the boxes);
    // ownerId: the id the dialogs post to; texts: the main window's section.
    FindReplaceCommands(CListOpenFilesDlg& pane, QWidget* owner, tv::platform::WindowId ownerId,
                        const LangWindow& texts);
    ~FindReplaceCommands();

    // Shows the dialog (made on first use) or gives it the focus.
    void OnMenuFind();
    void OnMenuReplace();

    // The handlers; a message without its request does nothing.
    intptr_t OnFindData(const FindRequest* request);
    intptr_t OnFindClosed();
    intptr_t OnRPFindData(const ReplaceRequest* request);
    intptr_t OnReplaceData(const ReplaceRequest* request);
    intptr_t OnReplaceClosed();

    // Routes the five messages of the dialogs (kMsgFindRequest to
    // kMsgReplaceClosed) to their handlers; true when the message was one
    // of them.
    bool HandleMessage(const tv::platform::Message& message, intptr_t& result);

    // The dialogs (null before the first Find or Replace command).
    CFindDlg* FindDialog() const { return find_; }
    CReplaceDlg* ReplaceDialog() const { return replace_; }

private:
    // Where a search of a dialog starts: its position, or the caret when
    // the position lies beyond the text.
    static int32_t StartOffset(int position, const ExtEdit& editor);
    // Selects the match and gives the editor the focus; the dialog (when
    // given) moves off the match.
    static void Accept(ExtEdit& editor, int32_t offset, int32_t length, QWidget* dialog = nullptr);
    // Moves a shown dialog whose frame covers the text from start to end:
    // below it when the screen has room, else above it.
    static void MoveOffMatch(QWidget& dialog, const ExtEdit& editor, int32_t start, int32_t end);
    // The first match at or after from, or, past the last one, the first
    // from the top (wrapped then set); -1 when the text holds none.
    static int32_t FindOnward(const std::u16string& text, const std::u16string& what, int32_t from, bool matchCase,
                              bool wholeWord, bool* wrapped);
    void Trace(const char* line) const;
    int ShowBox(int textIndex, const std::u16string& caption) const;

    CListOpenFilesDlg& pane_;
    QPointer<QWidget> owner_;
    tv::platform::WindowId ownerId_;
    const LangWindow& texts_;
    QPointer<CFindDlg> find_;
    QPointer<CReplaceDlg> replace_;
};

}  // namespace WindowClassesInterface
