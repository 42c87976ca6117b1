// The mathematical built-ins, ids 1 to 56: logarithms and the exponential,
// minimum, maximum and remainder, means, factorials and combinatorics,
// progressions, roots, divisors, the circular, hyperbolic and inverse
// functions, rounding, the sums and products of argument lists, and the
// switch of the extreme-number mode.
//
// Each handler checks its arguments in the dispatcher frame and hands the
// numbers to a library kernel or a value operator; the cost is the
// kernel's. The list built-ins evaluate each argument once.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formula/builtinregistry.h"
#include "formula/evalenvironment.h"
#include "formula/executiontypes.h"
#include "funclib/xfunclib.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

namespace {

XFuncLib* Lib() { return g_pXFuncLib; }

bool Positive(const XNumber* n) { return n->CompareInt(0, kCmpGreater); }

// A logarithm's argument or base that is not above zero: no number, and a
// run warning that says why.
void NotPositive(const char* name) {
    ReportNumberIssue(false, NumberIssueCode::Domain, name,
                      IssueText::LogarithmDomain);
}

// ---- logarithms and the exponential ----------------------------------------

void BuiltinLog(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    if (!Positive(a[0]) || !Positive(a[1])) return NotPositive("log");
    c.SetNumber(Lib()->LogarifmXNumber(a[0], a[1], 0));
}

void BuiltinLn(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib() || !Lib()->expValue) return;
    if (!Positive(a[0])) return NotPositive("ln");
    c.SetNumber(Lib()->LogarifmXNumber(a[0], Lib()->expValue, 0));
}

void BuiltinLg(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    if (!Positive(a[0])) return NotPositive("lg");
    c.tempNumbers[0] = std::make_unique<XNumber>();
    *c.tempNumbers[0] = 10;
    c.SetNumber(Lib()->LogarifmXNumber(a[0], c.tempNumbers[0].get(), 0));
}

void BuiltinExp(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib() || !Lib()->expValue) return;
    c.SetNumber(Lib()->ExpXNumber(a[0]));
}

// ---- minimum, maximum, remainder, quotients --------------------------------

void BuiltinMin(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    c.SetNumber(new XNumber(a[0]->CompareNumber(*a[1], kCmpGreater) ? *a[1] : *a[0]));
}

void BuiltinMax(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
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
    XNumber* a[4];
    if (!c.FetchNumbers(4, a)) return;
    if (!Positive(a[2]) || !Positive(a[3])) return;
    std::unique_ptr<XNumber> terms(XNumber::Calculate(*a[0], *a[1], kOpSubtract));
    std::unique_ptr<XNumber> positions(XNumber::Calculate(*a[2], *a[3], kOpSubtract));
    c.SetNumber(XNumber::Calculate(*terms, *positions, kOpDivide));
}

void BuiltinGeod(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a)) return;
    c.SetNumber(XNumber::Calculate(*a[0], *a[1], kOpDivide));
}

// ---- the number mode ---------------------------------------------------------

void BuiltinEnableExtNumber(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a)) return;
    int32_t on = 0;
    a[0]->ToInt(&on);
    // The run computes in the new mode from here on; the running program's
    // option and the process copy the numbers read change too, so the
    // runs that start later keep it (the options file is not written). The
    // call itself has no value.
    std::shared_ptr<CalcSettings> changed = CalcSettings::CopyOf(c.env.Settings());
    changed->numbers.EnableExtNumber = on != 0;
    c.env.ReplaceSettings(std::move(changed));
    AppOptions().EnableExtNumber = on != 0;
    GetNumberOptions().EnableExtNumber = on != 0;
}

// ---- kernels of one or two numbers -------------------------------------------

using Unary = XNumber* (XFuncLib::*)(const XNumber*);
using UnaryAngle = XNumber* (XFuncLib::*)(const XNumber*, int32_t);
using Binary = XNumber* (XFuncLib::*)(const XNumber*, const XNumber*);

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

// ---- arguments outside a function's domain ------------------------------------

