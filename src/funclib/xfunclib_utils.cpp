// Small operations of the library object that other parts call: number
// comparison (the built-in `equal`), a machine integer as digits and the
// temporary-number release.
#include <cmath>
#include <memory>

#include "foundation/threadlock.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/xnumber.h"

namespace {

int32_t Order(bool less, bool equal) { return less ? 0 : (equal ? 1 : 2); }

std::unique_ptr<ExtremNumber> AsExtreme(const XNumber* x) {
    auto e = std::make_unique<ExtremNumber>();
    x->ToExtremNumber(e.get());
    return e;
}

enum class CompareKind { Extreme, Double, Integer };

CompareKind KindOf(const XNumber* a, const XNumber* b) {
    if (a->type == XNumber::TypeExtNumber || b->type == XNumber::TypeExtNumber) return CompareKind::Extreme;
    if (a->type != XNumber::TypeInt || b->type != XNumber::TypeInt) return CompareKind::Double;
    return CompareKind::Integer;
}

// Both integers exactly: the six integer kinds, unsigned 64-bit included,
// all fit a 128-bit value.
int32_t CompareIntegers(const XNumber* a, const XNumber* b) {
    const __int128 x = a->IntegerValue();
    const __int128 y = b->IntegerValue();
    return Order(x < y, x == y);
}

int32_t CompareDoubles(double x, double y) { return Order(x < y, x == y); }

}  // namespace

int32_t XFuncLib::CompareNumbers(const XNumber* a, const XNumber* b) const {
    if (!a || !b) return 1;
    switch (KindOf(a, b)) {
    case CompareKind::Extreme: {
        auto x = AsExtreme(a);
        auto y = AsExtreme(b);
        return ExtNumberOperation::Compare(x.get(), y.get());
    }
    case CompareKind::Double: return CompareDoubles(a->GetDouble(), b->GetDouble());
    case CompareKind::Integer: break;
    }
    return CompareIntegers(a, b);
}

int32_t XFuncLib::CompareNumbersToDigits(const XNumber* a, const XNumber* b, int32_t n) const {
    if (!a || !b) return 1;
    switch (KindOf(a, b)) {
    case CompareKind::Extreme: {
        auto x = AsExtreme(a);
        auto y = AsExtreme(b);
        const uint32_t digits = n < 0 ? 0u : static_cast<uint32_t>(n);
        ExtNumberOperation::CutFraction(x.get(), digits);
        ExtNumberOperation::CutFraction(y.get(), digits);
        return ExtNumberOperation::Compare(x.get(), y.get());
    }
    case CompareKind::Double: {
        const double scale = std::pow(10.0, n);
        const double x = std::floor(a->GetDouble() * scale) / scale;
        const double y = std::floor(b->GetDouble() * scale) / scale;
        return CompareDoubles(x, y);
    }
    case CompareKind::Integer: break;
    }
    return CompareIntegers(a, b);
}

ExtremNumber* XFuncLib::IntToNumber(int32_t value, int32_t digitType, bool lowDigitFirst) {
    digitType = ResolveDigitType(digitType);
    // |INT_MIN| does not fit an int: work on the unsigned magnitude.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    const uint64_t base = DigitBase(digitType);
    NumberDigit digits[40];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<NumberDigit>(magnitude % base);  // low digit first
        magnitude /= base;
    } while (magnitude != 0);
    if (!lowDigitFirst) ExtNumberOperation::ReverseDigits(digits, n);
    ExtremNumber* x = nullptr;
    {
        ThreadLockGuard guard(MainLock, LockCritical);
        x = new ExtremNumber();
    }
    x->SetDigits(digits, n, nullptr, 0, 1, digitType);
    return x;
}

void XFuncLib::FreeIfMarked(ExtremNumber*& x) {
    if (!x || !x->IsValid() || x->temporary == 0) return;
    ThreadLockGuard guard(MainLock, LockCritical);
    delete x;
    x = nullptr;
}
