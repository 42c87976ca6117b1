// Digit primitives of extreme numbers (DigitPrimitives): copies, signs,
// digit arrays, tests and measures, point moves, operand alignment and the
// conversions between extreme numbers, machine numbers and text.
//
// The rest of the program reaches them as ExtNumberOperation
// (numbers/extnumberoperation.h), which adds the conversions between
// extreme numbers and script values.
//
// Digit conventions every kernel relies on:
// - A digit is a 32-bit cell below the base B of the number's digit type
//   (0: 10, 1: 16, 2: 256, 3: 65536, 4: 2^32; base-2^32 cells use all 32
//   bits and are always handled as unsigned).
// - intDigits: intCount cells, index 0 the most significant, the last the
//   units digit. fracDigits: fracCount cells, index 0 the first digit after
//   the point. A part without digits has count 0 and a null array.
// - Arrays hold exactly their count of cells, except that a fraction array
//   may be longer than fracCount after DelNulls trims trailing zeros or when
//   a caller leaves room for AppendZeroFractionDigit.
// - Value = sign * (intDigits . fracDigits) * B^E, with E the int exponent
//   (mode 2), the exponent number (mode 3) or 0 (mode 1).
// - Normalised form: no high-order zero integer digit, no low-order zero
//   fraction digit (DigitKernels::DelNulls).
// - Every primitive that returns a number returns a new one owned by the
//   caller (delete); arguments change only where "in place" is said.
//
// The class holds no state: every member is static.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "digits/extremnumber.h"

// A digit not below the base of its number's digit type.
class softerror : public std::exception {
public:
    const char* what() const noexcept override { return "softerror"; }
};

// Operation codes of operand alignment (ChangeMantissas).
namespace alignop {
inline constexpr int32_t kAddSub = 1;
inline constexpr int32_t kSummation = 2;
inline constexpr int32_t kSubtraction = 3;
inline constexpr int32_t kMultiplication = 4;
inline constexpr int32_t kDivision = 5;
inline constexpr int32_t kNone = 6;
inline constexpr int32_t kPower = 7;
inline constexpr int32_t kRoot = 8;
inline constexpr int32_t kLogarithm = 9;
}  // namespace alignop

class DigitPrimitives {
public:
    // ---- copies and signs (new numbers)
    static ExtremNumber* CopyNumber(const ExtremNumber* x);
    static ExtremNumber* Negate(const ExtremNumber* x);
    static ExtremNumber* NegativeCopy(const ExtremNumber* x);
    static ExtremNumber* Abs(const ExtremNumber* x);
    static void NegateInPlace(ExtremNumber* x);
    static ExtremNumber* GetIntPart(const ExtremNumber* x);
    // Integer digits and sign of x. The digits are converted to base 10 so
    // that the value is kept (the result has digit type 0).
    static ExtremNumber* TruncateToInt(const ExtremNumber* x);
    static ExtremNumber* FractionAsInteger(const ExtremNumber* x);
    static ExtremNumber* FractionDenominator(const ExtremNumber* x);
    static ExtremNumber* DigitsAsInteger(const ExtremNumber* x, bool trim);
    static FractionTexts* CopyFractionTexts(const ExtremNumber* x);

    // ---- numbers from digits (new numbers)
    static ExtremNumber* FromDigits(const NumberDigit* digits, uint32_t n, int32_t digitType);
    static ExtremNumber* PowerOfBase(uint32_t n, int32_t digitType, int32_t exponentMode);
    static ExtremNumber* IntegerWithZeros(const ExtremNumber* x, uint32_t n, int32_t digitType);
    static ExtremNumber* TakeDigits(const ExtremNumber* x, uint32_t start, uint32_t n, bool fromFraction);
    static ExtremNumber* AppendDigits(const ExtremNumber* x, const NumberDigit* digits, uint32_t n, bool toFraction,
                                      bool after);
    static ExtremNumber* ShiftDigits(const ExtremNumber* x, int32_t k);

    // ---- digit arrays
    // dest is allocated (n cells) when null.
    static void CopyDigits(NumberDigit*& dest, const NumberDigit* src, uint32_t n);
    static void FillDigits(NumberDigit*& dest, NumberDigit value, uint32_t n);
    static void ReverseDigits(NumberDigit* digits, uint32_t n);
    // part 1: integer, part 0: fraction.
    static void AppendZeroDigits(ExtremNumber* x, uint32_t n, int32_t part);
    // The caller must have left room for one more fraction cell.
    static void AppendZeroFractionDigit(ExtremNumber* x);
    static void RemoveDigits(ExtremNumber* x, uint32_t n, bool fromFraction, bool nextToPoint);
    static void CutFraction(ExtremNumber* x, uint32_t n);
    // A precision cut: CutFraction, except that a number whose exponent E is
    // above n keeps E fraction digits: the first E digits of its mantissa's
    // fraction stand before the point of its value, and a precision option
    // never cuts digits of a value's integer part.
    static void CutValueFraction(ExtremNumber* x, uint32_t n);
    // The cut of sums and differences: keeps n digits after the point of
    // x's value, whatever its form (a sum's value must not depend on where
    // the exponent form puts the point), truncating toward zero; n = 0 cuts
    // nothing. Digits of the mantissa's integer part below the cut go, and
    // their places go into the exponent; a number left without a non-zero
    // digit becomes zero without exponent.
    static void CutAtValuePoint(ExtremNumber* x, uint32_t n);
    // part 0: integer, 1: fraction. Throws softerror when v is not below B.
    static void SetDigit(ExtremNumber* x, uint32_t index, uint32_t v, int32_t part);

