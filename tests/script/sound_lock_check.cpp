// No mutex of ours is held across a call into GStreamer. The race checker's
// lock-order reports inside GStreamer are suppressed in the sanitizer
// builds (tests/tsan.supp): playbin and the GStreamer core take their own
// mutexes in orders of their own. A report is suppressed when any frame of
// it lies in GStreamer, so a cycle with one of our mutexes in it would be
// hidden too; such a cycle needs a mutex of ours held while GStreamer takes
// one of its own (GStreamer calls none of our code). This file watches for
// exactly that in the sound tests of the builds without a sanitizer:
//
// - it stands in for the pthread mutex calls and keeps, for each thread,
//   the mutexes that code of this program (not a library's) holds;
// - it stands in for every GStreamer function the media device layer
//   calls, and notes each call made while the calling thread holds one.
//
// The sanitizers stand in for the same mutex calls themselves, so there the
// watch is left out (GStreamerCallsAreWatched says so).
#include "sound_lock_check.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <gst/gst.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdarg>

extern "C" {
// The bounds of this program's code (the linker's symbols).
extern const char __executable_start[];
extern const char etext[];
// The C library's own entry points under their second names (kept for
// old programs only, so named with their version).
int tv_real_mutex_lock(pthread_mutex_t* mutex);
int tv_real_mutex_trylock(pthread_mutex_t* mutex);
int tv_real_mutex_unlock(pthread_mutex_t* mutex);
}
__asm__(".symver tv_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver tv_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver tv_real_mutex_unlock, __pthread_mutex_unlock@GLIBC_2.2.5");

namespace {

// The mutexes this thread holds that code of this program locked. Plain
// thread-local data: the mutex calls come before and after any constructor
// or destructor of the thread's objects.
constexpr int kMostHeld = 64;
thread_local const void* t_held[kMostHeld];
thread_local int t_heldCount = 0;

std::atomic<uint64_t> g_callsWithHeld{0};
std::atomic<const char*> g_firstCall{nullptr};

bool OurCode(const void* caller) {
    const char* at = static_cast<const char*>(caller);
    return at >= __executable_start && at < etext;
}

void Locked(const pthread_mutex_t* mutex, const void* caller) {
    if (OurCode(caller) && t_heldCount < kMostHeld) t_held[t_heldCount++] = mutex;
}

void Unlocked(const pthread_mutex_t* mutex) {
    for (int i = t_heldCount - 1; i >= 0; --i)
        if (t_held[i] == mutex) {
            t_held[i] = t_held[--t_heldCount];
            return;
        }
}

void NoteGStreamerCall(const char* name) {
    if (t_heldCount == 0) return;
    g_callsWithHeld.fetch_add(1);
    const char* none = nullptr;
    g_firstCall.compare_exchange_strong(none, name);
}

template <class F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    const int result = tv_real_mutex_lock(mutex);
    if (result == 0) Locked(mutex, __builtin_return_address(0));
    return result;
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    const int result = tv_real_mutex_trylock(mutex);
    if (result == 0) Locked(mutex, __builtin_return_address(0));
    return result;
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) {
    static const auto real = Real<int (*)(pthread_mutex_t*, const struct timespec*)>("pthread_mutex_timedlock");
    const int result = real(mutex, until);
    if (result == 0) Locked(mutex, __builtin_return_address(0));
    return result;
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until) {
    static const auto real =
        Real<int (*)(pthread_mutex_t*, clockid_t, const struct timespec*)>("pthread_mutex_clocklock");
    const int result = real(mutex, clock, until);
    if (result == 0) Locked(mutex, __builtin_return_address(0));
    return result;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    Unlocked(mutex);
    return tv_real_mutex_unlock(mutex);
}

// The GStreamer functions the media device layer calls (gst_message_unref
// is gst_mini_object_unref).
#define TV_WATCHED(ret, name, params, args)                                  \
    ret name params {                                                        \
        NoteGStreamerCall(#name);                                            \
        static const auto real = Real<decltype(&name)>(#name);               \
        return real args;                                                    \
    }

TV_WATCHED(gboolean, gst_init_check, (int* argc, char*** argv, GError** error), (argc, argv, error))
TV_WATCHED(GstElement*, gst_element_factory_make, (const gchar* factory, const gchar* name), (factory, name))
TV_WATCHED(GstBus*, gst_element_get_bus, (GstElement* element), (element))
TV_WATCHED(GstStateChangeReturn, gst_element_set_state, (GstElement* element, GstState state), (element, state))
TV_WATCHED(GstStateChangeReturn, gst_element_get_state,
           (GstElement* element, GstState* state, GstState* pending, GstClockTime timeout),
           (element, state, pending, timeout))
TV_WATCHED(gboolean, gst_element_seek_simple,
           (GstElement* element, GstFormat format, GstSeekFlags flags, gint64 position),
           (element, format, flags, position))
TV_WATCHED(gboolean, gst_element_query_duration, (GstElement* element, GstFormat format, gint64* duration),
           (element, format, duration))
TV_WATCHED(gboolean, gst_element_query_position, (GstElement* element, GstFormat format, gint64* position),
           (element, format, position))
TV_WATCHED(GstMessage*, gst_bus_pop_filtered, (GstBus* bus, GstMessageType types), (bus, types))
TV_WATCHED(GstMessage*, gst_bus_timed_pop_filtered, (GstBus* bus, GstClockTime timeout, GstMessageType types),
           (bus, timeout, types))
TV_WATCHED(void, gst_message_parse_error, (GstMessage* message, GError** error, gchar** debug),
           (message, error, debug))
TV_WATCHED(void, gst_mini_object_unref, (GstMiniObject* object), (object))
TV_WATCHED(void, gst_object_unref, (gpointer object), (object))

#undef TV_WATCHED

// Properties of playbin and its sinks (playbin takes its own locks).
void g_object_set(gpointer object, const gchar* first, ...) {
    NoteGStreamerCall("g_object_set");
    va_list values;
    va_start(values, first);
    g_object_set_valist(static_cast<GObject*>(object), first, values);
    va_end(values);
}

}  // extern "C"

namespace tvtest {

bool GStreamerCallsAreWatched() { return true; }

GStreamerCallsWithHeldMutex TakeGStreamerCallsWithHeldMutex() {
    GStreamerCallsWithHeldMutex taken;
    taken.calls = g_callsWithHeld.exchange(0);
    const char* first = g_firstCall.exchange(nullptr);
    taken.first = first ? first : "";
    return taken;
}

}  // namespace tvtest

#else

namespace tvtest {

bool GStreamerCallsAreWatched() { return false; }
GStreamerCallsWithHeldMutex TakeGStreamerCallsWithHeldMutex() { return {}; }

}  // namespace tvtest

#endif
