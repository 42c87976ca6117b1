// CPasswordDlg: asks for the access password of a protected database
// (dialog 222). The database list uses it before a protected entry is
// edited or deleted, and opendb before a protected entry is opened. Its
// caption and buttons are fixed texts of the dialog, not language texts.
//
// Controls keep their dialog ids as object names: OK "1", Cancel "2", the
// password field "1186".
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog {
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
