// Digit primitives: copies and signs, numbers from digit arrays, surgery on
// the digit arrays, tests, comparison, increment and decrement, and moving
// the point into or out of the exponent. Every operation is linear in the
// digit counts it touches, except Compare of two numbers of different digit
// types (schoolbook cross-multiplication, quadratic).
#include "digits/digitprimitives.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/radix.h"
#include "foundation/errortryinfo.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

using tv::digits::BigInteger;
using tv::digits::Limbs;
using tv::digits::MulLimbs;
using tv::digits::PowLimbs;

namespace {

// The box of a number that fails its own test: its text and, at the next
// index, its caption (section messages "funclib").
constexpr int kTextNumberNotValid = 27;

// A point move or digit store may not build a part longer than this: far
// above any precision the options allow, and small enough that a wild move
// fails cleanly instead of exhausting memory.
constexpr uint64_t kMaxPartCells = uint64_t{1} << 24;

// One trace line when the trace log is on.
void Trace(const char* text) {
    if (ExtSettingsInForce().OutputErrors) g_ErrorTryInfo.AddLine(text);
}

void CheckPartSize(uint64_t cells) {
    if (cells > kMaxPartCells) throw std::length_error("extreme number: digit count over the limit");
}

// A point move that pads a part with zeros: the zeros are held to
// kMaxPartCells, the digits the number has already are only cut anew
// however many they are (a quotient of as many digits as the precision
// options ask), within what a part's count holds.
void CheckPadding(uint64_t zeros, uint64_t cells) {
    CheckPartSize(zeros);
    if (cells > UINT32_MAX) throw std::length_error("extreme number: digit count over the limit");
}

NumberDigit* NewDigitsFrom(const std::vector<NumberDigit>& v) {
    NumberDigit* d = ExtremNumber::AllocDigits(v.size());
    if (!v.empty()) std::memcpy(d, v.data(), v.size() * sizeof(NumberDigit));
    return d;
}

void SetIntPart(ExtremNumber* x, const std::vector<NumberDigit>& v) {
    NumberDigit* d = NewDigitsFrom(v);
    ExtremNumber::FreeDigits(x->intDigits);
    x->intDigits = d;
    x->intCount = static_cast<uint32_t>(v.size());
    x->intOffset = 0;
}

void SetFracPart(ExtremNumber* x, const std::vector<NumberDigit>& v) {
    NumberDigit* d = NewDigitsFrom(v);
    ExtremNumber::FreeDigits(x->fracDigits);
    x->fracDigits = d;
    x->fracCount = static_cast<uint32_t>(v.size());
}

std::vector<NumberDigit> IntOf(const ExtremNumber* x) {
    if (!x || !x->intDigits) return {};
    return std::vector<NumberDigit>(x->intDigits, x->intDigits + x->intCount);
}

std::vector<NumberDigit> FracOf(const ExtremNumber* x) {
    if (!x || !x->fracDigits) return {};
    return std::vector<NumberDigit>(x->fracDigits, x->fracDigits + x->fracCount);
}

uint32_t IntN(const ExtremNumber* x) { return x && x->intDigits ? x->intCount : 0; }
uint32_t FracN(const ExtremNumber* x) { return x && x->fracDigits ? x->fracCount : 0; }

bool HasNonZeroDigit(const ExtremNumber* x) {
    for (uint32_t i = 0; i < IntN(x); ++i)
        if (x->intDigits[i]) return true;
    for (uint32_t i = 0; i < FracN(x); ++i)
        if (x->fracDigits[i]) return true;
    return false;
}

// The sign that the value has: 0 for a number without a non-zero digit,
// whatever its sign field says.
int EffectiveSign(const ExtremNumber* x) {
    if (!x || x->sign == 0 || !HasNonZeroDigit(x)) return 0;
    return x->sign < 0 ? -1 : 1;
}

// The exponent of x as a signed integer (0 in mode 1).
BigInteger ExponentOf(const ExtremNumber* x) {
    if (x->exponentMode == kMantissaNormal) return BigInteger::FromInt64(x->intExponent);
    if (x->exponentMode == kMantissaExtreme && x->exponentNumber) return tv::digits::IntegerPartOf(*x->exponentNumber);
    return BigInteger{};
}

void SetExponent(ExtremNumber* x, const BigInteger& e) {
    if (e.sign == 0) {
        x->exponentMode = kMantissaNone;
        x->intExponent = 0;
        delete x->exponentNumber;
        x->exponentNumber = nullptr;
        return;
    }
    if (x->exponentMode != kMantissaExtreme && e.FitsInt32()) {
        x->exponentMode = kMantissaNormal;
        x->intExponent = static_cast<int32_t>(e.ToInt64Saturated());
        return;
    }
    // Mode 3 stays mode 3; an int exponent that leaves the int range moves
    // into an exponent number instead of wrapping.
    ExtremNumber* en = tv::digits::NumberFromBigInteger(e, DefaultDigitType());
    delete x->exponentNumber;
    x->exponentNumber = en;
    x->exponentMode = kMantissaExtreme;
    x->intExponent = 0;
}

// Significant digits and order of a positive number: value =
// 0.d1 d2 ... * B^order with d1 != 0 and no trailing zero digit.
struct Significand {
    std::vector<NumberDigit> digits;
    BigInteger order;
};

Significand SignificandOf(const ExtremNumber* x) {
    Significand s;
    std::vector<NumberDigit> all = IntOf(x);
    std::vector<NumberDigit> frac = FracOf(x);
    int64_t point = static_cast<int64_t>(all.size());
    all.insert(all.end(), frac.begin(), frac.end());
    size_t lead = 0;
    while (lead < all.size() && all[lead] == 0) ++lead;
    size_t end = all.size();
    while (end > lead && all[end - 1] == 0) --end;
    s.digits.assign(all.begin() + static_cast<std::ptrdiff_t>(lead), all.begin() + static_cast<std::ptrdiff_t>(end));
    s.order = BigInteger::FromInt64(point - static_cast<int64_t>(lead)) + ExponentOf(x);
    return s;
}

// Magnitudes of two positive numbers of different digit types: the digits
// as integers M with value M * B^(order - len), compared by cross
// multiplication after moving the negative powers to the other side.
int CompareMixedTypes(const ExtremNumber* a, const ExtremNumber* b) {
    Significand sa = SignificandOf(a), sb = SignificandOf(b);
    Limbs ma = tv::digits::DigitsToLimbs(sa.digits.data(), sa.digits.size(), a->digitType);
    Limbs mb = tv::digits::DigitsToLimbs(sb.digits.data(), sb.digits.size(), b->digitType);
    BigInteger ea = sa.order - BigInteger::FromInt64(static_cast<int64_t>(sa.digits.size()));
    BigInteger eb = sb.order - BigInteger::FromInt64(static_cast<int64_t>(sb.digits.size()));
    if (!ea.FitsInt32() || !eb.FitsInt32())
        throw std::length_error("extreme number: exponents too far apart to compare across digit types");
    int64_t pa = ea.ToInt64Saturated(), pb = eb.ToInt64Saturated();
    uint64_t baseA = DigitBase(a->digitType), baseB = DigitBase(b->digitType);
    if (pa >= 0)
        ma = MulLimbs(ma, PowLimbs(baseA, static_cast<uint64_t>(pa)));
    else
        mb = MulLimbs(mb, PowLimbs(baseA, static_cast<uint64_t>(-pa)));
    if (pb >= 0)
        mb = MulLimbs(mb, PowLimbs(baseB, static_cast<uint64_t>(pb)));
    else
        ma = MulLimbs(ma, PowLimbs(baseB, static_cast<uint64_t>(-pb)));
    return tv::digits::CompareLimbs(ma, mb);
}

// Magnitude comparison of two numbers with sign +1: -1, 0, 1.
int CompareMagnitudes(const ExtremNumber* a, const ExtremNumber* b) {
    if (a->digitType != b->digitType) return CompareMixedTypes(a, b);
    Significand sa = SignificandOf(a), sb = SignificandOf(b);
    int c = sa.order.Compare(sb.order);
    if (c != 0) return c;
    size_t n = std::min(sa.digits.size(), sb.digits.size());
    for (size_t i = 0; i < n; ++i)
        if (sa.digits[i] != sb.digits[i]) return sa.digits[i] < sb.digits[i] ? -1 : 1;
    if (sa.digits.size() == sb.digits.size()) return 0;
    return sa.digits.size() < sb.digits.size() ? -1 : 1;
}

}  // namespace

