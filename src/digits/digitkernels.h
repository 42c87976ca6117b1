// The arithmetic kernels of extreme numbers, gathered in one object with
// the option copies they read, the calculation pool they spread work over,
// the thread-level contexts they report progress to and the private heap
// of a run.
//
// The function library's object derives from this class (class XFuncLib :
// public DigitKernels, funclib/xfunclib.h), so XFuncLib::Summation and the
// other kernel names are members of the library object; the floors below
// the function library reach the same object as a DigitKernels through
// g_pDigitKernels.
//
// Where each kernel lives: summation.cpp, subtraction.cpp,
// multiplication.cpp, division.cpp (Divide, Mod), powers.cpp (Exponent and
// the split power), repeat.cpp (RepeatOperation), roots.cpp (Radical),
// rootdigits.cpp (toRadical), logarithm.cpp (Logarifm), kernelpool.cpp
// (the pool), digitkernels.cpp (the rest of this class).
//
// Every kernel returns a new number owned by the caller, or null on a stop
// request and where its comment says so; the operands are never changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "digits/digitsettings.h"
#include "digits/extremnumber.h"

class CXAllocator;
class LangWindow;
class ThreadLevelsContext;
class ThreadPoolRegistry;
struct PoolThreadArgs;
struct RootDigitTask;
struct LogDigitTask;
struct DigitKernelsState;
namespace tv::digits::exact {
struct ExactValue;
}
namespace tv::digits {
// The short decimal division writes its digits by the SSE2 path even where
// the processor has SSE4.1 (false: the processor decides again); tests
// check both paths.
void ForceShortDivisionSse2ForTest(bool force);
}  // namespace tv::digits

class DigitKernels {
public:
    DigitKernels();
    ~DigitKernels();
    DigitKernels(const DigitKernels&) = delete;
    DigitKernels& operator=(const DigitKernels&) = delete;

    // ---- normalisation -------------------------------------------------------
    // Strips high-order zero integer digits and low-order zero fraction
    // digits in place. False only when the keep-digits flag stopped it.
    static bool DelNulls(ExtremNumber* x);
    // Zero digits directly after the point of a number without integer
    // digits; 0 when it has integer digits or no fraction.
    static int32_t CountFractionLeadingZeros(const ExtremNumber* x);

    // ---- addition, subtraction, multiplication, division --------------------
    // Flags of Summation.
    static constexpr int32_t kSumQuiet = 1;       // no level texts
    static constexpr int32_t kSumKeepLonger = 2;  // cut to the longer operand's fraction count
    static constexpr int32_t kSumNoCut = 4;       // no final cut, no warning
    // Flags of Multiplication.
    static constexpr int32_t kMulNoCut = 4;  // no cut (of any shape), no warning
    // Result kinds of Divide.
    static constexpr int32_t kDivQuotient = 0;         // quotient with fraction digits
    static constexpr int32_t kDivRemainder = 1;        // remainder of the integer division
    static constexpr int32_t kDivIntAndRemainder = 2;  // integer quotient, remainder through the out-parameter
    static constexpr int32_t kDivInteger = 3;          // integer quotient

    // a + b. Null when the digit types differ or on a stop request.
    ExtremNumber* Summation(const ExtremNumber* a, const ExtremNumber* b, int32_t flags = 0);
    // a + b as Summation gives it, written into a's own record and digit
    // arrays where the sum's digits lie where a's do: a itself is returned
    // then, holding the sum. Otherwise a new number (a unchanged), or null
    // as Summation (a unchanged). b may be a.
    ExtremNumber* SummationInPlace(ExtremNumber* a, const ExtremNumber* b);
    // Whether SummationInPlace(a, b) is sure to write the sum into a, with
    // no warning (a conservative test of the operands alone: positive,
    // normalised, without exponents, b no longer than a, no carry out of
    // a's leading digit); a stop request can still end it with no number.
    static bool SumStaysInPlace(const ExtremNumber* a, const ExtremNumber* b);
    // a - b. Null when the digit types differ or on a stop request.
    ExtremNumber* Subtraction(const ExtremNumber* a, const ExtremNumber* b);
    // a * b. Null when the digit types differ or on a stop request.
    ExtremNumber* Multiplication(const ExtremNumber* a, const ExtremNumber* b, int32_t flags = 0);
    // a / b by result kind (see the constants above); digits 0 means the
    // DivExact copy. Null for a zero divisor (an error is recorded), for
    // different digit types and on a stop request. Kind 2 hands a new
    // remainder to *remainder when that is given.
    ExtremNumber* Divide(const ExtremNumber* a, const ExtremNumber* b, int32_t digits, uint16_t modeWord, int32_t kind,
                         ExtremNumber** remainder = nullptr);
    // Remainder of the integer division of a by b (sign of a).
    ExtremNumber* Mod(const ExtremNumber* a, const ExtremNumber* b, uint16_t modeWord = 0);

