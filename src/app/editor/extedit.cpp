// The script tab's editor: undo history, replay and the context menu.
#include "app/editor/extedit.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include "settings/langwindow.h"

#include <algorithm>

// ---- history ------------------------------------------------------------------------------

void UndoRedoData::AddItem(std::u16string_view text, int32_t position, int32_t kind) {
    auto item = std::make_unique<UndoRedoItem>();
    item->position = position;
    item->text.assign(text);
    item->textLength = static_cast<int32_t>(text.size());
    item->kind = kind;
    item->group = openGroup_;
    // The saved text stays reachable when only caret moves are dropped.
    if (saved_ > current_) saved_ = ChangesText(current_, saved_) ? -1 : current_;
    items_.resize(current_);
    items_.push_back(std::move(item));
    current_ = Count();
    OnItemAdded();
}

void UndoRedoData::BeginGroup() {
    if (groupDepth_++ == 0) openGroup_ = ++lastGroup_;
}

void UndoRedoData::EndGroup() {
    if (groupDepth_ > 0 && --groupDepth_ == 0) {
        openGroup_ = 0;
        if (typedPending_) {
            typedPending_ = false;
            JudgeTyped();
        }
    }
}

void UndoRedoData::NoteTyped() {
    if (groupDepth_ > 0)
        typedPending_ = true;
    else
        JudgeTyped();
}

void UndoRedoData::JudgeTyped() {
    const TypingStep before = typing_;
    typing_ = {};
    if (current_ == 0 || current_ != Count()) return;
    const int32_t start = UndoStepStart();
    const UndoRedoItem& typed = *items_[current_ - 1];
    // A typed character is one insertion, after the deletion of the
    // selection it was typed over.
    const int32_t records = current_ - start;
    const bool overSelection = records == 2 && items_[start]->kind == UndoRedoItem::Deletion;
    if (typed.kind != UndoRedoItem::Insertion || typed.text.empty() || (records != 1 && !overSelection)) return;
    const char16_t c = typed.text.back();
    const bool lineBreak = c == u'\r' || c == u'\n';
    const bool blank = c == u' ' || c == u'\t';
    const bool joins = before.open && !before.deleting && !overSelection && !lineBreak && start == before.end &&
                       typed.position == before.offset && !(before.afterBlank && !blank);
    int32_t group = typed.group;
    if (joins)
        group = items_[start - 1]->group;
    else if (group == 0)
        group = ++lastGroup_;
    for (int32_t i = start; i < current_; ++i) items_[i]->group = group;
    // Enter ends the step it makes: what is typed after it is a new one.
    if (lineBreak) return;
    typing_ = {true, current_, typed.position + typed.textLength, blank};
}

void UndoRedoData::NoteDeleted() {
    // Backspace and Delete record their one deletion outside any group.
    if (groupDepth_ == 0) JudgeDeleted();
}

void UndoRedoData::JudgeDeleted() {
    const TypingStep before = typing_;
    typing_ = {};
    if (current_ == 0 || current_ != Count()) return;
    const int32_t start = UndoStepStart();
    const UndoRedoItem& deleted = *items_[current_ - 1];
    if (deleted.kind != UndoRedoItem::Deletion || deleted.text.empty() || current_ - start != 1) return;
    const bool lineBreak = deleted.text.find_first_of(u"\r\n") != std::u16string::npos;
    if (lineBreak) return;
    // Backspace takes the character before the caret (its end is where the
    // caret stood), Delete the one after it (its start is there).
    const bool next = before.offset == deleted.position + deleted.textLength || before.offset == deleted.position;
    if (before.open && before.deleting && start == before.end && next)
        items_[start]->group = items_[start - 1]->group;
    typing_ = {true, current_, deleted.position, false, true};
}

int32_t UndoRedoData::UndoStepStart() const {
    if (current_ == 0) return 0;
    const int32_t group = items_[current_ - 1]->group;
    int32_t start = current_ - 1;
    while (group != 0 && start > 0 && items_[start - 1]->group == group) --start;
    return start;
}

int32_t UndoRedoData::RedoStepEnd() const {
    if (current_ >= Count()) return current_;
    const int32_t group = items_[current_]->group;
    int32_t end = current_ + 1;
    while (group != 0 && end < Count() && items_[end]->group == group) ++end;
    return end;
}

bool UndoRedoData::ChangesText(int32_t from, int32_t to) const {
    for (int32_t i = std::max(from, 0); i < to && i < Count(); ++i)
        if (items_[i]->kind != UndoRedoItem::CaretPosition) return true;
    return false;
}

bool UndoRedoData::AtSavedState() const {
    if (saved_ < 0) return false;
    return !ChangesText(std::min(saved_, current_), std::max(saved_, current_));
}

bool UndoRedoData::StepBack() {
    if (!CanUndo()) return false;
    --current_;
    return true;
}

bool UndoRedoData::StepForward() {
    if (!CanRedo()) return false;
    ++current_;
    return true;
}

const UndoRedoItem* UndoRedoData::GetCurrentItem() const {
    return current_ > 0 ? items_[current_ - 1].get() : nullptr;
}

