// The mathematical built-ins, ids 1 to 56: logarithms and the exponential,
// minimum, maximum and remainder, means, factorials and combinatorics,
// progressions, roots, divisors, the circular, hyperbolic and inverse
// functions, rounding, the sums and products of argument lists, and the
// switch of the extreme-number mode.
//
// Each handler checks its arguments in the dispatcher frame and hands the
// numbers to a library kernel or a value operator; the cost is the
// kernel's. The list built-ins evaluate each argument once.
#include <cstdint>
#include <memory>

#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "script/executiontypes.h"
#include "settings/optionscontainer.h"

namespace {

// Reads the global at each call, because StartEngine sets it and ShutdownEngine sets it back to
// null; the handlers that need a kernel therefore test the result first.
XFuncLib* Lib() { return g_pXFuncLib; }

// Strictly above zero: zero itself is refused, as a logarithm and a position in a progression
// require.
bool Positive(const XNumber* n) { return n->CompareInt(0, kCmpGreater); }

// ---- logarithms and the exponential ----------------------------------------

void BuiltinLog(BuiltinCall& c) {
    // The number comes first and the base second, so 8 and 2 give 3. A failed fetch, a missing
    // library or an argument not above zero returns before SetNumber, and the handler then sets no
    // result; the other handlers leave early in the same way.
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    if (!Positive(a[0]) || !Positive(a[1])) return;
    c.SetNumber(Lib()->LogarifmXNumber(a[0], a[1], 0));
}

void BuiltinLn(BuiltinCall& c) {
    XNumber* a[1];
    // The base is the library's own e, held by pointer, so it is tested for null along with the
    // library.
    if (!c.FetchNumbers(1, a) || !Lib() || !Lib()->expValue) return;
    if (!Positive(a[0])) return;
    c.SetNumber(Lib()->LogarifmXNumber(a[0], Lib()->expValue, 0));
}

void BuiltinLg(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    if (!Positive(a[0])) return;
    // The base ten is kept in a slot of the call, which owns it while the kernel works with the
    // bare pointer.
    c.tempNumbers[0] = std::make_unique<XNumber>();
    *c.tempNumbers[0] = 10;
    c.SetNumber(Lib()->LogarifmXNumber(a[0], c.tempNumbers[0].get(), 0));
}

// Computed as a power of the library's e through the value operator, not by a kernel. The exponent
// needs no sign test: 0 gives 1, and a negative one a value below 1.
void BuiltinExp(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib() || !Lib()->expValue) return;
    c.SetNumber(XNumber::Calculate(*Lib()->expValue, *a[0], kOpPower));
}

// ---- minimum, maximum, remainder, quotients --------------------------------

void BuiltinMin(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    // Equal numbers give the first. The call receives a new copy, as it receives new objects from
    // Calculate elsewhere, and not the argument itself.
    c.SetNumber(new XNumber(a[0]->CompareNumber(*a[1], kCmpGreater) ? *a[1] : *a[0]));
}

void BuiltinMax(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    // Starting with the first argument covers the case in which neither comparison holds, such as
    // equal numbers, so pick is never unset.
    const XNumber* pick = a[0];
    if (a[0]->CompareNumber(*a[1], kCmpGreater))
        pick = a[0];
    else if (a[0]->CompareNumber(*a[1], kCmpLess))
        pick = a[1];
    c.SetNumber(new XNumber(*pick));
}

void BuiltinMod(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    c.SetNumber(XNumber::Calculate(*a[0], *a[1], kOpRemainder));
}

// The common difference of an arithmetic progression from the terms ai and
// aj at the positions i and j (both above 0).
void BuiltinArphd(BuiltinCall& c) {
    // The arguments are ai, aj, i, j in that order. With 11 and 5 at the positions 4 and 2 the
    // differences are 6 and 2, and the result is 3. Swapping both pairs changes both signs and
    // leaves the quotient as it is.
    XNumber* a[4];
    if (!c.FetchNumbers(4, a)) return;
    if (!Positive(a[2]) || !Positive(a[3])) return;
    // Both differences are intermediate objects that this handler owns and frees; only the
    // quotient goes to the call.
    std::unique_ptr<XNumber> terms(XNumber::Calculate(*a[0], *a[1], kOpSubtract));
    std::unique_ptr<XNumber> positions(XNumber::Calculate(*a[2], *a[3], kOpSubtract));
    c.SetNumber(XNumber::Calculate(*terms, *positions, kOpDivide));
}

