// The run's error and warning collector.
//
// CalcErrorList keeps what goes wrong while a script is loaded and run:
// errors (wrong argument counts, formulas that do not load, statements the
// interpreter cannot read) and warnings (precision cuts of the arithmetic
// kernels). The formula loader and the interpreter add errors; the kernels
// and numeric values add theirs through this collector's sinks, which the
// evaluation environment binds to its thread (and the program's run's
// collector installs for the whole process). Every evaluation environment
// has one: the program's runs share the program's, every other environment
// has its own.
// At the end of a run the main dialog prints both lists into the report.
// Every text comes from window "errmsg" of the language files, by index.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "digits/extremnumber.h"
#include "digits/kernelhooks.h"
#include "funclib/clcoverflowerror.h"  // the machine-integer overflow exception of a run
#include "settings/langwindow.h"

// The included file a record was found in (records of the main script
// have none): its full path, to open it at the line, and the name the
// report gives it (the path from the main script's folder when it lies
// there). A file shares one with all its records, which keep it after the
// script itself is released.
struct ErrorSource : std::enable_shared_from_this<ErrorSource> {
    ErrorSource(std::string fullPath, std::string shownName)
        : path(std::move(fullPath)), shown(std::move(shownName)) {}
    std::string path;
    std::string shown;
    // The source of an included file at path, named from the main script's
    // folder (ending with its separator) when it lies below it.
    static std::shared_ptr<ErrorSource> Make(const std::string& path, const std::string& scriptFolder);
};

// One error or one warning of a run.
struct WarningItem {
    int32_t code = 0;
    std::optional<std::string> name;      // a function name
    int32_t line = 0;                     // the script line, counted from 0
    std::unique_ptr<ExtremNumber> value;  // warnings only
    int32_t operationNumber = 0;          // warnings only
    std::optional<std::string> text;      // errors; warnings of numeric values
    int32_t number = 0;                   // errors only (code 13: the argument count)
    std::shared_ptr<const ErrorSource> source;  // null: the main script
    // Warnings only: how many more times the same warning came at the same
    // line (one record stands for all of them).
    uint64_t repeats = 0;
};

class CalcErrorList {
public:
    // Receives one finished report line (ANSI code page), e.g. the main
    // dialog's AppendOutputText.
    using ReportWriter = std::function<void(const std::string&)>;

