// The editor window: text model calls, caret and selection, keyboard, mouse,
// scrolling, clipboard, painting and word completion.
//
// Painting: Qt double-buffers the view, so the view's paint is the editor's
// off-screen picture; the background is filled, then the visible lines are
// drawn (gutter, colour spans, selection) and the caret on top. The
// colouring state at each line's start is kept per line and recomputed only
// below a change, so a paint never re-scans the lines above the view.
//
// Long lines (more than editor::kLongLine characters) are never read whole
// by a paint: each keeps its colouring (read once per change of the line)
// and the pixel offset of every kMeasureStep-th column, so that a paint
// colours and measures only the columns in view, and the caret, the hit
// test and the scroll position start from the nearest kept column.
#include "app/editor/ultrapadwnd.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

#include "app/editor/scriptwords.h"
#include "app/editor/textrules.h"

namespace {

// One wheel message or one press of a vertical scroll arrow moves this many lines.
constexpr int kScrollLines = 5;
// The completion list's size in pixels.
constexpr int kCompletionWidth = 100;
constexpr int kCompletionHeight = 200;
// Control id of the completion list.
constexpr const char* kCompletionListId = "65537";
// The caret bar's width in pixels.
constexpr int kCaretWidth = 2;

// ColorRef carries three channels and no alpha, so the QColor made here is opaque and ToColorRef
// drops any alpha its argument had.
QColor ToQColor(editor::ColorRef c) { return QColor(editor::RedOf(c), editor::GreenOf(c), editor::BlueOf(c)); }

editor::ColorRef ToColorRef(const QColor& c) { return editor::Rgb(c.red(), c.green(), c.blue()); }

// The result borrows the string's buffer and owns nothing, so the QString must outlive the view
// and stay unchanged meanwhile. Paste and AcceptCompletion therefore hold their text in a named
// variable before they take a view of it.
std::u16string_view View(const QString& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Decimal digits of a positive count.
int DigitCount(int32_t n) {
    // Counts by dividing: 120 becomes 12, then 1, which gives 3 digits. A value below 10, zero
    // included, gives 1.
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Line breaks of pasted text become CR LF, as the document keeps them.
std::u16string WithCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            out += u"\r\n";
            // A CR that already has its LF is written as one pair and both characters are
            // consumed; without the skip the LF would come round as a break of its own. So
            // "a\r\nb\nc" becomes "a\r\nb\r\nc".
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The character code of a Ctrl chord, as a typed control character; 0 when
// the chord types nothing.
char16_t ControlCode(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char16_t>(key - Qt::Key_A + 1);
    switch (key) {
        case Qt::Key_BracketLeft: return 27;
        case Qt::Key_Backslash: return 28;
        case Qt::Key_BracketRight: return 29;
        case Qt::Key_Space: return u' ';
        default: return 0;
    }
}

// The keys that carry the selection's end along with the caret while selecting_ is set;
// HandleKeyDown asks after it has moved the caret.
bool IsNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return false;
    }
}

}  // namespace

CUltraPadWnd::CUltraPadWnd(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // actionTriggered arrives when the slider position is set but the value has not followed yet.
    // OnScrollAction uses that moment to put its own step in place of Qt's.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(true, action); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnScrollAction(false, action); });

    // "Courier New" 10 pt; fontconfig gives its metric twin (Liberation
    // Mono) or another fixed-pitch face. Drawn without antialiasing, as the
    // window's text always was.
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::NoAntialias);
    SetFont(font);
    RecalcLines();
}

CUltraPadWnd::~CUltraPadWnd() = default;

// ---- text ---------------------------------------------------------------------------

void CUltraPadWnd::SetText(std::u16string_view text) {
    CloseCompletionList();
    document_.SetText(text);
    // The records are keyed by line number and hold widths and colouring of the old text, so none
    // of them may outlive it.
    longLines_.clear();
    ClearSelection();
    InvalidateStates(0);
    // The caret keeps its line and column as far as the new text allows. The line is clamped first
    // because the column's limit is the length of that line; a document is taken to have at least
    // one line.
    caretLine_ = std::clamp(caretLine_, 0, document_.LineCount() - 1);
    caretColumn_ = std::clamp(caretColumn_, 0, document_.Line(caretLine_).length);
    SetModified(false);
    OnTextReset();
    RecalcLines();
    viewport()->update();
    emit textChanged();
}

void CUltraPadWnd::SetText(const QString& text) { SetText(View(text)); }

QString CUltraPadWnd::GetText() const {
    return QString::fromUtf16(document_.Text().data(), static_cast<qsizetype>(document_.Text().size()));
}

// Tells the OnModifiedSet hook on each call, even when the flag already has that value.
// ReplaceRange calls SetModifiedFlag instead, so an edit sets the flag without running the hook.
void CUltraPadWnd::SetModified(bool modified) {
    OnModifiedSet(modified);
    SetModifiedFlag(modified);
}

void CUltraPadWnd::SetModifiedFlag(bool modified) {
    // The signal goes out on a real change of the flag, so typing in a document that is already
    // modified stays silent.
    if (modified_ == modified) return;
    modified_ = modified;
    emit modificationChanged(modified);
}

// A hook that does nothing here. ReplaceRange calls it while the document still holds the old
// text, passing the offset, the characters about to go and those about to come.
void CUltraPadWnd::OnTextReplacing(int32_t, std::u16string_view, std::u16string_view) {}

// Typing, deleting, pasting and completing all change the text through here. Offset and count are
// clamped to the document, and a call that would change nothing returns without a hook, a signal
// or the modified flag. The caret and the selection are not adjusted: callers read the offsets
// they need beforehand and move the caret afterwards.
void CUltraPadWnd::ReplaceRange(int32_t offset, int32_t count, std::u16string_view text) {
    offset = std::clamp(offset, 0, document_.Length());
    count = std::clamp(count, 0, document_.Length() - offset);
    if (count == 0 && text.empty()) return;
    int32_t line = 0, column = 0;
    // The line is looked up before the replacement; both the kept measurements and the colouring
    // states are invalidated from it.
    document_.PositionOf(offset, line, column);
    const std::u16string_view removed = document_.Text().substr(offset, count);
    // Lines below the change get new numbers when a line feed goes or comes. Otherwise the records
    // of those lines can stay.
    const bool linesMoved = removed.find(u'\n') != std::u16string_view::npos || text.find(u'\n') != std::u16string_view::npos;
    OnTextReplacing(offset, removed, text);
    // The hook and the trimming of the long lines run before document_.Replace, because the
    // removed text is read from the document and is gone afterwards. The states are cut back and
    // the scroll ranges recomputed once the new text is in place.
    ForgetLongLines(line, column, linesMoved);
    document_.Replace(offset, count, text);
    InvalidateStates(line);
    SetModifiedFlag(true);
    RecalcLines();
    emit textChanged();
}

void CUltraPadWnd::InsertAt(std::u16string_view text, int32_t offset) {
    ReplaceRange(std::clamp(offset, 0, document_.Length()), 0, text);
}

// The caret stays in front of the inserted text. A count beyond the text's size is cut to it, and
// a negative count inserts nothing.
void CUltraPadWnd::InsertAtCaret(std::u16string_view text, int32_t count) {
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(text.size()));
    ReplaceRange(CaretOffset(), 0, text.substr(0, count));
}

void CUltraPadWnd::Refresh() {
    RecalcLines();
    UpdateCaret();
    setFocus();
    viewport()->update();
}

