// The main window's side of find and replace: the Find and Replace commands
// that open the two dialogs, and the handlers of the five messages the
// dialogs post (finddlg.h). The search covers the whole text of the active
// editor of the open-files pane; offsets count UTF-16 characters.
//
// Each dialog keeps where its next search starts: the find position (the
// end of the last match) and the replace position (the end of the last
// match, or of the last replacement). A search starts there, or at the
// caret when the text has become shorter than that position. When a search
// reports that nothing was found, its position goes back to the start of
// the text, so the next search begins from the top.
//
// Message boxes go through the platform's box service, owned by the main
// window; their texts are texts 12, 13, 14 and 54 of the main window's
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
    // Selects the match and gives the editor the focus.
    static void Accept(ExtEdit& editor, int32_t offset, int32_t length);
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
