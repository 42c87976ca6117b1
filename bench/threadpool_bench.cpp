// Pooled sums and products of large extreme-number values (summall and
// multiall with the pool on for functions) on 1, 2, 4 and 8 threads of the
// same method: one line per operation and size with the times in
// milliseconds and the speed-up of N threads over one, and the plain loop
// without the pool beside them for reference. The pool takes only the
// processors that are idle when a reduction starts, so on a busy machine
// more threads may not be used at all: the machine's load is printed.
//
// Rules this program keeps:
// - every cell is the median of interleaved rounds in one process (plain,
//   1, 2, 4, 8 threads, plain, ...), each sample repeated until it lasts
//   long enough for the clock;
// - every result is checked before it is timed: its value against GMP, and
//   its digits against the plain loop's; a wrong result prints "WRONG" and
//   makes the program exit with 1.
//
// Usage: bench_threadpool [rounds] [row...]
//   rounds  interleaved rounds per cell (default 5)
//   row     only these rows, named op:base:terms:digits (sum:10:1000:1000)
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/threadpool.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "benchtiming.h"

namespace {

using tvbench::Median;

using Clock = std::chrono::steady_clock;
using Num = std::unique_ptr<XNumber>;

const int kThreads[] = {1, 2, 4, 8};

// Milliseconds of one call of fn, repeated until the sample lasts 20 ms.
double SampleMs(const std::function<void()>& fn) {
  int reps = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) fn();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms >= 20 || reps >= 1 << 16) return ms / reps;
    reps *= 4;
  }
}

// digits random digits of type t (0: base 10, 4: base 2^32), the first not 0.
Num RandomValue(std::mt19937_64& rng, int t, uint32_t digits, bool negative) {
  const uint64_t base = DigitBase(t);
  ExtremNumber e;
  e.digitType = t;
  e.sign = negative ? -1 : 1;
  e.intDigits = ExtremNumber::AllocDigits(digits);
  e.intCount = digits;
  for (uint32_t k = 0; k < digits; ++k) e.intDigits[k] = static_cast<NumberDigit>(rng() % base);
  if (e.intDigits[0] == 0) e.intDigits[0] = 1;
  auto v = std::make_unique<XNumber>();
  *v = e;
  return v;
}

mpz_class ValueOf(const ExtremNumber& x) {
  mpz_class v;
  if (x.intCount > 0) {
    if (x.digitType == 0) {
      std::string s;
      s.reserve(x.intCount);
      for (uint32_t k = 0; k < x.intCount; ++k) s.push_back(static_cast<char>('0' + x.intDigits[k]));
      v.set_str(s, 10);
    } else {
      std::vector<uint32_t> words(x.intDigits, x.intDigits + x.intCount);
      mpz_import(v.get_mpz_t(), words.size(), 1, sizeof(uint32_t), 0, 0, words.data());
    }
  }
  return x.sign < 0 ? mpz_class(-v) : v;
}

