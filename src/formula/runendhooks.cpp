// The run-end hooks (see runendhooks.h).
#include "formula/runendhooks.h"

#include <exception>
#include <mutex>
#include <vector>

#include "formula/runtrace.h"

namespace {

// Keeps a process-wide, ordered list of named callbacks and runs them on request. Adding to,
// removing from and copying the list happen under g_mutex, while the callbacks themselves run from
// a copy outside it. What one throws goes to Trace with its name, and the loop moves on.
struct Hook {
    int32_t id;
    std::string name;
    RunEndHook run;
};

std::mutex g_mutex;
std::vector<Hook>& Hooks() {
    static auto* hooks = new std::vector<Hook>();  // read until the process ends
    return *hooks;
}
int32_t g_nextId = 1;

}  // namespace

int32_t AddRunEndHook(std::string name, RunEndHook hook) {
    // Calling an empty std::function throws, so one is refused here and uses up no id.
    if (!hook) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_nextId++;
    Hooks().push_back({id, std::move(name), std::move(hook)});
    return id;
}

bool RemoveRunEndHook(int32_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Hook>& hooks = Hooks();
    for (auto it = hooks.begin(); it != hooks.end(); ++it)
        if (it->id == id) {
            hooks.erase(it);
            return true;
        }
    return false;
}

void RunRunEndHooks() {
    // A copy: a hook may add or remove hooks, and none runs under the lock.
    std::vector<Hook> hooks;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A hook removed during the run still runs from this copy if its turn has not come, so
        // what it captured must stay valid until then.
        hooks = Hooks();
    }
    for (const Hook& hook : hooks) {
        try {
            hook.run();
        } catch (const std::exception& e) {
            tv::script::Trace("Run end: " + hook.name + ": " + e.what());
        } catch (...) {
            tv::script::Trace("Run end: " + hook.name + ": failed");
        }
    }
}
