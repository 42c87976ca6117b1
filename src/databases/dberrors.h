// How the layer of linked databases reports what a driver refused, and the
// texts that stand in a table's cells for values that cannot be read.
//
// A failed statement is shown as two boxes: the system's text of the error
// code (caption "Error"), then the full report (caption "Pellvane Database
// Error") with the code unsigned and signed, the driver's description, the
// driver as the source and the error message. Failed reads of tables and
// catalogs show each diagnostic of the driver in a box of its own, then the
// short report. Every text is made here, without a box, so that each can be
// checked as it stands; the ODBC layer shows them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "databases/dbvalue.h"

namespace tv::databases {

// The error code of a failure the driver reported: the code of an
// unspecified error, as the program's database layer has always shown the
// errors of its data sources.
inline constexpr uint32_t kUnspecifiedError = 0x80004005u;

// One failure as the boxes show it.
struct DbFailure {
    uint32_t code = kUnspecifiedError;
    std::u16string description;  // the driver's text
    std::u16string source;       // the driver that reported it
};

// The system's text of an error code; empty when the system has none.
std::u16string SystemErrorText(uint32_t code);
// The error message of a code: the system's text, else "IDispatch error #N"
// for the interface codes 0x80040200..0x8004FFFF (N = code - 0x80040000),
// else "Unknown error 0x%0lX".
std::u16string ErrorMessageText(uint32_t code);

// The second box of a failed statement ("Pellvane Database Error"): the
// context, the description, then the lines "System Error: ", "Description:
// ", "Number: ", "Source: ", "Error message: ", each ended by ";\r\n", and
// two more line ends. A context is set off from the description by ": ".
std::u16string FailureReportText(const DbFailure& failure, std::u16string_view context);
// The short report after the driver's diagnostics: "Errors: " and the lines
// "\nCode = ", "\nErrorMessage = ", "\nSource =  ", "\nDescription =  ".
std::u16string FailureSummaryText(const DbFailure& failure);
// One diagnostic of the driver: "Number = N;SQLSTATE = S;Description = D".
std::u16string DiagnosticText(int32_t number, std::u16string_view state, std::u16string_view description);

// Why a database operation was refused, in the interface's language: the
// texts of the section messages "databases" of the language files, "%"
// marks replaced by the values in order (ANSI code page, as the run's
// other texts).
enum class DbReason : int {
    NoValue = 0,
    IntegerColumnOverflow,
    TextNoInteger,
    ValueNoNumber,
    UnsignedColumnOverflow,
    TextNoNumber,
    TextNoDate,
    ValueNoDate,
    BinaryNeedsHex,
    ValueNoText,
    UnknownKind,
    SpreadsheetNotOdbc,
    WindowsOnlyVariant,
    NoConnectionString,
    NoDriver,             // "%" the kind of database
    OdbcMissingBecause,   // "%" the reason
    OdbcMissing,
    ConnectionFailed,
    NoExternalDatabases,
};
std::string DbReasonText(DbReason reason, std::initializer_list<std::string> values = {});

inline constexpr char16_t kFailureCaption[] = u"Pellvane Database Error";
inline constexpr char16_t kSystemErrorCaption[] = u"Error";

// What a cell shows when its value could not be read: the driver refused
// the read, or anything else went wrong.
inline constexpr char16_t kDriverErrorMarker[] = u"<COM ERROR!!!>";
inline constexpr char16_t kReadErrorMarker[] = u"<(DB)ERROR!!!>";

// "TRUE" for -1, "FALSE" for anything else.
std::u16string BoolVariantText(int32_t value);
// "yes" for a non-zero byte, "no" otherwise.
std::u16string YesNoText(uint8_t value);

// The text of a field value: empty for no value, "TRUE"/"FALSE", decimal
// numbers (64-bit ones whole), the double's shortest text that reads back
// as the same double, the date-time as day.month.year hour:minute:second,
// the text itself, and the text of an object as WrittenText gives it.
std::u16string FieldText(const DbValue& value);

// How reading a field ended.
enum class FieldRead { Ok, DriverError, OtherError };
// The text of a field read: its value's text, or the marker of the failure.
std::u16string FieldValueText(FieldRead how, const DbValue& value);

}  // namespace tv::databases
