// CPasswordDlg: asks for the access password of a protected database
// (dialog 222). The database list uses it before a protected entry is
// edited or deleted, and opendb before a protected entry is opened. Its
// caption comes from the language section "password", its buttons are the
// common OK and Cancel of the language (the Russian texts of the dialog
// stand where a language has none).
//
// Controls keep their dialog ids as object names: OK "1", Cancel "2", the
// password field "1186".
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "settings/langwindow.h"

class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 222;
    static constexpr int kPasswordEditId = 1186;

    explicit CPasswordDlg(QWidget* parent = nullptr);
    ~CPasswordDlg() override;

    // The typed password in the ANSI code page; none until OK.
    const std::optional<std::string>& Password() const { return password_; }

protected:
    void accept() override;

private:
    QLineEdit* edit_ = nullptr;
    std::optional<std::string> password_;
};

// Installs CPasswordDlg as the dialog the engine shows when a script opens
// a protected database (modal, over the active window; run on the window
// thread through the engine's bridge).
void InstallPasswordDialog();
