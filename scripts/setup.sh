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
  # a window manager that frames the fixed-aspect game's window in one of its runs
  openbox
  # engine libraries
  zlib1g-dev libpng-dev libre2-dev
  # images and text: JPEG decoding, font rasterising and lookup, a font the tests draw with
  libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
  # the vector-graphics node's path fills (GLU's tessellator)
  libglu1-mesa-dev
  # Box2D is built from Debian's source package (fetched below) with our patch; never install
  # libbox2d-dev, whose headers could mask the patched ones.
  patch debian-archive-keyring
  libcurl4-openssl-dev
  # Brotli and Zstandard answers' decoders (opened at the first web transfer)
  libbrotli-dev libzstd-dev
  # the network tests' servers make a throwaway self-signed certificate
  openssl
  # property lists (XML), local storage, the screen-saver control of keep-screen-on
  libexpat1-dev libsqlite3-dev libxss-dev
  # the tile-map atlas reads its TGA map images with stb_image (headers only)
  libstb-dev
  # audio: OpenAL Soft (output and capture), the speech codec of voice messages, sound files
  # (libsndfile; MP3s through libmpg123); the voice tests capture from a private PulseAudio
  # server fed by paplay; the sound tests write their MP3s with lame
  libopenal-dev libopencore-amrnb-dev libsndfile1-dev libmpg123-dev pulseaudio pulseaudio-utils
  lame
  # the social-login browser window (GTK 3 on the same X display)
  libwebkit2gtk-4.1-dev
  # WebSocket (Boost.Beast, headers only, over OpenSSL) and the Socket.IO packets (rapidjson)
  libboost-dev libssl-dev rapidjson-dev
  # hot update: compressed assets are zip archives (minizip)
  libminizip-dev
  # location over D-Bus (GDBus), and the tests' private bus with its GeoClue stand-in, which
  # runs on the distribution's /usr/bin/python3
  libglib2.0-dev dbus-daemon python3-dbus python3-gi
  # the image dialog, and the tests that answer it as a player would (xclip holds the path
  # they paste)
  zenity xdotool xclip
  # a translated locale, to run the suite as a user of a translated desktop does (see below)
  locales
)
# The network tests' peers run on Node.js; a machine without it gets Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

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

# The suite passes under any locale; de_DE.UTF-8 is there to check that it does
# (LANG=de_DE.UTF-8 scripts/test.sh). No test needs it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "setup: generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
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

# Box2D: the orig tarball of Debian's source package, fetched through a private apt
# configuration with its own deb-src entry (the system's sources and lists stay untouched).
box2d="$deps/box2d"
box2d_tarball="box2d_2.4.1.orig.tar.gz"
box2d_sha256="d6b4650ff897ee1ead27cf77a5933ea197cbeef6705638dd181adc2e816b23c2"
box2d_ok() { echo "$box2d_sha256  $1/$box2d_tarball" | sha256sum --check --status 2>/dev/null; }
if ! box2d_ok "$box2d" || [ "${FORCE:-0}" = 1 ]; then
  echo "setup: fetching the box2d source package"
  apt_dir="$deps/apt-src"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
  cat > "$apt_dir/sources.list.d/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
               -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache=
               -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  apt-get -q "${apt_private[@]}" update
  rm -rf "$box2d.new"
  mkdir -p "$box2d.new"
  # A later point release may replace 2.4.1-3; the checksum of the 2.4.1 tarball decides.
  (cd "$box2d.new" && { apt-get -q "${apt_private[@]}" source --download-only box2d=2.4.1-3 ||
                          apt-get -q "${apt_private[@]}" source --download-only box2d; })
  if ! box2d_ok "$box2d.new"; then
    echo "setup: $box2d_tarball is missing or does not have SHA-256 $box2d_sha256" >&2
    exit 1
  fi
  rm -rf "$box2d"
  mv "$box2d.new" "$box2d"
fi

# The network tests' peers: the npm packages of tests/servers/package-lock.json, in a folder
# named after the lock file, so trees with different locks never share one.
lock="$here/tests/servers/package-lock.json"
lock_sum="$(sha256sum "$lock" | cut -c1-16)"
servers="$deps/node-servers-$lock_sum"
if [ ! -f "$servers/INSTALLED" ] || [ "${FORCE:-0}" = 1 ]; then
  echo "setup: installing the test servers' npm packages"
  rm -rf "$servers.new"
  mkdir -p "$servers.new"
  cp "$here/tests/servers/package.json" "$lock" "$servers.new/"
  (cd "$servers.new" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$servers.new/INSTALLED"
  rm -rf "$servers"
  mv "$servers.new" "$servers"
fi

echo "setup: ready (deps in $deps, libnode $(cat "$libnode/VERSION"), box2d 2.4.1)"
