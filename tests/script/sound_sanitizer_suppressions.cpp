// Reports from GLib and GStreamer themselves, in every test program that
// links GStreamer:
// - GLib allocates 16 KB in its own library constructor (while the dynamic
//   loader starts the process) and never frees it. Only leaks made by a
//   library's constructor are suppressed; the stacks are unwound in full
//   (the fast unwinder stops inside GLib, which keeps no frame pointers),
//   so a leak that passes through our code is still reported.
// - GLib's mutexes are futexes of its own, invisible to ThreadSanitizer, so
//   the strings GStreamer's streaming threads hand over on the bus look
//   like races inside GLib (g_strdup of a block GLib made on the other
//   thread), and so do the file descriptors and states its elements hand
//   between their threads. Races in GLib and in GStreamer's libraries and
//   plugins are suppressed, and so is the order in which playbin and the
//   GStreamer core take their own mutexes during a state change (a
//   lock-order report with only their mutexes in it: that no mutex of ours
//   is held across a call into GStreamer, which a cycle with one of ours
//   would need, is checked in the builds without a sanitizer, see
//   sound_lock_check.cpp); races in our own code are still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\nrace:libgst*.so\ndeadlock:libgst*.so\n";
}
#endif
