// Run issues raised by numeric values: what the arithmetic of numbers
// reports to the run's error and warning collector.
//
// The arithmetic never shows boxes and never ends a run by itself: an
// operation that has no fallback, divides an integer by zero or fails
// inside records an issue here and gives a defined result. The script
// engine installs a sink that turns issues into its run's warnings and
// errors; without a sink, issues are counted and dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class NumberIssueCode : int32_t {
    NoFallback = 1,       // overflow with the fallback option set to "none": the result is zero
    DivisionByZero = 2,   // integer division or remainder by zero
    OperationFailed = 3,  // an unexpected failure inside an operation
    NoNumber = 4,         // a kernel gave no number; the result is zero
    Domain = 5,           // an argument outside the function's domain: no number
    SizeLimit = 6,        // the result would pass the size limit of a number: no number
    Overflow = 7,         // a value too large for any number: no number
};

// What an issue says: the index of its text in the section messages
// "errmsg" of the language files, after the collector's own texts. The
// collector of the run puts the text, in the interface's language, into the
// warning or error it records.
enum class IssueText : int32_t {
    OperationNoNumber = 75,      // an operation of numeric values gave no number
    FractionNoNumber,            // a fraction operation gave no number
    RemainderByZero,             // integer remainder by zero
    FractionOverflowNoFallback,  // a fraction overflowed, the fallback option is "none"
    OverflowNoFallback,          // a value overflowed, the fallback option is "none"
    OperationFailed,             // an unexpected failure inside an operation
    FractionUnchanged,           // ++ or -- left an extended fraction as it was
    FractionDivisionByZero,      // a fraction divided by zero
    AssignmentFailed,            // an assignment could not be made
    TextToObject,                // += of a text to an object
    ZeroNegativePower,           // 0 to a negative power
    ExtremeNoNumber,             // an extreme-number kernel gave no number
    NumberTextOverflow,          // a number text whose exponent no number holds
    NumberTextRefused,           // a number text the extreme number refused
    ValueWithoutNumber,          // extnumber of a value without a number
    DivisionByZeroEmpty,         // an operator divided by zero: empty result
    OperatorNotApplicable,       // an operator that does not apply to its operands
    LogarithmDomain,             // a logarithm of a number not above zero
    TextExponentTooLarge,        // toextnumber: the exponent is too large
    TextTooManyDigits,           // toextnumber: too many digits
    TextNotNumber,               // toextnumber: no number at all
    TextLeadingNumber,           // toextnumber: a number only up to a character
    ArgumentAtLeastOne,          // arccosh
    ArgumentInsideOne,           // arctanh
    ArgumentOutsideOne,          // arccotanh
    ArgumentAboveZeroAtMostOne,  // arcsech
    ArgumentNotZero,             // arccosech
    ArgumentOutsideDomain,       // any other function's domain
    NegativeNoRealValue,         // a root or fractional power of a negative number
    SizeLimit,                   // a result beyond the size limit of a number
    LcmDomain,                   // noc of numbers that are not whole and above zero
    NoValueAtZero,               // cotanh or cosech at zero
    // Later texts follow those of the collector that came after the above.
    CircularInsideOne = 114,     // arcsin, arccos
    CircularOutsideOne,          // arcsec, arccosec
    FactorialDomain,             // the factorial of a negative number
    TimeDigitsRounded,           // a date-time's seconds ("%") rounded to a double
    FractionTooManyPlaces = 119, // a value with more decimal places (%) than a fraction holds (%); 118 is a database text
    PermanentTooLarge = 134,     // perm of a matrix (% rows, % columns, 2^% column sets) too large to compute
    SeriesNoDigit,               // a series of % terms that does not fix the value to one place after the point
    AnglePiDigits,               // an angle that needs % digits of pi, more than the % held
    PermanentBeyond128Bits = 140,  // perm of a matrix (% rows, % columns) of whole numbers whose walk leaves 128 bits
};
// The last of them (the language files hold a text for each up to here).
inline constexpr IssueText kLastIssueText = IssueText::PermanentBeyond128Bits;

struct NumberIssue {
    bool isError = false;  // false: a warning
    NumberIssueCode code = NumberIssueCode::NoFallback;
    std::string operation;  // "+", "-", "*", "/", "%", "^", "log", or a routine name
    IssueText text = IssueText::OperationFailed;
    std::vector<std::string> values;  // what the text's "%" marks stand for, in order
};

class NumberIssueSink {
public:
    virtual ~NumberIssueSink() = default;
    // Called on the thread that computes; must be thread-safe.
    virtual void Report(const NumberIssue& issue) = 0;
};

// Keeps every issue (for tests and headless runs).
class RecordingNumberIssueSink : public NumberIssueSink {
public:
    void Report(const NumberIssue& issue) override;
    std::vector<NumberIssue> Issues() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<NumberIssue> issues_;
};

// The installed sink (nullptr: none). The installer keeps it alive. A sink
// bound to the calling thread (an evaluation's collector) takes the thread's
// issues instead; binding returns what was bound (null: none).
void SetNumberIssueSink(NumberIssueSink* sink);
NumberIssueSink* GetNumberIssueSink();
NumberIssueSink* BindThreadNumberIssueSink(NumberIssueSink* sink);
// The sink the calling thread's issues go to (bound, else installed).
NumberIssueSink* NumberIssueSinkInForce();
// Nothing is reported while the evaluation is being stopped
// (NumberStopRequested): an issue then is the stop's own doing.
void ReportNumberIssue(bool isError, NumberIssueCode code, std::string operation, IssueText text,
                       std::vector<std::string> values = {});
// Issues reported while no sink was installed.
uint64_t DroppedNumberIssueCount();

// The stop flag of the evaluation as numeric values see it (the thread's
// own, which an evaluation environment binds, else the process's): while
// it is set, assignments change nothing, arithmetic returns its left
// operand, and comparisons give false. The engine installs the process's
// flag; nullptr: never set.
void SetNumberStopFlag(const std::atomic<bool>* flag);
// The flags NumberStopRequested reads (set through the calls around it).
extern std::atomic<const std::atomic<bool>*> g_numberStopFlag;
extern constinit thread_local const std::atomic<bool>* t_numberStopFlag;
// (Inline: every operator of the numeric values and of a script asks.)
inline bool NumberStopRequested() {
    const std::atomic<bool>* flag = t_numberStopFlag ? t_numberStopFlag : g_numberStopFlag.load();
    return flag && flag->load(std::memory_order_relaxed);
}
// A stop flag of the calling thread's own, in place of the engine's (an
// evaluation beside the script run); null: the engine's again. Returns the
// thread's previous one.
const std::atomic<bool>* SetThreadNumberStopFlag(const std::atomic<bool>* flag);

// Trace lines of numeric values ("XNumber: CalculateNumber: init" ...). They
// are written only while the option OutputErrors is on and a writer is
// installed (the trace log's AddLine; nullptr: none).
using NumberTraceWriter = void (*)(const char* line);
void SetNumberTraceWriter(NumberTraceWriter writer);
void NumberTrace(const char* line);
