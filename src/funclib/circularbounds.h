// The circular functions and their inverses from bounds on their values:
// every digit a result shows is the function's own.
//
// Method. The sine, cosine, arcsine and arctangent series are summed in
// binary fixed point (integers times 2^-w) from the argument's exact value,
// with guard bits past the digits asked for, so that each sum is known to a
// few units of 2^-w; the rest of a series after its last term is bounded
// (an alternating series by its next term, the arcsine by a geometric or a
// k^-3/2 bound), so the value lies between two bounds. A series stops once
// its rest lies below the working bits, or at the term count given (the
// series option's). An angle is reduced by multiples of pi/2 with the
// digits of pi it needs (the program's digits of pi: an angle that needs
// more is refused); the other circular functions are quotients of the
// bounds of sine and cosine, the complements pi/2 less the bounds of the
// arcsine and the arctangent, and the arctangent of |x| > 1 is
// pi/2 - arctan(1/|x|) (the series diverges there). The result is the
// truncation toward zero that every value between the bounds shares: all
// the digits asked for (the working bits grow until the bounds agree on
// them), or, where the terms given do not reach them, only the digits the
// bounds agree on, marked as cut there (a double result holds just those
// decimal places); a result not known to one place after the point is
// refused with a run warning.
// Cost: a series term is one product of a w-bit number by the argument's
// square and one short division (an argument of few digits multiplies by a
// short integer); the terms needed fall with the argument's size (about
// w / log2(1/x^2) of them), never more than the count given.
#pragma once

#include <cstdint>

#include "numbers/xnumber.h"

namespace tv::funclib::circ {

enum class Circular : int32_t { Sine, Cosine, Tangent, Cotangent, Secant, Cosecant };
enum class Inverse : int32_t { ArcSine, ArcCosine, ArcTangent, ArcCotangent };

struct Request {
    int64_t terms = INT64_MAX;  // the most terms a series sums
    int64_t digits = 0;         // fraction digits of an extreme result
    int32_t type = 0;           // its digit type
    bool toDouble = false;      // a double result instead
    const char* name = "";      // the built-in, for run warnings
};

// f(x) of an x that is not zero. Null when there is no number: a run
// warning says why (an angle beyond the digits of pi held, a result beyond
// the size of a number, not one place after the point known), or the run is
// being stopped.
XNumber* CircularValue(Circular f, const XNumber& x, const Request& r);
// f(x); |x| <= 1 for the arcsine and arccosine (null otherwise).
XNumber* InverseValue(Inverse f, const XNumber& x, const Request& r);

// x = k pi/2 + r with |r| <= pi/4 for an angle given as an extreme number:
// r as a double good to its last bit and k mod 4. False with a run warning
// when the digits of pi held do not reach (or x is no finite number).
bool ReduceToQuarter(const XNumber& x, double* r, int* quadrant, const char* name);

// A result in extreme numbers for x: x's digit type (the default one for a
// machine number) and the quotient digits (x's own division digits when it
// has them).
Request ExtremeRequest(const XNumber& x, int64_t terms, const char* name);
// A double result near `estimate` (its value in doubles): about 20
// significant digits.
Request DoubleRequest(double estimate, int64_t terms, const char* name);

// Whether an extreme number lies so close to zero (and is not zero) that a
// double holds none of its value (a double 0 or one below the normal range).
bool BelowDoubles(const XNumber& x);
// Whether x is an extreme number of magnitude 1 or more, told from the place
// of its leading digit (no double is made of it).
bool AtLeastOne(const XNumber& x);

}  // namespace tv::funclib::circ
