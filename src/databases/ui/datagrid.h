// CDataGrid: the program's own grid control. It shows a table of texts
// under a header row of resizable columns, with a selected row and a
// current cell, in-place editing of a cell, keyboard and mouse-wheel
// scrolling, and reports what happens to its owner through notifications.
//
// The owner holds a CDataGrid and creates its window (DataGridWindow) as a
// child of one of its widgets. The grid's state lives with its window; at
// most kMaxGrids grids have a state at a time, and every operation on a
// grid without one does nothing (false, 0). The grid keeps its position as
// whole percentages of its parent's size so that a relative resize can
// follow the parent.
//
// Geometry (viewport pixels): the header row is as high as its font's text
// plus the font's internal leading; rows are as high as the cell font's
// text plus its internal leading and overlap by one pixel; columns start at
// the sum of the widths before them. Both are shifted by the scroll
// positions (horizontal in pixels, vertical in whole row steps).
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QLineEdit;

namespace tv::databases::ui {

// Limits of one grid and of the process. A grid state costs fonts and a
// row array; the viewer is the only user, so twenty at once is far beyond
// what nested viewers reach.
inline constexpr int kMaxGrids = 20;
inline constexpr int kMaxGridColumns = 1000;
inline constexpr int kMaxGridRows = 32000;
// Longest column name and longest text taken from the in-place editor.
inline constexpr int kMaxGridText = 1024;

// Text formats of cells and columns (the alignment values of the original
// control: left 0, centred 1, right 2).
inline constexpr int kGridFormatLeft = 0;
inline constexpr int kGridFormatCenter = 1;
inline constexpr int kGridFormatRight = 2;

// What a cell's text must read as for an in-place edit to be taken; an
// edit that does not is refused with a message and the cell keeps its text.
enum class GridCellKind : uint8_t {
    Text,     // anything
    Integer,  // a whole decimal number ("-12")
    Number,   // a decimal number, with point and exponent ("-1.5e3")
    Boolean,  // yes or no (true, false, 1, 0)
};

// True when text reads as kind (blanks around it allowed).
bool TextFitsKind(const QString& text, GridCellKind kind);

// Notifications of a grid to its owner.
enum GridNotification : int {
    kGridCellChanged = 1,   // a click made a cell current, or a key went to a current row
    kGridCellEdited = 2,    // an in-place edit was committed
    kGridRowAdded = 3,
    kGridColumnSized = 5,   // a column resize ended
    kGridHeaderClicked = 6, // a header button was clicked
};

struct GridState;

// The grid's window: a scroll area whose viewport shows header and rows.
class DataGridWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    DataGridWindow(QWidget* parent, int columnCount);
    ~DataGridWindow() override;

    // Null when the process had kMaxGrids grid states already.
    GridState* State() const { return state_.get(); }
    QLineEdit* Editor() const { return editor_; }

    // Scroll bars as the rules of the grid want them (ranges, steps,
    // shown or hidden), then a redraw.
    void UpdateScrollBars();
    void Redraw();

    // Geometry in viewport coordinates.
    int HeaderHeight() const;
    int RowHeight() const;
    int ColumnLeft(int column) const;  // before the scroll shift
    int TotalWidth() const;
    int TotalHeight() const;
    QRect CellRect(int row, int column) const;     // on screen (scroll applied)
    QRect HeaderRect(int column) const;            // on screen
    // The cell at a viewport point; false when the point is on no cell.
    bool CellAt(const QPoint& point, int* row, int* column) const;
    // True when the cell lies wholly inside the visible data area.
    bool IsCellVisible(int row, int column) const;
    QRect DataArea() const;

    // The last position of the mouse pointer over the viewport; invalid
    // while the pointer is elsewhere.
    bool PointerPosition(QPoint* position) const;

