// The data grid: its limits, cell texts, the mouse (current cell, column
// sizing, header buttons), the keys, the wheel and in-place editing.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "databases/ui/datagrid.h"
#include "foundation/reallocstrategy.h"
#include "dbui_fixture.h"
#include "qt_test_support.h"

using namespace tv::databases::ui;

namespace {

// A grid of columns x rows texts "r<row>c<column>" in a 400 x 300 window.
struct GridFixture {
    // Members are destroyed in reverse order, so the spy goes first, then the grid, and the parent
    // that was handed to Create goes last.
    QWidget parent;
    CDataGrid grid;
    // Held by pointer because the window it listens to exists only after Create has run in the
    // constructor body.
    std::unique_ptr<QSignalSpy> spy;

    GridFixture(int columns, int rows, int width = 400, int height = 300) {
        parent.resize(width, height);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(grid.Create(0, 0, width, height, &parent, columns));
        // The loops run to GetColumnCount() and not to the requested number, since Create cuts the
        // count down to the grid's limit.
        for (int c = 0; c < grid.GetColumnCount(); ++c) grid.SetColumn(c, QStringLiteral("Col %1").arg(c), 80, 0);
        for (int r = 0; r < rows; ++r) {
            // AddRow fills column 0 alone; the loop below writes the other columns and passes
            // false, so those cells are not marked.
            grid.AddRow(QStringLiteral("r%1c0").arg(r), 0);
            for (int c = 1; c < grid.GetColumnCount(); ++c) grid.SetCell(r, c, QStringLiteral("r%1c%2").arg(r).arg(c), 0, false);
        }
        parent.show();
        grid.Refresh();
        // The events of showing the window are handled before the spy is made, so Codes() starts
        // empty in every test, without the notifications of the filling above.
        QApplication::processEvents();
        spy = std::make_unique<QSignalSpy>(grid.Window(), &DataGridWindow::Notify);
    }
    QWidget* Viewport() const { return grid.Window()->viewport(); }
    // The point is used as a viewport position, which is why the mouse helpers send their events
    // to Viewport() while Key() sends to the window itself.
    QPoint CellCentre(int row, int column) const { return grid.Window()->CellRect(row, column).center(); }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        // The spy holds one argument list for each emission, and its first argument is the
        // notification code, so the result keeps the order of sending.
        for (const QList<QVariant>& args : *spy) codes.push_back(args.at(0).toInt());
        return codes;
    }
    void Key(int key) { QTest::keyClick(grid.Window(), static_cast<Qt::Key>(key)); }
};

TEST(DataGridTest, ColumnAndRowLimits) {
    QWidget parent;
    parent.resize(300, 200);
    CDataGrid wide;
    // 1500 columns are asked for and the count is cut to the limit without an error; index 999 is
    // then the last that SetColumn takes.
    ASSERT_TRUE(wide.Create(0, 0, 300, 200, &parent, 1500));
    EXPECT_EQ(wide.GetColumnCount(), kMaxGridColumns);
    EXPECT_TRUE(wide.SetColumn(999, QStringLiteral("last"), 30, 0));
    EXPECT_FALSE(wide.SetColumn(1000, QStringLiteral("beyond"), 30, 0));
    // A column that SetColumn has not touched already has a name of one space and a width of 50.
    EXPECT_EQ(wide.ColumnName(0), QStringLiteral(" "));
    EXPECT_EQ(wide.ColumnWidth(0), 50);

    CDataGrid none;
    ASSERT_TRUE(none.Create(0, 0, 300, 200, &parent, 0));
    EXPECT_EQ(none.GetColumnCount(), 0);
    EXPECT_TRUE(none.AddRow(QStringLiteral("x"), 0));  // a row without cells
    EXPECT_EQ(none.GetRowCount(), 1);

    CDataGrid full;
    ASSERT_TRUE(full.Create(0, 0, 300, 200, &parent, 2));
    // ASSERT stops at the first refused row instead of reporting every later one. The spy is
    // attached after the filling, so it can count nothing but the refused AddRow.
    for (int r = 0; r < tv::databases::ui::kMaxGridRows; ++r) ASSERT_TRUE(full.AddRow(QString(), 0));
    QSignalSpy spy(full.Window(), &DataGridWindow::Notify);
    EXPECT_FALSE(full.AddRow(QStringLiteral("one more"), 0));
    EXPECT_EQ(full.GetRowCount(), tv::databases::ui::kMaxGridRows);
    EXPECT_EQ(spy.count(), 0);
}

