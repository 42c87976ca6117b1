// Small helpers the elementary functions share (integerfunctions.cpp,
// trigonometry.cpp, inversetrig.cpp): script-number arithmetic through the
// value operators with owned results, the stop test, the constants pi and e
// as the functions see them, and the square root and natural logarithm of a
// script number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "numbers/xnumber.h"

namespace tv::funclib::fn {

using Num = std::unique_ptr<XNumber>;

inline Num Int(int32_t v) {
    Num n(new XNumber());
    *n = v;
    return n;
}
inline Num Dbl(double v) {
    Num n(new XNumber());
    n->SetDouble(v);
    return n;
}
inline Num Copy(const XNumber& x) { return Num(new XNumber(x)); }

// a op b by the value operators (codes kOpAdd ... of xnumber.h).
inline Num Op(const XNumber& a, const XNumber& b, double code) { return Num(XNumber::Calculate(a, b, code)); }
inline Num Add(const XNumber& a, const XNumber& b) { return Op(a, b, kOpAdd); }
inline Num Sub(const XNumber& a, const XNumber& b) { return Op(a, b, kOpSubtract); }
inline Num Mul(const XNumber& a, const XNumber& b) { return Op(a, b, kOpMultiply); }
inline Num Div(const XNumber& a, const XNumber& b) { return Op(a, b, kOpDivide); }
inline Num Rem(const XNumber& a, const XNumber& b) { return Op(a, b, kOpRemainder); }
inline Num Pow(const XNumber& a, const XNumber& b) { return Op(a, b, kOpPower); }

inline bool Less(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpLess); }
inline bool Greater(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpGreater); }
inline bool LessEq(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpLessEqual); }
inline bool GreaterEq(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpGreaterEqual); }
inline bool Equal(const XNumber& a, const XNumber& b) { return a.CompareNumber(b, kCmpEqual); }

// The script's stop request, as the kernels and the value operators see it
// (sleeps while the run is paused).
bool Stopped();

// A counter or coefficient of a series, of the kind the series runs in:
// an extreme number when the argument is one (exact integers of any size),
// else a double (integers stay exact to 2^53 and a factorial past the
// double range leaves the terms at zero instead of wrapping around).
Num SeriesNumber(const XNumber& argument, int32_t v);

// True when the value is a whole number (integer kinds, a double without a
// fraction, an extreme number without fraction digits).
bool IsWhole(const XNumber& x);

// The decimal digit text of pi ("3.14159...") with at least `fractionDigits`
// digits after the point, or an empty text when no source holds that many.
// The source is the program's Data/pi.txt, read once.
std::string PiText(int32_t fractionDigits);
// How many digits after the point that source holds.
int32_t PiDigitsHeld();
// pi as a script number for the formulas of the functions: the library's
// constant when it has been loaded, else one made from PiText with PiCount
// digits. Never null.
const XNumber& PiNumber();
// e as a double (the base of the hyperbolic functions and the logarithm).
double EDouble();
// Tests: replaces the pi digit text source (empty: back to the file).
void SetPiTextForTesting(const std::string& text);

// The square root of x; null for a negative x. The natural logarithm of x;
// null for x <= 0. Both on the double value of x.
Num SquareRoot(const XNumber& x);
Num NaturalLog(const XNumber& x);

// Trace lines of a function (written only with the option OutputErrors):
// "XFuncLib: <name> ([x]) : init" and "XFuncLib: <name>: finish".
void TraceInit(const char* name, const XNumber* x);
void TraceFinish(const char* name);

}  // namespace tv::funclib::fn
