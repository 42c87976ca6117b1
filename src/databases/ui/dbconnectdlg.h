// CDbConnectDlg: describes an external database: its kind, login,
// password, database, server or file, and port. It edits a copy of a
// connection settings record that the caller sets before showing it and
// takes back after OK. For server kinds the browse button lists the
// databases of the server (DbLoadDlg); for Access and Excel it asks for
// the file, which becomes both the host and the database (the file kinds
// open the file the database names). Choosing a kind that no installed
// driver serves says so and returns to the first kind (Excel needs no
// driver). The port follows the kind chosen (its servers' usual port) until
// the user types another. The kinds' names and the other texts come from
// the language section "dbconnect".
//
// Controls keep their ids as object names: the kind list "1166" with its
// label "1176"; the edits login "1167", password "1168" (never shown),
// database "1175", server or file "1170", port "1172" (digits only) with
// their labels "1164", "1165", "1174", "1169", "1171"; browse "1173";
// OK "1", Cancel "2".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "databases/externaldatabase.h"
#include "settings/langwindow.h"

class CDbConnectDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit CDbConnectDlg(QWidget* parent = nullptr);

    // The record the dialog shows and edits (defaults until set).
    void SetSettings(const DbConnectionSettings& settings);
    const DbConnectionSettings& Settings() const { return settings_; }

    void OnKindChanged();
    void OnBrowse();

protected:
    // OK: the settings receive what the controls hold; for a file kind the
    // path typed is the database, as Browse makes it.
    void accept() override;

private:
    int32_t SelectedKind() const { return kinds_->currentIndex() + 1; }
    // The server-only controls (login, password, port and their labels)
    // on for server kinds, off for file kinds.
    void EnableServerFields();
    // A port that is empty or the usual one of the kind shown before
    // becomes the usual port of the kind now chosen.
    void FollowKindPort();

    DbConnectionSettings settings_;
    QComboBox* kinds_ = nullptr;
    QLineEdit* login_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* database_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    int32_t portKind_ = 0;  // the kind whose usual port the port edit may show
};