// Derives everything that depends on the font, the line count and the view's size: character cell,
// gutter, length of the state array and both scroll ranges. It has to run after each of these
// changes, before anything is painted or hit-tested. Width and height are kept at 1 or more
// because they serve as divisors.
void CUltraPadWnd::RecalcLines() {
    const QFontMetrics metrics(font_);
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('A')));
    lineHeight_ = std::max(1, metrics.height());
    ascent_ = metrics.ascent();
    const int32_t lines = document_.LineCount();
    // For 120 lines, 3 digits make a gutter of 2 * 3 + 2 = 8 character widths: three blank, three
    // for the number, and two that hold the dividing line and the gap before the text.
    gutterWidth_ = (2 * DigitCount(lines) + 2) * charWidth_;
    // states_ has one entry per line. The entries past statesValid_ are placeholders until StateAt
    // or a paint fills them.
    if (static_cast<int32_t>(states_.size()) != lines) states_.resize(lines);
    statesValid_ = std::min(statesValid_, lines);

    // Setting a range can move a bar's value, which reaches scrollContentsBy. The flag mutes that
    // while the two bars are half updated; the update at the end repaints once for both.
    adjustingScroll_ = true;
    const int viewWidth = viewport()->width();
    const int viewHeight = viewport()->height();
    // Horizontal: pixels, in steps of one character width.
    const int widest = document_.WidestColumns() * charWidth_ + gutterWidth_;
    QScrollBar* h = horizontalScrollBar();
    h->setSingleStep(charWidth_);
    h->setPageStep(std::max(charWidth_, (viewWidth / charWidth_ + 1) * charWidth_));
    // The range ends one character past the widest line. With a width of 1000, a view of 800 and
    // characters 8 wide the maximum is 1000 + 8 - 800 = 208. A line that fits gives 0, and the bar
    // is not needed.
    h->setRange(0, widest < viewWidth ? 0 : widest + charWidth_ - viewWidth);
    // Vertical: lines; the last page ends with the last line.
    const int pageLines = std::max(1, viewHeight / lineHeight_);
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(kScrollLines);
    v->setPageStep(pageLines);
    v->setRange(0, lines * lineHeight_ <= viewHeight ? 0 : std::max(0, lines - pageLines));
    adjustingScroll_ = false;
    viewport()->update();
}

// The usual last step after the caret has moved: it scrolls the caret into view, makes it visible
// at once and repaints.
void CUltraPadWnd::UpdateCaret() {
    EnsureCaretVisible(caretLine_, caretColumn_);
    RestartCaretBlink();
    viewport()->update();
}

void CUltraPadWnd::EnsureCaretVisible(int32_t line, int32_t column) {
    QScrollBar* v = verticalScrollBar();
    const int pageLines = std::max(1, viewport()->height() / lineHeight_);
    if (line < v->value())
        v->setValue(line);
    else if (line >= v->value() + pageLines)
        v->setValue(line - pageLines + 1);

    QScrollBar* h = horizontalScrollBar();
    // x is measured from the left edge of the content, gutter included, and so compares directly
    // with the scroll value and the view's width.
    const int x = CaretPoint(line, column).x();
    const int width = viewport()->width();
    int position = h->value();
    if (x < position) {
        // One character of what stands before the caret stays in view; near
        // the line start the gutter comes back.
        position = x - charWidth_ <= gutterWidth_ ? 0 : (x - charWidth_) / charWidth_ * charWidth_;
    } else if (x + kCaretWidth > position + width) {
        // Scrolling right leaves one character of room after the caret and rounds up to whole
        // characters. For x = 1000, a view of 800 and characters 8 wide, need is 1000 + 2 - 800 +
        // 8 = 210 and the position 216, which puts the caret at 784 in the view.
        const int need = x + kCaretWidth - width + charWidth_;
        position = (need + charWidth_ - 1) / charWidth_ * charWidth_;
    }
    if (position != h->value()) h->setValue(std::clamp(position, 0, h->maximum()));
}

// ---- font and colours ------------------------------------------------------------------

void CUltraPadWnd::SetFont(const QFont& font) {
    // The font decides all widths, so each store of them is emptied: the raw font for drawing, the
    // two advance tables and the kept points of long lines. The colouring of long lines does not
    // depend on the font and stays.
    font_ = font;
    rawFont_ = QRawFont::fromFont(font_);
    advances_.clear();
    // Zero means not measured yet; CharAdvance takes an entry from this table when it is above
    // zero.
    asciiAdvances_.fill(0);
    for (auto& [line, record] : longLines_) record.points.clear();
    RecalcLines();
    viewport()->update();
}

void CUltraPadWnd::SetTextColour(const QColor& colour) {
    textColour_ = colour;
    viewport()->update();
}

int CUltraPadWnd::CharAdvance(char16_t c) const {
    // Most of a script is ASCII, measured once into a table (a long line
    // is measured a character at a time).
    if (c < asciiAdvances_.size() && asciiAdvances_[c] > 0) return asciiAdvances_[c];
    // The map holds every measured width, the table just a quick copy for low character codes. A
    // low code whose width is 0 is found here each time, since 0 in the table reads as not
    // measured.
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    const int width = QFontMetrics(font_).horizontalAdvance(QChar(c));
    advances_.emplace(c, width);
    if (c < asciiAdvances_.size()) asciiAdvances_[c] = width;
    return width;
}

// The width of character index of a line; a surrogate pair is measured as
// one character on its first half. Tabs are the caller's.
int CUltraPadWnd::Advance(std::u16string_view line, int32_t index) const {
    // Counts each request, answered from a cache or not.
    ++work_.charactersMeasured;
    const char16_t c = line[index];
    if (QChar::isHighSurrogate(c) && index + 1 < static_cast<int32_t>(line.size()) &&
        QChar::isLowSurrogate(line[index + 1])) {
        // The key is the pair's code point, which lies above U+FFFF. It therefore cannot meet the
        // key of a single UTF-16 unit in the same map.
        const uint32_t key = QChar::surrogateToUcs4(c, line[index + 1]);
        auto it = advances_.find(key);
        if (it != advances_.end()) return it->second;
        const int width = QFontMetrics(font_).horizontalAdvance(
            QString::fromUtf16(line.data() + index, 2));
        advances_.emplace(key, width);
        return width;
    }
    // The first half has already brought the full width, so adding up both halves gives the pair's
    // width once. A half without its partner falls through and is measured as a character of its
    // own.
    if (QChar::isLowSurrogate(c) && index > 0 && QChar::isHighSurrogate(line[index - 1])) return 0;
    return CharAdvance(c);
}

// ---- caret and hit testing --------------------------------------------------------------------

// ---- measuring ------------------------------------------------------------------------------

CUltraPadWnd::LongLine* CUltraPadWnd::LongLineOf(int32_t line) const {
    // Null tells the caller to treat the line as a short one, which includes a line of exactly
    // kLongLine characters and a line number outside the document. For a longer line the lookup
    // creates an empty record on first use, and the callers fill it as they need it.
    if (line < 0 || line >= document_.LineCount() || document_.Line(line).length <= editor::kLongLine) return nullptr;
    return &longLines_[line];
}

// Called before each edit with the place of the change. Records above it stay, records below it
// stay if the lines keep their numbers, and the record of the changed line is cut back. That
// happens whatever the line's length, so a record left by a line that became short is still right
// if the line grows long again.
void CUltraPadWnd::ForgetLongLines(int32_t line, int32_t column, bool linesMoved) {
    for (auto it = longLines_.begin(); it != longLines_.end();) {
        if (it->first < line || (it->first > line && !linesMoved)) {
            ++it;
            continue;
        }
        if (it->first > line) {
            it = longLines_.erase(it);
            continue;
        }
        // The changed line: the widths before the change stand.
        LongLine& record = it->second;
        record.coloured = false;
        record.colouring = {};
        // Point k holds the width of the characters before column k * kMeasureStep. If the step
        // were 100, a change at column 250 would keep 250 / 100 + 1 = 3 points, those for columns
        // 0, 100 and 200, and drop the ones that include changed text.
        const size_t kept = static_cast<size_t>(column / kMeasureStep) + 1;
        if (record.points.size() > kept) record.points.resize(kept);
        ++it;
    }
}

const editor::LongLineColouring& CUltraPadWnd::ColouringOf(int32_t line, LongLine& record,
                                                          editor::LineState start) const {
    // The kept colouring holds for one state at the line's start. An edit higher up that changes
    // this state makes the comparison fail, and the line is read again although its own text is
    // the same.
    if (!record.coloured || !(record.colouring.start == start)) {
        const std::u16string_view text = document_.LineText(line);
        rules_.PrepareLongLine(text, start, record.colouring);
        record.coloured = true;
        work_.charactersScanned += static_cast<int64_t>(text.size());
    }
    return record.colouring;
}