    // Error codes and their text indexes.
    static constexpr int32_t kErrorNotFunction = 1;
    static constexpr int32_t kErrorBrackets = 2;
    static constexpr int32_t kErrorStatement = 3;
    static constexpr int32_t kErrorPowerTooLarge = 4;
    static constexpr int32_t kErrorNonAscii = 10;
    static constexpr int32_t kErrorArgumentCount = 13;
    // Run errors of an evaluation (overflow, a digit not below its base).
    static constexpr int32_t kErrorOverflow = 11;
    static constexpr int32_t kErrorDigit = 12;
    // Errors of the script text, of nesting and of includes. Their texts
    // hold one "%", replaced by the record's own text (the statement, the
    // word, the file or the limit concerned).
    static constexpr int32_t kErrorStringOpen = 16;
    static constexpr int32_t kErrorCommentOpen = 17;
    static constexpr int32_t kErrorMissingSemicolon = 18;
    static constexpr int32_t kErrorMissingBrace = 19;
    static constexpr int32_t kErrorExtraBrace = 20;
    static constexpr int32_t kErrorUnexpected = 21;
    static constexpr int32_t kErrorDoWithoutWhile = 22;
    static constexpr int32_t kErrorFunctionNoBody = 23;
    static constexpr int32_t kErrorMissingOperand = 24;
    static constexpr int32_t kErrorBadNumber = 25;
    static constexpr int32_t kErrorKeywordStatement = 26;
    static constexpr int32_t kErrorNesting = 27;
    static constexpr int32_t kErrorCallsNesting = 28;
    static constexpr int32_t kErrorIncludeCycle = 29;
    static constexpr int32_t kErrorIncludeNesting = 30;
    static constexpr int32_t kErrorIncludeUnreadable = 31;
    static constexpr int32_t kErrorMemoryLimit = 32;
    static constexpr int32_t kErrorIncludeName = 33;
    static constexpr int32_t kErrorElseWithoutIf = 34;
    static constexpr int32_t kErrorBlockEmpty = 35;
    static constexpr int32_t kLastTextCode = 35;
    // Warnings of the file built-ins: code kWarningFile, the record's text
    // made from one of the texts kTextFile... ("%" the file, "%" the reason).
    static constexpr int32_t kWarningFile = 2;
    static constexpr int32_t kTextFileOpen = 47;
    static constexpr int32_t kTextFileRead = 48;
    static constexpr int32_t kTextFileWrite = 49;
    static constexpr int32_t kTextFileFlush = 50;
    static constexpr int32_t kTextFileNone = 51;
    // A built-in that no library of this program carries out (the window
    // and graph built-ins of a run without windows): code
    // kWarningUnavailable with the text kTextNeedsWindows or kTextNotAvailable.
    static constexpr int32_t kWarningUnavailable = 3;
    static constexpr int32_t kTextNeedsWindows = 52;
    static constexpr int32_t kTextNotAvailable = 53;
    // setmatrixsize refused a size: code kWarningMatrixSize with the text
    // kTextMatrixSizeRefused ("%" the size, "%" the reason).
    static constexpr int32_t kWarningMatrixSize = 4;
    static constexpr int32_t kTextMatrixSizeRefused = 59;
    // An assignment to a name that stands for a constant (pi, e, a named
    // colour): code kWarningConstant with the text kTextConstantAssigned
    // ("%" the name); the name keeps its value.
    static constexpr int32_t kWarningConstant = 5;
    static constexpr int32_t kTextConstantAssigned = 70;
    // drawgraph drew nothing: code kWarningDrawGraph with one of the texts
    // kTextDrawGraph...: the variable does not exist ("%" its name), holds
    // no formula ("%" its name, "%" the name again), the text holds no
    // formula ("%" the text, "%" the loader's reason), the curve's variable
    // name or colour is missing, the formula reads a name a curve does not
    // know ("%" the formula, "%" the name, "%" the curve's variable twice,
    // "%" the name again), or the first argument is a value that is no
    // formula ("%" the value).
    static constexpr int32_t kWarningDrawGraph = 6;
    static constexpr int32_t kTextDrawGraphNoVariable = 71;
    static constexpr int32_t kTextDrawGraphNoFormula = 72;
    static constexpr int32_t kTextDrawGraphBadText = 73;
    static constexpr int32_t kTextDrawGraphArguments = 74;
    static constexpr int32_t kTextDrawGraphUnknownName = 120;
    static constexpr int32_t kTextDrawGraphNotFormula = 121;
    // calcvalues computed nothing for its step: code kWarningCalcValuesStep
    // with the text kTextCalcValuesStep ("%" the step, "%" the reason): a
    // step of 0, a step that leads away from the end of the range ("%" from,
    // "%" to), more points than a coordinate array holds ("%" the points,
    // "%" the most).
    static constexpr int32_t kWarningCalcValuesStep = 7;
    static constexpr int32_t kTextCalcValuesStep = 126;
    static constexpr int32_t kTextCalcValuesStepZero = 127;
    static constexpr int32_t kTextCalcValuesStepAway = 128;
    static constexpr int32_t kTextCalcValuesTooManyPoints = 129;
    // A text that was to leave the run as a name or a statement, or to name
    // a formula's variable, holds a zero byte (formula/outwardtexts.h): code
    // kWarningZeroByte with the text kTextZeroByteRefused ("%" what it was
    // to be, one of the texts from kTextZeroByteFirstUse on in the order of
    // OutwardUse; "%" the text as a script writes it).
    static constexpr int32_t kWarningZeroByte = 8;
    static constexpr int32_t kTextZeroByteRefused = 141;
    static constexpr int32_t kTextZeroByteFirstUse = 142;
    // Its reasons: a negative size; too many cells ("%" the cells asked
    // for, "%" the most a matrix may hold).
    static constexpr int32_t kTextMatrixSizeNegative = 107;
    static constexpr int32_t kTextMatrixTooManyCells = 108;
    // ... a size that is no number (a text, a matrix), or a number with a
    // fraction.
    static constexpr int32_t kTextMatrixSizeNotNumber = 124;
    static constexpr int32_t kTextMatrixSizeNotWhole = 125;
    // Boxes of a run: the caption of an evaluation that failed inside (its
    // text is the failure's own); a run ended by an overflow or by another
    // failure, and that box's caption.
    static constexpr int32_t kTextFailureCaption = 109;
    static constexpr int32_t kTextRunOverflow = 110;
    static constexpr int32_t kTextRunFailed = 111;
    static constexpr int32_t kTextRunFailedCaption = 112;
    // A file to read that is no regular file ("%" the path).
    static constexpr int32_t kTextNotRegularFile = 113;
    // The words after a warning that came more than once at its line ("%"
    // how many more times).
    static constexpr int32_t kTextWarningRepeated = 131;
    // A run keeps its first warnings up to kMaxWarningBytes of records
    // (however it ends); the ones after them are counted by one record, the
    // last, of code kWarningsNotKept with the text kTextWarningsNotKept ("%"
    // how many, "%" the megabytes kept). Warnings of a run that ran out of
    // memory which the report could not keep are counted the same way by a
    // record of code kWarningDropped with the text kTextWarningsDropped
    // ("%" how many). Such a record stands for 1 + repeats warnings.
    static constexpr uint64_t kMaxWarningBytes = uint64_t{16} << 20;
    static constexpr int32_t kWarningDropped = 80;
    static constexpr int32_t kTextWarningsDropped = 133;
    static constexpr int32_t kWarningsNotKept = 81;
    static constexpr int32_t kTextWarningsNotKept = 137;
    // Errors of array and matrix cells (reading or storing): the record's
    // text is the element as the run saw it ("m[2][-1]"), put into the "%"
    // of the code's text.
    static constexpr int32_t kErrorIndexValue = 36;      // no whole number of 0 or more
    static constexpr int32_t kErrorIndexCount = 37;      // not one index per dimension
    static constexpr int32_t kErrorIndexNoArray = 38;    // the variable holds no array or matrix
    static constexpr int32_t kErrorIndexTooLarge = 39;   // beyond the largest matrix
    static constexpr int32_t kFirstIndexErrorCode = kErrorIndexValue;
    static constexpr int32_t kLastIndexErrorCode = kErrorIndexTooLarge;
    static constexpr int32_t kFirstIndexErrorText = 60;
    // Warnings of reads that end early (code kWarningFile): a zero byte in
    // the file ("%" the file, "%" the bytes read before it), a FIFO opened
    // for reading ("%" the file), and a FIFO without writer ("%" the file).
    static constexpr int32_t kTextFileZeroByte = 64;
    static constexpr int32_t kTextFileFifo = 65;
    static constexpr int32_t kTextFileFifoEmpty = 66;
    // The run ended because memory could not be had (the statement's line;
    // the run's memory was given back before it was reported).
    static constexpr int32_t kErrorOutOfMemory = 40;
    static constexpr int32_t kTextOutOfMemory = 69;
    // A script file in UTF-16 or UTF-32 ("%" its encoding, "UTF-16LE"):
    // read as UTF-8 its zero bytes would end it at its first character.
    static constexpr int32_t kErrorWideText = 41;
    static constexpr int32_t kTextWideText = 123;
    // The stack of the evaluating thread ended an evaluation before the
    // limit of nested calls did ("%" the stack's size in MiB): the
    // evaluation gives no value and the run stops there.
    static constexpr int32_t kErrorStackFull = 42;
    static constexpr int32_t kTextStackFull = 139;
    // A call of a name that is neither a built-in nor a script function,
    // when the name is known ("%" the name); without it the code's own
    // text (index 2).
    static constexpr int32_t kTextNotFunctionNamed = 122;
    // The words that follow a line number of an included file ("of %", the
    // file's shown name), so that a line never seems to be the main
    // script's.
    static constexpr int32_t kTextLineOfFile = 68;
    // Issues of numeric values have codes from here on (no code text: the
    // record holds the issue's own text, IssueText of numbers/numberissues.h,
    // which follows the texts above in the same window).
    static constexpr int32_t kNumberIssueBase = 100;

