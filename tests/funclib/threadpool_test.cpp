// The calculation thread pool: slots, groups and stacks, task ids, thread
// start failures, reservation without waiting, parking after each batch,
// stops during a pooled reduction, and pooled sums and products checked
// against GMP and against the sequential forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "digits/digitprimitives.h"
#include "digits/kernelhooks.h"
#include "digits/threadpool.h"
#include "foundation/threadlock.h"
#include "funclib/pooledreduce.h"
#include "funclib/xfunclib.h"
#include "numbers/numberoptions.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "oracle.h"

namespace {

using Num = std::unique_ptr<XNumber>;

mpq_class ValueOf(const XNumber* x) {
  if (x->extNumber) return tvtest::Value(*x->extNumber);
  double d = 0;
  x->ToDouble(&d);
  return mpq_class(d);
}

// A random extreme-number value: up to intLen integer digits (leading digit
// non-zero), up to fracLen fraction digits, random sign.
Num RandomValue(std::mt19937_64& rng, size_t intLen, size_t fracLen, bool allowNegative) {
  tvtest::Digits ip = tvtest::RandomDigits(rng, 1 + rng() % intLen, 0);
  ip[0] = 1 + static_cast<uint32_t>(rng() % 9);
  tvtest::Digits fp = fracLen ? tvtest::RandomDigits(rng, rng() % (fracLen + 1), 0) : tvtest::Digits{};
  while (!fp.empty() && fp.back() == 0) fp.pop_back();
  const int sign = allowNegative && (rng() & 1) ? -1 : 1;
  auto e = tvtest::Make(ip, fp, sign, 0);
  auto v = std::make_unique<XNumber>();
  *v = *e;
  return v;
}

class ThreadPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = GetNumberOptions();
    GetNumberOptions().EnableExtNumber = true;
    tv::digits::KernelRunFlags().stop = false;
    tv::digits::KernelRunFlags().pause = false;
    lib = std::make_unique<XFuncLib>();
    g_pXFuncLib = lib.get();
    // Small terms take the pooled path too, so every shape below reaches it,
    // and a sum's items are two digit positions wide, so that its carries
    // and borrows cross from item to item.
    tv::funclib::SetPooledReduceThresholdsForTest(1, 1, 1, 2);
  }
  void TearDown() override {
    tv::funclib::SetPooledReduceThresholdsForTest(0, 0, 0);
    tv::digits::KernelRunFlags().stop = false;
    lib.reset();
    g_pXFuncLib = nullptr;
    GetNumberOptions() = saved;
  }
  void MakePool(int32_t threads, int32_t funcThreads) {
    lib->libOptions.UsingThreads = true;
    lib->libOptions.AllThreadsCount = threads;
    lib->libOptions.IsFuncThreads = true;
    lib->libOptions.FuncThreads = funcThreads;
    lib->CreateThreadPool(false);
    ASSERT_NE(lib->ThreadPool(), nullptr);
  }
  // Every pool thread parked, idle, without a task or leftover values.
  void ExpectAllParked() {
    ThreadPoolRegistry* pool = lib->ThreadPool();
    pool->WithLock([&] {
      for (int32_t i = 0; i < pool->PoolThreadCount(); ++i) {
        PoolThreadInfo* r = pool->ThreadUnlocked(i);
        EXPECT_TRUE(r->parked.load()) << i;
        EXPECT_TRUE(r->idle.load()) << i;
        EXPECT_TRUE(r->suspended.load()) << i;
        EXPECT_FALSE(r->ready.load()) << i;
        EXPECT_EQ(r->taskKind.load(), 0) << i;
        EXPECT_EQ(r->values[0], nullptr) << i;
        EXPECT_EQ(r->values[1], nullptr) << i;
        EXPECT_EQ(r->finalValue, nullptr) << i;
      }
    });
    EXPECT_EQ(pool->TaskCount(), 0u);
  }
  Num Sequential(const std::vector<const XNumber*>& v, bool product) {
    const bool on = lib->libOptions.UsingThreads;
    lib->libOptions.UsingThreads = false;
    Num r(product ? lib->MultiAll(v.data(), static_cast<int32_t>(v.size()))
                  : lib->SummAll(v.data(), static_cast<int32_t>(v.size())));
    lib->libOptions.UsingThreads = on;
    return r;
  }
  NumberOptions saved;
  std::unique_ptr<XFuncLib> lib;
};

