// Powers, root digits and logarithm digits on the calculation pool: the
// pooled forms give the same digits as the same steps on the calling thread
// (all pool threads held elsewhere) for several thread counts and both
// search methods, exact values against GMP/MPFR where no step is cut, the
// work really runs on pool threads, a stop leaves the pool ready; and the
// memory warning of the power kernel.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "kernel_latch.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/digittasks.h"
#include "digits/exactvalue.h"
#include "digits/kernelhooks.h"
#include "digits/poolbatch.h"
#include "digits/poweroptions.h"
#include "digits/threadpool.h"
#include "foundation/cxallocator.h"
#include "platform/messaging.h"
#include "platform/threads.h"
#include "settings/optionscontainer.h"
#include "oracle.h"

using tvtest::NumPtr;
using tvtest::Value;

namespace {

NumPtr Dec(const char* text) { return NumPtr(DigitPrimitives::FromText(text, 0)); }
NumPtr Int(uint64_t v, int type) { return NumPtr(DigitPrimitives::FromUInt64(v, type)); }

NumPtr RandomPositive(std::mt19937_64& rng, int type, uint32_t intLen, uint32_t fracLen) {
  tvtest::Digits ip = tvtest::RandomDigits(rng, intLen, type);
  tvtest::Digits fp = tvtest::RandomDigits(rng, fracLen, type);
  if (!ip.empty() && ip[0] == 0) ip[0] = 1;
  if (!fp.empty() && fp.back() == 0) fp.back() = 1;
  if (ip.empty() && fp.empty()) ip.push_back(3);
  return tvtest::Make(ip, fp, 1, type);
}

mpq_class PowQ(const mpq_class& q, unsigned long n) {
  mpz_class a, b;
  mpz_pow_ui(a.get_mpz_t(), q.get_num_mpz_t(), n);
  mpz_pow_ui(b.get_mpz_t(), q.get_den_mpz_t(), n);
  mpq_class r(a, b);
  r.canonicalize();
  return r;
}

// Records the threads on which kernel levels are pushed.
class ThreadRecordingSink : public tv::digits::KernelLevelSink {
public:
  void PushLevel(int32_t) override {
    std::lock_guard<std::mutex> g(mutex_);
    threads_.insert(tv::platform::CurrentThreadId());
  }
  void PopLevel() override {}
  void SetLevelValue(int32_t, int32_t) override {}
  void SetLevelText(const char*) override {}
  size_t Count() {
    std::lock_guard<std::mutex> g(mutex_);
    return threads_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    threads_.clear();
  }

private:
  std::mutex mutex_;
  std::set<uint32_t> threads_;
};

// No memory warning unless a test asks for one.
tv::digits::MemoryStatus QuietMemory() { return {1, uint64_t{64} << 30, uint64_t{1} << 47}; }

class PooledPowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    tv::digits::SetMemoryStatusProbe(&QuietMemory);
    const OptionsContainer& o = AppOptions();
    saved = {o.QuickCalc, o.QuickCalcDegree, o.QuickCalc_UseSingleInMulti, o.RadicalThreadMethodType,
             o.LogarifmThreadMethodType, o.ProgramMemorySizeIndex32, o.UseMoreMemory, o.UseMoreVirtualMemory};
    tv::digits::KernelRunFlags().stop = false;
    tv::digits::KernelRunFlags().pause = false;
    lib = std::make_unique<DigitKernels>();
    g_pDigitKernels = lib.get();
    lib->options.DivExact = 30;
    lib->libOptions.RadExact = 20;
    lib->libOptions.LogExact = 20;
    lib->libOptions.UsingThreads = true;
    lib->libOptions.AllThreadsCount = kPoolThreads;
    lib->CreateThreadPool(false);
    ASSERT_EQ(lib->ThreadPool()->PoolThreadCount(), kPoolThreads);
    tv::digits::SetKernelLevelSink(&levels);
  }
  void TearDown() override {
    tv::digits::SetKernelLevelSink(nullptr);
    tv::digits::KernelRunFlags().stop = false;
    tv::digits::KernelRunFlags().pause = false;
    lib.reset();
    g_pDigitKernels = nullptr;
    OptionsContainer& o = AppOptions();
    o.QuickCalc = saved.quickCalc;
    o.QuickCalcDegree = saved.quickDegree;
    o.QuickCalc_UseSingleInMulti = saved.single;
    o.RadicalThreadMethodType = saved.rootMethod;
    o.LogarifmThreadMethodType = saved.logMethod;
    o.ProgramMemorySizeIndex32 = saved.memoryIndex;
    o.UseMoreMemory = saved.more;
    o.UseMoreVirtualMemory = saved.moreVirtual;
    tv::digits::SetMemoryStatusProbe(nullptr);
  }
  // f() with every pool thread held, so the kernels find none idle and run
  // the same steps on the calling thread.
  template <class F>
  auto WithoutPool(F f) {
    ThreadPoolRegistry* pool = lib->ThreadPool();
    std::vector<int32_t> held = pool->ReserveThreads(kPoolThreads);
    auto r = f();
    pool->ReleaseThreads(held);
    return r;
  }
  void ExpectPoolIdle() {
    ThreadPoolRegistry* pool = lib->ThreadPool();
    EXPECT_EQ(pool->TaskCount(), 0u);
    pool->WithLock([&] {
      for (int32_t i = 0; i < pool->PoolThreadCount(); ++i) {
        PoolThreadInfo* r = pool->ThreadUnlocked(i);
        EXPECT_TRUE(r->idle.load()) << i;
        EXPECT_FALSE(r->ready.load()) << i;
        EXPECT_EQ(r->taskKind.load(), 0) << i;
      }
    });
  }
  static constexpr int32_t kPoolThreads = 8;
  struct Saved {
    bool quickCalc, quickDegree, single;
    int32_t rootMethod, logMethod, memoryIndex;
    bool more, moreVirtual;
  } saved{};
  std::unique_ptr<DigitKernels> lib;
  ThreadRecordingSink levels;
};

}  // namespace

