# Libraries the host opens with dlopen when a service first needs them, instead of linking them
# (src/engine/platform/SharedLibrary.h): the code is compiled against their headers, and the
# soname to open comes from the library file found at configure time.

# velquist_library_soname(TARGET MACRO FILE): defines MACRO in TARGET as FILE's soname string.
function(velquist_library_soname target macro file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE result ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(NOT result EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the soname of ${file}")
  endif()
  target_compile_definitions(${target} PRIVATE ${macro}="${CMAKE_MATCH_1}")
endfunction()
