// Powers, roots and logarithms of script values (XFuncLib::ExponentXNumber,
// Tetration, RadicalXNumber, LogarifmXNumber): on machine doubles while
// extreme numbers are off and the double result is finite, otherwise on the
// extreme-number kernels of the digit floor. LogarifmXNumber is the one
// logarithm of values: the built-ins log, ln and lg and the inverse
// hyperbolic functions take it. Cost: that of the kernel used.
#include <cmath>
#include <memory>

#include "funclib/libconstants.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"

namespace {

// The value as a new extreme number (its own number when it is one).
std::unique_ptr<ExtremNumber> AsExtreme(const XNumber* v) {
  if (v->type == XNumber::TypeExtNumber && v->extNumber)
    return std::unique_ptr<ExtremNumber>(ExtNumberOperation::CopyNumber(v->extNumber));
  auto x = std::make_unique<ExtremNumber>();
  x->digitType = DefaultDigitType();
  v->ToExtremNumber(x.get());
  return x;
}

// A new value holding x (null for no number).
XNumber* Holding(ExtremNumber* x) {
  if (!x) return nullptr;
  std::unique_ptr<ExtremNumber> owned(x);
  auto* r = new XNumber();
  *r = *owned;
  return r;
}

XNumber* Double(double v) {
  auto* r = new XNumber();
  r->SetDouble(v);
  return r;
}

}  // namespace

XNumber* XFuncLib::ExponentXNumber(const XNumber* a, const XNumber* b, int32_t mode) {
  if (!a || !b) return nullptr;
  if (!GetNumberOptions().EnableExtNumber) {
    const double v = std::pow(a->GetDouble(), b->GetDouble());
    if (!std::isinf(v)) return Double(v);
  }
  auto x = AsExtreme(a), y = AsExtreme(b);
  if (x->digitType != y->digitType) return nullptr;
  return Holding(Exponent(x.get(), y.get(), static_cast<int16_t>(mode), nullptr, 0));
}

XNumber* XFuncLib::Tetration(const XNumber* a, const XNumber* n) {
  if (!a || !n) return nullptr;
  std::unique_ptr<XNumber> r(new XNumber(*a));
  const double count = n->GetDouble();
  for (double i = 1; i < count; i += 1) {
    std::unique_ptr<XNumber> next(ExponentXNumber(a, r.get(), 0));
    if (!next) return nullptr;
    r = std::move(next);
  }
  return r.release();
}

XNumber* XFuncLib::RadicalXNumber(const XNumber* x, const XNumber* index) {
  if (!x || !index) return nullptr;
  if (!GetNumberOptions().EnableExtNumber) {
    const double xv = x->GetDouble(), iv = index->GetDouble();
    const double v = iv == 2.0 ? std::sqrt(xv) : std::pow(xv, 1.0 / iv);
    if (!std::isinf(v)) return Double(v);
  }
  auto a = AsExtreme(x), b = AsExtreme(index);
  if (a->digitType != b->digitType) return nullptr;
  return Holding(Radical(a.get(), b.get(), libOptions.RadExact, 0));
}

XNumber* XFuncLib::LogarifmXNumber(const XNumber* x, const XNumber* y, int32_t mode) {
  if (!x || !y) return nullptr;
  if (x->GetDouble() < 0 || y->GetDouble() < 0)
    return g_XNumberUndefined ? new XNumber(*g_XNumberUndefined) : nullptr;
  if (!GetNumberOptions().EnableExtNumber) {
    const double v = std::log(x->GetDouble()) / std::log(y->GetDouble());
    if (!std::isinf(v)) return Double(v);
  }
  auto a = AsExtreme(x), b = AsExtreme(y);
  if (a->digitType != b->digitType) return nullptr;
  return Holding(Logarifm(a.get(), b.get(), libOptions.LogExact, static_cast<uint16_t>(mode), 0));
}