// ================================================================ copies and signs

ExtremNumber* DigitPrimitives::CopyNumber(const ExtremNumber* x) {
    if (!x) return new ExtremNumber();
    return new ExtremNumber(*x);
}

ExtremNumber* DigitPrimitives::Negate(const ExtremNumber* x) {
    ExtremNumber* r = CopyNumber(x);
    r->sign = -r->sign;
    return r;
}

ExtremNumber* DigitPrimitives::NegativeCopy(const ExtremNumber* x) { return Negate(x); }

ExtremNumber* DigitPrimitives::Abs(const ExtremNumber* x) {
    ExtremNumber* r = CopyNumber(x);
    if (r->sign < 0) r->sign = 1;
    return r;
}

void DigitPrimitives::NegateInPlace(ExtremNumber* x) {
    if (x) x->sign = -x->sign;
}

ExtremNumber* DigitPrimitives::GetIntPart(const ExtremNumber* x) {
    auto* r = new ExtremNumber();
    if (!x) return r;
    SetIntPart(r, IntOf(x));
    r->sign = x->sign;
    r->digitType = x->digitType;
    return r;
}

ExtremNumber* DigitPrimitives::TruncateToInt(const ExtremNumber* x) {
    auto* r = new ExtremNumber();
    if (!x) return r;
    std::vector<NumberDigit> digits = IntOf(x);
    if (x->digitType != 0 && !digits.empty()) {
        Limbs v = tv::digits::DigitsToLimbs(digits.data(), digits.size(), x->digitType);
        digits = tv::digits::LimbsToDigits(v, 0);
    }
    r->SetDigits(digits.empty() ? nullptr : digits.data(), static_cast<uint32_t>(digits.size()), nullptr, 0, x->sign,
                 0);
    return r;
}

