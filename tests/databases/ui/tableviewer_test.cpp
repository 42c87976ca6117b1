// The table viewer on an internal table, an external table, a spreadsheet,
// an array and a coordinate array:
// headers, cell texts, the limits, nested viewers opened by a double
// click, and the script's cursor left where it was.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "databases/databasemanager.h"
#include "databases/datastructure.h"
#include "databases/dbtablehandle.h"
#include "databases/externaldatabase.h"
#include "databases/ui/tableviewer.h"
#include "databases/ui/viewtexts.h"
#include "dbui_fixture.h"
#include "numbers/coordmatrix.h"
#include "numbers/fractions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "qt_test_support.h"
#include "settings/ui/controls.h"

using tv::databases::ui::CDataGrid;

namespace {

QString Text(CDataGrid& grid, int row, int column) {
    QString text;
    grid.GetCellText(row, column, &text);
    return text;
}

// An item holding the int value.
XVariableItem IntItem(int64_t value) {
    XVariableItem item;
    auto* v = new XVariable();
    v->SetNumber(XNumber::MakeInt(XNumber::SubInt, value));
    item.SetValue(v);
    return item;
}

// A matrix of the given sizes whose cells hold their flat index.
XMatrix Counting(std::vector<int32_t> dims) {
    XMatrix m;
    m.Create(dims.data(), static_cast<int32_t>(dims.size()));
    for (int32_t i = 0; i < m.GetCellCount(); ++i) m.SetCell(IntItem(i), i);
    return m;
}

CoordMatrix TwoPoints() {
    CoordMatrix c;
    c.AddSeries(XNumber::MakeInt(0, 0), XNumber::MakeInt(0, 4), XNumber::MakeDouble(0.5));
    c.AddPoint(XNumber::MakeInt(0, 1), XNumber::MakeDouble(2.25));
    c.AddPoint(XNumber::MakeInt(0, 3), XNumber::MakeDouble(-1.5));
    return c;
}

// A viewer that keeps the nested viewers it would run instead of running
// them, with what each showed.
class RecordingViewer : public DBTableDlg {
public:
    struct Nested {
        int32_t kind;
        int columns;
        int rows;
        QString header0;
        QString cell00;
    };
    std::vector<Nested> nested;
    QString grabName;

protected:
    void RunNested(DBTableDlg& viewer) override {
        viewer.show();
        QApplication::processEvents();
        CDataGrid& g = viewer.Grid();
        nested.push_back({viewer.Kind(), g.GetColumnCount(), g.GetRowCount(), g.ColumnName(0), Text(g, 0, 0)});
        if (!grabName.isEmpty()) tvtest::SaveScreenshot(viewer, grabName);
        viewer.close();
    }
};

// A table of every kind of cell: one full row and one empty row.
std::shared_ptr<DataStructure> EveryKindTable() {
    auto t = std::make_shared<DataStructure>();
    t->SetName("values");
    const std::vector<std::string> names = {"flag", "byte", "short", "int", "big", "real", "text",
                                            "frac", "matrix", "points", "point", "empty"};
    t->SetColumnCount(static_cast<uint32_t>(names.size()));
    for (uint32_t c = 0; c < names.size(); ++c) t->SetColumnName(c, names[c]);
    t->AddRow();
    DBData cell;
    cell.SetBool(true);
    t->SetCellAt(0, 0, cell);
    cell.SetByte(250);
    t->SetCellAt(0, 1, cell);
    cell.SetShort(-300);
    t->SetCellAt(0, 2, cell);
    cell.SetInt(-2000000000);
    t->SetCellAt(0, 3, cell);
    cell.SetInt64(-(int64_t(1) << 50) - 3);
    t->SetCellAt(0, 4, cell);
    cell.SetDouble(0.1);  // shown as its shortest text, python3: repr(0.1)
    t->SetCellAt(0, 5, cell);
    cell.SetString(u"Привет, мир");
    t->SetCellAt(0, 6, cell);
    ExtFraction fraction;
    EXPECT_TRUE(fraction.SetFromInts(2, 1, 3, true));
    EXPECT_TRUE(cell.SetFraction(fraction));
    t->SetCellAt(0, 7, cell);
    XMatrix m = Counting({2, 3});
    EXPECT_TRUE(cell.SetArray(m));
    t->SetCellAt(0, 8, cell);
    CoordMatrix c = TwoPoints();
    EXPECT_TRUE(cell.SetCoordArray(c));
    t->SetCellAt(0, 9, cell);
    CoordItem point(XNumber::MakeInt(0, -3), XNumber::MakeDouble(7.5));
    EXPECT_TRUE(cell.SetCoord(point));
    t->SetCellAt(0, 10, cell);
    t->AddRow();
    return t;
}

class TableViewerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { tvtest::UseLanguage(GetParam()); }
    void TearDown() override { tvtest::UseLanguage(false); }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
};