// Adds the widths of characters from..to-1 to point. The point carries the index of the last tab
// as well as x, because a tab's width depends on the tab before it; that is what lets measuring
// resume in mid-line. In "a\tbc\t" the tabs at 1 and 4 take 4 and 4 - 3 + 1 = 2 blanks, so with
// characters 8 wide the line measures 9 * 8 = 72.
void CUltraPadWnd::MeasureOver(std::u16string_view text, int32_t from, int32_t to, LinePoint& point) const {
    for (int32_t i = from; i < to; ++i) {
        if (text[i] == u'\t') {
            point.x += editor::TabSpaces(i, point.previousTab) * CharAdvance(u' ');
            point.previousTab = i;
        } else {
            point.x += Advance(text, i);
        }
    }
}

// Appends the next kept point by measuring one step on from the last. The first call adds the
// point for column 0. After that the text must reach a full step beyond the last point, which both
// callers make sure of before they call.
void CUltraPadWnd::ExtendPoints(std::u16string_view text, LongLine& record) const {
    if (record.points.empty()) {
        record.points.push_back({});
        return;
    }
    const auto from = static_cast<int32_t>((record.points.size() - 1) * kMeasureStep);
    LinePoint point = record.points.back();
    MeasureOver(text, from, from + kMeasureStep, point);
    record.points.push_back(point);
}

// Gives the width of the characters before a column, without the gutter, together with the last
// tab before it. The column is clamped to the line. A short line is measured from its start, a
// long one from the nearest kept point at or before the column.
CUltraPadWnd::LinePoint CUltraPadWnd::MeasureTo(int32_t line, int32_t column) const {
    const std::u16string_view text = document_.LineText(line);
    const int32_t end = std::clamp<int32_t>(column, 0, static_cast<int32_t>(text.size()));
    LinePoint point;
    int32_t from = 0;
    if (LongLine* record = LongLineOf(line)) {
        // If the step were 100, column 250 would need points 0 to 2; then 50 characters are left
        // to measure from column 200. Points once added serve later calls until the line changes
        // before them or the font does.
        const size_t k = static_cast<size_t>(end / kMeasureStep);
        while (record->points.size() <= k) ExtendPoints(text, *record);
        point = record->points[k];
        from = static_cast<int32_t>(k * kMeasureStep);
    }
    MeasureOver(text, from, end, point);
    return point;
}

// ---- caret and hit testing --------------------------------------------------------------------

QPoint CUltraPadWnd::CaretPoint(int32_t line, int32_t column) const {
    // The result is in content coordinates: x includes the gutter and y counts from the document's
    // first line. Callers subtract the scroll position to get to the view.
    const int x = gutterWidth_ > 0 ? gutterWidth_ : 4 * charWidth_;
    return QPoint(x + MeasureTo(line, column).x, line * lineHeight_);
}

// Takes the two offsets in either order and answers in view coordinates. Within one line the
// rectangle runs from caret place to caret place; over several lines it takes the view's full
// width.
QRect CUltraPadWnd::TextRect(int32_t start, int32_t end) const {
    int32_t startLine = 0, startColumn = 0, endLine = 0, endColumn = 0;
    document_.PositionOf(std::min(start, end), startLine, startColumn);
    document_.PositionOf(std::max(start, end), endLine, endColumn);
    const QPoint scroll(HorizontalPosition(), FirstVisibleLine() * lineHeight_);
    const QPoint from = CaretPoint(startLine, startColumn) - scroll;
    if (startLine == endLine) {
        const QPoint to = CaretPoint(endLine, endColumn) - scroll;
        // This QRect constructor counts both corner points as inside, hence the - 1 in the height.
        // The max keeps the rectangle from being empty when both offsets meet.
        return QRect(from, QPoint(std::max(to.x(), from.x() + 1), from.y() + lineHeight_ - 1));
    }
    return QRect(QPoint(0, from.y()), QPoint(viewport()->width(), from.y() + (endLine - startLine + 1) * lineHeight_ - 1));
}

// y is in content coordinates. A point below the last line belongs to the last line, so a click in
// the empty area under the text still finds one.
int32_t CUltraPadWnd::LineFromY(int y) const {
    if (lineHeight_ <= 0) return -1;
    return std::clamp(y / lineHeight_, 0, document_.LineCount() - 1);
}

// Returns the first character whose right edge reaches x, or the line's length when none does.
// With a gutter of 64 and characters 8 wide, x = 70 gives column 0 (right edge 72) and x = 73
// gives column 1. The second half of a surrogate pair adds no width, so x does not land between
// the halves.
int32_t CUltraPadWnd::ColumnFromX(int32_t line, int x) const {
    const std::u16string_view text = document_.LineText(line);
    const auto length = static_cast<int32_t>(text.size());
    LinePoint point;
    int32_t i = 0;
    if (LongLine* record = LongLineOf(line)) {
        // From the last kept column left of x: no character before it
        // reaches x.
        if (record->points.empty()) ExtendPoints(text, *record);
        // Measures further steps until a kept point reaches x or the next one would lie past the
        // line's end. A click near the start of a very long line thus costs little.
        while (gutterWidth_ + record->points.back().x < x &&
               static_cast<int32_t>(record->points.size()) * kMeasureStep <= length)
            ExtendPoints(text, *record);
        // The kept widths do not decrease along the line, so a binary search works. It finds the
        // first point that is not left of x, and one step back is the last point that is.
        auto at = std::partition_point(record->points.begin(), record->points.end(),
                                       [&](const LinePoint& p) { return gutterWidth_ + p.x < x; });
        if (at != record->points.begin()) --at;
        point = *at;
        i = static_cast<int32_t>(at - record->points.begin()) * kMeasureStep;
    }
    int right = gutterWidth_ + point.x;
    int previousTab = point.previousTab;
    for (; i < length; ++i) {
        if (text[i] == u'\t') {
            right += editor::TabSpaces(i, previousTab) * CharAdvance(u' ');
            previousTab = i;
        } else {
            right += Advance(text, i);
        }
        if (right >= x) return i;
    }
    return length;
}

int32_t CUltraPadWnd::HitTestColumn(int x, int y) const { return ColumnFromX(LineFromY(std::max(0, y)), x); }

// Turns an offset into line and column without scrolling or repainting, so that an edit can place
// the caret and leave the display to UpdateCaret.
void CUltraPadWnd::MoveCaretTo(int32_t offset) {
    document_.PositionOf(std::clamp(offset, 0, document_.Length()), caretLine_, caretColumn_);
    // Holds the caret at or before the line's end, even if the offset maps to a column beyond the
    // line's length.
    caretColumn_ = std::min(caretColumn_, document_.Line(caretLine_).length);
}

void CUltraPadWnd::SetCaretOffset(int32_t offset) {
    MoveCaretTo(offset);
    UpdateCaret();
}

// Sets the line and shortens the column to fit. To set both, call this before SetCaretColumn,
// which limits the column by the current line. Neither of them scrolls or repaints.
void CUltraPadWnd::SetCaretLine(int32_t line) {
    caretLine_ = std::clamp(line, 0, document_.LineCount() - 1);
    caretColumn_ = std::min(caretColumn_, document_.Line(caretLine_).length);
}

void CUltraPadWnd::SetCaretColumn(int32_t column) {
    caretColumn_ = std::clamp(column, 0, document_.Line(caretLine_).length);
}

// ---- selection --------------------------------------------------------------------------

void CUltraPadWnd::NormalisedSelection(int32_t& l1, int32_t& c1, int32_t& l2, int32_t& c2) const {
    // The stored start is the anchor and the stored end follows the caret, so a selection made
    // upwards is stored backwards. Here (5, 2) to (3, 7) comes out as (3, 7) to (5, 2); the
    // members keep their direction.
    l1 = selStartLine_;
    c1 = selStartColumn_;
    l2 = selEndLine_;
    c2 = selEndColumn_;
    if (l1 > l2 || (l1 == l2 && c1 > c2)) {
        std::swap(l1, l2);
        std::swap(c1, c2);
    }
}

