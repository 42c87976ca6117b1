// The bitwise operators & and | of numeric values (tv::xnum::BitwiseOfValues,
// which XNumber::operator& and operator| call).
//
// Both operands are read, never written: each is taken as its whole part
// (cut toward zero: 6.9 is 6, -2.5 is -2, the fraction 7/2 is 3), a
// negative one as a two's-complement number of unlimited width, and the
// result is the operation on those two integers, the same in either order.
// Its kind follows the operands, as a sum's does: an extreme number where an
// extreme number or an extended fraction takes part (while extreme numbers
// are on), a double where a double does, else a machine whole number of the
// kind + gives the pair (long long or unsigned long long where that kind
// does not hold the value; the result of two 64-bit values always fits one
// of them).
//
// Method and cost: machine integers, integer fractions and doubles below
// 2^126 combine in 128-bit integers, O(1). Larger doubles and extreme
// numbers go through GMP integers: an extreme number's whole part is read
// from its digits (the digit floor's exact value, then GMP's conversion of
// the limbs), O(M(n) log n) for decimal digits, O(n) for binary ones.
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "digits/binaryfloat.h"
#include "digits/digitsettings.h"
#include "digits/exactvalue.h"
#include "digits/limbmath.h"
#include "numbers/fractions.h"
#include "numbers/intfractionops.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/overflowrules.h"
#include "numbers/xnumber.h"
#include "numbers/xnumberimpl.h"

static_assert(GMP_LIMB_BITS == 64, "the conversions read 64-bit limbs");

