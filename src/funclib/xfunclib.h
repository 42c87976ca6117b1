// The function library object (XFuncLib): its start-up with the constants
// pi and e, the prime list and the name tables, and the functions on script
// values: integer, combinatorial and statistical functions, circular and
// hyperbolic functions and their inverses, powers, roots and logarithms of
// values, and the sums and products of many values.
//
// The arithmetic kernels on extreme numbers are the digit floor's
// (DigitKernels, digits/digitkernels.h); the library object is a
// DigitKernels, so XFuncLib::Summation, XFuncLib::Divide and the other
// kernel names, the option copies and the calculation pool are members of
// this object too.
//
// Where each part lives: xfunclib_init.cpp (start-up, constants, settings),
// xfunclib_utils.cpp (comparisons and number helpers), integerfunctions.cpp,
// trigonometry.cpp, inversetrig.cpp, valuepowers.cpp (powers, roots and
// logarithms of values), seriessums.cpp and pooledreduce.cpp (sums and
// products of many values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/extremnumber.h"

class ConstantFileScan;
class XMatrix;
class XNumber;

class XFuncLib : public DigitKernels {
public:
    XFuncLib();
    ~XFuncLib();
    XFuncLib(const XFuncLib&) = delete;
    XFuncLib& operator=(const XFuncLib&) = delete;

    // ---- start-up and settings ---------------------------------------------
    // Start-up: option copies, trace log, processor counts, program folder,
    // the global constants, the built-in and colour tables, the primes and
    // the constants pi and e. Ends the process with a message when a
    // constants file cannot be read. Runs again after the settings are
    // reset to their defaults (only while no script runs).
    void Init();
    // Copies the options the library works with from the options store.
    void ApplySettings();
    // ApplySettings, then rebuilds the digit product table when the
    // default digit type changed. Called at the start of every script run.
    void UpdateSettings();
    // The prime list from Data/simplenums/<simplenum option>; ends the
    // process with a message when the file is missing or empty. The lines
    // are read when first asked for (PrimeList).
    void LoadPrimes();
    void ClearPrimes();
    // The lines of the prime file in file order, read on the first call
    // after LoadPrimes; null when there are none (cleared, or the file went
    // away after the start-up).
    const std::vector<const char*>* PrimeList();
    // The built-in descriptors and name list; the colour name list.
    void BuildFunctionTable();
    void BuildColorNames();

    // ---- constants -------------------------------------------------------------
    // Replaces the constant "pi" or "exp" by the number the decimal digit
    // text gives (other names change nothing). While a script run is marked
    // active the replacement waits until the run ends, so that a run never
    // sees a constant change under it.
    void SetConstantFromDigits(const char* digits, const char* name);
    // Marks the start and the end of a script run for the constants (the run
    // entry calls it); the end applies a replacement that waited.
    void MarkScriptRunActive(bool active);
    // Makes pi and e in both forms from the texts of the constants files,
    // cut to the options' digit counts (Init reads the files; the fuzz
    // target hands texts directly).
    void MakeConstants(const char* piText, const char* eText);
    // The same from the scans of the two constants files (start-up).
    void MakeConstantsFrom(const ConstantFileScan& pi, const ConstantFileScan& e);
    // pi (pi = true) or e as an evaluation of digit type `type` needs them
    // (-1: the type in force on the calling thread). The digit type can
    // change while the program runs (the settings, a run's snapshot), and
    // the kernels refuse operands of two types: the members below serve
    // when their extreme digits are of that type or they hold no extreme
    // number; otherwise the constant's own decimal digits are made in that
    // type once and kept while the constant stays. Null when the constant
    // was not made.
    const XNumber* ConstantValue(bool pi, int32_t type = -1) const;
    const ExtremNumber* ConstantNumber(bool pi, int32_t type = -1) const;
    // True when n is one of the constants' values, in whatever digit type.
    bool IsConstantValue(const XNumber* n) const;

    // ---- utilities -------------------------------------------------------------
    // A new[] copy of a decimal text; when longer than n characters, cut so
    // that the point and n - 1 digits after it remain.
    static char* CutConstantText(const char* text, int32_t n);
    // The digits of |value| in digit type 0..4 (type 4: one 32-bit digit),
    // all in the integer part, sign +1; low digit first when asked. Zero
    // gives one digit 0.
    static ExtremNumber* IntToNumber(int32_t value, int32_t digitType, bool lowDigitFirst);
    // 0 a < b, 1 equal, 2 a > b.
    int32_t CompareNumbers(const XNumber* a, const XNumber* b) const;
    // The same after cutting both to n fraction digits.
    int32_t CompareNumbersToDigits(const XNumber* a, const XNumber* b, int32_t n) const;
    // Frees x and clears the reference when x is valid and marked temporary.
    static void FreeIfMarked(ExtremNumber*& x);

    // ---- functions on values ---------------------------------------------------
    // Every function returns a new number owned by the caller, or null for
    // "no number": an argument outside the function's domain, a series that
    // does not converge, a stop request, or a failure inside. The argument
    // numbers are never changed and stay the caller's; the list functions
    // read `count` numbers from `items` and release none of them.

