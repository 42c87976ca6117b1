// What the main window calls to run the settings and language dialogs.
#pragma once

#include <QWidget>

#include "settings/optionscontainer.h"

namespace tv::settings::ui {

struct SettingsDialogResult {
    // OK stored every page into the options and saved options.xml.
    bool stored = false;
    // OK stored the default settings that "Defaults" put on the pages: the
    // caller starts the function library again with them (the constants
    // are read again).
    bool defaultsRequested = false;
};

// Runs the settings dialog modally over options. After a result with stored
// set, the caller applies what the options now say (graph drawing mode,
// version-check timer, the script font of the editor tabs).
SettingsDialogResult RunSettingsDialog(QWidget* parent, OptionsContainer& options = AppOptions());

struct LanguageDialogResult {
    // The dialog ended with OK (the choices were written to the registry).
    bool accepted = false;
    // A new current language was written: the caller starts the program
    // again and ends this instance.
    bool restartRequested = false;
};

// Runs the language dialog modally.
LanguageDialogResult RunLanguageDialog(QWidget* parent);

}  // namespace tv::settings::ui
