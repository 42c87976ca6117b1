// DBTableDlg: the table viewer. It shows one table-like value in a data
// grid: an open table of a database (internal or external), an array or a
// coordinate array. A double click on an array or coordinate array shown
// in the viewer opens a nested viewer for that value. The viewer only
// displays: edits made in the grid are not written back, and an internal
// table is read row by row without its cursor, so a script that holds the
// table finds its cursor where it left it. Texts come from the language
// section "viewtable".
//
// Controls keep their ids as object names: OK "1", Cancel "2", the labels
// "1179", "1181", "1182", the number edits "1180" and "1183" with their
// up-downs "1068" and "1069" (shown, not used by the grid).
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

protected:
    void showEvent(QShowEvent* event) override;
    // Runs a nested viewer (modal); tests replace it.
    virtual void RunNested(DBTableDlg& nested);

private:
    void CreateGrid(int columns);
    // Adds a row of texts; false once the grid takes no more rows.
    bool AddRow(const std::vector<std::u16string>& texts);
    void FillInternal();
    void FillExternal();
    void FillArray();
    void FillCoordArray();
    // Widens columns whose first texts are wider than the column.
    void FitColumns();

    int32_t kind_ = SourceNone;
    DbTableHandle* table_ = nullptr;
    const DbConnectionSettings* settings_ = nullptr;
    const XMatrix* matrix_ = nullptr;
    const CoordMatrix* coords_ = nullptr;
    bool filled_ = false;
    tv::databases::ui::CDataGrid grid_;
    QVBoxLayout* layout_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
};
