// Live windows by id (see windowregistry.h).
#include "platform/windowregistry.h"

#include <atomic>

namespace tv::platform {

WindowId BasicWindowRegistry::Add(void* window, WindowKind kind) {
    if (!window) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const WindowId id = next_++;
    entries_[id] = {window, kind == WindowKind::Any ? WindowKind::Dialog : kind};
    return id;
}

bool BasicWindowRegistry::Remove(WindowId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.erase(id) != 0;
}

void* BasicWindowRegistry::Find(WindowId id, WindowKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    if (kind != WindowKind::Any && it->second.kind != kind) return nullptr;
    return it->second.window;
}

bool BasicWindowRegistry::IsLive(WindowId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(id) != 0;
}

WindowKind BasicWindowRegistry::KindOf(WindowId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? WindowKind::Any : it->second.kind;
}

std::vector<WindowId> BasicWindowRegistry::Ids(WindowKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WindowId> out;
    for (const auto& [id, entry] : entries_)
        if (kind == WindowKind::Any || entry.kind == kind) out.push_back(id);
    return out;
}

namespace {
std::atomic<WindowRegistry*> g_registry{nullptr};
}  // namespace

BasicWindowRegistry& DefaultWindowRegistry() {
    static BasicWindowRegistry registry;
    return registry;
}

WindowRegistry& GetWindowRegistry() {
    WindowRegistry* r = g_registry.load();
    return r ? *r : DefaultWindowRegistry();
}

void SetWindowRegistry(WindowRegistry* registry) { g_registry.store(registry); }

}  // namespace tv::platform
