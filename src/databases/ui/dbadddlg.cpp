// The dialog that adds a database (see dbadddlg.h).
#include "databases/ui/dbadddlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "databases/databasemanager.h"
#include "databases/dbnames.h"
#include "databases/ui/dbconnectdlg.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/ui/controls.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::Control;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

// Gives the widget its id as object name and hands the pointer back with its own type, so creation
// and naming fit in one expression. The name has to be set before any lookup by id: the slots and
// accept() fetch their controls through Control<T>(this, id) instead of keeping member pointers.
template <class T>
T* Named(T* widget, int id) {
    widget->setObjectName(IdName(id));
    return widget;
}

// Fills the first "%1" of a message and leaves a text without one unchanged. With the value "abc",
// "Name %1 exists" becomes "Name abc exists"; a second "%1" would stay as it is.
std::u16string Replaced(std::u16string text, const std::u16string& value) {
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// Builds the controls, lays them out, connects them, and then replaces the built-in captions with
// those of the language section. The two calls at the end bring the enabled states in line with
// the starting values, since no click has happened yet to do so.
CDbAdd::CDbAdd(QWidget* parent, DataBaseManager* manager) : QDialog(parent), manager_(manager) {
    setObjectName(QStringLiteral("200"));
    auto* idLabel = Named(new QLabel(QStringLiteral("Индентификатор файла/базы данных"), this), 1170);
    auto* id = Named(new QLineEdit(this), 1169);
    auto* methods = Named(new QGroupBox(QStringLiteral("Выберите предпочитаемый метод доступа"), this), 1164);
    // The methods' long texts stand on one line where there is room and
    // wrap where there is not (a small screen).
    using tv::settings::ui::kOneLine;
    using tv::settings::ui::WrapRadioButton;
    auto* linkRadio = Named(
        new WrapRadioButton(QStringLiteral("Ссылка на базу данных/файл, загружаемых (сохраняемых) в процессе выполнения"),
                            methods, kOneLine),
        1165);
    auto* loadRadio = Named(
        new WrapRadioButton(QStringLiteral("База данных или файл загружаются во внутренюю базу данных"), methods, kOneLine),
        1166);
    auto* linkSettings = Named(new QPushButton(QStringLiteral("Настроить"), methods), 1122);
    auto* loadSettings = Named(new QPushButton(QStringLiteral("Настроить"), methods), 1124);
    auto* linkEmpty = Named(new QCheckBox(QStringLiteral("Создать пустую базу данных"), methods), 1043);
    auto* loadEmpty = Named(new QCheckBox(QStringLiteral("Создать пустую базу данных"), methods), 1044);
    auto* protect = Named(new QCheckBox(QStringLiteral("Защитить доступ паролем"), this), 1118);
    auto* password = Named(new QLineEdit(this), 1185);
    password->setEchoMode(QLineEdit::Password);
    auto* change = Named(new QCheckBox(QStringLiteral("Защитить доступ к изменению доступа"), this), 1134);
    auto* script = Named(new QCheckBox(QStringLiteral("Защитить доступ при работе со скриптами"), this), 1135);
    auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("Отмена"), this), 2);
    cancel->setAutoDefault(false);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // take Enter for itself. Switching that off for these two and for Cancel keeps Enter on OK.
    for (QPushButton* b : {linkSettings, loadSettings}) b->setAutoDefault(false);
    idLabel->setTextFormat(Qt::PlainText);

    auto* methodGrid = new QGridLayout(methods);
    methodGrid->addWidget(linkRadio, 0, 0, 1, 3);
    methodGrid->addWidget(linkSettings, 1, 1);
    methodGrid->addWidget(linkEmpty, 1, 2);
    methodGrid->addWidget(loadRadio, 2, 0, 1, 3);
    methodGrid->addWidget(loadSettings, 3, 1);
    methodGrid->addWidget(loadEmpty, 3, 2);
    // Column 0 of the rows below each radio button holds no widget, so this minimum width indents
    // the settings button and the check box under their method.
    methodGrid->setColumnMinimumWidth(0, 16);
    methodGrid->setColumnStretch(2, 1);
    auto* protection = new QGridLayout;
    protection->addWidget(protect, 0, 0);
    protection->addWidget(password, 0, 1);
    protection->addWidget(change, 1, 0, 1, 2);
    protection->addWidget(script, 2, 0, 1, 2);
    protection->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(idLabel);
    layout->addWidget(id);
    layout->addWidget(methods);
    layout->addLayout(protection);
    layout->addLayout(buttons);

    // accept() is overridden here, so OK runs the checks first, while Cancel goes straight to
    // QDialog::reject and leaves the result members untouched.
    connect(ok, &QPushButton::clicked, this, &CDbAdd::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(linkRadio, &QRadioButton::clicked, this, &CDbAdd::OnLinkMethod);
    connect(loadRadio, &QRadioButton::clicked, this, &CDbAdd::OnLoadMethod);
    connect(linkSettings, &QPushButton::clicked, this, &CDbAdd::OnSettings);
    connect(loadSettings, &QPushButton::clicked, this, &CDbAdd::OnSettings);
    connect(linkEmpty, &QCheckBox::clicked, this, [this](bool on) { createEmpty_ = on; });
    connect(loadEmpty, &QCheckBox::clicked, this, [this](bool on) { createEmpty_ = on; });
    connect(protect, &QCheckBox::clicked, this, &CDbAdd::OnProtection);

    std::u16string caption;
    // Loads the section's texts and the window caption together. It has to come before the caption
    // and control texts are set below, and the messages in accept() draw on the same texts through
    // GetText.
    LoadTexts(u"linkdb", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Создать ссылку/загрузить базу данных") : ToQString(caption));
    // Pairs of control id and text index. Controls that read alike share an index, such as the two
    // settings buttons with 4 and the two create-empty boxes with 7. Only the first pair names its
    // type; the others follow from it.
    for (const auto& [control, index] : {std::pair{1170, 0}, {1164, 1}, {1165, 2}, {1166, 3}, {1122, 4}, {1124, 4},
                                         {1043, 7}, {1044, 7}, {1118, 12}, {1134, 13}, {1135, 14}})
        tv::settings::ui::SetControlTextIfPresent(*this, *this, control, index);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
    EnableMethodControls();
    OnProtection();
}

// Enables the settings button and create-empty box of the chosen method and disables those of the
// other. While method_ is still -1 neither comparison holds, so both pairs are disabled.
void CDbAdd::EnableMethodControls() {
    tv::settings::ui::EnableControls(*this, {1043, 1122}, method_ == 0);
    tv::settings::ui::EnableControls(*this, {1044, 1124}, method_ == 1);
}

// Sets both radio buttons explicitly, so that calling this slot directly gives the same state as a
// click. method_ and entryKind_ run in opposite directions: the link is method 0 but entry kind 1,
// and loading is method 1 but entry kind 0. Keep the two apart when reading the results.
void CDbAdd::OnLinkMethod() {
    Control<QRadioButton>(this, 1165)->setChecked(true);
    Control<QRadioButton>(this, 1166)->setChecked(false);
    method_ = 0;
    entryKind_ = 1;
    EnableMethodControls();
}

void CDbAdd::OnLoadMethod() {
    Control<QRadioButton>(this, 1166)->setChecked(true);
    Control<QRadioButton>(this, 1165)->setChecked(false);
    method_ = 1;
    entryKind_ = 0;
    EnableMethodControls();
}

// Serves the settings buttons of both methods, so there is one settings record and it survives a
// change of method. A second visit starts from what the previous one accepted; cancelling keeps
// the earlier record, or none if there was none.
void CDbAdd::OnSettings() {
    CDbConnectDlg connectDlg(this);
    if (settings_) connectDlg.SetSettings(*settings_);
    if (connectDlg.exec() == QDialog::Accepted) settings_ = connectDlg.Settings();
}

// Follows the protection box: the password edit and both kind boxes can be used only while it is
// ticked. Their contents are kept when it is unticked, which is why accept() checks the box before
// reading them.
void CDbAdd::OnProtection() {
    const bool on = Control<QCheckBox>(this, 1118)->isChecked();
    tv::settings::ui::EnableControls(*this, {1185, 1134, 1135}, on);
}

// Checks the fields in order and returns at the first failure with a message, leaving the dialog
// open. The result members are written only after the last check, so a refused input does not
// alter them.
void CDbAdd::accept() {
    const QString id = Control<QLineEdit>(this, 1169)->text();
    if (id.isEmpty()) {
        tv::settings::ui::ShowTextBox(this, GetText(6), GetText(5), mb::Ok | mb::IconWarning);
        return;
    }
    // The narrow form is what gets validated, looked up and stored; the message about a duplicate
    // shows the name as it was typed.
    const std::string identifier = tv::platform::FromWide(id.toStdU16String());
    if (!tv::databases::IsValidDatabaseName(identifier)) {
        tv::settings::ui::ShowTextBox(this, GetText(17), GetText(5), mb::Ok | mb::IconWarning);
        return;
    }
    // Without a manager the lookup for a duplicate is skipped and the identifier counts as free
    // here.
    if (manager_ && manager_->FindDatabase(identifier, true)) {
        tv::settings::ui::ShowTextBox(this, Replaced(GetText(18), id.toStdU16String()), GetText(5),
                                      mb::Ok | mb::IconWarning);
        return;
    }
    const bool isProtected = Control<QCheckBox>(this, 1118)->isChecked();
    // These defaults are what an unprotected database gets, even if a password was typed before
    // the box was unticked.
    std::string password;
    bool change = false;
    bool script = false;
    if (isProtected) {
        password = tv::platform::FromWide(Control<QLineEdit>(this, 1185)->text().toStdU16String());
        change = Control<QCheckBox>(this, 1134)->isChecked();
        script = Control<QCheckBox>(this, 1135)->isChecked();
        // A protection needs a password and at least one of its two kinds. A password with only
        // the changes box ticked passes; a password with neither box ticked is refused.
        if (password.empty() || (!change && !script)) {
            tv::settings::ui::ShowTextBox(this, GetText(15), GetText(16), mb::Ok | mb::IconError);
            return;
        }
    }
    // The members must be filled before the registration runs, because it receives this dialog and
    // can read the values through its getters. If it returns false they keep these values until
    // the next OK that passes the checks overwrites them.
    identifier_ = identifier;
    protected_ = isProtected;
    password_ = password;
    accessChange_ = change;
    accessScript_ = script;
    if (registration_ && !registration_(*this)) return;
    QDialog::accept();
}