constexpr char kArcSin[] = "arcsin";
constexpr char kArcCos[] = "arccos";
constexpr char kArcSec[] = "arcsec";
constexpr char kArcCosec[] = "arccosec";

// Why the inverse circular functions have no value for an argument.
IssueText CircularDomainText(const char* name) {
    if (std::strcmp(name, "arcsin") == 0 || std::strcmp(name, "arccos") == 0) return IssueText::CircularInsideOne;
    if (std::strcmp(name, "arcsec") == 0 || std::strcmp(name, "arccosec") == 0) return IssueText::CircularOutsideOne;
    return IssueText::ArgumentOutsideDomain;
}

// A result that stands for no value: a double that is not a number made of
// an argument that was one (asin(2)), or a number the kernel marked
// undefined (arccosec(0.5)).
bool NoValueInDomain(const XNumber& argument, const XNumber& result) {
    if (result.reservedFlag) return true;
    return result.type == XNumber::TypeDouble && std::isnan(result.GetDouble()) && !std::isnan(argument.GetDouble());
}

// An inverse circular function: outside its domain the call has no number
// and the run says why, as the logarithms and the inverse hyperbolic
// functions do, instead of a NaN or a 0 shown as if it were a value.
template <UnaryAngle F, const char* Name>
void CallInverseCircular(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    // |x| <= 1 for the sine and cosine, |x| >= 1 for the secant and
    // cosecant; tested before the kernel, whose series would sum a
    // divergent series outside it.
    const bool insideUnit = !a[0]->CompareInt(1, kCmpGreater) && !a[0]->CompareInt(-1, kCmpLess);
    const bool onUnit = a[0]->CompareInt(1, kCmpEqual) || a[0]->CompareInt(-1, kCmpEqual);
    const bool circle = Name == kArcSin || Name == kArcCos;
    if (circle ? !insideUnit : insideUnit && !onUnit)
        return ReportNumberIssue(false, NumberIssueCode::Domain, Name, CircularDomainText(Name));
    std::unique_ptr<XNumber> r((Lib()->*F)(a[0], 1));
    if (r && NoValueInDomain(*a[0], *r))
        return ReportNumberIssue(false, NumberIssueCode::Domain, Name, CircularDomainText(Name));
    c.SetNumber(r.release());
}

// n! has no value for a negative n: the kernel's loop would give 1.
void BuiltinFactorial(BuiltinCall& c) {
    XNumber* a[1];
    if (!c.FetchNumbers(1, a) || !Lib()) return;
    if (a[0]->CompareInt(0, kCmpLess))
        return ReportNumberIssue(false, NumberIssueCode::Domain, "factorial", IssueText::FactorialDomain);
    c.SetNumber(Lib()->Factorial(a[0]));
}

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

