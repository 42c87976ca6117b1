/*
 * Turns fault reports about settings, option values and language files into the wording of message
 * boxes. Each text is looked up by index through StartupText, with an English wording passed
 * along, and Fill then puts the values into its numbered marks. The functions that build texts
 * keep no state and show nothing, so callers can join their lines into one box. Only
 * TellOptionValueFaults and the reporter set by InstallDamagedFileMessages open a box themselves.
 */
#include "settings/damagedfilemessage.h"

#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"
#include "settings/systemreasons.h"

namespace tv::settings {

namespace {

using tv::platform::DamagedFile;
using tv::platform::SettingsFileKind;

std::u16string Text(int index, std::u16string_view builtIn) {
    return StartupText(u"settings", u"messages", index, builtIn);
}

// Puts the values in place of "%1" to "%9" (each once, in any order).
std::u16string Fill(std::u16string text, std::initializer_list<std::u16string> values) {
    // The mark is "%1" for the first value, and its digit goes up by one for each further value.
    char16_t mark[3] = {u'%', u'1', 0};
    for (const std::u16string& v : values) {
        const size_t at = text.find(mark);
        // Moves on even when the mark was not found, so a translation that leaves out "%1" still
        // gets the second value at "%2" and not the first.
        ++mark[1];
        if (at != std::u16string::npos) text.replace(at, 2, v);
    }
    return text;
}

// The path's bytes are taken as UTF-8, like the other strings shown in the boxes.
std::u16string Wide(const std::filesystem::path& p) { return tv::platform::Utf8ToUtf16(p.string()); }
std::u16string Wide(const std::string& s) { return tv::platform::Utf8ToUtf16(s); }

// Shared by the settings and the language reports, so both name the same limit, the one
// LoadQuietly reads with.
std::u16string TooLargeText(uint64_t size) {
    return Fill(Text(kTextFileTooLarge,
                     u"the file holds %1 bytes, more than the %2 bytes a settings or language file may hold; it "
                     u"was not read"),
                {Wide(std::to_string(size)), Wide(std::to_string(tv::platform::kMaxSettingsFileBytes))});
}

}  // namespace

// Builds the text line by line: which file, why it failed, where the damaged bytes were kept, and
// what serves instead. The first element of the pair is the text, the second the caption.
std::pair<std::u16string, std::u16string> DamagedFileMessage(const DamagedFile& report) {
    std::u16string text;
    std::u16string caption;
    switch (report.kind) {
    case SettingsFileKind::Options:
        // The options loader's own words come first, as they always did.
        caption = u"Error reading options";
        text = u"Error reading options!\r\n" +
               Fill(Text(kTextOptionsDamaged, u"The options file %1 cannot be read."), {Wide(report.file)});
        break;
    case SettingsFileKind::UserRegistry:
        caption = Text(kTextDamagedCaption, u"Damaged settings file");
        text = Fill(Text(kTextRegistryDamaged, u"The registry file %1 cannot be read."), {Wide(report.file)});
        break;
    case SettingsFileKind::MachineRegistry:
        caption = Text(kTextDamagedCaption, u"Damaged settings file");
        text = Fill(Text(kTextMachineRegistryDamaged, u"The program's registry file %1 cannot be read."),
                    {Wide(report.file)});
        break;
    }
    text += u"\r\n";
    // The size is asked first: it is above 0 only for a file refused unread, which has no parser
    // position. A line above 0 means the parser stopped there; failing both, the bare reason is
    // shown.
    if (report.size > 0)
        text += Fill(Text(kTextFaultReason, u"Reason: %1"), {TooLargeText(report.size)});
    else if (report.line > 0)
        text += Fill(Text(kTextFaultPosition, u"Line %1, column %2: %3"),
                     {Wide(std::to_string(report.line)), Wide(std::to_string(report.column)), Wide(report.reason)});
    else
        text += Fill(Text(kTextFaultReason, u"Reason: %1"), {Wide(report.reason)});
    // An empty keptAs means there is no copy to name, so the line is left out.
    if (!report.keptAs.empty())
        text += u"\r\n" + Fill(Text(kTextKeptAs, u"The damaged file was kept as %1."), {Wide(report.keptAs)});
    // Only the options and the user's registry get a closing line about what serves instead; a
    // report on the machine registry ends with the lines above.
    if (report.kind == SettingsFileKind::Options) {
        text += u"\r\n";
        text += report.defaults.empty()
                    ? Text(kTextOptionsBuiltIn,
                           u"No default options could be read either: the program starts with its built-in options.")
                    : Fill(Text(kTextOptionsDefaults, u"The program starts with the default options of %1."),
                           {Wide(report.defaults)});
    } else if (report.kind == SettingsFileKind::UserRegistry) {
        text += u"\r\n" +
                Text(kTextRegistryDefaults, u"The values of this file are not used: the program's defaults apply.");
    }
    return {text, caption};
}

std::u16string OptionValueFaultLine(const OptionsContainer::ValueFault& fault) {
    // Real options have only a lower bound, so their line names no range. A whole number option
    // holding "700" with the limits 1 and 500 and the replacement 500 reads: "700": a whole number
    // from 1 to 500 is allowed; 500 is used instead.
    if (fault.real)
        return Fill(Text(kTextValueNotPositive, u"%1 = \"%2\": a number above 0 is allowed; %3 is used instead."),
                    {Wide(fault.id), Wide(fault.value), Wide(fault.usedInstead)});
    return Fill(Text(kTextValueOutOfRange,
                     u"%1 = \"%2\": a whole number from %3 to %4 is allowed; %5 is used instead."),
                {Wide(fault.id), Wide(fault.value), Wide(std::to_string(fault.minValue)),
                 Wide(std::to_string(fault.maxValue)), Wide(fault.usedInstead)});
}

std::pair<std::u16string, std::u16string> OptionValueFaultsMessage(
    const std::filesystem::path& file, const std::vector<OptionsContainer::ValueFault>& faults) {
    std::u16string text = Fill(Text(kTextValuesIntro, u"The options file %1 holds values the program cannot use:"),
                               {Wide(file)});
    for (const OptionsContainer::ValueFault& f : faults) text += u"\r\n" + OptionValueFaultLine(f);
    return {text, Text(kTextValuesCaption, u"Option values replaced")};
}

std::u16string LanguageLoadFaultText(const std::filesystem::path& file, const LanguageLoadFault& fault) {
    using Kind = LanguageLoadFault::Kind;
    std::u16string text = Fill(Text(kTextLanguageDamaged, u"The language file %1 cannot be read."), {Wide(file)});
    text += u"\r\n";
    // A parser fault without a line number has no position to show; it goes on to the switch,
    // which gives the parser's message as the reason.
    if (fault.kind == Kind::Malformed && fault.parse.line > 0)
        return text + Fill(Text(kTextFaultPosition, u"Line %1, column %2: %3"),
                           {Wide(std::to_string(fault.parse.line)), Wide(std::to_string(fault.parse.column)),
                            Wide(fault.parse.message)});
    std::u16string reason;
    switch (fault.kind) {
    case Kind::Folder: reason = Text(kTextReasonFolder, u"a folder stands where the file should be"); break;
    case Kind::Fifo: reason = Text(kTextReasonFifo, u"a FIFO (named pipe) stands where the file should be"); break;
    case Kind::NotAFile:
        reason = Text(kTextReasonNotAFile,
                      u"something other than a file (a device or a socket) stands where the file should be");
        break;
    case Kind::TooLarge: reason = TooLargeText(fault.size); break;
    // Both kinds come from a failed system call, so the error number LoadQuietly stored explains
    // them.
    case Kind::Missing:
    case Kind::Unreadable: reason = SystemReasonText(fault.errorNumber); break;
    case Kind::Malformed: reason = Wide(fault.parse.message); break;
    case Kind::NoTexts:
    case Kind::None: reason = Text(kTextReasonNoTexts, u"the file holds no sections of texts"); break;
    }
    return text + Fill(Text(kTextFaultReason, u"Reason: %1"), {reason});
}

std::u16string LanguageInsteadText(const std::filesystem::path& file) {
    // LoadLanguageFiles passes an empty path when the default language file did not load either.
    if (file.empty()) return Text(kTextLanguageBuiltIn, u"The program's built-in English texts are used instead.");
    return Fill(Text(kTextLanguageInstead, u"The texts of %1 are used instead."), {Wide(file)});
}

std::u16string LanguageFailedHeading(bool defaultLanguage) {
    if (defaultLanguage) return Text(kTextDefaultLanguageHeading, u"Error loading of default language file!!!");
    return Text(kTextLanguageHeading, u"Error loading of language file!!!");
}

std::u16string LanguageNotNamedText() {
    return Text(kTextLanguageNotNamed, u"Error loading of language file - not exist data!!!");
}

void TellOptionValueFaults(OptionsContainer& options) {
    if (options.ValueFaults.empty()) return;
    // The faults are taken out before the box opens, so a call made while it is still showing
    // finds none and does not open a second one. The clear makes the list empty without relying on
    // what the move leaves behind.
    const std::vector<OptionsContainer::ValueFault> faults = std::move(options.ValueFaults);
    options.ValueFaults.clear();
    auto [text, caption] = OptionValueFaultsMessage(OptionsContainer::OptionsFilePath(), faults);
    tv::platform::ShowMessageBox(0, text, caption, tv::platform::mb::Ok | tv::platform::mb::IconWarning);
}

void InstallDamagedFileMessages() {
    // The reporter captures nothing, so it can stay installed for the rest of the run without any
    // object having to outlive it.
    tv::platform::SetDamagedFileReporter([](const DamagedFile& report) {
        auto [text, caption] = DamagedFileMessage(report);
        tv::platform::ShowMessageBox(0, text, caption, tv::platform::mb::Ok | tv::platform::mb::IconError);
    });
}

}  // namespace tv::settings
