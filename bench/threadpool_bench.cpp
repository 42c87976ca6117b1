// Pooled sums and products of many extreme-number values on the calculation
// pool with 1 and with 2 threads: one line per operation with both times
// and the speed-up. The sum adds 1,000 values of 1,000 digits; the product
// multiplies 100 values of 100 digits (a product of 1,000 values of 1,000
// digits has a million digits, beyond what schoolbook rows do in a bench).
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "digits/threadpool.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "benchtiming.h"

namespace {


double TimeMs(const std::function<void()>& fn) { return tvbench::TimeMs(fn, 500, 1000); }

std::vector<std::unique_ptr<XNumber>> Values(std::mt19937_64& rng, int count, uint32_t digits) {
  std::vector<std::unique_ptr<XNumber>> out;
  for (int i = 0; i < count; ++i) {
    ExtremNumber e;
    e.digitType = 0;
    e.sign = 1;
    e.intDigits = ExtremNumber::AllocDigits(digits);
    e.intCount = digits;
    for (uint32_t k = 0; k < digits; ++k) e.intDigits[k] = static_cast<uint32_t>(rng() % 10);
    e.intDigits[0] = 1 + static_cast<uint32_t>(rng() % 9);
    auto v = std::make_unique<XNumber>();
    *v = e;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

int main() {
  GetNumberOptions().EnableExtNumber = true;
  XFuncLib lib;
  g_pXFuncLib = &lib;
  lib.libOptions.UsingThreads = true;
  lib.libOptions.IsFuncThreads = true;
  lib.libOptions.AllThreadsCount = 2;
  lib.CreateThreadPool(false);

  std::mt19937_64 rng(42);
  struct Op {
    const char* name;
    int count;
    uint32_t digits;
    bool product;
  } ops[] = {{"pooled sum", 1000, 1000, false}, {"pooled product", 100, 100, true}};
  for (const Op& op : ops) {
    auto owned = Values(rng, op.count, op.digits);
    std::vector<const XNumber*> raw;
    for (auto& v : owned) raw.push_back(v.get());
    double ms[2];
    for (int t = 1; t <= 2; ++t) {
      lib.libOptions.FuncThreads = t;
      ms[t - 1] = TimeMs([&] {
        std::unique_ptr<XNumber> r(op.product ? lib.MultiAll(raw.data(), op.count) : lib.SummAll(raw.data(), op.count));
      });
    }
    std::printf("%-15s %5d x %5u digits: 1 thread %10.3f ms, 2 threads %10.3f ms, speed-up %.2f\n", op.name, op.count,
                op.digits, ms[0], ms[1], ms[0] / ms[1]);
  }
  g_pXFuncLib = nullptr;
  return 0;
}
