// DigitKernels::RepeatOperation: base^count as count multiplications of one by
// the base.
//
// Method: when no multiplication of the chain can cut digits (an integer
// base, or the cut switch DelMoreExist off and no per-step trimming), the
// chain equals the exact power, formed by binary exponentiation on wide
// limbs: O(M(n) log count). Otherwise every step runs as the chain says,
// each product through the kernel object's multiplication record and trimmed to
// DelMoreStep digits when DelMoreExist is -1: O(count) multiplications.
#include <memory>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"

using namespace tv::digits;
using NumPtr = std::unique_ptr<ExtremNumber>;

ExtremNumber* DigitKernels::RepeatOperation(const ExtremNumber* base, const ExtremNumber* count, int32_t flags) {
  if (!base || !count) return nullptr;
  const int32_t type = base->digitType;
  if (kern::StopRequested()) return nullptr;
  KernelLevelSink* sink = GetKernelLevelSink();

  // The number of passes: count's integer value (no passes for count <= 0).
  exact::ExactValue ec;
  if (!exact::ToExact(count, &ec)) return nullptr;
  uint64_t passes = 0;
  if (ec.sign > 0) {
    tv::limb::Limbs whole = exact::MulPowB(ec.digits, ec.scale, ec.type);
    if (!exact::ToU64(exact::ExactValue{whole, 0, 1, ec.type}, &passes)) return nullptr;
  }
  if (passes == 0) return kern::NewUnit(1, type);

  const bool trims = DelMoreExist == -1 && (flags & kPowNoCut) == 0;
  const bool exact = base->exponentMode == kMantissaNone && !trims &&
                     (DelMoreExist == 0 || DigitPrimitives::IsAllZero(base, 2) || base->fracCount == 0);
  if (exact || (base->fracCount == 0 && base->exponentMode == kMantissaNone)) {
    // No step can cut: the exact power.
    exact::ExactValue v;
    if (!exact::ToExact(base, &v)) return nullptr;
    if (v.sign == 0) return kern::NewZero(type);
    const int64_t digits = exact::DigitCount(v.digits, type);
    if (digits > 1 && static_cast<unsigned __int128>(digits - 1) * passes >
                          static_cast<uint64_t>(exact::kMaxPowerDigits))
      return nullptr;
    const __int128 scale = static_cast<__int128>(v.scale) * passes;
    if (scale < -static_cast<__int128>(exact::kMaxPowerDigits) * 4) return nullptr;
    kern::KernelStopScope stopScope;
    try {
      tv::limb::Limbs p = pw::Pow(v.digits, passes, tv::limb::RadixOf(type));
      const int32_t sign = (v.sign < 0 && (passes & 1)) ? -1 : 1;
      ExtremNumber* r = exact::FromExact(p, static_cast<int64_t>(scale), sign, type);
      if (sink) sink->SetLevelValue(0, static_cast<int32_t>(passes > INT32_MAX ? INT32_MAX : passes - 1));
      if (trims) kern::CutWithWarning(*this, r, options.DelMoreMuch, options.DelMoreStep, kTextMultiplicationCut);
      return r;
    } catch (const tv::limb::Stopped&) {
      return nullptr;
    }
  }

  // Every pass as the chain says.
  NumPtr result(kern::NewUnit(1, type));
  for (uint64_t i = 0; i < passes; ++i) {
    if (kern::StopRequested()) return nullptr;
    NumPtr r((this->*multiplicationOperation)(result.get(), base, flags));
    if (!r) return nullptr;
    if (kern::StopRequested()) return nullptr;
    result = std::move(r);
    if (sink) sink->SetLevelValue(0, static_cast<int32_t>(i > INT32_MAX ? INT32_MAX : i));
    if (trims)
      kern::CutWithWarning(*this, result.get(), options.DelMoreMuch, options.DelMoreStep, kTextMultiplicationCut);
  }
  return result.release();
}
