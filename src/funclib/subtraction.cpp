// XFuncLib::Subtraction and XFuncLib::Mod.
//
// Method: signs reduce every case to a - b with a > b > 0; the operands are
// lined up on a common exponent and fraction length and subtracted as wide
// limbs (one borrow pass), then cut to SubtractExact with its warning. Mod is
// the remainder kind of the division kernel. Cost: O(n) for Subtraction.
#include <algorithm>
#include <memory>

#include "funclib/extnumberoperation.h"
#include "funclib/kernelcommon.h"
#include "funclib/kernelhooks.h"
#include "funclib/xfunclib.h"

using namespace tv::funclib;

// Returns a new number the caller owns, or null for a null operand, a stop request or two nonzero
// operands of different digit types. The work is done on normalised copies, and only a pair with x
// > y > 0 reaches SubtractionPositive.
ExtremNumber* XFuncLib::Subtraction(const ExtremNumber* a, const ExtremNumber* b) {
  if (!a || !b) return nullptr;
  if (kern::StopRequested()) return nullptr;
  LevelScope level(kLevelSubtraction);
  level.Text("Subtraction: start");

  std::unique_ptr<ExtremNumber> x(kern::NormalCopy(a));
  std::unique_ptr<ExtremNumber> y(kern::NormalCopy(b));
  // Zeros leave before the digit types are compared, so a zero of another type is accepted and the
  // other operand keeps its own type.
  const bool zx = ExtNumberOperation::IsZero(x.get()), zy = ExtNumberOperation::IsZero(y.get());
  if (zx && zy) return kern::NewZero(a->digitType);
  if (zx) return ExtNumberOperation::NegativeCopy(y.get());
  if (zy) return x.release();
  if (x->digitType != y->digitType) return nullptr;

  if (x->sign > 0 && y->sign < 0) {
    std::unique_ptr<ExtremNumber> t(ExtNumberOperation::NegativeCopy(y.get()));
    return Summation(x.get(), t.get(), 0);
  }
  // -3 - 5 becomes -(3 + 5) = -8.
  if (x->sign < 0 && y->sign > 0) {
    std::unique_ptr<ExtremNumber> t(ExtNumberOperation::NegativeCopy(x.get()));
    std::unique_ptr<ExtremNumber> s(Summation(t.get(), y.get(), 0));
    return s ? ExtNumberOperation::NegativeCopy(s.get()) : nullptr;
  }
  // Both signs flip and the operands swap: -3 - (-5) becomes 5 - 3 = 2. The nested call gets two
  // positive numbers, so it cannot come back here.
  if (x->sign < 0 && y->sign < 0) {
    std::unique_ptr<ExtremNumber> nb(ExtNumberOperation::NegativeCopy(y.get()));
    std::unique_ptr<ExtremNumber> na(ExtNumberOperation::NegativeCopy(x.get()));
    return Subtraction(nb.get(), na.get());
  }

  level.Text("Subtraction: checks");
  // Compare answers 1 for equal and 0 for x below y. In the latter case 3 - 5 is taken as -(5 -
  // 3), one call deep.
  const int32_t c = ExtNumberOperation::Compare(x.get(), y.get());
  if (c == 1) return kern::NewZero(a->digitType);
  if (c == 0) {
    std::unique_ptr<ExtremNumber> d(Subtraction(y.get(), x.get()));
    return d ? ExtNumberOperation::NegativeCopy(d.get()) : nullptr;
  }
  ExtremNumber* r = SubtractionPositive(x.get(), y.get());
  if (r) level.Text("Subtraction: finish");
  return r;
}

// x > y > 0: normalised working copies (changed by the alignment).
ExtremNumber* XFuncLib::SubtractionPositive(const ExtremNumber* xc, const ExtremNumber* yc) {
  auto* x = const_cast<ExtremNumber*>(xc);
  auto* y = const_cast<ExtremNumber*>(yc);
  const int32_t type = x->digitType;
  KernelLevelSink* sink = GetKernelLevelSink();
  if (sink) sink->SetLevelValue(1, std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
  // This must come before the exponents are read, since it may change them. A pair with only one
  // exponent form is lined up by the shifts below.
  if (x->exponentMode != kMantissaNone && y->exponentMode != kMantissaNone)
    ExtNumberOperation::ChangeMantissas(x, y, alignop::kSubtraction);
  if (sink) sink->SetLevelText("Subtraction: to calc");

  int64_t ex = 0, ey = 0;
  if (!kern::ExponentOf(x, &ex) || !kern::ExponentOf(y, &ey)) return nullptr;
  const bool asNumber = x->exponentMode == kMantissaExtreme || y->exponentMode == kMantissaExtreme;
  const int64_t e = std::min(ex, ey);
  const int64_t kx = ex - e, ky = ey - e;
  // Beyond this shift the operand with the higher exponent stands for the whole difference, and
  // the cut to SubtractExact is skipped.
  if (kx > kern::kMaxShift) return ExtNumberOperation::CopyNumber(x);
  if (ky > kern::kMaxShift) return ExtNumberOperation::NegativeCopy(y);
  // With e factored out, a higher exponent shortens the fraction. For ex = 5, ey = 2 and fraction
  // lengths 1 and 4, kx = 3, sx = -2, sy = 4 and scale = 4, so x is padded by 6 digits and y by
  // none.
  const int64_t sx = static_cast<int64_t>(x->fracCount) - kx, sy = static_cast<int64_t>(y->fracCount) - ky;
  const int64_t scale = std::max<int64_t>(0, std::max(sx, sy));
  tv::limb::Limbs lx = kern::DigitLimbs(x, static_cast<size_t>(scale - sx));
  tv::limb::Limbs ly = kern::DigitLimbs(y, static_cast<size_t>(scale - sy));
  // The alignment's cuts may reorder operands that were close.
  const int cmp = tv::limb::Compare(lx, ly);
  // The larger operand goes first, and the sign given to FromLimbs restores the order.
  tv::limb::Limbs diff = cmp >= 0 ? tv::limb::Sub(lx, ly, tv::limb::RadixOf(type))
                                  : tv::limb::Sub(ly, lx, tv::limb::RadixOf(type));
  ExtremNumber* r = kern::FromLimbs(diff, scale, cmp >= 0 ? 1 : -1, type);
  kern::SetExponent(r, e, asNumber);
  if (sink) {
    sink->SetLevelValue(0, std::max(kern::TotalDigits(x), kern::TotalDigits(y)));
    sink->SetLevelText("Subtraction: to del");
  }
  // With DelMoreExist at 0 the difference is returned uncut.
  if (DelMoreExist != 0)
    kern::CutWithWarning(*this, r, options.SubtractExact, options.SubtractExact, kTextSubtractionCut);
  return r;
}

// Adds no checks of its own: null or zero operands are left to Divide.
ExtremNumber* XFuncLib::Mod(const ExtremNumber* a, const ExtremNumber* b, uint16_t modeWord) {
  return Divide(a, b, 0, modeWord, kDivRemainder);
}