    CalcErrorList();
    ~CalcErrorList();
    CalcErrorList(const CalcErrorList&) = delete;
    CalcErrorList& operator=(const CalcErrorList&) = delete;

    // Uses the given languages instead of the application's (tests).
    void SetLanguages(const class CLanguageItem* current, const class CLanguageItem* defaultLanguage);
    // Loads window "errmsg" of part "messages" (current and default language).
    bool LoadTexts();

    void SetReportWriter(ReportWriter writer);

    void AddError(int32_t code, const char* name, int32_t line, std::optional<std::string> text, int32_t number);
    // value: taken over (may be null).
    // text: a description of its own (warnings of numeric values, whose
    // codes have no text in the language files).
    // A warning equal to one recorded before (the same code, name, text,
    // operation number and value, at the same line of the same file) adds
    // no record: that record counts it, so a warning given in a loop takes
    // the memory of one however often it comes. A new warning that would
    // take the records past kMaxWarningBytes, and every new one after it,
    // is only counted (kWarningsNotKept). While SetQuietAfterError is on, no
    // warning is recorded once the collector holds an error or while the
    // evaluation is being stopped (NumberStopRequested).
    void AddWarning(int32_t code, const char* name, int32_t line, ExtremNumber* value, int32_t operationNumber,
                    std::optional<std::string> text = std::nullopt);
    // A warning that tells what a built-in did outside the run (the rows a
    // database holds after a save that a stop cut short): recorded even in
    // the quiet after an error or a stop, since nothing else tells the
    // script what is stored.
    void AddOutcomeWarning(int32_t code, const char* name, int32_t line, std::string text);
    void ClearErrors();
    void ClearWarnings();
    // On while a script runs (off otherwise, and for the run's end): a run
    // ends at its error or its stop, and a warning that comes after it (the
    // rest of the statement, a built-in given the value that failed or was
    // cut short, the pool's other points) speaks of what the error or the
    // stop left broken, not of the script.
    void SetQuietAfterError(bool on) { quietAfterError_.store(on, std::memory_order_relaxed); }
    // The records, and the files they name, made again in the memory the
    // caller allocates in now (the run's failure path: the runtime heap), so
    // that none of them keeps the run's heap mapped; the warnings that cannot
    // be had so are dropped, with a warning that says how many, and an error
    // stays as it was.
    void MoveRecords();