// A line of -1 means no selection. Equal ends are a bare anchor, as a click or a press of Shift
// leaves it, and count as nothing selected.
bool CUltraPadWnd::HasSelection() const {
    return selStartLine_ >= 0 && selEndLine_ >= 0 &&
           (selStartLine_ != selEndLine_ || selStartColumn_ != selEndColumn_);
}

void CUltraPadWnd::ClearSelection() {
    selStartLine_ = selEndLine_ = selStartColumn_ = selEndColumn_ = -1;
    viewport()->update();
}

void CUltraPadWnd::GetSelection(int32_t& startLine, int32_t& startColumn, int32_t& endLine,
                                int32_t& endColumn) const {
    // The raw values: the start may lie after the end, and all four are -1 when nothing is set.
    // GetSelectionOffsets gives them in order.
    startLine = selStartLine_;
    startColumn = selStartColumn_;
    endLine = selEndLine_;
    endColumn = selEndColumn_;
}

void CUltraPadWnd::GetSelectionOffsets(int32_t& start, int32_t& end) const {
    // Without a selection both offsets are the caret's, so ReplaceSelection turns into an
    // insertion at the caret.
    if (selStartLine_ < 0 || selEndLine_ < 0) {
        start = end = CaretOffset();
        return;
    }
    int32_t l1, c1, l2, c2;
    NormalisedSelection(l1, c1, l2, c2);
    start = document_.OffsetOf(l1, c1);
    end = document_.OffsetOf(l2, c2);
}

// A negative end line means the last line and a negative end column the end of its line, so (0, 0,
// -1, -1) selects the whole text. A negative start is clamped to 0. The caret does not move, and
// the ends are kept in the direction given.
void CUltraPadWnd::SetSelection(int32_t startLine, int32_t startColumn, int32_t endLine, int32_t endColumn) {
    const int32_t last = document_.LineCount() - 1;
    selStartLine_ = std::clamp(startLine, 0, last);
    selStartColumn_ = std::clamp(startColumn, 0, document_.Line(selStartLine_).length);
    selEndLine_ = endLine < 0 ? last : std::min(endLine, last);
    const int32_t length = document_.Line(selEndLine_).length;
    selEndColumn_ = endColumn < 0 ? length : std::min(endColumn, length);
    viewport()->update();
}

void CUltraPadWnd::SelectOffsets(int32_t start, int32_t end) {
    int32_t l1, c1, l2, c2;
    document_.PositionOf(std::clamp(start, 0, document_.Length()), l1, c1);
    document_.PositionOf(std::clamp(end, 0, document_.Length()), l2, c2);
    SetSelection(l1, c1, l2, c2);
}

void CUltraPadWnd::SelectAndErase(int32_t startLine, int32_t startColumn, int32_t endLine, int32_t endColumn) {
    SetSelection(startLine, startColumn, endLine, endColumn);
    // Backspace removes the selection just set, so the erasing takes the same path as the key,
    // caret update included.
    HandleChar(8);
}

void CUltraPadWnd::SelectWordAt(int32_t line, int32_t column) {
    const std::u16string_view text = document_.LineText(line);
    const int32_t offset = document_.OffsetOf(line, column);
    // The end of the document counts as a line feed, and so as a word boundary, which avoids
    // reading past the text.
    const char16_t c = offset < document_.Length() ? document_.Text()[offset] : u'\n';
    if (editor::IsWhitespace(c)) {
        ClearSelection();
        return;
    }
    // The word grows both ways from the column, and the character at the column need not belong to
    // it. In "foo(bar" column 3 is the bracket: nothing is taken to the right, "foo" is taken to
    // the left, and columns 0 to 3 are selected with the caret at 3.
    int32_t begin = std::min<int32_t>(column, static_cast<int32_t>(text.size()));
    int32_t end = begin;
    while (begin > 0 && editor::IsIdentifierChar(text[begin - 1])) --begin;
    while (end < static_cast<int32_t>(text.size()) && editor::IsIdentifierChar(text[end])) ++end;
    SetSelection(line, begin, line, end);
    caretLine_ = line;
    caretColumn_ = end;
}

void CUltraPadWnd::DeleteSelection() {
    if (selStartLine_ < 0 || selEndLine_ < 0) return;
    int32_t start, end;
    // The offsets are read first because ClearSelection wipes what they come from. The selection
    // is cleared before the text changes, as its lines and columns may not exist afterwards. The
    // caret ends where the selected text began.
    GetSelectionOffsets(start, end);
    ClearSelection();
    if (end > start) ReplaceRange(start, end - start, {});
    MoveCaretTo(start);
}

void CUltraPadWnd::CopySelection() {
    // An empty selection leaves the clipboard as it is.
    if (!HasSelection()) return;
    int32_t start, end;
    GetSelectionOffsets(start, end);
    QGuiApplication::clipboard()->setText(QString::fromUtf16(document_.Text().data() + start, end - start));
}

// The changes made while it lives are one edit of the owner's.
class CUltraPadWnd::EditStep {
public:
    // The end call sits in the destructor, so the hooks stay paired however the block is left.
    // Steps can nest: the Tab key opens one around HandleChar, and accepting a completion from
    // there opens another inside it.
    explicit EditStep(CUltraPadWnd& editor) : editor_(editor) { editor_.OnEditStepBegin(); }
    ~EditStep() { editor_.OnEditStepEnd(); }
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;

private:
    CUltraPadWnd& editor_;
};

void CUltraPadWnd::Paste() {
    const EditStep step(*this);
    DeleteSelection();
    const QString clip = QGuiApplication::clipboard()->text();
    if (!clip.isEmpty()) {
        const std::u16string text = WithCrLf(View(clip));
        // The caret's offset is read after DeleteSelection, which moves the caret to where the
        // selection began.
        const int32_t offset = CaretOffset();
        ReplaceRange(offset, 0, text);
        // The caret moves by the length of the converted text and not by the clipboard's: "a\nb"
        // has 3 characters there and 4 in the document.
        MoveCaretTo(offset + static_cast<int32_t>(text.size()));
    }
    RecalcLines();
    UpdateCaret();
}

// A single ReplaceRange does the removal and the insertion, so the text changes in one go and
// listeners hear of it once.
void CUltraPadWnd::ReplaceSelection(std::u16string_view text) {
    int32_t start, end;
    GetSelectionOffsets(start, end);
    ClearSelection();
    ReplaceRange(start, end - start, text);
    MoveCaretTo(start + static_cast<int32_t>(text.size()));
    UpdateCaret();
}

// ---- colouring ----------------------------------------------------------------------------

void CUltraPadWnd::InvalidateStates(int32_t fromLine) {
    // The state at a line's start depends only on the lines above it.
    statesValid_ = std::clamp(std::min(statesValid_, fromLine + 1), 1, std::max<int32_t>(1, states_.size()));
    viewport()->update();
}

editor::LineState CUltraPadWnd::StateAt(int32_t line) {
    if (states_.empty()) states_.resize(document_.LineCount());
    // The first line starts in the default state whatever the text is, so at least one entry is
    // right at any time.
    states_[0] = {};
    for (; statesValid_ <= line; ++statesValid_) {
        const int32_t above = statesValid_ - 1;
        editor::LineState state = states_[above];
        if (LongLine* record = LongLineOf(above)) {
            // For a long line the end state comes with the kept colouring, so the line is read
            // again just when its text, the rules or its start state have changed.
            state = ColouringOf(above, *record, state).end;
        } else {
            const std::u16string_view text = document_.LineText(above);
            rules_.ScanLineState(text, state);
            work_.charactersScanned += static_cast<int64_t>(text.size());
        }
        states_[statesValid_] = state;
    }
    return states_[line];
}

// Keeps the pointers and not the strings, so the strings must live as long as the editor may use
// them. They are read by SetLanguageMode and have no effect before its next call; a null pointer
// selects the editor's own word text.
void CUltraPadWnd::SetScriptWordTexts(const std::u16string* builtinNames, const std::u16string* colourNames) {
    scriptWords1_ = builtinNames;
    scriptWords2_ = colourNames;
}