// The first argument is divided by the second, so for neighbouring terms the later one comes
// first: 12 and 4 give the ratio 3.
void BuiltinGeod(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    c.SetNumber(XNumber::Calculate(*a[0], *a[1], kOpDivide));
}

// ---- the number mode ---------------------------------------------------------

void BuiltinEnableExtNumber(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a)) return;
    // Starts at 0, so the mode goes off if the conversion stores nothing; a nonzero value,
    // negative ones included, turns it on.
    int32_t on = 0;
    a[0]->ToInt(&on);
    // The running program's option and the copy the numbers read; the
    // options file is not written. The call itself has no value.
    AppOptions().EnableExtNumber = on != 0;
    GetNumberOptions().EnableExtNumber = on != 0;
}

// ---- kernels of one or two numbers -------------------------------------------

using Unary = XNumber* (XFuncLib::*)(const XNumber*);
using UnaryAngle = XNumber* (XFuncLib::*)(const XNumber*, int32_t);
using Binary = XNumber* (XFuncLib::*)(const XNumber*, const XNumber*);

// The kernel is a template argument, so each instance is a plain function whose address fits the
// handler table. A kernel whose signature has a further parameter does not match Unary and needs a
// handler of its own, as the double factorial has.
template <Unary F>
void CallUnary(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    c.SetNumber((Lib()->*F)(a[0]));
}

// Circular functions and their inverses, always in radians (angle mode 1).
template <UnaryAngle F>
void CallRadians(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    c.SetNumber((Lib()->*F)(a[0], 1));
}

// The arguments reach the kernel in script order, which matters for kernels that are not
// symmetric, such as the roots and the combinations.
template <Binary F>
void CallBinary(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    c.SetNumber((Lib()->*F)(a[0], a[1]));
}

void BuiltinDoubleFactorial(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    c.SetNumber(Lib()->DoubleFactorial(a[0], 0));
}

void BuiltinMultiFactorial(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    c.SetNumber(Lib()->MultiFactorial(a[0], a[1], 0));
}

void BuiltinRound(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    // Stays 0 if the conversion stores nothing, which then asks for no digits.
    int32_t digits = 0;
    a[1]->ToInt(&digits);
    c.SetNumber(Lib()->Round(a[0], digits));
}

// ---- list built-ins ------------------------------------------------------------

using ListKernel = XNumber* (*)(XFuncLib& lib, XNumber* const* items, int32_t count);

// The kernel here is a free function and not a member, so that small adapters can fix extra
// arguments. The library is tested before the fetch, unlike in the handlers above: without it the
// argument list is not fetched at all.
template <ListKernel K>
void CallList(BuiltinCall& c) {
    if (!Lib() || !c.FetchNumberList()) return;
    c.SetNumber(K(*Lib(), c.numberList->items, static_cast<int32_t>(c.numberList->count)));
}

// Adapters that bring the library's list methods to the one ListKernel shape; they add nothing but
// the fixed last argument where a method takes one.
XNumber* Mean(XFuncLib& l, XNumber* const* v, int32_t n) { return l.Mean(v, n); }
XNumber* Multinomial(XFuncLib& l, XNumber* const* v, int32_t n) { return l.Multinomial(v, n); }
// The last argument selects what the progression kernel returns: 0 serves arphn and 1 serves
// arphsum. The geometric pair below uses the same two values.
XNumber* ArphN(XFuncLib& l, XNumber* const* v, int32_t n) { return l.ArithmeticProgression(v, n, 0); }
XNumber* ArphSum(XFuncLib& l, XNumber* const* v, int32_t n) { return l.ArithmeticProgression(v, n, 1); }
XNumber* GeoNum(XFuncLib& l, XNumber* const* v, int32_t n) { return l.GeometricProgression(v, n, 0); }
XNumber* GeoSum(XFuncLib& l, XNumber* const* v, int32_t n) { return l.GeometricProgression(v, n, 1); }
XNumber* GMean(XFuncLib& l, XNumber* const* v, int32_t n) { return l.GeometricMean(v, n); }
XNumber* Lcm(XFuncLib& l, XNumber* const* v, int32_t n) { return l.LeastCommonMultiple(v, n); }
XNumber* SumAll(XFuncLib& l, XNumber* const* v, int32_t n) { return l.SummAll(v, n, 0); }
XNumber* MulAll(XFuncLib& l, XNumber* const* v, int32_t n) { return l.MultiAll(v, n, 0); }
XNumber* Median(XFuncLib& l, XNumber* const* v, int32_t n) { return l.Median(v, n); }

}  // namespace

