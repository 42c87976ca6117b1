// The databases of a server (see dbloaddlg.h).
#include "databases/ui/dbloaddlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "databases/dberrors.h"
#include "databases/dbkinds.h"
#include "databases/ui/serverwait.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/ui/controltexts.h"

using tv::databases::DbReason;
using tv::databases::DbReasonText;

namespace mb = tv::platform::mb;
using tv::settings::ui::IdName;
using tv::settings::ui::ToQString;

namespace {

std::u16string WithReason(std::u16string text, const std::string& reason) {
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, tv::platform::ToWide(reason));
    return text;
}

}  // namespace

DbLoadDlg::DbLoadDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("202"));
    auto* label = new QLabel(QStringLiteral("Существующие базы данных"), this);
    label->setObjectName(IdName(1179));
    label->setTextFormat(Qt::PlainText);
    list_ = new QComboBox(this);
    list_->setObjectName(IdName(1178));
    list_->setMinimumWidth(260);
    list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(IdName(2));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &DbLoadDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list_);
    layout->addStretch(1);
    layout->addLayout(buttons);

    std::u16string caption;
    LoadTexts(u"dbload", u"window", &caption);
    setWindowTitle(caption.empty() ? QStringLiteral("Базы данных") : ToQString(caption));
    tv::settings::ui::SetControlTextIfPresent(*this, *this, 1179, 0);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
}

void DbLoadDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!initialised_) Initialise();
}

void DbLoadDlg::Initialise() {
    initialised_ = true;
    // The kinds whose sources are files: no server to ask.
    if (tv::databases::IsFileKind(settings_.kind)) return;
    std::string why;
    std::vector<std::u16string> names;
    // The server is asked off the window thread; Cancel leaves the list
    // empty without a word more.
    const bool answered = tv::databases::ui::RunServerWork(this, [&] {
        std::unique_ptr<DbConnection> connection = tv::databases::ConnectExternal(settings_, 1, &why);
        if (!connection) return;
        if (!connection->ListServerDatabases(&names)) why = DbReasonText(DbReason::NoServerList);
        // The connection served the list only: it is closed and freed here.
        connection->Disconnect();
    });
    if (!answered) return;
    if (!why.empty()) {
        tv::settings::ui::ShowTextBox(this, WithReason(GetText(3), why), GetText(2), mb::Ok | mb::IconWarning);
        return;
    }
    for (const std::u16string& name : names) list_->addItem(ToQString(name));
    if (!names.empty()) list_->setCurrentIndex(0);
    adjustSize();
}

void DbLoadDlg::accept() {
    if (list_->currentIndex() < 0) {
        tv::settings::ui::ShowTextBox(this, GetText(1), GetText(2), mb::Ok | mb::IconWarning);
        return;
    }
    chosen_ = list_->currentText().toStdU16String();
    QDialog::accept();
}