    // ---- powers --------------------------------------------------------------
    // Flags of Exponent and RepeatOperation: no trimming to DelMoreStep.
    static constexpr int32_t kPowNoCut = 4;
    // Flags of Logarifm: no cut to LogExact; the base stands for e itself
    // (the natural logarithm, as exact as the digits asked, whatever digits
    // the base holds).
    static constexpr int32_t kLogNoCut = 4;
    static constexpr int32_t kLogNatural = 8;

    // a^b. Null on a stop request, for different digit types, for a negative
    // base with a non-integer exponent, and for a power beyond the digit
    // bound of a number. mode and record are the power mode and history
    // record of the digit searches (passed on, not needed for the digits).
    ExtremNumber* Exponent(const ExtremNumber* a, const ExtremNumber* b, int16_t mode = 0,
                           PoolThreadArgs* record = nullptr, int32_t flags = 0);
    // a^b by the base-100 digits of b; null when the shortcut does not apply
    // (quick power not allowed, b <= 100, or too many trailing zeros in b).
    ExtremNumber* QuickExponent(const ExtremNumber* a, const ExtremNumber* b, int32_t flags = 0);
    // a^b for one part of a split power (a pool step). Null on a stop request.
    ExtremNumber* FinishExponent(const ExtremNumber* a, const ExtremNumber* b);
    // base^count as count multiplications of one by the base would give it,
    // with the fraction digits the multiplication and power cuts keep: the
    // true power truncated once to those digits. Null on a stop.
    ExtremNumber* RepeatOperation(const ExtremNumber* base, const ExtremNumber* count, int32_t flags);
    // The fraction digits a power of a number with fraction digits keeps
    // under the cut options (-1: no cut, the exact power).
    int64_t PowerCutDigits(int32_t flags) const;
    // e^y truncated to `digits` fraction digits (e itself, not a stored
    // approximation). Null on a stop request or beyond the digit bound.
    ExtremNumber* NaturalPower(const ExtremNumber* y, int32_t digits);
    // n! / (k1! k2! ...); the binomial coefficient for {k, n - k}.
    ExtremNumber* MultinomialCoefficient(const std::vector<ExtremNumber*>& k, const ExtremNumber* n);

    // The split power (the seam of the calculation pool). The exponent parts
    // of a power of b spread over `threads` threads: they add up to b for
    // every thread count. New numbers owned by the caller.
    std::vector<ExtremNumber*> SplitPowerExponent(const ExtremNumber* b, int32_t threads);
    // The product of a^part over the parts: each part by PowerPart, the
    // partial powers multiplied pairwise in a fixed order. The parts and the
    // products run on reserved pool threads when the pool is on for powers
    // and has idle threads, else one after another; the digits are the same
    // either way. Null on a stop request.
    ExtremNumber* RunPowerParts(const ExtremNumber* a, const std::vector<ExtremNumber*>& parts);
    // One part of a split power: QuickExponent when the quick options ask
    // for it inside the pool and it applies, else FinishExponent.
    ExtremNumber* PowerPart(const ExtremNumber* a, const ExtremNumber* part);
    // a^b with the threads sharing b by its base-100 digits: the digit
    // powers on the pool, then combined by raising to the 100th power and
    // multiplying, most significant digit first. Null on a stop request.
    ExtremNumber* QuickSplitPower(const ExtremNumber* a, const ExtremNumber* b);

