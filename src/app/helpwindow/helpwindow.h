// HelpWindow: the program's own viewer of its help and what's-new
// documents (plain HTML files beside the program, in the interface's
// language). It shows them on any desktop, with or without a web browser:
// links, Back and Forward over the documents and places visited, the
// document's start, find in the page, and "Open in browser", which hands
// the shown document to the desktop (xdg-open) and says so when no browser
// opens it.
//
// The main window keeps one HelpWindow and shows a document in it
// (ShowDocument); its texts come from the language section "help".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "platform/messaging.h"
#include "settings/langwindow.h"

class QAction;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolBar;

namespace WindowClassesInterface {

class HelpWindow : public QWidget, public LangWindow {
    Q_OBJECT
public:
    // Texts of the language section "help", by index.
    enum Text {
        kTextBack = 0,
        kTextForward = 1,
        kTextStart = 2,
        kTextFind = 3,
        kTextFindNext = 4,
        kTextFindPrevious = 5,
        kTextOpenInBrowser = 6,
        kTextNotFound = 7,         // % the text searched for
        kTextBrowserFailed = 8,    // % the document
        kTextBrowserCaption = 9,
        kTextBrowserMissing = 10,  // no desktop opener installed
        kTextDocumentMissing = 11, // % the document
        kTextWaiting = 12,         // % the document being handed to the browser
    };
    // The program that hands a document to the desktop's browser.
    static constexpr const char* kDesktopOpener = "xdg-open";

    explicit HelpWindow(QWidget* owner = nullptr);
    ~HelpWindow() override;

    // Shows the document (a file path), after the ones visited before, and
    // brings the window to the front. False, with a warning box, when the
    // file is missing.
    bool ShowDocument(const QString& path);
    // The file of the document shown (empty before the first).
    QString CurrentDocument() const;

    // Looks for the find field's text from the cursor on (backwards: up);
    // the next match is selected and shown. False, with a note in the
    // window, when there is none in the whole page.
    bool FindNext(bool backwards = false);

    // Hands the shown document to the desktop's browser. The answer comes
    // later (the desktop may look for a browser for seconds): meanwhile the
    // window shows the wait (a busy cursor, a line below the page, Open in
    // browser off) and stays usable. When the opener cannot start or ends
    // with a failure, a warning box says in the interface's language that
    // no browser opened the document, with its path (what the opener wrote
    // is not shown: its own words, in its own language). done, when given,
    // runs once the opener's answer is in (true: it opened the document).
    void OpenInBrowser(std::function<void(bool opened)> done = {});
    // True while the desktop's opener has not answered.
    bool WaitingForBrowser() const { return launches_ > 0; }

    QTextBrowser* Browser() const { return browser_; }
    QLineEdit* FindEdit() const { return findEdit_; }
    QLabel* FindNote() const { return findNote_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* BackAction() const { return back_; }
    QAction* ForwardAction() const { return forward_; }
    QAction* StartAction() const { return start_; }
    QAction* OpenInBrowserAction() const { return openInBrowser_; }
    tv::platform::WindowId WindowId() const { return windowId_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadLanguageTexts();
    void OnSourceChanged();
    void OnAnchorClicked(const QUrl& url);
    void Warn(const QString& text, const QString& caption);
    // Hands target (a file or a web address) to the desktop opener; shown
    // names it in the failure box.
    void Launch(const QString& target, const QString& shown, std::function<void(bool opened)> done);
    // The wait for the opener shown (or ended when the last one answered).
    void ShowWait(const QString& shown);
    void EndWait();
    // The line below the page emptied (or back to the wait it shows).
    void ClearNote();

    QToolBar* toolBar_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* start_ = nullptr;
    QAction* openInBrowser_ = nullptr;
    QLabel* findLabel_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QAction* findNext_ = nullptr;
    QAction* findPrevious_ = nullptr;
    QLabel* findNote_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    tv::platform::WindowId windowId_ = 0;
    int launches_ = 0;  // openers that have not answered
    QString waitingNote_;
};

}  // namespace WindowClassesInterface
