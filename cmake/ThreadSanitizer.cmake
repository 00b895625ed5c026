# The ThreadSanitizer build (VELQUIST_TSAN): every target of ours instrumented for data races.
# The libraries we do not build (V8 in libnode, Mesa, GLib, WebKit, OpenAL) are not instrumented;
# tests/tsan.supp names the reports that lie wholly inside them, and nothing of ours.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
# GCC warns that atomic_thread_fence is not understood by the sanitizer; we use none of our own.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
add_link_options(-fsanitize=thread)

# Every executable gets the runtime's start-up options and the suppressions file (see the end of
# the top CMakeLists.txt).
include(${CMAKE_CURRENT_LIST_DIR}/ExecutableSources.cmake)
