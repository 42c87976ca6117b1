// Exact values of extreme numbers (see exactvalue.h).
#include "digits/exactvalue.h"

#include <cmath>
#include <memory>

#include "digits/cutmark.h"
#include "digits/kernelcommon.h"
#include "digits/limbpowers.h"

namespace tv::digits::exact {

namespace {

tv::limb::Radix RadixOf(int32_t type) { return tv::limb::RadixOf(type); }

// log2 of the base of a binary digit type.
int BitsOf(int32_t type) { return type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32; }

}  // namespace

bool ToExact(const ExtremNumber* x, ExactValue* out) {
    *out = ExactValue{};
    if (!x) return false;
    out->type = x->digitType;
    if (kern::IsZeroValue(x)) return true;
    std::unique_ptr<ExtremNumber> holder;
    const ExtremNumber* n = kern::NormalView(x, holder);
    int64_t e = 0;
    if (!kern::ExponentOf(n, &e)) return false;
    out->digits = kern::DigitLimbs(n, 0);
    out->scale = e - static_cast<int64_t>(n->fracCount);
    out->sign = n->sign;
    return true;
}

long double ApproxValue(const ExactValue& v) {
    if (v.sign == 0 || v.digits.empty()) return 0.0L;
    // Three limbs hold more bits than a long double's mantissa.
    constexpr size_t kLeading = 3;
    const long double limb = static_cast<long double>(pw::LimbBase(RadixOf(v.type)));
    const size_t n = v.digits.size(), take = std::min(kLeading, n);
    long double m = 0;
    for (size_t i = n; i-- > n - take;) m = m * limb + static_cast<long double>(v.digits[i]);
    const long double lg = std::log2(m) + static_cast<long double>(n - take) * std::log2(limb) +
                           static_cast<long double>(v.scale) * std::log2(static_cast<long double>(DigitBase(v.type)));
    const long double magnitude = std::exp2(lg);
    return v.sign < 0 ? -magnitude : magnitude;
}

int64_t DigitCount(const Limbs& a, int32_t type) { return static_cast<int64_t>(tv::limb::DigitCount(a, type)); }

bool IsIntegral(const ExactValue& v) { return v.sign == 0 || v.scale >= 0; }

bool ToU64(const ExactValue& v, uint64_t* out) {
    *out = 0;
    if (v.sign == 0) return true;
    if (v.scale < 0) return false;
    if (DigitCount(v.digits, v.type) + v.scale > 20) return false;
    Limbs full = MulPowB(v.digits, v.scale, v.type);
    // Read the limbs back into 64 bits.
    const uint64_t base = pw::LimbBase(RadixOf(v.type));
    unsigned __int128 acc = 0;
    for (size_t i = full.size(); i-- > 0;) {
        acc = acc * base + full[i];
        if (acc > static_cast<unsigned __int128>(UINT64_MAX)) return false;
    }
    *out = static_cast<uint64_t>(acc);
    return true;
}

Limbs MulPowB(const Limbs& a, int64_t k, int32_t type) {
    if (a.empty() || k == 0) return a;
    const auto r = RadixOf(type);
    uint64_t limbs = 0, rest = 0;
    uint32_t factor = 1;
    const uint64_t mag = static_cast<uint64_t>(k < 0 ? -k : k);
    if (type == 0) {
        limbs = mag / 9;
        rest = mag % 9;
        for (uint64_t i = 0; i < rest; ++i) factor *= 10;
    } else {
        const uint64_t bits = mag * static_cast<uint64_t>(BitsOf(type));
        limbs = bits / 30;
        factor = 1u << (bits % 30);
    }
    if (k > 0) return pw::MulSmall(pw::ShiftUp(a, limbs), factor, r);
    return pw::DivSmall(pw::ShiftDown(a, limbs), factor, r);
}

ExtremNumber* FromExact(const Limbs& v, int64_t scale, int32_t sign, int32_t type) {
    if (v.empty() || sign == 0) return kern::NewZero(type);
    const int64_t n = DigitCount(v, type);
    if (scale >= 0 && n + scale <= kMaxPowerDigits) return kern::FromLimbs(v, -scale, sign, type);
    if (scale < 0 && -scale <= kMaxPowerDigits && n <= kMaxPowerDigits) return kern::FromLimbs(v, -scale, sign, type);
    // Far from 1: the digits with one integer digit and an exponent.
    ExtremNumber* r = kern::FromLimbs(v, n - 1, sign, type);
    kern::SetExponent(r, scale + n - 1, false);
    return r;
}

ExtremNumber* FromTruncated(const Limbs& v, int64_t scale, int32_t sign, int32_t type) {
    ExtremNumber* r = FromExact(v, scale, sign, type);
    cut::MarkAtPower(r, scale);
    return r;
}

}  // namespace tv::digits::exact
