// The print choice dialog (see printdlg.h).
#include "app/print/printdlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/dialogunits.h"
#include "settings/ui/controltexts.h"

namespace WindowClassesInterface {

using tv::settings::ui::IdName;

namespace {

// Radio button ids by choice.
constexpr int kChoiceIds[3] = {1156, 1158, 1159};

}  // namespace

CPrintDlg::CPrintDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QStringLiteral("Печать"));
    const DialogUnits du(font());
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    du.Place(ok, 198, 95, 50, 14);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(IdName(2));
    cancel->setAutoDefault(false);
    du.Place(cancel, 252, 95, 50, 14);
    auto* group = new QGroupBox(QStringLiteral("Печатать"), this);
    group->setObjectName(IdName(1155));
    du.Place(group, 16, 17, 277, 68);
    const char16_t* texts[3] = {u"Выбранный скрипт", u"Поле отчета", u"Переменные вывода"};
    const int rows[3][4] = {{25, 31, 92, 14}, {25, 49, 93, 11}, {25, 66, 93, 11}};
    // The radio buttons stand in the dialog (the group box only frames
    // them), so their positions are the template's.
    auto* exclusive = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QRadioButton(QString::fromStdU16String(texts[i]), this);
        buttons_[i]->setObjectName(IdName(kChoiceIds[i]));
        du.Place(buttons_[i], rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
        exclusive->addButton(buttons_[i], i);
    }
    setFixedSize(du.Size(309, 116));
    // What OK prints unless another choice is ticked.
    buttons_[kSelectedScript]->setChecked(true);

    connect(exclusive, &QButtonGroup::idClicked, this, [this](int choice) { m_nChoice = choice; });
    connect(ok, &QPushButton::clicked, this, &CPrintDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

QRadioButton* CPrintDlg::ChoiceButton(int choice) const {
    return choice >= 0 && choice < 3 ? buttons_[choice] : nullptr;
}

void CPrintDlg::OnInitDialog() {
    std::u16string caption;
    LoadTexts(u"print", u"window", &caption);
    if (!caption.empty()) setWindowTitle(tv::settings::ui::ToQString(caption));
    for (const auto& [id, index] : {std::pair{1155, 0}, {1156, 1}, {1158, 2}, {1159, 3}})
        tv::settings::ui::SetControlText(*this, *this, id, index);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);
}

void CPrintDlg::OnOk() {
    if (m_nChoice < kSelectedScript || m_nChoice > kOutputVariables) return;
    accept();
}

}  // namespace WindowClassesInterface