std::vector<const XNumber*> Raw(const std::vector<Num>& v) {
  std::vector<const XNumber*> out;
  for (const auto& x : v) out.push_back(x.get());
  return out;
}

TEST_F(ThreadPoolTest, PoolThreadsTakeSlotsAfterTheFixedOnes) {
  MakePool(4, 4);
  ThreadPoolRegistry* pool = lib->ThreadPool();
  ASSERT_EQ(pool->PoolThreadCount(), 4);
  EXPECT_EQ(lib->firstPoolSlot, 5);
  EXPECT_GE(MainLock.SlotCount(), 5 + 4 + 1);
  EXPECT_EQ(MainLock.GetSlotThread(0), tv::platform::CurrentThreadId());
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t id = pool->Thread(i)->threadId.load();
    ASSERT_NE(id, 0u);
    for (ThreadLock* l : {&MainLock, &ThreadLock2, &ThreadLock3}) {
      EXPECT_EQ(l->GetSlotThread(5 + i), id) << i;
      EXPECT_EQ(l->FindSlot(id), 5 + i) << i;
    }
  }
  // Whatever OutputErrors and RunInThread say, slots 1 to 4 stay free for
  // the worker, the graph threads and the trace writer.
  for (int32_t s = 1; s <= 4; ++s) EXPECT_EQ(MainLock.GetSlotThread(s), 0u) << s;
  ExpectAllParked();
  // Gone with the library: slots cleared.
  const uint32_t first = pool->Thread(0)->threadId.load();
  lib.reset();
  g_pXFuncLib = nullptr;
  EXPECT_EQ(MainLock.FindSlot(first), -1);
}

TEST_F(ThreadPoolTest, PoolOffHasNoThreads) {
  lib->libOptions.UsingThreads = false;
  lib->libOptions.AllThreadsCount = 4;
  lib->CreateThreadPool(false);
  ASSERT_NE(lib->ThreadPool(), nullptr);
  EXPECT_EQ(lib->ThreadPool()->PoolThreadCount(), 0);
  EXPECT_EQ(lib->ThreadPool()->FindIdleThread(), -1);
  XNumber a, b;
  a = 2;
  b = 3;
  const XNumber* v[] = {&a, &b};
  Num s(lib->SummAll(v, 2));
  EXPECT_EQ(ValueOf(s.get()), 5);
}

TEST_F(ThreadPoolTest, GroupsAndStackSizes) {
  // levels 2: groups 0, 1, 1, 2; group 2 lies beyond the table and takes
  // the first group's size.
  const int32_t expect[] = {0, 1, 1, 2, 2, 2, 2, 3};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(PoolThreadGroup(i, 2), expect[i]) << i;
  EXPECT_EQ(PoolThreadGroup(8, 3), 2);  // ln 9 / ln 3 is 2, not 1.999...
  EXPECT_EQ(PoolThreadGroup(5, 1), 0);
  const std::vector<uint32_t> groups = {16, 18};  // 1 GiB and 2 GiB
  const size_t step = (1024ull * 1024 * 1024) / 100, radical = (2048ull * 1024 * 1024) / 100;
  EXPECT_EQ(PoolThreadStackSize(0, groups), step);
  EXPECT_EQ(PoolThreadStackSize(1, groups), radical);
  EXPECT_EQ(PoolThreadStackSize(2, groups), radical);
  EXPECT_EQ(PoolThreadStackSize(3, groups), step);
  // Tiny sizes are raised to a safe minimum; no groups: index 0.
  EXPECT_EQ(PoolThreadStackSize(0, {0}), kMinPoolStackSize);
  EXPECT_EQ(PoolThreadStackSize(0, {}), kMinPoolStackSize);

  lib->libOptions.StepThreads = 1;
  lib->libOptions.StepThreadsMemoryIndex = 16;
  lib->libOptions.RadicalThreads = 1;
  lib->libOptions.RadicalThreadsMemoryIndex = 18;
  MakePool(4, 0);  // no Func group: levels 2
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(lib->ThreadPool()->Thread(i)->stackSize, (i == 0 || i == 3) ? step : radical) << i;
}

