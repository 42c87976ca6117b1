// GLib allocates 16 KB in its own library constructor (while the dynamic
// loader starts the process) and never frees it: LeakSanitizer reports it
// in every test program that links GStreamer. Only leaks made by a
// library's constructor are suppressed; the stacks are unwound in full
// (the fast unwinder stops inside GLib, which keeps no frame pointers), so
// a leak that passes through our code is still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
#endif
