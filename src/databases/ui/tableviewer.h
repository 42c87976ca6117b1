// DBTableDlg: the table viewer. It shows one table-like value in a data
// grid: an open table of a database (internal or external), an array or a
// coordinate array. A double click on an array or coordinate array shown
// in the viewer opens a nested viewer for that value. The viewer only
// displays: edits made in the grid are not written back, and an internal
// table is read row by row without its cursor, so a script that holds the
// table finds its cursor where it left it. Texts come from the language
// section "viewtable".
//
// Rows From and To choose the rows shown, both included, numbered as
// scripts number them (dbseek): a table's first row is row 0; a sheet's
// first row names the columns, so its rows of data are 1 and on; an array's
// rows (the combinations of its further indexes) and a coordinate array's
// points from 0. They show every row at first (a source without rows
// leaves both blank); any change shows the rows of the new range at once
// (at most the grid's 32000 of them). A blank box leaves its end open. A
// box that holds no row number is refused: a line below the grid says so
// in the interface's language and the rows shown stay; a range that holds
// no row (From past To, or outside the rows) shows none and the line says
// why. Enter in either box keeps the viewer open.
//
// Controls keep their ids as object names: OK "1", Cancel "2", the labels
// "1179", "1181", "1182", the number edits "1180" (From) and "1183" (To)
// with their up-downs "1068" and "1069"; the line about the range is
// "rangenote".
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

#include "databases/ui/datagrid.h"
#include "settings/langwindow.h"

class CoordMatrix;
class DbTableHandle;
class XMatrix;
struct DbConnectionSettings;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
namespace tv::settings::ui {
class CountBox;
}

class DBTableDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    enum SourceKind : int32_t { SourceNone = 0, SourceTable = 2, SourceArray = 3, SourceCoordArray = 4 };

    explicit DBTableDlg(QWidget* parent = nullptr);
    ~DBTableDlg() override;

    // The source, set before the dialog is shown; not owned (it must live
    // as long as the dialog). settings are those of the table's database
    // (null for an internal database): a spreadsheet's first row heads the
    // columns.
    void SetTable(DbTableHandle* table, const DbConnectionSettings* settings);
    void SetArray(const XMatrix* matrix);
    void SetCoordArray(const CoordMatrix* matrix);
    int32_t Kind() const { return kind_; }

    tv::databases::ui::CDataGrid& Grid() { return grid_; }

    // Fills the grid from the source; the first show does it.
    void Fill();
    // The double click of the viewer: opens a nested viewer for the array
    // or coordinate array under the mouse pointer. True when one was shown.
    bool OnDoubleClick();

    // The numbers of the rows shown (From, To), and those the source has:
    // the first and the count.
    int64_t ShownFrom() const;
    int64_t ShownTo() const;
    int64_t FirstRowNumber() const { return firstNumber_; }
    int64_t SourceRowCount() const { return rowCount_; }
    // Shows the rows from to to (as typed into From and To).
    void ShowRows(int64_t from, int64_t to);
    // The line that says why the range shows no row or was refused (empty
    // while it shows rows).
    QString RangeNote() const;

protected:
    void showEvent(QShowEvent* event) override;
    // Runs a nested viewer (modal); tests replace it.
    virtual void RunNested(DBTableDlg& nested);

private:
    void CreateGrid(int columns);
    // Adds a row of texts; false once the grid takes no more rows.
    bool AddRow(const std::vector<std::u16string>& texts);
    // The grid's columns and headers, and the rows the source has.
    void SetUpInternal();
    void SetUpExternal();
    void SetUpArray();
    void SetUpCoordArray();
    // What From and To ask for: rows from to to, or why not.
    enum class Range { Rows, NotRowNumber, Reversed, Beyond, NoRows };
    Range ReadRange(int64_t* from, int64_t* to) const;
    // The rows of the range of From and To, in place of those shown (a
    // refused range leaves them), and the line about the range.
    void FillRows();
    void FillInternalRows(int64_t from, int64_t to);
    void FillExternalRows(int64_t from, int64_t to);
    void FillArrayRows(int64_t from, int64_t to);
    void FillCoordRows(int64_t from, int64_t to);
    // Widens columns whose first texts are wider than the column.
    void FitColumns();
    // Enter in From or To shows the range, never closes the viewer.
    bool eventFilter(QObject* watched, QEvent* event) override;

    int32_t kind_ = SourceNone;
    DbTableHandle* table_ = nullptr;
    const DbConnectionSettings* settings_ = nullptr;
    const XMatrix* matrix_ = nullptr;
    const CoordMatrix* coords_ = nullptr;
    bool filled_ = false;
    bool spreadsheet_ = false;
    tv::databases::ui::CDataGrid grid_;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLabel* note_ = nullptr;
    tv::settings::ui::CountBox* fromBox_ = nullptr;
    tv::settings::ui::CountBox* toBox_ = nullptr;
    // Set while the boxes are set from here: no refill for each of them.
    bool settingRange_ = false;
    int64_t firstNumber_ = 0;  // the number of the source's first row
    int64_t rowCount_ = 0;     // the rows the source has
    int64_t shownFrom_ = 0;    // the number of the grid's first row
};