TEST_F(ThreadPoolTest, TaskIdsLeaveTheScriptRandomSequenceAlone) {
  MakePool(3, 3);
  ThreadPoolRegistry* pool = lib->ThreadPool();
  std::srand(1234);
  const int first = std::rand(), second = std::rand();
  std::srand(1234);
  const int a = std::rand();
  for (int i = 0; i < 200; ++i) {
    const int32_t id = pool->NewTaskId();
    EXPECT_GT(id, 0);
    EXPECT_LT(id, 100000);
  }
  EXPECT_EQ(a, first);
  EXPECT_EQ(std::rand(), second);
  // Never an id that a pool thread holds.
  const std::vector<int32_t> held = pool->ReserveThreads(3);
  ASSERT_EQ(held.size(), 3u);
  std::vector<int32_t> ids;
  for (int32_t i : held) {
    ids.push_back(pool->NewTaskId());
    pool->HandTask(i, ids.back(), kPoolTaskNone, nullptr);
  }
  for (int i = 0; i < 2000; ++i) {
    const int32_t id = pool->NewTaskId();
    for (int32_t h : ids) ASSERT_NE(id, h);
  }
  pool->ReleaseThreads(held);
}

TEST_F(ThreadPoolTest, AThreadThatCannotStartEndsTheStart) {
  // The box speaks the interface's language: the Russian one here, whose
  // file holds the program's own Russian wording.
  CLanguageItem russian, english;
  ASSERT_TRUE(russian.Load(tv::platform::ProgramDataFolder() / "Languages" / "russian.xml"));
  ASSERT_TRUE(english.Load(tv::platform::ProgramDataFolder() / "Languages" / "english.xml"));
  SetAppLanguages(&russian, &english);
  tv::platform::RecordingMessageBoxService boxes;
  tv::platform::SetMessageBoxService(&boxes);
  ThreadPoolFailStartForTest(2);
  MakePool(5, 2);
  ThreadPoolFailStartForTest(-1);
  tv::platform::SetMessageBoxService(nullptr);
  SetAppLanguages(nullptr, nullptr);
  EXPECT_EQ(lib->ThreadPool()->PoolThreadCount(), 2);
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Поток 3 не запустился! Проверьте настройки!");
  EXPECT_EQ(shown[0].caption, u"Ошибка запуска потока!");
  EXPECT_EQ(shown[0].style & tv::platform::mb::IconMask, tv::platform::mb::IconWarning);
  // The two threads that run still serve.
  std::mt19937_64 rng(tvtest::SeedOr(5));
  std::vector<Num> terms;
  for (int i = 0; i < 9; ++i) terms.push_back(RandomValue(rng, 10, 5, true));
  Num s(lib->SummAll(Raw(terms).data(), 9));
  mpq_class expect = 0;
  for (const auto& t : terms) expect += ValueOf(t.get());
  EXPECT_EQ(ValueOf(s.get()), expect);
  ExpectAllParked();
}

// The pooled result carries the plain loop's digits, not only its value.
void ExpectSameDigits(const XNumber* pooled, const XNumber* plain, const std::string& what) {
  ASSERT_NE(pooled, nullptr) << what;
  ASSERT_NE(plain, nullptr) << what;
  EXPECT_EQ(pooled->type, plain->type) << what;
  ASSERT_EQ(pooled->extNumber != nullptr, plain->extNumber != nullptr) << what;
  if (!pooled->extNumber) return;
  const ExtremNumber& a = *pooled->extNumber;
  const ExtremNumber& b = *plain->extNumber;
  EXPECT_EQ(a.sign, b.sign) << what;
  EXPECT_EQ(a.digitType, b.digitType) << what;
  EXPECT_EQ(a.exponentMode, b.exponentMode) << what;
  EXPECT_EQ(tvtest::IntDigits(a), tvtest::IntDigits(b)) << what;
  EXPECT_EQ(tvtest::FracDigits(a), tvtest::FracDigits(b)) << what;
}