ExtremNumber* DigitPrimitives::FractionAsInteger(const ExtremNumber* x) {
    auto* r = new ExtremNumber();
    if (!x) return r;
    r->digitType = x->digitType;
    std::vector<NumberDigit> frac = FracOf(x);
    if (frac.empty()) return r;
    size_t lead = 0;
    while (lead < frac.size() && frac[lead] == 0) ++lead;
    frac.erase(frac.begin(), frac.begin() + static_cast<std::ptrdiff_t>(lead));
    SetIntPart(r, frac);
    r->sign = frac.empty() ? 0 : x->sign;
    return r;
}

ExtremNumber* DigitPrimitives::FractionDenominator(const ExtremNumber* x) {
    auto* r = new ExtremNumber();
    if (!x) return r;
    r->digitType = x->digitType;
    uint32_t n = FracN(x);
    if (n == 0) return r;
    std::vector<NumberDigit> digits(static_cast<size_t>(n) + 1, 0);
    digits[0] = 1;
    SetIntPart(r, digits);
    r->sign = x->sign;
    return r;
}

ExtremNumber* DigitPrimitives::DigitsAsInteger(const ExtremNumber* x, bool trim) {
    auto* r = new ExtremNumber();
    if (!x) return r;
    std::vector<NumberDigit> digits = IntOf(x);
    std::vector<NumberDigit> frac = FracOf(x);
    if (trim) {
        if (!digits.empty() && frac.empty()) {
            while (!digits.empty() && digits.back() == 0) digits.pop_back();
        } else if (digits.empty() && !frac.empty()) {
            size_t lead = 0;
            while (lead < frac.size() && frac[lead] == 0) ++lead;
            frac.erase(frac.begin(), frac.begin() + static_cast<std::ptrdiff_t>(lead));
        }
    }
    digits.insert(digits.end(), frac.begin(), frac.end());
    SetIntPart(r, digits);
    r->sign = x->sign;
    r->digitType = x->digitType;
    r->exponentMode = x->exponentMode;
    r->intExponent = x->intExponent;
    if (x->exponentNumber) r->exponentNumber = new ExtremNumber(*x->exponentNumber);
    return r;
}

FractionTexts* DigitPrimitives::CopyFractionTexts(const ExtremNumber* x) {
    if (!x || !x->fractionTexts) return nullptr;
    return new FractionTexts(*x->fractionTexts);
}

// ================================================================ numbers from digits

ExtremNumber* DigitPrimitives::FromDigits(const NumberDigit* digits, uint32_t n, int32_t digitType) {
    auto* r = new ExtremNumber();
    r->digitType = ResolveDigitType(digitType);
    if (!digits || n == 0) return r;
    r->intDigits = ExtremNumber::AllocDigits(n);
    std::memcpy(r->intDigits, digits, n * sizeof(NumberDigit));
    r->intCount = n;
    r->sign = 1;
    DigitKernels::DelNulls(r);
    return r;
}

ExtremNumber* DigitPrimitives::PowerOfBase(uint32_t n, int32_t digitType, int32_t exponentMode) {
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    r->digitType = ResolveDigitType(digitType);
    if (n == 0) return r.release();
    CheckPartSize(n);
    std::vector<NumberDigit> digits(n, 0);
    digits[0] = 1;
    SetIntPart(r.get(), digits);
    r->sign = 1;
    if (n >= 2) {
        int32_t mode = exponentMode == 0 ? ExtSettingsInForce().mantissaType : exponentMode;
        if (mode == kMantissaNormal) {
            r->exponentMode = kMantissaNormal;
            r->intExponent = 0;
        } else if (mode == kMantissaExtreme) {
            r->exponentMode = kMantissaExtreme;
            r->exponentNumber = new ExtremNumber();
            r->exponentNumber->digitType = DefaultDigitType();
        }
    }
    return r.release();
}

ExtremNumber* DigitPrimitives::IntegerWithZeros(const ExtremNumber* x, uint32_t n, int32_t digitType) {
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    r->digitType = ResolveDigitType(digitType);
    std::vector<NumberDigit> digits = IntOf(x);
    CheckPartSize(static_cast<uint64_t>(digits.size()) + n);
    digits.resize(digits.size() + n, 0);
    SetIntPart(r.get(), digits);
    r->sign = 1;
    return r.release();
}