void UndoRedoData::ClearHistory() {
    items_.clear();
    typing_ = {};
    current_ = 0;
    saved_ = 0;
}

// ---- editor ---------------------------------------------------------------------------------

ExtEdit::ExtEdit(QWidget* parent) : CUltraPadWnd(parent) {}

void ExtEdit::OnItemAdded() { emit undoRedoStateChanged(); }

void ExtEdit::OnTextReplacing(int32_t offset, std::u16string_view removed, std::u16string_view inserted) {
    if (replaying_) return;
    // A replacement is a deletion and then an insertion, so that each record
    // is taken back at the offsets the text had when it was made; the two
    // are one step.
    BeginGroup();
    if (!removed.empty()) AddItem(removed, offset, UndoRedoItem::Deletion);
    if (!inserted.empty()) AddItem(inserted, offset, UndoRedoItem::Insertion);
    EndGroup();
}

void ExtEdit::OnTextReset() {
    ClearHistory();
    emit undoRedoStateChanged();
}

void ExtEdit::OnModifiedSet(bool modified) {
    // Saved (or opened): this is the text to come back to, so typing after
    // it is a step of its own. Marked changed from outside (an unsaved text
    // brought back): no state of the history is the file's.
    EndTyping();
    if (modified)
        ForgetSaved();
    else
        MarkSaved();
}

void ExtEdit::Replay(const UndoRedoItem& item, bool backwards) {
    replaying_ = true;
    int32_t caret = item.position;
    const bool remove = (item.kind == UndoRedoItem::Insertion) == backwards;
    if (item.kind == UndoRedoItem::Insertion || item.kind == UndoRedoItem::Deletion) {
        if (remove) {
            ReplaceRange(item.position, item.textLength, {});
        } else {
            ReplaceRange(item.position, 0, item.text);
            caret = item.position + item.textLength;
        }
    }
    replaying_ = false;
    ClearSelection();
    SetCaretOffset(caret);
    RecalcLines();
    UpdateCaret();
}

bool ExtEdit::Undo() {
    if (!CanUndo()) return false;
    EndTyping();
    const int32_t start = UndoStepStart();
    while (CurrentIndex() > start) {
        const UndoRedoItem* item = GetCurrentItem();
        StepBack();
        Replay(*item, true);
    }
    SetModifiedFlag(!AtSavedState());
    emit undoRedoStateChanged();
    return true;
}

bool ExtEdit::Redo() {
    if (!CanRedo()) return false;
    EndTyping();
    const int32_t end = RedoStepEnd();
    while (CurrentIndex() < end) {
        StepForward();
        Replay(*GetCurrentItem(), false);
    }
    SetModifiedFlag(!AtSavedState());
    emit undoRedoStateChanged();
    return true;
}

// ---- input recording ------------------------------------------------------------------------

void ExtEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_End: case Qt::Key_Home: case Qt::Key_Left: case Qt::Key_Up: case Qt::Key_Right:
        case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
            // The caret moves: what is typed next is a step of its own.
            EndTyping();
            break;
        default:
            break;
    }
    CUltraPadWnd::keyPressEvent(event);
}

void ExtEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right button never moves the caret of a script editor.
        rightButtonDown_ = true;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) EndTyping();
    CUltraPadWnd::mousePressEvent(event);
}

void ExtEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (rightButtonDown_) {
            QMenu* menu = CreateContextMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->exec(QCursor::pos());
            rightButtonDown_ = false;
        }
        event->accept();
        return;
    }
    CUltraPadWnd::mouseReleaseEvent(event);
}

// ---- context menu -----------------------------------------------------------------------------

QMenu* ExtEdit::CreateContextMenu(QWidget* parent) {
    struct Entry {
        int id;
        const char16_t* builtin;  // the program's own text, when no language file has one
    };
    static constexpr Entry kEntries[] = {
        {kCommandCut, u"Вырезать"},
        {kCommandCopy, u"Копировать"},
        {kCommandPaste, u"Вставить"},
        {kCommandDelete, u"Удалить"},
    };
    LangWindow texts;
    texts.LoadTexts(u"editor", u"menu");
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("180"));
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        const bool known = i < texts.CurrentTexts().size() || i < texts.DefaultTexts().size();
        const std::u16string text = known ? texts.GetText(static_cast<int>(i)) : std::u16string(kEntries[i].builtin);
        QAction* action = menu->addAction(QString::fromStdU16String(text));
        action->setObjectName(QString::number(kEntries[i].id));
        const int id = kEntries[i].id;
        connect(action, &QAction::triggered, this, [this, id] { OnContextCommand(id); });
    }
    return menu;
}

void ExtEdit::OnContextCommand(int id) {
    switch (id) {
        case kCommandCut:
            CopySelection();
            DeleteSelection();
            break;
        case kCommandCopy:
            CopySelection();
            break;
        case kCommandPaste:
            Paste();
            break;
        case kCommandDelete:
            DeleteSelection();
            break;
        default:
            return;
    }
    RecalcLines();
    UpdateCaret();
}
