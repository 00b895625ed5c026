// The address sanitizer's start-up options, compiled into every executable of the sanitizer build
// (cmake/Sanitizer.cmake); ASAN_OPTIONS still overrides them.
//
// Libraries that come with dlopen rather than at start-up (the GL driver, the login browser's
// WebKit, the services' libraries opened at first use) keep their thread-local variables in
// blocks glibc allocates with malloc. The sanitizer runtime watches __tls_get_addr to record each
// thread's blocks for the leak checker, but GCC 12's runtime (Debian 12) cannot size them: a
// block that starts 16 bytes past a page boundary is taken to follow a header of old glibc
// versions holding its start and size, and what it reads there is the sanitizer allocator's own
// chunk header. A new thread's first small block often starts just there, so the leak checker at
// exit scans a made-up range and its tracer dies on it (SIGSEGV, "LeakSanitizer has encountered a
// fatal error"), now and then, in any program whose threads use such a library. Every other such
// block is recorded with size 0 and never scanned, so not recording them loses nothing, and leak
// checking is otherwise unchanged.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