ExtremNumber* DigitPrimitives::TakeDigits(const ExtremNumber* x, uint32_t start, uint32_t n, bool fromFraction) {
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    if (!x) return r.release();
    r->digitType = x->digitType;
    r->sign = x->sign;
    std::vector<NumberDigit> part = fromFraction ? FracOf(x) : IntOf(x);
    // Never read past the part.
    size_t s = std::min<size_t>(start, part.size());
    size_t e = std::min<size_t>(part.size(), s + n);
    SetIntPart(r.get(), std::vector<NumberDigit>(part.begin() + static_cast<std::ptrdiff_t>(s),
                                           part.begin() + static_cast<std::ptrdiff_t>(e)));
    return r.release();
}

ExtremNumber* DigitPrimitives::AppendDigits(const ExtremNumber* x, const NumberDigit* digits, uint32_t n,
                                            bool toFraction, bool after) {
    std::unique_ptr<ExtremNumber> r(new ExtremNumber());
    if (x) {
        r->digitType = x->digitType;
        r->sign = x->sign;
    }
    std::vector<NumberDigit> add;
    if (digits && n) add.assign(digits, digits + n);
    std::vector<NumberDigit> part = toFraction ? FracOf(x) : IntOf(x);
    CheckPartSize(static_cast<uint64_t>(part.size()) + add.size());
    if (toFraction || after)
        part.insert(part.end(), add.begin(), add.end());
    else
        part.insert(part.begin(), add.begin(), add.end());
    if (toFraction)
        SetFracPart(r.get(), part);
    else
        SetIntPart(r.get(), part);
    return r.release();
}

ExtremNumber* DigitPrimitives::ShiftDigits(const ExtremNumber* x, int32_t k) {
    std::unique_ptr<ExtremNumber> r(CopyNumber(x));
    if (k != 0) MoveMantissa(r.get(), k, false);
    return r.release();
}

// ================================================================ digit arrays

void DigitPrimitives::CopyDigits(NumberDigit*& dest, const NumberDigit* src, uint32_t n) {
    if (n == 0) return;
    if (!dest) dest = ExtremNumber::AllocDigits(n);
    if (src) std::memmove(dest, src, n * sizeof(NumberDigit));
}

void DigitPrimitives::FillDigits(NumberDigit*& dest, NumberDigit value, uint32_t n) {
    if (n == 0) return;
    if (!dest) dest = ExtremNumber::AllocDigits(n);
    std::fill(dest, dest + n, value);
}

void DigitPrimitives::ReverseDigits(NumberDigit* digits, uint32_t n) {
    if (digits && n > 1) std::reverse(digits, digits + n);
}

void DigitPrimitives::AppendZeroDigits(ExtremNumber* x, uint32_t n, int32_t part) {
    if (!x || n == 0) return;
    if (part == 1) {
        std::vector<NumberDigit> v = IntOf(x);
        CheckPartSize(static_cast<uint64_t>(v.size()) + n);
        v.resize(v.size() + n, 0);
        SetIntPart(x, v);
    } else if (part == 0) {
        std::vector<NumberDigit> v = FracOf(x);
        CheckPartSize(static_cast<uint64_t>(v.size()) + n);
        v.resize(v.size() + n, 0);
        SetFracPart(x, v);
    }
}

void DigitPrimitives::AppendZeroFractionDigit(ExtremNumber* x) {
    if (!x) return;
    if (!x->fracDigits) {
        x->fracDigits = ExtremNumber::AllocDigits(1);
        x->fracCount = 1;
        return;
    }
    x->fracDigits[x->fracCount] = 0;
    ++x->fracCount;
}

void DigitPrimitives::RemoveDigits(ExtremNumber* x, uint32_t n, bool fromFraction, bool nextToPoint) {
    if (!x) return;
    std::vector<NumberDigit> v = fromFraction ? FracOf(x) : IntOf(x);
    if (n == 0 || n >= v.size()) return;
    // Next to the point: the first fraction digits or the last integer ones.
    bool fromFront = fromFraction == nextToPoint;
    if (fromFront)
        v.erase(v.begin(), v.begin() + n);
    else
        v.resize(v.size() - n);
    if (fromFraction)
        SetFracPart(x, v);
    else
        SetIntPart(x, v);
}

void DigitPrimitives::CutFraction(ExtremNumber* x, uint32_t n) {
    if (!x || n == 0 || n >= FracN(x)) return;
    // Digits dropped that are not all zero leave a number cut there.
    if (tv::digits::cut::DropsDigits(x, n)) tv::digits::cut::Mark(x, n);
    std::vector<NumberDigit> v(x->fracDigits, x->fracDigits + n);
    bool allZero = std::all_of(v.begin(), v.end(), [](NumberDigit d) { return d == 0; });
    if (IntN(x) == 0 && allZero) {
        ExtremNumber::FreeDigits(x->fracDigits);
        x->fracDigits = nullptr;
        x->fracCount = 0;
        x->sign = 0;
        return;
    }
    SetFracPart(x, v);
}

