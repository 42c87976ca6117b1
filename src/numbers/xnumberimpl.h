// Helpers shared by the XNumber source files (not part of the interface).
#pragma once

#include <cstdint>

class XNumber;
class ExtremNumber;

namespace tv::xnum {

enum class Order : int { Less = -1, Equal = 0, Greater = 1, Unordered = 2 };

// Truncation toward zero with out-of-range values checked: NaN gives 0,
// values beyond the range give the nearest end.
int32_t DoubleToInt32Checked(double x);
// The double truncated toward zero when that fits; false for NaN, infinities
// and values outside the type.
bool DoubleToInt64Exact(double x, int64_t* out);
bool DoubleToUInt64Exact(double x, uint64_t* out);

Order OrderOfIntegers(__int128 a, __int128 b);
Order OrderOfDoubles(double a, double b);
Order OrderOfIntegerDouble(__int128 a, double b);
Order Mirror(Order o);
// The comparison code (truncated toward zero) applied to an order; an
// unordered pair (NaN) is only "not equal".
bool ApplyCompareCode(Order order, double code);

// A long double close to the extreme number's value (from its leading
// digits and exponent; infinite beyond the long double range). Enough to
// judge it against the double range limits.
long double ApproxExtremValue(const ExtremNumber& x);

}  // namespace tv::xnum

namespace tv::xnum {

// Operations of two-operand arithmetic by dispatch index (code truncated
// toward zero, plus 3).
enum class ArithOp : int { Log = 0, Div = 1, Sub = 2, Rem = 3, Add = 4, Mul = 5, Pow = 6, None = -1 };

ArithOp ArithOpFromCode(double code);
const char* ArithOpName(ArithOp op);

// The extreme-number arithmetic of values (xnumberobjects.cpp). Each
// returns a new value owned by the caller, or nullptr when no number could
// be made (the caller then records the issue and keeps its zero result).
// left op right for an extreme operand, or two operands that both carry an
// extreme number, while extreme numbers are on: both taken as extreme
// numbers and the kernel of op applied (division: with an extreme operand;
// else in doubles, again in extreme numbers when the double is infinite).
// The result goes into `into`, which becomes what a new value holding it
// would be; false (and `into` unchanged) when no number could be made.
bool ExtremeArithmetic(const XNumber& a, const XNumber& b, ArithOp op, XNumber& into);
// The overflow fallback to extreme numbers: both operands made extreme
// numbers, the kernel of op applied; a kernel without a number gives the
// library's zero. foldExponents brings exponent-form operands to plain form.
XNumber* ExtremeFallback(const XNumber& a, const XNumber& b, ArithOp op, bool foldExponents);
// Zero to a negative power: the power kernel answers zero; the run is told
// why in a warning (operation: "^" or the built-in's name).
void ReportZeroToNegativePower(const ExtremNumber& base, const ExtremNumber& exponent, const char* operation);
// A power the kernel gave no number for has no value: a negative base with
// an exponent that is no whole number has no real value, any other power
// would pass the size limit of a number. The run is told which (nothing
// while it is being stopped) and `into` becomes a value without a number.
void PowerWithoutNumber(const ExtremNumber& base, const ExtremNumber& exponent, XNumber& into);
// The remainder of an extreme operand on exact values: a - b trunc(a / b)
// of the operands as they stand, fraction digits and all, with the sign of
// the dividend (7.5 % 2 is 1.5, 10 % 0.3 is 0.1). A whole remainder that
// fits a machine int is an int, any other an extreme number. Null when it
// cannot be computed exactly (no library, an operand without an extreme
// form, digit types that differ, a stop); *divisionByZero is set, and null
// returned, for a divisor of 0.
XNumber* ExtremeRemainder(const XNumber& a, const XNumber& b, bool* divisionByZero);
// Integer fractions (with integers) and extended fractions (with any
// operand but a double); *fractionOverflow is set when the result carries
// its overflow or error flag.
XNumber* IntFractionOperation(const XNumber& a, const XNumber& b, ArithOp op, bool* fractionOverflow);
XNumber* ExtFractionOperation(const XNumber& a, const XNumber& b, ArithOp op, bool* fractionOverflow);
// The power of two values as pow gives it: with extreme numbers off the
// double power while it is finite (no value, and the run told why, where a
// negative base has no real power), else the power of extreme numbers
// (no value past the size limit of a number, with its warning).
XNumber* PowerOfValues(const XNumber& a, const XNumber& b);
// A power with a fraction operand (integerFractions: integer fractions
// with integers): the fraction's own power where its fields hold the value,
// else the exact power of extended fractions, else the power pow gives, so
// that ^ has a value wherever pow has one, and the same (0 ^ 0 is 0, 1 and
// -1 have their powers however large the exponent).
XNumber* FractionPower(const XNumber& a, const XNumber& b, bool integerFractions);
// a & b (isAnd) or a | b as the operators of XNumber give it (bitwiseops.cpp):
// a new value the caller owns; while stopped a copy of a.
XNumber* BitwiseOfValues(const XNumber& a, const XNumber& b, bool isAnd);

}  // namespace tv::xnum

#include <string>
#include <vector>

namespace tv::xnum {

// The fraction parts of a numeric value (xnumberfractions.cpp).
void FractionsRelease(XNumber& n);     // both fractions
void FractionsReleaseInt(XNumber& n);  // the integer fraction only
void FractionsCopy(XNumber& to, const XNumber& from);
int32_t FractionToInt(const XNumber& n);
double FractionToDouble(const XNumber& n);
// A new extreme number of a fraction's signed value; null when it has none.
ExtremNumber* FractionToExtrem(const XNumber& n);
// A new extreme number of the value of a numeric value (default digit type);
// null when the value has none (a NaN or infinite double).
ExtremNumber* NewExtremFrom(const XNumber& n);
void FractionIncrement(XNumber& n, int32_t step);
void FractionNegate(XNumber& n);
bool FractionIsZero(const XNumber& n);
std::string FractionText(const XNumber& n);
// The order of two values when an integer fraction meets an int, a double
// or an integer fraction (*handled true); other pairs are left to the caller.
Order FractionOrder(const XNumber& a, const XNumber& b, bool* handled);
// The exact order of two values when one is a fraction and the other needs
// extreme numbers (cross products by the kernels, without cuts); false when
// no order could be made this way.
bool FractionExactOrder(const XNumber& a, const XNumber& b, Order* order);

}  // namespace tv::xnum