TEST_P(TableViewerTest, InternalTableShowsEveryCellAndLeavesTheCursor) {
    auto table = EveryKindTable();
    ASSERT_TRUE(table->Seek(1));  // where a script left its cursor
    DbTableHandle handle(StreamData::KindInternal, std::make_unique<InternalTableSource>(table));
    RecordingViewer viewer;
    viewer.SetTable(&handle, nullptr);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    ASSERT_EQ(grid.GetColumnCount(), 12);
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.ColumnName(0), QStringLiteral("flag"));
    EXPECT_EQ(grid.ColumnWidth(0), 80);  // 20 pixels per character
    EXPECT_EQ(grid.ColumnName(9), QStringLiteral("points"));
    const std::vector<QString> want = {
        QStringLiteral("yes"),
        QStringLiteral("250"),
        QStringLiteral("-300"),
        QStringLiteral("-2000000000"),
        QStringLiteral("-1125899906842627"),
        QStringLiteral("0.1"),
        QStringLiteral("Привет, мир"),
        QStringLiteral("2   1/3"),
        // An array and a coordinate array in the interface's language.
        GetParam() ? QStringLiteral("Массив размерностью (2)\r\nРазмеры массива: {2, 3}")
                   : QStringLiteral("Array of dimension (2)\r\nSizes of the array: {2, 3}"),
        GetParam() ? QStringLiteral("Массив координат\r\nКоличество координат: 2")
                   : QStringLiteral("Array of coordinates\r\nNumber of coordinates: 2"),
        QStringLiteral("-3,7.5"),
        QStringLiteral(" "),
    };
    for (int c = 0; c < 12; ++c) EXPECT_EQ(Text(grid, 0, c), want[static_cast<size_t>(c)]) << "column " << c;
    for (int c = 0; c < 12; ++c) EXPECT_EQ(Text(grid, 1, c), QStringLiteral(" ")) << "empty row, column " << c;
    EXPECT_EQ(table->Cursor(), 1u);
    EXPECT_FALSE(table->IsEnd());
    EXPECT_EQ(viewer.windowTitle(), GetParam() ? QStringLiteral("Таблица") : QStringLiteral("Table"));
    tvtest::ExpectNothingClipped(viewer, "viewer");
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_table_") + Suffix());

    // A double click on the array cell opens a viewer of the array, one
    // on the coordinate array a viewer of its points; other cells nothing.
    viewer.grabName = QStringLiteral("databases_viewer_nested_array_") + Suffix();
    QWidget* viewport = grid.Window()->viewport();
    grid.Window()->EnsureVisible(0, 8);
    tvtest::DoubleClick(viewport, grid.Window()->CellRect(0, 8).center());
    viewer.grabName.clear();
    grid.Window()->EnsureVisible(0, 9);
    tvtest::DoubleClick(viewport, grid.Window()->CellRect(0, 9).center());
    grid.Window()->EnsureVisible(0, 6);
    tvtest::DoubleClick(viewport, grid.Window()->CellRect(0, 6).center());
    ASSERT_EQ(viewer.nested.size(), 2u);
    EXPECT_EQ(viewer.nested[0].kind, DBTableDlg::SourceArray);
    EXPECT_EQ(viewer.nested[0].columns, 2);
    EXPECT_EQ(viewer.nested[0].rows, 3);
    // The indexes of the column's cells as a script writes them, the same
    // in every language.
    EXPECT_EQ(viewer.nested[0].header0, QStringLiteral("[0][0..2]"));
    EXPECT_EQ(viewer.nested[0].cell00, QStringLiteral("0"));
    EXPECT_EQ(viewer.nested[1].kind, DBTableDlg::SourceCoordArray);
    EXPECT_EQ(viewer.nested[1].rows, 2);
    EXPECT_EQ(viewer.nested[1].header0, GetParam() ? QStringLiteral("Координата X") : QStringLiteral("Coordinate X"));
    EXPECT_EQ(table->Cursor(), 1u);
}

