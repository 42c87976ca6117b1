// Holds an arithmetic kernel at a known point: the latch takes the place
// of the kernels' level sink (every kernel pushes a level when it starts),
// and the first kernel that starts on another thread than the test's waits
// there until the test releases it (or, held at its progress, the first
// that reports some of its work done). A test then acts (asks for a stop,
// cancels, closes a window) while the kernel is known to run, instead of
// assuming that a long computation is still running after some time.
//
// When the latch goes, it is taken out of the hook first, lets its kernel
// go on, and waits until every kernel that started while it was installed
// has left (a computation on a thread the test cannot join, such as one a
// closed window let go, stops at its next step once cancelled). A test
// that does not need the held work's result has the latch stop it
// (StopWith) rather than let it run on, so that what is left of the work
// never bounds the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "digits/kernelhooks.h"
#include "test_support.h"

namespace tvtest {

class KernelLatch {
public:
    // Where the kernel is held: as it starts, or once it has reported some
    // of its work done in a level that plans its steps (its progress is
    // then written where the monitor reads it).
    enum class HoldAt { Start, Progress };

    // level: the level code to hold at (0: any kernel). Held at its
    // progress, the kernel is held once it has reported at least
    // minPercent of its work done (0: any work; 100: its end).
    explicit KernelLatch(int32_t level = 0, HoldAt at = HoldAt::Start, int minPercent = 0)
        : hook_(Hook::Make(level, at, minPercent)) {
        tv::digits::SetKernelLevelSink(hook_);
    }
    // However the test's frame ends (an ASSERT that returned early
    // included): the held work stopped (StopWith) unless the test let it go
    // itself, out of the hook, the held kernel let go, and every kernel that
    // started with the latch waited for. A kernel that stays inside fails
    // the test (it runs on past it).
    ~KernelLatch() {
        if (stop_ && !hook_->release.IsOpen()) stop_();
        if (!hook_->Leave()) ADD_FAILURE() << "a kernel is still inside the latch as it goes";
    }
    KernelLatch(const KernelLatch&) = delete;
    KernelLatch& operator=(const KernelLatch&) = delete;

    // Blocks until a kernel is held; false when none came within limit.
    bool WaitHeld(std::chrono::milliseconds limit = kGenerousWait) const { return hook_->held.Wait(limit); }
    bool Held() const { return hook_->held.IsOpen(); }
    // A kernel is held and has not been let go yet.
    bool Holding() const { return hook_->held.IsOpen() && !hook_->letGo.load(); }
    // Lets the held kernel (and every later one) go on.
    void Release() { hook_->release.Open(); }
    // What stops the held work (a run's Stop, a cancel) when the latch goes
    // without a Release: the kernel then leaves at its next step, whatever
    // is left of its work.
    void StopWith(std::function<void()> stop) { stop_ = std::move(stop); }

private:
    // What the kernels call. A kernel keeps the sink it found as it started
    // and calls it until it leaves, and one may have found the hook just
    // before the latch took it out: so the hook outlives every latch, kept
    // for the rest of the process (a test program makes a few).
    class Hook : public tv::digits::KernelLevelSink {
    public:
        static Hook* Make(int32_t level, HoldAt at, int minPercent) {
            static std::mutex keptMutex;
            static auto* kept = new std::vector<std::unique_ptr<Hook>>();
            std::lock_guard<std::mutex> lock(keptMutex);
            kept->push_back(std::unique_ptr<Hook>(new Hook(level, at, minPercent)));
            return kept->back().get();
        }

        // Takes the hook out, lets every kernel go on and waits until those
        // that started with it have left; false when one stayed.
        bool Leave() {
            if (tv::digits::GetKernelLevelSink() == this) tv::digits::SetKernelLevelSink(previous_);
            release.Open();
            std::unique_lock<std::mutex> lock(mutex_);
            return left_.wait_for(lock, kGenerousWait, [&] { return inside_ == 0; });
        }

        void PushLevel(int32_t code) override {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++inside_;
                open_[std::this_thread::get_id()].push_back(code);
                planned_[std::this_thread::get_id()].push_back(0);
            }
            if (previous_) previous_->PushLevel(code);
            if (at_ != HoldAt::Start || std::this_thread::get_id() == testThread_ || (level_ != 0 && code != level_))
                return;
            Hold();
        }
        void PopLevel() override {
            if (previous_) previous_->PopLevel();
            std::lock_guard<std::mutex> lock(mutex_);
            auto& open = open_[std::this_thread::get_id()];
            if (!open.empty()) open.pop_back();
            auto& planned = planned_[std::this_thread::get_id()];
            if (!planned.empty()) planned.pop_back();
            --inside_;
            left_.notify_all();
        }
        void SetLevelValue(int32_t field, int32_t value) override {
            if (previous_) previous_->SetLevelValue(field, value);
            if (at_ != HoldAt::Progress || std::this_thread::get_id() == testThread_) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A level's total comes before its done figure.
                if (field == 1) totals_[std::this_thread::get_id()] = value;
                if (field != 0 || value <= 0) return;
                const auto& open = open_[std::this_thread::get_id()];
                if (open.empty() || (level_ != 0 && open.back() != level_)) return;
                const auto& planned = planned_[std::this_thread::get_id()];
                if (planned.empty() || planned.back() <= 0) return;
                const int64_t total = totals_[std::this_thread::get_id()];
                if (minPercent_ > 0 && int64_t{value} * 100 < int64_t{minPercent_} * total) return;
            }
            Hold();
        }
        void SetLevelText(const char* text) override {
            if (previous_) previous_->SetLevelText(text);
        }
        void SetLevelSteps(int32_t done, int32_t planned) override {
            if (previous_) previous_->SetLevelSteps(done, planned);
            std::lock_guard<std::mutex> lock(mutex_);
            auto& levels = planned_[std::this_thread::get_id()];
            if (!levels.empty()) levels.back() = planned;
        }

        std::atomic<bool> letGo{false};
        Gate held;
        Gate release;

    private:
        Hook(int32_t level, HoldAt at, int minPercent)
            : level_(level), at_(at), minPercent_(minPercent), testThread_(std::this_thread::get_id()),
              previous_(tv::digits::GetKernelLevelSink()) {}

        // The first kernel that gets here waits until the test releases it.
        void Hold() {
            if (taken_.exchange(true)) return;
            held.Open();
            release.Wait();
            letGo.store(true);
        }

        const int32_t level_;
        const HoldAt at_;
        const int minPercent_;
        const std::thread::id testThread_;
        tv::digits::KernelLevelSink* const previous_;
        std::atomic<bool> taken_{false};
        // Kernels that started with this hook and have not left.
        std::mutex mutex_;
        std::condition_variable left_;
        int inside_ = 0;
        // The codes of the levels open on each thread, innermost last.
        std::map<std::thread::id, std::vector<int32_t>> open_;
        // The last total each thread reported, and the steps each open level
        // planned (0: none).
        std::map<std::thread::id, int64_t> totals_;
        std::map<std::thread::id, std::vector<int32_t>> planned_;
    };

    Hook* const hook_;
    std::function<void()> stop_;
};

}  // namespace tvtest