TEST_F(PooledPowerTest, SplitPowerOnThePoolEqualsTheSameStepsAlone) {
  lib->libOptions.IsStepThreads = true;
  std::mt19937_64 rng(tvtest::SeedOr(41));
  for (int type = 0; type < 5; ++type) {
    // An integer base (exact steps) and a base with fraction digits whose
    // products are cut at every step.
    for (bool cut : {false, true}) {
      lib->DelMoreExist = cut ? -1 : 0;
      lib->options.DelMoreMuch = 40;
      lib->options.DelMoreStep = 6;
      NumPtr a = cut ? RandomPositive(rng, type, 1, 3) : RandomPositive(rng, type, 3, 0);
      NumPtr b = Int(157, type);
      for (int32_t threads : {1, 2, 3, 4, 8}) {
        lib->libOptions.StepThreads = threads;
        levels.Clear();
        NumPtr pooled(lib->Exponent(a.get(), b.get()));
        ASSERT_TRUE(pooled) << type << " " << threads;
        // A power whose products would be cut is formed once with guard
        // digits (nothing to split); an exact one is split over the pool.
        if (threads > 1 && !cut) {
          EXPECT_GT(levels.Count(), 1u) << "the parts ran on pool threads";
        }
        NumPtr alone(WithoutPool([&] { return NumPtr(lib->Exponent(a.get(), b.get())); }));
        ASSERT_TRUE(alone);
        EXPECT_EQ(Value(*pooled), Value(*alone)) << type << " cut " << cut << " threads " << threads;
        if (!cut) {
          EXPECT_EQ(Value(*pooled), PowQ(Value(*a), 157));
        }
      }
    }
  }
  ExpectPoolIdle();
}

