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
#include "digits/kernelhooks.h"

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

// Each long kernel: a total, done figures strictly between 0 and it while
// it works, never falling, and the total reached at its end.
TEST_F(KernelProgressTest, LongKernelsReportTheirProgressAsTheyGo) {
    std::mt19937_64 rng(20240611);
    SCOPED_TRACE("seed 20240611");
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
        {"exponential", 9, [&] { return lib->NaturalPower(oneAndAHalf.get(), 20000); }},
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
    }
}

}  // namespace