void CUltraPadWnd::SetLanguageMode(int mode) {
    const std::u16string& words1 = scriptWords1_ ? *scriptWords1_ : editor::ScriptWordText1();
    const std::u16string& words2 = scriptWords2_ ? *scriptWords2_ : editor::ScriptWordText2();
    rules_.SetLanguageMode(mode, words1, words2);
    // The mode may change how each line is read, so kept colourings and line states all start
    // afresh. The kept widths stand, because they depend on the font and the text alone.
    for (auto& [line, record] : longLines_) record.coloured = false;
    InvalidateStates(0);
    viewport()->update();
}

// Lists 1 and 2 serve word completion as well as colouring: ShowCompletionList offers their
// entries. List 3 is not offered there.
void CUltraPadWnd::SetWordList1(std::u16string_view text, bool caseSensitive) {
    rules_.SetWordList(1, text, caseSensitive);
    viewport()->update();
}
void CUltraPadWnd::SetWordList2(std::u16string_view text, bool caseSensitive) {
    rules_.SetWordList(2, text, caseSensitive);
    viewport()->update();
}
void CUltraPadWnd::SetWordList3(std::u16string_view text, bool caseSensitive) {
    rules_.SetWordList(3, text, caseSensitive);
    viewport()->update();
}
// The colour setters ask for no repaint, so a new colour shows with the next one. Kept colourings
// stay usable, because spans store a kind and PaintLine looks up its colour while drawing.
void CUltraPadWnd::SetWordColour1(editor::ColorRef colour) { rules_.SetWordColour(1, colour); }
void CUltraPadWnd::SetWordColour2(editor::ColorRef colour) { rules_.SetWordColour(2, colour); }
void CUltraPadWnd::SetWordColour3(editor::ColorRef colour) { rules_.SetWordColour(3, colour); }
void CUltraPadWnd::SetCommentColour(editor::ColorRef colour) { rules_.SetCommentColour(colour); }
void CUltraPadWnd::SetStringColour(editor::ColorRef colour) { rules_.SetStringColour(colour); }

// ---- painting --------------------------------------------------------------------------------

void CUltraPadWnd::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), backgroundColour_);
    painter.setFont(font_);

    const int32_t lines = document_.LineCount();
    const int32_t first = FirstVisibleLine();
    const int32_t last = std::min(lines - 1, first + viewport()->height() / lineHeight_);
    const int digits = DigitCount(lines);
    const int left = -HorizontalPosition();
    int32_t l1 = -1, c1 = -1, l2 = -1, c2 = -1;
    if (HasSelection()) NormalisedSelection(l1, c1, l2, c2);

    // Each line needs the state its predecessor ends in. StateAt supplies the one for the first
    // visible line, and from there the loop hands it on.
    editor::LineState state = StateAt(first);
    for (int32_t line = first; line <= last; ++line) {
        const int top = (line - first) * lineHeight_;
        PaintLineNumber(painter, line, digits, left, top);
        const std::u16string_view text = document_.LineText(line);
        std::vector<editor::ColourSpan> spans;
        LinePoint start;
        if (LongLine* record = LongLineOf(line)) {
            // Only the columns in view: from the one at the view's left
            // edge to the one at its right edge.
            const int32_t from = ColumnFromX(line, HorizontalPosition());
            const int32_t to = std::min<int32_t>(static_cast<int32_t>(text.size()),
                                                 ColumnFromX(line, HorizontalPosition() + viewport()->width()) + 1);
            const editor::LongLineColouring& colouring = ColouringOf(line, *record, state);
            spans = rules_.ColourLinePart(text, colouring, from, to);
            // The state after the whole line comes from the kept colouring, so the next line is
            // coloured rightly although only a part of this one was looked at.
            state = colouring.end;
            start = MeasureTo(line, from);
            work_.charactersColoured += to - from;
        } else {
            spans = rules_.ColourLine(text, state);
            work_.charactersColoured += static_cast<int64_t>(text.size());
        }
        ++work_.linesColoured;
        // Painting advances the kept states too. When the known states end at this line, the state
        // just found is the next entry, and a later StateAt need not scan the line again.
        if (line + 1 < lines && statesValid_ == line + 1) {
            states_[line + 1] = state;
            statesValid_ = line + 2;
        }
        // The selected columns of this line: from c1 on the first selected line, up to c2 on the
        // last, and the whole line in between. With -1 for both, no character index passes the
        // test in PaintLine.
        int32_t from = -1, to = -1;
        if (l1 >= 0 && line >= l1 && line <= l2) {
            from = line == l1 ? c1 : 0;
            to = line == l2 ? c2 : static_cast<int32_t>(text.size());
        }
        PaintLine(painter, text, spans, left + gutterWidth_, start, top, from, to);
    }

    // While the completion list is open no caret is drawn.
    if (hasFocus() && caretOn_ && !completion_) {
        const QPoint p = CaretPoint(caretLine_, caretColumn_);
        painter.fillRect(p.x() - HorizontalPosition(), (caretLine_ - first) * lineHeight_, kCaretWidth, lineHeight_,
                         textColour_);
    }
}

void CUltraPadWnd::PaintLineNumber(QPainter& painter, int32_t line, int digits, int left, int top) const {
    // The number cell stands d characters from the gutter's left edge and
    // is d characters wide; the line number is padded with zeros to d digits.
    const QRect cell(left + digits * charWidth_, top, digits * charWidth_, lineHeight_);
    painter.fillRect(cell, QColor(255, 0, 255));
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(cell.left(), top + ascent_, QString::number(line + 1).rightJustified(digits, QLatin1Char('0')));
    painter.setPen(QColor(0, 0, 0));
    painter.drawLine(cell.right() + 1, top, cell.right() + 1, top + lineHeight_ - 1);
}

// Draws the spans from left to right. Span positions count from the line's start, while x and the
// last tab come from start, which belongs to the first span's first character. The spans have to
// follow each other without gaps, since x moves on just by the characters they cover.
void CUltraPadWnd::PaintLine(QPainter& painter, std::u16string_view line,
                             const std::vector<editor::ColourSpan>& spans, int left, LinePoint start, int top,
                             int32_t selectionFrom, int32_t selectionTo) const {
    const int viewWidth = viewport()->width();
    const int baseline = top + ascent_;
    const int spaceWidth = CharAdvance(u' ');
    int x = left + start.x;
    int previousTab = start.previousTab;
    for (const editor::ColourSpan& span : spans) {
        const QColor colour = ToQColor(rules_.ColourOf(span.kind, ToColorRef(textColour_)));
        int32_t i = span.start;
        const int32_t end = span.start + span.length;
        while (i < end) {
            // Everything further right is out of view. The test also guarantees progress: the run
            // below then takes at least one character, so i moves on each time round.
            if (x >= viewWidth) return;
            const bool selected = i >= selectionFrom && i < selectionTo;
            if (line[i] == u'\t') {
                const int width = editor::TabSpaces(i, previousTab) * spaceWidth;
                previousTab = i;
                if (selected) painter.fillRect(x, top, width, lineHeight_, Qt::black);
                x += width;
                ++i;
                continue;
            }
            // A run of characters with one colour and selection state.
            int32_t j = i;
            int width = 0;
            // The run ends at a tab, at the edge of the selection, at the span's end or at the
            // view's right edge, whichever comes first. Inside it one pen and one background serve
            // all characters.
            while (j < end && line[j] != u'\t' && (j >= selectionFrom && j < selectionTo) == selected &&
                   x + width < viewWidth) {
                width += Advance(line, j);
                ++j;
            }
            // A run that ends left of the view is not drawn, but its width still counts for what
            // follows.
            if (x + width > 0) {
                if (selected) painter.fillRect(x, top, width, lineHeight_, Qt::black);
                painter.setPen(selected ? QColor(Qt::white) : colour);
                DrawCharacters(painter, line, i, j, x, baseline);
            }
            x += width;
            i = j;
        }
    }
}

