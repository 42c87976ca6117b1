// ExtEdit: the editor of every script tab. A CUltraPadWnd with a linear
// undo history (UndoRedoData) and its own right-click menu (Cut, Copy,
// Paste, Delete).
//
// Every change of the text is recorded (typing, Enter, Tab, Backspace,
// Delete, deleting or replacing a selection, paste, completion, the menu's
// commands and the owner's calls). A caret move is no step of its own: Undo
// always changes the text. Typing is taken back a word at a time: the
// characters typed one after another form one step, with the blanks after
// them, until a caret move, a click, another edit, Undo or Redo; Enter is
// a step of its own. Characters deleted one after another with Backspace
// or Delete come back together in the same way. The history has no depth limit; SetText starts a new
// one, since its records would point into a text that is gone.
#pragma once

#include <QMenu>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/ultrapadwnd.h"

// One edit record.
struct UndoRedoItem {
    // A caret position only moves the caret when replayed; the editor
    // records none (a caret move is no step of Undo).
    enum Kind : int32_t { CaretPosition = 0, Insertion = 2, Deletion = 3 };
    int32_t position = 0;    // buffer offset where the record applies
    int32_t textLength = 0;  // characters of text
    std::u16string text;     // inserted or removed text; empty for a caret move
    int32_t kind = CaretPosition;
    // Records of one edit (a replacement's deletion and insertion, every
    // replacement of Replace all) share a group other than 0: Undo and
    // Redo take the group as one step.
    int32_t group = 0;
};

// A linear history. The current index counts the records that are applied:
// Undo takes back the record before it, Redo applies the record at it.
class UndoRedoData {
public:
    virtual ~UndoRedoData() = default;

    // Appends a record after dropping the records that could be redone.
    void AddItem(std::u16string_view text, int32_t position, int32_t kind);
    // Records added between BeginGroup and the matching EndGroup form one
    // step (groups may nest: the outermost one counts).
    void BeginGroup();
    void EndGroup();
    // The last step is a character typed at the caret (a tab, a line break;
    // or one typed over a selection). It joins the typing step recorded just
    // before it when it was typed where that one ended and no word begins
    // here (a letter after a blank); a line break is a step of its own.
    // Inside a group it is judged when the group closes.
    void NoteTyped();
    // The last step deleted one character at the caret (Backspace or
    // Delete without a selection). It joins the deleting step recorded just
    // before it when it took the character next to where that one left the
    // caret, so a word rubbed out key by key comes back with one Undo; a
    // line break deleted is a step of its own, as Enter is.
    void NoteDeleted();
    // The next typed character starts a step of its own (the caret moved).
    void EndTyping() { typing_ = {}; }
    // The step Undo takes back: the records from this index to the current
    // one (the last applied record's group); the step Redo applies: the
    // records from the current index up to the returned one (exclusive).
    int32_t UndoStepStart() const;
    int32_t RedoStepEnd() const;
    // The saved state: the text as it was saved (or opened) is the text at
    // the current index. AtSavedState: the current index leads to that text
    // (only caret moves lie between them); false once it cannot be reached
    // again (the records after it were dropped, or the text was marked
    // changed without a record).
    void MarkSaved() { saved_ = current_; }
    void ForgetSaved() { saved_ = -1; }
    bool AtSavedState() const;
    bool CanUndo() const { return current_ > 0; }
    bool CanRedo() const { return current_ < Count(); }
    // Moves the current index back (forward) by one; false when it cannot.
    bool StepBack();
    bool StepForward();
    // The last applied record (the one Undo takes back, the one Redo just
    // applied); null when none is applied.
    const UndoRedoItem* GetCurrentItem() const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t CurrentIndex() const { return current_; }
    const UndoRedoItem& Item(int32_t index) const { return *items_[index]; }
    void ClearHistory();

protected:
    // After every AddItem.
    virtual void OnItemAdded() {}

private:
    // True when a record in [from, to) changes the text.
    bool ChangesText(int32_t from, int32_t to) const;

    // The typing step that a typed character may join: open while nothing
    // was recorded after it (end is the index after its records), with the
    // offset the next character must be typed at.
    struct TypingStep {
        bool open = false;
        int32_t end = 0;
        int32_t offset = 0;
        bool afterBlank = false;
        // The step deletes characters (Backspace, Delete) rather than types.
        bool deleting = false;
    };
    void JudgeTyped();
    void JudgeDeleted();

    std::vector<std::unique_ptr<UndoRedoItem>> items_;
    TypingStep typing_;
    bool typedPending_ = false;
    int32_t current_ = 0;
    int32_t saved_ = 0;
    int32_t groupDepth_ = 0;
    int32_t openGroup_ = 0;
    int32_t lastGroup_ = 0;
};

class ExtEdit : public CUltraPadWnd, public UndoRedoData {
    Q_OBJECT

public:
    // Command ids of the context menu.
    static constexpr int kCommandCut = 32903;
    static constexpr int kCommandCopy = 32904;
    static constexpr int kCommandPaste = 32905;
    static constexpr int kCommandDelete = 32906;

    explicit ExtEdit(QWidget* parent = nullptr);

    // Applies a record to the text: backwards takes it back, forwards
    // applies it again; the caret goes where the record leaves it.
    void Replay(const UndoRedoItem& item, bool backwards);
    // The Undo and Redo commands, a step (a group of records) at a time:
    // false when there was nothing to do. A step that leads back to the
    // text as saved clears the modified mark.
    bool Undo();
    bool Redo();

    // The context menu, its texts from the language files (section "menu",
    // id "editor"); each action carries its command id as object name.
    QMenu* CreateContextMenu(QWidget* parent);
    void OnContextCommand(int id);

signals:
    // The Undo and Redo states may have changed.
    void undoRedoStateChanged();

protected:
    void OnTextReplacing(int32_t offset, std::u16string_view removed, std::u16string_view inserted) override;
    void OnTextReset() override;
    void OnModifiedSet(bool modified) override;
    void OnEditStepBegin() override { BeginGroup(); }
    void OnEditStepEnd() override { EndGroup(); }
    void OnCharacterTyped() override { NoteTyped(); }
    void OnCharacterDeleted() override { NoteDeleted(); }
    void OnItemAdded() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool replaying_ = false;
    bool rightButtonDown_ = false;
};
