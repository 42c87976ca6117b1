// The calls of the main window (see databasedialogs.h).
#include "databases/ui/databasedialogs.h"

#include "databases/databasemanager.h"
#include "databases/ui/dblistdlg.h"
#include "databases/ui/tableviewer.h"

namespace tv::databases::ui {

int RunDatabaseListDialog(QWidget* parent) {
    DataBaseManager* manager = AppDatabaseManager();
    return manager ? RunDatabaseListDialog(parent, *manager) : QDialog::Rejected;
}

int RunDatabaseListDialog(QWidget* parent, DataBaseManager& manager) {
    // The dialog lives on the stack, so it is gone once exec returns and only the result code
    // reaches the caller.
    CDbListDlg dialog(manager, parent);
    return dialog.exec();
}

int RunTableViewer(QWidget* parent, DbTableHandle& table, const DbConnectionSettings* settings) {
    DBTableDlg viewer(parent);
    // The source has to be set before exec starts the modal loop. The viewer gets addresses, not
    // references, so table and settings must stay alive until exec returns.
    viewer.SetTable(&table, settings);
    return viewer.exec();
}

int RunArrayViewer(QWidget* parent, const XMatrix& matrix) {
    DBTableDlg viewer(parent);
    viewer.SetArray(&matrix);
    return viewer.exec();
}

int RunCoordArrayViewer(QWidget* parent, const CoordMatrix& matrix) {
    DBTableDlg viewer(parent);
    viewer.SetCoordArray(&matrix);
    return viewer.exec();
}

}  // namespace tv::databases::ui
