// Qt's own texts in the interface's language: the buttons of message boxes
// (OK, Cancel, Yes, No) and the file dialogs ("Look in", "File name",
// "Open") come from Qt, not from the language files, and Qt speaks English
// until its translation for the language is installed. Debian ships Qt's
// translations (package qt6-translations-l10n) in Qt's translations folder.
#pragma once

#include <string_view>

namespace tv::app {

// The locale name of Qt's translation for the language file with this id
// ("russian" -> "ru"); empty for English and for languages Qt's
// translations are not looked up for.
std::string_view QtLocaleOfLanguage(std::u16string_view languageId);

// Installs Qt's translation for the language file with this id in place
// of one installed before (none for English). False when the language
// needs one and it is not on this machine: Qt's texts stay English.
bool UseQtTranslations(std::u16string_view languageId);

}  // namespace tv::app