void DigitPrimitives::CutValueFraction(ExtremNumber* x, uint32_t n) {
    if (!x || n == 0) return;
    if (x->exponentMode != kMantissaNone) {
        const BigInteger e = ExponentOf(x);
        if (e.sign > 0) {
            if (!e.FitsInt32()) return;  // every fraction digit stands before the point
            const uint64_t whole = static_cast<uint64_t>(e.ToInt64Saturated());
            if (whole >= FracN(x)) return;
            n = std::max(n, static_cast<uint32_t>(whole));
        }
    }
    CutFraction(x, n);
}

namespace {
// x becomes zero: no digits, sign 0, no exponent.
void ZeroWithoutExponent(ExtremNumber* x) {
    ExtremNumber::FreeDigits(x->intDigits);
    ExtremNumber::FreeDigits(x->fracDigits);
    x->intDigits = x->fracDigits = nullptr;
    x->intCount = x->fracCount = 0;
    x->intOffset = 0;
    x->sign = 0;
    SetExponent(x, BigInteger{});
}
}  // namespace

void DigitPrimitives::CutAtValuePoint(ExtremNumber* x, uint32_t n) {
    if (!x || n == 0) return;
    // The mantissa's digits down to B^-(n + E) stand above the cut: n + E
    // of its fraction digits, or, when that is negative, all but the last
    // -(n + E) of its integer digits.
    const BigInteger keep = ExponentOf(x) + BigInteger::FromInt64(n);
    if (keep.sign > 0) {
        if (!keep.FitsInt32() || keep.ToInt64Saturated() >= FracN(x)) return;
        CutFraction(x, static_cast<uint32_t>(keep.ToInt64Saturated()));
    } else {
        ExtremNumber::FreeDigits(x->fracDigits);
        x->fracDigits = nullptr;
        x->fracCount = 0;
        if (keep.sign < 0) {
            const BigInteger drop = BigInteger{} - keep;
            if (!drop.FitsInt32() || drop.ToInt64Saturated() >= IntN(x)) {
                ZeroWithoutExponent(x);
                return;
            }
            // The dropped digits' places go into the exponent, which
            // becomes -n: the value's last kept digit is the mantissa's
            // units digit.
            const uint32_t k = static_cast<uint32_t>(drop.ToInt64Saturated());
            SetIntPart(x, std::vector<NumberDigit>(x->intDigits, x->intDigits + (IntN(x) - k)));
            SetExponent(x, BigInteger::FromInt64(-static_cast<int64_t>(n)));
        }
    }
    if (x->sign == 0 || !HasNonZeroDigit(x)) ZeroWithoutExponent(x);
}

void DigitPrimitives::SetDigit(ExtremNumber* x, uint32_t index, uint32_t v, int32_t part) {
    if (!x) return;
    if (static_cast<uint64_t>(v) >= DigitBase(x->digitType)) throw softerror();
    if (part != 0 && part != 1) return;
    std::vector<NumberDigit> digits = part == 0 ? IntOf(x) : FracOf(x);
    if (index >= digits.size()) {
        CheckPartSize(static_cast<uint64_t>(index) + 1);
        digits.resize(static_cast<size_t>(index) + 1, 0);
        digits[index] = v;
        if (part == 0)
            SetIntPart(x, digits);
        else
            SetFracPart(x, digits);
        return;
    }
    if (part == 0)
        x->intDigits[index] = v;
    else
        x->fracDigits[index] = v;
}

// ================================================================ tests and measures

bool DigitPrimitives::IsValid(const ExtremNumber* x) {
    if (!x) return false;
    auto inCount = [](int64_t v) { return v >= 0 && v <= static_cast<int64_t>(kMaxDigitCount); };
    auto isFlag = [](int64_t v) { return v == 0 || v == 1; };
    if (x->intDigits && x->intCount > kMaxDigitCount) return false;
    if (x->fracDigits && x->fracCount > kMaxDigitCount) return false;
    if (x->sign < -1 || x->sign > 1) return false;
    if (!isFlag(x->reservedFlag) || !isFlag(x->textsOwned) || !isFlag(x->keepDigits) || !isFlag(x->reservedByte) ||
        !isFlag(x->temporary))
        return false;
    if (!inCount(x->intCount) || !inCount(x->fracCount) || !inCount(x->reservedCount) || !inCount(x->intOffset))
        return false;
    for (int32_t c : x->reservedCounts)
        if (!inCount(c)) return false;
    if (!inCount(x->ownDivDigits) || !inCount(x->ownRootDigits) || !inCount(x->ownLogDigits)) return false;
    // Exponents are signed: 1.5E-3 is as valid as 1.5E+3.
    if (x->intExponent < -static_cast<int64_t>(kMaxDigitCount) || x->intExponent > static_cast<int64_t>(kMaxDigitCount))
        return false;
    if (x->exponentNumber && !IsValid(x->exponentNumber)) return false;
    if (x->exponentMode < 0 || x->exponentMode > 3) return false;
    if (x->digitType < -1 || x->digitType > 4) return false;
    return x->IsValid();
}

