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

# velquist_sanitizer_options(DIR): adds SanitizerOptions.cpp to every executable defined in DIR and
# below; called once for the whole tree after it is defined.
function(velquist_sanitizer_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerOptions.cpp)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velquist_sanitizer_options(${subdirectory})
  endforeach()
endfunction()
