# V8 10.2 from Debian's libnode108, unpacked by scripts/setup.sh (never the system's Node headers).
if(NOT VELQUIST_DEPS_DIR)
  if(DEFINED ENV{DEPS_DIR})
    set(VELQUIST_DEPS_DIR "$ENV{DEPS_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(VELQUIST_DEPS_DIR "$ENV{XDG_CACHE_HOME}/velquist-deps")
  else()
    set(VELQUIST_DEPS_DIR "$ENV{HOME}/.cache/velquist-deps")
  endif()
endif()
set(VELQUIST_DEPS_DIR "${VELQUIST_DEPS_DIR}" CACHE PATH "Folder filled by scripts/setup.sh")

set(_libnode "${VELQUIST_DEPS_DIR}/libnode")
set(_libnode_so "${_libnode}/usr/lib/x86_64-linux-gnu/libnode.so.108")
if(NOT EXISTS "${_libnode_so}")
  message(FATAL_ERROR "libnode108 not found under ${_libnode}: run scripts/setup.sh first")
endif()
add_library(v8::v8 SHARED IMPORTED GLOBAL)
set_target_properties(v8::v8 PROPERTIES
  IMPORTED_LOCATION "${_libnode_so}"
  IMPORTED_NO_SONAME FALSE
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_libnode}/usr/include/node;${PROJECT_SOURCE_DIR}/third_party/v8/include"
  INTERFACE_INCLUDE_DIRECTORIES "${_libnode}/usr/include/node;${PROJECT_SOURCE_DIR}/third_party/v8/include")
# v8-fast-api-calls.h, which libnode-dev does not ship, is vendored from the same V8 version
# (third_party/v8/README.md); libnode108 exports what it declares.
# Never define pointer-compression or sandbox macros: libnode108 is built without them.
