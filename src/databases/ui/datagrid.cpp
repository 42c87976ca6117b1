// The data grid (see datagrid.h): state, geometry, drawing, mouse and keys.
#include "databases/ui/datagrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/reallocstrategy.h"
#include "foundation/ui/ownerwindow.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

namespace tv::databases::ui {

namespace {

// Pixels of the horizontal line and page steps.
constexpr int kHorizontalStep = 10;
// Distance from a column's right edge in the header within which the mouse
// sizes that column.
constexpr int kBorderGrip = 2;
// Narrowest column a drag leaves, and the rightmost position a drag takes.
constexpr int kMinDraggedWidth = 2;
constexpr int kMaxDragX = 2000;
// Margins of a cell's text, left and right.
constexpr int kTextMargin = 5;
constexpr int kDefaultColumnWidth = 50;

const QColor kSelectedFill(220, 230, 250);
const QColor kSelectedText(130, 130, 130);
const QColor kMarkedFill(220, 220, 220);
const QColor kGridLine(210, 210, 210);

// Grid states alive in the process (window thread only).
int g_liveStates = 0;

// Only the two low bits of a format choose the alignment. Higher bits are ignored here, and a
// value that is neither centre nor right falls back to left.
Qt::Alignment AlignmentOf(int format) {
    switch (format & 3) {
        case kGridFormatCenter: return Qt::AlignHCenter;
        case kGridFormatRight: return Qt::AlignRight;
        default: return Qt::AlignLeft;
    }
}

// An empty text is kept as one space, so a cell that was cleared reads back as " " and not as an
// empty string. Callers that test for an empty cell have to allow for that.
QString StoredText(const QString& text) { return text.isEmpty() ? QStringLiteral(" ") : text; }

// The part of the font's line height that exceeds its pixel size, never negative. With a height of
// 16 and a pixel size of 12 it is 4, and RowHeight adds it once more to give 20.
int InternalLeading(const QFont& font) {
    const QFontMetrics metrics(font);
    return std::max(0, metrics.height() - QFontInfo(font).pixelSize());
}

}  // namespace

// One column of the header. The width is in pixels and also places every column to its right,
// since ColumnLeft adds up the widths. pressed is true only between a mouse press on the header
// and the release.
struct GridColumn {
    QString name = QStringLiteral(" ");
    int width = kDefaultColumnWidth;
    int format = kGridFormatLeft;
    bool pressed = false;
};

// Texts of section "viewtable": the refusal of an edit ("%" the text, "%"
// what it should read as) and the names of the kinds, by GridCellKind.
constexpr int kTextEditRefused = 3;
// Indexed by the numeric value of GridCellKind. A new kind needs an entry here as well as a case
// in TextFitsKind, which refuses what it does not know.
constexpr int kTextKindNames[4] = {-1, 4, 5, 6};  // Text is never refused

// The four vectors run in parallel, one entry per column, and must keep the column count as their
// length: drawing and editing index them without a check. A mark that is not zero paints the cell
// grey and keeps a double click from editing it.
struct GridRow {
    std::vector<QString> texts;
    std::vector<int> formats;
    std::vector<uint8_t> marks;
    std::vector<GridCellKind> kinds;
    bool selected = false;
    QColor colour = Qt::white;
};

// The rows of a grid: an array of row pointers that grows by one row per
// AddRow through XReallocRows, the reallocation routine of the grid (it
// moves the array to another store when the runtime heap runs short). The
// rows themselves are owned here.
class GridRows {
public:
    GridRows() = default;
    ~GridRows() {
        clear();
        // The state goes last, because clear still needs it to hand back the pointer array.
        ReleaseGridReallocState(&realloc_);
    }
    GridRows(const GridRows&) = delete;
    GridRows& operator=(const GridRows&) = delete;

    // The count lives in the reallocation state, not beside data_, so XReallocRows gets it along
    // with the state. It must always equal the number of filled pointers.
    size_t size() const { return realloc_.rowCount; }
    // No range check: callers test the index first. The reference survives later push_back calls,
    // because only the pointer array moves and never the row itself.
    GridRow& operator[](size_t i) { return *data_[i]; }
    const GridRow& operator[](size_t i) const { return *data_[i]; }
    // Appends the row; std::bad_alloc when no store gives the memory (the
    // rows are then as they were).
    void push_back(GridRow&& row) {
        // The row is owned by the local pointer until the array has room for it. If the growth
        // fails, the throw frees the new row, while data_ and the count have not been touched yet.
        auto owned = std::make_unique<GridRow>(std::move(row));
        const size_t bytes = (size() + 1) * sizeof(GridRow*);
        // The first row has no block to grow, so it starts with malloc. Later blocks may come from
        // another store, which is why clear gives them back through XReallocRowsFree and not
        // through free.
        void* grown = data_ ? XReallocRows(&realloc_, data_, bytes) : std::malloc(bytes);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<GridRow**>(grown);
        // size() is still the old count here, so it is the index of the new slot. The count goes
        // up only after the slot is filled.
        data_[size()] = owned.release();
        ++realloc_.rowCount;
    }
    // Deletes the rows before the array that points to them, then resets pointer and count
    // together, so the object can be filled again from empty.
    void clear() {
        for (size_t i = 0; i < size(); ++i) delete data_[i];
        if (data_) XReallocRowsFree(&realloc_, data_);
        data_ = nullptr;
        realloc_.rowCount = 0;
    }