namespace tv::xnum {

namespace {

using i128 = __int128;
namespace exact = tv::digits::exact;

// A GMP integer that clears itself.
using BigInteger = tv::digits::bf::Int;

void SetBig(mpz_ptr out, i128 v) {
    const bool negative = v < 0;
    const unsigned __int128 m = negative ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    mpz_set_ui(out, uint64_t(m >> 64));
    mpz_mul_2exp(out, out, 64);
    mpz_add_ui(out, out, uint64_t(m));
    if (negative) mpz_neg(out, out);
}

// Where the result's kind comes from, weakest first.
enum class ResultClass { Machine = 0, Double = 1, Extreme = 2 };

// Why an operand has no whole part to combine.
enum class Refusal { None, NoWhole, PastSizeLimit };

// An operand's whole part: in `small` when it fits 128 bits (isSmall),
// else in `big`.
struct WholePart {
    bool isSmall = true;
    i128 small = 0;
    BigInteger big;
    int kind = XNumber::SubInt;  // the machine kind that + would read it as
    ResultClass cls = ResultClass::Machine;
    int32_t digitType = -1;  // of an extreme operand
};

// The whole part of an extreme number (its digits past the point dropped).
Refusal ExtremeWhole(const ExtremNumber* x, mpz_ptr out) {
    mpz_set_ui(out, 0);
    if (!x) return Refusal::NoWhole;
    exact::ExactValue v;
    if (!exact::ToExact(x, &v)) {
        // Too far from 1 for its digits to be laid out: far below 1 its
        // whole part is 0.
        const long double m = std::fabs(ApproxExtremValue(*x));
        return m < 1 ? Refusal::None : Refusal::PastSizeLimit;
    }
    if (v.sign == 0 || v.digits.empty()) return Refusal::None;
    if (v.scale > 0 && exact::DigitCount(v.digits, v.type) + v.scale > exact::kMaxPowerDigits)
        return Refusal::PastSizeLimit;
    if (v.scale < 0 && -v.scale > exact::DigitCount(v.digits, v.type)) return Refusal::None;  // below 1
    tv::limb::Limbs whole = exact::MulPowB(v.digits, v.scale, v.type);
    tv::limb::Trim(whole);
    if (whole.empty()) return Refusal::None;
    tv::limb::LimbsToMpz(whole, tv::limb::RadixOf(v.type), out);
    if (v.sign < 0) mpz_neg(out, out);
    return Refusal::None;
}

// The whole part of an extended fraction: sign * (whole + numerator /
// denominator cut toward zero).
Refusal ExtFractionWhole(const ExtFraction& f, mpz_ptr out) {
    mpz_set_ui(out, 0);
    if (f.errorFlag) return Refusal::NoWhole;
    if (f.whole) {
        const Refusal r = ExtremeWhole(f.whole, out);
        if (r != Refusal::None) return r;
        mpz_abs(out, out);
    }
    if (f.numerator && f.denominator) {
        BigInteger n, d;
        Refusal r = ExtremeWhole(f.numerator, n.v);
        if (r == Refusal::None) r = ExtremeWhole(f.denominator, d.v);
        if (r != Refusal::None) return r;
        mpz_abs(n.v, n.v);
        mpz_abs(d.v, d.v);
        if (mpz_sgn(d.v) != 0) {
            mpz_tdiv_q(n.v, n.v, d.v);
            mpz_add(out, out, n.v);
        }
    }
    if (f.sign < 0) mpz_neg(out, out);
    return Refusal::None;
}

Refusal ReadWhole(const XNumber& n, WholePart* w) {
    switch (n.type) {
    case XNumber::TypeInt:
        if (n.subtype < XNumber::SubInt || n.subtype > XNumber::SubUInt64) return Refusal::NoWhole;
        w->small = n.IntegerValue();
        w->kind = n.subtype;
        return Refusal::None;
    case XNumber::TypeIntFraction: {
        if (!n.intFraction || n.intFraction->overflow) return Refusal::NoWhole;
        const ExactRational r = ExactRationalOf(*n.intFraction);
        if (r.q == 0) return Refusal::NoWhole;
        w->small = r.p / r.q;  // truncating, as the cut toward zero
        return Refusal::None;
    }
    case XNumber::TypeDouble: {
        const double d = n.doubleValue;
        w->cls = ResultClass::Double;
        if (!std::isfinite(d)) return Refusal::NoWhole;
        if (std::fabs(d) < 0x1p126) {
            w->small = i128(std::trunc(d));
            return Refusal::None;
        }
        w->isSmall = false;
        mpz_set_d(w->big.v, d);  // (truncates; d is whole at this size anyway)
        return Refusal::None;
    }
    case XNumber::TypeExtFraction:
        w->cls = ResultClass::Extreme;
        w->isSmall = false;
        if (!n.extFraction) return Refusal::NoWhole;
        if (n.extFraction->whole) w->digitType = n.extFraction->whole->digitType;
        return ExtFractionWhole(*n.extFraction, w->big.v);
    case XNumber::TypeExtNumber:
        w->cls = ResultClass::Extreme;
        w->isSmall = false;
        if (!n.extNumber) return Refusal::NoWhole;
        w->digitType = n.extNumber->digitType;
        return ExtremeWhole(n.extNumber, w->big.v);
    default: return Refusal::NoWhole;
    }
}

// The nearest double to an integer (ties to even), as a double operation
// rounds its exact result.
double NearestDouble(mpz_srcptr v) {
    const size_t bits = mpz_sizeinbase(v, 2);
    if (mpz_sgn(v) == 0) return 0;
    if (bits <= 64) {
        BigInteger m;
        mpz_abs(m.v, v);
        const double d = double(uint64_t(mpz_getlimbn(m.v, 0)));
        return mpz_sgn(v) < 0 ? -d : d;
    }
    // The top 64 bits with the lowest one set when anything below them is
    // not zero: the conversion of those 64 bits then rounds as the whole
    // value rounds (64 bits keep more than the double's 53 and a guard bit).
    BigInteger m;
    mpz_abs(m.v, v);
    const mp_bitcnt_t shift = bits - 64;
    const bool sticky = mpz_scan1(m.v, 0) < shift;
    mpz_tdiv_q_2exp(m.v, m.v, shift);
    uint64_t top = uint64_t(mpz_getlimbn(m.v, 0));
    if (sticky) top |= 1;
    const double d = std::ldexp(double(top), int(shift));
    return mpz_sgn(v) < 0 ? -d : d;
}

// A machine whole number: the kind + gives the pair when it holds the
// value, else the 64-bit kind that does.
void StoreMachine(XNumber* r, int kindA, int kindB, i128 v) {
    int kind = tv::overflow::ResultKind(kindA, kindB);
    if (!tv::overflow::KindHolds(kind, v))
        kind = tv::overflow::KindHolds(XNumber::SubInt64, v) ? XNumber::SubInt64 : XNumber::SubUInt64;
    r->SetMachineInt(kind, int64_t(uint64_t(v)));
}

void StoreExtreme(XNumber* r, mpz_srcptr v, int32_t digitType) {
    const int32_t type = ResolveDigitType(digitType);
    BigInteger m;
    mpz_abs(m.v, v);
    const tv::limb::Limbs limbs = tv::limb::MpzToLimbs(m.v, tv::limb::RadixOf(type));
    r->Reset();
    r->type = XNumber::TypeExtNumber;
    r->extNumber = exact::FromExact(limbs, 0, mpz_sgn(v), type);
}

}  // namespace

XNumber* BitwiseOfValues(const XNumber& a, const XNumber& b, bool isAnd) {
    if (NumberStopRequested()) return new XNumber(a);
    auto result = std::make_unique<XNumber>();
    const char* name = isAnd ? "&" : "|";
    if (a.HasNoValue() || b.HasNoValue()) {
        result->SetNoValue();
        return result.release();
    }
    WholePart wa, wb;
    const Refusal ra = ReadWhole(a, &wa);
    const Refusal rb = ReadWhole(b, &wb);
    if (ra != Refusal::None || rb != Refusal::None) {
        const bool size = ra == Refusal::PastSizeLimit || rb == Refusal::PastSizeLimit;
        ReportNumberIssue(false, size ? NumberIssueCode::SizeLimit : NumberIssueCode::Domain, name,
                          size ? IssueText::SizeLimit : IssueText::OperatorNotApplicable);
        result->SetNoValue();
        return result.release();
    }
    ResultClass cls = std::max(wa.cls, wb.cls);
    if (cls == ResultClass::Extreme && !NumberOptionsInForce().EnableExtNumber) cls = ResultClass::Double;

    if (wa.isSmall && wb.isSmall) {
        // Two's complement of 128 bits is that of unlimited width for these
        // values (all below 2^126 in magnitude).
        const i128 v = isAnd ? (wa.small & wb.small) : (wa.small | wb.small);
        if (cls == ResultClass::Machine) {
            StoreMachine(result.get(), wa.kind, wb.kind, v);
            return result.release();
        }
        if (cls == ResultClass::Double) {
            result->SetDouble(double(v));
            return result.release();
        }
    }
    BigInteger x, y, v;
    if (wa.isSmall)
        SetBig(x.v, wa.small);
    else
        mpz_set(x.v, wa.big.v);
    if (wb.isSmall)
        SetBig(y.v, wb.small);
    else
        mpz_set(y.v, wb.big.v);
    if (isAnd)
        mpz_and(v.v, x.v, y.v);
    else
        mpz_ior(v.v, x.v, y.v);
    if (cls == ResultClass::Double) {
        const double d = NearestDouble(v.v);
        // Only a value at the very top of the range rounds past it; with
        // extreme numbers on it is kept exactly.
        if (std::isfinite(d) || !NumberOptionsInForce().EnableExtNumber) {
            result->SetDouble(d);
            return result.release();
        }
    }
    const int32_t type = wa.digitType == wb.digitType || wb.digitType < 0 ? wa.digitType
                         : wa.digitType < 0                              ? wb.digitType
                                                                         : kDigitTypeDefault;
    StoreExtreme(result.get(), v.v, type);
    return result.release();
}

}  // namespace tv::xnum