bool SameDigits(const XNumber* a, const XNumber* b) {
  if (!a || !b || a->type != b->type || !a->extNumber || !b->extNumber) return false;
  const ExtremNumber& x = *a->extNumber;
  const ExtremNumber& y = *b->extNumber;
  return x.sign == y.sign && x.digitType == y.digitType && x.intCount == y.intCount && x.fracCount == y.fracCount &&
         std::equal(x.intDigits, x.intDigits + x.intCount, y.intDigits) &&
         std::equal(x.fracDigits, x.fracDigits + x.fracCount, y.fracDigits);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  GetNumberOptions().EnableExtNumber = true;
  XFuncLib lib;
  g_pXFuncLib = &lib;
  lib.libOptions.UsingThreads = true;
  lib.libOptions.IsFuncThreads = true;
  lib.libOptions.AllThreadsCount = 8;
  lib.CreateThreadPool(false);
  if (!lib.ThreadPool() || lib.ThreadPool()->PoolThreadCount() < 8) {
    std::printf("the pool has fewer than 8 threads\n");
    return 1;
  }

  struct Op {
    const char* name;
    bool product;
    int type;
    int count;
    uint32_t digits;
  } ops[] = {
      {"sum", false, 0, 1000, 1000},   {"sum", false, 0, 100, 100000},   {"sum", false, 4, 100, 100000},
      {"product", true, 0, 100, 1000}, {"product", true, 0, 1000, 100}, {"product", true, 0, 200, 2000},
      {"product", true, 4, 200, 2000},
  };
  std::mt19937_64 rng(42);
  bool wrong = false;
  auto printLoad = [] {
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
      char line[128] = {};
      if (std::fgets(line, sizeof line, f)) std::printf("load average (1, 5, 15 min, runnable/threads): %s", line);
      std::fclose(f);
    }
  };
  printLoad();
  std::printf("%-8s %-5s %6s x %7s  %10s  %12s  %21s  %21s  %21s\n", "op", "base", "terms", "digits", "plain ms",
              "1 thread ms", "2 threads ms (x)", "4 threads ms (x)", "8 threads ms (x)");
  for (const Op& op : ops) {
    const std::string row = std::string(op.name) + ":" + (op.type == 0 ? "10" : "2^32") + ":" +
                            std::to_string(op.count) + ":" + std::to_string(op.digits);
    if (argc > 2 && std::find(argv + 2, argv + argc, row) == argv + argc) continue;
    lib.options.TypeNumber = op.type;  // a product's first factor, 1, is of the default type
    std::vector<Num> owned;
    for (int i = 0; i < op.count; ++i) owned.push_back(RandomValue(rng, op.type, op.digits, !op.product && (i % 3 == 2)));
    std::vector<const XNumber*> raw;
    for (auto& v : owned) raw.push_back(v.get());
    auto run = [&](int threads) {
      lib.libOptions.UsingThreads = threads > 0;
      lib.libOptions.FuncThreads = threads;
      return Num(op.product ? lib.MultiAll(raw.data(), op.count) : lib.SummAll(raw.data(), op.count));
    };

    // Checks first: the plain loop against GMP, every pooled result against
    // the plain loop's digits.
    mpz_class expect = op.product ? 1 : 0;
    for (const auto& v : owned) {
      if (op.product)
        expect *= ValueOf(*v->extNumber);
      else
        expect += ValueOf(*v->extNumber);
    }
    Num plain = run(0);
    bool ok = plain && plain->extNumber && plain->extNumber->fracCount == 0 && ValueOf(*plain->extNumber) == expect;
    for (int t : kThreads) {
      Num pooled = run(t);
      ok = ok && SameDigits(pooled.get(), plain.get());
    }
    if (!ok) {
      std::printf("%-8s %-5s %6d x %7u  WRONG\n", op.name, op.type == 0 ? "10" : "2^32", op.count, op.digits);
      wrong = true;
      continue;
    }

    std::vector<double> plainMs;
    std::vector<std::vector<double>> pooledMs(std::size(kThreads));
    for (int r = 0; r < rounds; ++r) {
      plainMs.push_back(SampleMs([&] { run(0); }));
      for (size_t k = 0; k < std::size(kThreads); ++k) pooledMs[k].push_back(SampleMs([&] { run(kThreads[k]); }));
    }
    const double plainMedian = Median(plainMs), one = Median(pooledMs[0]);
    std::printf("%-8s %-5s %6d x %7u  %10.3f  %12.3f", op.name, op.type == 0 ? "10" : "2^32", op.count, op.digits,
                plainMedian, one);
    for (size_t k = 1; k < pooledMs.size(); ++k) {
      const double m = Median(pooledMs[k]);
      std::printf("  %11.3f (%6.2fx)", m, one / m);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  printLoad();
  lib.libOptions.UsingThreads = true;
  g_pXFuncLib = nullptr;
  return wrong ? 1 : 0;
}
