// The connection settings dialog (see dbconnectdlg.h).
#include "databases/ui/dbconnectdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "databases/dbkinds.h"
#include "databases/ui/dbloaddlg.h"
#include "foundation/commondialogs.h"
#include "foundation/globfunctions.h"
#include "foundation/ui/ownerwindow.h"
#include "platform/messaging.h"
#include "settings/ui/controls.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

// The port edit takes digits only; ten digits reach past any port.
constexpr int kPortDigits = 10;

// Names the label by id so that its language text can be set later, and fixes the format to plain
// text so that markup characters in such a text are shown literally.
QLabel* NewLabel(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(IdName(id));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The edits are also kept as members by the constructor; the id name is what EnableControls uses
// to reach them.
QLineEdit* NewEdit(int id, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(IdName(id));
    return edit;
}

}  // namespace

// Creates the fields, connects them, applies the language texts and finally loads the starting
// record through SetSettings, which needs the edits and the filled kind list to exist.
CDbConnectDlg::CDbConnectDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("199"));
    kinds_ = new QComboBox(this);
    kinds_->setObjectName(IdName(1166));
    // Kinds count from 1 and combo box indexes from 0, so kind 3 stands at index 2. SetSettings
    // relies on this order.
    for (int32_t kind = 1; kind <= tv::databases::kKindCount; ++kind)
        kinds_->addItem(ToQString(tv::databases::KindDisplayName(kind)));
    login_ = NewEdit(1167, this);
    password_ = NewEdit(1168, this);
    password_->setEchoMode(QLineEdit::Password);
    database_ = NewEdit(1175, this);
    host_ = NewEdit(1170, this);
    host_->setMinimumWidth(240);
    port_ = NewEdit(1172, this);
    port_->setMaxLength(kPortDigits);
    // The pattern also matches an empty text, so the user can clear the port. The edit owns the
    // validator as its parent.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    auto* browse = new QPushButton(QStringLiteral("Обзор"), this);
    browse->setObjectName(IdName(1173));
    browse->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(IdName(2));
    cancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(NewLabel(QStringLiteral("База данных"), 1176, this), 0, 0);
    grid->addWidget(kinds_, 0, 1, 1, 4);
    grid->addWidget(NewLabel(QStringLiteral("Логин:"), 1164, this), 1, 0);
    grid->addWidget(login_, 1, 1);
    grid->addWidget(NewLabel(QStringLiteral("Пароль:"), 1165, this), 1, 2);
    grid->addWidget(password_, 1, 3, 1, 2);
    grid->addWidget(NewLabel(QStringLiteral("Имя базы данных:"), 1174, this), 2, 0);
    grid->addWidget(database_, 2, 1, 1, 4);
    grid->addWidget(NewLabel(QStringLiteral("Сервер/Файл:"), 1169, this), 3, 0);
    grid->addWidget(host_, 3, 1, 1, 3);
    grid->addWidget(browse, 3, 4);
    grid->addWidget(NewLabel(QStringLiteral("Порт:"), 1171, this), 4, 0);
    grid->addWidget(port_, 4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &CDbConnectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CDbConnectDlg::OnBrowse);
    // Two signals with different reach. activated comes only from a choice by the user, so the
    // message about a missing driver does not appear when SetSettings selects a kind.
    // currentIndexChanged also follows changes made by code, which keeps the fields and the port
    // in step after OnKindChanged falls back to index 0.
    connect(kinds_, &QComboBox::activated, this, &CDbConnectDlg::OnKindChanged);
    connect(kinds_, &QComboBox::currentIndexChanged, this, [this] {
        EnableServerFields();
        FollowKindPort();
    });

    std::u16string caption;
    LoadTexts(u"dbconnect", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Настройки подключения") : ToQString(caption));
    for (const auto& [id, index] : {std::pair{1164, 0}, {1165, 1}, {1169, 2}, {1171, 3}, {1174, 4}, {1176, 8}})
        tv::settings::ui::SetControlTextIfPresent(*this, *this, id, index);
    tv::settings::ui::SetButtonText(*this, *this, 1173, 3);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    // A record of the dialog's own starts with the usual port of its kind.
    settings_.port = tv::databases::DefaultPortOfKind(settings_.kind);
    SetSettings(settings_);
}

// Shows a record in the fields. A kind outside 1 to kKindCount selects the first entry, and
// accept() then stores the selected kind instead of the one passed in.
void CDbConnectDlg::SetSettings(const DbConnectionSettings& settings) {
    settings_ = settings;
    // A changed index runs FollowKindPort at once, while the port edit still holds its old text.
    // The port is therefore written further down, after this line, so that the record's own number
    // wins.
    kinds_->setCurrentIndex(settings_.kind >= 1 && settings_.kind <= tv::databases::kKindCount ? settings_.kind - 1
                                                                                                : 0);
    login_->setText(ToQString(settings_.login));
    password_->setText(ToQString(settings_.password));
    host_->setText(ToQString(settings_.host));
    database_->setText(ToQString(settings_.database));
    // A file has no port: its field stays blank rather than show a number
    // that nothing uses.
    port_->setText(tv::databases::IsFileKind(SelectedKind()) ? QString() : QString::number(settings_.port));
    // From here on the port counts as belonging to this kind, which is what FollowKindPort
    // compares against at the next change.
    portKind_ = SelectedKind();
    // Called explicitly because setCurrentIndex sends no signal when the index stays the same, as
    // with the first kind in a new dialog.
    EnableServerFields();
}