// The viewer only shows a table: a double click opens no editor, typing
// changes no cell, and OK leaves the table as it was.
TEST_P(TableViewerTest, TheViewerOnlyShowsItsCellsTakeNoEdits) {
    auto table = EveryKindTable();
    DbTableHandle handle(StreamData::KindInternal, std::make_unique<InternalTableSource>(table));
    DBTableDlg viewer;
    viewer.SetTable(&handle, nullptr);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    tv::databases::ui::DataGridWindow* window = grid.Window();
    const QString before = Text(grid, 0, 5);
    window->EnsureVisible(0, 5);
    QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->CellRect(0, 5).center());
    tvtest::DoubleClick(window->viewport(), window->CellRect(0, 5).center());
    EXPECT_FALSE(window->Editor()->isVisible());
    QTest::keyClicks(window->viewport(), QStringLiteral("123"));
    QTest::keyClick(window->viewport(), Qt::Key_Return);
    EXPECT_EQ(Text(grid, 0, 5), before);
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_read_only_") + Suffix());
    viewer.accept();
    DbTableHandle again(StreamData::KindInternal, std::make_unique<InternalTableSource>(table));
    DBTableDlg second;
    second.SetTable(&again, nullptr);
    second.show();
    QApplication::processEvents();
    EXPECT_EQ(Text(second.Grid(), 0, 5), before);
}

