// CUltraPadWnd: the program's own text editor window. It holds one document
// (a UTF-16 buffer with CR LF line breaks and its line table), paints it
// itself with a line-number gutter and syntax colouring, and handles caret,
// selection, keyboard, mouse, scrolling, the clipboard and the word-completion
// list. ExtEdit (extedit.h) adds the undo history and the context menu.
//
// Coordinates: columns and offsets count UTF-16 characters. "Content"
// pixels are measured from the document's top-left corner (the gutter
// included); the view shows them from (horizontal position, first visible
// line * line height). The vertical scroll bar counts lines, the horizontal
// one pixels in steps of one character width.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/editor/syntaxcolour.h"
#include "app/editor/textdocument.h"

class QListWidget;

class CUltraPadWnd : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CUltraPadWnd(QWidget* parent = nullptr);
    ~CUltraPadWnd() override;

    // ---- text ----------------------------------------------------------------
    // Replaces the document with a copy of text (empty becomes "\r\n"),
    // clears the selection, keeps the caret inside the new text and clears
    // the modified flag.
    void SetText(std::u16string_view text);
    void SetText(const QString& text);
    QString GetText() const;
    std::u16string Text() const { return std::u16string(document_.Text()); }
    // The buffer itself, zero-terminated.
    const char16_t* GetTextBuffer() const { return document_.Text().data(); }
    int32_t GetTextLength() const { return document_.Length(); }
    int32_t GetLineCount() const { return document_.LineCount(); }
    const editor::TextDocument& Document() const { return document_; }
    // The editor's buffer routines (editorbuffers.h) and their counters:
    // every block of the text, the line table and the word lists.
    void* AllocBuffer(size_t bytes) { return buffers_.AllocBuffer(bytes); }
    void FreeBuffer(void* block) { buffers_.FreeBuffer(block); }
    void* ReallocBuffer(void* block, size_t bytes) { return buffers_.ReallocBuffer(block, bytes); }
    int32_t AllocationCount() const { return buffers_.AllocationCount(); }
    int32_t FreeCount() const { return buffers_.FreeCount(); }
    // Inserts text before the character at offset (0 or less prepends, the
    // length or more appends).
    void InsertAt(std::u16string_view text, int32_t offset);
    // Inserts the first count characters of text at the caret.
    void InsertAtCaret(std::u16string_view text, int32_t count);

    // True once the text changed after the last SetText or SetModified(false).
    bool IsModified() const { return modified_; }
    // The owner's mark (saved: false; changed without an edit: true).
    void SetModified(bool modified);

    // An integer the owner keeps with the editor; the editor never reads it.
    int OwnerValue() const { return ownerValue_; }
    void SetOwnerValue(int value) { ownerValue_ = value; }

    // Line table, caret and scroll state anew, then the focus and a repaint.
    void Refresh();
    void RecalcLines();
    void UpdateCaret();

    // ---- font and colours -------------------------------------------------------
    virtual void SetFont(const QFont& font);
    virtual QFont GetFont() const { return font_; }
    void SetTextColour(const QColor& colour);
    QColor TextColour() const { return textColour_; }
    QColor BackgroundColour() const { return backgroundColour_; }
    int CharWidth() const { return charWidth_; }
    int LineHeight() const { return lineHeight_; }
    // Gutter width in pixels: (2 d + 2) character widths, d being the digits
    // of the line count.
    int GutterWidth() const { return gutterWidth_; }

    // ---- selection and clipboard ---------------------------------------------------
    void CopySelection();
    void DeleteSelection();
    void Paste();
    // Replaces the selected characters (or inserts at the caret when nothing
    // is selected); the caret goes behind the new text.
    void ReplaceSelection(std::u16string_view text);
    void GetSelectionOffsets(int32_t& start, int32_t& end) const;
    void GetSelection(int32_t& startLine, int32_t& startColumn, int32_t& endLine, int32_t& endColumn) const;
    // -1 as end line means the last line, -1 as end column its end.
    void SetSelection(int32_t startLine, int32_t startColumn, int32_t endLine, int32_t endColumn);
    void SelectOffsets(int32_t start, int32_t end);
    void SelectAndErase(int32_t startLine, int32_t startColumn, int32_t endLine, int32_t endColumn);
    void ClearSelection();
    // A selection that covers at least one character.
    bool HasSelection() const;
    // Selects the run of identifier characters at (line, column); on a
    // blank, tab or line break clears the selection.
    void SelectWordAt(int32_t line, int32_t column);

    // ---- caret -----------------------------------------------------------------
    void SetCaretOffset(int32_t offset);
    void SetCaretLine(int32_t line);
    void SetCaretColumn(int32_t column);
    int32_t GetCaretLine() const { return caretLine_; }
    int32_t GetCaretColumn() const { return caretColumn_; }
    int32_t CaretOffset() const { return document_.OffsetOf(caretLine_, caretColumn_); }
    // The column under a point in content pixels, in the line under it.
    int32_t HitTestColumn(int x, int y) const;
    int32_t LineFromY(int y) const;
    int32_t ColumnFromX(int32_t line, int x) const;
    // Top-left corner of the caret at (line, column), in content pixels.
    QPoint CaretPoint(int32_t line, int32_t column) const;
    // Where the text from offset start to end shows, in viewport pixels:
    // from the one's caret to the other's, a line high, or the whole width
    // of the lines it spans.
    QRect TextRect(int32_t start, int32_t end) const;

    // ---- scrolling ---------------------------------------------------------------
    int32_t FirstVisibleLine() const;
    int HorizontalPosition() const;
    // Scrolls by n lines (negative: up), stopping at either end.
    void ScrollByLines(int n);

    // ---- colouring --------------------------------------------------------------
    // Mode 6 takes the script word texts given by SetScriptWordTexts (or,
    // when none were given, the process-wide ones from the engine tables).
    void SetLanguageMode(int mode);
    int LanguageMode() const { return rules_.LanguageMode(); }
    void SetScriptWordTexts(const std::u16string* builtinNames, const std::u16string* colourNames);
    void SetWordList1(std::u16string_view text, bool caseSensitive);
    void SetWordList2(std::u16string_view text, bool caseSensitive);
    void SetWordList3(std::u16string_view text, bool caseSensitive);
    void SetWordColour1(editor::ColorRef colour);
    void SetWordColour2(editor::ColorRef colour);
    void SetWordColour3(editor::ColorRef colour);
    void SetCommentColour(editor::ColorRef colour);
    void SetStringColour(editor::ColorRef colour);
    const editor::SyntaxRules& Rules() const { return rules_; }

    // ---- the work of painting ------------------------------------------------------
    // What colouring, measuring and painting did since the last
    // ResetPaintWork: how much a keystroke or a scroll costs, in characters
    // rather than time.
    struct PaintWork {
        int64_t linesColoured = 0;       // lines (or parts of long lines) coloured for a paint
        int64_t charactersColoured = 0;  // their characters
        int64_t charactersMeasured = 0;  // character widths added up
        int64_t charactersScanned = 0;   // characters read for the colouring state alone
    };
    const PaintWork& Work() const { return work_; }
    void ResetPaintWork() { work_ = {}; }

    // ---- word completion ------------------------------------------------------------
    // Offers the entries of lists 1 and 2 that begin with the word before
    // the caret; closes at once when none does.
    void ShowCompletionList();
    // Closes the list; the word it would have replaced stays selected only
    // when keepSelection.
    void CloseCompletionList(bool keepSelection = false);
    bool IsCompletionShown() const { return completion_ != nullptr; }
    QListWidget* CompletionList() const { return completion_; }

    // ---- input, as the window's key handling calls it ------------------------------------
    // key is a Qt::Key.
    void HandleKeyDown(int key);
    void HandleKeyUp(int key);
    // A character: 1 select all, 3 and 22 nothing, 8 Backspace, 9 Tab,
    // 13 Enter, 27 closes the completion list; with Ctrl down any other code
    // opens the completion list; else the character is typed.
    void HandleChar(char16_t code);

