// Running the settings and language dialogs (see settingsdialogs.h).
#include "settings/ui/settingsdialogs.h"

#include "settings/ui/languagedlg.h"
#include "settings/ui/optionsdlg.h"

namespace tv::settings::ui {

SettingsDialogResult RunSettingsDialog(QWidget* parent, OptionsContainer& options) {
    OptionsDlg dialog(options, parent);
    SettingsDialogResult result;
    // After a cancel both flags keep their false, even if the defaults were put on the pages
    // before.
    if (dialog.exec() == QDialog::Accepted) {
        result.stored = true;
        result.defaultsRequested = dialog.DefaultsRequested();
    }
    return result;
}

LanguageDialogResult RunLanguageDialog(QWidget* parent) {
    CLanguageDlg dialog(parent);
    LanguageDialogResult result;
    result.accepted = dialog.exec() == QDialog::Accepted;
    // The && also keeps Unchanged() from being asked after a cancel; OK with the same language
    // ends accepted but without a restart.
    result.restartRequested = result.accepted && !dialog.Unchanged();
    return result;
}

}  // namespace tv::settings::ui