// A grid that takes edits (the data grid switched to editing) still
// checks what is typed against the cell's type.
TEST_P(TableViewerTest, EditsMustReadAsTheCellsTypeEnterCommitsEscapeCancels) {
    auto table = EveryKindTable();
    DbTableHandle handle(StreamData::KindInternal, std::make_unique<InternalTableSource>(table));
    DBTableDlg viewer;
    viewer.SetTable(&handle, nullptr);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    grid.SetEditable(true);
    tv::databases::ui::DataGridWindow* window = grid.Window();
    // Edits column c of the first row: a click makes the cell current, a
    // double click opens the editor, the text is typed, then the key.
    auto edit = [&](int column, const QString& typed, Qt::Key key) {
        window->EnsureVisible(0, column);
        QTest::mouseClick(window->viewport(), Qt::LeftButton, {}, window->CellRect(0, column).center());
        tvtest::DoubleClick(window->viewport(), window->CellRect(0, column).center());
        EXPECT_TRUE(window->Editor()->isVisible()) << column;
        window->Editor()->selectAll();
        QTest::keyClicks(window->Editor(), typed);
        QTest::keyClick(window->Editor(), key);
        QApplication::processEvents();
    };
    const struct {
        int column;  // real, int, flag, text
        QString typed;
        bool taken;
    } cases[] = {
        {5, QStringLiteral("0.259.5"), false}, {5, QStringLiteral("1e"), false}, {5, QStringLiteral("abc"), false},
        {5, QStringLiteral("-0.5e3"), true},   {3, QStringLiteral("1.5"), false}, {3, QStringLiteral("-42"), true},
        {0, QStringLiteral("maybe"), false},   {0, QStringLiteral("no"), true},   {6, QStringLiteral("0.259.5"), true},
    };
    for (const auto& c : cases) {
        tvtest::ClearBoxes();
        const QString before = Text(grid, 0, c.column);
        edit(c.column, c.typed, Qt::Key_Return);
        EXPECT_TRUE(viewer.isVisible()) << "Enter must not end the viewer";
        EXPECT_FALSE(window->Editor()->isVisible());
        if (c.taken) {
            EXPECT_EQ(Text(grid, 0, c.column), c.typed);
            EXPECT_TRUE(tvtest::Boxes().empty()) << c.typed.toStdString();
        } else {
            EXPECT_EQ(Text(grid, 0, c.column), before) << c.typed.toStdString();
            ASSERT_EQ(tvtest::Boxes().size(), 1u) << c.typed.toStdString();
            EXPECT_NE(tvtest::Boxes()[0].text.find(c.typed.toStdU16String()), std::u16string::npos);
            if (c.typed == QStringLiteral("0.259.5"))
                tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_edit_refused_") + Suffix());
        }
    }
    // Escape ends the edit, keeps the cell and leaves the viewer open.
    tvtest::ClearBoxes();
    edit(5, QStringLiteral("7"), Qt::Key_Escape);
    EXPECT_FALSE(window->Editor()->isVisible());
    EXPECT_EQ(Text(grid, 0, 5), QStringLiteral("-0.5e3"));
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_TRUE(tvtest::Boxes().empty());
}

TEST_P(TableViewerTest, ArrayColumnsPerFirstIndex) {
    XMatrix m = Counting({2, 3, 4});
    // The last cell holds a coordinate array, which opens a nested viewer.
    XVariableItem nestedItem;
    nestedItem.SetCoordMatrix(new CoordMatrix(TwoPoints()));
    m.SetCell(nestedItem, 23);
    RecordingViewer viewer;
    viewer.SetArray(&m);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    ASSERT_EQ(grid.GetColumnCount(), 2);
    ASSERT_EQ(grid.GetRowCount(), 12);
    EXPECT_EQ(grid.ColumnName(0), QStringLiteral("[0][0..2][0..3]"));
    EXPECT_EQ(grid.ColumnName(1), QStringLiteral("[1][0..2][0..3]"));
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(Text(grid, row, 0), QString::number(row));
        if (row < 11) {
            EXPECT_EQ(Text(grid, row, 1), QString::number(12 + row));
        }
    }
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_array_") + Suffix());
    grid.Window()->EnsureVisible(11, 1);
    tvtest::DoubleClick(grid.Window()->viewport(), grid.Window()->CellRect(11, 1).center());
    ASSERT_EQ(viewer.nested.size(), 1u);
    EXPECT_EQ(viewer.nested[0].kind, DBTableDlg::SourceCoordArray);
}

TEST_P(TableViewerTest, CoordinateArrayOneRowPerPoint) {
    CoordMatrix c = TwoPoints();
    DBTableDlg viewer;
    viewer.SetCoordArray(&c);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    ASSERT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.ColumnName(0), GetParam() ? QStringLiteral("Координата X") : QStringLiteral("Coordinate X"));
    EXPECT_EQ(grid.ColumnName(1), GetParam() ? QStringLiteral("Координата Y") : QStringLiteral("Coordinate Y"));
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(Text(grid, 0, 0), QStringLiteral("1"));
    EXPECT_EQ(Text(grid, 0, 1), QStringLiteral("2.25"));
    EXPECT_EQ(Text(grid, 1, 0), QStringLiteral("3"));
    EXPECT_EQ(Text(grid, 1, 1), QStringLiteral("-1.5"));
    tvtest::ExpectNothingClipped(viewer, "coordinates viewer");
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_coordinates_") + Suffix());
}

