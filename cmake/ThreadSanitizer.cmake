# The ThreadSanitizer build (VELQUIST_TSAN): every target of ours instrumented for data races.
# The libraries we do not build (V8 in libnode, Mesa, GLib, WebKit, OpenAL) are not instrumented;
# tests/tsan.supp names the reports that lie wholly inside them, and nothing of ours.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
# GCC warns that atomic_thread_fence is not understood by the sanitizer; we use none of our own.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
add_link_options(-fsanitize=thread)

# velquist_tsan_options(DIR): adds TsanOptions.cpp to every executable defined in DIR and below;
# called once for the whole tree after it is defined.
function(velquist_tsan_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/TsanOptions.cpp)
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/cmake/TsanOptions.cpp TARGET_DIRECTORY ${target}
                   APPEND PROPERTY COMPILE_DEFINITIONS
                   VELQUIST_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velquist_tsan_options(${subdirectory})
  endforeach()
endfunction()
