// Report texts of driver failures and the texts of field values.
#include "databases/dberrors.h"

#include <cstdio>

#include "foundation/globfunctions.h"
#include "platform/codepage.h"

namespace tv::databases {

namespace {

// The standard texts of SQLSTATEs (ISO SQL and ODBC 3): the codes drivers
// commonly give, then the classes.
struct StateText {
    const char16_t* state;
    const char16_t* text;
};
constexpr StateText kStateTexts[] = {
    {u"01004", u"String data, right truncated"},
    {u"07002", u"COUNT field incorrect"},
    {u"08001", u"Client unable to establish connection"},
    {u"08003", u"Connection does not exist"},
    {u"08004", u"Server rejected the connection"},
    {u"08S01", u"Communication link failure"},
    {u"21S01", u"Insert value list does not match column list"},
    {u"22001", u"String data, right truncated"},
    {u"22003", u"Numeric value out of range"},
    {u"22007", u"Invalid datetime format"},
    {u"22012", u"Division by zero"},
    {u"23000", u"Integrity constraint violation"},
    {u"28000", u"Invalid authorization specification"},
    {u"3D000", u"Invalid catalog name"},
    {u"40001", u"Serialization failure"},
    {u"42000", u"Syntax error or access violation"},
    {u"42S01", u"Base table or view already exists"},
    {u"42S02", u"Base table or view not found"},
    {u"42S21", u"Column already exists"},
    {u"42S22", u"Column not found"},
    {u"HY000", u"General error"},
    {u"HY001", u"Memory allocation error"},
    {u"HYT00", u"Timeout expired"},
    {u"HYT01", u"Connection timeout expired"},
    {u"IM002", u"Data source name not found and no default driver specified"},
};
constexpr StateText kClassTexts[] = {
    {u"01", u"Warning"},
    {u"07", u"Dynamic SQL error"},
    {u"08", u"Connection exception"},
    {u"21", u"Cardinality violation"},
    {u"22", u"Data exception"},
    {u"23", u"Integrity constraint violation"},
    {u"24", u"Invalid cursor state"},
    {u"25", u"Invalid transaction state"},
    {u"28", u"Invalid authorization specification"},
    {u"34", u"Invalid cursor name"},
    {u"3D", u"Invalid catalog name"},
    {u"3F", u"Invalid schema name"},
    {u"40", u"Transaction rollback"},
    {u"42", u"Syntax error or access violation"},
    {u"44", u"WITH CHECK OPTION violation"},
    {u"HY", u"General error of the driver"},
    {u"IM", u"Driver manager error"},
};

}  // namespace

std::u16string SqlStateText(std::u16string_view state) {
    for (const StateText& s : kStateTexts)
        if (state == s.state) return s.text;
    if (state.size() == 5)
        for (const StateText& c : kClassTexts)
            if (state.substr(0, 2) == c.state) return c.text;
    return {};
}

std::u16string FailureLinesText(const std::vector<DbFailure>& failures) {
    std::u16string text;
    for (const DbFailure& f : failures) {
        if (!text.empty()) text += u"\r\n";
        text += f.description + u" (SQLSTATE " + (f.state.empty() ? u"none" : f.state) + u", error " +
                IntToWString(f.number) + u")";
    }
    return text;
}

std::u16string FailureReportText(const DbFailure& f, std::u16string_view context) {
    // The context and the description are two things: a colon between them.
    std::u16string text(context);
    if (!text.empty()) text += u": ";
    text += f.description + u"\r\n";
    text += u"System Error: " + f.state + u";\r\n";
    text += u"Description: " + f.description + u";\r\n";
    text += u"Number: " + IntToWString(f.number) + u";\r\n";
    text += u"Source: " + f.source + u";\r\n";
    text += u"Error message: " + SqlStateText(f.state) + u";\r\n";
    text += u"\r\n\r\n";
    return text;
}

std::u16string FailureSummaryText(const DbFailure& f) {
    std::u16string message = f.state;
    const std::u16string stateText = SqlStateText(f.state);
    if (!stateText.empty()) message += (message.empty() ? u"" : u" ") + stateText;
    return u"Errors: \nCode = " + IntToWString(f.number) + u"\nErrorMessage = " + message + u"\nSource =  " +
           f.source + u"\nDescription =  " + f.description;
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
        FormatDateTime(out, static_cast<double>(t->seconds) / kSecondsPerDay + kDaysBefore1970, false);
        if (t->micros != 0) {
            // The fraction of a second the value holds, to the microsecond.
            char fraction[16];
            std::snprintf(fraction, sizeof fraction, ".%06d", t->micros);
            out += tv::platform::ToWide(fraction);
        }
        return out;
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