signals:
    // After every change of the text.
    void textChanged();
    void modificationChanged(bool modified);

protected:
    // Every change of the text passes through here, before it is made: the
    // characters removed at offset and the characters put in their place.
    virtual void OnTextReplacing(int32_t offset, std::u16string_view removed, std::u16string_view inserted);
    // After SetText has replaced the whole document.
    virtual void OnTextReset() {}
    // The owner set the modified mark (SetModified), not an edit.
    virtual void OnModifiedSet(bool /*modified*/) {}
    // The changes made between the two calls are one edit (a selection
    // typed or pasted over, a completion); calls may nest.
    virtual void OnEditStepBegin() {}
    virtual void OnEditStepEnd() {}
    // The change just made was a character typed at the caret (a tab and a
    // line break too), not a paste, a completion or an owner's call.
    virtual void OnCharacterTyped() {}
    // The change just made deleted one character (or line break) at the
    // caret with Backspace or Delete, without a selection.
    virtual void OnCharacterDeleted() {}
    // The mark itself, as edits and the undo history set it.
    void SetModifiedFlag(bool modified);
    // The one way the text changes. Rebuilds the line table.
    void ReplaceRange(int32_t offset, int32_t count, std::u16string_view text);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

    // The content point of a point of the view.
    QPoint ContentPoint(const QPoint& viewPoint) const;
    // Left button: caret and selection anchor to the point.
    void LeftButtonDown(const QPoint& viewPoint);
    // The Shift and Ctrl flags follow the modifiers of an input event, for
    // key presses and releases the window did not see (focus elsewhere).
    void SyncModifiers(Qt::KeyboardModifiers modifiers);
    bool Selecting() const { return selecting_; }