// The count of digits round takes: the number cut toward zero, one beyond
// the int range as its nearer end (a machine integer's low 32 bits would
// read 2^31 as a negative count and 2^32 as 0): 2^31 digits or more keep
// every digit a number has, -2^31 or fewer round every number to 0.
int32_t RoundDigitCount(const XNumber& n) {
    if (n.type != XNumber::TypeInt) {
        int32_t digits = 0;
        n.ToInt(&digits);  // doubles, fractions and extreme numbers: the nearer end already
        return digits;
    }
    const __int128 v = n.IntegerValue();
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void BuiltinRound(BuiltinCall& c) {
    XNumber* a[2];
    if (!c.FetchNumbers(2, a) || !Lib()) return;
    c.SetNumber(Lib()->Round(a[0], RoundDigitCount(*a[1])));
}

// ---- list built-ins ------------------------------------------------------------

using ListKernel = XNumber* (*)(XFuncLib& lib, XNumber* const* items, int32_t count);

template <ListKernel K>
void CallList(BuiltinCall& c) {
    if (!Lib() || !c.FetchNumberList()) return;
    c.SetNumber(K(*Lib(), c.numberList->items, static_cast<int32_t>(c.numberList->count)));
}

XNumber* Mean(XFuncLib& l, XNumber* const* v, int32_t n) { return l.Mean(v, n); }
XNumber* Multinomial(XFuncLib& l, XNumber* const* v, int32_t n) { return l.Multinomial(v, n); }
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

void RegisterMathBuiltins() {
    RegisterBuiltins({
        {"log", &BuiltinLog},
        {"ln", &BuiltinLn},
        {"lg", &BuiltinLg},
        {"exp", &BuiltinExp},
        {"min", &BuiltinMin},
        {"max", &BuiltinMax},
        {"mid", &CallList<Mean>},
        {"mod", &BuiltinMod},
        {"enable_extnumber", &BuiltinEnableExtNumber},
        {"factorial", &BuiltinFactorial},
        {"factorialdbl", &BuiltinDoubleFactorial},
        {"factorialmulti", &BuiltinMultiFactorial},
        {"factorialsuper", &CallUnary<&XFuncLib::SuperFactorial>},
        {"factorialmultiply", &CallBinary<&XFuncLib::FactorialMultiply>},
        {"tetration", &CallBinary<&XFuncLib::Tetration>},
        {"multinom", &CallList<Multinomial>},
        {"countcombin", &CallBinary<&XFuncLib::CountCombinations>},
        {"arphn", &CallList<ArphN>},
        {"arphsum", &CallList<ArphSum>},
        {"arphd", &BuiltinArphd},
        {"geonum", &CallList<GeoNum>},
        {"geosum", &CallList<GeoSum>},
        {"geod", &BuiltinGeod},
        {"rad", &CallBinary<&XFuncLib::RadicalXNumber>},
        {"gmid", &CallList<GMean>},
        {"noc", &CallList<Lcm>},
        {"nod", &CallBinary<&XFuncLib::GreatestCommonDivisor>},
        {"arrangement", &CallBinary<&XFuncLib::Arrangement>},
        {"sin", &CallRadians<&XFuncLib::Sine>},
        {"cos", &CallRadians<&XFuncLib::Cosine>},
        {"tan", &CallRadians<&XFuncLib::Tangent>},
        {"cotan", &CallRadians<&XFuncLib::Cotangent>},
        {"sec", &CallRadians<&XFuncLib::Secant>},
        {"cosec", &CallRadians<&XFuncLib::Cosecant>},
        {"arcsin", &CallInverseCircular<&XFuncLib::ArcSinus, kArcSin>},
        {"arccos", &CallInverseCircular<&XFuncLib::ArcCosinus, kArcCos>},
        {"arctan", &CallRadians<&XFuncLib::ArcTangent>},
        {"arccotan", &CallRadians<&XFuncLib::ArcCotangent>},
        {"arcsec", &CallInverseCircular<&XFuncLib::ArcSecant, kArcSec>},
        {"arccosec", &CallInverseCircular<&XFuncLib::ArcCosecant, kArcCosec>},
        {"sinh", &CallUnary<&XFuncLib::HyperbolicSine>},
        {"cosh", &CallUnary<&XFuncLib::HyperbolicCosine>},
        {"tanh", &CallUnary<&XFuncLib::HyperbolicTangent>},
        {"cotanh", &CallUnary<&XFuncLib::HyperbolicCotangent>},
        {"sech", &CallUnary<&XFuncLib::HyperbolicSecant>},
        {"cosech", &CallUnary<&XFuncLib::HyperbolicCosecant>},
        {"arcsinh", &CallUnary<&XFuncLib::ArcHyperbolicSine>},
        {"arccosh", &CallUnary<&XFuncLib::ArcHyperbolicCosine>},
        {"arctanh", &CallUnary<&XFuncLib::ArcHyperbolicTangent>},
        {"arccotanh", &CallUnary<&XFuncLib::ArcHyperbolicCotangent>},
        {"arcsech", &CallUnary<&XFuncLib::ArcHyperbolicSecant>},
        {"arccosech", &CallUnary<&XFuncLib::ArcHyperbolicCosecant>},
        {"round", &BuiltinRound},
        {"summall", &CallList<SumAll>},
        {"multiall", &CallList<MulAll>},
        {"median", &CallList<Median>},
    });
}
