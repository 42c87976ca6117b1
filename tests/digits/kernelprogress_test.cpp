// The progress long kernels report into their level: a total once they
// know their work, done figures that grow between 0 and that total while
// they work, and the total reached when they end; the step arithmetic of
// LevelScope itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "digits/digitkernels.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbmath.h"
#include "test_support.h"

using tv::digits::kStepUnits;
using tv::digits::LevelScope;
using tv::digits::RecordingLevelSink;
using NumPtr = std::unique_ptr<ExtremNumber>;

namespace {

// A decimal number of `digits` random digits with `fraction` of them after
// the point (the first digit not 0).
NumPtr Random(std::mt19937_64& rng, uint32_t digits, uint32_t fraction) {
    std::vector<uint32_t> d(digits);
    for (auto& v : d) v = static_cast<uint32_t>(rng() % 10);
    d[0] = 1 + static_cast<uint32_t>(rng() % 9);
    if (fraction > 0 && d.back() == 0) d.back() = 7;
    auto* x = new ExtremNumber();
    x->SetDigits(d.data(), digits - fraction, d.data() + (digits - fraction), fraction, 1, 0);
    return NumPtr(x);
}

NumPtr Small(uint32_t v) {
    auto* x = new ExtremNumber();
    std::vector<uint32_t> d;
    for (char c : std::to_string(v)) d.push_back(static_cast<uint32_t>(c - '0'));
    x->SetDigits(d.data(), static_cast<uint32_t>(d.size()), nullptr, 0, 1, 0);
    return NumPtr(x);
}

// The done and total figures written into the first level of that code
// that has any (not those of levels opened inside it): a kernel that hands
// its work to itself (a quotient of scaled operands) shows its progress in
// the inner level.
struct Figures {
    std::vector<int32_t> done, total;
    std::vector<std::pair<int32_t, int32_t>> steps;  // done, planned
};
Figures FiguresOf(const std::vector<RecordingLevelSink::Event>& events, int32_t code) {
    std::vector<std::pair<int32_t, Figures>> open;  // code and figures of each open level
    for (const auto& e : events) {
        if (e.kind == 'P') {
            open.push_back({e.a, Figures{}});
        } else if (e.kind == 'O') {
            if (open.empty()) continue;
            if (open.back().first == code && !open.back().second.total.empty()) return open.back().second;
            open.pop_back();
        } else if (e.kind == 'V' && !open.empty()) {
            (e.a == 0 ? open.back().second.done : open.back().second.total).push_back(e.b);
        } else if (e.kind == 'S' && !open.empty()) {
            open.back().second.steps.emplace_back(e.a, e.b);
        }
    }
    return Figures{};
}

class KernelProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = std::make_unique<DigitKernels>();
        g_pDigitKernels = lib.get();
        tv::digits::SetKernelLevelSink(&levels);
    }
    void TearDown() override {
        tv::digits::SetKernelLevelSink(nullptr);
        g_pDigitKernels = nullptr;
    }
    std::unique_ptr<DigitKernels> lib;
    RecordingLevelSink levels;
};

TEST_F(KernelProgressTest, LevelScopeCountsStepsAndPartsInHundredths) {
    {
        LevelScope level(7);
        level.Plan(2);
        level.Part(0.5);
        level.Part(0.25);  // parts only grow within a step
        level.Step();
        tv::digits::StepPart(0.3);  // the innermost scope's
        {
            tv::digits::QuietStepParts quiet;
            tv::digits::StepPart(0.9);  // told by work that tells its own shares
        }
        level.Step();
        level.Part(0.5);  // work beyond the plan: one more step under way
        level.Step();
    }
    EXPECT_EQ(LevelScope::Innermost(), nullptr);
    const Figures f = FiguresOf(levels.Events(), 7);
    EXPECT_EQ(f.done, (std::vector<int32_t>{0, 50, 100, 130, 200, 250, 300}));
    EXPECT_EQ(f.total, (std::vector<int32_t>{200, 200, 200, 200, 200, 300, 300}));
}