private:
    class EditStep;
    // Where a column of a line stands: pixels from the line's first
    // character, and the index of the last tab before it (-1: none), which
    // the width of the next tab depends on.
    struct LinePoint {
        int x = 0;
        int32_t previousTab = -1;
    };
    // What a long line (more than editor::kLongLine characters) keeps
    // between paints, so that a paint reads only what it shows: its
    // colouring (made from the state at its start) and the point of every
    // kMeasureStep-th column, measured as far as needed.
    struct LongLine {
        bool coloured = false;
        editor::LongLineColouring colouring;
        std::vector<LinePoint> points;  // points[k]: column k * kMeasureStep
    };
    static constexpr int32_t kMeasureStep = 1024;

    // The long line's record, or null for a line of kLongLine characters
    // or fewer.
    LongLine* LongLineOf(int32_t line) const;
    // The long line's colouring from the state at its start.
    const editor::LongLineColouring& ColouringOf(int32_t line, LongLine& record, editor::LineState start) const;
    // A change of the text at (line, column): what the long lines kept
    // before it stays, the rest goes (every later line's when lines were
    // added or removed).
    void ForgetLongLines(int32_t line, int32_t column, bool linesMoved);
    LinePoint MeasureTo(int32_t line, int32_t column) const;
    // Adds the widths of text[from, to) to point.
    void MeasureOver(std::u16string_view text, int32_t from, int32_t to, LinePoint& point) const;
    // The next point of a long line's table, measured from the last.
    void ExtendPoints(std::u16string_view text, LongLine& record) const;

    void EnsureCaretVisible(int32_t line, int32_t column);
    void InvalidateStates(int32_t fromLine);
    editor::LineState StateAt(int32_t line);
    int Advance(std::u16string_view line, int32_t index) const;
    int CharAdvance(char16_t c) const;
    void PaintLineNumber(QPainter& painter, int32_t line, int digits, int left, int top) const;
    void DrawCharacters(QPainter& painter, std::u16string_view line, int32_t from, int32_t to, int x,
                        int baseline) const;
    // spans cover the line from their first start on; start is the point
    // of that column, left the view x of the line's first character.
    void PaintLine(QPainter& painter, std::u16string_view line, const std::vector<editor::ColourSpan>& spans,
                   int left, LinePoint start, int top, int32_t selectionFrom, int32_t selectionTo) const;
    void AcceptCompletion();
    void OnScrollAction(bool vertical, int action);
    void RestartCaretBlink();
    void MoveCaretTo(int32_t offset);
    void NormalisedSelection(int32_t& l1, int32_t& c1, int32_t& l2, int32_t& c2) const;

    // Every buffer of the text, the line table and the word lists.
    editor::EditorBuffers buffers_;
    editor::TextDocument document_{buffers_};
    editor::SyntaxRules rules_{buffers_};
    const std::u16string* scriptWords1_ = nullptr;
    const std::u16string* scriptWords2_ = nullptr;

    // Selection; all -1 when there is none. Start may lie after end.
    int32_t selStartLine_ = -1, selEndLine_ = -1, selStartColumn_ = -1, selEndColumn_ = -1;
    bool selecting_ = false;    // Shift is down: caret moves extend the selection
    bool controlDown_ = false;  // Ctrl is down
    bool dragging_ = false;
    int32_t caretLine_ = 0, caretColumn_ = 0;

    QFont font_;
    QRawFont rawFont_;  // the glyphs of font_, drawn one by one in their places
    QColor textColour_{0, 0, 0};
    QColor backgroundColour_{255, 255, 255};
    int charWidth_ = 8, lineHeight_ = 16, ascent_ = 12, gutterWidth_ = 0;
    mutable std::unordered_map<uint32_t, int> advances_;  // measured character widths
    mutable std::array<int, 128> asciiAdvances_{};        // the same for ASCII, 0 while not measured

    // The colouring state at the start of each line; entries before
    // statesValid_ are up to date (the first line starts in no comment).
    std::vector<editor::LineState> states_;
    int32_t statesValid_ = 1;
    mutable std::unordered_map<int32_t, LongLine> longLines_;
    mutable PaintWork work_;

    QListWidget* completion_ = nullptr;
    int caretTimer_ = 0;
    bool caretOn_ = true;
    bool modified_ = false;
    int ownerValue_ = 0;
    bool adjustingScroll_ = false;
};