TEST_F(ThreadPoolTest, PooledSumsAndProductsEqualThePlainLoopToTheDigit) {
  MakePool(4, 4);
  std::mt19937_64 rng(tvtest::SeedOr(20261214));
  struct Case {
    size_t count, intLen, fracLen;
    bool product;
    bool zeroTerm;  // one term in the middle is 0
  } cases[] = {
      {1, 20, 5, false, false},  {2, 20, 5, false, false}, {3, 20, 5, true, false},  {7, 30, 10, false, false},
      {300, 40, 20, false, false}, {257, 60, 0, false, false}, {120, 6, 3, true, false}, {64, 12, 0, true, false},
      {33, 9, 4, false, true},   {40, 15, 2, true, true},   {9, 1, 6, true, false},
  };
  for (const auto& c : cases) {
    std::vector<Num> terms;
    for (size_t i = 0; i < c.count; ++i) terms.push_back(RandomValue(rng, c.intLen, c.fracLen, true));
    if (c.zeroTerm) *terms[c.count / 2] = *tvtest::Make({0}, {}, 0, 0);
    const auto raw = Raw(terms);
    mpq_class expect = c.product ? 1 : 0;
    for (const auto& t : terms) {
      if (c.product) expect *= ValueOf(t.get());
      else expect += ValueOf(t.get());
    }
    const std::string what = std::to_string(c.count) + (c.product ? " product" : " sum");
    const uint64_t runs = tv::funclib::PooledReduceRunsForTest();
    Num pooled(c.product ? lib->MultiAll(raw.data(), static_cast<int32_t>(raw.size()))
                         : lib->SummAll(raw.data(), static_cast<int32_t>(raw.size())));
    ASSERT_NE(pooled, nullptr);
    // Three terms at least: the loop's own first and last step around them.
    EXPECT_EQ(tv::funclib::PooledReduceRunsForTest() - runs, c.count >= 3 ? 1u : 0u) << what;
    EXPECT_EQ(ValueOf(pooled.get()), expect) << what;
    Num seq = Sequential(raw, c.product);
    ExpectSameDigits(pooled.get(), seq.get(), what);
    ExpectAllParked();
  }
  // The matrix forms visit the same cells as the sequential ones.
  XMatrix m;
  const int32_t sizes[] = {6};
  ASSERT_TRUE(m.Create(sizes, 1));
  for (int32_t i = 0; i < 6; ++i) {
    XVariableItem cell;
    cell = i + 2;
    m.SetCell(cell, i);
  }
  Num s(lib->SummationSeries(&m));
  Num p(lib->MultiplyingSeries(&m));
  EXPECT_EQ(ValueOf(s.get()), 27);
  EXPECT_EQ(ValueOf(p.get()), 5040);
  ExpectAllParked();
}

// Sums whose running total changes sign, borrows through every digit or
// lands on a power of the base.
TEST_F(ThreadPoolTest, PooledSumsCarryAndBorrowAcrossEveryDigit) {
  MakePool(4, 4);
  const std::vector<std::vector<const char*>> lists = {
      {"-7", "-3", "1"},         {"-0.5", "-0.5", "0.25"},      {"999", "1", "-1000", "5"},
      {"0.001", "-0.002", "3"},  {"-99999", "-1", "0", "7"},    {"123.456", "-123.456", "0.5", "-2"},
      {"-1", "1", "-1", "1", "-1"},
  };
  for (const auto& list : lists) {
    std::vector<Num> terms;
    mpq_class expect = 0;
    for (const char* text : list) {
      std::unique_ptr<ExtremNumber> e(DigitPrimitives::FromText(text));
      ASSERT_NE(e, nullptr) << text;
      auto v = std::make_unique<XNumber>();
      *v = *e;
      expect += ValueOf(v.get());
      terms.push_back(std::move(v));
    }
    const auto raw = Raw(terms);
    const uint64_t runs = tv::funclib::PooledReduceRunsForTest();
    Num pooled(lib->SummAll(raw.data(), static_cast<int32_t>(raw.size())));
    EXPECT_EQ(tv::funclib::PooledReduceRunsForTest() - runs, 1u) << list[0];
    EXPECT_EQ(ValueOf(pooled.get()), expect) << list[0];
    Num seq = Sequential(raw, false);
    ExpectSameDigits(pooled.get(), seq.get(), list[0]);
  }
}