bool DigitPrimitives::IsEmpty(const ExtremNumber* x) {
    if (!x) return true;
    if (!x->intDigits && !x->fracDigits) return true;
    return IntN(x) == 0 && FracN(x) == 0 && x->sign == 0;
}

bool DigitPrimitives::IsZero(const ExtremNumber* x) { return IsEmpty(x) || EffectiveSign(x) == 0; }

size_t DigitPrimitives::FirstNonZeroCell(const NumberDigit* cells, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(cells + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF) break;
    }
    while (i < n && cells[i] == 0) ++i;
    return i;
}

bool DigitPrimitives::IsAllZero(const ExtremNumber* x, int32_t parts) {
    if (!x || !x->IsValid()) {
        tv::platform::ShowMessageBox(
            0, StartupText(u"funclib", u"messages", kTextNumberNotValid, u"Number not valid"),
            StartupText(u"funclib", u"messages", kTextNumberNotValid + 1, u"Tervalon: Debug/Error Info"),
            tv::platform::mb::Ok | tv::platform::mb::IconInformation);
        if (!x) return true;
    }
    if (parts == 0 || parts == 1)
        for (uint32_t i = 0; i < IntN(x); ++i)
            if (x->intDigits[i]) return false;
    if (parts == 0 || parts == 2)
        for (uint32_t i = 0; i < FracN(x); ++i)
            if (x->fracDigits[i]) return false;
    return true;
}

bool DigitPrimitives::IsPartZero(const ExtremNumber* x) {
    if (IntN(x) > 0) return IsAllZero(x, 1);
    if (FracN(x) > 0) return IsAllZero(x, 2);
    return false;
}

bool DigitPrimitives::IsPowerOfBase(const ExtremNumber* x) {
    uint32_t ni = IntN(x), nf = FracN(x);
    if (ni >= 2 && nf == 0) {
        if (x->intDigits[0] != 1) return false;
        for (uint32_t i = 1; i < ni; ++i)
            if (x->intDigits[i]) return false;
        return true;
    }
    if (ni == 0 && nf >= 2) {
        if (x->fracDigits[nf - 1] != 1) return false;
        for (uint32_t i = 0; i + 1 < nf; ++i)
            if (x->fracDigits[i]) return false;
        return true;
    }
    return false;
}

int32_t DigitPrimitives::CountTrailingZeros(const ExtremNumber* x) {
    uint32_t ni = IntN(x), nf = FracN(x);
    if (ni > 0 && nf == 0) {
        int32_t z = 0;
        for (uint32_t i = ni; i-- > 0 && x->intDigits[i] == 0;) ++z;
        return z;
    }
    if (ni == 0 && nf > 0) {
        for (uint32_t i = 0; i < nf; ++i)
            if (x->fracDigits[i]) return -static_cast<int32_t>(i);
        return 0;
    }
    return 0;
}

int32_t DigitPrimitives::GetOrder(const ExtremNumber* x) {
    uint32_t ni = IntN(x);
    return ni ? static_cast<int32_t>(ni) : CountTrailingZeros(x);
}

int32_t DigitPrimitives::FindNonZeroDigit(const ExtremNumber* x, bool inIntegerPart) {
    if (inIntegerPart) {
        uint32_t ni = IntN(x);
        if (ni == 0) return -1;
        for (uint32_t i = ni; i-- > 0;)
            if (x->intDigits[i]) return static_cast<int32_t>(i);
        return -1;
    }
    uint32_t nf = FracN(x);
    if (nf == 0) return -1;
    for (uint32_t i = 0; i < nf; ++i)
        if (x->fracDigits[i]) return static_cast<int32_t>(i);
    return static_cast<int32_t>(nf);
}

const char* DigitPrimitives::SignText(const ExtremNumber* x) {
    if (!x || x->sign == 0) return "";
    return x->sign < 0 ? "-" : "+";
}

int32_t DigitPrimitives::Compare(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a && !b) return 1;
    // Signs decide first; a number without a non-zero digit is zero
    // whatever its sign field holds.
    int sa = EffectiveSign(a), sb = EffectiveSign(b);
    if (sa != sb) return sa < sb ? 0 : 2;
    if (sa == 0) return 1;
    int c = CompareMagnitudes(a, b);
    if (sa < 0) c = -c;
    return c < 0 ? 0 : (c == 0 ? 1 : 2);
}

// ================================================================ increment and decrement

