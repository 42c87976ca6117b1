// CFindDlg and CReplaceDlg: the modeless find and replace dialogs of the
// main window. They only collect what the user typed and post it to the
// main window as a request payload of an application message; the main
// window searches and replaces (findreplace.h) and closes the dialogs. None
// of their buttons closes a dialog by itself.
//
// Messages posted to the message target (numbers in platform/appmessages.h;
// wParam and lParam 0 in all):
//   kMsgFindRequest         find dialog, Find            payload FindRequest
//   kMsgFindClosed          find dialog, Close           none
//   kMsgReplaceFindRequest  replace dialog, Find next    payload ReplaceRequest
//   kMsgReplaceRequest      replace dialog, Replace      payload ReplaceRequest (replace all 0)
//   kMsgReplaceRequest      replace dialog, Replace all  payload ReplaceRequest (replace all 1)
//   kMsgReplaceClosed       replace dialog, Cancel       none
// Escape and the title bar's close button act as the Close (Cancel) button.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/appmessages.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace WindowClassesInterface {

// What the find dialog's Find button asks for.
struct FindRequest : tv::platform::MessagePayload {
    FindRequest() = default;
    FindRequest(std::u16string search, int matchCaseState, int wholeWordState)
        : searchText(std::move(search)), matchCase(matchCaseState), wholeWord(wholeWordState) {}
    std::u16string searchText;
    int matchCase = 0;
    int wholeWord = 0;
};

// What the replace dialog's Find next, Replace and Replace all ask for.
struct ReplaceRequest : tv::platform::MessagePayload {
    std::u16string searchText;
    std::u16string replaceText;
    int scope = 0;
    int matchCase = 0;
    int wholeWord = 0;
    int replaceAll = 0;
};

// What both dialogs share: the message target and the posting.
class CFindDialogBase : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit CFindDialogBase(QWidget* parent);

    // The window the requests go to (the main window's id); 0: none, and
    // then the buttons post nothing.
    void SetMessageTarget(tv::platform::WindowId target) { target_ = target; }
    tv::platform::WindowId MessageTarget() const { return target_; }

    // Escape, and the close button of the title bar: the dialog's Close.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Posts a request (nothing when the dialog has no main window).
    template <class Request>
    void PostRequest(uint32_t number, Request request);
    // Posts the closing message; without a main window to close the dialog,
    // the dialog hides itself.
    void PostClosed(uint32_t message);
    virtual void OnButtonClose() = 0;
    bool CanPost() const;

private:
    tv::platform::WindowId target_ = 0;
};

class CFindDlg : public CFindDialogBase {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 1063;

    explicit CFindDlg(QWidget* parent = nullptr);

    // Button 1: a new FindRequest from the controls as they are now.
    void OnButtonFind();
    void OnButtonClose() override;

    // Where the main window's next search starts (an offset into the text).
    int m_FindPos = 0;

    QLineEdit* SearchEdit() const { return search_; }
    QCheckBox* MatchCaseBox() const { return matchCase_; }
    QCheckBox* WholeWordBox() const { return wholeWord_; }

private:
    void OnInitDialog();

    QLineEdit* search_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
};

class CReplaceDlg : public CFindDialogBase {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 1064;

    explicit CReplaceDlg(QWidget* parent = nullptr);

    // Button 1: find next; button 1071: Replace; button 1065: Replace all.
    void OnButtonFindNext();
    void OnButtonReplace(bool all);
    void OnButtonClose() override;

    // Where the main window's next replacement starts.
    int m_ReplacePos = 0;
    // The scope entry selected when the dialog opens.
    int m_Scope = 0;

    QLineEdit* SearchEdit() const { return search_; }
    QLineEdit* ReplaceEdit() const { return replace_; }
    QComboBox* ScopeBox() const { return scope_; }
    QCheckBox* MatchCaseBox() const { return matchCase_; }
    QCheckBox* WholeWordBox() const { return wholeWord_; }

private:
    void OnInitDialog();
    ReplaceRequest NewRequest(int replaceAll) const;

    QLineEdit* search_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QComboBox* scope_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
};

}  // namespace WindowClassesInterface
