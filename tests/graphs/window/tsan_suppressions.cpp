// Qt's own locks (QMutex on futexes) are invisible to ThreadSanitizer, so
// the event queue that worker threads post into shows up as a race inside
// Qt Core. Those reports are suppressed; races in our code or in the image
// and painting code (Qt Gui) are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\n"; }
#endif
