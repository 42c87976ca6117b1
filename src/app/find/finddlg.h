// CFindDlg and CReplaceDlg: the modeless find and replace dialogs of the
// main window. They only collect what the user typed and post it to the
// main window as a heap record in an application message; the main window
// searches and replaces (findreplace.h), owns the records it receives and
// closes the dialogs. None of their buttons closes a dialog by itself.
//
// Messages posted to the message target (wParam 0 in all):
//   WM_APP+1  find dialog, Find            lParam: new FindRequest
//   WM_APP+2  find dialog, Close           0
//   WM_APP+3  replace dialog, Find next    lParam: new ReplaceRequest
//   WM_APP+4  replace dialog, Replace      lParam: new ReplaceRequest (replace all 0)
//   WM_APP+4  replace dialog, Replace all  lParam: new ReplaceRequest (replace all 1)
//   WM_APP+5  replace dialog, Cancel       0
// Escape and the title bar's close button act as the Close (Cancel) button.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

#include "platform/messaging.h"
#include "settings/langwindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace WindowClassesInterface {

namespace findmsg {
using tv::platform::kAppMessageBase;
inline constexpr uint32_t FindData = kAppMessageBase + 1;
inline constexpr uint32_t FindClosed = kAppMessageBase + 2;
inline constexpr uint32_t ReplaceFindNext = kAppMessageBase + 3;
inline constexpr uint32_t ReplaceData = kAppMessageBase + 4;
inline constexpr uint32_t ReplaceClosed = kAppMessageBase + 5;
}  // namespace findmsg

// What the find dialog's Find button asks for.
struct FindRequest {
    std::u16string searchText;
    int matchCase = 0;
    int wholeWord = 0;
};

// What the replace dialog's Find next, Replace and Replace all ask for.
struct ReplaceRequest {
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
    // Posts a request record; the record is freed when it cannot be posted.
    template <class Request>
    void PostRequest(uint32_t message, Request* request);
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
    ReplaceRequest* NewRequest(int replaceAll) const;

    QLineEdit* search_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QComboBox* scope_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
};

}  // namespace WindowClassesInterface