    // Steps over the pointer array but yields the rows, so a range-for sees GridRow and not
    // GridRow*. A push_back may move the array and makes iterators invalid.
    struct Iterator {
        GridRow** at;
        GridRow& operator*() const { return **at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() { return {data_}; }
    Iterator end() { return {data_ + size()}; }

private:
    GridReallocState realloc_;
    GridRow** data_ = nullptr;
};

// Everything a grid knows apart from its widgets. The current row and column are -1 when no cell
// is current, and the mouse code sets or clears them together. sizingColumn means something only
// while sizing is true. editing stays true while the editor is hidden because its cell is scrolled
// out of view.
struct GridState {
    std::vector<GridColumn> columns;
    GridRows rows;
    int currentColumn = -1;
    int currentRow = -1;
    int hitRow = -1;
    int sizingColumn = -1;
    bool overBorder = false;
    bool sizing = false;
    bool headerPressed = false;
    QFont headerFont;
    QFont cellFont;
    bool editing = false;
    bool editable = true;
    bool headerButtons = true;
    bool resizable = true;
    bool gridLines = true;

    // Counts the living states for the limit in the window's constructor. Copying is deleted,
    // since a copy would be subtracted on destruction without having been added.
    GridState() { ++g_liveStates; }
    ~GridState() { --g_liveStates; }
    GridState(const GridState&) = delete;
    GridState& operator=(const GridState&) = delete;