    // ---- tests and measures
    static bool IsValid(const ExtremNumber* x);
    static bool IsEmpty(const ExtremNumber* x);
    static bool IsZero(const ExtremNumber* x);
    // parts: 0 both, 1 integer, 2 fraction.
    static bool IsAllZero(const ExtremNumber* x, int32_t parts);
    static bool IsPartZero(const ExtremNumber* x);
    static bool IsPowerOfBase(const ExtremNumber* x);
    static int32_t CountTrailingZeros(const ExtremNumber* x);
    static int32_t GetOrder(const ExtremNumber* x);
    static int32_t FindNonZeroDigit(const ExtremNumber* x, bool inIntegerPart);
    // The index of the first non-zero cell of cells[0..n), n when all are
    // zero: sixteen cells a step (the leading zeros of a long fraction).
    static size_t FirstNonZeroCell(const NumberDigit* cells, size_t n);
    static const char* SignText(const ExtremNumber* x);
    // 0 when a < b, 1 when equal, 2 when a > b; exponents count.
    static int32_t Compare(const ExtremNumber* a, const ExtremNumber* b);

    // ---- increment, decrement and point moves (in place)
    static void Increment(ExtremNumber* x);
    static void Decrement(ExtremNumber* x);
    static void MoveMantissa(ExtremNumber* x, int32_t i, bool keepValue);
    static void MoveMantissaByNumber(ExtremNumber* x, const ExtremNumber* i, bool keepValue);

    // ---- operand alignment (in place)
    static void ChangeMantissas(ExtremNumber* a, ExtremNumber* b, int32_t operation);
    static void MakeMantissa(ExtremNumber* x, int32_t n, bool flag = false);

    // ---- conversions (new numbers; texts are new[] char, caller delete[]s)
    static ExtremNumber* FromInt(int32_t v, int32_t digitType = kDigitTypeDefault);
    static ExtremNumber* FromInt64(int64_t v, int32_t digitType = kDigitTypeDefault);
    static ExtremNumber* FromUInt64(uint64_t v, int32_t digitType = kDigitTypeDefault);
    static NumberDigit* IntToDigits(int32_t v, int32_t digitType, uint32_t* count);
    static ExtremNumber* FromDouble(double x);
    // The shortest decimal text that reads back as the same double ("0.1",
    // "1.2157665459056929e+19"): the digits the double holds and no more.
    // Plain notation where that is shorter, but never with more significant
    // digits than the shortest ("3^40" is 12157665459056929000, not the
    // binary value 12157665459056928768); "inf", "-inf", "nan" as they are.
    static std::string ShortestDoubleText(double x);
    // Null when the text is refused (an exponent that would add more than
    // kMaxDigitCount zeros to the text's digits once placed, or one outside
    // the int range). The text's own digits are never refused.
    static ExtremNumber* FromText(const char* text, int32_t digitType = kDigitTypeDefault);
    static char* ToText(const ExtremNumber* x, bool noExponent = false, bool scientific = false);
    // The value of x as a new decimal number (digit type 0, no exponent):
    // the integer part exactly, the fraction truncated toward zero to at
    // most fracDigits digits. A copy for a decimal x; null when x's exponent
    // cannot be placed in its digits.
    static ExtremNumber* ToDecimal(const ExtremNumber* x, int64_t fracDigits);
    // The first `significant` (or a few more) decimal digits of the value of
    // a number of another base, truncated toward zero, as a decimal number
    // with an int exponent: for a number whose exponent puts its value
    // beyond the digits ToDecimal places (2^7000000 in base 16 is 1 x
    // 16^1750000). Exact; of a cut number only the leading digits every
    // value of its cut shares (or the boundary they straddle, as the
    // display of nearer numbers shows it, cutmark.h). Null for a decimal x
    // or a power of ten past kFarDecimalExponent.
    static ExtremNumber* LeadingDecimal(const ExtremNumber* x, int64_t significant);
    // The largest power of ten LeadingDecimal divides by or multiplies with:
    // 5^K of 8 million digits takes a fraction of a second, and no kernel
    // makes a number much further out.
    static constexpr int64_t kFarDecimalExponent = 16 * static_cast<int64_t>(kMaxDigitCount);
    static int32_t ToInt(const ExtremNumber* x);

    // Hands code to the run's error collector as its last error (through
    // the handler the script engine installs) and returns no number.
    using RunErrorHandler = void (*)(int32_t code);
    static void SetRunErrorHandler(RunErrorHandler handler);
    static ExtremNumber* SetRunError(int32_t code);
    static double ToDouble(const ExtremNumber* x);
};