// External tables: a spreadsheet's first row heads the columns (one column
// per text of the row), other kinds show every row under the table's column
// names.
TEST_P(TableViewerTest, SpreadsheetFirstRowHeadsTheColumns) {
    auto sheet = std::make_shared<DataStructure>();
    sheet->SetName("Sheet1");
    sheet->SetColumnCount(2);
    sheet->SetColumnName(0, "A");
    sheet->SetColumnName(1, "B");
    const std::vector<std::vector<std::u16string>> cells = {{u"Имя", u"Age"}, {u"Ann", u"31"}, {u"Борис", u"42"}};
    for (uint32_t r = 0; r < cells.size(); ++r) {
        sheet->AddRow();
        for (uint32_t c = 0; c < 2; ++c) {
            DBData cell;
            cell.SetString(cells[r][c]);
            sheet->SetCellAt(r, c, cell);
        }
    }
    DbConnectionSettings excel;
    excel.kind = tv::databases::kKindExcel;
    excel.host = u"/data/people.xls";
    DbTableHandle handle(StreamData::KindLinked, std::make_unique<InternalTableSource>(sheet));
    DBTableDlg viewer;
    viewer.SetTable(&handle, &excel);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    // One column per name, none empty beside them.
    ASSERT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.ColumnName(0), QStringLiteral("Имя"));
    EXPECT_EQ(grid.ColumnName(1), QStringLiteral("Age"));
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(Text(grid, 0, 0), QStringLiteral("Ann"));
    EXPECT_EQ(Text(grid, 0, 1), QStringLiteral("31"));
    EXPECT_EQ(Text(grid, 1, 0), QStringLiteral("Борис"));
    EXPECT_EQ(Text(grid, 1, 1), QStringLiteral("42"));
    tvtest::ExpectNothingClipped(viewer, "spreadsheet viewer");
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_spreadsheet_") + Suffix());

    // The same table of a server database: its column names head the grid
    // and every row is shown.
    DbConnectionSettings server;
    server.kind = tv::databases::kKindMySql;
    DbTableHandle serverHandle(StreamData::KindLinked, std::make_unique<InternalTableSource>(sheet));
    DBTableDlg serverViewer;
    serverViewer.SetTable(&serverHandle, &server);
    serverViewer.show();
    QApplication::processEvents();
    ASSERT_EQ(serverViewer.Grid().GetColumnCount(), 2);
    EXPECT_EQ(serverViewer.Grid().ColumnName(1), QStringLiteral("B"));
    ASSERT_EQ(serverViewer.Grid().GetRowCount(), 3);
    EXPECT_EQ(Text(serverViewer.Grid(), 0, 0), QStringLiteral("Имя"));

    // A sheet without rows: no headers, no rows, and no failure.
    auto empty = std::make_shared<DataStructure>();
    empty->SetColumnCount(2);
    DbTableHandle emptyHandle(StreamData::KindLinked, std::make_unique<InternalTableSource>(empty));
    DBTableDlg emptyViewer;
    emptyViewer.SetTable(&emptyHandle, &excel);
    emptyViewer.show();
    QApplication::processEvents();
    EXPECT_EQ(emptyViewer.Grid().GetRowCount(), 0);
}