// Swaps the port for the new kind's usual one, but only if the user has not entered a port of
// their own. portKind_ remembers the kind selected before, and each path updates it for the next
// change.
void CDbConnectDlg::FollowKindPort() {
    const int32_t kind = SelectedKind();
    if (tv::databases::IsFileKind(kind)) {
        port_->clear();
        portKind_ = kind;
        return;
    }
    const int32_t usual = tv::databases::DefaultPortOfKind(kind);
    const int32_t before = tv::databases::DefaultPortOfKind(portKind_);
    const QString typed = port_->text().trimmed();
    // If the usual ports were 1000 before and 2000 now, a field with "1000" or a blank one becomes
    // "2000", while "1234" stays. A kind without a usual port (0) leaves the field alone. Coming
    // from a file kind, the field was cleared and so gets filled.
    if (usual != 0 && (typed.isEmpty() || (before != 0 && typed == QString::number(before))))
        port_->setText(QString::number(usual));
    portKind_ = kind;
}

// Login, password and port with their labels are switched off for file kinds. Server/file,
// database name and Browse stay enabled, since a file kind uses them too.
void CDbConnectDlg::EnableServerFields() {
    const bool server = !tv::databases::IsFileKind(SelectedKind());
    tv::settings::ui::EnableControls(*this, {1164, 1167, 1165, 1168, 1171, 1172}, server);
}

// Refuses a kind that has no driver, with Excel let through without that test. After the message
// the first kind is selected, and the resulting index change updates the port and the enabled
// fields.
void CDbConnectDlg::OnKindChanged() {
    const int32_t kind = SelectedKind();
    if (kind == tv::databases::kKindExcel || tv::databases::HasDriverForKind(kind)) return;
    tv::settings::ui::ShowTextBox(this, GetText(12), GetText(11), mb::Ok | mb::IconError);
    kinds_->setCurrentIndex(0);
}

// For a file kind this picks a file; for a server kind it opens a second dialog, started with what
// the fields hold now, to choose a database.
void CDbConnectDlg::OnBrowse() {
    const int32_t kind = SelectedKind();
    if (tv::databases::IsFileKind(kind)) {
        std::u16string path;
        OpenFileDialog(path, GetAppFolder(),
                       LangWindow::UnescapeText(GetText(kind == tv::databases::kKindAccess ? 5 : 6)),
                       tv::foundation::ui::OwnerId(this), GetText(7));
        host_->setText(ToQString(path));
        // The file kinds open the file their database names.
        if (!path.empty()) database_->setText(ToQString(path));
        return;
    }
    DbLoadDlg load(this);
    // A reference into the other dialog's own record, so these assignments must precede exec().
    // settings_ is not touched until that dialog is accepted, and cancelling changes nothing here.
    DbConnectionSettings& asked = load.Settings();
    asked.host = host_->text().toStdU16String();
    asked.login = login_->text().toStdU16String();
    asked.password = password_->text().toStdU16String();
    asked.database = database_->text().toStdU16String();
    asked.port = tv::settings::ui::LeadingInt(port_->text());
    asked.kind = kind;
    if (load.exec() != QDialog::Accepted) return;
    settings_ = load.Settings();
    // The chosen name goes in after the whole record has been copied, as the copy would otherwise
    // overwrite it. It must also reach the edit, because accept() reads the database name back
    // from there.
    settings_.database = load.ChosenName();
    database_->setText(ToQString(settings_.database));
}

// Collects the fields into settings_ and closes; nothing is refused here, so empty fields are
// stored as they are.
void CDbConnectDlg::accept() {
    if (tv::databases::IsFileKind(SelectedKind())) {
        // The file typed, as Browse takes a chosen one: in both edits.
        const QString file = !host_->text().trimmed().isEmpty() ? host_->text().trimmed() : database_->text().trimmed();
        host_->setText(file);
        database_->setText(file);
    }
    settings_.kind = SelectedKind();
    settings_.login = login_->text().toStdU16String();
    settings_.password = password_->text().toStdU16String();
    settings_.host = host_->text().toStdU16String();
    settings_.database = database_->text().toStdU16String();
    // A file's record keeps the port it had (its field is blank).
    if (!tv::databases::IsFileKind(settings_.kind)) settings_.port = tv::settings::ui::LeadingInt(port_->text());
    QDialog::accept();
}