// Characters from..to of a line, each at the place that the caret, the hit
// test and the widths of the line give it: the sum of the measured widths
// of the characters before it. A run drawn whole would be laid out with
// the font's fractional advances and drift away from those places, so that
// a coloured word and the plain text after it would not line up. The
// glyphs of the editor font go in one run; a character the font lacks is
// drawn on its own, with the fallback font Qt picks.
void CUltraPadWnd::DrawCharacters(QPainter& painter, std::u16string_view line, int32_t from, int32_t to, int x,
                                  int baseline) const {
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    int cx = x;
    for (int32_t k = from; k < to;) {
        // A pair is drawn as one character if both halves lie inside the range, and count then
        // steps over the second half.
        const bool pair = QChar::isHighSurrogate(line[k]) && k + 1 < to && QChar::isLowSurrogate(line[k + 1]);
        const int count = pair ? 2 : 1;
        const int advance = Advance(line, k);
        // A space has nothing to draw; it moves the pen on and needs no glyph.
        if (line[k] != u' ') {
            QChar chars[2] = {QChar(line[k]), QChar(pair ? line[k + 1] : u'\0')};
            quint32 glyph[2] = {0, 0};
            // On input the number of glyphs the array can take, on return the number found. Glyph
            // 0 stands for a character the font does not have, which goes to drawText instead.
            int glyphCount = 2;
            if (rawFont_.isValid() && rawFont_.glyphIndexesForChars(chars, count, glyph, &glyphCount) &&
                glyphCount == 1 && glyph[0] != 0) {
                glyphs.append(glyph[0]);
                positions.append(QPointF(cx, baseline));
            } else {
                painter.drawText(cx, baseline, QString::fromUtf16(line.data() + k, count));
            }
        }
        cx += advance;
        k += count;
    }
    if (glyphs.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    // The positions already hold view coordinates on the baseline, so the run is drawn from the
    // origin.
    painter.drawGlyphRun(QPointF(0, 0), run);
}

// ---- scrolling -------------------------------------------------------------------------------

int32_t CUltraPadWnd::FirstVisibleLine() const {
    // Clamped because the bar's value can still belong to a longer document until RecalcLines has
    // set the new range.
    return std::clamp(verticalScrollBar()->value(), 0, document_.LineCount() - 1);
}

int CUltraPadWnd::HorizontalPosition() const { return horizontalScrollBar()->value(); }

void CUltraPadWnd::ScrollByLines(int n) {
    QScrollBar* v = verticalScrollBar();
    v->setValue(std::clamp(v->value() + n, v->minimum(), v->maximum()));
}

// Puts the editor's steps in place of Qt's. Arrows and clicks beside the slider move alike:
// kScrollLines lines vertically, one character horizontally. It sets the slider position, which Qt
// turns into the value once the signal has returned.
void CUltraPadWnd::OnScrollAction(bool vertical, int action) {
    CloseCompletionList();
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const int step = vertical ? kScrollLines : charWidth_;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
            bar->setSliderPosition(std::max(bar->minimum(), bar->value() - step));
            break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
            if (vertical)
                bar->setSliderPosition(std::min(bar->maximum(), bar->value() + step));
            else
                bar->setSliderPosition(bar->value() + step > bar->maximum() ? bar->value() : bar->value() + step);
            break;
        case QAbstractSlider::SliderMove:
            // A dragged slider snaps down to whole characters: 213 becomes 208 when they are 8
            // wide.
            if (!vertical) bar->setSliderPosition(bar->sliderPosition() / charWidth_ * charWidth_);
            break;
        default:
            break;
    }
}

void CUltraPadWnd::scrollContentsBy(int, int) {
    // RecalcLines is setting the ranges and repaints by itself when it is done.
    if (adjustingScroll_) return;
    RestartCaretBlink();
    viewport()->update();
}

void CUltraPadWnd::wheelEvent(QWheelEvent* event) {
    CloseCompletionList();
    // One step of kScrollLines per wheel message, whatever its size.
    const int delta = event->angleDelta().y();
    // A message without vertical movement scrolls nothing but is accepted all the same.
    if (delta > 0)
        ScrollByLines(-kScrollLines);
    else if (delta < 0)
        ScrollByLines(kScrollLines);
    event->accept();
}

void CUltraPadWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    RecalcLines();
    // An editor without the focus is not scrolled to its caret when its size changes.
    if (hasFocus()) UpdateCaret();
}

// ---- keyboard --------------------------------------------------------------------------------

bool CUltraPadWnd::event(QEvent* event) {
    // Tab types a tab instead of moving the focus. Ctrl+Tab is not the
    // editor's: its window switches tabs with it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool chord = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !chord) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // trying it as a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Refusing the focus change lets Tab and Shift+Tab arrive in keyPressEvent.
bool CUltraPadWnd::focusNextPrevChild(bool) { return false; }

// Brings the two flags in line with the modifiers of the current event, since a press or release
// may have gone to another window. It must run before the key or click is handled: a Shift seen
// here first sets the anchor at the caret, and that has to be the place before the move.
void CUltraPadWnd::SyncModifiers(Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ShiftModifier) && !selecting_) HandleKeyDown(Qt::Key_Shift);
    if (!(modifiers & Qt::ShiftModifier)) selecting_ = false;
    controlDown_ = (modifiers & Qt::ControlModifier) != 0;
}

void CUltraPadWnd::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
            HandleKeyDown(key);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SyncModifiers(modifiers);
            HandleKeyDown(Qt::Key_Return);
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
                event->ignore();
                return;
            }
            SyncModifiers(modifiers);
            HandleKeyDown(Qt::Key_Tab);
            return;
        case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up:
        case Qt::Key_Down: case Qt::Key_Delete:
            SyncModifiers(modifiers);
            HandleKeyDown(key);
            return;
        case Qt::Key_Backspace:
            HandleChar(8);
            return;
        case Qt::Key_Escape:
            HandleChar(27);
            return;
        default:
            break;
    }
    if (modifiers & Qt::ControlModifier) {
        const char16_t code = ControlCode(key);
        if (code == 0) {
            event->ignore();
            return;
        }
        // The flag tells HandleChar that the code is a chord. A code without a case of its own
        // there, such as the space from Ctrl+Space, then opens the completion list instead of
        // being typed.
        controlDown_ = true;
        HandleChar(code);
        return;
    }
    // Alt chords belong to the menus; keys that type nothing (Page Up and
    // Page Down among them) are not the editor's.
    const QString text = event->text();
    if ((modifiers & Qt::AltModifier) || text.isEmpty()) {
        event->ignore();
        return;
    }
    // Without this a flag left over from a missed release would make the next letter open the
    // completion list.
    controlDown_ = false;
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() != 127) HandleChar(c.unicode());
}

void CUltraPadWnd::keyReleaseEvent(QKeyEvent* event) {
    // While a key is held, auto-repeat reports releases that did not happen; taking one for Shift
    // or Ctrl would end the selecting or the chord too early.
    if (!event->isAutoRepeat()) HandleKeyUp(event->key());
    QAbstractScrollArea::keyReleaseEvent(event);
}

void CUltraPadWnd::inputMethodEvent(QInputMethodEvent* event) {
    // Only the committed text is typed, one UTF-16 unit at a time. Text still being composed is
    // not shown in the editor.
    for (QChar c : event->commitString())
        if (c.unicode() >= 32) HandleChar(c.unicode());
    event->accept();
}

