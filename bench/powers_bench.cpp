// Roots, logarithms and a fractional power against MPFR: sqrt(2), the cube
// root of 2, ln(2) (base e given to the same digits plus ten), log10(2) and
// 2^0.5 at 1,000 and 10,000 decimal digits. Prints one line per cell: our
// time, MPFR's time and their ratio. MPFR is linked into this program only.
// Then a split power whose every product is cut (a 401-digit x to the
// 4000th, kept to 400 digits per step) on 1, 2 and 4 pool threads, with the
// speed-up.
#include <mpfr.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "settings/optionscontainer.h"
#include "benchtiming.h"

namespace {


using tvbench::TimeMs;

std::unique_ptr<ExtremNumber> Num(const char* text) { return std::unique_ptr<ExtremNumber>(ExtNumberOperation::FromText(text, 0)); }

}  // namespace

int main() {
  XFuncLib lib;
  g_pXFuncLib = &lib;
  AppOptions().NoIntegerDegreeExact = 1;
  std::printf("%-10s %8s  %12s  %12s  %8s\n", "op", "digits", "ours ms", "MPFR ms", "ratio");
  for (int digits : {1000, 10000}) {
    lib.libOptions.RadExact = digits;
    lib.libOptions.LogExact = digits;
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(digits * 3.3219280948873623) + 8;
    mpfr_t two, r, e;
    mpfr_inits2(bits, two, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(e, bits + 64);
    mpfr_set_ui(two, 2, MPFR_RNDN);
    // e to digits + 10 decimals, as the library's constant would hold it.
    mpfr_set_ui(e, 1, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    char* etext = nullptr;
    mpfr_asprintf(&etext, "%.*Rf", digits + 10, e);
    auto eNum = Num(etext);
    mpfr_free_str(etext);
    auto n2 = Num("2"), n3 = Num("3"), n10 = Num("10"), half = Num("0.5");
    struct Row {
      const char* op;
      std::function<void()> ours, theirs;
    } rows[] = {
        {"sqrt(2)", [&] { delete lib.Radical(n2.get(), n2.get(), digits); },
         [&] { mpfr_sqrt(r, two, MPFR_RNDZ); }},
        {"cbrt(2)", [&] { delete lib.Radical(n2.get(), n3.get(), digits); },
         [&] { mpfr_cbrt(r, two, MPFR_RNDZ); }},
        {"ln(2)", [&] { delete lib.Logarifm(n2.get(), eNum.get(), digits); },
         [&] { mpfr_log(r, two, MPFR_RNDZ); }},
        {"log10(2)", [&] { delete lib.Logarifm(n2.get(), n10.get(), digits); },
         [&] { mpfr_log10(r, two, MPFR_RNDZ); }},
        {"2^0.5", [&] { delete lib.Exponent(n2.get(), half.get()); },
         [&] { mpfr_pow(r, two, r /*set below*/, MPFR_RNDZ); }},
    };
    // 2^0.5 by MPFR's general power.
    mpfr_t halfm;
    mpfr_init2(halfm, bits);
    mpfr_set_d(halfm, 0.5, MPFR_RNDN);
    rows[4].theirs = [&] { mpfr_pow(r, two, halfm, MPFR_RNDZ); };
    for (const Row& row : rows) {
      double ours = TimeMs(row.ours), theirs = TimeMs(row.theirs);
      std::printf("%-10s %8d  %12.4f  %12.4f  %8.1f\n", row.op, digits, ours, theirs, ours / theirs);
      std::fflush(stdout);
    }
    mpfr_clears(two, r, e, halfm, static_cast<mpfr_ptr>(nullptr));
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
  double one = 0;
  for (int threads : {1, 2, 4}) {
    lib.libOptions.StepThreads = threads;
    const double ms = TimeMs([&] { delete lib.Exponent(base.get(), exponent.get()); }, 1000, 20);
    if (threads == 1) one = ms;
    std::printf("%-24s %8d  %12.2f  %8.2f\n", "x^4000, 400 digits", threads, ms, one / ms);
    std::fflush(stdout);
  }
  g_pXFuncLib = nullptr;
  return 0;
}