    // ---- factorials (script numbers) -------------------------------------------
    XNumber* Factorial(const XNumber* n);
    XNumber* DoubleFactorial(const XNumber* n, int32_t unused = 0);
    // Null for a step that is not above 0 (the product would never end).
    XNumber* MultiFactorial(const XNumber* n, const XNumber* k, int32_t unused = 0);
    XNumber* SuperFactorial(const XNumber* n);
    // a * FactorialMultiply(1, b - 1) * ... * FactorialMultiply(a, b - 1);
    // below 2 the order is used up: the result is a copy of a.
    XNumber* FactorialMultiply(const XNumber* a, const XNumber* b);
    ExtremNumber* FactorialExtNumber(const ExtremNumber* x, int32_t unused = 0);

    // ---- combinatorics, progressions, means ----------------------------------
    XNumber* Arrangement(const XNumber* n, const XNumber* k);
    XNumber* CountCombinations(const XNumber* n, const XNumber* k);
    XNumber* Multinomial(XNumber* const* items, int32_t count);
    // mode 0: the n-th term of (a1, d, n); mode 1: the sum of (a1, an, n).
    XNumber* ArithmeticProgression(XNumber* const* items, int32_t count, int32_t mode);
    // mode 0: the n-th term of (b1, q, n); mode 1: the sum of (b1, b(n+1), q).
    XNumber* GeometricProgression(XNumber* const* items, int32_t count, int32_t mode);
    XNumber* Mean(XNumber* const* items, int32_t count);
    XNumber* GeometricMean(XNumber* const* items, int32_t count);
    // The median of a triangle with sides a, b, c onto side c.
    XNumber* Median(XNumber* const* items, int32_t count);

    // ---- divisors ---------------------------------------------------------------
    XNumber* GreatestCommonDivisor(const XNumber* a, const XNumber* b);
    XNumber* LeastCommonMultiple(XNumber* const* items, int32_t count);
    static int32_t GcdInt(int32_t a, int32_t b);
    ExtremNumber* GcdExtNumber(const ExtremNumber* a, const ExtremNumber* b);

    // ---- rounding and base conversion ---------------------------------------
    XNumber* Round(const XNumber* x, int32_t n);
    // n > 0: x itself, rounded in place; n <= 0: a new number.
    static ExtremNumber* RoundExtNumber(ExtremNumber* x, int32_t n);
    // The digits of the integer part of x in base b, most significant first,
    // into `digits` (new numbers the caller owns); returns the count of
    // division steps. Null for a base below 2 or a stop request.
    ExtremNumber* ConvertToBase(const ExtremNumber* x, const ExtremNumber* b, std::vector<ExtremNumber*>& digits);

    // ---- circular and hyperbolic functions ---------------------------------
    // angleMode 1 radians, 0 degrees (any other: the result 0.0).
    XNumber* Sine(const XNumber* x, int32_t angleMode = 1);
    XNumber* Cosine(const XNumber* x, int32_t angleMode = 1);
    XNumber* Tangent(const XNumber* x, int32_t angleMode = 1);
    XNumber* Cotangent(const XNumber* x, int32_t angleMode = 1);
    XNumber* Secant(const XNumber* x, int32_t angleMode = 1);
    XNumber* Cosecant(const XNumber* x, int32_t angleMode = 1);
    XNumber* HyperbolicSine(const XNumber* x);
    XNumber* HyperbolicCosine(const XNumber* x);
    XNumber* HyperbolicTangent(const XNumber* x);
    XNumber* HyperbolicCotangent(const XNumber* x);
    XNumber* HyperbolicSecant(const XNumber* x);
    XNumber* HyperbolicCosecant(const XNumber* x);
    // -1 below zero, 0 at zero, 1 above, -2 for NaN.
    static int32_t Sign(double d);

