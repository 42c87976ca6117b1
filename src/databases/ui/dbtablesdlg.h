// CDBTablesDlg: the tables of one registered database with their row and
// column counts and sizes, and what can be done with
// them: create a table, edit a table's definition (internal tables),
// delete a table, view a table; change the connection settings (linked
// databases), the access identifier (which renames the database with its
// files, or is refused) and the password protection. The database list
// opens it on the selected entry. Texts come from the language section
// "dbtables".
//
// What reaches a linked database's server (connecting, listing the tables
// when the dialog shows, creating, deleting, viewing, saving) runs off the
// window thread, with a box that can give the wait up (serverwait.h). A
// failure is said in one box: what failed and why, in the server's words
// with its code (dberrors.h).
//
// An internal database that is not open is opened for the dialog and
// closed again when it ends (after OK it was saved; Cancel drops changes
// made to its tables). One that a script holds open is used as it is:
// the dialog never reloads it over the script's unsaved changes.
//
// Controls keep their ids as object names: group "1171" with the list
// "1172" and the buttons "1173" create, "1174" edit definition, "1175"
// delete, "1177" view, "1187" connection settings; group "1188" with the
// access identifier "1189"; group "1190" with "1118" (protect), the
// password "1185" (never shown), "1134" (changes) and "1135" (scripts);
// OK "1", Cancel "2". Below the list of a linked workbook, the line
// "sheetRowsNote" says that a sheet's rows count its first row, the column
// names, which scripts read as row 0 (text 32).
#pragma once

#include <QDialog>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>

#include "settings/langwindow.h"

class DataBaseManager;
class DataStructure;
class DBTableDlg;
class QLabel;
class StreamData;

class CDBTablesDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    CDBTablesDlg(std::shared_ptr<StreamData> entry, DataBaseManager& manager, QWidget* parent = nullptr);
    ~CDBTablesDlg() override;

    const std::shared_ptr<StreamData>& Entry() const { return entry_; }
    QTableWidget* Tables() const { return tables_; }
    // Shown for a linked workbook only.
    QLabel* SheetRowsNote() const { return sheetRowsNote_; }

    void OnCreate();
    void OnEditDefinition();
    void OnDelete();
    void OnView();
    void OnConnectionSettings();
    void OnSelectionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;
    void done(int result) override;
    // Runs the viewer (modal); tests replace it.
    virtual void RunViewer(DBTableDlg& viewer);

private:
    void Initialise();
    // The tables of a linked database with their counts and sizes, from a
    // connection made for the list only.
    void ListLinkedTables();
    // Runs work that may reach a linked database's server off the window
    // thread (serverwait.h), else at once; false when the wait was given up.
    bool OnServer(const std::function<void()>& work);
    void AddRow(const std::u16string& name, const std::u16string& counts, const std::u16string& size);
    // The row of an internal table: its counts and its size as a linked
    // table's (the caller holds the databases' lock).
    void AddInternalRow(const DataStructure& table);
    void SetInternalRow(int row, const DataStructure& table);
    static std::u16string CountsText(int64_t rows, int64_t columns);
    std::u16string SizeText(int64_t bytes) const;
    int SelectedRow() const;
    // Opens the entry when it is closed; false (with a message) when it
    // cannot be opened.
    bool EnsureOpen();
    void Error(int textIndex, const std::u16string& first, const std::u16string& second = {});

    std::shared_ptr<StreamData> entry_;
    DataBaseManager& manager_;
    bool openedHere_ = false;
    bool listed_ = false;
    QTableWidget* tables_ = nullptr;
    QLabel* sheetRowsNote_ = nullptr;
};
