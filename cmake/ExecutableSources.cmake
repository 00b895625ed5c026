# velquist_add_to_executables(DIR SOURCE [DEFINITION]): adds SOURCE, compiled with DEFINITION when
# one is given, to every executable defined in DIR and below. The sanitizer builds call it once for
# the whole tree, after it is defined, to build their runtime's start-up options into each program.
function(velquist_add_to_executables dir source)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${source})
      if(ARGC GREATER 2)
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND
                     PROPERTY COMPILE_DEFINITIONS ${ARGV2})
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velquist_add_to_executables(${subdirectory} ${source} ${ARGN})
  endforeach()
endfunction()
