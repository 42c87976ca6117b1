// The circular functions on the series path (ExtremeTrigonometric on,
// TrigonometricExact 1000 terms) at 50 fraction digits of base 10: sin,
// arctan and arcsin of the extreme arguments 1e-3, 1e-5, ..., 1e-17 beside
// the same functions of 0.5, and MPFR's at the same precision (50 digits,
// 174 bits). Every result is checked against MPFR first: the true value
// truncated toward zero to 50 digits (MPFR at 2,000 bits); a wrong one
// prints WRONG, is not timed, and the program exits with 1.
//
// Every cell is the median of interleaved rounds (ours, 0.5, MPFR, ours,
// ...), the machine's load printed before and after.
//
// Usage: bench_circular [rounds]   (default 5)
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "benchtiming.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

namespace {

using tvbench::Median;
using tvbench::PrintLoad;
using tvbench::TimeMs;

constexpr int32_t kDigits = 50;

// Whether r is f(x) truncated toward zero to kDigits fraction digits
// (x > 0, so f(x) > 0 for the three functions), f by MPFR at 2,000 bits.
bool IsTruncation(const XNumber* r, const char* x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
  if (!r || r->type != XNumber::TypeExtNumber || !r->extNumber) return false;
  const ExtremNumber* e = r->extNumber;
  if (e->sign < 0 || e->exponentMode != kMantissaNone || e->digitType != 0 ||
      e->fracCount > static_cast<uint32_t>(kDigits))
    return false;
  mpfr_t mx, v;
  mpfr_inits2(2000, mx, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(mx, x, 10, MPFR_RNDN);
  f(v, mx, MPFR_RNDN);
  mpz_t want, got, scale;
  mpz_inits(want, got, scale, nullptr);
  mpz_ui_pow_ui(scale, 10, kDigits);
  mpfr_mul_z(v, v, scale, MPFR_RNDN);
  mpfr_get_z(want, v, MPFR_RNDZ);
  std::string digits = "0";
  for (uint32_t i = 0; i < e->intCount; ++i) digits.push_back(static_cast<char>('0' + e->intDigits[i]));
  for (int32_t i = 0; i < kDigits; ++i)
    digits.push_back(static_cast<char>('0' + (static_cast<uint32_t>(i) < e->fracCount ? e->fracDigits[i] : 0)));
  mpz_set_str(got, digits.c_str(), 10);
  const bool ok = mpz_cmp(got, want) == 0;
  mpz_clears(want, got, scale, nullptr);
  mpfr_clears(mx, v, static_cast<mpfr_ptr>(nullptr));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PrintLoad();
  XFuncLib lib;
  g_pXFuncLib = &lib;
  lib.options.DivExact = kDigits;
  lib.options.TypeNumber = 0;
  lib.DelMoreExist = 1;
  lib.options.DelMoreMuch = lib.options.DelMoreStep = lib.options.SummExact = lib.options.SubtractExact = kDigits;
  GetNumberOptions().EnableExtNumber = true;
  AppOptions().ExtremeTrigonometric = true;
  AppOptions().TrigonometricExact = 1000;
  bool wrong = false;
  using Fn = XNumber* (XFuncLib::*)(const XNumber*, int32_t);
  struct Row {
    const char* name;
    Fn f;
    int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  } rowsOf[] = {{"sin", &XFuncLib::Sine, mpfr_sin},
                {"arctan", &XFuncLib::ArcTangent, mpfr_atan},
                {"arcsin", &XFuncLib::ArcSinus, mpfr_asin}};
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kDigits * 3.3219280948873623) + 8;
  std::printf("%-8s %-8s %12s  %12s  %12s\n", "function", "argument", "ours ms", "0.5 ours ms", "MPFR ms");
  for (const Row& row : rowsOf) {
    std::unique_ptr<ExtremNumber> half(ExtNumberOperation::FromText("0.5", 0));
    XNumber vhalf;
    vhalf = *half;
    auto run = [&](const XNumber& v) { return std::unique_ptr<XNumber>((lib.*row.f)(&v, 1)); };
    if (!IsTruncation(run(vhalf).get(), "0.5", row.mp)) {
      std::printf("%-8s %-8s  WRONG\n", row.name, "0.5");
      wrong = true;
      continue;
    }
    for (const char* arg : {"1e-3", "1e-5", "1e-7", "1e-9", "1e-11", "1e-13", "1e-15", "1e-17"}) {
      std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(arg, 0));
      XNumber vx;
      vx = *x;
      if (!IsTruncation(run(vx).get(), arg, row.mp)) {
        std::printf("%-8s %-8s  WRONG\n", row.name, arg);
        wrong = true;
        continue;
      }
      mpfr_t xb, r;
      mpfr_inits2(bits, xb, r, static_cast<mpfr_ptr>(nullptr));
      mpfr_set_str(xb, arg, 10, MPFR_RNDN);
      std::vector<double> oursT, nearT, theirsT;
      for (int i = 0; i < rounds; ++i) {
        oursT.push_back(TimeMs([&] { run(vx); }, 100));
        nearT.push_back(TimeMs([&] { run(vhalf); }, 100));
        theirsT.push_back(TimeMs([&] { row.mp(r, xb, MPFR_RNDZ); }, 100));
      }
      std::printf("%-8s %-8s %12.4f  %12.4f  %12.4f\n", row.name, arg, Median(oursT), Median(nearT), Median(theirsT));
      std::fflush(stdout);
      mpfr_clears(xb, r, static_cast<mpfr_ptr>(nullptr));
    }
  }
  PrintLoad();
  g_pXFuncLib = nullptr;
  return wrong ? 1 : 0;
}