    // ---- inverse circular and inverse hyperbolic functions -------------------
    XNumber* ArcSinus(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcCosinus(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcTangent(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcCotangent(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcSecant(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcCosecant(const XNumber* x, int32_t angleMode = 1);
    XNumber* ArcHyperbolicSine(const XNumber* x);
    XNumber* ArcHyperbolicCosine(const XNumber* x);
    XNumber* ArcHyperbolicTangent(const XNumber* x);
    XNumber* ArcHyperbolicCotangent(const XNumber* x);
    XNumber* ArcHyperbolicSecant(const XNumber* x);
    XNumber* ArcHyperbolicCosecant(const XNumber* x);

    // ---- script values -----------------------------------------------------
    // a^b: on extreme numbers while EnableExtNumber is on, else the double
    // power, redone on extreme numbers when that is infinite. Null when no
    // number results.
    XNumber* ExponentXNumber(const XNumber* a, const XNumber* b, int32_t mode);
    // a^^n: a, a^a, a^(a^a), ...; n <= 1 gives a.
    XNumber* Tetration(const XNumber* a, const XNumber* n);
    // The index-th root (the RadExact copy as digit count).
    XNumber* RadicalXNumber(const XNumber* x, const XNumber* index);
    // log_y(x); a negative operand gives a copy of the undefined constant.
    // A base equal to the library's e is e itself: the natural logarithm to
    // every digit asked, not the logarithm to the stored digits of e.
    XNumber* LogarifmXNumber(const XNumber* x, const XNumber* y, int32_t mode);
    // e^x (the built-in exp): the value operator's e ^ x while extreme
    // numbers are off; on extreme numbers e itself raised to x, with the
    // digits a power of the stored e keeps (the stored e for x = 1).
    XNumber* ExpXNumber(const XNumber* x);
    // True when y holds the library's e (the same value).
    bool IsLibraryE(const XNumber* y) const;
    // The fraction digits e^y keeps: a quotient's for y < 0, those of a cut
    // power (or the stored e's) for an integer y, the root digits for
    // |y| < 1, else the cut digits (or root + stored digits without a cut).
    int64_t ExpDigits(const ExtremNumber* y) const;

    // ---- sums and products of many values --------------------------------------
    // summall / multiall: the sum or product of count values, in order.
    // No values: the library's shared zero value itself (never released by
    // the caller). A stop request returns the partial result.
    XNumber* SummAll(const XNumber* const* values, int32_t count, int32_t flags = 0);
    XNumber* MultiAll(const XNumber* const* values, int32_t count, int32_t flags = 0);
    // summation / multiplying: the sum or product of the numeric cells among
    // the first (sum of the dimension sizes) cells of m in row-major order.
    XNumber* SummationSeries(const XMatrix* m, int32_t flags = 0);
    XNumber* MultiplyingSeries(const XMatrix* m, int32_t flags = 0);

    // The pooled sum (product=false) or product of the terms when the pool
    // is in use for functions and has an idle thread; null otherwise (the
    // caller computes alone). See pooledreduce.h.
    XNumber* PooledSeries(const std::vector<const XNumber*>& terms, bool product);

    // ---- members -----------------------------------------------------------------
    // Single-digit products of the default digit type: digitProductTable[i][j]
    // = i * j, for bases 10, 16 and 256; null when there is none (digit types
    // 3 and 4: the multiplication kernel computes products itself).
    int32_t** digitProductTable = nullptr;
    int32_t productTableBase = 0;   // rows (and columns) of the table
    int32_t productTableType = -1;  // digit type the table was last built for
    // Built-in names (the formula loader, the editor) and colour names.
    std::vector<const char*> builtinNames;
    std::vector<const char*> colorNames;
    // The constants as script values (built-in constant mark set) and as
    // extreme numbers (one fraction digit fewer), in the default digit type
    // of the time they were made; ConstantValue and ConstantNumber give
    // them in the digit type an evaluation uses.
    XNumber* piValue = nullptr;
    XNumber* expValue = nullptr;
    ExtremNumber* piNumber = nullptr;
    ExtremNumber* eNumber = nullptr;
    // The lines of the prime file once read (PrimeList reads them).
    std::vector<const char*>* primeList = nullptr;
    // Texts the factorial, power, logarithm and root kernels read and replace.
    const char* kernelTexts[3] = {"0", "0", "0"};
    // Processor topology read at start-up.
    int32_t processorPackages = 0;
    int32_t processorCores = 0;
    int32_t logicalProcessors = 0;

private:
    // The six circular functions (which: sine, cosine, tangent, cotangent,
    // secant, cosecant), both paths.
    XNumber* CircularFunction(int32_t which, const XNumber* x, int32_t angleMode);
    // The series path of the four inverse circular functions (which:
    // arcsine, arccosine, arctangent, arccotangent).
    XNumber* SeriesInverse(int32_t which, const XNumber* x);
    // The six inverse hyperbolic functions (which: sine, cosine, tangent,
    // cotangent, secant, cosecant); name for the trace lines.
    XNumber* InverseHyperbolicFunction(int32_t which, const XNumber* x, const char* name);
    void ReleaseStartupObjects();
    // Owns the library's private state; made and freed with the object.
    struct StartupStateHolder {
        explicit StartupStateHolder(XFuncLib* owner);
        ~StartupStateHolder();
        StartupStateHolder(const StartupStateHolder&) = delete;
        StartupStateHolder& operator=(const StartupStateHolder&) = delete;
        XFuncLib* owner;
        struct XFuncLibStartupState* state;
    };
    StartupStateHolder startup_{this};
};

// The library object of the process (made at start-up), as a pointer that
// also makes the object the digit floor's current kernels: assigning it
// sets g_pDigitKernels, so the kernels, the primitives and the values below
// the library always see the same object. Reads like an XFuncLib*.
class LibraryPointer {
public:
    LibraryPointer& operator=(XFuncLib* library);
    LibraryPointer& operator=(std::nullptr_t) { return *this = static_cast<XFuncLib*>(nullptr); }
    operator XFuncLib*() const { return library_; }
    XFuncLib* operator->() const { return library_; }
    XFuncLib& operator*() const { return *library_; }

private:
    XFuncLib* library_ = nullptr;
};
extern LibraryPointer g_pXFuncLib;
