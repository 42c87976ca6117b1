// The print choice dialog (see printdlg.h).
#include "app/print/printdlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/dialogunits.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

using tv::settings::ui::IdName;

namespace {

// Radio button ids by choice.
constexpr int kChoiceIds[3] = {1156, 1158, 1159};

}  // namespace

// Builds the controls, ticks the first choice, connects the signals and loads the texts last. The
// Russian texts given here are what the controls hold until then.
CPrintDlg::CPrintDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QStringLiteral("Печать"));
    const DialogUnits du(font());
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(IdName(2));
    cancel->setAutoDefault(false);
    // A minimum instead of a fixed width lets a button grow with a longer translated text.
    for (QPushButton* button : {ok, cancel}) button->setMinimumWidth(du.X(50));
    auto* group = new QGroupBox(QStringLiteral("Печатать"), this);
    group->setObjectName(IdName(1155));
    const char16_t* texts[3] = {u"Выбранный скрипт", u"Поле отчета", u"Переменные вывода"};
    auto* exclusive = new QButtonGroup(this);
    auto* choices = new QVBoxLayout(group);
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QRadioButton(QString::fromStdU16String(texts[i]), group);
        buttons_[i]->setObjectName(IdName(kChoiceIds[i]));
        choices->addWidget(buttons_[i]);
        // The button's id in the group is its index, which equals its Choice value, so idClicked
        // hands over a value that can be stored in m_nChoice directly.
        exclusive->addButton(buttons_[i], i);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The size of the dialog's template where the screen has room for it;
    // a smaller screen gets the least its layout needs.
    resize(du.Size(309, 116));
    // What OK prints unless another choice is ticked.
    buttons_[kSelectedScript]->setChecked(true);

    // idClicked reports clicks by the user, not setChecked, so the tick set above does not come
    // through here. It agrees with m_nChoice because both start as kSelectedScript, and a change
    // to one needs the same change to the other.
    connect(exclusive, &QButtonGroup::idClicked, this, [this](int choice) { m_nChoice = choice; });
    connect(ok, &QPushButton::clicked, this, &CPrintDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last because it addresses the controls by id, so they must exist and carry their object
    // names.
    OnInitDialog();
}

// Gives null for a number outside 0 to 2, so callers must test the result.
QRadioButton* CPrintDlg::ChoiceButton(int choice) const {
    return choice >= 0 && choice < 3 ? buttons_[choice] : nullptr;
}

void CPrintDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"print", u"window", &caption);
    if (!caption.empty()) setWindowTitle(tv::settings::ui::ToQString(caption));
    // Pairs of control id and text index: the group box takes text 0 and the radio buttons 1 to 3,
    // one more than their Choice value. OK and Cancel below use the separate button texts 0 and 1.
    for (const auto& [id, index] : {std::pair{1155, 0}, {1156, 1}, {1158, 2}, {1159, 3}})
        tv::settings::ui::SetControlText(*this, *this, id, index);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
}

void CPrintDlg::OnOk() {
    // m_nChoice is public and can be set from outside. With a value outside the three choices the
    // dialog stays open.
    if (m_nChoice < kSelectedScript || m_nChoice > kOutputVariables) return;
    accept();
}

}  // namespace WindowClassesInterface