// Where an order of the steps could show (a cut, rounding doubles, another
// digit type, a value limit) the plain loop runs, and where the terms are
// too small to gain; large terms take the pool at the program's own sizes.
TEST_F(ThreadPoolTest, ThePoolRunsOnlyWhereItKeepsTheDigitsAndCanHelp) {
  MakePool(4, 4);
  std::mt19937_64 rng(tvtest::SeedOr(5));
  auto check = [&](const std::vector<Num>& terms, bool product, bool pooledExpected, const std::string& what) {
    const auto raw = Raw(terms);
    const uint64_t runs = tv::funclib::PooledReduceRunsForTest();
    Num pooled(product ? lib->MultiAll(raw.data(), static_cast<int32_t>(raw.size()))
                       : lib->SummAll(raw.data(), static_cast<int32_t>(raw.size())));
    EXPECT_EQ(tv::funclib::PooledReduceRunsForTest() - runs, pooledExpected ? 1u : 0u) << what;
    Num seq = Sequential(raw, product);
    ExpectSameDigits(pooled.get(), seq.get(), what);
    if (!pooledExpected || !pooled || !pooled->extNumber) return;
    mpq_class expect = product ? 1 : 0;
    for (const auto& t : terms) {
      if (product) expect *= ValueOf(t.get());
      else expect += ValueOf(t.get());
    }
    EXPECT_EQ(ValueOf(pooled.get()), expect) << what;
  };
  std::vector<Num> fractions;
  for (int i = 0; i < 30; ++i) fractions.push_back(RandomValue(rng, 10, 5, true));

  lib->DelMoreExist = 1;
  lib->options.SummExact = 5;
  lib->options.SubtractExact = 5;
  lib->options.DelMoreMuch = 1000;
  check(fractions, false, true, "sum within the cut");
  check(fractions, true, true, "product within the cut");
  lib->options.SubtractExact = 3;
  check(fractions, false, false, "sum of two signs beyond the subtraction's cut");
  lib->options.SubtractExact = 5;
  lib->options.SummExact = 3;
  lib->options.DelMoreMuch = 20;
  check(fractions, false, false, "sum beyond the cut");
  check(fractions, true, false, "product beyond the cut");
  lib->DelMoreExist = 0;
  check(fractions, false, true, "sum, cut switched off");

  std::vector<Num> hex;
  for (int i = 0; i < 10; ++i) {
    auto v = std::make_unique<XNumber>();
    *v = *tvtest::Make(tvtest::RandomDigits(rng, 8, 1), {}, 1, 1);
    hex.push_back(std::move(v));
  }
  check(hex, false, true, "sum of another digit type");
  check(hex, true, false, "product of another digit type than the default");
  *hex[4] = *tvtest::Make({1, 2}, {}, 1, 0);
  check(hex, false, false, "sum of two digit types");

  GetNumberOptions().EnableExtNumber = false;
  check(fractions, false, false, "extreme numbers off");
  GetNumberOptions().EnableExtNumber = true;

  // The program's own sizes: small totals stay in the plain loop, large
  // terms go to the pool.
  tv::funclib::SetPooledReduceThresholdsForTest(0, 0, 0);
  check(fractions, false, false, "small sum");
  std::vector<Num> large;
  for (int i = 0; i < 120; ++i) large.push_back(RandomValue(rng, 1000, 0, true));
  check(large, false, true, "sum of large terms");
  large.resize(40);
  check(large, true, true, "product of large terms");
  // Few long factors: the last products are split over the threads.
  std::vector<Num> longer;
  for (int i = 0; i < 8; ++i) longer.push_back(RandomValue(rng, 20000, 0, true));
  check(longer, true, true, "product of long factors");
  ExpectAllParked();
}

TEST_F(ThreadPoolTest, OverRequestTakesWhatIsIdleAndNeverWaits) {
  MakePool(3, 16);  // asks for far more threads than the pool has
  ThreadPoolRegistry* pool = lib->ThreadPool();
  std::mt19937_64 rng(tvtest::SeedOr(77));
  std::vector<Num> terms;
  for (int i = 0; i < 40; ++i) terms.push_back(RandomValue(rng, 25, 8, true));
  const auto raw = Raw(terms);
  mpq_class expect = 0;
  for (const auto& t : terms) expect += ValueOf(t.get());
  Num all(lib->SummAll(raw.data(), 40));
  EXPECT_EQ(ValueOf(all.get()), expect);
  ExpectAllParked();

  // Two threads held elsewhere: the sum runs on the one left.
  std::vector<int32_t> held = pool->ReserveThreads(2);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(pool->ReserveThreads(0).size(), 0u);
  Num one(lib->SummAll(raw.data(), 40));
  EXPECT_EQ(ValueOf(one.get()), expect);
  // None idle: the caller computes alone.
  std::vector<int32_t> last = pool->ReserveThreads(5);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(pool->FindIdleThread(), -1);
  Num alone(lib->SummAll(raw.data(), 40));
  EXPECT_EQ(ValueOf(alone.get()), expect);
  pool->ReleaseThreads(held);
  pool->ReleaseThreads(last);
  ExpectAllParked();
}

