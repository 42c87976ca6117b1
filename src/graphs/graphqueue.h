// The drawing commands of one graph window and the queue that carries them
// from the threads that ask for drawing (window thread, script worker,
// compute thread) to the window's queue thread.
//
// Every window has its own queue, and each command carries its own data, so
// no window takes, merges or loses another window's commands, and every
// point of setpoint is drawn. Repeated requests of the same data-free
// command (draw, delete graphs, update) are merged when they are posted:
// 1, 1, 3, 3, 1 queues 1, 3, 1.
//
// Full drawings (commands 1 and 3) are taken at most once per
// kDrawCommandSpacingMs, so a burst of view changes ends in one drawing of
// the last view; commands with data are taken as soon as they come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "graphs/graphdefs.h"

class CoordMatrix;

namespace tv::graphs {

inline constexpr uint32_t kDrawCommandSpacingMs = 500;

struct SetPixelRequest {
    double x = 0;  // pixel of the view
    double y = 0;
    RgbValue colour = 0;
};

struct CoordMatrixRequest {
    std::shared_ptr<const CoordMatrix> matrix;  // a copy taken when posted
    RgbValue colour = 0;
    int32_t style = 0;  // 0 points, 1 a polyline; others draw nothing
};

// One queued command.
struct ThreadItemMessage {
    int32_t command = 0;
    SetPixelRequest pixel;      // command 4
    CoordMatrixRequest matrix;  // command 5

    static bool CarriesData(int32_t command) { return command == kCommandSetPixel || command == kCommandCoordMatrix; }
    static bool IsFullDrawing(int32_t command) { return command == kCommandDraw || command == kCommandUpdate; }
};

class GraphCommandQueue {
public:
    GraphCommandQueue() = default;
    GraphCommandQueue(const GraphCommandQueue&) = delete;
    GraphCommandQueue& operator=(const GraphCommandQueue&) = delete;

    // Appends the command (callable from any thread). False when it was
    // merged into the same command at the end of the queue.
    bool Post(ThreadItemMessage message);
    bool Post(int32_t command);

    bool Empty() const;
    size_t Size() const;
    std::vector<int32_t> Commands() const;
    void Clear();

    // For the queue thread: waits until stop() holds (nullopt) or a command
    // may be taken while mayRun() holds, and takes it. Both predicates are
    // tested under the queue's lock; whoever changes what they read calls
    // Wake() afterwards, so no change is missed.
    std::optional<ThreadItemMessage> Take(const std::function<bool()>& stop, const std::function<bool()>& mayRun);
    void Wake();

    // Spacing of full drawings (tests shorten it).
    void SetDrawSpacing(std::chrono::milliseconds spacing);
    // Waits until the queue is empty and the taken command has been
    // executed (Executed() called), or until the timeout; true when idle.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // The queue thread ends each taken command with this.
    void Executed();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ThreadItemMessage> queue_;
    std::chrono::milliseconds spacing_{kDrawCommandSpacingMs};
    std::optional<std::chrono::steady_clock::time_point> lastDraw_;
    bool executing_ = false;
};

}  // namespace tv::graphs
