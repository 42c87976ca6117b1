// How the layer of linked databases reports what a driver refused, and the
// texts that stand in a table's cells for values that cannot be read.
//
// A failed statement is shown as two boxes: what the driver reported, each
// diagnostic on a line (caption "Error"), then the full report (caption
// "Pellvane Database Error") with the SQLSTATE, the driver's description,
// its number of the error, the driver as the source and the standard text
// of the SQLSTATE. Failed reads of tables and catalogs show each diagnostic
// of the driver in a box of its own, then the short report. Every text is made here, without a box, so that each can be
// checked as it stands; the ODBC layer shows them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbvalue.h"

namespace tv::databases {

// One failure as the boxes show it: what the driver reported.
struct DbFailure {
    std::u16string state;        // SQLSTATE ("42S02"); empty when there is none
    int32_t number = 0;          // the driver's or the server's own number of the error
    std::u16string description;  // the driver's text
    std::u16string source;       // the driver that reported it
};

// The standard text of a SQLSTATE (of its class where the code itself has
// none); empty for a state outside the standard's classes.
std::u16string SqlStateText(std::u16string_view state);

// The first box of a failed statement ("Error"): each failure on a line of
// its own, "description (SQLSTATE state, error number)".
std::u16string FailureLinesText(const std::vector<DbFailure>& failures);
// The second box of a failed statement ("Pellvane Database Error"): the
// context, the description, then the lines "System Error: " (the SQLSTATE),
// "Description: ", "Number: " (the driver's number), "Source: ", "Error
// message: " (the SQLSTATE's standard text), each ended by ";\r\n", and two
// more line ends. A context is set off from the description by ": ".
std::u16string FailureReportText(const DbFailure& failure, std::u16string_view context);
// The short report after the driver's diagnostics: "Errors: " and the lines
// "\nCode = " (the driver's number), "\nErrorMessage = " (the SQLSTATE and
// its text), "\nSource =  ", "\nDescription =  ".
std::u16string FailureSummaryText(const DbFailure& failure);
// One diagnostic of the driver: "Number = N;SQLSTATE = S;Description = D".
std::u16string DiagnosticText(int32_t number, std::u16string_view state, std::u16string_view description);

// Why a database operation was refused, in the interface's language: the
// texts of the section messages "databases" of the language files, "%"
// marks replaced by the values in order (ANSI code page, as the run's
// other texts). Before the languages are loaded, and where neither has the
// text, the English text built in here.
enum class DbReason : int {
    NotNullUndefined = 0,
    IntegerColumnOverflow,
    TextNoInteger,
    ValueNoNumber,
    UnsignedColumnOverflow,
    TextNoNumber,
    TextNoTime,
    TextNoDate,
    NumberNoTime,
    NumberNoMicroTime,
    ValueNoDate,
    TimeOutsideMySql,
    TimeOutsideDay,
    WholeSecondsOnly,
    SecondDigits,
    BinaryNeedsHex,
    ValueNoText,
    RowNotInserted,
    UnknownKind,
    SpreadsheetNotOdbc,
    WindowsOnlyVariant,
    NoConnectionString,
    NoDriver,
    OdbcMissingBecause,
    ConnectionFailed,
    NoExternalDatabases,
    StoppedConnecting,
    StoppedBeforeAnswer,
    ConnectTimeoutOne,
    ConnectTimeout,
    StatementTimeoutOne,
    StatementTimeout,
    NameNotQuotable,
    TableNotDefinable,
    TableExists,
    NoDiagnostic,
    LinkedNoSettingsNamed,
    LinkedNoSettings,
    ReadOnlyWorkbook,
    NoSheet,
    TextTooLong,
    DateNoText,
    NoCellForm,
    NoSpreadsheetFile,
    TooManyColumns,
    TooManyRows,
    ColumnNeedsName,
    SpreadsheetClosed,
    WorksheetDamaged,
    NoSuchSheet,
    NotExcelWorkbook,
    NotCompoundDocument,
    StreamTooLarge,
    StreamUnreadable,
    NoExcelWorkbook,
    WorkbookEncrypted,
    SheetListDamaged,
    SharedStringsDamaged,
    WorkbookDamaged,
    GlobalsUnfinished,
    WorksheetMissing,
    WorksheetsOverlap,
    WorkbookTooLarge,
    UnnamedEntry,
    Excel95Copy,
    CompoundUnreadable,
    NotComposed,
    NoDefaultFormat,
    FormatsFull,
    ChangedCellBound,
    ErasedCellBound,
    RowsDeletedBound,
    BoundFormulas,
    BoundNames,
    BoundOfSheet,
    BoundMerged,
    BoundHyperlinks,
    BoundComments,
    BoundConditional,
    BoundValidations,
    BoundPageBreaks,
    BoundFilters,
    BoundCharts,
    BoundRecords,
    XlsxSheetUnreadable,
    NotXlsx,
    WorkbookPartUnreadable,
    WorkbookPartDamaged,
    XlsxSharedStringsDamaged,
    NotPackage,
    NoPackageOpen,
    NoPart,
    EndsInName,
    EndsBeforeTableCount,
    NamesPastEnd,
    NamesMismatchTables,
    NamesDamaged,
    NamesMismatchColumns,
    TableFileDamaged,
    TableFileTooLarge,
    DatabaseNoFile,
    DatabaseTooLarge,
    TableNoDatabase,
    RecordEndsInHeader,
    TooManyTableColumns,
    RowsBeyondRecord,
    CellPastRow,
    LinkedNotSaved,
    NoCipherKey,
    DescriptionNotBuilt,
    DescriptionDoctype,
    DescriptionNoRoot,
    ConnectionPasswordUndeciphered,
    AccessPasswordUndeciphered,
    NotRegularFile,
    InvalidDatabaseName,
    TablesNotListed,
    NoValidName,
    NotRegisteredAs,
    NoServerList,
    UnregisteredNotDeleted,
    RegisteredAlready,
    NotRegistered,
    DescriptionUnread,
    NoTableOfName,
    NoColumnNamed,
    NoColumnNumber,
    NeedsColumnName,
    NeedsColumnTypes,
    ListsDiffer,
    NotValidNameQuoted,
    UnknownColumnType,
    CannotOpen,
    CannotRead,
    CannotReadBecause,
    CannotCreate,
    CannotDelete,
    CannotRename,
    TableRunsPastEnd,
    TableNumbered,
    ChangedBothSides,
    DeletedHereChangedThere,
    CreatedBothSides,
    FileChangedElsewhere,
    RowPastRecord,
    RowEndsEarly,
    Excel95NotRead,
    OnlyBiff8,
    EntryDamaged,
    EntryNotWritten,
    FileChangedSinceOpen,
    NoStatements,
    SheetXmlDoctype,
    SheetXmlDamaged,
    PartUnreadable,
    PartOfUnreadable,
    PartNotRead,
    PartDamaged,
    CannotOpenPackage,
    CellBadSharedIndex,
    CellSharedOutOfRange,
    TableExistsIn,
    NotWellFormed,
    PortNoNumber,
    NoDatabase,
    DateWithoutTime,
    DecimalRounded,
    NegativeColumn,
    NoColumnGiven,
    UndefinedInInternal,
    XlsDateOutside,
    XlsLastSecond,
    UnknownColumnModifier,
    RowNamed,
    DeletedRowNamed,
    ColumnValueRefused,
    RowNotWritten,
    RowNotDeleted,
    RowNotThere,
    TableNotEmptied,
    MayBeCarriedOut,
    HeldNotSent,
    HeldDropped,
    HeldEmptying,
    HeldDeletedRows,
    HeldChangedRows,
    HeldAddedRows,
    TableReadAgain,
    RowCarriedOut,
    RowNotCarriedOut,
    StatementEndedUnfinished,
    StatementFinishedLate,
    StatementFateUnknown,
    TransactionRolledBack,
    TransactionRefused,
    HeldDroppedAtEnd,
    NoCurrentRow,
    NoValueGiven,
    SaveStopped,
    RowFateUnknown,
    FateEqualRows,
    FateNotAsked,
    FateNeither,
    FateNothingToFind,
    FateSessionOpen,
    StatementEndedPartly,
    Count
};
std::string DbReasonText(DbReason reason, std::initializer_list<std::string> values = {});
// The English text of a reason as built in (the same as english.xml's).
std::u16string_view DbReasonBuiltIn(DbReason reason);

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