TEST_F(PooledPowerTest, QuickModesOnThePool) {
  lib->libOptions.IsStepThreads = true;
  AppOptions().QuickCalc = true;
  AppOptions().QuickCalcDegree = true;
  std::mt19937_64 rng(tvtest::SeedOr(5));
  // 1000 and 25000 do not take the single-thread shortcut (too many
  // trailing zeros), so the threads share them by base-100 digits; 1234
  // and 5000 with the single-thread quick power inside the pool.
  for (bool single : {false, true}) {
    AppOptions().QuickCalc_UseSingleInMulti = single;
    for (uint64_t n : {1000ull, 25000ull, 5000ull}) {
      for (int type : {0, 2, 4}) {
        NumPtr a = Int(3 + rng() % 7, type);  // small, so that a^25000 stays small
        lib->DelMoreExist = 0;
        for (int32_t threads : {2, 5}) {
          lib->libOptions.StepThreads = threads;
          NumPtr p(lib->Exponent(a.get(), Int(n, type).get()));
          ASSERT_TRUE(p) << n;
          EXPECT_EQ(Value(*p), PowQ(Value(*a), static_cast<unsigned long>(n))) << n << " single " << single;
        }
        // Cut steps: the pooled digits equal the same steps alone (the
        // chains are long, so one exponent is enough).
        if (n != 1000) continue;
        lib->DelMoreExist = -1;
        lib->options.DelMoreMuch = 40;
        lib->options.DelMoreStep = 5;
        NumPtr f = RandomPositive(rng, type, 1, 2);
        lib->libOptions.StepThreads = 4;
        NumPtr pooled(lib->Exponent(f.get(), Int(n, type).get()));
        NumPtr alone(WithoutPool([&] { return NumPtr(lib->Exponent(f.get(), Int(n, type).get())); }));
        ASSERT_TRUE(pooled);
        ASSERT_TRUE(alone);
        EXPECT_EQ(Value(*pooled), Value(*alone)) << n << " type " << type;
      }
    }
  }
  ExpectPoolIdle();
}

// The four flags of the library's test settings choose the power's path as
// the quick options do, whatever the options say: the single-step flag
// allows the quick power, the quick flags with the multi flag make each part
// of a split power a quick power. Seen through the level texts the kernels
// report (pool threads included); the digits stay the true power's.
TEST_F(PooledPowerTest, TestFlagsChooseThePowerPath) {
  AppOptions().QuickCalc = false;
  AppOptions().QuickCalcDegree = false;
  const bool quickDegree = AppOptions().QuickDegree;
  AppOptions().QuickDegree = false;  // the parts' own quick switch stays out of the way
  tv::digits::PowerTestFlags& flags = tv::digits::TestFlags();
  auto setFlags = [&](bool quick, bool multi) {
    for (auto& f : flags.quick) f = quick;
    flags.multi = multi;
  };
  // How often each text was reported during one power.
  auto count = [](const tv::digits::RecordingLevelSink& texts, const char* text) {
    int n = 0;
    for (const auto& e : texts.Events())
      if (e.kind == 'T' && e.text == text) ++n;
    return n;
  };
  struct Row {
    const char* what;
    bool quick, multi, threads;
    uint64_t exponent;
    int quickTexts;  // "Exponent: quick exponent" reported
    bool split;      // "Exponent: thread exponent" reported
  };
  // 1234 takes the quick power when it is allowed; 10100 does not (two
  // trailing zeros against five digits), but its parts on three threads
  // (3366, 3366, 3368) do.
  const Row rows[] = {
      {"no flags, alone", false, false, false, 1234, 0, false},
      {"no flags, pool", false, false, true, 1234, 0, true},
      {"quick flags, alone", true, false, false, 1234, 1, false},
      {"quick flags before the pool", true, false, true, 1234, 1, false},
      {"quick flags, parts plain", true, false, true, 10100, 0, true},
      {"quick and multi flags, parts quick", true, true, true, 10100, 3, true},
      {"multi flag alone changes nothing", false, true, true, 10100, 0, true},
  };
  lib->libOptions.IsStepThreads = true;
  lib->libOptions.StepThreads = 3;
  lib->DelMoreExist = 0;
  for (const Row& row : rows) {
    setFlags(row.quick, row.multi);
    lib->libOptions.UsingThreads = row.threads;
    tv::digits::RecordingLevelSink texts;
    tv::digits::SetKernelLevelSink(&texts);
    NumPtr a = Int(2, 0);
    NumPtr p(lib->Exponent(a.get(), Int(row.exponent, 0).get()));
    ASSERT_TRUE(p) << row.what;
    EXPECT_EQ(Value(*p), PowQ(Value(*a), static_cast<unsigned long>(row.exponent))) << row.what;
    tv::digits::SetKernelLevelSink(&levels);
    EXPECT_EQ(count(texts, "Exponent: quick exponent"), row.quickTexts) << row.what;
    EXPECT_EQ(count(texts, "Exponent: thread exponent") > 0, row.split) << row.what;
  }
  setFlags(false, false);
  lib->libOptions.UsingThreads = true;
  AppOptions().QuickDegree = quickDegree;
  tv::digits::SetKernelLevelSink(&levels);
  ExpectPoolIdle();
}

