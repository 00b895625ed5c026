# velquist_bindgen(TABLE <file.bind> OUT_VAR <var> [PARTS <n>])
# Runs tools/bindgen.py on a class table at build time. The unit lands in
# ${CMAKE_BINARY_DIR}/gen/src/bindings/auto/ (or in gen/ under the path the table's "unit" line
# names), so its messages name src/bindings/auto/<unit>.cpp (or that path); <var> receives the
# sources to compile and the manifest's path is in <var>_MANIFEST.
# With PARTS n > 1 the unit is compiled as n parts in parallel (its messages are unchanged).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(velquist_bindgen)
  cmake_parse_arguments(B "" "TABLE;OUT_VAR;PARTS" "" ${ARGN})
  if(NOT B_PARTS)
    set(B_PARTS 1)
  endif()
  get_filename_component(table "${B_TABLE}" ABSOLUTE)
  file(STRINGS "${table}" module_line REGEX "^module[ \t]+[A-Za-z0-9_]+")
  string(REGEX REPLACE "^module[ \t]+([A-Za-z0-9_]+).*" "\\1" module "${module_line}")
  file(STRINGS "${table}" unit_line REGEX "^unit[ \t]+src/[A-Za-z0-9_/]+")
  if(unit_line)
    string(REGEX REPLACE "^unit[ \t]+(src/[A-Za-z0-9_/]+).*" "\\1" unit_path "${unit_line}")
  else()
    set(unit_path "src/bindings/auto/jsb_${module}_auto")
  endif()
  get_filename_component(unit_folder "${unit_path}" DIRECTORY)
  set(out_dir "${CMAKE_BINARY_DIR}/gen/${unit_folder}")
  # Tables spliced in with "table FILE" sit next to the module file: depend on all of them.
  get_filename_component(table_dir "${table}" DIRECTORY)
  file(GLOB sibling_tables CONFIGURE_DEPENDS "${table_dir}/*.bind")
  set(unit "${CMAKE_BINARY_DIR}/gen/${unit_path}")
  get_filename_component(unit_name "${unit_path}" NAME)
  if(B_PARTS GREATER 1)
    set(sources)
    foreach(i RANGE 1 ${B_PARTS})
      list(APPEND sources "${unit}_part${i}.cpp")
    endforeach()
  else()
    set(sources "${unit}.cpp")
  endif()
  set(outputs "${unit}.cpp" "${unit}.h" "${unit}.manifest.json" ${sources})
  list(REMOVE_DUPLICATES outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/bindgen.py --parts ${B_PARTS}
            "${table}" "${out_dir}"
    DEPENDS "${table}" ${sibling_tables} ${PROJECT_SOURCE_DIR}/tools/bindgen.py
    COMMENT "Generating bindings ${unit_name} from ${B_TABLE}"
    VERBATIM)
  set(${B_OUT_VAR} ${sources} PARENT_SCOPE)
  set(${B_OUT_VAR}_MANIFEST "${unit}.manifest.json" PARENT_SCOPE)
endfunction()
