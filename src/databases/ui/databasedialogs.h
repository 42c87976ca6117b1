// What the main window calls to open the database windows. Every call
// runs its dialog modally on the window thread and returns the dialog's
// result (QDialog::Accepted or Rejected).
#pragma once

#include <QWidget>

class CoordMatrix;
class DataBaseManager;
class DbTableHandle;
class XMatrix;
struct DbConnectionSettings;

namespace tv::databases::ui {

// The database list over the application's manager (AppDatabaseManager);
// Rejected at once when there is none.
int RunDatabaseListDialog(QWidget* parent);
// The same over a given manager.
int RunDatabaseListDialog(QWidget* parent, DataBaseManager& manager);

// The table viewer on an open table (settings: those of its database, null
// for an internal one), an array or a coordinate array.
int RunTableViewer(QWidget* parent, DbTableHandle& table, const DbConnectionSettings* settings = nullptr);
int RunArrayViewer(QWidget* parent, const XMatrix& matrix);
int RunCoordArrayViewer(QWidget* parent, const CoordMatrix& matrix);

}  // namespace tv::databases::ui