// First the key moves the caret or edits, then the selection's end follows the caret if Shift is
// held, and otherwise the selection is dropped. With Ctrl held the selection stays, so that a
// following chord can still use it.
void CUltraPadWnd::HandleKeyDown(int key) {
    const int32_t last = document_.LineCount() - 1;
    const int32_t length = document_.Line(caretLine_).length;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            HandleChar(13);
            break;
        case Qt::Key_Tab: {
            // Tab replaces a selection, as typing does.
            const EditStep step(*this);
            if (!controlDown_ && HasSelection()) DeleteSelection();
            HandleChar(9);
            break;
        }
        case Qt::Key_Shift:
            // Shift repeats while it is held. The test keeps the anchor where the first press put
            // it.
            if (!selecting_) {
                selecting_ = true;
                selStartLine_ = selEndLine_ = caretLine_;
                selStartColumn_ = selEndColumn_ = caretColumn_;
            }
            break;
        case Qt::Key_Control:
            controlDown_ = true;
            break;
        case Qt::Key_Home:
            caretColumn_ = 0;
            break;
        case Qt::Key_End:
            caretColumn_ = length;
            break;
        case Qt::Key_Left:
            // At a line's start the caret goes to the end of the line above; Right does the
            // reverse at a line's end. The line break between them counts as one step.
            if (caretColumn_ > 0) {
                --caretColumn_;
            } else if (caretLine_ > 0) {
                --caretLine_;
                caretColumn_ = document_.Line(caretLine_).length;
            }
            break;
        case Qt::Key_Right:
            if (caretColumn_ < length) {
                ++caretColumn_;
            } else if (caretLine_ < last) {
                ++caretLine_;
                caretColumn_ = 0;
            }
            break;
        case Qt::Key_Up:
            if (caretLine_ > 0) {
                --caretLine_;
                // A shorter line cuts the column, and the old column is not remembered: going from
                // column 30 over a line of 10 characters leaves the caret at column 10.
                caretColumn_ = std::min(caretColumn_, document_.Line(caretLine_).length);
            } else {
                caretColumn_ = 0;
            }
            break;
        case Qt::Key_Down:
            if (caretLine_ < last) {
                ++caretLine_;
                caretColumn_ = std::min(caretColumn_, document_.Line(caretLine_).length);
            } else {
                caretColumn_ = length;
            }
            break;
        case Qt::Key_Delete:
            if (HasSelection()) {
                DeleteSelection();
            } else {
                // The document's last two characters (its final line break)
                // are never deleted this way.
                const int32_t offset = CaretOffset();
                // In a document of 10 characters offsets up to 7 can be deleted. The limit also
                // means that text[offset + 1] exists when the line break is tested.
                if (offset < document_.Length() - 2) {
                    const std::u16string_view text = document_.Text();
                    const bool lineBreak = text[offset] == u'\r' && text[offset + 1] == u'\n';
                    ReplaceRange(offset, lineBreak ? 2 : 1, {});
                    // Reported for a single character or line break, not for a deleted selection.
                    OnCharacterDeleted();
                }
            }
            break;
        default:
            // Keys that type nothing leave the selection alone.
            break;
    }
    if (selecting_ && IsNavigationKey(key)) {
        // The anchor stays put and the end goes with the caret, also past the anchor, which leaves
        // the selection stored backwards.
        selEndLine_ = caretLine_;
        selEndColumn_ = caretColumn_;
    }
    if (!selecting_ && !controlDown_ && key != Qt::Key_Delete) ClearSelection();
    UpdateCaret();
}

void CUltraPadWnd::HandleKeyUp(int key) {
    if (key == Qt::Key_Shift && !completion_) selecting_ = false;
    if (key == Qt::Key_Control && !completion_) controlDown_ = false;
}

void CUltraPadWnd::HandleChar(char16_t code) {
    // Remembered up front, because accepting or closing the list below resets completion_ while
    // the code still has to know how it began.
    const bool listShown = completion_ != nullptr;
    // While the list is shown the selection marks the word being completed:
    // only accepting the list replaces it.
    if (listShown && code != 9 && code != 13) ClearSelection();
    switch (code) {
        case 1:  // Ctrl+A
            SetSelection(0, 0, document_.LineCount() - 1, document_.Line(document_.LineCount() - 1).length);
            break;
        case 3:   // Ctrl+C and Ctrl+V are the main window's commands
        case 22:
            break;
        case 8: {
            if (HasSelection()) {
                DeleteSelection();
            } else {
                ClearSelection();
                const int32_t offset = CaretOffset();
                if (offset > 0) {
                    const std::u16string_view text = document_.Text();
                    // A line break goes whole: CR LF, or a lone LF.
                    const int32_t count = text[offset - 1] == u'\n' && offset >= 2 && text[offset - 2] == u'\r' ? 2 : 1;
                    ReplaceRange(offset - count, count, {});
                    // ReplaceRange leaves the caret alone, so it is set to where the removed
                    // characters began. For a CR LF that is the end of the line above.
                    MoveCaretTo(offset - count);
                    OnCharacterDeleted();
                }
            }
            // The word has become shorter, so the list is built anew for what is left of it.
            // Typing a character does the same further down.
            if (listShown) {
                CloseCompletionList();
                ShowCompletionList();
            }
            break;
        }
        case 9:
            // Tab accepts the entry and then types a tab after it, while Enter with the list shown
            // just accepts.
            if (listShown) AcceptCompletion();
            ReplaceRange(CaretOffset(), 0, u"\t");
            ++caretColumn_;
            if (!listShown) OnCharacterTyped();
            break;
        case 13:
            if (listShown) {
                AcceptCompletion();
            } else {
                ReplaceRange(CaretOffset(), 0, u"\r\n");
                caretLine_ = std::min(caretLine_ + 1, document_.LineCount() - 1);
                caretColumn_ = 0;
                OnCharacterTyped();
            }
            break;
        case 27:
            CloseCompletionList();
            break;
        default:
            if (controlDown_) {
                // The list takes the focus, and the release of Ctrl or Shift would go there
                // unseen. The flags are therefore cleared before it opens.
                selecting_ = false;
                controlDown_ = false;
                ShowCompletionList();
                return;
            }
            {
                // Removing the selection and typing the character over it form one step for the
                // owner.
                const EditStep step(*this);
                DeleteSelection();
                const int32_t offset = CaretOffset();
                ReplaceRange(offset, 0, std::u16string_view(&code, 1));
                MoveCaretTo(offset + 1);
            }
            OnCharacterTyped();
            if (listShown) {
                CloseCompletionList();
                ShowCompletionList();
            }
            break;
    }
    // UpdateCaret may scroll the view, and the open list would not move along with the text.
    if (!completion_) UpdateCaret();
}

// ---- mouse -----------------------------------------------------------------------------------

QPoint CUltraPadWnd::ContentPoint(const QPoint& viewPoint) const {
    return QPoint(std::max(0, viewPoint.x() + HorizontalPosition()),
                  std::max(0, viewPoint.y() + FirstVisibleLine() * lineHeight_));
}

void CUltraPadWnd::LeftButtonDown(const QPoint& viewPoint) {
    CloseCompletionList();
    const QPoint p = ContentPoint(viewPoint);
    const int32_t line = LineFromY(p.y());
    const int32_t column = ColumnFromX(line, p.x());
    if (selecting_) {
        // The caret has not moved yet, so an extension without an anchor starts from its old
        // place. That is why the caret is assigned after this block.
        if (selStartLine_ < 0) {
            selStartLine_ = caretLine_;
            selStartColumn_ = caretColumn_;
        }
        selEndLine_ = line;
        selEndColumn_ = column;
    } else {
        // A plain click sets both ends to the same place. This empty selection is the anchor that
        // mouseMoveEvent drags from.
        selStartLine_ = selEndLine_ = line;
        selStartColumn_ = selEndColumn_ = column;
        dragging_ = false;
    }
    caretLine_ = line;
    caretColumn_ = column;
    Refresh();
}

void CUltraPadWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SyncModifiers(event->modifiers());
        LeftButtonDown(event->position().toPoint());
    } else if (event->button() == Qt::RightButton && !selecting_) {
        // A right click outside the selection moves caret and anchor there.
        const QPoint p = ContentPoint(event->position().toPoint());
        const int32_t line = LineFromY(p.y());
        const int32_t offset = document_.OffsetOf(line, ColumnFromX(line, p.x()));
        int32_t start, end;
        GetSelectionOffsets(start, end);
        // A right click inside the selection, its two ends included, leaves the selection and the
        // caret alone.
        if (!HasSelection() || offset < start || offset > end) LeftButtonDown(event->position().toPoint());
    }
    event->accept();
}

