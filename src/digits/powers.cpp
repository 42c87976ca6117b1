// DigitKernels::Exponent and its helpers: powers of extreme numbers.
//
// Method: signs, zeros, ones, exponent forms and fractional exponents are
// reduced to integer powers of a positive plain number. An integer power
// whose steps cannot be cut (an integer base, or the cut switch off) is the
// exact power by binary exponentiation on wide limbs: O(M(n) log e) for a
// result of n digits. A power whose every multiplication is cut runs the
// repeated multiplication step by step (RepeatOperation), because each cut
// changes the digits that follow. A fractional exponent I + F/D (F/D in
// lowest terms) gives a^I times the D-th root of a^F (roots.cpp). With the
// pool on for powers the exponent is split into parts whose powers are
// formed on reserved pool threads and multiplied pairwise in a fixed order
// (or, with the quick power, shared by its base-100 digits), so the digits
// do not depend on the number of threads. Before any digit work a power
// asks the user to go on when the process has reached its memory size.
#include <algorithm>
#include <memory>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/exactvalue.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"
#include "digits/poolbatch.h"
#include "digits/poweroptions.h"
#include "foundation/sysinfo.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"
#include "settings/optionscontainer.h"

using namespace tv::digits;
using tv::digits::exact::ExactValue;
using NumPtr = std::unique_ptr<ExtremNumber>;

namespace {

constexpr int32_t kLevelPower = 9;

// x^n for a positive plain or exponent-form x whose steps are exact. Null
// when the power would exceed the digit bound of a number.
ExtremNumber* ExactPower(const ExtremNumber* x, uint64_t n) {
  ExactValue v;
  if (!exact::ToExact(x, &v)) return nullptr;
  if (v.sign == 0) return kern::NewZero(x->digitType);
  if (n == 0) return kern::NewUnit(1, x->digitType);
  const int64_t digits = exact::DigitCount(v.digits, v.type);
  if (digits > 1 && static_cast<unsigned __int128>(digits - 1) * n > static_cast<uint64_t>(exact::kMaxPowerDigits))
    return nullptr;
  const __int128 scale = static_cast<__int128>(v.scale) * n;
  if (scale > INT64_MAX / 4 || scale < INT64_MIN / 4) return nullptr;
  const auto radix = tv::limb::RadixOf(v.type);
  const int32_t sign = (v.sign < 0 && (n & 1)) ? -1 : 1;
  ExtremNumber* r = exact::FromExact(pw::Pow(v.digits, n, radix), static_cast<int64_t>(scale), sign, v.type);
  return r;
}

// True for a plain pure fraction with more than two zeros after the point:
// its power is formed from its digits and the point moved back, so no step
// is cut.
bool FractionShortcut(const ExtremNumber* x) {
  return x->exponentMode == kMantissaNone && x->intCount == 0 && x->fracCount > 0 &&
         DigitKernels::CountFractionLeadingZeros(x) > 2;
}

// The parity of an integral exact value (bases are even).
bool IsOdd(const ExactValue& v) { return v.sign != 0 && v.scale == 0 && !v.digits.empty() && (v.digits[0] & 1); }

}  // namespace

bool DigitKernels::PowerHasCuts(const ExtremNumber* x) const {
  return DelMoreExist != 0 && x->fracCount > 0 && !FractionShortcut(x);
}