// Steps of different weights: the figures follow the work, the steps told
// beside them count steps; a window gives the parts of a piece of work its
// stretch of the step, and a level opened inside a window has whole steps.
TEST_F(KernelProgressTest, WeightedStepsAndWindowsOfParts) {
    {
        LevelScope level(15);
        level.Plan(1, 3);  // the heavy step
        level.Plan(1);     // the light one
        tv::digits::StepPart(0.5);
        {
            tv::digits::StepPartWindow window(0.5, 0.9);
            tv::digits::StepPart(0.5);  // half of [0.5, 0.9]: 0.7 of the step
            {
                tv::digits::StepPartWindow inner(0.5, 1);
                tv::digits::StepPart(0.5);  // a stretch of the stretch: 0.8
            }
            {
                LevelScope inside(7);
                inside.Plan(2);
                tv::digits::StepPart(0.5);  // the inner level's own step: 50 of 200
            }
            tv::digits::StepPart(1);  // 0.9
        }
        level.Step();
        tv::digits::StepPart(0.5);
        level.Step();
    }
    std::vector<int32_t> done, total;
    std::vector<std::pair<int32_t, int32_t>> steps;
    int depth = 0;
    for (const auto& e : levels.Events()) {
        if (e.kind == 'P') ++depth;
        if (e.kind == 'O') --depth;
        if (depth != 1) continue;
        if (e.kind == 'V') (e.a == 0 ? done : total).push_back(e.b);
        if (e.kind == 'S') steps.emplace_back(e.a, e.b);
    }
    EXPECT_EQ(done, (std::vector<int32_t>{0, 0, 150, 210, 240, 270, 300, 350, 400}));
    EXPECT_EQ(total, (std::vector<int32_t>{300, 400, 400, 400, 400, 400, 400, 400, 400}));
    EXPECT_EQ(steps.front(), std::make_pair(0, 1));
    EXPECT_EQ(steps.back(), std::make_pair(2, 2));
    const Figures inner = FiguresOf(levels.Events(), 7);
    EXPECT_EQ(inner.done, (std::vector<int32_t>{0, 50}));
}

// The passes of a long step count with the steps done while the share
// stays the step's: a step counts as it goes, and its end counts the passes
// it did not report.
TEST_F(KernelProgressTest, PassesCountWithTheStepsDone) {
    {
        LevelScope level(15);
        level.Plan(1, 20);
        level.Plan(1);
        tv::digits::PlanStepPasses(3);
        tv::digits::StepPassDone();
        tv::digits::StepPart(0.5);
        tv::digits::StepPassDone(5);  // never more than planned
        level.Step();
        tv::digits::PlanStepPasses(2);  // the light step's
        level.Step();
    }
    const Figures f = FiguresOf(levels.Events(), 15);
    EXPECT_EQ(f.steps, (std::vector<std::pair<int32_t, int32_t>>{
                           {0, 1}, {0, 2}, {0, 5}, {1, 5}, {1, 5}, {3, 5}, {4, 5}, {4, 7}, {7, 7}}));
    // The share is the weights' alone: half of the heavy step, then all.
    EXPECT_EQ(f.done, (std::vector<int32_t>{0, 0, 0, 0, 1000, 1000, 2000, 2000, 2100}));
}

