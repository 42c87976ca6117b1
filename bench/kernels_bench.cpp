// Arithmetic kernels against MPFR: +, -, x and / at 1,000, 10,000 and
// 100,000 decimal digits in base 10 and base 2^32, on the same operands in
// one run. Prints one line per cell: our time, MPFR's time and their ratio.
// MPFR is linked into this program only.
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchtiming.h"
#include "funclib/xfunclib.h"

namespace {


using tvbench::TimeMs;

int BitsOf(int t) { return t == 0 ? 0 : 32; }

// Builds a positive integer of exactly n digits, most significant first, in base 10 when t is 0
// and in base 2^32 otherwise.
std::unique_ptr<ExtremNumber> RandomInt(std::mt19937_64& rng, int t, uint32_t n) {
  const uint64_t base = t == 0 ? 10 : (1ull << 32);
  std::vector<uint32_t> d(n);
  for (auto& x : d) x = static_cast<uint32_t>(rng() % base);
  // A zero leading digit becomes 1, so the operand keeps its full length.
  d[0] = d[0] ? d[0] : 1;
  auto x = std::make_unique<ExtremNumber>();
  x->SetDigits(d.data(), n, nullptr, 0, 1, t);
  return x;
}

// The same integer as an MPFR value of the given precision.
void ToMpfr(mpfr_t out, const ExtremNumber* x, int t) {
  std::string s;
  if (t == 0) {
    for (uint32_t i = 0; i < x->intCount; ++i) s.push_back(static_cast<char>('0' + x->intDigits[i]));
    mpfr_set_str(out, s.c_str(), 10, MPFR_RNDZ);
  } else {
    char buf[9];
    for (uint32_t i = 0; i < x->intCount; ++i) {
      // Each cell is padded to eight hex digits, since a cell such as 0x1f written without its
      // zeros would shift every digit before it; buf holds those eight and the terminator.
      std::snprintf(buf, sizeof buf, "%08x", x->intDigits[i]);
      s += buf;
    }
    mpfr_set_str(out, s.c_str(), 16, MPFR_RNDZ);
  }
}

}  // namespace

int main() {
  XFuncLib lib;
  // The global points at a local object, so it is reset before main returns.
  g_pXFuncLib = &lib;
  std::mt19937_64 rng(12345);
  std::printf("%-4s %-6s %8s  %12s  %12s  %8s\n", "op", "base", "digits", "ours ms", "MPFR ms", "ratio");
  for (int t : {0, 4}) {
    for (uint32_t decimal : {1000u, 10000u, 100000u}) {
      // Enough base 2^32 cells to cover the decimal length, rounded up: 1000 / 9.63 gives 104
      // cells.
      const uint32_t n = t == 0 ? decimal : static_cast<uint32_t>(std::ceil(decimal / 9.6329598612));
      // Wide enough to hold the operands exactly: 1000 decimal digits need 3322 bits and get 3321
      // + 8 = 3329, while 104 cells take 3328.
      const mpfr_prec_t bits = t == 0 ? static_cast<mpfr_prec_t>(decimal * 3.3219280948873623) + 8
                                      : static_cast<mpfr_prec_t>(n) * 32;
      (void)BitsOf;
      auto a = RandomInt(rng, t, n);
      auto b = RandomInt(rng, t, n);
      mpfr_t ma, mb, mr, mr2;
      mpfr_init2(ma, bits);
      mpfr_init2(mb, bits);
      mpfr_init2(mr, bits + 64);
      // A product of two operands of this precision fits in twice the bits, so MPFR computes it in
      // full.
      mpfr_init2(mr2, 2 * bits);
      ToMpfr(ma, a.get(), t);
      ToMpfr(mb, b.get(), t);
      // Our side frees its result inside the timed call, whereas MPFR writes into variables
      // initialised beforehand.
      struct Row {
        const char* op;
        std::function<void()> ours, theirs;
      } rows[] = {
          {"+", [&] { delete lib.Summation(a.get(), b.get(), 0); }, [&] { mpfr_add(mr, ma, mb, MPFR_RNDZ); }},
          {"-", [&] { delete lib.Subtraction(a.get(), b.get()); }, [&] { mpfr_sub(mr, ma, mb, MPFR_RNDZ); }},
          {"x", [&] { delete lib.Multiplication(a.get(), b.get(), 0); }, [&] { mpfr_mul(mr2, ma, mb, MPFR_RNDZ); }},
          {"/", [&] { delete lib.Divide(a.get(), b.get(), static_cast<int32_t>(n), 0, 0); },
           [&] { mpfr_div(mr, ma, mb, MPFR_RNDZ); }},
      };
      for (const Row& row : rows) {
        // A ratio above 1 means MPFR was faster.
        double ours = TimeMs(row.ours), theirs = TimeMs(row.theirs);
        std::printf("%-4s %-6s %8u  %12.4f  %12.4f  %8.1f\n", row.op, t == 0 ? "10" : "2^32", decimal, ours, theirs,
                    ours / theirs);
        std::fflush(stdout);
      }
      // The variadic list ends at a null pointer, which must have the pointer type mpfr_clears
      // reads.
      mpfr_clears(ma, mb, mr, mr2, static_cast<mpfr_ptr>(nullptr));
    }
  }
  g_pXFuncLib = nullptr;
  return 0;
}