// Rows From and To choose the rows shown, numbered as scripts number them;
// every row shows at first, and a change of either box shows its range at
// once; a blank box leaves its end open. Enter in a box keeps the viewer
// open.
TEST_P(TableViewerTest, RowsFromAndToChooseTheRowsShown) {
    auto table = std::make_shared<DataStructure>();
    table->SetName("numbers");
    table->SetColumnCount(1);
    table->SetColumnName(0, "n");
    for (uint32_t r = 0; r < 8; ++r) {
        table->AddRow();
        DBData cell;
        cell.SetInt(static_cast<int32_t>(r * 10));
        table->SetCellAt(r, 0, cell);
    }
    DbTableHandle handle(StreamData::KindInternal, std::make_unique<InternalTableSource>(table));
    DBTableDlg viewer;
    viewer.SetTable(&handle, nullptr);
    viewer.show();
    QApplication::processEvents();
    CDataGrid& grid = viewer.Grid();
    auto* from = tvtest::Find<QLineEdit>(&viewer, 1180);
    auto* to = tvtest::Find<QLineEdit>(&viewer, 1183);
    EXPECT_EQ(from->text(), QStringLiteral("0"));
    EXPECT_EQ(to->text(), QStringLiteral("7"));
    ASSERT_EQ(grid.GetRowCount(), 8);

    // Typed as a user types: the rows 2 to 5, each with its own value.
    auto type = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type(from, QStringLiteral("2"));
    type(to, QStringLiteral("5"));
    ASSERT_EQ(grid.GetRowCount(), 4);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(Text(grid, g, 0), QString::number((g + 2) * 10)) << g;
    QTest::keyClick(to, Qt::Key_Return);
    EXPECT_TRUE(viewer.isVisible());
    tvtest::ExpectNothingClipped(viewer, "viewer with a row range");
    tvtest::SaveScreenshot(viewer, QStringLiteral("databases_viewer_rows_2_to_5_") + Suffix());

    // The up-down of To moves the last row; a To before From shows none;
    // numbers past the last row are the last row.
    tvtest::Find<tv::settings::ui::UpDownControl>(&viewer, 1069)->StepBy(1);
    EXPECT_EQ(to->text(), QStringLiteral("6"));
    ASSERT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(Text(grid, 4, 0), QStringLiteral("60"));
    type(to, QStringLiteral("1"));
    EXPECT_EQ(grid.GetRowCount(), 0);
    type(to, QStringLiteral("99"));
    EXPECT_EQ(viewer.ShownTo(), 7);
    ASSERT_EQ(grid.GetRowCount(), 6);
    EXPECT_EQ(Text(grid, 5, 0), QStringLiteral("70"));

    // The edges, as typed: a blank box leaves its end open, a From past the
    // last row shows none (not the last row), numbers before the first row
    // are the first row.
    const struct {
        const char* from;
        const char* to;
        int first;  // the first row shown, -1 for none
        int count;
    } edges[] = {
        {"", "3", 0, 4},  {"5", "", 5, 3}, {"", "", 0, 8},   {"8", "99", -1, 0}, {"99", "", -1, 0},
        {"-4", "1", 0, 2}, {"6", "5", -1, 0}, {"7", "7", 7, 1}, {"0", "-1", -1, 0},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(std::string("from \"") + edge.from + "\" to \"" + edge.to + "\"");
        type(from, QString::fromLatin1(edge.from));
        type(to, QString::fromLatin1(edge.to));
        if (!*edge.from) from->clear();
        if (!*edge.to) to->clear();
        EXPECT_EQ(from->text(), QString::fromLatin1(edge.from));  // the texts stay as typed
        ASSERT_EQ(grid.GetRowCount(), edge.count);
        if (edge.count > 0) {
            EXPECT_EQ(Text(grid, 0, 0), QString::number(edge.first * 10));
            EXPECT_EQ(Text(grid, edge.count - 1, 0), QString::number((edge.first + edge.count - 1) * 10));
        }
    }
}

