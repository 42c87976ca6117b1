// The open-files pane: a strip of tab buttons, one per open script, above a
// text pane that holds one script editor (ExtEdit) per tab and shows the
// editor of the active tab. Tab i and editor i always belong together: each
// tab is added with its editor and removed with it.
//
// The main window hosts CListOpenFilesDlg and drives it with its file
// commands (AddFile + SetFileText for New and Open, SetTabText for Save as,
// CloseActiveFile for Close, SelectFile(0) + CloseActiveFile for Close all)
// and takes the active editor's text for Run (ActiveText).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class ExtEdit;

// An owner-drawn tab button: shaded in the active or the inactive colour.
class CShadeTabButton : public QAbstractButton {
    Q_OBJECT

public:
    static inline const QColor kActiveColour{55, 55, 255};
    static inline const QColor kInactiveColour{155, 155, 55};

    explicit CShadeTabButton(QWidget* parent = nullptr);
    void SetActive(bool active);
    bool IsActive() const { return active_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_ = false;
};

// The tab strip.
class BSTTabs : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripId = 33080;
    // Tab buttons take ids from here upward, one per tab ever made.
    static constexpr int kFirstTabId = 32980;
    static constexpr int kStripHeight = 30;

    explicit BSTTabs(QWidget* parent = nullptr, int height = kStripHeight);

    // A new tab with the text as caption becomes the active one; its index.
    int AddTab(const QString& text);
    int GetActiveIndex() const { return active_; }
    int GetPreviousIndex() const { return previous_; }
    int GetCount() const { return static_cast<int>(tabs_.size()); }
    QString GetTabText(int index) const;
    void SetTabText(int index, const QString& text);
    CShadeTabButton* Tab(int index) const;
    // Makes the tab at index active (nothing when index is out of range).
    void SelectTab(int index);
    // Removes the active tab; the tab on its left becomes active (the first
    // tab stays active).
    void RemoveActiveTab();
    // Tabs side by side from the left, 2 pixels apart. When they need more
    // than the width the pane offers, the strip keeps that width, shows two
    // arrow buttons at its right end and scrolls the tabs so that the
    // active one is wholly in view. The arrows scroll the strip by a tab
    // (the active tab stays as it is), as a scrolled strip does.
    void Relayout();
    // Scrolls the tabs by step tabs (-1 left, 1 right) without changing
    // the active one.
    void ScrollTabs(int step);
    int StripHeight() const { return height_; }
    // The width the pane offers the strip (0: as wide as the tabs need).
    void SetAvailableWidth(int width);
    // The tabs' scroll position in pixels (0 while they all fit).
    int ScrollOffset() const { return offset_; }
    QAbstractButton* PreviousButton() const { return previous_button_; }
    QAbstractButton* NextButton() const { return next_button_; }

signals:
    // A click made another tab (or the same one) the active index.
    void tabChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the tabs at the current scroll position; with ensureActive
    // it scrolls the active tab into view first.
    void Place(bool ensureActive);
    // Left edges of the tabs side by side, and the width they need.
    std::vector<int> Lefts(int* needed) const;
    int ViewWidth() const;

    std::vector<CShadeTabButton*> tabs_;
    int active_ = 0;
    int previous_ = 0;
    int height_;
    bool relayouting_ = false;
    int available_ = 0;
    int offset_ = 0;
    QAbstractButton* previous_button_ = nullptr;
    QAbstractButton* next_button_ = nullptr;
};

// The text pane: the editors, one per tab, and each tab's file path.
class CMainTextDlg : public QWidget {
    Q_OBJECT

public:
    // Editors take ids from here upward, one per editor ever made.
    static constexpr int kFirstEditorId = 1132;

    explicit CMainTextDlg(QWidget* parent = nullptr);

    // A new editor in script mode, appended; its index.
    int AddEditor();
    void SetEditorText(std::u16string_view text, int index);
    // Shows the editor at index (filling the pane) and hides the others.
    void ShowEditor(int index);
    void RemoveActiveEditor();
    ExtEdit* Editor(int index) const;
    int EditorCount() const { return static_cast<int>(editors_.size()); }
    int GetActiveIndex() const { return active_; }
    int GetPreviousIndex() const { return previous_; }
    QString FilePath(int index) const;
    void SetFilePath(int index, const QString& path);

signals:
    void editorAdded(ExtEdit* editor);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<ExtEdit*> editors_;
    std::vector<QString> paths_;
    int active_ = 0;
    int previous_ = 0;
};

// The pane itself.
class CListOpenFilesDlg : public QWidget {
    Q_OBJECT

public:
    explicit CListOpenFilesDlg(QWidget* parent = nullptr);

    // ---- what the main window's file commands do with the pane ----
    // A tab with the caption and a new editor, made active; its index.
    int AddFile(const QString& caption, const QString& path = QString());
    int GetFileCount() const;
    void SetFileText(std::u16string_view text, int index);
    void SetFileText(const QString& text, int index);
    // Shows the editor of the strip's active tab. Returns 1.
    int OnTabChanged();

    // ---- for the main window's commands ----
    int ActiveIndex() const;
    ExtEdit* Editor(int index) const;
    ExtEdit* ActiveEditor() const;
    // Makes tab index active and shows its editor.
    void SelectFile(int index);
    // Removes the active tab with its editor and path; the tab on its left
    // becomes active.
    void CloseActiveFile();
    QString GetTabText(int index) const;
    // Renames a tab and lays the strip out again.
    void SetTabText(int index, const QString& text);
    QString FilePath(int index) const;
    void SetFilePath(int index, const QString& path);
    bool IsModified(int index) const;
    void SetModified(int index, bool modified);
    // The whole text of the active editor (empty without tabs).
    std::u16string ActiveText() const;
    // The Undo and Redo states of the active editor (false without tabs).
    bool ActiveEditorCanUndo() const;
    bool ActiveEditorCanRedo() const;
    // Caret, scroll state and focus of the active editor (when a tab exists).
    void RefreshActiveEditor();

    BSTTabs& Tabs() { return tabs_; }
    CMainTextDlg& TextPane() { return text_; }

signals:
    // Another tab is active (or -1: the last tab was closed).
    void activeFileChanged(int index);
    // Undo or Redo of some editor may have changed; ask the active one.
    void undoRedoStateChanged();
    void modifiedChanged(int index, bool modified);
    void fileTextChanged(int index);

public:
    // The tab of the editor, -1 when it is in none (its tab was closed).
    int IndexOf(const ExtEdit* editor) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Layout();

    BSTTabs tabs_;
    CMainTextDlg text_;
};
