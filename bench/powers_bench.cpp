// The logarithm to base 10 of a general argument against MPFR's
// mpfr_log10, and the split power on the pool.
//
// Rows of special operands are not compared: log10(2) would set two kept
// constants (ln 2 and ln 10) against each other, and 2^0.5 is a square root
// on our side against MPFR's general power. The argument here is a random
// number of the row's digits (one integer digit), the result has as many
// fraction digits and is checked against MPFR before it is timed (a wrong
// one prints WRONG and the program exits with 1). Roots, ln, exp and x^y of
// general arguments are rows of bench_vs_mpfr. Both sides keep what they
// keep across calls (ours ln 2 and ln 10, MPFR its log 2), as in use.
//
// Then exp, sinh and cosh of tiny arguments at 5,000 digits of bases 256
// and 65536 (2^-k past the last digit kept, and 2^-k whose square lies
// below it) beside the same functions of 0.5, their neighbour of ordinary
// size, and MPFR's at the base's precision; each result is checked
// against MPFR at a precision that settles the tiny argument's digits
// (WRONG and exit code 1 otherwise).
//
// Then arctan and arcsin on the series path (ExtremeTrigonometric on, 1000
// terms) at 50 digits of base 10, of tiny arguments (1e-1000, 1e-3320,
// which took 14 s and minutes, and 3e-30) beside the same functions of
// 0.5, their neighbour of ordinary size, and MPFR's at 50 digits; each
// result is checked against MPFR first (the tiny ones exactly: the true
// value truncated to 50 digits; 0.5 within 10^-45, its terms being cut).
//
// Then a split power whose every product is cut (a 401-digit x to the
// 4000th, kept to 400 digits per step) on 1, 2 and 4 pool threads, with the
// speed-up over one thread.
//
// Every cell is the median of interleaved rounds (ours, theirs, ours, ...;
// 1, 2, 4 threads, 1, ...), the machine's load printed before and after.
//
// Usage: bench_powers [rounds]   (default 5)
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtiming.h"
#include "digits/digitprimitives.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