TEST_F(ThreadPoolTest, StopDuringAPooledProductLeavesThePoolReady) {
  MakePool(4, 4);
  std::mt19937_64 rng(tvtest::SeedOr(9));
  std::vector<Num> terms;
  for (int i = 0; i < 400; ++i) terms.push_back(RandomValue(rng, 60, 0, false));
  const auto raw = Raw(terms);
  for (int delayMs : {0, 2, 20}) {
    std::thread stopper([delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      tv::digits::KernelRunFlags().stop = true;
    });
    Num r(lib->MultiAll(raw.data(), static_cast<int32_t>(raw.size())));
    stopper.join();
    ExpectAllParked();
    tv::digits::KernelRunFlags().stop = false;
  }
  // The next run computes correctly on the same threads.
  std::vector<Num> small;
  for (int i = 0; i < 30; ++i) small.push_back(RandomValue(rng, 8, 4, true));
  mpq_class expect = 1;
  for (const auto& t : small) expect *= ValueOf(t.get());
  Num p(lib->MultiAll(Raw(small).data(), 30));
  EXPECT_EQ(ValueOf(p.get()), expect);
  ExpectAllParked();
}

TEST_F(ThreadPoolTest, CallersOnSeveralThreadsShareThePool) {
  MakePool(4, 2);
  std::mt19937_64 rng(tvtest::SeedOr(31));
  std::vector<Num> terms;
  for (int i = 0; i < 60; ++i) terms.push_back(RandomValue(rng, 30, 10, true));
  const auto raw = Raw(terms);
  mpq_class expect = 0;
  for (const auto& t : terms) expect += ValueOf(t.get());
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        Num s(lib->SummAll(raw.data(), 60));
        if (!s || ValueOf(s.get()) != expect) ++wrong;
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  ExpectAllParked();
}

TEST_F(ThreadPoolTest, CallTasksRunOnPoolThreadsAndSuspendAllParks) {
  MakePool(3, 3);
  ThreadPoolRegistry* pool = lib->ThreadPool();
  std::vector<int32_t> held = pool->ReserveThreads(3);
  ASSERT_EQ(held.size(), 3u);
  std::atomic<int> ran{0};
  std::vector<uint32_t> where(3, 0);
  const int32_t id = pool->NewTaskId();
  for (size_t j = 0; j < held.size(); ++j)
    pool->HandTask(held[j], id, kPoolTaskCall, [&, j](PoolThreadInfo& r) {
      r.call = [&, j] {
        where[j] = tv::platform::CurrentThreadId();
        ++ran;
      };
    });
  pool->Launch(held);
  pool->WaitForThreads(held);
  EXPECT_EQ(ran.load(), 3);
  for (size_t j = 0; j < held.size(); ++j) EXPECT_EQ(where[j], pool->Thread(held[j])->threadId.load());
  // The run's end parks every thread and makes it reservable again, even
  // when its caller never released it.
  lib->SuspendPoolThreads();
  ExpectAllParked();
}

}  // namespace

namespace {

TEST_F(ThreadPoolTest, PauseHoldsThePooledSumUntilReleased) {
  MakePool(2, 2);
  std::mt19937_64 rng(tvtest::SeedOr(12));
  std::vector<Num> terms;
  for (int i = 0; i < 20; ++i) terms.push_back(RandomValue(rng, 20, 6, true));
  const auto raw = Raw(terms);
  mpq_class expect = 0;
  for (const auto& t : terms) expect += ValueOf(t.get());
  tv::digits::KernelRunFlags().pause = true;
  std::atomic<bool> done{false};
  Num result;
  std::thread caller([&] {
    result.reset(lib->SummAll(raw.data(), 20));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  tv::digits::KernelRunFlags().pause = false;
  caller.join();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ValueOf(result.get()), expect);
  ExpectAllParked();
}

}  // namespace