TEST(DataGridTest, RowsGrowThroughTheGridsReallocationRoutine) {
    // With the runtime heap failing, the grid's routine moves the row array
    // to the process heap; no row is lost.
    ResetReallocRoutinesForTest();
    // Bit 0 disables strategy 0, so growing the rows has to settle on strategy 1, which the state
    // check below reads back.
    SetReallocFailureMaskForTest(1u << 0);
    {
        // The inner block destroys the grid and its window while the failure mask is still set;
        // the mask and the routine are reset only afterwards.
        QWidget parent;
        parent.resize(300, 200);
        CDataGrid grid;
        ASSERT_TRUE(grid.Create(0, 0, 300, 200, &parent, 1));
        for (int r = 0; r < 500; ++r) ASSERT_TRUE(grid.AddRow(QString::number(r), 0));
        EXPECT_EQ(XReallocRowsState().strategy, 1);
        QString text;
        // The first two rows, the middle one and the last one would show a block that was lost or
        // cut short while it moved.
        for (int r : {0, 1, 250, 499}) {
            ASSERT_TRUE(grid.GetCellText(r, 0, &text));
            EXPECT_EQ(text, QString::number(r));
        }
        grid.Clear();
        EXPECT_EQ(grid.GetRowCount(), 0);
        EXPECT_TRUE(grid.AddRow(QStringLiteral("again"), 0));
    }
    // The mask and the chosen routine outlive the grid, so they are put back here; otherwise later
    // tests would start with the failure still forced.
    SetReallocFailureMaskForTest(0);
    ResetReallocRoutinesForTest();
}

TEST(DataGridTest, TextsOfCells) {
    GridFixture f(3, 2);
    QString text;
    EXPECT_TRUE(f.grid.SetCellText(1, 2, QString()));
    EXPECT_TRUE(f.grid.GetCellText(1, 2, &text));
    EXPECT_EQ(text, QStringLiteral(" "));  // an empty text is kept as one space
    EXPECT_TRUE(f.grid.AddRow(QString(), 0));
    EXPECT_TRUE(f.grid.GetCellText(2, 0, &text));
    EXPECT_EQ(text, QStringLiteral(" "));
    // Column 1 of the new row was never written, yet it reads as a space just like a cell that was
    // given an empty text.
    EXPECT_TRUE(f.grid.GetCellText(2, 1, &text));
    EXPECT_EQ(text, QStringLiteral(" "));
    // The limit of 2 cuts "r0c1" to "r0", and the call still succeeds.
    EXPECT_TRUE(f.grid.GetCellText(0, 1, &text, 2));
    EXPECT_EQ(text, QStringLiteral("r0"));  // at most the buffer's length
    // The grid is 3 x 3 by now, two rows from the fixture and one added above, so each pair lies
    // one step outside one of its four edges.
    for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}}) {
        // The old text proves that a failed read empties the output instead of leaving it as it
        // was.
        text = QStringLiteral("old");
        EXPECT_FALSE(f.grid.GetCellText(row, column, &text)) << row << "," << column;
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(f.grid.SetCellText(row, column, QStringLiteral("x")));
        EXPECT_FALSE(f.grid.SetCell(row, column, QStringLiteral("x"), 0, false));
    }
    // A mark is kept only by an editable grid.
    EXPECT_TRUE(f.grid.SetCell(0, 0, QStringLiteral("marked"), 0, true));
    EXPECT_TRUE(f.grid.IsCellMarked(0, 0));
    f.grid.SetEditable(false);
    EXPECT_TRUE(f.grid.SetCell(0, 1, QStringLiteral("unmarked"), 0, true));
    EXPECT_FALSE(f.grid.IsCellMarked(0, 1));
    // The single code comes from the AddRow above. Writing cells, marking them and switching
    // editing off send nothing.
    EXPECT_EQ(f.Codes(), std::vector<int>{kGridRowAdded});
    f.grid.Clear();
    EXPECT_EQ(f.grid.GetRowCount(), 0);
    EXPECT_EQ(f.grid.CurrentRow(), -1);
}