TEST_F(PooledPowerTest, RootDigitsOnThePoolEqualTheSingleSearch) {
  lib->libOptions.IsRadicalThreads = true;
  std::mt19937_64 rng(tvtest::SeedOr(77));
  for (int32_t method : {0, 1}) {
    AppOptions().RadicalThreadMethodType = method;
    for (int type = 0; type < 5; ++type) {
      for (uint64_t m : {2ull, 3ull, 7ull}) {
        NumPtr x = RandomPositive(rng, type, 3, 2);
        NumPtr index = Int(m, type);
        // The root's integer digit count, then four fraction digits.
        NumPtr root(lib->Radical(x.get(), index.get(), 4));
        ASSERT_TRUE(root);
        for (int32_t threads : {1, 3, 8}) {
          lib->libOptions.RadicalThreads = threads;
          auto digitsOf = [&](bool pool) {
            NumPtr cand = tvtest::Make(tvtest::Digits(std::max<uint32_t>(root->intCount, 1), 0), {}, 1, type);
            std::vector<uint64_t> found;
            RootDigitTask task;
            task.candidate = cand.get();
            task.radicand = x.get();
            task.index = index.get();
            auto run = [&] {
              for (uint32_t p = 0; p < cand->intCount; ++p) {
                task.position = p;
                task.part = 0;
                EXPECT_TRUE(lib->toRadical(&task));
                found.push_back(task.digit);
              }
              for (uint32_t p = 0; p < 4; ++p) {
                task.position = p;
                task.part = 1;
                EXPECT_TRUE(lib->toRadical(&task));
                found.push_back(task.digit);
              }
              return 0;
            };
            if (pool) run();
            else WithoutPool(run);
            return std::make_pair(found, Value(*cand));
          };
          levels.Clear();
          auto pooled = digitsOf(true);
          auto alone = digitsOf(false);
          EXPECT_EQ(pooled.first, alone.first) << "method " << method << " type " << type << " m " << m;
          EXPECT_EQ(pooled.second, Value(*root)) << "method " << method << " type " << type << " m " << m;
        }
      }
    }
  }
  ExpectPoolIdle();
}

