// Qt's own locks (QMutex on futexes) are invisible to ThreadSanitizer, so
// the event queue that worker threads post into shows up as a race inside
// Qt Core. Fontconfig, which Qt asks for fonts when two graph windows draw
// labels at once, publishes its lazily made mutexes with atomics of its own
// (an uninstrumented library), which looks like a race on the mutex
// itself. Those reports are suppressed; races in our code or in the image
// and painting code (Qt Gui) are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\nrace:libfontconfig.so\n"; }
#endif