    int32_t ErrorCount() const { return errorCount_.load(std::memory_order_acquire); }
    // Errors reported at once and not recorded (ReportError: formulas that
    // do not load while a script is read) since the last ClearErrors; they
    // are in the report already, but a run that ended on one has failed.
    int32_t ReportedErrorCount() const { return reportedCount_.load(std::memory_order_acquire); }
    // The warning records: a warning that came again at its line is one.
    size_t WarningCount() const;
    // How many warnings a record that counts others stands for (the
    // warnings given beyond those kept, or dropped for lack of memory); 0
    // while every warning is kept.
    uint64_t UnkeptWarningCount() const;

    // The text of error / warning index; empty when there is no such record
    // (or, for a warning, its code has no text).
    // Line numbers in these texts count from 1, as the editor's gutter
    // shows them; the records keep the parser's line, from 0.
    std::string FormatError(size_t index) const;
    std::string FormatWarning(size_t index) const;
    // The reason of error index alone, without the words about its line
    // (the calculator pane, where there is no script line).
    std::string ErrorReason(size_t index) const;
    // The reason of an error code not recorded (a formula that does not
    // load); detail replaces the "%" of the texts of codes 16 and above.
    std::string CodeReason(int32_t code, const std::optional<std::string>& detail = std::nullopt) const;
    // One report line per record.
    void PrintErrors() const;
    void PrintWarnings() const;
    // Formats one error and reports it at once without recording it;
    // detail replaces the "%" of the texts of codes 16 and above.
    bool ReportError(int32_t code, int32_t line, const int32_t* number = nullptr,
                     const std::optional<std::string>& detail = std::nullopt);
    // Text index with its "%" marks replaced in order by the values; a
    // warning text of the file built-ins, for example.
    std::string FormatText(int32_t index, const std::vector<std::string>& values) const;

    // A text of window "errmsg" in the ANSI code page ("EMPTY" when missing).
    std::string Text(int32_t index) const;

    // This collector as the arithmetic kernels' report sink and the numeric
    // values' issue sink: what an evaluation environment binds to its
    // thread (formula/evalenvironment.h).
    tv::digits::KernelReportSink* KernelSink();
    class NumberIssueSink* IssueSink();
    // The collector the numeric values of the calling thread report to (the
    // one bound to it, else the process-wide one); null when that is no
    // collector. For code reached through the value classes' hooks, which
    // carry no environment.
    static CalcErrorList* OfCallingThread();
    // Makes this collector the process-wide sinks (the program's run, whose
    // pool threads report there); Disconnect (and the destructor) undo it.
    void ConnectHooks();
    void DisconnectHooks();

