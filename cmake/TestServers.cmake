# The network tests' peers run on Node.js with the npm packages of tests/servers/package-lock.json,
# which scripts/setup.sh installs into the deps folder under a name taken from the lock file.
find_program(VELQUIST_NODE node REQUIRED)
file(SHA256 "${PROJECT_SOURCE_DIR}/tests/servers/package-lock.json" _velquist_lock_sum)
string(SUBSTRING "${_velquist_lock_sum}" 0 16 _velquist_lock_sum)
set(VELQUIST_NODE_MODULES "${VELQUIST_DEPS_DIR}/node-servers-${_velquist_lock_sum}/node_modules")
if(NOT EXISTS "${VELQUIST_NODE_MODULES}")
  message(FATAL_ERROR "the test servers' npm packages are missing (${VELQUIST_NODE_MODULES}): "
                      "run scripts/setup.sh first")
endif()