ExtremNumber* DigitKernels::Exponent(const ExtremNumber* a, const ExtremNumber* b, int16_t /*mode*/,
                                 PoolThreadArgs* /*record*/, int32_t flags) {
  if (!a || !b) return nullptr;
  if (kern::StopRequested()) return nullptr;
  kern::TraceInit("XFuncLib: Exponent ([%], { % }) : init", a, nullptr);
  LevelScope level(kLevelPower);
  level.Text("Exponent: start");
  if (a->digitType != b->digitType) return nullptr;
  const int32_t type = a->digitType;
  NumPtr x(kern::NormalCopy(a));
  NumPtr y(kern::NormalCopy(b));
  if (x->exponentMode != kMantissaNone && y->exponentMode != kMantissaNone) {
    kern::Trace("XFuncLib: Exponent: change mantissa");
    DigitPrimitives::ChangeMantissas(x.get(), y.get(), alignop::kPower);
  }
  level.Text("Exponent: checks");
  kern::Trace("XFuncLib: Exponent: check for null");
  if (kern::IsZeroValue(x.get())) return kern::NewZero(type);
  if (kern::IsZeroValue(y.get())) return kern::NewUnit(1, type);
  kern::Trace("XFuncLib: Exponent: check for one");
  if (kern::IsUnitValue(x.get(), 1)) return kern::NewUnit(1, type);
  if (kern::IsUnitValue(y.get(), 1)) return DigitPrimitives::CopyNumber(x.get());

  level.Text("Exponent: check for thread and memory");
  if (!ConfirmPowerMemory(x.get(), y.get())) return nullptr;
  level.Value(1, DigitPrimitives::ToInt(y.get()));
  level.Text("Exponent: check for optimization");
  kern::Trace("XFuncLib: Exponent: calculation of fractional power");

  ExtremNumber* r = nullptr;
  bool failed = false;
  if (x->sign < 0 || y->sign < 0) {
    ExactValue ey;
    if (!exact::ToExact(y.get(), &ey)) return nullptr;
    // A negative base has a real power only for an integer exponent.
    if (x->sign < 0 && !exact::IsIntegral(ey)) return nullptr;
    NumPtr ax(DigitPrimitives::Abs(x.get()));
    NumPtr ay(DigitPrimitives::Abs(y.get()));
    NumPtr p(PositivePower(ax.get(), ay.get(), flags, &failed));
    if (!p) return nullptr;
    if (x->sign < 0 && IsOdd(ey)) DigitPrimitives::NegateInPlace(p.get());
    if (y->sign < 0) {
      NumPtr one(kern::NewUnit(1, type));
      r = Divide(one.get(), p.get(), options.DivExact, 0, kDivQuotient);
    } else {
      r = p.release();
    }
  } else {
    r = PositivePower(x.get(), y.get(), flags, &failed);
  }
  if (!r) return nullptr;
  kern::Trace("XFuncLib: Exponent: Dell nulls");
  DelNulls(r);
  level.Text("Exponent: finish");
  kern::Trace("XFuncLib: Exponent: Finish");
  return r;
}

bool DigitKernels::ConfirmPowerMemory(const ExtremNumber* a, const ExtremNumber* b) {
  const OptionsContainer& o = AppOptions();
  const uint64_t program = MemorySizeByIndex(static_cast<uint32_t>(o.ProgramMemorySizeIndex32));
  if (!PowerMemoryWarning(ReadMemoryStatus(), program, o.UseMoreMemory, o.UseMoreVirtualMemory))
    return true;
  std::u16string text = Texts().GetText(1);
  const size_t at = text.find(u'%');
  if (at != std::u16string::npos) {
    char* ta = DigitPrimitives::ToText(a);
    char* tb = DigitPrimitives::ToText(b);
    std::string both = std::string(ta ? ta : "") + " ^ " + (tb ? tb : "");
    delete[] ta;
    delete[] tb;
    text.replace(at, 1, tv::platform::Utf8ToUtf16(both));
  }
  const int answer = tv::platform::ShowMessageBox(0, text, Texts().GetText(0),
                                                  tv::platform::mb::YesNo | tv::platform::mb::IconWarning);
  if (answer != tv::platform::mb::IdNo) return true;
  KernelRunFlags().stop.store(true);
  return false;
}