    // Line of the formula being evaluated, used for issues of numeric
    // values (which know no line of their own).
    void SetCurrentLine(int32_t line) { currentLine_.store(line, std::memory_order_relaxed); }
    int32_t CurrentLine() const { return currentLine_.load(std::memory_order_relaxed); }
    // The included file being read or run (null: the main script). Every
    // record added and every line reported names it; it must live while
    // it is current (the parser and the interpreter set it and put the
    // one before back, see SourceScope).
    void SetCurrentSource(const ErrorSource* source) { currentSource_.store(source, std::memory_order_relaxed); }
    const ErrorSource* CurrentSource() const { return currentSource_.load(std::memory_order_relaxed); }
    // Sets the current source (when given) and puts the source and line
    // that were current back when it ends: a call or an include that
    // returns leaves its caller's file and line current again.
    class SourceScope {
    public:
        explicit SourceScope(CalcErrorList& errors)
            : errors_(errors), source_(errors.CurrentSource()), line_(errors.CurrentLine()) {}
        SourceScope(CalcErrorList& errors, const ErrorSource* source) : SourceScope(errors) {
            errors.SetCurrentSource(source);
        }
        ~SourceScope() {
            errors_.SetCurrentSource(source_);
            errors_.SetCurrentLine(line_);
        }
        SourceScope(const SourceScope&) = delete;
        SourceScope& operator=(const SourceScope&) = delete;

    private:
        CalcErrorList& errors_;
        const ErrorSource* source_;
        int32_t line_;
    };
    // The included files that records or reported lines of this run named,
    // in the order they were first named.
    std::vector<std::shared_ptr<const ErrorSource>> NamedSources() const;

    // Snapshot of the records (tests and the report).
    struct RecordView {
        int32_t code, line, operationNumber, number;
        std::optional<std::string> name, text;
        bool hasValue;
        std::optional<std::string> file;  // full path of an included file
        uint64_t repeats = 0;             // warnings: how many more times it came
    };
    std::vector<RecordView> Errors() const;
    std::vector<RecordView> Warnings() const;

private:
    // A warning's record; evenWhenQuiet: recorded in the quiet after an
    // error or a stop too (AddOutcomeWarning).
    void RecordWarning(int32_t code, const char* name, int32_t line, std::unique_ptr<ExtremNumber> value,
                       int32_t operationNumber, std::optional<std::string> text, bool evenWhenQuiet);
    // The text of an error code; withDetail: the record names what it is about.
    std::string CodeText(int32_t code, bool withDetail = false) const;
    std::string ErrorText(const WarningItem& item) const;
    std::string ErrorReason(const WarningItem& item) const;
    std::string WarningText(const WarningItem& item) const;
    // The line number as the report shows it, with the words naming an
    // included file after it.
    std::string LinePhrase(int32_t line, const ErrorSource* source) const;
    // The current source for a new record, noted among the named ones
    // (mutex_ held).
    std::shared_ptr<const ErrorSource> TakeCurrentSource();
    void Write(const std::string& line) const;

    class Hooks;

    LangWindow texts_;
    std::atomic<int32_t> errorCount_{0};
    std::atomic<bool> quietAfterError_{false};
    std::atomic<int32_t> reportedCount_{0};
    std::vector<std::unique_ptr<WarningItem>> warnings_;
    // What the warning records take (RecordBytes), and the record that
    // counts the warnings not kept (the last one; null while all are kept).
    uint64_t warningBytes_ = 0;
    WarningItem* notKept_ = nullptr;
    // The warnings by the hash of what makes two of them the same (see
    // AddWarning), to find the record a repeated one adds to.
    std::unordered_multimap<size_t, size_t> warningIndex_;
    std::vector<std::unique_ptr<WarningItem>> errors_;
    mutable std::mutex mutex_;
    ReportWriter writer_;
    std::atomic<int32_t> currentLine_{0};
    std::atomic<const ErrorSource*> currentSource_{nullptr};
    std::vector<std::shared_ptr<const ErrorSource>> namedSources_;
    std::unique_ptr<Hooks> hooks_;
};
