// CPasswordDlg: the password field with OK and Cancel.
#include "databases/ui/passworddlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "databases/passwordprompt.h"
#include "platform/codepage.h"
#include "settings/ui/controltexts.h"

// Builds the prompt with built-in Russian texts first, then lays the language section's texts over
// them. OK and Cancel end in accept() and reject(), which set the result that exec() returns to
// the installed callback.
CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Введите пароль доступа"));
    setModal(true);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kPasswordEditId));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMinimumWidth(240);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPasswordDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);

    // An empty caption leaves the built-in title standing.
    std::u16string caption;
    LoadTexts(u"password", u"window", &caption);
    if (!caption.empty()) setWindowTitle(tv::settings::ui::ToQString(caption));
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    // Fixed only after the texts are set, since the size hint depends on the button labels.
    setFixedSize(sizeHint());
    edit_->setFocus();
}

CPasswordDlg::~CPasswordDlg() = default;

// Stores the password before the base class ends exec(), so the caller can read it at once. Cancel
// never comes through here.
void CPasswordDlg::accept() {
    const QString text = edit_->text();
    password_ = tv::platform::FromWide(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                                      static_cast<size_t>(text.size())));
    QDialog::accept();
}

// Each request gets a new dialog, so nothing typed earlier reappears. nullopt means cancelled; OK
// on an empty field still returns a string. The callback must run on the window thread, as it
// creates widgets.
void InstallPasswordDialog() {
    tv::databases::SetPasswordDialog([](const std::string&) -> std::optional<std::string> {
        CPasswordDlg dialog(QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Password();
    });
}