// x, y > 0, normalised.
ExtremNumber* DigitKernels::PositivePower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed) {
  ExactValue ey;
  if (!exact::ToExact(y, &ey)) {
    *failed = true;
    return nullptr;
  }
  if (!exact::IsIntegral(ey)) return FractionalPower(x, y, flags, failed);
  uint64_t n = 0;
  if (!exact::ToU64(ey, &n)) {
    *failed = true;  // an exponent beyond 64 bits gives no number of any size
    return nullptr;
  }
  NumPtr plainY(exact::FromExact(ey.digits, ey.scale, 1, ey.type));
  if (x->exponentMode == kMantissaNone) {
    if (FractionShortcut(x)) return ExactPower(x, n);
    return IntegerPower(x, plainY.get(), flags);
  }
  // m * B^E: m^n with the exponent E * n, one integer digit.
  int64_t e = 0;
  if (!kern::ExponentOf(x, &e)) return nullptr;
  NumPtr m(kern::PlainCopy(x));
  NumPtr p(IntegerPower(m.get(), plainY.get(), flags));
  if (!p) return nullptr;
  ExactValue pv;
  if (!exact::ToExact(p.get(), &pv) || pv.sign == 0) return p.release();
  const __int128 total = static_cast<__int128>(pv.scale) + static_cast<__int128>(e) * n;
  if (total > INT64_MAX / 4 || total < INT64_MIN / 4) return nullptr;
  const int64_t nd = exact::DigitCount(pv.digits, pv.type);
  ExtremNumber* r = kern::FromLimbs(pv.digits, nd - 1, pv.sign, pv.type);
  kern::SetExponent(r, static_cast<int64_t>(total) + nd - 1, x->exponentMode == kMantissaExtreme);
  return r;
}

// x > 0 plain; y > 0 an integer without exponent.
ExtremNumber* DigitKernels::IntegerPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags) {
  if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: calculation");
  const PowerOptions po = ReadPowerOptions();
  const bool quick = po.QuickCalc && po.QuickCalcDegree;
  if (quick) {
    if (ExtremNumber* q = QuickExponent(x, y, flags)) return q;
    if (kern::StopRequested()) return nullptr;
  }
  if (libOptions.UsingThreads && libOptions.IsStepThreads) {
    // With the quick power on (but not its single-thread form inside the
    // pool), the threads share the whole exponent by its base-100 digits.
    if (quick && !po.QuickCalc_UseSingleInMulti) {
      NumPtr hundred(DigitPrimitives::FromUInt64(100, y->digitType));
      if (DigitPrimitives::Compare(y, hundred.get()) == 2) return QuickSplitPower(x, y);
    }
    std::vector<ExtremNumber*> parts = SplitPowerExponent(y, libOptions.StepThreads);
    ExtremNumber* r = RunPowerParts(x, parts);
    for (ExtremNumber* p : parts) delete p;
    return r;
  }
  kern::Trace("XFuncLib: Exponent: init values");
  kern::Trace("XFuncLib: Exponent: start calculate");
  ExtremNumber* r = RepeatOperation(x, y, flags);
  kern::Trace("XFuncLib: Exponent: finish calculate");
  return r;
}

// x > 0, y > 0 with fraction digits.
ExtremNumber* DigitKernels::FractionalPower(const ExtremNumber* x, const ExtremNumber* y, int32_t flags, bool* failed) {
  if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: float exponent");
  const int32_t type = x->digitType;
  ExactValue ey;
  exact::ToExact(y, &ey);
  NumPtr py(exact::FromExact(ey.digits, ey.scale, 1, type));
  if (py->exponentMode != kMantissaNone) {
    *failed = true;
    return nullptr;
  }
  NumPtr whole(DigitPrimitives::GetIntPart(py.get()));
  if (whole->intCount == 0) whole.reset(kern::NewZero(type));
  const int32_t limit = std::max(0, ReadPowerOptions().NoIntegerDegreeExact);
  const uint32_t f = std::min<uint32_t>(py->fracCount, static_cast<uint32_t>(limit));

  auto powerOf = [&](const ExtremNumber* n) -> ExtremNumber* {
    if (kern::IsZeroValue(n)) return kern::NewUnit(1, type);
    if (x->exponentMode == kMantissaNone) return PositivePower(x, n, flags, failed);
    ExactValue en;
    uint64_t k = 0;
    exact::ToExact(n, &en);
    exact::ToU64(en, &k);
    return ExactPower(x, k);
  };
  NumPtr intPower(powerOf(whole.get()));
  if (!intPower) return nullptr;
  if (f == 0) return intPower.release();

  // F / B^f in lowest terms (the base's prime factors are 2 and 5).
  const auto radix = tv::limb::RadixOf(type);
  tv::limb::Limbs num = tv::limb::Pack(py->fracDigits, f, nullptr, 0, 0, type);
  tv::limb::Trim(num);
  if (num.empty()) return intPower.release();
  tv::limb::Limbs den = exact::MulPowB(tv::limb::Limbs{1}, f, type);
  for (uint32_t prime : {2u, 5u}) {
    for (;;) {
      uint32_t rn = 0, rd = 0;
      tv::limb::Limbs qn = pw::DivSmall(num, prime, radix, &rn);
      tv::limb::Limbs qd = pw::DivSmall(den, prime, radix, &rd);
      if (rn != 0 || rd != 0) break;
      num = std::move(qn);
      den = std::move(qd);
    }
  }
  ExactValue dv{den, 0, 1, type}, nv{num, 0, 1, type};
  uint64_t index = 0, power = 0;
  if (!exact::ToU64(dv, &index) || !exact::ToU64(nv, &power) || index > 0x7FFFFFFFu) {
    *failed = true;
    return nullptr;
  }
  NumPtr fNumber(DigitPrimitives::FromUInt64(power, type));
  NumPtr aF(powerOf(fNumber.get()));
  if (!aF) return nullptr;
  NumPtr indexNumber(DigitPrimitives::FromUInt64(index, type));
  NumPtr root(Radical(aF.get(), indexNumber.get(), 0, 0));
  if (!root) return nullptr;
  return Multiplication(intPower.get(), root.get(), 0);
}