void CUltraPadWnd::mouseMoveEvent(QMouseEvent* event) {
    // Dragging needs the anchor set by the button press; without one the movement is ignored.
    if (!(event->buttons() & Qt::LeftButton) || selStartLine_ < 0) return;
    const QPoint p = ContentPoint(event->position().toPoint());
    selEndLine_ = caretLine_ = LineFromY(p.y());
    selEndColumn_ = caretColumn_ = ColumnFromX(caretLine_, p.x());
    dragging_ = true;
    RestartCaretBlink();
    viewport()->update();
}

void CUltraPadWnd::mouseReleaseEvent(QMouseEvent* event) {
    // A click without a drag leaves an empty selection behind; it goes here, so that no stale
    // anchor remains.
    if (event->button() == Qt::LeftButton && !HasSelection()) ClearSelection();
    viewport()->update();
}

void CUltraPadWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = ContentPoint(event->position().toPoint());
    const int32_t line = LineFromY(p.y());
    SelectWordAt(line, ColumnFromX(line, p.x()));
    UpdateCaret();
}

// ---- focus and caret blink ---------------------------------------------------------------------

void CUltraPadWnd::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RecalcLines();
    UpdateCaret();
}

void CUltraPadWnd::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (caretTimer_) killTimer(caretTimer_);
    caretTimer_ = 0;
    // Shift and Ctrl released elsewhere are not seen here.
    if (!completion_) {
        // When the completion list itself takes the focus, completion_ is already set and the
        // flags are kept.
        selecting_ = false;
        controlDown_ = false;
    }
    viewport()->update();
}

void CUltraPadWnd::RestartCaretBlink() {
    // Each movement shows the caret at once and starts a new half period, so it does not vanish
    // while it travels. A flash time of 1000 ms toggles it every 500 ms; with a time of 0 or less,
    // or without the focus, no timer runs.
    caretOn_ = true;
    if (caretTimer_) killTimer(caretTimer_);
    caretTimer_ = 0;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) caretTimer_ = startTimer(flash / 2);
}

void CUltraPadWnd::timerEvent(QTimerEvent* event) {
    if (event->timerId() != caretTimer_) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretOn_ = !caretOn_;
    const QPoint p = CaretPoint(caretLine_, caretColumn_);
    // Repaints just the caret's bar, so blinking does not paint the whole view.
    viewport()->update(p.x() - HorizontalPosition(), (caretLine_ - FirstVisibleLine()) * lineHeight_, kCaretWidth,
                       lineHeight_);
}

// ---- word completion -------------------------------------------------------------------------

void CUltraPadWnd::ShowCompletionList() {
    CloseCompletionList();
    const std::u16string_view text = document_.Text();
    // The word being completed: the identifier characters before the
    // caret (the character at the caret too, when it is one), and those
    // after it up to the word's end, which the chosen entry replaces.
    int32_t last = CaretOffset();
    // In "for" followed by a line break, with the caret after the r, the character at the caret is
    // no identifier character, so last steps back to the r and the prefix is "for". With the caret
    // before the r, last stays on it and the prefix is "for" as well. At the document's start
    // there may be nothing to step back to, and no list opens.
    if (last >= document_.Length() || !editor::IsIdentifierChar(text[last])) --last;
    if (last < 0) return;
    int32_t begin = last;
    while (begin > 0 && editor::IsIdentifierChar(text[begin - 1])) --begin;
    const std::u16string_view prefix = std::u16string_view(text).substr(begin, last - begin + 1);
    if (editor::IsIdentifierChar(text[last])) {
        int32_t end = last + 1;
        while (end < document_.Length() && editor::IsIdentifierChar(text[end])) ++end;
        // Selects the whole word, also the part behind the caret. AcceptCompletion deletes this
        // selection before it inserts the entry.
        SelectOffsets(begin, end);
    } else {
        ClearSelection();
    }

    // Collects the entries of lists 1 and 2 that begin with the prefix. The comparison respects
    // case, and an entry present in both lists appears twice.
    std::vector<QString> words;
    for (int list = 1; list <= 2; ++list)
        for (const std::u16string_view entry : rules_.List(list).Entries())
            if (std::u16string_view(entry).substr(0, prefix.size()) == prefix)
                words.push_back(QString::fromUtf16(entry.data(), static_cast<qsizetype>(entry.size())));
    if (words.empty()) {
        // With nothing to offer, the marking of the word is taken back.
        ClearSelection();
        return;
    }
    // The list is sorted as a list box sorts: letters without regard to case.
    std::stable_sort(words.begin(), words.end(), [](const QString& a, const QString& b) {
        // Words that differ in case alone compare as equal here; the second comparison then puts
        // "Abs" before "abs", so the order is fixed.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });

    // The list is a child of the viewport and is placed in view coordinates, directly below the
    // caret's line.
    completion_ = new QListWidget(viewport());
    completion_->setObjectName(QLatin1String(kCompletionListId));
    completion_->setFont(font_);
    completion_->setFrameShape(QFrame::Box);
    completion_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    completion_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (const QString& word : words) completion_->addItem(word);
    const QPoint caret = CaretPoint(caretLine_, caretColumn_);
    completion_->setGeometry(caret.x() - HorizontalPosition(),
                             (caretLine_ - FirstVisibleLine()) * lineHeight_ + lineHeight_, kCompletionWidth,
                             kCompletionHeight);
    // The filter routes the list's key presses back to the editor, so typing goes on while the
    // list has the focus.
    completion_->installEventFilter(this);
    connect(completion_, &QListWidget::itemDoubleClicked, this, [this] { AcceptCompletion(); });
    // The first entry is chosen from the start, so Enter has something to accept.
    completion_->setCurrentRow(0);
    completion_->show();
    // Comes after completion_ is set, because the focusOutEvent it causes checks that member.
    completion_->setFocus();
    viewport()->update();
}

// Does nothing when no list is open, so callers need not ask first. The selection that marks the
// word goes as well, unless the caller still needs it.
void CUltraPadWnd::CloseCompletionList(bool keepSelection) {
    if (!completion_) return;
    if (!keepSelection) ClearSelection();
    QListWidget* list = completion_;
    // The member is reset before the list is hidden, so event handlers that run during the rest of
    // this method already see the list as closed.
    completion_ = nullptr;
    list->removeEventFilter(this);
    // Asked before hiding, because a hidden widget loses the focus. The editor takes it back just
    // when the list had it.
    const bool hadFocus = list->hasFocus();
    list->hide();
    // The call may come from the list's own signal or key event, so the list is deleted later,
    // when control is back in the event loop.
    list->deleteLater();
    if (hadFocus) setFocus();
    viewport()->update();
}

void CUltraPadWnd::AcceptCompletion() {
    if (!completion_) return;
    QListWidgetItem* item = completion_->currentItem();
    // The text is copied out before the list is closed, since the item belongs to the list.
    const QString word = item ? item->text() : QString();
    CloseCompletionList(true);
    const EditStep step(*this);
    // With "pri" typed at offset 0 and "print" chosen, the selection 0 to 3 is deleted, the entry
    // goes in at 0 and the caret ends at 5.
    DeleteSelection();
    const int32_t offset = CaretOffset();
    ReplaceRange(offset, 0, View(word));
    MoveCaretTo(offset + static_cast<int32_t>(word.size()));
    UpdateCaret();
}

// Passes key presses of the open list to HandleChar as character codes. Returning true keeps a key
// from the list; the keys that move its selection go through to it.
bool CUltraPadWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched != completion_ || event->type() != QEvent::KeyPress)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            HandleChar(13);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            HandleChar(9);
            return true;
        case Qt::Key_Escape:
            HandleChar(27);
            return true;
        case Qt::Key_Backspace:
            HandleChar(8);
            return true;
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home:
        case Qt::Key_End:
            return false;  // the list moves its selection
        default:
            break;
    }
    const QString text = key->text();
    // Chords and keys without printable text are swallowed while the list is open.
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || text.isEmpty() || text[0].unicode() < 32)
        return true;
    // Each character closes this list and may open another with the longer prefix, so completion_
    // can be a different list, or null, when the loop ends.
    for (QChar c : text) HandleChar(c.unicode());
    return true;
}