    // Scrolls so that the cell is visible (vertically, then horizontally).
    void EnsureVisible(int row, int column);
    // Commits a running in-place edit into the current cell (Enter, or a
    // click elsewhere). A text that does not read as the cell's kind is
    // refused with a message; the cell keeps its text. False then.
    bool CommitEdit();
    // Ends a running edit without changing the cell (Escape).
    void CancelEdit();
    // Places the editor over the current cell after a scroll or a resize.
    void PlaceEditor();

signals:
    // A notification of the GridNotification codes.
    void Notify(int code);
    // A double click on the grid (after the grid's own handling), at a
    // viewport point.
    void DoubleClicked(const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int VerticalStep() const;
    int VerticalPage() const;
    // The column whose right edge in the header is within 2 pixels of x;
    // -1 when none.
    int BorderAt(const QPoint& point) const;
    void OnVerticalValue(int value);

    std::unique_ptr<GridState> state_;
    QLineEdit* editor_ = nullptr;
    QPoint pointer_;
    bool pointerKnown_ = false;
    bool updatingBars_ = false;
};

class CDataGrid {
public:
    CDataGrid() = default;
    virtual ~CDataGrid();
    CDataGrid(const CDataGrid&) = delete;
    CDataGrid& operator=(const CDataGrid&) = delete;

    // Creates the grid window as a child of parent at (left, top) with the
    // size (right - left, bottom - top), with columnCount columns (at most
    // kMaxGridColumns, each 50 pixels wide and named " "). True when the
    // window exists.
    bool Create(int left, int top, int right, int bottom, QWidget* parent, int columnCount);

    // Name (at most kMaxGridText characters), width and format of a column;
    // false for an index out of range.
    bool SetColumn(int index, const QString& name, int width, int format);
    // Appends a row whose first cell is text and whose other cells are " ";
    // false (nothing sent) at kMaxGridRows rows or when memory runs out.
    bool AddRow(const QString& firstText, int format);
    // Text and format of a cell, and its mark when the grid is editable.
    bool SetCell(int row, int column, const QString& text, int format, bool mark);
    // An empty text is stored as " ".
    bool SetCellText(int row, int column, const QString& text);
    // What an in-place edit of the cell must read as (Text by default).
    bool SetCellKind(int row, int column, GridCellKind kind);
    // The cell's text, at most bufferLength characters; an empty text and
    // false for indexes out of range.
    bool GetCellText(int row, int column, QString* text, int bufferLength = kMaxGridText) const;
    int GetRowCount() const;
    int GetColumnCount() const;
    // Hides the editor, removes every row, scrolls to the top left.
    void Clear();
    // Moves the grid; with relative set the stored shares of the given
    // extent place it.
    bool Resize(int left, int top, int right, int bottom, bool relative);
    void Refresh();
    void SetCellFont(const QFont& font);
    void SetEditable(bool on);
    void SetHeaderButtons(bool on);
    void SetResizable(bool on);
    // True when the mouse pointer is inside the cell and the cell is in the
    // visible part of the grid.
    bool IsCellUnderCursor(int row, int column) const;

    // What tests and owners read back.
    DataGridWindow* Window() const { return window_.data(); }
    QWidget* Parent() const { return parent_.data(); }
    QString ColumnName(int column) const;
    int ColumnWidth(int column) const;
    int CurrentRow() const;
    int CurrentColumn() const;
    bool IsRowSelected(int row) const;
    bool IsCellMarked(int row, int column) const;
    bool IsEditing() const;
    int HorizontalPosition() const;
    int VerticalPosition() const;
    // The stored shares (percent of the parent's width and height).
    int LeftShare() const { return leftShare_; }
    int TopShare() const { return topShare_; }
    int WidthShare() const { return widthShare_; }
    int HeightShare() const { return heightShare_; }

private:
    GridState* State() const;

    QPointer<DataGridWindow> window_;
    QPointer<QWidget> parent_;
    int leftShare_ = 0;
    int topShare_ = 0;
    int widthShare_ = 0;
    int heightShare_ = 0;
};

}  // namespace tv::databases::ui