ExtremNumber* DigitKernels::QuickExponent(const ExtremNumber* a, const ExtremNumber* b, int32_t flags) {
  if (!a || !b) return nullptr;
  const PowerOptions po = ReadPowerOptions();
  if (!(po.QuickCalc && po.QuickCalcDegree)) return nullptr;
  ExactValue eb;
  uint64_t n = 0;
  if (!exact::ToExact(b, &eb) || !exact::ToU64(eb, &n) || n <= 100) return nullptr;
  NumPtr plainB(exact::FromExact(eb.digits, eb.scale, 1, eb.type));
  if (static_cast<int32_t>(plainB->intCount) - 3 <= DigitPrimitives::CountTrailingZeros(plainB.get()))
    return nullptr;
  KernelLevelSink* sink = GetKernelLevelSink();
  if (sink) sink->SetLevelText("Exponent: quick exponent");
  if (!PowerHasCuts(a)) return a->exponentMode == kMantissaNone ? ExactPower(a, n) : nullptr;

  // Every step is cut: the base-100 digits of b, most significant first.
  std::vector<uint32_t> digits;
  for (uint64_t v = n; v; v /= 100) digits.push_back(static_cast<uint32_t>(v % 100));
  std::reverse(digits.begin(), digits.end());
  if (sink) sink->SetLevelValue(1, static_cast<int32_t>(digits.size()));
  auto power = [&](const ExtremNumber* base, uint32_t k) -> ExtremNumber* {
    NumPtr count(DigitPrimitives::FromUInt64(k, base->digitType));
    return RepeatOperation(base, count.get(), flags);
  };
  NumPtr acc(power(a, digits[0]));
  for (size_t i = 1; i < digits.size() && acc; ++i) {
    if (sink) sink->SetLevelValue(0, static_cast<int32_t>(i));
    NumPtr hundred(power(acc.get(), 100));
    if (!hundred) return nullptr;
    NumPtr t(digits[i] > 1 ? power(a, digits[i])
                           : digits[i] == 1 ? DigitPrimitives::CopyNumber(a) : kern::NewUnit(1, a->digitType));
    if (!t) return nullptr;
    acc.reset((this->*multiplicationOperation)(hundred.get(), t.get(), flags));
  }
  return acc.release();
}

ExtremNumber* DigitKernels::FinishExponent(const ExtremNumber* a, const ExtremNumber* b) {
  if (!a || !b) return nullptr;
  if (kern::StopRequested()) return nullptr;
  LevelScope level(kLevelPower);
  if (ReadPowerOptions().QuickDegree)
    if (ExtremNumber* q = QuickExponent(a, b, 0)) return q;
  kern::Trace("XFuncLib: Exponent: finish calculate");
  return RepeatOperation(a, b, 0);
}

