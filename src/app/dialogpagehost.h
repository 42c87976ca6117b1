// DialogPageHost: the child dialogs ("pages") of one owner window, exactly
// one of them shown at a time. The main window keeps its three pages in
// one. It is a plain object, not a window, and does not own the pages:
// they become children of the owner, which deletes them.
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

// A page that a DialogPageHost creates: its initialisation (texts, lists,
// children) runs when the host adds it, as a dialog's does when its window
// is made from its template.
class HostedPage {
public:
    virtual ~HostedPage() = default;
    virtual void OnInitDialog() = 0;
};

class DialogPageHost {
public:
    DialogPageHost() = default;
    DialogPageHost(const DialogPageHost&) = delete;
    DialogPageHost& operator=(const DialogPageHost&) = delete;

    // The window the pages become children of; the user of the host sets it
    // before adding pages.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    QWidget* Owner() const { return owner_; }

    // Nothing while the owner is null. Otherwise appends the page with its
    // template id and rectangle, makes it a child of the owner, runs its
    // initialisation (when it is a HostedPage), moves it into the
    // rectangle and hides it. The current index does not change.
    void AddPage(QWidget* page, const QRect& rect, unsigned templateId);
    // Nothing without pages or for an index that is negative or beyond the
    // pages. Otherwise hides the current page (when there is one), shows
    // page index, activates the owner's top-level window and makes index
    // the current one. The current page again hides and shows it again.
    void ShowPage(int index);
    // The shown page's index; -1 before the first ShowPage.
    int GetCurrentIndex() const { return current_; }
    int ShownPage() const { return current_; }

    int PageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* Page(int index) const;
    unsigned TemplateId(int index) const;
    QRect PageRect(int index) const;

private:
    struct Entry {
        QWidget* page;
        unsigned templateId;
        QRect rect;
    };
    std::vector<Entry> pages_;
    int current_ = -1;
    QWidget* owner_ = nullptr;
};