TEST(DataGridTest, TwentyGridsHaveStateAndTheNextDoesNothing) {
    QWidget parent;
    parent.resize(200, 200);
    std::vector<std::unique_ptr<CDataGrid>> grids;
    for (int i = 0; i < kMaxGrids; ++i) {
        grids.push_back(std::make_unique<CDataGrid>());
        ASSERT_TRUE(grids.back()->Create(0, 0, 100, 100, &parent, 2));
        ASSERT_TRUE(grids.back()->AddRow(QStringLiteral("x"), 0));
    }
    CDataGrid extra;
    EXPECT_TRUE(extra.Create(0, 0, 100, 100, &parent, 2));  // the window exists
    // Without a state the grid refuses rows and columns and reports no rows, although its window
    // was created.
    EXPECT_FALSE(extra.AddRow(QStringLiteral("x"), 0));
    EXPECT_FALSE(extra.SetColumn(0, QStringLiteral("a"), 10, 0));
    EXPECT_EQ(extra.GetRowCount(), 0);
    // This grid had no state to give back, so the place that the new grid takes below comes from
    // the deletion that follows this one.
    delete extra.Window();
    // Once a grid window is gone its state is free again.
    delete grids.back()->Window();
    CDataGrid again;
    ASSERT_TRUE(again.Create(0, 0, 100, 100, &parent, 2));
    EXPECT_TRUE(again.AddRow(QStringLiteral("x"), 0));
}

TEST(DataGridTest, ClicksMakeACellCurrentOrLeaveNone) {
    GridFixture f(3, 5);
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(2, 1));
    EXPECT_EQ(f.grid.CurrentRow(), 2);
    EXPECT_EQ(f.grid.CurrentColumn(), 1);
    EXPECT_TRUE(f.grid.IsRowSelected(2));
    // Row and column both changed, but one click sends one notification.
    EXPECT_EQ(f.Codes(), std::vector<int>{kGridCellChanged});
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(4, 0));
    EXPECT_FALSE(f.grid.IsRowSelected(2));
    EXPECT_TRUE(f.grid.IsRowSelected(4));
    // Below the last row: no cell, nothing current, nothing sent.
    f.spy->clear();
    // Five rows end well above y = 280 in a window 300 pixels high, so the click meets empty
    // space.
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 280));
    EXPECT_EQ(f.grid.CurrentRow(), -1);
    EXPECT_EQ(f.grid.CurrentColumn(), -1);
    EXPECT_FALSE(f.grid.IsRowSelected(4));
    EXPECT_TRUE(f.Codes().empty());
}

TEST(DataGridTest, ColumnSizingAndHeaderButtons) {
    GridFixture f(3, 2);
    const QRect header = f.grid.Window()->HeaderRect(1);
    // QRect::right() is the last pixel inside the rectangle, so one more is the border where the
    // column can be dragged.
    const QPoint border(header.right() + 1, header.center().y());
    QTest::mousePress(f.Viewport(), Qt::LeftButton, Qt::NoModifier, border);
    // The width follows the pointer's distance from the column's left edge, so 30 pixels to its
    // right gives a width of 30.
    QTest::mouseMove(f.Viewport(), QPoint(header.left() + 30, border.y()));
    EXPECT_EQ(f.grid.ColumnWidth(1), 30);
    QTest::mouseMove(f.Viewport(), QPoint(header.left() - 15, border.y()));  // left of the column's start
    // The distance would be -15 here; the width stops at its minimum of 2.
    EXPECT_EQ(f.grid.ColumnWidth(1), 2);
    QTest::mouseMove(f.Viewport(), QPoint(2100, border.y()));  // beyond x = 2000: ignored
    EXPECT_EQ(f.grid.ColumnWidth(1), 2);
    QTest::mouseRelease(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(header.left() - 15, border.y()));
    // Three moves and one release send a single code, so sizing is not reported for each move.
    EXPECT_EQ(f.Codes(), std::vector<int>{kGridColumnSized});

    f.spy->clear();
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.grid.Window()->HeaderRect(0).center());
    EXPECT_EQ(f.Codes(), std::vector<int>{kGridHeaderClicked});
    f.grid.SetHeaderButtons(false);
    f.spy->clear();
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.grid.Window()->HeaderRect(0).center());
    EXPECT_TRUE(f.Codes().empty());

    // A grid that is not resizable does not size columns.
    f.grid.SetResizable(false);
    const QRect first = f.grid.Window()->HeaderRect(0);
    // The same drag as above, now on the first column, has to leave the fixture's width of 80.
    QTest::mousePress(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(first.right() + 1, first.center().y()));
    QTest::mouseMove(f.Viewport(), QPoint(first.left() + 10, first.center().y()));
    QTest::mouseRelease(f.Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(first.left() + 10, first.center().y()));
    EXPECT_EQ(f.grid.ColumnWidth(0), 80);
}

