// Point evaluators that hold a compute pass at a known point: the sine of
// x, counted, and the evaluation of call number holdAt waits until the
// pass cancels it (the window's cancel reaches the evaluator that works).
// A test then acts (closes the window, accepts a dialog) while a pass is
// known to be computing, instead of assuming that a pass of slow points
// still runs after some time. Formulas other than the held one evaluate
// at once and are counted apart.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>

#include "graphs/graphitem.h"
#include "graphs/pointevaluator.h"
#include "numbers/xnumber.h"
#include "test_support.h"

namespace graphtest {

class HeldEvaluators : public tv::graphs::PointEvaluatorFactory {
public:
    // held: the formula whose pass is held (every formula when empty).
    explicit HeldEvaluators(int holdAt, std::string held = std::string()) : holdAt_(holdAt), held_(std::move(held)) {}

    class Evaluator : public tv::graphs::PointEvaluator {
    public:
        Evaluator(HeldEvaluators& owner, bool held) : owner_(owner), held_(held) {}
        std::unique_ptr<XNumber> Evaluate(const XNumber& x) override {
            if (held_) {
                if (++owner_.heldCalls == owner_.holdAt_) {
                    owner_.holding.Open();
                    owner_.cancelled.Wait();
                }
            } else {
                ++owner_.otherCalls;
            }
            auto y = std::make_unique<XNumber>();
            y->SetDouble(std::sin(x.GetDouble()));
            return y;
        }
        void Cancel() override { owner_.cancelled.Open(); }

    private:
        HeldEvaluators& owner_;
        bool held_;
    };

    std::unique_ptr<tv::graphs::PointEvaluator> Make(const GraphItem& graph, const std::atomic<bool>&) override {
        return std::make_unique<Evaluator>(*this, held_.empty() || graph.FormulaText() == held_);
    }

    // Blocks until the held pass waits at its call holdAt.
    bool WaitHolding() const { return holding.Wait(); }

    std::atomic<int> heldCalls{0};
    std::atomic<int> otherCalls{0};
    tvtest::Gate holding;    // the pass waits at call holdAt
    tvtest::Gate cancelled;  // the pass was cancelled (it goes on then)

private:
    const int holdAt_;
    const std::string held_;
};

// Point evaluators that evaluate only as many points as the test allows:
// each point waits for a permit (the sine of x then), and a cancel lets
// every point go. A test paces a pass with them, one point at a time.
class PacedEvaluators : public tv::graphs::PointEvaluatorFactory {
public:
    class Evaluator : public tv::graphs::PointEvaluator {
    public:
        explicit Evaluator(PacedEvaluators& owner) : owner_(owner) {}
        std::unique_ptr<XNumber> Evaluate(const XNumber& x) override {
            {
                std::unique_lock<std::mutex> lock(owner_.mutex_);
                ++owner_.waiting_;
                owner_.changed_.wait_for(lock, tvtest::kGenerousWait,
                                         [&] { return owner_.permits_ > 0 || owner_.cancelled_; });
                --owner_.waiting_;
                if (owner_.permits_ > 0) --owner_.permits_;
                ++owner_.calls_;
            }
            owner_.changed_.notify_all();
            auto y = std::make_unique<XNumber>();
            y->SetDouble(std::sin(x.GetDouble()));
            return y;
        }
        void Cancel() override {
            {
                std::lock_guard<std::mutex> lock(owner_.mutex_);
                owner_.cancelled_ = true;
            }
            owner_.changed_.notify_all();
        }

    private:
        PacedEvaluators& owner_;
    };

    std::unique_ptr<tv::graphs::PointEvaluator> Make(const GraphItem&, const std::atomic<bool>&) override {
        return std::make_unique<Evaluator>(*this);
    }

    // A point waits for its permit. The pass starts from the window's
    // events, so a test that paces it lets the events run until a point
    // waits before it hands out permits.
    bool PointWaiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }

    // Lets n more points be evaluated and waits until they were.
    bool Allow(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int target = calls_ + n;
        permits_ += n;
        changed_.notify_all();
        return changed_.wait_for(lock, tvtest::kGenerousWait, [&] { return calls_ >= target || cancelled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = 0;
    int calls_ = 0;
    int waiting_ = 0;
    bool cancelled_ = false;
};

}  // namespace graphtest