namespace {

using tvbench::Median;
using tvbench::PrintLoad;
using tvbench::TimeMs;

std::unique_ptr<ExtremNumber> Num(const char* text) {
  return std::unique_ptr<ExtremNumber>(ExtNumberOperation::FromText(text, 0));
}

// floor(v * 10^n) of a positive MPFR value.
void ScaledFloor(mpz_t out, mpfr_srcptr v, unsigned long n) {
  mpfr_t w, p;
  mpfr_inits2(mpfr_get_prec(v) + 64, w, p, static_cast<mpfr_ptr>(nullptr));
  mpfr_ui_pow_ui(p, 10, n, MPFR_RNDN);
  mpfr_mul(w, v, p, MPFR_RNDN);
  mpfr_get_z(out, w, MPFR_RNDD);
  mpfr_clears(w, p, static_cast<mpfr_ptr>(nullptr));
}

// Whether r is log10 of the text x truncated to n fraction digits (a case
// whose neighbours of the reference truncate differently counts as right).
bool Log10IsRight(const ExtremNumber* r, const std::string& x, unsigned long n) {
  if (!r) return false;
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>(n * 3.33) + 128;
  mpfr_t mx, ref, lo, hi;
  mpfr_inits2(bits, mx, ref, lo, hi, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(mx, x.c_str(), 10, MPFR_RNDN);
  mpfr_log10(ref, mx, MPFR_RNDN);
  mpfr_set(lo, ref, MPFR_RNDN);
  mpfr_nextbelow(lo);
  mpfr_set(hi, ref, MPFR_RNDN);
  mpfr_nextabove(hi);
  mpz_t zl, zh, got;
  mpz_inits(zl, zh, got, nullptr);
  ScaledFloor(zl, lo, n);
  ScaledFloor(zh, hi, n);
  std::string digits;
  for (uint32_t i = 0; i < r->intCount; ++i) digits.push_back(static_cast<char>('0' + r->intDigits[i]));
  for (uint32_t i = 0; i < n; ++i) digits.push_back(static_cast<char>('0' + (i < r->fracCount ? r->fracDigits[i] : 0)));
  mpz_set_str(got, digits.c_str(), 10);
  const bool ok = r->sign >= 0 && (mpz_cmp(zl, zh) != 0 || mpz_cmp(got, zl) == 0);
  mpz_clears(zl, zh, got, nullptr);
  mpfr_clears(mx, ref, lo, hi, static_cast<mpfr_ptr>(nullptr));
  return ok;
}

int BitsOf(int type) { return type == 1 ? 4 : type == 2 ? 8 : type == 3 ? 16 : 32; }

// 2^-k exactly, in a binary digit type.
std::unique_ptr<ExtremNumber> TwoToMinus(long k, int type) {
  const long b = BitsOf(type);
  const long q = (k + b - 1) / b;  // 2^-k = 2^(q b - k) B^-q
  std::vector<NumberDigit> frac(static_cast<size_t>(q), 0);
  frac.back() = NumberDigit{1} << (q * b - k);
  auto x = std::make_unique<ExtremNumber>();
  x->SetDigits(nullptr, 0, frac.data(), static_cast<uint32_t>(frac.size()), 1, type);
  return x;
}

// Whether r (a non-negative number of a binary type, at most `digits`
// fraction digits) is f(x) truncated to `digits` digits, f computed by MPFR
// at `bits` bits.
bool TruncationIsRight(const ExtremNumber* r, mpfr_srcptr truth, int type, long digits) {
  if (!r || r->sign < 0 || r->exponentMode != kMantissaNone || r->fracCount > static_cast<uint32_t>(digits))
    return false;
  mpz_t got, want;
  mpz_inits(got, want, nullptr);
  for (uint32_t i = 0; i < r->intCount; ++i) {
    mpz_mul_2exp(got, got, static_cast<mp_bitcnt_t>(BitsOf(type)));
    mpz_add_ui(got, got, r->intDigits[i]);
  }
  for (long i = 0; i < digits; ++i) {
    mpz_mul_2exp(got, got, static_cast<mp_bitcnt_t>(BitsOf(type)));
    if (i < static_cast<long>(r->fracCount)) mpz_add_ui(got, got, r->fracDigits[i]);
  }
  mpfr_t w;
  mpfr_init2(w, mpfr_get_prec(truth));
  mpfr_mul_2ui(w, truth, static_cast<unsigned long>(digits * BitsOf(type)), MPFR_RNDN);
  mpfr_get_z(want, w, MPFR_RNDD);
  const bool ok = mpz_cmp(got, want) == 0;
  mpfr_clear(w);
  mpz_clears(got, want, nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PrintLoad();
  XFuncLib lib;
  g_pXFuncLib = &lib;
  bool wrong = false;
  std::mt19937_64 rng(20261215);
  std::printf("%-10s %8s  %12s  %12s  %8s\n", "op", "digits", "ours ms", "MPFR ms", "ratio");
  for (int digits : {1000, 10000, 100000}) {
    lib.libOptions.LogExact = digits;
    lib.DelMoreExist = 0;
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(digits * 3.3219280948873623) + 8;
    // x: one integer digit and digits - 1 fraction digits, none of them a
    // shortcut (not a power of the base, not 1).
    std::string text(1, static_cast<char>('2' + rng() % 8));
    text += '.';
    for (int i = 1; i < digits; ++i) text.push_back(static_cast<char>('0' + rng() % 10));
    text.back() = text.back() == '0' ? '3' : text.back();
    auto x = Num(text.c_str()), ten = Num("10");
    std::unique_ptr<ExtremNumber> first(lib.Logarifm(x.get(), ten.get(), digits, 0, DigitKernels::kLogNoCut));
    if (!Log10IsRight(first.get(), text, static_cast<unsigned long>(digits))) {
      std::printf("%-10s %8d  WRONG\n", "log10(x)", digits);
      wrong = true;
      continue;
    }
    mpfr_t mx, r;
    mpfr_inits2(bits, mx, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(mx, text.c_str(), 10, MPFR_RNDN);
    std::vector<double> oursT, theirsT;
    for (int k = 0; k < rounds; ++k) {
      oursT.push_back(TimeMs([&] { delete lib.Logarifm(x.get(), ten.get(), digits, 0, DigitKernels::kLogNoCut); }, 50));
      theirsT.push_back(TimeMs([&] { mpfr_log10(r, mx, MPFR_RNDZ); }, 50));
    }
    const double ours = Median(oursT), theirs = Median(theirsT);
    std::printf("%-10s %8d  %12.4f  %12.4f  %8.2f\n", "log10(x)", digits, ours, theirs, ours / theirs);
    std::fflush(stdout);
    mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
  }

  // exp, sinh and cosh of tiny arguments against their neighbour 0.5.
  {
    constexpr long kDigits = 5000;
    lib.options.DivExact = kDigits;
    lib.libOptions.RadExact = kDigits;
    lib.DelMoreExist = 0;
    std::printf("\n%-12s %-8s %-9s %12s  %12s  %12s\n", "function", "base", "argument", "ours ms", "0.5 ours ms",
                "MPFR ms");
    using Fn = XNumber* (XFuncLib::*)(const XNumber*);
    struct Row {
      const char* name;
      Fn f;
      int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    } rowsOf[] = {{"exp", nullptr, mpfr_exp},
                  {"sinh", &XFuncLib::HyperbolicSine, mpfr_sinh},
                  {"cosh", &XFuncLib::HyperbolicCosine, mpfr_cosh}};
    for (int type : {2, 3}) {
      lib.options.TypeNumber = type;
      const long bits = kDigits * BitsOf(type);
      // Past the last digit (about 10^-16700 in base 256), and a square
      // below it.
      for (long k : {bits + 15500, bits * 3 / 5}) {
        auto x = TwoToMinus(k, type);
        auto half = TwoToMinus(1, type);
        for (const Row& row : rowsOf) {
          auto run = [&](const ExtremNumber* arg) -> std::unique_ptr<ExtremNumber> {
            if (!row.f) return std::unique_ptr<ExtremNumber>(lib.NaturalPower(arg, static_cast<int32_t>(kDigits)));
            XNumber v;
            v = *arg;
            std::unique_ptr<XNumber> r((lib.*row.f)(&v));
            if (!r || r->type != XNumber::TypeExtNumber || !r->extNumber) return nullptr;
            return std::unique_ptr<ExtremNumber>(ExtNumberOperation::CopyNumber(r->extNumber));
          };
          mpfr_t mx, truth, mhalf, r;
          mpfr_inits2(static_cast<mpfr_prec_t>(bits + 2 * k + 128), mx, truth, static_cast<mpfr_ptr>(nullptr));
          mpfr_inits2(static_cast<mpfr_prec_t>(bits), mhalf, r, static_cast<mpfr_ptr>(nullptr));
          mpfr_set_ui_2exp(mx, 1, -k, MPFR_RNDN);
          row.mp(truth, mx, MPFR_RNDN);
          mpfr_set_d(mhalf, 0.5, MPFR_RNDN);
          mpfr_t xb;
          mpfr_init2(xb, static_cast<mpfr_prec_t>(bits));
          mpfr_set_ui_2exp(xb, 1, -k, MPFR_RNDN);
          const std::string arg = "2^-" + std::to_string(k);
          if (!TruncationIsRight(run(x.get()).get(), truth, type, kDigits)) {
            std::printf("%-12s %-8llu %-9s  WRONG\n", row.name, 1ull << BitsOf(type), arg.c_str());
            wrong = true;
          } else {
            std::vector<double> oursT, nearT, theirsT;
            for (int i = 0; i < rounds; ++i) {
              oursT.push_back(TimeMs([&] { run(x.get()); }, 100));
              nearT.push_back(TimeMs([&] { run(half.get()); }, 100));
              theirsT.push_back(TimeMs([&] { row.mp(r, xb, MPFR_RNDZ); }, 100));
            }
            std::printf("%-12s %-8llu %-9s %12.4f  %12.4f  %12.4f\n", row.name, 1ull << BitsOf(type), arg.c_str(),
                        Median(oursT), Median(nearT), Median(theirsT));
            std::fflush(stdout);
          }
          mpfr_clears(mx, truth, mhalf, r, xb, static_cast<mpfr_ptr>(nullptr));
        }
      }
    }
    lib.options.TypeNumber = 0;
  }

  // arctan and arcsin of tiny arguments on the series path against 0.5.
  {
    constexpr int32_t kDigits = 50;
    lib.options.DivExact = kDigits;
    lib.options.TypeNumber = 0;
    lib.DelMoreExist = 1;
    lib.options.DelMoreMuch = lib.options.DelMoreStep = lib.options.SummExact = lib.options.SubtractExact = kDigits;
    GetNumberOptions().EnableExtNumber = true;
    AppOptions().ExtremeTrigonometric = true;
    AppOptions().TrigonometricExact = 1000;
    std::printf("\n%-12s %-9s %12s  %12s  %12s\n", "function", "argument", "ours ms", "0.5 ours ms", "MPFR ms");
    using Fn = XNumber* (XFuncLib::*)(const XNumber*, int32_t);
    struct Row {
      const char* name;
      Fn f;
      int (*mp)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    } rowsOf[] = {{"arctan", &XFuncLib::ArcTangent, mpfr_atan}, {"arcsin", &XFuncLib::ArcSinus, mpfr_asin}};
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(kDigits * 3.33) + 8;
    for (const char* arg : {"1e-1000", "1e-3320", "3e-30"}) {
      auto x = Num(arg), half = Num("0.5");
      XNumber vx, vhalf;
      vx = *x;
      vhalf = *half;
      for (const Row& row : rowsOf) {
        auto run = [&](const XNumber& v) { return std::unique_ptr<XNumber>((lib.*row.f)(&v, 1)); };
        // The tiny argument's value exactly: MPFR far past the digits,
        // truncated to them.
        mpfr_t mx, truth, scaled, r;
        mpfr_inits2(20000, mx, truth, scaled, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(r, bits);
        mpfr_set_str(mx, arg, 10, MPFR_RNDN);
        row.mp(truth, mx, MPFR_RNDN);
        mpz_t want, got;
        mpz_inits(want, got, nullptr);
        ScaledFloor(want, truth, kDigits);
        std::unique_ptr<XNumber> tiny = run(vx);
        bool ok = tiny && tiny->type == XNumber::TypeExtNumber && tiny->extNumber;
        if (ok) {
          std::string digits = "0";
          const ExtremNumber* t = tiny->extNumber;
          for (uint32_t i = 0; i < t->intCount; ++i) digits.push_back(static_cast<char>('0' + t->intDigits[i]));
          for (int32_t i = 0; i < kDigits; ++i)
            digits.push_back(static_cast<char>('0' + (static_cast<uint32_t>(i) < t->fracCount ? t->fracDigits[i] : 0)));
          mpz_set_str(got, digits.c_str(), 10);
          ok = t->sign >= 0 && mpz_cmp(got, want) == 0;
        }
        // The neighbour within 10^-45 of its value.
        std::unique_ptr<XNumber> near = run(vhalf);
        if (ok && near) {
          mpfr_t mh, hv, d;
          mpfr_inits2(bits + 64, mh, hv, d, static_cast<mpfr_ptr>(nullptr));
          mpfr_set_d(mh, 0.5, MPFR_RNDN);
          row.mp(hv, mh, MPFR_RNDN);
          mpfr_set_str(d, near->GetText(true, true, 0).c_str(), 10, MPFR_RNDN);
          mpfr_sub(d, d, hv, MPFR_RNDN);
          ok = mpfr_cmp_d(d, 1e-45) < 0 && mpfr_cmp_d(d, -1e-45) > 0;
          mpfr_clears(mh, hv, d, static_cast<mpfr_ptr>(nullptr));
        } else {
          ok = false;
        }
        if (!ok) {
          std::printf("%-12s %-9s  WRONG\n", row.name, arg);
          wrong = true;
        } else {
          mpfr_t xb;
          mpfr_init2(xb, bits);
          mpfr_set_str(xb, arg, 10, MPFR_RNDN);
          std::vector<double> oursT, nearT, theirsT;
          for (int i = 0; i < rounds; ++i) {
            oursT.push_back(TimeMs([&] { run(vx); }, 100));
            nearT.push_back(TimeMs([&] { run(vhalf); }, 100));
            theirsT.push_back(TimeMs([&] { row.mp(r, xb, MPFR_RNDZ); }, 100));
          }
          std::printf("%-12s %-9s %12.4f  %12.4f  %12.4f\n", row.name, arg, Median(oursT), Median(nearT),
                      Median(theirsT));
          std::fflush(stdout);
          mpfr_clear(xb);
        }
        mpz_clears(want, got, nullptr);
        mpfr_clears(mx, truth, scaled, r, static_cast<mpfr_ptr>(nullptr));
      }
    }
    AppOptions().ExtremeTrigonometric = false;
  }

  // The split power on the pool: every part a chain of cut products.
  lib.libOptions.UsingThreads = true;
  lib.libOptions.IsStepThreads = true;
  lib.libOptions.AllThreadsCount = 4;
  lib.CreateThreadPool(false);
  lib.DelMoreExist = -1;
  lib.options.DelMoreMuch = 1000;
  lib.options.DelMoreStep = 400;
  std::string baseText = "1.";
  for (int i = 0; i < 399; ++i) baseText += static_cast<char>('0' + (i * 7 + 3) % 10);
  baseText += '1';
  auto base = Num(baseText.c_str()), exponent = Num("4000");
  std::printf("\n%-24s %8s  %12s  %8s\n", "split power", "threads", "ms", "speed-up");
  const int threadCounts[] = {1, 2, 4};
  // Every thread count gives the one-thread digits (the same method, the
  // same cuts), checked before anything is timed.
  lib.libOptions.StepThreads = 1;
  std::unique_ptr<ExtremNumber> oneThread(lib.Exponent(base.get(), exponent.get()));
  std::unique_ptr<char[]> oneText(oneThread ? DigitPrimitives::ToText(oneThread.get(), true) : nullptr);
  for (int threads : threadCounts) {
    lib.libOptions.StepThreads = threads;
    std::unique_ptr<ExtremNumber> r(lib.Exponent(base.get(), exponent.get()));
    std::unique_ptr<char[]> text(r ? DigitPrimitives::ToText(r.get(), true) : nullptr);
    if (!oneText || !text || std::string(oneText.get()) != text.get()) {
      std::printf("%-24s %8d  WRONG\n", "x^4000, 400 digits", threads);
      g_pXFuncLib = nullptr;
      return 1;
    }
  }
  std::vector<double> samples[3];
  for (int k = 0; k < rounds; ++k) {
    for (int i = 0; i < 3; ++i) {
      lib.libOptions.StepThreads = threadCounts[i];
      samples[i].push_back(TimeMs([&] { delete lib.Exponent(base.get(), exponent.get()); }, 200, 20));
    }
  }
  const double one = Median(samples[0]);
  for (int i = 0; i < 3; ++i) {
    const double ms = Median(samples[i]);
    std::printf("%-24s %8d  %12.2f  %8.2f\n", "x^4000, 400 digits", threadCounts[i], ms, one / ms);
  }
  PrintLoad();
  g_pXFuncLib = nullptr;
  return wrong ? 1 : 0;
}