TEST(DataGridTest, KeysMoveTheCurrentCellWithinTheGrid) {
    GridFixture f(3, 4);
    f.Key(Qt::Key_Down);  // no current row: the key is not the grid's
    EXPECT_TRUE(f.Codes().empty());
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(0, 0));
    // The click that made cell (0, 0) current has sent its own code, which must not count among
    // the ten of the keys.
    f.spy->clear();
    struct Step {
        int key;
        int row;
        int column;
    };
    // Each step gives the cell expected after its key. Movement stops at the edges and does not
    // wrap: Right at (1, 2) stays there instead of going on to row 2, and Down at row 3 stays too.
    // A letter key leaves the cell alone but is notified all the same.
    for (const Step& s : {Step{Qt::Key_Up, 0, 0}, {Qt::Key_Left, 0, 0}, {Qt::Key_Down, 1, 0}, {Qt::Key_Right, 1, 1},
                          {Qt::Key_Right, 1, 2}, {Qt::Key_Right, 1, 2}, {Qt::Key_Down, 2, 2}, {Qt::Key_Down, 3, 2},
                          {Qt::Key_Down, 3, 2}, {Qt::Key_A, 3, 2}}) {
        f.Key(s.key);
        EXPECT_EQ(f.grid.CurrentRow(), s.row) << s.key;
        EXPECT_EQ(f.grid.CurrentColumn(), s.column) << s.key;
        EXPECT_TRUE(f.grid.IsRowSelected(s.row));
    }
    EXPECT_EQ(f.Codes(), std::vector<int>(10, kGridCellChanged));  // one per key, moved or not
}

TEST(DataGridTest, WheelAndKeysScrollByPagesOfWholeRows) {
    GridFixture f(8, 200);
    QScrollBar* vertical = f.grid.Window()->verticalScrollBar();
    ASSERT_TRUE(vertical->isVisible());
    ASSERT_TRUE(f.grid.Window()->horizontalScrollBar()->isVisible());  // 8 x 80 pixels > 400
    auto wheel = [&](int delta) {
        const QPoint at(50, 100);
        // The turn goes into the angle delta and the pixel delta stays empty. sendEvent delivers
        // at once, so the position can be checked right after the call.
        QWheelEvent event(at, f.Viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.Viewport(), &event);
    };
    // Turning up at the top must not take the position below 0.
    wheel(120);
    EXPECT_EQ(f.grid.VerticalPosition(), 0);
    // Rows follow each other at one pixel less than RowHeight(), so positions are multiples of
    // this step.
    const int step = f.grid.Window()->RowHeight() - 1;
    // One wheel notch moves by the rows that fit, less two. With a height of 280 and a step of 19,
    // for example, 280 / 19 gives 14, and 12 rows make 228 pixels.
    const int page = (f.Viewport()->height() / step - 2) * step;
    wheel(-120);
    EXPECT_EQ(f.grid.VerticalPosition(), page);
    wheel(120);
    EXPECT_EQ(f.grid.VerticalPosition(), 0);
    // The thumb lands on whole rows.
    vertical->setValue(step * 3 + step / 2);
    // The extra half row is dropped, so the position rounds down to the third row.
    EXPECT_EQ(f.grid.VerticalPosition(), step * 3);
    // Down from a row at the bottom edge scrolls it into view.
    vertical->setValue(0);
    // Counts the whole rows below the header; the final -1 turns that count into the index of the
    // last one.
    const int lastVisible = (f.Viewport()->height() - f.grid.Window()->HeaderHeight()) / step - 1;
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(lastVisible, 0));
    // Two steps down lead to lastVisible + 2, beyond the rows that fitted, so the grid has to
    // scroll to keep the current cell in view.
    f.Key(Qt::Key_Down);
    f.Key(Qt::Key_Down);
    EXPECT_TRUE(f.grid.Window()->IsCellVisible(f.grid.CurrentRow(), 0));
    EXPECT_GT(f.grid.VerticalPosition(), 0);
    f.Key(Qt::Key_PageDown);
    EXPECT_EQ(f.grid.CurrentRow(), lastVisible + 2);  // paging scrolls, the current row stays
    tvtest::SaveScreenshot(*f.grid.Window(), QStringLiteral("databases_grid_scrolled"));
}