std::vector<ExtremNumber*> DigitKernels::SplitPowerExponent(const ExtremNumber* b, int32_t threads) {
  std::vector<ExtremNumber*> parts;
  if (!b) return parts;
  const int32_t type = b->digitType;
  int32_t t = std::max(1, threads);
  const PowerOptions po = ReadPowerOptions();
  if (t > 1 && !(po.QuickCalc && po.QuickCalcDegree)) {
    NumPtr less(DigitPrimitives::FromInt(t - 1, type));
    NumPtr rest(Mod(b, less.get()));
    if (rest && !kern::IsZeroValue(rest.get())) t -= 1;
  }
  NumPtr divisor(DigitPrimitives::FromInt(t, type));
  ExtremNumber* remainder = nullptr;
  NumPtr q(Divide(b, divisor.get(), 0, 0, kDivIntAndRemainder, &remainder));
  NumPtr r(remainder ? remainder : kern::NewZero(type));
  if (!q) return parts;
  // The last part takes the remainder as well, so that the parts add up to b.
  for (int32_t i = 0; i + 1 < t; ++i) parts.push_back(DigitPrimitives::CopyNumber(q.get()));
  parts.push_back(Summation(q.get(), r.get(), 0));
  return parts;
}

ExtremNumber* DigitKernels::PowerPart(const ExtremNumber* a, const ExtremNumber* part) {
  if (kern::IsZeroValue(part)) return kern::NewUnit(1, a->digitType);
  const PowerOptions po = ReadPowerOptions();
  if (po.QuickCalc && po.QuickCalcDegree && po.QuickCalc_UseSingleInMulti) {
    // The base-100 shortcut where it applies; a part too small for it is
    // raised the ordinary way (the shortcut alone would give no number).
    if (ExtremNumber* q = QuickExponent(a, part, 0)) return q;
    if (kern::StopRequested()) return nullptr;
  }
  return FinishExponent(a, part);
}

ExtremNumber* DigitKernels::RunPowerParts(const ExtremNumber* a, const std::vector<ExtremNumber*>& parts) {
  if (!a || parts.empty()) return nullptr;
  if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: thread exponent");
  kern::Trace("XFuncLib: Exponent: Start Threads");
  const int32_t want = std::min<int32_t>(static_cast<int32_t>(parts.size()), std::max(1, libOptions.StepThreads));
  PoolBatch batch(KernelPool(*this, libOptions.IsStepThreads), want);
  std::vector<NumPtr> powers(parts.size());
  bool ok = batch.Run(parts.size(), kPoolTaskPowerPart,
                      [&](size_t i) { powers[i].reset(parts[i] ? PowerPart(a, parts[i]) : nullptr); });
  for (const NumPtr& p : powers) ok = ok && p;
  if (!ok) return nullptr;
  // Pairwise products in a fixed order (neighbours, lower index on the
  // left), so that a power whose products are cut comes out the same on
  // any number of threads.
  while (powers.size() > 1) {
    const size_t pairs = powers.size() / 2;
    std::vector<NumPtr> next(pairs + powers.size() % 2);
    ok = batch.Run(pairs, kPoolTaskPowerMerge, [&](size_t i) {
      next[i].reset((this->*multiplicationOperation)(powers[2 * i].get(), powers[2 * i + 1].get(), 0));
    });
    for (size_t i = 0; i < pairs; ++i) ok = ok && next[i];
    if (!ok) return nullptr;
    if (powers.size() % 2) next.back() = std::move(powers.back());
    powers = std::move(next);
  }
  kern::Trace("XFuncLib: Exponent: Finish Threads");
  return powers[0].release();
}

