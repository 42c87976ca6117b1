// The watch for a mutex of ours held across a call into GStreamer (see
// sound_lock_check.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace tvtest {

// Calls into GStreamer made while the calling thread held a mutex that code
// of this program locked: how many since the last take, and the function of
// the first.
struct GStreamerCallsWithHeldMutex {
    uint64_t calls = 0;
    std::string first;
};
GStreamerCallsWithHeldMutex TakeGStreamerCallsWithHeldMutex();

// False in the sanitizer builds, whose own mutex calls leave no room for the
// watch.
bool GStreamerCallsAreWatched();

}  // namespace tvtest