// The range of an array counts its rows (the combinations of the further
// indexes), that of a coordinate array its points, that of a sheet its rows
// of data from 1 (its row 0 heads the columns); a double click opens the
// value of the cell shown under it.
TEST_P(TableViewerTest, RowRangesOfArraysPointsAndSheets) {
    XMatrix m = Counting({2, 3, 4});
    XVariableItem nestedItem;
    nestedItem.SetCoordMatrix(new CoordMatrix(TwoPoints()));
    m.SetCell(nestedItem, 21);  // [1][2][1]: row 9 of column 1
    RecordingViewer arrays;
    arrays.SetArray(&m);
    arrays.show();
    QApplication::processEvents();
    EXPECT_EQ(arrays.SourceRowCount(), 12);
    arrays.ShowRows(8, 10);
    CDataGrid& grid = arrays.Grid();
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(Text(grid, 0, 0), QStringLiteral("8"));
    EXPECT_EQ(Text(grid, 2, 1), QStringLiteral("22"));
    grid.Window()->EnsureVisible(1, 1);
    tvtest::DoubleClick(grid.Window()->viewport(), grid.Window()->CellRect(1, 1).center());
    ASSERT_EQ(arrays.nested.size(), 1u);
    EXPECT_EQ(arrays.nested[0].kind, DBTableDlg::SourceCoordArray);

    CoordMatrix c = TwoPoints();
    DBTableDlg points;
    points.SetCoordArray(&c);
    points.show();
    QApplication::processEvents();
    points.ShowRows(1, 1);
    ASSERT_EQ(points.Grid().GetRowCount(), 1);
    EXPECT_EQ(Text(points.Grid(), 0, 0), QStringLiteral("3"));

    auto sheet = std::make_shared<DataStructure>();
    sheet->SetColumnCount(1);
    const char16_t* cells[] = {u"name", u"apple", u"pear", u"plum"};
    for (uint32_t r = 0; r < 4; ++r) {
        sheet->AddRow();
        DBData cell;
        cell.SetString(cells[r]);
        sheet->SetCellAt(r, 0, cell);
    }
    DbConnectionSettings excel;
    excel.kind = tv::databases::kKindExcel;
    DbTableHandle sheetHandle(StreamData::KindLinked, std::make_unique<InternalTableSource>(sheet));
    DBTableDlg sheetViewer;
    sheetViewer.SetTable(&sheetHandle, &excel);
    sheetViewer.show();
    QApplication::processEvents();
    EXPECT_EQ(tvtest::Find<QLineEdit>(&sheetViewer, 1180)->text(), QStringLiteral("1"));
    EXPECT_EQ(tvtest::Find<QLineEdit>(&sheetViewer, 1183)->text(), QStringLiteral("3"));
    ASSERT_EQ(sheetViewer.Grid().GetRowCount(), 3);
    sheetViewer.ShowRows(2, 3);
    ASSERT_EQ(sheetViewer.Grid().GetRowCount(), 2);
    EXPECT_EQ(Text(sheetViewer.Grid(), 0, 0), QStringLiteral("pear"));
    EXPECT_EQ(sheetViewer.Grid().ColumnName(0), QStringLiteral("name"));
}

