// DialogPageHost: the host of the child pages of a dialog (the settings
// dialog's ten pages), and FillMemorySizeCombo, the memory-size lists of
// the settings pages.
#pragma once

#include <QComboBox>
#include <QRect>
#include <QWidget>

#include <vector>

class LangWindow;

// A page that a DialogPageHost creates: its initialisation (texts, lists,
// ranges) runs when the host adds it.
class HostedPage {
public:
    virtual ~HostedPage() = default;
    virtual void OnInitDialog() = 0;
};

// Keeps the added pages (not owned: they become children of the owner
// window, which deletes them), their template ids and rectangles in order
// of addition, and the index of the shown page (-1 until one is shown).
class DialogPageHost {
public:
    DialogPageHost() = default;
    DialogPageHost(const DialogPageHost&) = delete;
    DialogPageHost& operator=(const DialogPageHost&) = delete;

    // The window the pages become children of; set before adding pages.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    QWidget* Owner() const { return owner_; }

    // Nothing while the owner is not set. Otherwise appends the page: makes
    // it a child of the owner, runs its initialisation (when it is a
    // HostedPage), moves it into rect and hides it. Its index is its
    // position of addition, from 0.
    void AddPage(QWidget* page, const QRect& rect, unsigned templateId);
    // Hides the page shown so far, shows page index, activates the owner's
    // top-level window and remembers index. Nothing without pages, for a
    // negative index or one beyond the pages.
    void ShowPage(int index);
    // Moves every page into rect (the owner's page area has new bounds).
    void MovePages(const QRect& rect);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    int ShownPage() const { return shown_; }
    int GetCurrentIndex() const { return shown_; }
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
    int shown_ = -1;
    QWidget* owner_ = nullptr;
};

// Appends one entry per memory-size index i = 0, 1, 2, ... until a size of
// 0 or one of more than 2 whole gigabytes: the size in the largest of byte,
// kilobyte, megabyte, gigabyte in which it is below 1024, a blank and the
// unit's text (texts 111 to 114 of texts). Entry i stands for index i.
void FillMemorySizeCombo(QComboBox& combo, const LangWindow& texts);

// Shows memory-size index in a list filled by FillMemorySizeCombo. An index
// past the list's end (a size the program derived from the free memory of a
// large machine) is shown by one more entry with its own size, so that the
// list never shows a blank for what the program really takes; other indexes
// outside the table leave the list without a choice.
void SelectMemorySize(QComboBox& combo, int32_t index, const LangWindow& texts);
// The memory-size index of the list's choice; -1 without a choice.
int32_t ChosenMemorySize(const QComboBox& combo);