namespace {

// Increment and decrement work on the units digit of the digits: a number
// with an exponent first takes its exponent into the digits so that 1 is
// added to the value, not to the mantissa.
void FoldExponent(ExtremNumber* x) {
    if (x->exponentMode == kMantissaNone) return;
    BigInteger e = ExponentOf(x);
    if (e.sign == 0) {
        SetExponent(x, e);
        return;
    }
    if (!e.FitsInt32()) throw std::length_error("extreme number: exponent too large to add 1");
    // The point moves by the exponent and the exponent goes: the value's
    // units digit is then the digits' (a move that keeps the value may
    // leave an exponent, to give a pure fraction an integer digit).
    DigitPrimitives::MoveMantissa(x, static_cast<int32_t>(e.ToInt64Saturated()), false);
    SetExponent(x, BigInteger{});
}

void MakeOne(ExtremNumber* x, int32_t sign) {
    SetExponent(x, BigInteger{});
    SetIntPart(x, {1});
    ExtremNumber::FreeDigits(x->fracDigits);
    x->fracDigits = nullptr;
    x->fracCount = 0;
    x->sign = sign;
}

void MakeZero(ExtremNumber* x) {
    ExtremNumber::FreeDigits(x->intDigits);
    ExtremNumber::FreeDigits(x->fracDigits);
    x->intDigits = x->fracDigits = nullptr;
    x->intCount = x->fracCount = 0;
    x->sign = 0;
}

// Adds 1 to the magnitude of x (sign +1, integer digits in place).
void MagnitudePlusOne(ExtremNumber* x) {
    uint64_t base = DigitBase(x->digitType);
    uint32_t ni = IntN(x);
    if (ni == 0) {
        SetIntPart(x, {1});
        return;
    }
    uint64_t carry = 1;
    for (uint32_t i = ni; i-- > 0 && carry;) {
        uint64_t s = static_cast<uint64_t>(x->intDigits[i]) + carry;
        x->intDigits[i] = static_cast<NumberDigit>(s % base);
        carry = s / base;
    }
    if (carry) {
        std::vector<NumberDigit> v = IntOf(x);
        v.insert(v.begin(), static_cast<NumberDigit>(carry));
        SetIntPart(x, v);
    }
}

bool IntegerPartIsZero(const ExtremNumber* x) {
    for (uint32_t i = 0; i < IntN(x); ++i)
        if (x->intDigits[i]) return false;
    return true;
}

// 1 - x for 0 < x < 1 (x has only fraction digits that matter): the n
// fraction digits become B^n - F.
void OneMinusFraction(ExtremNumber* x) {
    int64_t base = static_cast<int64_t>(DigitBase(x->digitType));
    std::vector<NumberDigit> f = FracOf(x);
    int64_t borrow = 0;
    for (size_t i = f.size(); i-- > 0;) {
        int64_t d = -static_cast<int64_t>(f[i]) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += base;
        f[i] = static_cast<NumberDigit>(d);
    }
    SetFracPart(x, f);
    ExtremNumber::FreeDigits(x->intDigits);
    x->intDigits = nullptr;
    x->intCount = 0;
}

}  // namespace

void DigitPrimitives::Increment(ExtremNumber* x) {
    if (!x) return;
    if (IsZero(x)) {
        MakeOne(x, 1);
        return;
    }
    FoldExponent(x);
    if (x->sign < 0) {
        // -m + 1 = -(m - 1); m - 1 may itself be negative when m < 1.
        x->sign = 1;
        Decrement(x);
        if (IsZero(x))
            MakeZero(x);
        else
            x->sign = -x->sign;
        return;
    }
    MagnitudePlusOne(x);
}

void DigitPrimitives::Decrement(ExtremNumber* x) {
    if (!x) return;
    if (IsZero(x)) {
        MakeOne(x, -1);
        return;
    }
    FoldExponent(x);
    if (x->sign < 0) {
        x->sign = 1;
        Increment(x);
        x->sign = -1;
        return;
    }
    uint32_t ni = IntN(x);
    if (ni == 1 && x->intDigits[0] == 1 && FracN(x) == 0) {
        MakeZero(x);
        return;
    }
    if (IntegerPartIsZero(x)) {
        // 0 < x < 1: x - 1 = -(1 - x).
        OneMinusFraction(x);
        x->sign = -1;
        return;
    }
    uint64_t base = DigitBase(x->digitType);
    for (uint32_t i = ni; i-- > 0;) {
        if (x->intDigits[i] > 0) {
            --x->intDigits[i];
            break;
        }
        x->intDigits[i] = static_cast<NumberDigit>(base - 1);
    }
    if (!HasNonZeroDigit(x)) MakeZero(x);
}

// ================================================================ point moves