    int ColumnCount() const { return static_cast<int>(columns.size()); }
    int RowCount() const { return static_cast<int>(rows.size()); }
    // The common guard before rows and columns are indexed. It also turns down the -1 that stands
    // for no current cell.
    bool ValidCell(int row, int column) const {
        return row >= 0 && row < RowCount() && column >= 0 && column < ColumnCount();
    }
};

// ---------------------------------------------------------------------------
// The window

DataGridWindow::DataGridWindow(QWidget* parent, int columnCount) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down. The sizing cursor over a column
    // border and the remembered pointer position both need the others too.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
    viewport()->setCursor(Qt::ArrowCursor);
    // Past the limit the window still exists but has no state. It then paints plain white, and its
    // methods have to test state_ before they use it.
    if (g_liveStates < kMaxGrids) {
        state_ = std::make_unique<GridState>();
        state_->headerFont = QFont(QStringLiteral("Arial"));
        state_->headerFont.setPointSize(10);
        state_->cellFont = QFont(QStringLiteral("Arial"));
        state_->cellFont.setPointSize(9);
        // The column count is fixed here and clamped to the permitted range. Each row takes its
        // length from it in AddRow.
        state_->columns.resize(static_cast<size_t>(std::clamp(columnCount, 0, kMaxGridColumns)));
    }
    // One editor serves all cells. As a child of the viewport it shares the coordinates of
    // CellRect, so a cell's rectangle can be used as its geometry unchanged.
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(true);
    editor_->setGeometry(0, 0, 100, 20);
    editor_->setMaxLength(kMaxGridText);
    if (state_) editor_->setFont(state_->cellFont);
    editor_->hide();
    editor_->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DataGridWindow::OnVerticalValue);
}

// Defined here because destroying state_ needs the complete GridState, which is declared in this
// source.
DataGridWindow::~DataGridWindow() = default;

// Depends on the header font and on headerButtons: a header drawn without buttons is two pixels
// taller. The rows start below this height, so a change of either moves all of them.
int DataGridWindow::HeaderHeight() const {
    if (!state_) return 0;
    const QFontMetrics metrics(state_->headerFont);
    return metrics.height() + InternalLeading(state_->headerFont) + (state_->headerButtons ? 0 : 2);
}

// The full height of a cell with both of its border lines. Rows are placed one pixel closer than
// this, see VerticalStep.
int DataGridWindow::RowHeight() const {
    if (!state_) return 0;
    const QFontMetrics metrics(state_->cellFont);
    return metrics.height() + InternalLeading(state_->cellFont);
}

// The distance between two rows. It is one less than the row height because neighbours share a
// border line: at a height of 20, row 0 covers pixels 0 to 19 and row 1 starts at 19. The lower
// limit of 1 keeps the divisions by this value defined, also without a state.
int DataGridWindow::VerticalStep() const { return std::max(1, RowHeight() - 1); }

// Two rows less than fit, at least one, as a multiple of the step. A viewport of 200 pixels with a
// step of 19 holds 10 rows, so a page is 8 rows or 152 pixels.
int DataGridWindow::VerticalPage() const {
    const int rows = std::max(1, viewport()->height() / VerticalStep() - 2);
    return rows * VerticalStep();
}

int DataGridWindow::ColumnLeft(int column) const {
    if (!state_) return 0;
    int left = 0;
    for (int i = 0; i < column && i < state_->ColumnCount(); ++i) left += state_->columns[static_cast<size_t>(i)].width;
    return left;
}

int DataGridWindow::TotalWidth() const { return state_ ? ColumnLeft(state_->ColumnCount()) : 0; }

// The extra pixel is the bottom line of the last row, which has no neighbour to share it with. Ten
// rows of height 20 under a header of 22 give 22 + 190 + 1 = 213.
int DataGridWindow::TotalHeight() const {
    if (!state_) return 0;
    return HeaderHeight() + state_->RowCount() * (RowHeight() - 1) + 1;
}

// The cell in viewport coordinates, with both scroll positions taken off. It may lie partly or
// wholly outside the viewport or under the header. An invalid cell gives a null rectangle.
QRect DataGridWindow::CellRect(int row, int column) const {
    if (!state_ || !state_->ValidCell(row, column)) return {};
    const int x = ColumnLeft(column) - horizontalScrollBar()->value();
    const int y = HeaderHeight() + row * (RowHeight() - 1) - verticalScrollBar()->value();
    return QRect(x, y, state_->columns[static_cast<size_t>(column)].width, RowHeight());
}

// Follows the horizontal scroll position only. The vertical one is left out, which keeps the
// header at the top while the rows move.
QRect DataGridWindow::HeaderRect(int column) const {
    if (!state_ || column < 0 || column >= state_->ColumnCount()) return {};
    const int x = ColumnLeft(column) - horizontalScrollBar()->value();
    return QRect(x, 0, state_->columns[static_cast<size_t>(column)].width, HeaderHeight());
}

QRect DataGridWindow::DataArea() const {
    const QRect client = viewport()->rect();
    return QRect(client.left(), HeaderHeight(), client.width(), std::max(0, client.height() - HeaderHeight()));
}

// The reverse of CellRect. The row comes from a division by the step, so the line two rows share
// counts for the lower one; the column comes from adding up widths. row and column are written
// only when the result is true.
bool DataGridWindow::CellAt(const QPoint& point, int* row, int* column) const {
    if (!state_ || point.y() < HeaderHeight() || !viewport()->rect().contains(point)) return false;
    const int step = RowHeight() - 1;
    // A row height of 1 or less would make the division below fail or turn negative.
    if (step <= 0) return false;
    const int contentY = point.y() + verticalScrollBar()->value() - HeaderHeight();
    const int r = contentY / step;
    if (r < 0 || r >= state_->RowCount()) return false;
    const int contentX = point.x() + horizontalScrollBar()->value();
    int left = 0;
    for (int c = 0; c < state_->ColumnCount(); ++c) {
        const int width = state_->columns[static_cast<size_t>(c)].width;
        if (contentX >= left && contentX < left + width) {
            *row = r;
            *column = c;
            return true;
        }
        left += width;
    }
    return false;
}

// True only for a cell that shows completely; one cut off by the header or an edge does not count.
// The null rectangle of an invalid cell fails the isValid test.
bool DataGridWindow::IsCellVisible(int row, int column) const {
    const QRect cell = CellRect(row, column);
    return cell.isValid() && DataArea().contains(cell);
}

bool DataGridWindow::PointerPosition(QPoint* position) const {
    if (!pointerKnown_) return false;
    *position = pointer_;
    return true;
}

// Finds the column whose right edge is within the grip, in the header only. The search runs from
// the left, so when two edges are both in reach the left column wins: with edges at 50 and 52, a
// point at 51 gives the first.
int DataGridWindow::BorderAt(const QPoint& point) const {
    if (!state_ || point.y() < 0 || point.y() >= HeaderHeight()) return -1;
    for (int c = 0; c < state_->ColumnCount(); ++c) {
        const QRect header = HeaderRect(c);
        if (std::abs(point.x() - (header.left() + header.width())) <= kBorderGrip) return c;
    }
    return -1;
}

void DataGridWindow::UpdateScrollBars() {
    // Switching a bar on or off resizes the viewport, and resizeEvent calls this method again. The
    // flag ends that recursion.
    if (!state_ || updatingBars_) return;
    updatingBars_ = true;
    // Showing one bar narrows the room of the other: two rounds settle it.
    for (int round = 0; round < 2; ++round) {
        const QSize client = viewport()->size();
        QScrollBar* horizontal = horizontalScrollBar();
        const int total = TotalWidth();
        if (total > client.width()) {
            horizontal->setRange(0, total - client.width());
            horizontal->setPageStep(client.width() + 1);
            horizontal->setSingleStep(kHorizontalStep);
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            horizontal->setRange(0, 0);
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        QScrollBar* vertical = verticalScrollBar();
        const int height = TotalHeight();
        if (state_->RowCount() > 0 && height > client.height()) {
            const int step = VerticalStep();
            const int excess = height - client.height();
            // The range is rounded up to whole steps because OnVerticalValue rounds positions
            // down. With an excess of 45 and a step of 19 the range ends at 57; if it ended at 45,
            // the position would drop to 38 and the last 7 pixels could not be reached.
            vertical->setRange(0, (excess + step - 1) / step * step);
            vertical->setSingleStep(step);
            vertical->setPageStep(VerticalPage());
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            vertical->setRange(0, 0);
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        horizontal->setEnabled(true);
        vertical->setEnabled(true);
    }
    updatingBars_ = false;
    // Only now are ranges and viewport size final, so the editor can be put over its cell.
    PlaceEditor();
    Redraw();
}

void DataGridWindow::Redraw() { viewport()->update(); }

void DataGridWindow::OnVerticalValue(int value) {
    // Rows scroll in whole steps, whatever the thumb was dragged to.
    const int step = VerticalStep();
    // A position of 50 with a step of 19 becomes 38. Setting it calls this slot once more, and
    // there the remainder is 0, which ends the recursion.
    if (value % step != 0) verticalScrollBar()->setValue(value - value % step);
}

// Repaints the whole viewport and does not shift its pixels, because the header must not move
// along with the rows.
void DataGridWindow::scrollContentsBy(int, int) {
    PlaceEditor();
    Redraw();
}

// Keeps the editor on the current cell after scrolling or resizing. If the cell is not completely
// visible the editor is only hidden: the edit goes on, and the editor returns with its text when
// the cell does.
void DataGridWindow::PlaceEditor() {
    if (!state_ || !state_->editing) return;
    if (IsCellVisible(state_->currentRow, state_->currentColumn)) {
        editor_->setGeometry(CellRect(state_->currentRow, state_->currentColumn));
        editor_->show();
    } else {
        editor_->hide();
    }
}

// Ends a running edit and stores its text in the current cell, so it has to run before the current
// cell changes. True means that nothing was being edited or that the edit was taken; false means
// that the text did not suit the cell's kind. The edit is over in either case.
bool DataGridWindow::CommitEdit() {
    if (!state_ || !state_->editing) return true;
    // Cleared before anything else, so that a call arriving while the message box is open finds no
    // edit and returns at once.
    state_->editing = false;
    const QString text = editor_->text().left(kMaxGridText);
    editor_->hide();
    if (state_->ValidCell(state_->currentRow, state_->currentColumn)) {
        GridRow& row = state_->rows[static_cast<size_t>(state_->currentRow)];
        const GridCellKind kind = row.kinds[static_cast<size_t>(state_->currentColumn)];
        if (!TextFitsKind(text, kind)) {
            // The cell keeps its text; the user is told why.
            LangWindow texts;
            std::u16string caption;
            texts.LoadTexts(u"viewtable", u"window", &caption);
            std::u16string message = texts.GetText(kTextEditRefused);
            const size_t first = message.find(u'%');
            if (first != std::u16string::npos) message.replace(first, 1, text.toStdU16String());
            // The search resumes behind the inserted text, so a percent sign the user typed is not
            // mistaken for the second placeholder. For "5%" it starts two characters after the
            // place of the first one.
            const size_t second = message.find(u'%', first == std::u16string::npos ? 0 : first + text.size());
            if (second != std::u16string::npos)
                message.replace(second, 1, texts.GetText(kTextKindNames[static_cast<int>(kind)]));
            Redraw();
            tv::platform::ShowMessageBox(tv::foundation::ui::OwnerId(window()), message, caption,
                                         tv::platform::mb::Ok | tv::platform::mb::IconWarning);
            setFocus();
            return false;
        }
        row.texts[static_cast<size_t>(state_->currentColumn)] = StoredText(text);
    }
    emit Notify(kGridCellEdited);
    Redraw();
    setFocus();
    return true;
}

// Drops the editor's text. The cell was never changed during the edit, so there is nothing to
// restore and no Notify is sent.
void DataGridWindow::CancelEdit() {
    if (!state_ || !state_->editing) return;
    state_->editing = false;
    editor_->hide();
    Redraw();
    setFocus();
}

bool DataGridWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter and Escape end an edit here: left to the dialog around the grid,
    // they would press its OK button or close it.
    if (watched == editor_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Accepting the ShortcutOverride tells Qt to deliver the key as a normal press and not
            // as a shortcut. That press comes through here next, and only then does the edit end.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (key == Qt::Key_Escape)
                    CancelEdit();
                else
                    CommitEdit();
            }
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Scrolls no further than needed to show the cell. Each setValue can be rounded down to a whole
// step, so the cell is measured again after it: with 7 pixels hidden, a step of 19 and the
// position at 0, the first move falls back to 0 and the extra step then goes to 19.
void DataGridWindow::EnsureVisible(int row, int column) {
    if (!state_ || !state_->ValidCell(row, column)) return;
    const QRect area = DataArea();
    QScrollBar* vertical = verticalScrollBar();
    QRect cell = CellRect(row, column);
    if (cell.top() < area.top()) vertical->setValue(vertical->value() - (area.top() - cell.top()));
    else if (cell.bottom() > area.bottom()) vertical->setValue(vertical->value() + (cell.bottom() - area.bottom()));
    // Whole steps: a partly shown row goes one more step down.
    cell = CellRect(row, column);
    if (cell.bottom() > area.bottom()) vertical->setValue(vertical->value() + VerticalStep());
    cell = CellRect(row, column);
    QScrollBar* horizontal = horizontalScrollBar();
    // When moving right, the smaller distance wins, so the left edge of a wide column is not
    // pushed out. A cell 300 wide starting at 50 in an area of 200 lacks 150 on the right, but
    // scrolls by only 50.
    if (cell.left() < area.left()) horizontal->setValue(horizontal->value() - (area.left() - cell.left()));
    else if (cell.right() > area.right())
        horizontal->setValue(horizontal->value() + std::min(cell.right() - area.right(), cell.left() - area.left()));
}

void DataGridWindow::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Notes the pointer before the base class passes the event to the mouse handlers. A receiver of
// Notify that asks IsCellUnderCursor therefore gets the position of the click being handled.
bool DataGridWindow::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            pointer_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            pointerKnown_ = true;
            break;
        case QEvent::Leave:
            pointerKnown_ = false;
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// Drawing

void DataGridWindow::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    painter.fillRect(client, Qt::white);
    if (!state_) return;
    // Without grid lines the borders are still drawn, in white, so the cells keep the same size
    // and place.
    const QPen gridPen(state_->gridLines ? kGridLine : QColor(Qt::white), 1);

    // Rows first, then the header over them.
    painter.setFont(state_->cellFont);
    const int header = HeaderHeight();
    const int step = RowHeight() - 1;
    if (step > 0 && state_->RowCount() > 0 && state_->ColumnCount() > 0) {
        // Starts one row above the first one scrolled into view and stops at the first row below
        // the viewport, so the cost depends on the visible rows and not on all of them.
        const int first = std::max(0, (verticalScrollBar()->value()) / step - 1);
        for (int r = first; r < state_->RowCount(); ++r) {
            const QRect rowRect = CellRect(r, 0);
            if (rowRect.top() > client.bottom()) break;
            const GridRow& row = state_->rows[static_cast<size_t>(r)];
            for (int c = 0; c < state_->ColumnCount(); ++c) {
                const QRect cell = CellRect(r, c);
                if (cell.right() < client.left() || cell.left() > client.right()) continue;
                if (cell.bottom() < header) continue;
                // The order of precedence is selection, then mark, then the row's own colour. A
                // marked cell in a selected row therefore does not look marked.
                QColor fill = row.colour;
                if (row.selected) fill = kSelectedFill;
                else if (row.marks[static_cast<size_t>(c)]) fill = kMarkedFill;
                painter.setPen(gridPen);
                painter.setBrush(fill);
                // With a pen one pixel wide, drawRect paints one pixel beyond the given width and
                // height. Taking one off each keeps the border inside the cell and on the line
                // shared with the next row.
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
                painter.setPen(row.selected ? kSelectedText : QColor(Qt::black));
                const QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
                const QString shown = painter.fontMetrics().elidedText(
                    row.texts[static_cast<size_t>(c)], Qt::ElideRight, std::max(0, textRect.width()),
                    Qt::TextSingleLine);
                painter.drawText(textRect, static_cast<int>(AlignmentOf(row.formats[static_cast<size_t>(c)]) |
                                                            Qt::AlignVCenter | Qt::TextSingleLine),
                                 shown);
                if (r == state_->currentRow && c == state_->currentColumn) {
                    QStyleOptionFocusRect focus;
                    focus.initFrom(this);
                    focus.rect = cell.adjusted(1, 1, -2, -2);
                    focus.backgroundColor = fill;
                    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
                }
            }
        }
    }

    // The header comes last because a partly scrolled row reaches into its area and has to be
    // covered.
    painter.setFont(state_->headerFont);
    painter.fillRect(QRect(0, 0, client.width(), header), palette().button());
    for (int c = 0; c < state_->ColumnCount(); ++c) {
        const QRect cell = HeaderRect(c);
        if (cell.right() < client.left() || cell.left() > client.right()) continue;
        const GridColumn& column = state_->columns[static_cast<size_t>(c)];
        if (state_->headerButtons) {
            QStyleOptionButton button;
            button.initFrom(this);
            button.rect = cell;
            button.state = QStyle::State_Enabled | (column.pressed ? QStyle::State_Sunken : QStyle::State_Raised);
            if (column.pressed) button.features |= QStyleOptionButton::Flat;
            style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
        } else {
            qDrawShadeRect(&painter, cell, palette(), true, 1);
        }
        painter.setPen(Qt::black);
        const QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const QString shown = painter.fontMetrics().elidedText(column.name, Qt::ElideRight,
                                                               std::max(0, textRect.width()), Qt::TextSingleLine);
        painter.drawText(textRect,
                         static_cast<int>(AlignmentOf(column.format) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }
}

// ---------------------------------------------------------------------------
// Mouse and keys

void DataGridWindow::mousePressEvent(QMouseEvent* event) {
    if (!state_ || event->button() != Qt::LeftButton) return;
    // Must come first: the text belongs to the cell that is current now, and the code below may
    // choose another. The result is not needed, as the edit has ended either way.
    CommitEdit();
    const QPoint point = event->position().toPoint();
    const int border = BorderAt(point);
    // The border is tested before the header itself, so a press within the grip starts sizing and
    // does not press the column. With resizing off, the same spot acts as ordinary header.
    if (border >= 0 && state_->resizable) {
        state_->sizing = true;
        state_->sizingColumn = border;
    } else if (point.y() >= 0 && point.y() < HeaderHeight()) {
        for (int c = 0; c < state_->ColumnCount(); ++c) {
            if (HeaderRect(c).contains(point)) {
                state_->columns[static_cast<size_t>(c)].pressed = true;
                state_->headerPressed = true;
                break;
            }
        }
    } else {
        int row = -1;
        int column = -1;
        if (CellAt(point, &row, &column)) {
            // Only one row is selected at a time, so all flags are cleared before the new one is
            // set.
            for (GridRow& r : state_->rows) r.selected = false;
            state_->rows[static_cast<size_t>(row)].selected = true;
            state_->currentRow = row;
            state_->currentColumn = column;
            state_->hitRow = row;
            // Sent after the current cell and the selection are set, so a receiver can already
            // read both.
            emit Notify(kGridCellChanged);
        } else {
            for (GridRow& r : state_->rows) r.selected = false;
            state_->currentRow = -1;
            state_->currentColumn = -1;
            state_->hitRow = -1;
        }
    }
    setFocus(Qt::MouseFocusReason);
    Redraw();
}

void DataGridWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!state_) return;
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && state_->sizing && state_->resizable) {
        if (point.x() > kMaxDragX) return;
        const int column = state_->sizingColumn;
        if (column < 0 || column >= state_->ColumnCount()) return;
        // The pointer is turned into a content position and the column's left edge is taken off.
        // With the pointer at 150, a scroll position of 30 and a left edge at 100, the width
        // becomes 80. A negative result means that the pointer is left of the column.
        int width = point.x() + horizontalScrollBar()->value() - ColumnLeft(column);
        if (width < 0) width = kMinDraggedWidth;
        state_->columns[static_cast<size_t>(column)].width = width;
        // Every column to the right has moved and the total width has changed, so ranges, editor
        // and picture are all brought up to date during the drag.
        UpdateScrollBars();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) && state_->resizable) {
        state_->overBorder = BorderAt(point) >= 0;
        viewport()->setCursor(state_->overBorder ? Qt::SizeHorCursor : Qt::ArrowCursor);
    }
}

void DataGridWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!state_ || event->button() != Qt::LeftButton) return;
    // Both flags are copied and the state is reset before anything is sent, so receivers of Notify
    // find the grid at rest. The header click counts wherever the button is released.
    const bool endedSizing = state_->sizing;
    const bool headerClick = state_->headerPressed;
    for (GridColumn& c : state_->columns) c.pressed = false;
    state_->sizing = false;
    state_->headerPressed = false;
    state_->sizingColumn = -1;
    if (endedSizing) emit Notify(kGridColumnSized);
    if (headerClick && state_->headerButtons) emit Notify(kGridHeaderClicked);
    Redraw();
}

void DataGridWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!state_ || event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    int row = -1;
    int column = -1;
    // Qt delivers the first click of a double click as a normal press, which has already made the
    // cell current. This event only opens the editor on it, provided that the grid is editable,
    // the cell is completely visible and not marked, and the point lies on a cell.
    if (state_->editable && IsCellVisible(state_->currentRow, state_->currentColumn) &&
        !state_->rows[static_cast<size_t>(state_->currentRow)].marks[static_cast<size_t>(state_->currentColumn)] &&
        CellAt(point, &row, &column)) {
        editor_->setGeometry(CellRect(state_->currentRow, state_->currentColumn));
        editor_->setText(state_->rows[static_cast<size_t>(state_->currentRow)]
                             .texts[static_cast<size_t>(state_->currentColumn)]
                             .left(kMaxGridText));
        editor_->show();
        editor_->setFocus(Qt::MouseFocusReason);
        // From here on PlaceEditor, CommitEdit and CancelEdit treat the current cell as being
        // edited.
        state_->editing = true;
    }
    // Sent for every left double click, with or without an edit, also on the header or on empty
    // space. The receiver has to look at the point itself.
    emit DoubleClicked(point);
}

