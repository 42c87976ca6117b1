// Operators of extreme numbers: assignment from an int and arithmetic
// through the current kernel object (g_pDigitKernels), each giving a new
// number the caller owns; the compound forms replace this number by the
// kernel's result. Cost: that of the kernel plus one copy.
#include <cmath>
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/extremnumber.h"
#include "digits/kernelhooks.h"

using ExtPtr = std::unique_ptr<ExtremNumber>;

ExtremNumber& ExtremNumber::operator=(int32_t value) {
    ExtPtr x(DigitPrimitives::FromInt(value, kDigitTypeDefault));
    if (x) Assign(*x);
    return *this;
}

ExtremNumber* ExtremNumber::operator+(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    return lib ? lib->Summation(this, &right, 0) : nullptr;
}
ExtremNumber* ExtremNumber::operator+(int32_t right) {
    ExtPtr r(DigitPrimitives::FromInt(right, digitType));
    return r ? *this + *r : nullptr;
}
ExtremNumber* ExtremNumber::operator+(double right) {
    if (!std::isfinite(right)) return nullptr;
    ExtPtr r(DigitPrimitives::FromDouble(right));
    return r ? *this + *r : nullptr;
}
ExtremNumber* ExtremNumber::operator-(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    return lib ? lib->Subtraction(this, &right) : nullptr;
}
ExtremNumber* ExtremNumber::operator-(double right) {
    if (!std::isfinite(right)) return nullptr;
    ExtPtr r(DigitPrimitives::FromDouble(right));
    return r ? *this - *r : nullptr;
}
ExtremNumber* ExtremNumber::operator*(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    return lib ? lib->Multiplication(this, &right, 0) : nullptr;
}
ExtremNumber* ExtremNumber::operator/(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    // Digit count 0: the kernel uses the DivExact option.
    return lib ? lib->Divide(this, &right, 0, 0, DigitKernels::kDivQuotient) : nullptr;
}
ExtremNumber* ExtremNumber::operator/(double right) {
    if (!std::isfinite(right)) return nullptr;
    ExtPtr r(DigitPrimitives::FromDouble(right));
    return r ? *this / *r : nullptr;
}
ExtremNumber* ExtremNumber::operator%(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    return lib ? lib->Mod(this, &right, 0) : nullptr;
}
ExtremNumber* ExtremNumber::operator^(ExtremNumber& right) {
    DigitKernels* lib = g_pDigitKernels;
    return lib ? lib->Exponent(this, &right) : nullptr;
}
ExtremNumber* ExtremNumber::operator-() { return Negated(); }

namespace {

ExtremNumber& StoreResult(ExtremNumber& target, ExtremNumber* made) {
    ExtPtr result(made);
    // The stop flag is read once, after computing: a stopped run keeps
    // the number it had.
    if (result && !tv::digits::KernelRunFlags().stop.load(std::memory_order_relaxed)) target.Assign(*result);
    return target;
}

}  // namespace

ExtremNumber& ExtremNumber::operator+=(ExtremNumber& right) { return StoreResult(*this, *this + right); }
ExtremNumber& ExtremNumber::operator-=(ExtremNumber& right) { return StoreResult(*this, *this - right); }
ExtremNumber& ExtremNumber::operator*=(ExtremNumber& right) { return StoreResult(*this, *this * right); }
ExtremNumber& ExtremNumber::operator/=(ExtremNumber& right) { return StoreResult(*this, *this / right); }
ExtremNumber& ExtremNumber::operator%=(ExtremNumber& right) { return StoreResult(*this, *this % right); }
