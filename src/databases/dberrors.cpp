// Report texts of driver failures and the texts of field values.
#include "databases/dberrors.h"

#include <cstdio>

#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "settings/langwindow.h"

namespace tv::databases {

namespace {

// The system texts of the codes the layer reports.
struct KnownCode {
    uint32_t code;
    const char16_t* text;
};
constexpr KnownCode kKnownCodes[] = {
    {0x80004005u, u"Unspecified error"},
    {0x8007000Eu, u"Not enough memory resources are available to complete this operation."},
    {0x80070057u, u"The parameter is incorrect."},
};

constexpr uint32_t kInterfaceCodeFirst = 0x80040200u;
constexpr uint32_t kInterfaceCodeLast = 0x8004FFFFu;
constexpr uint32_t kInterfaceCodeBase = 0x80040000u;

}  // namespace

std::string DbReasonText(DbReason reason, std::initializer_list<std::string> values) {
    // Refusals are rare: the section is looked up for each one, on the
    // thread that reports it (the languages are only read once loaded).
    LangWindow texts;
    texts.LoadTexts(u"databases", u"messages");
    std::string text = tv::platform::FromWide(texts.GetText(static_cast<int>(reason)));
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = text.find('%', from);
        if (at == std::string::npos) break;
        text.replace(at, 1, v);
        from = at + v.size();
    }
    return text;
}

std::u16string SystemErrorText(uint32_t code) {
    for (const KnownCode& k : kKnownCodes)
        if (k.code == code) return k.text;
    return {};
}

std::u16string ErrorMessageText(uint32_t code) {
    std::u16string text = SystemErrorText(code);
    if (!text.empty()) return text;
    char buffer[64];
    if (code >= kInterfaceCodeFirst && code <= kInterfaceCodeLast)
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(code - kInterfaceCodeBase));
    else
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return tv::platform::ToWide(buffer);
}

std::u16string FailureReportText(const DbFailure& f, std::u16string_view context) {
    // The context and the description are two things: a colon between them.
    std::u16string text(context);
    if (!text.empty()) text += u": ";
    text += f.description + u"\r\n";
    text += u"System Error: " + UInt64ToWString(f.code) + u";\r\n";
    text += u"Description: " + f.description + u";\r\n";
    text += u"Number: " + IntToWString(static_cast<int32_t>(f.code)) + u";\r\n";
    text += u"Source: " + f.source + u";\r\n";
    text += u"Error message: " + ErrorMessageText(f.code) + u";\r\n";
    text += u"\r\n\r\n";
    return text;
}

std::u16string FailureSummaryText(const DbFailure& f) {
    return u"Errors: \nCode = " + IntToWString(static_cast<int32_t>(f.code)) + u"\nErrorMessage = " +
           ErrorMessageText(f.code) + u"\nSource =  " + f.source + u"\nDescription =  " + f.description;
}

std::u16string DiagnosticText(int32_t number, std::u16string_view state, std::u16string_view description) {
    return u"Number = " + IntToWString(number) + u";SQLSTATE = " + std::u16string(state) + u";Description = " +
           std::u16string(description);
}

std::u16string BoolVariantText(int32_t value) { return value == -1 ? u"TRUE" : u"FALSE"; }

std::u16string YesNoText(uint8_t value) { return value ? u"yes" : u"no"; }

std::u16string FieldText(const DbValue& v) {
    if (const bool* b = std::get_if<bool>(&v)) return BoolVariantText(*b ? -1 : 0);
    if (const DbDateTime* t = std::get_if<DbDateTime>(&v)) {
        // A date value (days since 30 December 1899) as day.month.year
        // hour:minute:second.
        constexpr double kSecondsPerDay = 86400.0;
        constexpr double kDaysBefore1970 = 25569.0;
        std::u16string out;
        return FormatDateTime(out, static_cast<double>(t->seconds) / kSecondsPerDay + kDaysBefore1970, false);
    }
    return WrittenText(v).value_or(std::u16string());
}

std::u16string FieldValueText(FieldRead how, const DbValue& value) {
    switch (how) {
    case FieldRead::DriverError: return kDriverErrorMarker;
    case FieldRead::OtherError: return kReadErrorMarker;
    default: return FieldText(value);
    }
}

}  // namespace tv::databases
