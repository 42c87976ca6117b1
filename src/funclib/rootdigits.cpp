// Digits of a root: the truncated root of a positive number, and the digit
// search of one position (XFuncLib::toRadical, the pool's digit task).
//
// Method: a root with d fraction digits is floor(root(x) * B^d), which is
// the integer m-th root of floor(x * B^(m d)): Newton's iteration on wide
// limbs with precision doubling, and an exact check of the m-th power of
// the result, so every digit is the largest whose candidate raised to the
// index does not exceed the radicand. Cost O(M(n) log m) for n digits of
// root. The one-position search is a bisection over the digit values with
// exact powers: O(log B) powers of the candidate.
#include <memory>

#include "funclib/extnumberoperation.h"
#include "funclib/kernelcommon.h"
#include "funclib/kernelhooks.h"
#include "funclib/powkernels.h"
#include "funclib/powmath.h"
#include "funclib/powtasks.h"
#include "funclib/xfunclib.h"

#include <cmath>

using namespace tv::funclib;
using tv::limb::Limbs;

namespace tv::funclib::pwk {

int CompareExact(const ExactValue& a, const ExactValue& b) {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  const int64_t s = std::min(a.scale, b.scale);
  Limbs x = MulPowB(a.digits, a.scale - s, a.type);
  Limbs y = MulPowB(b.digits, b.scale - s, b.type);
  int c = tv::limb::Compare(x, y);
  return a.sign < 0 ? -c : c;
}

ExtremNumber* TruncatedRoot(const ExtremNumber* x, uint32_t m, int32_t digits, bool reciprocal) {
  const int32_t type = x->digitType;
  std::unique_ptr<ExtremNumber> holder;
  const ExtremNumber* n = kern::NormalView(x, holder);
  int64_t e = 0;
  if (!kern::ExponentOf(n, &e)) return nullptr;
  const bool exponentForm = n->exponentMode != kMantissaNone && e != 0;
  // value = D * B^s * B^e; e is split into m q + r (0 <= r < m) for an
  // exponent form, and kept whole for a plain number.
  Limbs dl = kern::DigitLimbs(n, 0);
  const int64_t s = -static_cast<int64_t>(n->fracCount);
  int64_t q = 0, r = 0;
  if (exponentForm) {
    const int64_t ee = reciprocal ? -e : e;
    q = ee >= 0 ? ee / m : -((-ee + m - 1) / m);
    r = ee - q * static_cast<int64_t>(m);
  }
  const int64_t md = static_cast<int64_t>(m) * digits;
  if (md > 64 * pwk::kMaxPowerDigits) return nullptr;
  Limbs X;
  if (!reciprocal) {
    const int64_t k = s + r + md;
    if (pwk::DigitCount(dl, type) + k > 64 * pwk::kMaxPowerDigits) return nullptr;
    X = MulPowB(dl, k, type);
  } else {
    // floor(B^(r + md - s) / D)
    const int64_t k = r + md - s;
    if (k > 64 * pwk::kMaxPowerDigits) return nullptr;
    if (k < 0) {
      X = {};
    } else {
      X = pw::Div(MulPowB(Limbs{1}, k, type), dl, tv::limb::RadixOf(type));
    }
  }
  Limbs R = pw::Root(X, m, tv::limb::RadixOf(type));
  if (!exponentForm || R.empty()) {
    ExtremNumber* out = FromExact(R, -static_cast<int64_t>(digits), 1, type);
    return out;
  }
  const int64_t nd = pwk::DigitCount(R, type);
  ExtremNumber* out = kern::FromLimbs(R, nd - 1, 1, type);
  kern::SetExponent(out, q - digits + nd - 1, n->exponentMode == kMantissaExtreme);
  return out;
}

int32_t CountSeriesStart(int32_t n, int32_t k) {
  auto term = [](int64_t a, int64_t kk, int64_t d) -> int64_t {
    int64_t v = 1;
    for (int64_t i = 0; i <= d && i <= kk; ++i) {
      if (__builtin_mul_overflow(v, kk - i, &v)) return INT64_MAX;
    }
    if (kk > d) {
      for (int64_t i = 0; i < kk - d; ++i)
        if (__builtin_mul_overflow(v, a, &v)) return INT64_MAX;
    }
    return v;
  };
  const int64_t d = n > 0 ? static_cast<int64_t>(std::log(static_cast<double>(n)) / std::log(10.0)) + 1 : 1;
  int64_t rest = n, total = 1, count = 0;
  for (;;) {
    if (rest <= total || rest < 1) break;
    rest -= total;
    ++count;
    int64_t t = term(count, k, d);
    if (t == INT64_MAX || __builtin_add_overflow(total, t, &total)) break;
    if (total < 0) break;
  }
  if (total == rest) ++count;
  return static_cast<int32_t>(count);
}

}  // namespace tv::funclib::pwk

bool XFuncLib::toRadical(RootDigitTask* task) {
  if (!task || !task->candidate || !task->radicand || !task->index) return false;
  ExtremNumber* c = task->candidate;
  const uint64_t base = DigitBase(c->digitType);
  pwk::ExactValue ei, ex;
  uint64_t m = 0;
  if (!pwk::ToExact(task->index, &ei) || !pwk::ToU64(ei, &m) || m == 0 || !pwk::ToExact(task->radicand, &ex))
    return false;
  const auto radix = tv::limb::RadixOf(c->digitType);
  // Compare of the candidate with digit d, raised to the index, against x.
  auto compareAt = [&](uint64_t d) {
    ExtNumberOperation::SetDigit(c, task->position, static_cast<uint32_t>(d), task->part);
    pwk::ExactValue cv;
    pwk::ToExact(c, &cv);
    pwk::ExactValue p{pw::Pow(cv.digits, m, radix), cv.scale * static_cast<int64_t>(m), cv.sign == 0 ? 0 : 1,
                      c->digitType};
    if (p.digits.empty()) p.sign = 0;
    return pwk::CompareExact(ex, p);  // x against the power
  };
  uint64_t lo = task->subRange ? task->low : 0;
  uint64_t hi = task->subRange ? std::min<uint64_t>(task->high, base - 1) : base - 1;
  if (task->subRange) task->comparisons.assign(hi >= lo ? hi - lo + 1 : 0, 0);
  // Largest d in [lo, hi] with power(d) <= x; lo itself when none.
  uint64_t best = lo;
  bool found = false;
  uint64_t a = lo, b = hi;
  while (a <= b) {
    if (kern::StopRequested()) break;
    const uint64_t mid = a + (b - a) / 2;
    const int cmp = compareAt(mid);
    if (task->subRange) task->comparisons[mid - lo] = static_cast<uint8_t>(cmp + 1);
    if (cmp >= 0) {
      best = mid;
      found = true;
      if (cmp == 0 || mid == b) break;
      a = mid + 1;
    } else {
      if (mid == a) break;
      b = mid - 1;
    }
  }
  (void)found;
  ExtNumberOperation::SetDigit(c, task->position, static_cast<uint32_t>(best), task->part);
  task->digit = best;
  return true;
}
