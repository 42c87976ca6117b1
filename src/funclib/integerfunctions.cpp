// Integer, combinatorial and statistical functions of the library object:
// factorials, arrangements and combinations, the multinomial coefficient,
// progressions, means, the triangle median, greatest common divisor and
// least common multiple, rounding, base conversion, and the 64-bit power
// and series-term routines of the fast root.
//
// Method: the script-number functions count and multiply through the value
// operators of XNumber, so each step runs on machine numbers or on extreme
// numbers as those operators decide. Cost: a factorial of n is n
// multiplications while the product is a machine number; once it is an
// exact extreme integer (past the double range when an upper limit is
// set), every further step is an exact extreme product, so the counters
// are multiplied at once up to the last one of a factorial (n! itself by
// the prime swing: in decimal chunks for base 10, by GMP for the binary
// bases) and up to the one before the last otherwise (a balanced product
// tree, O(M(n) log n), the loop taking its last step as before); the
// greatest common divisor of two positive whole extreme numbers is GMP's
// gcd on their limbs (O(M(n) log n); the remainder loop it stands for is
// quadratic), of anything else that loop; the least common multiple folds
// (l / gcd(l, x)) x over the elements on exact integers; base conversion
// costs two divisions per digit. Every loop ends on a stop request, and
// then gives no number.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "digits/binaryfloat.h"
#include "digits/decimalproduct.h"
#include "digits/digitprimitives.h"
#include "digits/digitsettings.h"
#include "digits/exactvalue.h"
#include "digits/cutmark.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbmath.h"
#include "funclib/clcoverflowerror.h"
#include "funclib/functionhelpers.h"
#include "funclib/integerfunctions.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/fractions.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"

using namespace tv::funclib::fn;

