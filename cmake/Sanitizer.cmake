# The sanitizer build (VELQUIST_SANITIZE): ASan + UBSan on every target, and the runtime's start-up
# options (SanitizerOptions.cpp) in every executable.

# libnode has no RTTI, so the vptr check cannot see V8's type information. A UBSan report halts
# the program, so it fails its test instead of scrolling by.
add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
# GCC 12 under the sanitizers sees uninitialised members in libstdc++'s own std::regex automaton
# wherever one is compiled (false positives: the same code is clean without them).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)

# Every executable gets the runtime's start-up options (see the end of the top CMakeLists.txt).
include(${CMAKE_CURRENT_LIST_DIR}/ExecutableSources.cmake)
