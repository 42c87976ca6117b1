// CPrintDlg: asks what the Print command prints: the script of the active
// tab (0), the report field of the execution monitor (1) or the output
// variables (2). It opens with the script ticked, the choice OK prints
// unless another is ticked. Texts come from the section window "print".
#pragma once

#include <QDialog>

#include "settings/langwindow.h"

class QRadioButton;

namespace WindowClassesInterface {

class CPrintDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 194;
    enum Choice { kSelectedScript = 0, kReportField = 1, kOutputVariables = 2 };

    explicit CPrintDlg(QWidget* parent = nullptr);

    // The choice after OK.
    int m_nChoice = kSelectedScript;

    QRadioButton* ChoiceButton(int choice) const;

private:
    void OnInitDialog();
    void OnOk();

    QRadioButton* buttons_[3] = {};
};

}  // namespace WindowClassesInterface