    // ---- roots -----------------------------------------------------------------
    // The index-th root of x truncated to `digits` fraction digits (0: the
    // RadExact copy, or the operands' own root digits). A negative index
    // gives the reciprocal; a negative radicand the negative root for an odd
    // index and no number for an even one. Null on a stop request.
    ExtremNumber* Radical(const ExtremNumber* x, const ExtremNumber* index, int32_t digits = 0, int32_t mode = 0);
    // Long-hand root extraction by groups of digits (same digits).
    ExtremNumber* QuickRadical(const ExtremNumber* x, const ExtremNumber* index, int32_t digits);
    // Newton iterate after `steps` steps from the series start value.
    ExtremNumber* FastRadical(const ExtremNumber* x, const ExtremNumber* index, int32_t steps);
    // One digit of a root: the largest digit at the task's position whose
    // candidate, raised to the index, does not exceed the radicand.
    bool toRadical(RootDigitTask* task);

    // ---- logarithm -------------------------------------------------------------
    // log_b(x) truncated to `digits` fraction digits (0: the LogExact copy,
    // or the operands' own logarithm digits). No number on a stop request,
    // for different digit types, for x <= 0, and for a base that is not
    // positive or is 1.
    ExtremNumber* Logarifm(const ExtremNumber* x, const ExtremNumber* b, int32_t digits = 0, uint16_t mode = 0,
                           int32_t flags = 0);
    // One digit of a logarithm (the pool's digit task).
    bool CalcLogarifmDigits(LogDigitTask* task);

    // One of the two numbers' own digit counts (which 0 division, 1 root,
    // 2 logarithm) by the exactness rule.
    int32_t SelectExactDigits(const ExtremNumber* a, const ExtremNumber* b, int32_t which) const;

    // ---- the calculation pool (kernelpool.cpp) --------------------------------
    // Makes the pool registry, sizes every per-slot table (fixed slots 0 to
    // 4, then the pool) and starts the pool threads. lock: allocations under
    // MainLock.
    void CreateThreadPool(bool lock);
    // Starts the registry's requested number of pool threads, parked, with
    // the stack size of each thread's group.
    void StartPoolThreads();
    // Lets the pool threads take tasks again / parks them all.
    void ResumePoolThreads();
    void SuspendPoolThreads();
    // The pool registry (null before CreateThreadPool).
    ThreadPoolRegistry* ThreadPool() const { return pool_; }

    // ---- thread levels, texts, the run's heap ----------------------------------
    // The thread-level context of the current run (null before the first).
    ThreadLevelsContext* GetThreadLevels() const { return __atomic_load_n(&threadLevels_, __ATOMIC_ACQUIRE); }
    // Makes a new context the current one and returns it. The one it
    // replaces stays alive while the object lives, because another thread
    // may still be inside a call on it.
    ThreadLevelsContext* NewThreadLevels();
    // Loads the texts of window "funclib" of part "messages" (the kernels'
    // warning names and the power's memory question among them).
    void LoadTexts();
    // Those texts ("EMPTY" for a missing text).
    const LangWindow& Texts() const;
    // The owner of the private heap of a run: start-up sets its first size;
    // the script run entry creates the heap at the start of a run and
    // destroys it at the end (CXAllocator::CreatePrivateHeap /
    // DestroyPrivateHeap). Pool threads allocate from it.
    CXAllocator& HeapOwner();

    // ---- option copies -----------------------------------------------------------
    using LibraryOptionCopies = ::LibraryOptionCopies;
    // The process copies of the settings (see digitsettings.h); the names
    // below are the parts of it that the library fills and the tests set.
    DigitSettings settings;
    ExtNumberSettings& options = settings.ext;
    LibraryOptionCopies& libOptions = settings.library;
    int32_t& DelMoreExist = settings.DelMoreExist;
    int32_t& exactnessRule = settings.exactnessRule;
    // What the kernels read: the settings in force on the calling thread
    // (an evaluation's snapshot, else the process copies above).
    static const DigitSettings& SettingsInForce() { return DigitSettingsInForce(); }
    static const ExtNumberSettings& ExtInForce() { return DigitSettingsInForce().ext; }
    static const LibraryOptionCopies& LibInForce() { return DigitSettingsInForce().library; }
    // Line of the formula being evaluated (warnings); written by every
    // evaluating thread, so atomic.
    std::atomic<int32_t> currentFormulaLine{0};

    // The operation records RepeatOperation and the multiplication kernel call through.
    ExtremNumber* (DigitKernels::*multiplicationOperation)(const ExtremNumber*, const ExtremNumber*,
                                                           int32_t) = &DigitKernels::Multiplication;
    ExtremNumber* (DigitKernels::*summationOperation)(const ExtremNumber*, const ExtremNumber*,
                                                      int32_t) = &DigitKernels::Summation;