TEST_F(PooledPowerTest, LogarithmDigitsOnThePoolEqualTheSingleSearch) {
  lib->libOptions.IsLogarifmThreads = true;
  std::mt19937_64 rng(tvtest::SeedOr(99));
  for (int32_t method : {0, 1}) {
    AppOptions().LogarifmThreadMethodType = method;
    for (int type = 0; type < 5; ++type) {
      NumPtr x = RandomPositive(rng, type, 4, 1);
      NumPtr b = Int(type == 0 ? 7 : 3, type);
      for (int32_t threads : {1, 4, 8}) {
        lib->libOptions.LogarifmThreads = threads;
        // The whole logarithm: ln x and ln b side by side.
        NumPtr whole(lib->Logarifm(x.get(), b.get(), 12));
        NumPtr wholeAlone(WithoutPool([&] { return NumPtr(lib->Logarifm(x.get(), b.get(), 12)); }));
        ASSERT_TRUE(whole);
        ASSERT_TRUE(wholeAlone);
        EXPECT_EQ(Value(*whole), Value(*wholeAlone));
        auto digitsOf = [&](bool pool) {
          NumPtr cand = tvtest::Make({0}, {}, 1, type);
          std::vector<uint64_t> found;
          LogDigitTask task;
          task.candidate = cand.get();
          task.argument = x.get();
          task.base = b.get();
          auto run = [&] {
            task.fraction = false;
            task.position = 0;
            EXPECT_TRUE(lib->CalcLogarifmDigits(&task));
            found.push_back(task.digit);
            task.fraction = true;
            for (uint32_t p = 0; p < 4; ++p) {
              task.position = p;
              EXPECT_TRUE(lib->CalcLogarifmDigits(&task));
              found.push_back(task.digit);
            }
            return 0;
          };
          if (pool) run();
          else WithoutPool(run);
          return std::make_pair(found, Value(*cand));
        };
        auto pooled = digitsOf(true);
        auto alone = digitsOf(false);
        EXPECT_EQ(pooled.first, alone.first) << "method " << method << " type " << type;
        NumPtr four(lib->Logarifm(x.get(), b.get(), 4));
        ASSERT_TRUE(four);
        EXPECT_EQ(pooled.second, Value(*four)) << "method " << method << " type " << type;
      }
    }
  }
  ExpectPoolIdle();
}

TEST_F(PooledPowerTest, StopDuringAPooledPowerLeavesThePoolReady) {
  lib->libOptions.IsStepThreads = true;
  lib->libOptions.StepThreads = 4;
  lib->DelMoreExist = 0;
  // An exact power of about two million digits, its parts on the threads.
  NumPtr a = Dec("3");
  NumPtr b = Dec("4000000");
  // The power is held in its first kernel on the pool while the stop comes.
  tvtest::KernelLatch latch;
  ExtremNumber* result = reinterpret_cast<ExtremNumber*>(1);
  std::thread worker([&] { result = lib->Exponent(a.get(), b.get()); });
  EXPECT_TRUE(latch.WaitHeld());
  tv::digits::KernelRunFlags().stop = true;
  latch.Release();
  worker.join();
  EXPECT_EQ(result, nullptr);
  ExpectPoolIdle();
  tv::digits::KernelRunFlags().stop = false;
  NumPtr again(lib->Exponent(Dec("3").get(), Dec("40").get()));
  ASSERT_TRUE(again);
  EXPECT_EQ(Value(*again), PowQ(3, 40));
}

TEST_F(PooledPowerTest, AnItemLackingMemoryOnAPoolThreadFailsTheCaller) {
  tv::platform::RecordingMessageBoxService boxes;
  tv::platform::SetMessageBoxService(&boxes);
  TakeRunAllocationFailures();
  const uint32_t caller = tv::platform::CurrentThreadId();
  std::atomic<uint32_t> failedOn{0};
  {
    tv::digits::PoolBatch batch(lib->ThreadPool(), 4);
    ASSERT_EQ(batch.Size(), 4u);
    // Item i runs on thread i mod 4 of the batch: item 5 on a pool thread.
    SetAllocFailureMaskForTest(0xFF, size_t{8} << 20);
    EXPECT_THROW(batch.Run(8, kPoolTaskPowerPart,
                           [&](size_t i) {
                             if (i != 5) return;
                             failedOn = tv::platform::CurrentThreadId();
                             char* volatile big = new char[size_t{16} << 20];
                             delete[] big;
                           }),
                 badmemory_alloc);
    SetAllocFailureMaskForTest(0);
    EXPECT_NE(failedOn.load(), 0u);
    EXPECT_NE(failedOn.load(), caller);
    // The pool thread computes for its caller: no box of its own, one
    // failure for the run to report.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(TakeRunAllocationFailures(), 1u);
    std::atomic<int> ran{0};
    EXPECT_TRUE(batch.Run(8, kPoolTaskPowerPart, [&](size_t) { ++ran; }));
    EXPECT_EQ(ran.load(), 8);
  }
  ExpectPoolIdle();
  tv::platform::SetMessageBoxService(nullptr);
}