TEST(DataGridTest, DoubleClickEditsAndTheNextClickCommits) {
    GridFixture f(3, 3);
    // The mark set by the last argument is what keeps this cell from being edited in the second
    // half of the test.
    f.grid.SetCell(2, 2, QStringLiteral("fixed"), 0, true);
    tvtest::DoubleClick(f.Viewport(), f.CellCentre(1, 1));
    ASSERT_TRUE(f.grid.IsEditing());
    // The pointer is used again after editing has ended, which works because the grid hides its
    // editor and does not delete it.
    QLineEdit* editor = f.grid.Window()->Editor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("r1c1"));
    EXPECT_EQ(editor->geometry(), f.grid.Window()->CellRect(1, 1));
    editor->setText(QStringLiteral("edited"));
    tvtest::SaveScreenshot(*f.grid.Window(), QStringLiteral("databases_grid_editing"));
    f.spy->clear();
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(0, 0));
    EXPECT_FALSE(f.grid.IsEditing());
    EXPECT_FALSE(editor->isVisible());
    QString text;
    f.grid.GetCellText(1, 1, &text);
    EXPECT_EQ(text, QStringLiteral("edited"));
    // The order matters to a receiver: the edited text is reported first, and only then the move
    // to the clicked cell.
    EXPECT_EQ(f.Codes(), (std::vector<int>{kGridCellEdited, kGridCellChanged}));

    tvtest::DoubleClick(f.Viewport(), f.CellCentre(2, 2));  // a marked cell
    EXPECT_FALSE(f.grid.IsEditing());
    f.grid.SetEditable(false);
    tvtest::DoubleClick(f.Viewport(), f.CellCentre(0, 1));
    EXPECT_FALSE(f.grid.IsEditing());
}

TEST(DataGridTest, CellUnderTheMousePointer) {
    // Thirty rows are more than the window can show, so the vertical bar has a range to scroll
    // through.
    GridFixture f(3, 30);
    tvtest::MoveMouse(f.Viewport(), f.CellCentre(2, 1));
    EXPECT_TRUE(f.grid.IsCellUnderCursor(2, 1));
    EXPECT_FALSE(f.grid.IsCellUnderCursor(2, 0));
    EXPECT_FALSE(f.grid.IsCellUnderCursor(1, 1));
    // Scrolled under the header, a row is not visible there.
    const int step = f.grid.Window()->RowHeight() - 1;
    f.grid.Window()->verticalScrollBar()->setValue(step * 3);
    // Only x is taken from the cell; y = 3 lies in the header. After three rows of scrolling, row
    // 2 falls behind the header and row 3 starts below it, so neither is under the pointer.
    tvtest::MoveMouse(f.Viewport(), QPoint(f.CellCentre(0, 1).x(), 3));
    EXPECT_FALSE(f.grid.IsCellUnderCursor(2, 1));
    EXPECT_FALSE(f.grid.IsCellUnderCursor(3, 1));
}

TEST(DataGridTest, RelativeResizeUsesTheSharesOfThePlacement) {
    QWidget parent;
    parent.resize(400, 200);
    CDataGrid grid;
    // The four numbers are left, top, right and bottom. In a 400 x 200 parent the width is 240 -
    // 40 = 200, a share of 50 percent, and the left edge at 40 is 10 percent.
    ASSERT_TRUE(grid.Create(40, 20, 240, 120, &parent, 2));
    EXPECT_EQ(grid.LeftShare(), 10);
    EXPECT_EQ(grid.TopShare(), 10);
    EXPECT_EQ(grid.WidthShare(), 50);
    EXPECT_EQ(grid.HeightShare(), 50);
    // With true the stored percentages are applied to the new area: 10 percent of 800 is 80, and
    // 50 percent of 400 is 200.
    ASSERT_TRUE(grid.Resize(0, 0, 800, 400, true));
    EXPECT_EQ(grid.Window()->geometry(), QRect(80, 40, 400, 200));
    // With false the numbers are the edges themselves, so the width is 105 - 5 = 100.
    ASSERT_TRUE(grid.Resize(5, 6, 105, 56, false));
    EXPECT_EQ(grid.Window()->geometry(), QRect(5, 6, 100, 50));
}

}  // namespace