    // Pool threads the registry is to start (AllThreadsCount, or the
    // performance test's count), and the bookkeeping of its creation.
    int32_t requestedPoolThreads = 0;
    bool poolCreated = false;
    int32_t firstPoolSlot = 0;

protected:
    // Stops and joins the pool threads (the library object does it first
    // thing when it goes, before the objects a task could read).
    void StopThreadPool();

private:
    ExtremNumber* SummationInto(const ExtremNumber* a, const ExtremNumber* b, int32_t flags, ExtremNumber* into);
    ExtremNumber* SummationPositive(const ExtremNumber* a, const ExtremNumber* b, int32_t flags, bool steps,
                                    ExtremNumber* into);
    ExtremNumber* SubtractionOfSigned(const ExtremNumber* a, const ExtremNumber* b);
    ExtremNumber* SubtractionPositive(const ExtremNumber* a, const ExtremNumber* b);
    // a, b positive, normalised, without exponents.
    ExtremNumber* MultiplyPlain(const ExtremNumber* a, const ExtremNumber* b, int32_t flags);
    ExtremNumber* DivideQuotient(const ExtremNumber* a, const ExtremNumber* b, int32_t digits);
    ExtremNumber* ExponentFormQuotient(const ExtremNumber* a, const ExtremNumber* b, int32_t digits);
    ExtremNumber* DivideWhole(const ExtremNumber* a, const ExtremNumber* b, int32_t kind, ExtremNumber** remainder);
    int32_t OwnDivisionDigits(const ExtremNumber* a, const ExtremNumber* b) const;
    // A quotient q = a / b (a, b > 0) of a cut operand held to what every
    // value of the operands' intervals gives (division.cpp); q is taken.
    static ExtremNumber* HoldQuotient(ExtremNumber* q, const ExtremNumber* a, const ExtremNumber* b);
    // r = 1 / |x|^n of a cut x held as the quotient of 1 by x^n (powers.cpp);
    // r is taken.
    static ExtremNumber* HoldReciprocalPower(ExtremNumber* r, const ExtremNumber* x, uint64_t n);
    ExtremNumber* PositivePower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed);
    ExtremNumber* SignedPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed);
    ExtremNumber* IntegerPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags);
    // x > 0; y with fraction digits, of any sign.
    ExtremNumber* FractionalPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed);
    // Radical of x and index as they are (a number past the digit bound in
    // exponent form).
    ExtremNumber* RadicalOfValue(const ExtremNumber* x, const ExtremNumber* index, int32_t digits, int32_t mode);
    int64_t ExponentDigitsNeeded(const ExtremNumber* x, const tv::digits::exact::ExactValue& ey, int32_t flags);
    int64_t FractionalPowerDigits(const ExtremNumber* x, const tv::digits::exact::ExactValue& ey, int32_t flags);
    ExtremNumber* PowerOfExponent(const ExtremNumber* x, const tv::digits::exact::ExactValue& ey, int32_t flags,
                                  bool* failed);
    bool PowerHasCuts(const ExtremNumber* x) const;
    // Whether the power x^y of a plain x (x, y folded) surely passes the
    // size limit of a number (exact::kSizeLimitDigits): judged from the
    // size of its value before any digit is formed.
    static bool PastSizeLimit(const ExtremNumber* x, const ExtremNumber* y);
    // |x|^y for an exponent past 64 bits lies below every digit a power
    // keeps (2^-10^5000, 0.5^10^5000): its truncation is 0.
    bool BelowEveryDigit(const ExtremNumber* x, const ExtremNumber* y) const;
    // The memory warning of a power: false when it was shown and answered
    // No (the script's stop flag is then set).
    bool ConfirmPowerMemory(const ExtremNumber* a, const ExtremNumber* b);

    ThreadPoolRegistry* pool_ = nullptr;
    ThreadLevelsContext* threadLevels_ = nullptr;
    DigitKernelsState* state_;
};

// The kernel object of the process: the function library's object once it
// is made the library of the process (assigning g_pXFuncLib sets it), or a
// DigitKernels a test makes current. Null before start-up: the kernels'
// callers below the library then fall back to defaults or give no number.
extern DigitKernels* g_pDigitKernels;