// A logarithm at many digits forms constants and runs AGMs of dozens of
// passes inside one step: the steps it shows as done grow as its share
// does, never standing at none done while most of the work is behind it.
TEST_F(KernelProgressTest, ALongLogarithmCountsItsStepsAsItGoes) {
    // (Two numbers: the logarithm of a short number is kept for the next
    // call.)
    const NumPtr seven = Small(7), three = Small(3), ten = Small(10);
    for (const bool natural : {true, false}) {
        SCOPED_TRACE(natural);
        const size_t before = levels.Events().size();
        NumPtr r(natural ? lib->Logarifm(seven.get(), ten.get(), 20000, 0, DigitKernels::kLogNatural)
                         : lib->Logarifm(three.get(), ten.get(), 20000));
        ASSERT_TRUE(r);
        const auto all = levels.Events();
        // Each figure written beside the steps last told.
        int depth = 0, total = 0;
        std::pair<int32_t, int32_t> steps{0, 0};
        int32_t lastDone = 0;
        bool checkedHalf = false;
        for (auto e = all.begin() + static_cast<std::ptrdiff_t>(before); e != all.end(); ++e) {
            if (e->kind == 'P') ++depth;
            if (e->kind == 'O') --depth;
            if (depth != 1) continue;
            if (e->kind == 'S') {
                EXPECT_GE(e->a, lastDone);
                lastDone = e->a;
                steps = {e->a, e->b};
            }
            if (e->kind == 'V' && e->a == 1) total = e->b;
            if (e->kind == 'V' && e->a == 0 && total > 0 && !checkedHalf && e->b * 2 >= total && e->b < total) {
                checkedHalf = true;
                EXPECT_GE(steps.first * 4, steps.second) << steps.first << " of " << steps.second;
            }
        }
        EXPECT_TRUE(checkedHalf);
        EXPECT_GT(steps.second, 10);
        EXPECT_EQ(steps.first, steps.second);
    }
}