void DataGridWindow::wheelEvent(QWheelEvent* event) {
    if (!state_) return;
    QScrollBar* vertical = verticalScrollBar();
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Only the sign of the delta counts: each event moves a whole page, upwards for a positive
    // delta.
    vertical->setValue(vertical->value() + (delta > 0 ? -VerticalPage() : VerticalPage()));
    event->accept();
}

void DataGridWindow::keyPressEvent(QKeyEvent* event) {
    // Without a current row there is nothing to move from, so the key goes to the scroll area's
    // own handling.
    if (!state_ || state_->currentRow < 0 || state_->currentRow >= state_->RowCount()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    bool moved = false;
    switch (event->key()) {
        // The page keys scroll the view only. The current cell stays where it is and may go out of
        // sight.
        case Qt::Key_PageUp: vertical->setValue(vertical->value() - VerticalPage()); break;
        case Qt::Key_PageDown: vertical->setValue(vertical->value() + VerticalPage()); break;
        case Qt::Key_Left:
            if (state_->currentColumn > 0) --state_->currentColumn;
            // Set even at the first or last column, so that the key brings a current cell that was
            // scrolled away back into view.
            moved = true;
            break;
        case Qt::Key_Right:
            if (state_->currentColumn < state_->ColumnCount() - 1) ++state_->currentColumn;
            moved = true;
            break;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int next = state_->currentRow + (event->key() == Qt::Key_Up ? -1 : 1);
            if (next >= 0 && next < state_->RowCount()) {
                // The selection moves along with the current row. At the first or last row neither
                // changes.
                state_->rows[static_cast<size_t>(state_->currentRow)].selected = false;
                state_->currentRow = next;
                state_->rows[static_cast<size_t>(next)].selected = true;
            }
            moved = true;
            break;
        }
        default: break;
    }
    if (moved) EnsureVisible(state_->currentRow, std::max(0, state_->currentColumn));
    // Sent for page keys too, so a receiver must not take it as proof that the cell has changed.
    emit Notify(kGridCellChanged);
    Redraw();
    event->accept();
}