namespace {
tv::digits::MemoryStatus g_status;
tv::digits::MemoryStatus ProbeStatus() { return g_status; }
}  // namespace

TEST_F(PooledPowerTest, MemoryWarningRule) {
  using tv::digits::MemoryStatus;
  using tv::digits::PowerMemoryWarning;
  const uint64_t GiB = uint64_t{1} << 30;
  struct Case {
    uint64_t peak, physical, virt, program;
    bool more, moreVirtual, warn;
  } cases[] = {
      {1 * GiB, 2 * GiB, 8 * GiB, 2 * GiB, false, false, false},  // below the program size
      {2 * GiB, 2 * GiB, 8 * GiB, 2 * GiB, false, false, true},   // reached
      {1 * GiB, 3 * GiB, 8 * GiB, GiB / 2, true, false, false},   // small machine: physical total not reached
      {3 * GiB, 3 * GiB, 8 * GiB, GiB / 2, true, false, true},    // ... reached
      {3 * GiB, 3 * GiB, 8 * GiB, GiB / 2, true, true, false},    // virtual total not reached
      {8 * GiB, 3 * GiB, 8 * GiB, GiB / 2, true, true, true},
      {9 * GiB, 16 * GiB, 64 * GiB, GiB, true, false, false},     // 4 GB or more: UseMoreMemory never warns
      {9 * GiB, 16 * GiB, 64 * GiB, GiB, false, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PowerMemoryWarning(MemoryStatus{c.peak, c.physical, c.virt}, c.program, c.more, c.moreVirtual), c.warn)
        << c.peak / GiB << " " << c.physical / GiB << " " << c.more << c.moreVirtual;
}

TEST_F(PooledPowerTest, MemoryWarningBoxAskedBeforeThePower) {
  tv::platform::RecordingMessageBoxService boxes;
  tv::platform::SetMessageBoxService(&boxes);
  tv::digits::SetMemoryStatusProbe(&ProbeStatus);
  g_status = {uint64_t{3} << 30, uint64_t{16} << 30, uint64_t{1} << 47};
  AppOptions().ProgramMemorySizeIndex32 = 16;  // 1 GiB
  AppOptions().UseMoreMemory = false;
  // Yes: the power goes on.
  boxes.SetAnswer(tv::platform::mb::IdYes);
  NumPtr p(lib->Exponent(Dec("2").get(), Dec("10").get()));
  ASSERT_TRUE(p);
  EXPECT_EQ(Value(*p), 1024);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].style, tv::platform::mb::YesNo | tv::platform::mb::IconWarning);
  // Zeros and ones are answered before the check.
  NumPtr one(lib->Exponent(Dec("2").get(), Dec("1").get()));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  // No: no number, and the script is stopped.
  boxes.SetAnswer(tv::platform::mb::IdNo);
  EXPECT_EQ(lib->Exponent(Dec("2").get(), Dec("10").get()), nullptr);
  EXPECT_TRUE(tv::digits::KernelRunFlags().stop.load());
  tv::digits::KernelRunFlags().stop = false;
  // UseMoreMemory on a large machine: no box.
  AppOptions().UseMoreMemory = true;
  boxes.Clear();
  NumPtr q(lib->Exponent(Dec("2").get(), Dec("10").get()));
  ASSERT_TRUE(q);
  EXPECT_TRUE(boxes.Boxes().empty());
  tv::platform::SetMessageBoxService(nullptr);
}