// Slots are indexed by the id itself, not by id - 1 as in the name table, so t needs at least 57
// entries and t[0] is left untouched. Nothing checks that a slot and its name agree; a change to
// either table has to be made in both.
void RegisterMathBuiltins(BuiltinHandler* t) {
    t[1] = &BuiltinLog;
    t[2] = &BuiltinLn;
    t[3] = &BuiltinLg;
    t[4] = &BuiltinExp;
    t[5] = &BuiltinMin;
    t[6] = &BuiltinMax;
    t[7] = &CallList<Mean>;
    t[8] = &BuiltinMod;
    t[9] = &BuiltinEnableExtNumber;
    t[10] = &CallUnary<&XFuncLib::Factorial>;
    t[11] = &BuiltinDoubleFactorial;
    t[12] = &BuiltinMultiFactorial;
    t[13] = &CallUnary<&XFuncLib::SuperFactorial>;
    t[14] = &CallBinary<&XFuncLib::FactorialMultiply>;
    t[15] = &CallBinary<&XFuncLib::Tetration>;
    t[16] = &CallList<Multinomial>;
    t[17] = &CallBinary<&XFuncLib::CountCombinations>;
    t[18] = &CallList<ArphN>;
    t[19] = &CallList<ArphSum>;
    t[20] = &BuiltinArphd;
    t[21] = &CallList<GeoNum>;
    t[22] = &CallList<GeoSum>;
    t[23] = &BuiltinGeod;
    t[24] = &CallBinary<&XFuncLib::RadicalXNumber>;
    t[25] = &CallList<GMean>;
    t[26] = &CallList<Lcm>;
    // Takes exactly two numbers, while its counterpart in slot 26 takes a whole list.
    t[27] = &CallBinary<&XFuncLib::GreatestCommonDivisor>;
    t[28] = &CallBinary<&XFuncLib::Arrangement>;
    t[29] = &CallRadians<&XFuncLib::Sine>;
    t[30] = &CallRadians<&XFuncLib::Cosine>;
    t[31] = &CallRadians<&XFuncLib::Tangent>;
    t[32] = &CallRadians<&XFuncLib::Cotangent>;
    t[33] = &CallRadians<&XFuncLib::Secant>;
    t[34] = &CallRadians<&XFuncLib::Cosecant>;
    t[35] = &CallRadians<&XFuncLib::ArcSinus>;
    t[36] = &CallRadians<&XFuncLib::ArcCosinus>;
    t[37] = &CallRadians<&XFuncLib::ArcTangent>;
    t[38] = &CallRadians<&XFuncLib::ArcCotangent>;
    t[39] = &CallRadians<&XFuncLib::ArcSecant>;
    t[40] = &CallRadians<&XFuncLib::ArcCosecant>;
    // The hyperbolic kernels take no angle mode, so from here to slot 52 they go through CallUnary
    // and not CallRadians.
    t[41] = &CallUnary<&XFuncLib::HyperbolicSine>;
    t[42] = &CallUnary<&XFuncLib::HyperbolicCosine>;
    t[43] = &CallUnary<&XFuncLib::HyperbolicTangent>;
    t[44] = &CallUnary<&XFuncLib::HyperbolicCotangent>;
    t[45] = &CallUnary<&XFuncLib::HyperbolicSecant>;
    t[46] = &CallUnary<&XFuncLib::HyperbolicCosecant>;
    t[47] = &CallUnary<&XFuncLib::ArcHyperbolicSine>;
    t[48] = &CallUnary<&XFuncLib::ArcHyperbolicCosine>;
    t[49] = &CallUnary<&XFuncLib::ArcHyperbolicTangent>;
    t[50] = &CallUnary<&XFuncLib::ArcHyperbolicCotangent>;
    t[51] = &CallUnary<&XFuncLib::ArcHyperbolicSecant>;
    t[52] = &CallUnary<&XFuncLib::ArcHyperbolicCosecant>;
    t[53] = &BuiltinRound;
    t[54] = &CallList<SumAll>;
    t[55] = &CallList<MulAll>;
    t[56] = &CallList<Median>;
}
