// The thread sanitizer's start-up options, compiled into every executable of the ThreadSanitizer
// build (cmake/ThreadSanitizer.cmake); TSAN_OPTIONS still overrides them. The suppressions name
// only reports that lie wholly inside libraries we do not build (tests/tsan.supp).
extern "C" const char* __tsan_default_options() {
  return "suppressions=" VELQUIST_TSAN_SUPPRESSIONS ":second_deadlock_stack=1";
}