// The digits of a long result tell their share only in a step that is
// theirs (DigitsStepParts): anywhere else they are a part of another step.
TEST_F(KernelProgressTest, TheDigitsOfALongResultTellTheirShareInTheirOwnStep) {
    // 3,000,006 decimal digits in limbs of nine.
    const tv::limb::Limbs v(333334, 123456789u);
    for (const bool ownStep : {false, true}) {
        SCOPED_TRACE(ownStep);
        const size_t before = levels.Events().size();
        {
            LevelScope level(7);
            level.Plan(1);
            std::unique_ptr<tv::digits::kern::DigitsStepParts> digitsStep;
            if (ownStep) digitsStep = std::make_unique<tv::digits::kern::DigitsStepParts>();
            NumPtr r(tv::digits::kern::FromLimbs(v, 0, 1, 0));
            ASSERT_EQ(r->intCount, 3000006u);
            EXPECT_EQ(r->intDigits[0], 1u);
            EXPECT_EQ(r->intDigits[3000005], 9u);
        }
        const auto all = levels.Events();
        const Figures f = FiguresOf({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, 7);
        ASSERT_FALSE(f.done.empty());
        if (!ownStep) {
            EXPECT_EQ(f.done, (std::vector<int32_t>{0}));
            continue;
        }
        EXPECT_GE(f.done.size(), 3u);
        for (size_t i = 1; i < f.done.size(); ++i) {
            EXPECT_GT(f.done[i], f.done[i - 1]);
            EXPECT_LT(f.done[i], 100);
        }
    }
}

// Each long kernel: a total, done figures strictly between 0 and it while
// it works, never falling, and the total reached at its end.
TEST_F(KernelProgressTest, LongKernelsReportTheirProgressAsTheyGo) {
    const uint64_t seed = tvtest::SeedOr(20240611);
    std::mt19937_64 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const NumPtr longA = Random(rng, 30000, 10000), longB = Random(rng, 25000, 5000);
    const NumPtr ten = Small(10), two = Small(2), oneAndAHalf = Random(rng, 2, 1);
    const struct {
        const char* name;
        int32_t level;
        std::function<ExtremNumber*()> run;
    } cases[] = {
        {"ln to base 10", 15, [&] { return lib->Logarifm(longA.get(), ten.get(), 3000); }},
        {"quotient", 8, [&] { return lib->Divide(longA.get(), longB.get(), 20000, 0, 0); }},
        {"square root", 10, [&] { return lib->Radical(longA.get(), two.get(), 20000); }},
        {"product", 7, [&] { return lib->Multiplication(longA.get(), longB.get(), DigitKernels::kMulNoCut); }},
        {"exponential", tv::digits::kLevelExponential, [&] { return lib->NaturalPower(oneAndAHalf.get(), 20000); }},
    };
    for (const auto& c : cases) {
        const size_t before = levels.Events().size();
        NumPtr r(c.run());
        ASSERT_TRUE(r) << c.name;
        const auto all = levels.Events();
        const Figures f = FiguresOf({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, c.level);
        ASSERT_FALSE(f.total.empty()) << c.name;
        ASSERT_FALSE(f.done.empty()) << c.name;
        EXPECT_GT(f.total.front(), 0) << c.name;
        int between = 0;
        for (size_t i = 0; i < f.done.size(); ++i) {
            if (i > 0) EXPECT_GE(f.done[i], f.done[i - 1]) << c.name;
            if (f.done[i] > 0 && f.done[i] < f.total[i]) ++between;
        }
        EXPECT_GE(between, 1) << c.name;
        EXPECT_EQ(f.done.back(), f.total.back()) << c.name;
        EXPECT_EQ(f.total.back() % kStepUnits, 0) << c.name;
        // The steps told beside the figures end all done.
        ASSERT_FALSE(f.steps.empty()) << c.name;
        EXPECT_GT(f.steps.back().second, 0) << c.name;
        EXPECT_EQ(f.steps.back().first, f.steps.back().second) << c.name;
    }
}

}  // namespace

// A logarithm to a base with the pool: ln x and ln b are formed side by
// side, and the share and the steps done move as the pair works, to its
// end; also when one of the two is kept from an earlier call and the other
// is all the work (lg 7 after ln 7). Before, the calling thread's half was
// all the level told: the share stood at half, then jumped to its end.
TEST_F(KernelProgressTest, LogarithmsSideBySideOnThePoolCountAsTheyGo) {
    lib->libOptions.UsingThreads = true;
    lib->libOptions.AllThreadsCount = 4;
    lib->libOptions.IsLogarifmThreads = true;
    lib->CreateThreadPool(false);
    const NumPtr seven = Small(7), ten = Small(10), eleven = Small(11), thirteen = Small(13), seventeen = Small(17);
    struct Case {
        const char* what;
        const ExtremNumber *x, *b;
        const ExtremNumber* keptFirst;  // its ln formed before (null: none)
    };
    const Case cases[] = {
        {"log_13 11, both formed", eleven.get(), thirteen.get(), nullptr},
        {"log_17 7 after ln 7", seven.get(), seventeen.get(), seven.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keptFirst) {
            const NumPtr kept(lib->Logarifm(c.keptFirst, ten.get(), 20000, 0, DigitKernels::kLogNatural));
            ASSERT_TRUE(kept);
        }
        const size_t before = levels.Events().size();
        NumPtr r(lib->Logarifm(c.x, c.b, 20000));
        ASSERT_TRUE(r);
        const auto all = levels.Events();
        int depth = 0, total = 0, lastShare = 0, widestJump = 0;
        std::pair<int32_t, int32_t> steps{0, 0};
        bool checkedHalf = false;
        for (auto e = all.begin() + static_cast<std::ptrdiff_t>(before); e != all.end(); ++e) {
            if (e->kind == 'P') ++depth;
            if (e->kind == 'O') --depth;
            if (depth != 1) continue;
            if (e->kind == 'S') steps = {e->a, e->b};
            if (e->kind == 'V' && e->a == 1) total = e->b;
            if (e->kind != 'V' || e->a != 0 || total <= 0) continue;
            const int share = static_cast<int>(int64_t{e->b} * 100 / total);
            widestJump = std::max(widestJump, share - lastShare);
            lastShare = share;
            if (!checkedHalf && share >= 50 && share < 100) {
                checkedHalf = true;
                EXPECT_GE(steps.first * 4, steps.second) << steps.first << " of " << steps.second;
            }
        }
        EXPECT_TRUE(checkedHalf);
        EXPECT_LE(widestJump, 15);
        EXPECT_EQ(lastShare, 100);
        EXPECT_GT(steps.second, 10);
        EXPECT_EQ(steps.first, steps.second);
    }
}