// Decides whether a typed text may be stored in a cell of the kind. Spaces around it are ignored
// for the test, though CommitEdit stores the text with them. An empty text suits only the Text
// kind.
bool TextFitsKind(const QString& text, GridCellKind kind) {
    const QString t = text.trimmed();
    switch (kind) {
        case GridCellKind::Text: return true;
        case GridCellKind::Integer: {
            static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
            return whole.match(t).hasMatch();
        }
        case GridCellKind::Number: {
            // One point at most, digits on at least one side of it, an
            // optional exponent: "0.259.5" and "1e" are no numbers.
            static const QRegularExpression number(
                QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
            // "5.", ".5" and "-1e3" are accepted, a lone "." or "+" is not.
            return number.match(t).hasMatch();
        }
        case GridCellKind::Boolean: {
            // Lower case first, so "Yes" and "TRUE" are accepted as well.
            const QString l = t.toLower();
            return l == QLatin1String("yes") || l == QLatin1String("no") || l == QLatin1String("true") ||
                   l == QLatin1String("false") || l == QLatin1String("1") || l == QLatin1String("0");
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The owner's object

CDataGrid::~CDataGrid() = default;

// Null before Create, and also when the window was made beyond the limit on grids. The methods
// below test for it and then do nothing or return false, 0, -1 or an empty name.
GridState* CDataGrid::State() const { return window_ ? window_->State() : nullptr; }

// Makes the window as a child of parent, which owns it from then on in the usual Qt way. True says
// that the window exists, not that it got a state, so the first SetColumn or AddRow may still
// return false.
bool CDataGrid::Create(int left, int top, int right, int bottom, QWidget* parent, int columnCount) {
    if (!parent) return false;
    parent_ = parent;
    const QRect frame = parent->frameGeometry();
    const int width = std::max(1, frame.width());
    const int height = std::max(1, frame.height());
    // Position and size are also kept as whole percentages of the parent's frame for a relative
    // Resize. A left of 50 in a frame 400 wide gives 12, the fraction being cut off. The 64-bit
    // product cannot overflow.
    leftShare_ = static_cast<int>(int64_t{left} * 100 / width);
    topShare_ = static_cast<int>(int64_t{top} * 100 / height);
    widthShare_ = static_cast<int>(int64_t{right - left} * 100 / width);
    heightShare_ = static_cast<int>(int64_t{bottom - top} * 100 / height);
    window_ = new DataGridWindow(parent, columnCount);
    window_->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    window_->show();
    window_->UpdateScrollBars();
    return true;
}

// Sets one column without touching scroll bars or picture. Call Refresh once the columns are set,
// because their widths decide the horizontal range.
bool CDataGrid::SetColumn(int index, const QString& name, int width, int format) {
    GridState* s = State();
    if (!s || index < 0 || index >= s->ColumnCount()) return false;
    GridColumn& column = s->columns[static_cast<size_t>(index)];
    column.name = name.left(kMaxGridText);
    column.width = width;
    column.format = format;
    column.pressed = false;
    return true;
}

// Appends a row whose first cell has the text, whose others hold a space, and whose cells all
// share the format. They start unmarked and of kind Text. Scroll bars and picture are not updated
// here, so many rows can be added before one Refresh. False when the row limit is reached or
// memory runs out.
bool CDataGrid::AddRow(const QString& firstText, int format) {
    GridState* s = State();
    if (!s || s->RowCount() >= kMaxGridRows) return false;
    try {
        GridRow row;
        const size_t columns = static_cast<size_t>(s->ColumnCount());
        row.texts.assign(columns, QStringLiteral(" "));
        row.formats.assign(columns, format);
        row.marks.assign(columns, 0);
        row.kinds.assign(columns, GridCellKind::Text);
        if (columns > 0) row.texts[0] = StoredText(firstText);
        s->rows.push_back(std::move(row));
    } catch (const std::bad_alloc& failure) {
        tv::platform::ShowMessageBox(tv::foundation::ui::OwnerId(window_->window()),
                                     QString::fromLatin1(failure.what()).toStdU16String(), u"Memory error",
                                     tv::platform::mb::Ok | tv::platform::mb::IconWarning);
        return false;
    }
    // The new row is already counted, so a receiver finds it at GetRowCount() - 1.
    emit window_->Notify(kGridRowAdded);
    return true;
}

// Sets text, format and mark but not the kind, and does not repaint.
bool CDataGrid::SetCell(int row, int column, const QString& text, int format, bool mark) {
    GridState* s = State();
    if (!s || !s->ValidCell(row, column)) return false;
    SetCellText(row, column, text);
    GridRow& r = s->rows[static_cast<size_t>(row)];
    r.formats[static_cast<size_t>(column)] = format;
    // While the grid is not editable, the mark passed in is ignored and the old one stays.
    // SetEditable therefore has to come before the cells are filled if marks are wanted.
    if (s->editable) r.marks[static_cast<size_t>(column)] = mark ? 1 : 0;
    return true;
}

// The kind is used only when a user's edit is committed. The text already in the cell is not
// checked against it.
bool CDataGrid::SetCellKind(int row, int column, GridCellKind kind) {
    GridState* s = State();
    if (!s || !s->ValidCell(row, column)) return false;
    s->rows[static_cast<size_t>(row)].kinds[static_cast<size_t>(column)] = kind;
    return true;
}

// Stores the text whatever the kind of the cell is; only edits by the user pass through
// TextFitsKind.
bool CDataGrid::SetCellText(int row, int column, const QString& text) {
    GridState* s = State();
    if (!s || !s->ValidCell(row, column)) return false;
    s->rows[static_cast<size_t>(row)].texts[static_cast<size_t>(column)] = StoredText(text);
    return true;
}

// Copies at most bufferLength characters; a negative length counts as 0 and gives an empty text
// with the result true. For an invalid cell the target is emptied, so no old content is left in
// it.
bool CDataGrid::GetCellText(int row, int column, QString* text, int bufferLength) const {
    GridState* s = State();
    if (!text) return false;
    if (!s || !s->ValidCell(row, column)) {
        text->clear();
        return false;
    }
    *text = s->rows[static_cast<size_t>(row)].texts[static_cast<size_t>(column)].left(std::max(0, bufferLength));
    return true;
}

int CDataGrid::GetRowCount() const {
    GridState* s = State();
    return s ? s->RowCount() : 0;
}

int CDataGrid::GetColumnCount() const {
    GridState* s = State();
    return s ? s->ColumnCount() : 0;
}

// Removes the rows and keeps the columns. An open edit is dropped without being stored, and it has
// to end first, because its cell is about to be deleted.
void CDataGrid::Clear() {
    GridState* s = State();
    if (!s) return;
    s->editing = false;
    window_->Editor()->hide();
    s->rows.clear();
    s->hitRow = -1;
    s->currentRow = -1;
    s->currentColumn = -1;
    window_->horizontalScrollBar()->setValue(0);
    window_->verticalScrollBar()->setValue(0);
    window_->UpdateScrollBars();
}

// With relative set, the four values describe the parent's area, and the shares kept by Create
// place the grid in it. A share of 12 in a width of 800 gives a left of 96. Otherwise they are the
// grid's own edges; the shares are not changed.
bool CDataGrid::Resize(int left, int top, int right, int bottom, bool relative) {
    if (!State()) return false;
    if (relative) {
        const int64_t width = right - left;
        const int64_t height = bottom - top;
        window_->setGeometry(static_cast<int>(leftShare_ * width / 100), static_cast<int>(topShare_ * height / 100),
                             static_cast<int>(widthShare_ * width / 100), static_cast<int>(heightShare_ * height / 100));
        window_->show();
    } else {
        window_->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    }
    window_->UpdateScrollBars();
    return true;
}

void CDataGrid::Refresh() {
    if (State()) window_->UpdateScrollBars();
}

// The font decides the row height and with it the step and the scroll range, so everything is
// measured again. The editor gets the same font to match the cell it covers.
void CDataGrid::SetCellFont(const QFont& font) {
    GridState* s = State();
    if (!s) return;
    s->cellFont = font;
    window_->Editor()->setFont(font);
    window_->UpdateScrollBars();
}

void CDataGrid::SetEditable(bool on) {
    if (GridState* s = State()) s->editable = on;
}

// Changes the header height, and so the place of every row, without measuring again. Call Refresh
// afterwards if the grid is already shown.
void CDataGrid::SetHeaderButtons(bool on) {
    if (GridState* s = State()) s->headerButtons = on;
}

void CDataGrid::SetResizable(bool on) {
    if (GridState* s = State()) s->resizable = on;
}

bool CDataGrid::IsCellUnderCursor(int row, int column) const {
    GridState* s = State();
    QPoint pointer;
    if (!s || !s->ValidCell(row, column) || !window_->PointerPosition(&pointer)) return false;
    // The part of a cell that lies under the header is cut off first, so a pointer on the header
    // does not count as being on the row behind it.
    const QRect visible = window_->DataArea().intersected(window_->CellRect(row, column));
    return visible.contains(pointer);
}

// An invalid column gives an empty string, while a column that was never named gives a single
// space.
QString CDataGrid::ColumnName(int column) const {
    GridState* s = State();
    return s && column >= 0 && column < s->ColumnCount() ? s->columns[static_cast<size_t>(column)].name : QString();
}

int CDataGrid::ColumnWidth(int column) const {
    GridState* s = State();
    return s && column >= 0 && column < s->ColumnCount() ? s->columns[static_cast<size_t>(column)].width : 0;
}

int CDataGrid::CurrentRow() const {
    GridState* s = State();
    return s ? s->currentRow : -1;
}

int CDataGrid::CurrentColumn() const {
    GridState* s = State();
    return s ? s->currentColumn : -1;
}

bool CDataGrid::IsRowSelected(int row) const {
    GridState* s = State();
    return s && row >= 0 && row < s->RowCount() && s->rows[static_cast<size_t>(row)].selected;
}

bool CDataGrid::IsCellMarked(int row, int column) const {
    GridState* s = State();
    return s && s->ValidCell(row, column) && s->rows[static_cast<size_t>(row)].marks[static_cast<size_t>(column)];
}

// Stays true while the editor is hidden because its cell is scrolled out of view.
bool CDataGrid::IsEditing() const {
    GridState* s = State();
    return s && s->editing;
}

// The scroll offset in pixels, not a column number; 0 before the window exists.
int CDataGrid::HorizontalPosition() const { return window_ ? window_->horizontalScrollBar()->value() : 0; }

int CDataGrid::VerticalPosition() const { return window_ ? window_->verticalScrollBar()->value() : 0; }

}  // namespace tv::databases::ui
