#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: a second run only checks and returns. Run as root (or with sudo available).
#   scripts/setup.sh            packages + third-party folder (default ~/.cache/velquist-deps)
#   DEPS_DIR=/path scripts/setup.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Kept outside the work tree so that every clone (CI clones afresh) reuses one copy.
deps="${DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velquist-deps}"
mkdir -p "$deps"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-format
  libgtest-dev libgmock-dev
  # V8 comes from Debian's libnode108 (unpacked below); these are its runtime libraries.
  libicu72 libuv1 libc-ares2 libbrotli1 libnghttp2-14 libssl3 zlib1g
  # window, GL and the virtual X server the tests run under
  libglfw3-dev libglew-dev libgl1-mesa-dri libgl-dev libx11-dev libxrandr-dev xvfb xauth x11-utils
  # moves and clicks the virtual X server's pointer (XTest) for the windowed input test
  xdotool
  # engine libraries
  zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  st=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  case "$st" in ii*) ;; *) missing+=("$p") ;; esac
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# V8: Debian's libnode108 exports the whole V8 API. The machine's own Node.js package conflicts
# with it, so both .debs are unpacked into the deps folder instead of being installed.
libnode="$deps/libnode"
if [ ! -f "$libnode/VERSION" ] || [ "${FORCE:-0}" = 1 ]; then
  echo "setup: fetching libnode108 + libnode-dev"
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get download -q -o APT::Sandbox::User=root libnode108 libnode-dev) || {
    $SUDO apt-get update -q
    (cd "$tmp" && apt-get download -q -o APT::Sandbox::User=root libnode108 libnode-dev)
  }
  rm -rf "$libnode.new"
  mkdir -p "$libnode.new"
  for d in "$tmp"/*.deb; do dpkg -x "$d" "$libnode.new"; done
  dpkg-deb -f "$tmp"/libnode108_*.deb Version > "$libnode.new/VERSION"
  rm -rf "$libnode" "$tmp"
  mv "$libnode.new" "$libnode"
fi

echo "setup: ready (deps in $deps, libnode $(cat "$libnode/VERSION"))"