void DigitPrimitives::MoveMantissa(ExtremNumber* x, int32_t i, bool keepValue) {
    Trace("ExtNumberOperation: MoveMantissa(num,i): init");
    if (!x) return;
    if (i == 0) {
        Trace("ExtNumberOperation: MoveMantissa(num,i): right=0");
        return;
    }
    uint32_t ni = IntN(x), nf = FracN(x);
    if (i > 0) {
        Trace("ExtNumberOperation: MoveMantissa(num,i): right>0");
        Trace(nf > static_cast<uint32_t>(i) ? "ExtNumberOperation: MoveMantissa(num,i): Number.right>Mantissa"
                                            : "ExtNumberOperation: MoveMantissa(num,i): Number.right<Mantissa");
    } else {
        Trace("ExtNumberOperation: MoveMantissa(num,i): Mant<0");
        Trace(ni == 0 ? "ExtNumberOperation: MoveMantissa(num,i): Number->leftL==0"
                      : "ExtNumberOperation: MoveMantissa(num,i): Number->leftL!=0");
    }
    int64_t shift = i;
    // A pure fraction whose leading zeros are exactly the shift: its first
    // non-zero digit goes into the integer part and the exponent takes one
    // more step, so that the result carries an integer digit.
    if (keepValue && ni == 0 && i > 0) {
        uint32_t z = 0;
        while (z < nf && x->fracDigits[z] == 0) ++z;
        if (z < nf && static_cast<int64_t>(z) == shift) ++shift;
    }
    if (keepValue) {
        BigInteger e = ExponentOf(x) - BigInteger::FromInt64(shift);
        if (x->exponentMode == kMantissaNone && e.sign != 0) x->exponentMode = kMantissaNormal;
        SetExponent(x, e);
    }

    // The digits as one run (integer digits, then fraction digits) cut
    // anew at `point`, written straight into the two new arrays: no copy of
    // the run on the way, so a long number needs its old and its new digits
    // only.
    const int64_t point = static_cast<int64_t>(ni) + shift;
    const int64_t len = static_cast<int64_t>(ni) + nf;
    // Run digits [from, from + count) to `to`.
    auto copyRun = [x, ni](NumberDigit* to, int64_t from, int64_t count) {
        if (count <= 0) return;
        if (from < ni) {
            const int64_t k = std::min<int64_t>(count, ni - from);
            std::memcpy(to, x->intDigits + from, static_cast<size_t>(k) * sizeof(NumberDigit));
            to += k;
            from += k;
            count -= k;
        }
        if (count > 0)
            std::memcpy(to, x->fracDigits + (from - ni), static_cast<size_t>(count) * sizeof(NumberDigit));
    };
    auto runAt = [x, ni](int64_t k) { return k < ni ? x->intDigits[k] : x->fracDigits[k - ni]; };
    if (point >= len)
        CheckPadding(static_cast<uint64_t>(point - len), static_cast<uint64_t>(point));
    else if (point <= 0)
        CheckPadding(static_cast<uint64_t>(-point), static_cast<uint64_t>(len - point));
    // The new integer part: run digits [lead, min(point, len)), then zeros up
    // to `point`. Leading zeros of a pure fraction do not become integer
    // digits (all of them, the padding too, when no digit before the point
    // is non-zero).
    const int64_t intEnd = std::clamp<int64_t>(point, 0, len);
    int64_t intCount = std::max<int64_t>(point, 0), lead = 0;
    if (ni == 0 && shift > 0) {
        while (lead < intEnd && runAt(lead) == 0) ++lead;
        if (lead == intEnd) lead = intCount;
    }
    intCount -= lead;
    // The new fraction: zeros for a point before the run, then the run's
    // digits from the point on.
    const int64_t fracZeros = std::max<int64_t>(-point, 0);
    const int64_t fracFrom = std::max<int64_t>(point, 0);
    const int64_t fracCount = point >= len ? 0 : fracZeros + (len - fracFrom);
    NumberDigit* newInt = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(intCount));
    NumberDigit* newFrac = nullptr;
    try {
        newFrac = ExtremNumber::AllocDigitsForWrite(static_cast<size_t>(fracCount));
    } catch (...) {
        ExtremNumber::FreeDigits(newInt);
        throw;
    }
    if (intCount > 0) {
        const int64_t fromRun = std::max<int64_t>(intEnd - lead, 0);
        copyRun(newInt, lead, fromRun);
        std::fill(newInt + fromRun, newInt + intCount, NumberDigit{0});
    }
    if (fracCount > 0) {
        std::fill(newFrac, newFrac + fracZeros, NumberDigit{0});
        copyRun(newFrac + fracZeros, fracFrom, len - fracFrom);
    }
    if (x->intDigits) ExtremNumber::FreeDigits(x->intDigits - (x->intOffset > 0 ? x->intOffset : 0));
    ExtremNumber::FreeDigits(x->fracDigits);
    x->intDigits = newInt;
    x->intCount = static_cast<uint32_t>(intCount);
    x->intOffset = 0;
    x->fracDigits = newFrac;
    x->fracCount = static_cast<uint32_t>(fracCount);
    // A cut stays with the digit it follows.
    if (x->cut) x->cutDigits -= shift;
}

void DigitPrimitives::MoveMantissaByNumber(ExtremNumber* x, const ExtremNumber* i, bool keepValue) {
    if (!x || !i) return;
    BigInteger k = tv::digits::IntegerPartOf(*i);
    if (!k.FitsInt32()) throw std::length_error("extreme number: point move too large");
    MoveMantissa(x, static_cast<int32_t>(k.ToInt64Saturated()), keepValue);
}