ExtremNumber* DigitKernels::QuickSplitPower(const ExtremNumber* a, const ExtremNumber* b) {
  if (!a || !b) return nullptr;
  ExactValue eb;
  uint64_t n = 0;
  if (!exact::ToExact(b, &eb) || !exact::ToU64(eb, &n)) return nullptr;
  if (KernelLevelSink* sink = GetKernelLevelSink()) sink->SetLevelText("Exponent: thread exponent");
  kern::Trace("XFuncLib: Exponent: Start Threads");
  // The base-100 digits of b, most significant first.
  std::vector<uint32_t> digits;
  for (uint64_t v = n; v; v /= 100) digits.push_back(static_cast<uint32_t>(v % 100));
  if (digits.empty()) digits.push_back(0);
  std::reverse(digits.begin(), digits.end());
  const int32_t type = a->digitType;
  const int32_t want = std::min<int32_t>(static_cast<int32_t>(digits.size()), std::max(1, libOptions.StepThreads));
  std::vector<NumPtr> powers(digits.size());
  {
    PoolBatch batch(KernelPool(*this, libOptions.IsStepThreads), want);
    const bool ok = batch.Run(digits.size(), kPoolTaskQuickPowerStep, [&](size_t i) {
      NumPtr d(DigitPrimitives::FromUInt64(digits[i], type));
      powers[i].reset(FinishExponent(a, d.get()));
    });
    if (!ok) return nullptr;
    for (const NumPtr& p : powers)
      if (!p) return nullptr;
  }
  // a^b = (...((a^d0)^100 a^d1)^100 ...) a^dk.
  NumPtr hundred(DigitPrimitives::FromUInt64(100, type));
  NumPtr acc(std::move(powers[0]));
  for (size_t i = 1; i < powers.size(); ++i) {
    NumPtr raised(FinishExponent(acc.get(), hundred.get()));
    if (!raised) return nullptr;
    acc.reset((this->*multiplicationOperation)(raised.get(), powers[i].get(), 0));
    if (!acc) return nullptr;
  }
  kern::Trace("XFuncLib: Exponent: Finish Threads");
  return acc.release();
}

namespace {

// m! on limbs by a product tree.
tv::limb::Limbs ProductRange(uint64_t lo, uint64_t hi, tv::limb::Radix r) {
  if (lo > hi) return tv::limb::Limbs{1};
  if (hi - lo < 8) {
    tv::limb::Limbs p{1};
    for (uint64_t i = lo; i <= hi; ++i) p = tv::limb::Mul(p, pw::FromU64(i, r), r);
    return p;
  }
  const uint64_t mid = lo + (hi - lo) / 2;
  return tv::limb::Mul(ProductRange(lo, mid, r), ProductRange(mid + 1, hi, r), r);
}

// The factorial argument as the integer factorial counting takes it: the
// next integer up for a fraction, 0 below 1. False when it is too large.
bool FactorialArgument(const ExtremNumber* k, uint64_t* out) {
  *out = 0;
  ExactValue v;
  if (!exact::ToExact(k, &v)) return false;
  if (v.sign <= 0) return true;
  tv::limb::Limbs whole = exact::MulPowB(v.digits, v.scale, v.type);
  const bool fraction = v.scale < 0 && tv::limb::Compare(exact::MulPowB(whole, -v.scale, v.type), v.digits) != 0;
  uint64_t n = 0;
  if (!exact::ToU64(ExactValue{whole, 0, 1, v.type}, &n) || n > 1000000) return false;
  *out = n + (fraction ? 1 : 0);
  return true;
}

}  // namespace

ExtremNumber* DigitKernels::MultinomialCoefficient(const std::vector<ExtremNumber*>& k, const ExtremNumber* n) {
  if (!n) return nullptr;
  if (kern::StopRequested()) return nullptr;
  const int32_t type = n->digitType;
  const auto radix = tv::limb::RadixOf(type);
  kern::KernelStopScope stopScope;
  try {
    tv::limb::Limbs product{1};
    for (const ExtremNumber* ki : k) {
      uint64_t m = 0;
      if (!ki || !FactorialArgument(ki, &m)) return nullptr;
      product = tv::limb::Mul(product, ProductRange(2, m, radix), radix);
    }
    uint64_t m = 0;
    if (!FactorialArgument(n, &m)) return nullptr;
    NumPtr top(exact::FromExact(ProductRange(2, m, radix), 0, 1, type));
    NumPtr bottom(exact::FromExact(product, 0, 1, type));
    return Divide(top.get(), bottom.get(), options.DivExact, 0, kDivQuotient);
  } catch (const tv::limb::Stopped&) {
    return nullptr;
  }
}
