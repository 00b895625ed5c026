#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to CMake's configure.
#   scripts/build.sh                  the product and the tests
#   SANITIZE=1 scripts/build.sh       ASan + UBSan build in build-sanitize/
#   TSAN=1 scripts/build.sh           ThreadSanitizer build in build-tsan/ (big: JOBS=3 on a
#                                     shared machine)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
if [ "${SANITIZE:-0}" = 1 ] && [ "${TSAN:-0}" = 1 ]; then
  echo "build.sh: SANITIZE=1 and TSAN=1 are separate builds" >&2
  exit 2
fi
if [ "${SANITIZE:-0}" = 1 ]; then
  build="${BUILD_DIR:-build-sanitize}"
  set -- -DVELQUIST_SANITIZE=ON "$@"
elif [ "${TSAN:-0}" = 1 ]; then
  build="${BUILD_DIR:-build-tsan}"
  set -- -DVELQUIST_TSAN=ON "$@"
else
  build="${BUILD_DIR:-build}"
fi

# ccache: paths below the work tree are hashed relative to it, so a fresh clone in another
# folder (CI) reuses what an earlier build compiled.
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja "${launcher[@]}" "$@" >/dev/null
jobs="${JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
