// Telling the user about a settings file that could not be read (options.xml,
// the user's or the program's registry.xml): which file, where the parser
// stopped (line, column), where the damaged bytes were kept and which values
// serve instead; about values of options.xml that the program cannot use;
// and about a language file that could not be read. The texts come from the language files (section "messages",
// id "settings"), read from the files the registry names while the
// application's languages are not loaded yet.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/settingsfiles.h"
#include "settings/languageitem.h"
#include "settings/optionscontainer.h"

namespace tv::settings {

// Indexes of the texts in the section "settings" of part "messages". The
// texts hold "%1" ... "%3" where the values go.
inline constexpr int kTextDamagedCaption = 0;
inline constexpr int kTextOptionsDamaged = 1;
inline constexpr int kTextRegistryDamaged = 2;
inline constexpr int kTextMachineRegistryDamaged = 3;
inline constexpr int kTextFaultPosition = 4;
inline constexpr int kTextFaultReason = 5;
inline constexpr int kTextKeptAs = 6;
inline constexpr int kTextOptionsDefaults = 7;
inline constexpr int kTextOptionsBuiltIn = 8;
inline constexpr int kTextRegistryDefaults = 9;
// Option values the program cannot use (OptionsContainer::ValueFaults).
inline constexpr int kTextValuesCaption = 10;
inline constexpr int kTextValuesIntro = 11;
inline constexpr int kTextValueOutOfRange = 12;
inline constexpr int kTextValueNotPositive = 13;
// A file refused for its size (DamagedFile::size, LanguageLoadFault::size).
inline constexpr int kTextFileTooLarge = 16;
// A language file that could not be read, and whose texts serve instead.
inline constexpr int kTextLanguageDamaged = 17;
inline constexpr int kTextLanguageInstead = 18;
inline constexpr int kTextLanguageBuiltIn = 19;
// What stands where a language file should be, and a file without texts.
inline constexpr int kTextReasonFolder = 20;
inline constexpr int kTextReasonFifo = 21;
inline constexpr int kTextReasonNotAFile = 22;
inline constexpr int kTextReasonNoTexts = 23;
// The first lines of the language boxes: the current language's file, the
// default language's file, and no language file named in the registry.
inline constexpr int kTextLanguageHeading = 24;
inline constexpr int kTextDefaultLanguageHeading = 25;
inline constexpr int kTextLanguageNotNamed = 26;

// The message box's text and caption for a report.
std::pair<std::u16string, std::u16string> DamagedFileMessage(const tv::platform::DamagedFile& report);

// The line of one option value the program cannot use: the option, the
// value as the file holds it, what is allowed and the value used instead.
std::u16string OptionValueFaultLine(const OptionsContainer::ValueFault& fault);
// The message box's text (the file, then a line per fault) and caption.
std::pair<std::u16string, std::u16string> OptionValueFaultsMessage(
    const std::filesystem::path& file, const std::vector<OptionsContainer::ValueFault>& faults);
// Shows the faults of the options' last load in one warning box and forgets
// them, so that the box comes once; nothing when there are none.
void TellOptionValueFaults(OptionsContainer& options);

// The lines that say a language file could not be read: the file, then
// where the parser stopped or what else is wrong.
std::u16string LanguageLoadFaultText(const std::filesystem::path& file, const LanguageLoadFault& fault);
// The line that says whose texts serve instead: the file's, or (file
// empty) the built-in English texts.
std::u16string LanguageInsteadText(const std::filesystem::path& file);
// The first line of the box of a language file that does not load: the
// current language's, or the default language's. Like the lines after it,
// in the texts that serve.
std::u16string LanguageFailedHeading(bool defaultLanguage);
// The box of a registry that names no language file.
std::u16string LanguageNotNamedText();

// Installs the reporter that shows DamagedFileMessage in a message box (an
// error icon, an OK button) through the platform's message-box service;
// reports that waited for it are shown at once. The options loader calls it.
void InstallDamagedFileMessages();

}  // namespace tv::settings