namespace {

using ExtPtr = std::unique_ptr<ExtremNumber>;
using Mpz = tv::digits::bf::Int;

// Level code of the multinomial coefficient.
constexpr int32_t kLevelMultinomial = 19;

// The counters of a factorial loop are machine integers; a loop this long
// never ends in practice, so no shortcut is looked for beyond it.
constexpr int64_t kCounterMax = INT32_MAX - 1;
// Fewer counters than this ahead are left to the loop.
constexpr int64_t kRangeAheadMin = 16;
// 2^1100 is well past the largest double: a product beyond it overflows the
// double rules at every further step.
constexpr double kBeyondDoubleBits = 1100;

// True when x is a positive integer without exponent.
bool PlainPositiveInteger(const ExtremNumber& x) {
    return x.sign > 0 && x.exponentMode == kMantissaNone && x.fracCount == 0 && x.intDigits;
}

// True when x (a positive integer) is certainly beyond the double range.
bool BeyondDoubles(const ExtremNumber& x) {
    uint32_t lead = 0;
    while (lead < x.intCount && x.intDigits[lead] == 0) ++lead;
    if (lead == x.intCount) return false;
    const double bitsPerDigit = std::log2(static_cast<double>(DigitBase(x.digitType)));
    return static_cast<double>(x.intCount - lead - 1) * bitsPerDigit >= kBeyondDoubleBits;
}

// The value of x as whole-number limbs of its digit type, when x is a
// positive whole number (exponent applied) of at most this many digits; the
// remainder loop of the greatest common divisor is left to numbers beyond.
constexpr int64_t kGcdMaxDigits = tv::digits::kern::kMaxShift;
bool PositiveWhole(const ExtremNumber* x, tv::limb::Limbs* out) {
    namespace exact = tv::digits::exact;
    exact::ExactValue v;
    if (!x || !exact::ToExact(x, &v) || v.sign <= 0) return false;
    if (exact::DigitCount(v.digits, v.type) + v.scale > kGcdMaxDigits) return false;
    *out = exact::MulPowB(v.digits, v.scale, v.type);
    // Below the point only zeros: the value is whole.
    return v.scale >= 0 || exact::MulPowB(*out, -v.scale, v.type) == v.digits;
}

// gcd(a, b) of two positive whole numbers of one digit type by GMP's gcd
// (subquadratic; the remainder loop is quadratic in the digits), with
// whether the smaller (b when they are equal) divides the larger; null
// when either is not such a number or the run was stopped.
ExtremNumber* WholeGcd(const ExtremNumber* a, const ExtremNumber* b, bool* smallerDivides = nullptr) {
    tv::limb::Limbs x, y;
    if (!a || !b || a->digitType != b->digitType || !PositiveWhole(a, &x) || !PositiveWhole(b, &y)) return nullptr;
    tv::digits::kern::KernelStopScope stopScope;
    try {
        const tv::limb::Limbs g = tv::limb::Gcd(x, y, tv::limb::RadixOf(a->digitType));
        if (smallerDivides) *smallerDivides = g == (tv::limb::Compare(x, y) > 0 ? y : x);
        return tv::digits::kern::FromLimbs(g, 0, 1, a->digitType);
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

// Decimal factorials from this n on are made by the prime swing in decimal
// chunks; below it the binary product tree and one conversion are quicker.
constexpr int64_t kChunkFactorialMin = 1500;

// Whether x (null: 1) is k!: first by its length, then digit for digit
// against k! made the same way as the product will be (no dearer than the
// product itself, which runs past k).
bool IsFactorialOf(const ExtremNumber* x, int64_t k) {
    if (k < 0) return false;
    if (!x) return k <= 1;
    if (x->sign <= 0 || x->fracCount != 0 || x->exponentMode != kMantissaNone || x->intCount == 0 ||
        x->intDigits[0] == 0)
        return false;
    const double digits = std::lgamma(static_cast<double>(k) + 1) / std::log(static_cast<double>(DigitBase(x->digitType)));
    if (std::fabs(digits + 1 - static_cast<double>(x->intCount)) > 2) return false;
    if (x->digitType == 0) {
        const tv::limb::Chunks f = tv::limb::FactorialChunks(static_cast<uint64_t>(k));
        return f == tv::limb::CellsToChunks(x->intDigits, x->intCount, nullptr, 0);
    }
    return tv::limb::FactorialBinary(static_cast<uint64_t>(k)) == tv::digits::kern::DigitLimbs(x, 0);
}

// times * lo * ... * hi as a new extreme number of digit type `type` (product
// tree; times an integer of that type or null for 1); null when the run was
// stopped.
ExtremNumber* RangeProductNumber(int64_t lo, int64_t hi, int32_t type, const ExtremNumber* times = nullptr,
                                 int64_t step = 1) {
    // The product of the counters is the loop's multiplications done at
    // once: the call levels show it as a multiplication while it works, in
    // two steps: the product (the product tree and the decimal factorial
    // tell the shares of their passes), then its digits (their share told
    // as they are written), which take about a quarter of its time.
    tv::digits::LevelScope level(tv::digits::kLevelMultiplication);
    level.Text("Multiply: counters");
    level.Plan(1, 4);
    level.Plan(1);
    tv::digits::kern::KernelStopScope stopScope;
    try {
        // (lo - 1)! times lo ... hi is hi!: a decimal one is made by the prime
        // swing in decimal chunks (no conversion from binary), a binary one
        // by GMP's factorial.
        const bool whole = step == 1 && lo >= 1 && hi >= lo && (type != 0 || hi >= kChunkFactorialMin);
        // The check forms (lo - 1)! itself: its passes are no share of this
        // product's work.
        const bool fromFactorial = whole && [&] {
            tv::digits::QuietStepParts quiet;
            return IsFactorialOf(times, lo - 1);
        }();
        ExtremNumber* r = nullptr;
        if (fromFactorial) {
            if (type == 0) {
                const tv::limb::Chunks f = tv::limb::FactorialChunks(static_cast<uint64_t>(hi));
                level.Step();
                const tv::digits::kern::DigitsStepParts digitsStep;
                r = tv::digits::kern::FromChunks(f, 0, 1);
            } else {
                const tv::limb::Limbs f = tv::limb::FactorialBinary(static_cast<uint64_t>(hi));
                level.Step();
                const tv::digits::kern::DigitsStepParts digitsStep;
                r = tv::digits::kern::FromLimbs(f, 0, 1, type);
            }
        } else {
            const tv::limb::Limbs product = tv::limb::RangeProduct(
                static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), tv::limb::RadixOf(type),
                times ? tv::digits::kern::DigitLimbs(times, 0) : tv::limb::Limbs{1}, static_cast<uint64_t>(step));
            level.Step();
            const tv::digits::kern::DigitsStepParts digitsStep;
            r = tv::digits::kern::FromLimbs(product, 0, 1, type);
        }
        level.Step();
        return r;
    } catch (const tv::limb::Stopped&) {
        return nullptr;
    }
}

// The counter value k >= from at which a loop `while (k < n)` stops (the
// first k with !(k < n)), checked by the comparison the loop makes; 0 when
// it is not a counter of a loop that could end.
int64_t CounterLoopEnd(const XNumber& n, int64_t from) {
    const double d = n.GetDouble();
    if (!(d < static_cast<double>(kCounterMax))) return 0;
    int64_t k = std::max<int64_t>(from, d > 0 ? static_cast<int64_t>(std::ceil(d)) : 0);
    for (int tries = 0; tries < 4; ++tries) {
        if (k > kCounterMax) return 0;
        if (Less(*Int(static_cast<int32_t>(k)), n)) {
            ++k;
            continue;
        }
        if (k > from && !Less(*Int(static_cast<int32_t>(k - 1)), n)) {
            --k;
            continue;
        }
        return k;
    }
    return 0;
}

// What a look ahead of a factorial loop did: nothing yet (the loop goes on
// step by step and looks again), the counters multiplied, or stopped.
enum class Ahead { NotYet, Done, Stopped };

// True when p times the machine integer i is an exact extreme product, as
// it will stay for every larger i: p an exact positive integer, extreme
// numbers on with double overflows going to them (an extreme operand in
// the double range is multiplied as an extreme number, one beyond it by
// the overflow's fallback), no upper limit that could replace p while it
// is in the double range, i (converted) of p's digit type.
bool ExactExtremeSteps(const XNumber& p, const XNumber& i) {
    const NumberOptions& opt = NumberOptionsInForce();
    if (!opt.EnableExtNumber || opt.overflowDoubleIndex != 0) return false;
    // Counters taken into exponent form would be aligned (and cut) first.
    if (ExtSettingsInForce().mantissaType != kMantissaNone) return false;
    if (p.type != XNumber::TypeExtNumber || !p.extNumber || p.builtinConstant) return false;
    if (i.type != XNumber::TypeInt || i.builtinConstant) return false;
    if (!PlainPositiveInteger(*p.extNumber)) return false;
    if (opt.UseMaxLimit && opt.LimitMaxNumber && !BeyondDoubles(*p.extNumber)) return false;
    ExtremNumber asExtreme;
    i.ToExtremNumber(&asExtreme);
    return asExtreme.digitType == p.extNumber->digitType;
}

// The factorial loop after a step, at counter i and product p: when every
// further step is an exact extreme product, p takes the product of the
// counters up to the last at once and i that counter, where the loop ends
// (the last step through the value operators would copy the long product
// only to multiply it by one more counter).
Ahead RunFactorialAhead(const XNumber& n, Num& p, Num& i) {
    if (!ExactExtremeSteps(*p, *i)) return Ahead::NotYet;
    const __int128 v = i->IntegerValue();
    if (v < 0 || v >= kCounterMax) return Ahead::NotYet;
    const int64_t end = CounterLoopEnd(n, static_cast<int64_t>(v) + 1);
    if (end - 1 - static_cast<int64_t>(v) < kRangeAheadMin) return Ahead::NotYet;
    const int32_t type = p->extNumber->digitType;
    Num last = Int(static_cast<int32_t>(end));
    // p times the counters, as the exact extreme products of the loop give it.
    ExtremNumber* product = RangeProductNumber(static_cast<int64_t>(v) + 1, end, type, p->extNumber);
    if (!product) return Ahead::Stopped;
    Num q(new XNumber());
    q->type = XNumber::TypeExtNumber;
    q->extNumber = product;
    p = std::move(q);
    i = std::move(last);
    return Stopped() ? Ahead::Stopped : Ahead::Done;
}

// The counter value k >= 1 at which the extreme loop `while (k < x)` stops,
// checked by the extreme comparison; 0 when not found exactly.
int64_t ExtremeCounterEnd(const ExtremNumber* x) {
    const double d = DigitPrimitives::ToDouble(x);
    if (!(d < static_cast<double>(kCounterMax))) return 0;
    int64_t k = std::max<int64_t>(1, d > 0 ? static_cast<int64_t>(std::ceil(d)) : 0);
    auto below = [&](int64_t c) {
        ExtPtr e(DigitPrimitives::FromInt64(c, x->digitType));
        return DigitPrimitives::Compare(e.get(), x) == 0;
    };
    for (int tries = 0; tries < 4; ++tries) {
        if (k > kCounterMax) return 0;
        if (below(k)) {
            ++k;
            continue;
        }
        if (k > 1 && !below(k - 1)) {
            --k;
            continue;
        }
        return k;
    }
    return 0;
}

// The multifactorial loop (p = p q, q = q - k while q > 1) after a step, at
// the next factor q: when every further step is an exact extreme product
// and q and k are machine integers, p takes the factors but the last at
// once and q that last one, so the loop takes its last step as before.
Ahead RunMultiFactorialAhead(Num& p, Num& q, const XNumber& k) {
    if (k.type != XNumber::TypeInt || !ExactExtremeSteps(*p, *q)) return Ahead::NotYet;
    const __int128 c = q->IntegerValue(), step = k.IntegerValue();
    if (c <= 1 || c > kCounterMax || step < 1 || step > kCounterMax) return Ahead::NotYet;
    // The factors c, c - k, ... above 1; the last of them is left to the loop.
    const int64_t count = static_cast<int64_t>((c - 2) / step) + 1;
    if (count - 1 < kRangeAheadMin) return Ahead::NotYet;
    const int64_t last = static_cast<int64_t>(c - static_cast<__int128>(count - 1) * step);
    ExtremNumber* product = RangeProductNumber(last + static_cast<int64_t>(step), static_cast<int64_t>(c),
                                               p->extNumber->digitType, p->extNumber, static_cast<int64_t>(step));
    if (!product) return Ahead::Stopped;
    Num made(new XNumber());
    made->type = XNumber::TypeExtNumber;
    made->extNumber = product;
    p = std::move(made);
    q = Int(static_cast<int32_t>(last));
    return Stopped() ? Ahead::Stopped : Ahead::Done;
}

bool ValidList(XNumber* const* items, int32_t count, int32_t need) {
    if (count < need || !items) return false;
    for (int32_t i = 0; i < need; ++i)
        if (!items[i]) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Factorials

XNumber* XFuncLib::Factorial(const XNumber* n) {
    if (!n) return nullptr;
    Num zero = Int(0), one = Int(1);
    if (Equal(*n, *zero)) return one.release();
    Num p = Int(1), i = Int(0);
    Ahead ahead = Ahead::NotYet;
    do {
        i = Add(*i, *one);
        p = Mul(*p, *i);
        if (Stopped()) return nullptr;
        if (ahead == Ahead::NotYet && p->type == XNumber::TypeExtNumber) {
            ahead = RunFactorialAhead(*n, p, i);
            if (ahead == Ahead::Stopped) return nullptr;
        }
    } while (Less(*i, *n));
    return p.release();
}

XNumber* XFuncLib::DoubleFactorial(const XNumber* n, int32_t) {
    if (!n) return nullptr;
    Num two = Int(2);
    return MultiFactorial(n, two.get(), 0);
}

XNumber* XFuncLib::MultiFactorial(const XNumber* n, const XNumber* k, int32_t) {
    if (!n || !k) return nullptr;
    Num zero = Int(0), one = Int(1);
    // A step that is not above 0 would never bring the factor below 2.
    if (!Greater(*k, *zero)) return nullptr;
    Num p = Int(1), q = Copy(*n);
    Ahead ahead = Ahead::NotYet;
    do {
        p = Mul(*p, *q);
        q = Sub(*q, *k);
        if (Stopped()) return nullptr;
        if (ahead == Ahead::NotYet && p->type == XNumber::TypeExtNumber) {
            ahead = RunMultiFactorialAhead(p, q, *k);
            if (ahead == Ahead::Stopped) return nullptr;
        }
    } while (Greater(*q, *one));
    return p.release();
}

XNumber* XFuncLib::SuperFactorial(const XNumber* n) {
    if (!n) return nullptr;
    Num one = Int(1);
    Num p = Copy(*n), i = Int(0);
    while (Less(*i, *n)) {
        i = Add(*i, *one);
        Num f(Factorial(i.get()));
        if (!f || Stopped()) return nullptr;
        p = Mul(*p, *f);
    }
    return p.release();
}

XNumber* XFuncLib::FactorialMultiply(const XNumber* a, const XNumber* b) {
    if (!a || !b) return nullptr;
    Num one = Int(1), two = Int(2);
    // Below order 2 nothing is left to multiply: the product is a itself
    // (so order 2 gives a * a!).
    if (Less(*b, *two)) return Copy(*a).release();
    Num m = Sub(*b, *one);
    Num p = Copy(*a), i = Int(0);
    while (Less(*i, *a)) {
        i = Add(*i, *one);
        Num f(FactorialMultiply(i.get(), m.get()));
        if (!f || Stopped()) return nullptr;
        p = Mul(*p, *f);
    }
    return p.release();
}

ExtremNumber* XFuncLib::FactorialExtNumber(const ExtremNumber* x, int32_t) {
    if (!x) return nullptr;
    const int32_t type = x->digitType;
    ExtPtr p(ExtNumberOperation::FromInt(1, type));
    if (ExtNumberOperation::IsZero(x)) return p.release();
    ExtPtr i(ExtNumberOperation::FromInt(0, type));
    // Every step is an exact product of integers: the counters up to the
    // one before the last are multiplied at once, the loop takes the last.
    const int64_t end = ExtremeCounterEnd(x);
    if (end > kRangeAheadMin) {
        p.reset(RangeProductNumber(1, end - 1, type));
        if (!p || tv::digits::WaitWhilePausedThenStop()) return nullptr;
        i.reset(ExtNumberOperation::FromInt64(end - 1, type));
    }
    do {
        ExtNumberOperation::Increment(i.get());
        ExtPtr next(Multiplication(p.get(), i.get(), 0));
        if (!next || tv::digits::WaitWhilePausedThenStop()) return nullptr;
        p = std::move(next);
    } while (ExtNumberOperation::Compare(i.get(), x) == 0);
    return p.release();
}

// ---------------------------------------------------------------------------
// Combinatorics

XNumber* XFuncLib::Arrangement(const XNumber* n, const XNumber* k) {
    if (!n || !k) return nullptr;
    if (Less(*n, *k)) return Int(0).release();
    Num d = Sub(*n, *k);
    Num fn(Factorial(n)), fd(Factorial(d.get()));
    if (!fn || !fd) return nullptr;
    return Div(*fn, *fd).release();
}

XNumber* XFuncLib::CountCombinations(const XNumber* n, const XNumber* k) {
    if (!n || !k) return nullptr;
    Num d = Sub(*n, *k);
    Num fn(Factorial(n)), fd(Factorial(d.get())), fk(Factorial(k));
    if (!fn || !fd || !fk) return nullptr;
    Num den = Mul(*fd, *fk);
    return Div(*fn, *den).release();
}

XNumber* XFuncLib::Multinomial(XNumber* const* items, int32_t count) {
    if (count <= 0) return Int(0).release();
    if (!ValidList(items, count, count)) return nullptr;
    if (count == 1) return Int(1).release();
    tv::digits::LevelScope level(kLevelMultinomial);
    level.Value(1, count);
    Num s = Int(0);
    for (int32_t i = 1; i < count; ++i) s = Add(*s, *items[i]);
    if (!Equal(*items[0], *s)) return Int(0).release();
    Num top(Factorial(items[0]));
    Num den = Int(1);
    for (int32_t i = 1; i < count; ++i) {
        level.Value(0, i);
        Num f(Factorial(items[i]));
        if (!top || !f || Stopped()) return nullptr;
        den = Mul(*den, *f);
    }
    return Div(*top, *den).release();
}

// ---------------------------------------------------------------------------
// Progressions and means

XNumber* XFuncLib::ArithmeticProgression(XNumber* const* items, int32_t count, int32_t mode) {
    if (count <= 0) return Int(0).release();
    if (count == 1) return Int(1).release();
    if (!ValidList(items, count, 3)) return nullptr;
    Num one = Int(1), two = Int(2);
    Num r;
    if (mode == 0) {
        Num n1 = Sub(*items[2], *one);
        r = Add(*Mul(*items[1], *n1), *items[0]);
    } else {
        r = Div(*Mul(*Add(*items[0], *items[1]), *items[2]), *two);
    }
    if (Stopped()) return nullptr;
    return r.release();
}

XNumber* XFuncLib::GeometricProgression(XNumber* const* items, int32_t count, int32_t mode) {
    if (count <= 0) return Int(0).release();
    if (count == 1) return Int(1).release();
    if (!ValidList(items, count, 3)) return nullptr;
    Num one = Int(1);
    Num r;
    if (mode == 0) {
        Num e = Sub(*items[2], *one);
        r = Mul(*Pow(*items[1], *e), *items[0]);
    } else {
        // (b(n+1) - b1) / (q - 1): q = 1 has no sum by this formula.
        Num q1 = Sub(*items[2], *one);
        if (Equal(*q1, *Int(0))) return nullptr;
        r = Div(*Sub(*items[1], *items[0]), *q1);
    }
    if (Stopped()) return nullptr;
    return r.release();
}

XNumber* XFuncLib::Mean(XNumber* const* items, int32_t count) {
    if (count <= 0) return Int(0).release();
    if (!ValidList(items, count, count)) return nullptr;
    Num s = Int(0);
    for (int32_t i = 0; i < count; ++i) s = Add(*s, *items[i]);
    if (Stopped()) return nullptr;
    return Div(*s, *Int(count)).release();
}

XNumber* XFuncLib::GeometricMean(XNumber* const* items, int32_t count) {
    if (count <= 0) return Int(0).release();
    if (!ValidList(items, count, count)) return nullptr;
    Num p = Int(1);
    for (int32_t i = 0; i < count; ++i) p = Mul(*p, *items[i]);
    if (Stopped() || !p) return nullptr;
    Num zero = Int(0);
    const bool negative = Less(*p, *zero);
    // An odd root of a negative product is real; an even one is not.
    if (negative && count % 2 == 0) return nullptr;
    if (NumberOptionsInForce().EnableExtNumber) {
        // The root kernel, so that every digit is right to the root precision;
        // an odd root of a negative product is the negated root of its size.
        Num index = Int(count);
        if (!negative) return RadicalXNumber(p.get(), index.get());
        Num size = Sub(*zero, *p);
        Num root(RadicalXNumber(size.get(), index.get()));
        if (!root) return nullptr;
        return Sub(*zero, *root).release();
    }
    if (count == 2) return SquareRoot(*p).release();
    const double v = p->GetDouble();
    const double r = v < 0 ? -std::pow(-v, 1.0 / count) : std::pow(v, 1.0 / count);
    return Dbl(r).release();
}

XNumber* XFuncLib::Median(XNumber* const* items, int32_t count) {
    if (!ValidList(items, count, 3)) return nullptr;
    Num two = Int(2), four = Int(4);
    Num a2 = Pow(*items[0], *two), b2 = Pow(*items[1], *two), c2 = Pow(*items[2], *two);
    Num r = Div(*Sub(*Add(*Mul(*two, *a2), *Mul(*two, *b2)), *c2), *four);
    if (Stopped() || !r) return nullptr;
    // Sides that make no triangle give a negative square: no median.
    if (Less(*r, *Int(0))) return nullptr;
    if (NumberOptionsInForce().EnableExtNumber) return RadicalXNumber(r.get(), two.get());
    return SquareRoot(*r).release();
}

// ---------------------------------------------------------------------------
// Divisors

int32_t XFuncLib::GcdInt(int32_t a, int32_t b) {
    while (a > 0 && b > 0) {
        if (b < a)
            a %= b;
        else
            b %= a;
    }
    // Both non-negative here whenever the loop ran; the sum is the divisor.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

XNumber* XFuncLib::GreatestCommonDivisor(const XNumber* a, const XNumber* b) {
    if (!a || !b) return nullptr;
    Num zero = Int(0);
    Num x = Copy(*a), y = Copy(*b);
    if (a->type == XNumber::TypeExtNumber && b->type == XNumber::TypeExtNumber &&
        NumberOptionsInForce().EnableExtNumber) {
        // Two positive whole extreme numbers: the remainder loop below ends
        // with gcd(a, b) and a zero (remainders of extreme numbers are exact,
        // and a machine int in the int range); GMP's gcd gives that pair at
        // once. The divisor is the smaller operand itself when it divides
        // the larger (the loop's first remainder is zero), else a remainder.
        bool smallerDivides = false;
        ExtPtr g(WholeGcd(a->extNumber, b->extNumber, &smallerDivides));
        if (g) {
            if (smallerDivides) {
                (ExtNumberOperation::Compare(a->extNumber, b->extNumber) == 2 ? x : y) = Int(0);
            } else {
                const double d = ExtNumberOperation::ToDouble(g.get());
                if (d <= 2147483647.0) {
                    x = Int(static_cast<int32_t>(d));
                } else {
                    x.reset(new XNumber());
                    *x = *g;
                }
                y = Int(0);
            }
        }
        if (Stopped()) return nullptr;
    }
    while (Greater(*x, *zero) && Greater(*y, *zero)) {
        if (Greater(*x, *y))
            x = Rem(*x, *y);
        else
            y = Rem(*y, *x);
        if (Stopped()) return nullptr;
    }
    return Add(*x, *y).release();
}

ExtremNumber* XFuncLib::GcdExtNumber(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return nullptr;
    // Positive whole numbers: GMP's gcd, the value the loop below ends with.
    if (ExtremNumber* g = WholeGcd(a, b)) return g;
    if (tv::digits::WaitWhilePausedThenStop()) return nullptr;
    ExtPtr x(ExtNumberOperation::CopyNumber(a)), y(ExtNumberOperation::CopyNumber(b));
    auto positive = [](const ExtremNumber* v) { return v && v->sign > 0 && !ExtNumberOperation::IsZero(v); };
    while (positive(x.get()) && positive(y.get())) {
        if (ExtNumberOperation::Compare(x.get(), y.get()) == 2)
            x.reset(Mod(x.get(), y.get()));
        else
            y.reset(Mod(y.get(), x.get()));
        if (!x || !y || tv::digits::WaitWhilePausedThenStop()) return nullptr;
    }
    ExtPtr s(Summation(x.get(), y.get(), kSumNoCut | kSumQuiet));
    if (!s || ExtNumberOperation::IsEmpty(s.get())) return nullptr;
    return s.release();
}

XNumber* XFuncLib::LeastCommonMultiple(XNumber* const* items, int32_t count) {
    if (count <= 0) return Int(0).release();
    if (!ValidList(items, count, count)) return nullptr;
    Num zero = Int(0);
    // Only positive whole numbers have a least common multiple; a zero
    // would divide by zero.
    for (int32_t i = 0; i < count; ++i) {
        if (!IsWhole(*items[i]) || !Greater(*items[i], *zero)) {
            ReportNumberIssue(false, NumberIssueCode::Domain, "noc",
                              IssueText::LcmDomain);
            return nullptr;
        }
    }
    // lcm(l, x) = (l / gcd(l, x)) x on exact integers: the same number a
    // search upwards from 1 finds, but reachable for operands of any size.
    ExtPtr l;
    for (int32_t i = 0; i < count; ++i) {
        ExtPtr x(new ExtremNumber());
        items[i]->ToExtremNumber(x.get());
        if (!l) {
            l = std::move(x);
            continue;
        }
        ExtPtr g(GcdExtNumber(l.get(), x.get()));
        if (!g) return nullptr;
        ExtPtr q(Divide(l.get(), g.get(), 0, 0, kDivInteger));
        if (!q) return nullptr;
        l.reset(Multiplication(q.get(), x.get(), 0));
        if (!l || Stopped()) return nullptr;
    }
    // A multiple in the int range is a machine int, as the items usually are.
    const double d = ExtNumberOperation::ToDouble(l.get());
    if (d <= 2147483647.0) return Int(static_cast<int32_t>(d)).release();
    Num out(new XNumber());
    *out = *l;
    return out.release();
}

// ---------------------------------------------------------------------------
// Rounding

namespace {

// 10^k as a 128-bit integer; k <= 38.
__int128 PowerOfTen(int64_t k) {
    __int128 p = 1;
    for (int64_t i = 0; i < k; ++i) p *= 10;
    return p;
}

// The decimal text of a 128-bit integer.
std::string Int128Text(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    return negative ? "-" + digits : digits;
}

// Whether v fits the machine integer kind.
bool FitsSubtype(__int128 v, int32_t subtype) {
    switch (subtype) {
    case XNumber::SubUInt:
    case XNumber::SubULong: return v >= 0 && v <= UINT32_MAX;
    case XNumber::SubInt64: return v >= INT64_MIN && v <= INT64_MAX;
    case XNumber::SubUInt64: return v >= 0 && v <= UINT64_MAX;
    default: return v >= INT32_MIN && v <= INT32_MAX;
    }
}

// A whole machine number rounded at n digits: itself for n >= 0; for
// n = -k, rounded at 10^k, half away from zero (1250 at -2 is 1300). The
// result keeps the number's kind when it fits, else takes the 64-bit kind
// that holds it, else (beyond 64 bits) is an extreme number.
XNumber* RoundWhole(const XNumber& x, int32_t n) {
    const __int128 v = x.IntegerValue();
    __int128 r = v;
    if (n < 0) {
        const int64_t k = -static_cast<int64_t>(n);
        // |v| < 2^64 < 10^20 / 2: at 10^20 and above every value goes to 0.
        if (k >= 20) {
            r = 0;
        } else {
            const __int128 p = PowerOfTen(k);
            const __int128 magnitude = v < 0 ? -v : v;
            const __int128 rounded = (magnitude + p / 2) / p * p;
            r = v < 0 ? -rounded : rounded;
        }
    }
    Num out(new XNumber());
    if (FitsSubtype(r, x.subtype))
        x.subtype == XNumber::SubUInt64 ? out->SetUInt64(static_cast<uint64_t>(r))
                                        : out->SetMachineInt(x.subtype, static_cast<int64_t>(r));
    else if (FitsSubtype(r, XNumber::SubInt64))
        out->SetMachineInt(XNumber::SubInt64, static_cast<int64_t>(r));
    else if (FitsSubtype(r, XNumber::SubUInt64))
        out->SetUInt64(static_cast<uint64_t>(r));
    else
        *out = Int128Text(r).c_str();
    return out.release();
}

// The whole number an extreme number holds (a part of a fraction); false
// when it holds a fraction or an exponent.
bool WholeToMpz(const ExtremNumber* x, mpz_ptr out) {
    mpz_set_ui(out, 0);
    if (!x || x->sign == 0 || x->intCount == 0) return !x || x->fracCount == 0;
    if (x->fracCount != 0 || x->exponentMode != kMantissaNone) return false;
    tv::limb::LimbsToMpz(tv::digits::kern::DigitLimbs(x, 0), tv::limb::RadixOf(x->digitType), out);
    return true;
}

// Digits after the point beyond which a rounded fraction gives the same
// double: below the smallest double (about 4.9e-324) nothing is seen.
constexpr int32_t kFractionDigitsSeen = 400;

// sign * (whole + num / den) rounded at n digits, exactly, half away from
// zero, as the nearest double (a fraction read through its double would
// round 0.12499999999999999999 up as 0.125). False for a zero denominator.
bool RoundFraction(int32_t sign, mpz_srcptr whole, mpz_srcptr num, mpz_srcptr den, int32_t n, double* out) {
    if (mpz_sgn(den) == 0) return false;
    Mpz a, b, q;
    mpz_mul(a.v, whole, den);
    mpz_add(a.v, a.v, num);
    mpz_abs(a.v, a.v);
    mpz_abs(b.v, den);
    n = std::min(n, kFractionDigitsSeen);
    if (n >= 0) {
        mpz_ui_pow_ui(q.v, 10, static_cast<unsigned long>(n));
        mpz_mul(a.v, a.v, q.v);
    } else {
        // A power far above the value rounds it to 0.
        const size_t digits = mpz_sizeinbase(a.v, 10);
        if (static_cast<uint64_t>(-static_cast<int64_t>(n)) > digits + 1) {
            *out = 0;
            return true;
        }
        mpz_ui_pow_ui(q.v, 10, static_cast<unsigned long>(-static_cast<int64_t>(n)));
        mpz_mul(b.v, b.v, q.v);
    }
    // floor((2a + b) / 2b): a / b with a half rounded up.
    mpz_mul_2exp(a.v, a.v, 1);
    mpz_add(a.v, a.v, b.v);
    mpz_mul_2exp(b.v, b.v, 1);
    mpz_fdiv_q(q.v, a.v, b.v);
    std::unique_ptr<char, void (*)(void*)> text(mpz_get_str(nullptr, 10, q.v), std::free);
    const std::string value = std::string(sign < 0 ? "-" : "") + text.get() + "e" + std::to_string(-static_cast<int64_t>(n));
    *out = std::strtod(value.c_str(), nullptr);
    return true;
}

}  // namespace

XNumber* XFuncLib::Round(const XNumber* x, int32_t n) {
    if (!x) return nullptr;
    switch (x->type) {
    case XNumber::TypeInt: return RoundWhole(*x, n);
    case XNumber::TypeExtNumber: {
        if (!x->extNumber) return nullptr;
        ExtremNumber* c = ExtNumberOperation::CopyNumber(x->extNumber);
        ExtremNumber* r = RoundExtNumber(c, n);
        if (r != c) delete c;
        if (!r) return nullptr;
        Num out(new XNumber());
        *out = *r;
        delete r;
        return out.release();
    }
    case XNumber::TypeIntFraction:
        if (const IntFraction* f = x->intFraction; f && !f->overflow) {
            Mpz whole, num, den;
            mpz_set_si(whole.v, f->whole);
            mpz_set_si(num.v, f->numerator);
            mpz_set_si(den.v, f->denominator);
            double r = 0;
            if (RoundFraction(f->sign, whole.v, num.v, den.v, n, &r)) return Dbl(r).release();
        }
        break;
    case XNumber::TypeExtFraction:
        if (const ExtFraction* f = x->extFraction; f && !f->errorFlag) {
            Mpz whole, num, den;
            double r = 0;
            if (WholeToMpz(f->whole, whole.v) && WholeToMpz(f->numerator, num.v) && WholeToMpz(f->denominator, den.v) &&
                RoundFraction(f->sign, whole.v, num.v, den.v, n, &r))
                return Dbl(r).release();
        }
        break;
    default: break;
    }
    // Doubles, and fractions whose parts hold no exact value (a fraction
    // that overflowed): through their double, as they print.
    return Dbl(RoundDoubleDecimal(x->GetDouble(), n)).release();
}

double RoundDoubleDecimal(double x, int32_t n) {
    if (!std::isfinite(x) || x == 0) return x;
    // The shortest decimal that reads back as x, d1.d2...dk x 10^e: the
    // number as the program prints it. Rounding the binary value instead
    // would turn 2.675 (2.67499999999999982... in binary) into 2.67.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), std::fabs(x), std::chars_format::scientific);
    if (written.ec != std::errc()) return x;
    const std::string_view shown(text, static_cast<size_t>(written.ptr - text));
    const size_t mark = shown.find('e');
    if (mark == std::string_view::npos) return x;
    std::string digits;
    for (char c : shown.substr(0, mark))
        if (c != '.') digits.push_back(c);
    const int64_t e = std::strtoll(std::string(shown.substr(mark + 1)).c_str(), nullptr, 10);
    // Significant digits that stand at or above the place 10^-n.
    const int64_t keep = e + 1 + static_cast<int64_t>(n);
    if (keep >= static_cast<int64_t>(digits.size())) return x;
    const double sign = x < 0 ? -1.0 : 1.0;
    // Below half a unit of that place: nothing is left.
    if (keep < 0) return 0.0;
    std::string kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
        // Half a unit or more, away from zero; the carry may add a digit.
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    if (kept.empty()) return 0.0;
    // kept x 10^-n, read back as the nearest double.
    const std::string value = kept + "e" + std::to_string(-static_cast<int64_t>(n));
    return sign * std::strtod(value.c_str(), nullptr);
}

namespace {

// Adds one unit to the last of `n` digits (most significant first) with
// carry; true when the carry leaves the top digit.
bool AddUnit(NumberDigit* d, uint32_t n, uint64_t base) {
    for (uint32_t k = n; k-- > 0;) {
        if (uint64_t(d[k]) + 1 < base) {
            ++d[k];
            return false;
        }
        d[k] = 0;
    }
    return true;
}

// A number of the digit type holding the given integer digits (sign kept).
ExtremNumber* IntegerNumber(const std::vector<NumberDigit>& digits, int32_t sign, int32_t type) {
    auto* r = new ExtremNumber();
    r->digitType = type;
    bool zero = true;
    for (NumberDigit v : digits) zero = zero && v == 0;
    if (digits.empty() || zero) {
        r->sign = 0;
        return r;
    }
    r->SetDigits(digits.data(), static_cast<uint32_t>(digits.size()), nullptr, 0, sign, type);
    XFuncLib::DelNulls(r);
    return r;
}

// The decimal text of a decimal number without exponent ("-12.5", "0").
std::string PlainDecimalText(const ExtremNumber& d) {
    std::string t;
    if (d.sign < 0) t.push_back('-');
    for (uint32_t i = 0; d.intDigits && i < d.intCount; ++i) t.push_back(static_cast<char>('0' + d.intDigits[i]));
    if (t.empty() || t == "-") t.push_back('0');
    if (d.fracDigits && d.fracCount) {
        t.push_back('.');
        for (uint32_t i = 0; i < d.fracCount; ++i) t.push_back(static_cast<char>('0' + d.fracDigits[i]));
    }
    return t;
}

// x of another base than 10 rounded at decimal place n, as the decimal it
// is shown as: an exact number's value, a cut one's shown decimal (2.675
// read into base 16 lies just below 2.675 and shows 2.675). That decimal,
// taken to n + 1 places, is rounded as a decimal number is, and read back
// into x's base as a decimal text is (cut where its expansion goes on).
// x itself when it shows no place past n.
ExtremNumber* RoundAtDecimalPlaces(ExtremNumber* x, int32_t n) {
    const int32_t type = x->digitType;
    const int bits = type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32;
    // An exact number's expansion ends after bits places a digit.
    const int64_t exactPlaces = static_cast<int64_t>(x->fracDigits ? x->fracCount : 0) * bits;
    if (n >= exactPlaces) return x;
    int64_t places = 0;
    std::unique_ptr<ExtremNumber> shown(tv::digits::cut::ShownDecimal(x, static_cast<int64_t>(n) + 1, &places));
    if (!shown) return x;
    if (places <= n) return x;
    shown->digitType = 0;
    ExtremNumber* rounded = XFuncLib::RoundExtNumber(shown.get(), n);
    std::unique_ptr<ExtremNumber> owned(rounded == shown.get() ? nullptr : rounded);
    return ExtNumberOperation::FromText(PlainDecimalText(*rounded).c_str(), type);
}

}  // namespace

ExtremNumber* XFuncLib::RoundExtNumber(ExtremNumber* x, int32_t n) {
    if (!x) return nullptr;
    // Rounded where the value's digits are: its exponent goes into them (a
    // value past the digit bound has no digit left to round).
    if (!tv::digits::kern::FoldExponent(x)) return x;
    // The places counted are decimal places in every base.
    if (x->digitType != 0) return RoundAtDecimalPlaces(x, n);
    const uint64_t base = DigitBase(x->digitType);
    const uint64_t half = base / 2;
    const int32_t type = x->digitType;
    if (n > 0) {
        const uint32_t keep = static_cast<uint32_t>(n);
        if (x->fracCount <= keep) return x;
        const NumberDigit d = x->fracDigits[keep];
        for (uint32_t k = keep; k < x->fracCount; ++k) x->fracDigits[k] = 0;
        if (d >= half) {
            bool carry = AddUnit(x->fracDigits, keep, base);
            if (carry) carry = AddUnit(x->intDigits, x->intCount, base);
            if (carry) {
                NumberDigit* grown = ExtremNumber::AllocDigits(x->intCount + 1);
                grown[0] = 1;
                for (uint32_t k = 0; k < x->intCount; ++k) grown[k + 1] = x->intDigits[k];
                ExtremNumber::FreeDigits(x->intDigits);
                x->intDigits = grown;
                ++x->intCount;
            }
            if (x->sign == 0) x->sign = 1;
        }
        return x;
    }
    const int32_t sign = x->sign == 0 ? 1 : x->sign;
    std::vector<NumberDigit> ints(x->intDigits, x->intDigits + x->intCount);
    if (n == 0) {
        if (x->fracCount > 0 && x->fracDigits[0] >= half) {
            if (AddUnit(ints.data(), static_cast<uint32_t>(ints.size()), base)) ints.insert(ints.begin(), 1);
        }
        return IntegerNumber(ints, sign, type);
    }
    const uint32_t k = static_cast<uint32_t>(-static_cast<int64_t>(n));
    const uint32_t nInt = x->intCount;
    if (nInt < k) return IntegerNumber({}, sign, type);
    std::vector<NumberDigit> kept(ints.begin(), ints.begin() + (nInt - k));
    if (ints[nInt - k] >= half) {
        if (kept.empty() || AddUnit(kept.data(), static_cast<uint32_t>(kept.size()), base))
            kept.insert(kept.begin(), 1);
    } else if (kept.empty()) {
        return IntegerNumber({}, sign, type);
    }
    kept.insert(kept.end(), k, 0);
    return IntegerNumber(kept, sign, type);
}

// ---------------------------------------------------------------------------
// Base conversion

ExtremNumber* XFuncLib::ConvertToBase(const ExtremNumber* x, const ExtremNumber* b,
                                      std::vector<ExtremNumber*>& digits) {
    digits.clear();
    if (!x || !b) return nullptr;
    ExtPtr y(ExtNumberOperation::GetIntPart(b));
    ExtPtr two(ExtNumberOperation::FromInt(2, b->digitType));
    // A base below 2 never shrinks the number: the counting would not end.
    if (!y || ExtNumberOperation::Compare(y.get(), two.get()) == 0) return nullptr;
    // The whole quotient exactly: a quotient cut to the division digits
    // would lose the low integer digits of a long number.
    auto nextQuotient = [&](const ExtremNumber* v) -> ExtremNumber* { return Divide(v, y.get(), 0, 0, kDivInteger); };
    auto atLeast = [&](const ExtremNumber* v) { return ExtNumberOperation::Compare(v, y.get()) != 0; };
    ExtPtr X(ExtNumberOperation::GetIntPart(x));
    int32_t i = 0;
    while (X && atLeast(X.get())) {
        X.reset(nextQuotient(X.get()));
        ++i;
        if (tv::digits::WaitWhilePausedThenStop()) return nullptr;
    }
    if (!X) return nullptr;
    std::vector<ExtremNumber*> list(static_cast<size_t>(i) + 1, nullptr);
    auto fail = [&]() -> ExtremNumber* {
        for (ExtremNumber* e : list) delete e;
        return nullptr;
    };
    ExtPtr steps(ExtNumberOperation::FromInt(0, x->digitType));
    X.reset(ExtNumberOperation::GetIntPart(x));
    int32_t j = 0;
    while (X && atLeast(X.get()) && j < i) {
        list[static_cast<size_t>(i - j)] = Mod(X.get(), y.get());
        X.reset(nextQuotient(X.get()));
        ++j;
        ExtNumberOperation::Increment(steps.get());
        if (!list[static_cast<size_t>(i - j + 1)] || tv::digits::WaitWhilePausedThenStop()) return fail();
    }
    if (!X) return fail();
    list[0] = ExtNumberOperation::CopyNumber(X.get());
    digits = std::move(list);
    return steps.release();
}

// ---------------------------------------------------------------------------
// 64-bit routines

uint64_t PowerInt64(uint64_t base, uint64_t exponent) {
    uint64_t p = 1;
    for (uint64_t i = 1; i <= exponent; ++i) {
        uint64_t next = 0;
        if (__builtin_mul_overflow(p, base, &next))
            throw clcoverflow_error("Ошибка переполнения", 2, static_cast<int32_t>(static_cast<uint32_t>(base)),
                                    static_cast<int32_t>(static_cast<uint32_t>(p)), 0);
        p = next;
        // Powers of 0 and 1 stay put: no need to count the rest.
        if (base <= 1) break;
    }
    return p;
}

int64_t SeriesTerm(int64_t a, int64_t k, int64_t d) {
    uint64_t v = 1;
    for (int64_t i = 0; i <= d; ++i) {
        v *= static_cast<uint64_t>(k - i);
        if (i >= k) break;
    }
    if (k > d) v *= PowerInt64(static_cast<uint64_t>(a), static_cast<uint64_t>(k - d));
    return static_cast<int64_t>(v);
}

int32_t CountSeriesTerms(int32_t n, int32_t k) {
    if (n <= 0) return 0;
    const int64_t d = static_cast<int64_t>(std::log(static_cast<double>(n)) / std::log(10.0)) + 1;
    int64_t rest = n, total = 1;
    int32_t count = 0;
    for (;;) {
        if (rest <= total || rest < 1) break;
        rest -= total;
        ++count;
        int64_t next = 0;
        // A total that no longer fits is past any 32-bit rest.
        if (__builtin_add_overflow(total, SeriesTerm(count, k, d), &next) || next < 0) {
            total = -1;
            break;
        }
        total = next;
    }
    if (total == rest) ++count;
    return count;
}