INSTANTIATE_TEST_SUITE_P(Languages, TableViewerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

TEST(TableViewerLimits, EmptyTablesAndTheRowLimit) {
    auto empty = std::make_shared<DataStructure>();
    empty->SetColumnCount(2);
    empty->SetColumnName(0, "a");
    DbTableHandle emptyHandle(StreamData::KindInternal, std::make_unique<InternalTableSource>(empty));
    DBTableDlg headersOnly;
    headersOnly.SetTable(&emptyHandle, nullptr);
    headersOnly.show();
    QApplication::processEvents();
    EXPECT_EQ(headersOnly.Grid().GetColumnCount(), 2);
    EXPECT_EQ(headersOnly.Grid().GetRowCount(), 0);
    EXPECT_EQ(headersOnly.Grid().ColumnName(0), QStringLiteral("a"));
    EXPECT_EQ(headersOnly.Grid().ColumnWidth(1), 50);  // a column without a name stays visible

    auto big = std::make_shared<DataStructure>();
    big->SetColumnCount(1);
    for (int r = 0; r < 32005; ++r) {
        big->AddRow();
        DBData cell;
        cell.SetInt(r);
        big->SetCellAt(static_cast<uint32_t>(r), 0, cell);
    }
    DbTableHandle bigHandle(StreamData::KindInternal, std::make_unique<InternalTableSource>(big));
    DBTableDlg first32000;
    first32000.SetTable(&bigHandle, nullptr);
    first32000.show();
    QApplication::processEvents();
    EXPECT_EQ(first32000.Grid().GetRowCount(), 32000);
    EXPECT_EQ(Text(first32000.Grid(), 31999, 0), QStringLiteral("31999"));
    // The rows past them are reached with From.
    EXPECT_EQ(first32000.ShownTo(), 32004);
    first32000.ShowRows(32001, 40000);
    ASSERT_EQ(first32000.Grid().GetRowCount(), 4);
    EXPECT_EQ(Text(first32000.Grid(), 3, 0), QStringLiteral("32004"));

    // A handle whose table is gone shows an empty grid.
    DbTableHandle dead(StreamData::KindInternal,
                       std::make_unique<InternalTableSource>(std::weak_ptr<DataStructure>()));
    DBTableDlg nothing;
    nothing.SetTable(&dead, nullptr);
    nothing.show();
    QApplication::processEvents();
    EXPECT_EQ(nothing.Grid().GetColumnCount(), 0);
}

// A point in time shows as the date a script prints (to the microsecond when
// it has a fraction), a length of time (a TIME column's) as signed hours,
// minutes and seconds; a date-time cell of an internal table as its date.
// (python3: datetime.fromtimestamp(1709251198.123456, timezone.utc) is
// 2024-02-29 23:59:58.123456; -45000 s is -12:30:00.)
TEST(ViewTextsTest, DatesAndLengthsOfTime) {
    using tv::databases::DbDateTime;
    using tv::databases::DbValue;
    using tv::databases::ui::ValueText;
    EXPECT_EQ(ValueText(DbValue{DbDateTime{1709251198, 123456}}), u"29.02.2024 23:59:58.123456");
    EXPECT_EQ(ValueText(DbValue{DbDateTime{1709251198, 0}}), u"29.02.2024 23:59:58");
    EXPECT_EQ(ValueText(DbValue{DbDateTime{-45000, 0, true}}), u"-12:30:00");
    EXPECT_EQ(ValueText(DbValue{DbDateTime{3020399, 500000, true}}), u"838:59:59.500000");
    DBData cell;
    cell.SetDateTime(-1, 500000);
    EXPECT_EQ(tv::databases::ui::CellText(&cell), u"31.12.1969 23:59:59.500000");
}

TEST(ViewTextsTest, TableSizesInTheUnitsOfTheOption) {
    struct Row {
        int64_t bytes;
        int32_t option;
        const char16_t* number;
        int unit;
    };
    // python3: 512/2**30 = 4.768e-07, 1000/2**20 = 0.000953, 1234567/1024 = 1205.6318, 2000/2**20 = 0.0019,
    // 16384/2**30 = 1.5258e-05.
    for (const Row& r : {Row{512, 3, u"512", 0}, {2048, 3, u"2", 1}, {3145728, 3, u"3", 2}, {512, 2, u"0.5", 1},
                         {1536, 1, u"1.5", 1}, {1000, 0, u"1000", 0}, {1572864, 5, u"1.5", 2},
                         {1073741824, 6, u"1", 3}, {2000, 8, u"0.001", 2}, {0, 9, u"0", 3},
                         // A size never reads 0: the largest offered unit in which it is at
                         // least 1, else its first significant digits.
                         {2048, 0, u"2048", 0}, {16384, 0, u"16384", 0}, {3221225472, 0, u"3", 3},
                         {512, 9, u"0.000000476", 3}, {16384, 9, u"0.0000152", 3}, {1000, 4, u"0.000953", 2},
                         {1234567, 2, u"1205.631", 1}}) {
        const tv::databases::ui::ScaledSize s = tv::databases::ui::ScaleTableSize(r.bytes, r.option);
        EXPECT_EQ(s.number, std::u16string(r.number)) << r.bytes << " with option " << r.option;
        EXPECT_EQ(s.unit, r.unit) << r.bytes << " with option " << r.option;
    }
}

}  // namespace
