// How the database layer says what a driver or a server refused, and the
// texts that stand in a table's cells for values that cannot be read.
//
// Every failure a driver reports is said one way, here: the reason in
// words in the interface's language, then the codes the server gave
// ("base table or view not found: Table 'shop.fruit' doesn't exist (server
// code 1146, SQLSTATE 42S02)"). Boxes, the warnings of scripts and the
// messages of the database dialogs all take that text. A failure is shown
// in one box of its own (caption "Tervalon Database Error"), unless the
// thread works for a dialog that says it in its own box
// (FailuresToldByCaller). Every text is made here, without a box, so that
// each can be checked as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "databases/dbvalue.h"

namespace tv::databases {

// One failure as a driver reported it.
struct DbFailure {
    std::u16string state;        // SQLSTATE ("42S02"); empty when there is none
    int32_t number = 0;          // the driver's or the server's own number of the error
    std::u16string description;  // the driver's text
    std::u16string source;       // the driver that reported it
};

// The source of the diagnostics the program makes itself (its time limits):
// their description is the program's own reason, in the interface's
// language already.
inline constexpr char16_t kProgramSource[] = u"Tervalon";

// The failures of diagnostics of any kind that has the fields state,
// number, message and source (the ODBC layer's).
template <class Diagnostic>
std::vector<DbFailure> FailuresOf(const std::vector<Diagnostic>& diagnostics) {
    std::vector<DbFailure> out;
    out.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) out.push_back(DbFailure{d.state, d.number, d.message, d.source});
    return out;
}

// The standard meaning of a SQLSTATE (of its class where the code itself
// has none) in the interface's language, in lower case to stand inside a
// sentence; empty for a state outside the standard's classes.
std::u16string SqlStateText(std::u16string_view state);
// The English meanings as built in, in the order of the section "sqlstates"
// of the language files (the codes, then the classes).
std::vector<std::u16string_view> SqlStateBuiltIns();

// The meaning of a code of MySQL and MariaDB servers (and of their client
// library) in the interface's language, for a code whose SQLSTATE does not
// say what failed ("unknown database" for 1049, which comes as 42000);
// empty for every other code.
std::u16string ServerCodeText(int32_t code);
// The codes and their English meanings as built in, in the order of the
// section "server_codes" of the language files.
std::vector<std::pair<int32_t, std::u16string_view>> ServerCodeBuiltIns();

// A failure as the program says it, in the interface's language: the
// meaning of its SQLSTATE (of its server code where a MySQL or MariaDB
// server's code says what failed and the state does not), ": " and the
// driver's description, then the
// codes in parentheses ("server code N", "SQLSTATE S", those it has). The
// program's own diagnostics (source kProgramSource) are its description
// alone. A failure without a description says the meaning of its state, or
// that the driver gave no diagnostic.
std::u16string FailureText(const DbFailure& failure);
// Several failures, one a line; a failure that repeats the one before it is
// said once. Empty for none.
std::u16string FailureText(const std::vector<DbFailure>& failures);

// The caption of a failure's box in the interface's language.
std::u16string FailureCaption();
// Shows the failures in one box (FailureText, first letter in capitals,
// error icon) through the message-box service, unless the calling thread
// is within a FailuresToldByCaller scope; no failures at all are said as a
// failure without a diagnostic.
void ShowFailureBox(const std::vector<DbFailure>& failures);

// While one lives, the failures the database layer meets on this thread are
// not shown in boxes of their own: the dialog that waits for the work says
// them, with what failed, in its own box (from the reasons the operations
// return). The work a database dialog runs off the window thread runs in
// one (serverwait.h).
class FailuresToldByCaller {
public:
    FailuresToldByCaller();
    ~FailuresToldByCaller();
    FailuresToldByCaller(const FailuresToldByCaller&) = delete;
    FailuresToldByCaller& operator=(const FailuresToldByCaller&) = delete;
};
// False within a FailuresToldByCaller scope of the calling thread.
bool FailureBoxesShown();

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
    FailureCaption,
    ServerCode,
    NotTableFileName,
    XlsNextSecond,
    TransactionRolledBackByServer,
    TransactionRefusedByServer,
    RowStoredOtherwise,
    ColumnStoredAs,
    RowStoredUnfound,
    RowFateUnknownAtStop,
    XlsTimeMoved,
    RowStoredNotKnown,
    Count
};
std::string DbReasonText(DbReason reason, std::initializer_list<std::string> values = {});
// The English text of a reason as built in (the same as english.xml's).
std::u16string_view DbReasonBuiltIn(DbReason reason);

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
