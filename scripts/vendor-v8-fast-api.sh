#!/usr/bin/env bash
# Fetches V8's fast API call header (and V8's licence) from Debian's nodejs source package into
# third_party/v8/, checking the archive and both files by SHA-256. The files are committed:
# run this only to re-check them or when the V8 version changes (see third_party/v8/README.md).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="18.20.4+dfsg-1~deb12u3"
archive="nodejs_18.20.4+dfsg.orig.tar.xz"
archive_sha256="6ce58062c71eae37d9c5ac31eeaeff9c2d48561d21c2849179d056c9c1bd9ebc"
header_sha256="9f06ca1ba799d93f4fef537d4809521f3954127052234c26d7a8124e0a807f9c"
licence_sha256="f10a1808e442ae7dbfecf6b54ae4de84193a768770e189a67d5f397730acdbc9"
inner="node-v18.20.4/deps/v8"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private apt configuration with its own deb-src entries: the system's sources stay untouched.
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/src"
for suite in "debian bookworm bookworm-updates" "debian-security bookworm-security"; do
  set -- $suite
  printf 'Types: deb-src\nURIs: http://deb.debian.org/%s\nSuites: %s\nComponents: main\n%s\n\n' \
    "$1" "${*:2}" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
done > "$work/apt/sources.list.d/debian-src.sources"
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o Dir::Cache::pkgcache=
             -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
apt-get -q "${apt_private[@]}" update
# Only the upstream archive is needed; the Debian parts of an older revision may be gone.
(cd "$work/src" && apt-get -q "${apt_private[@]}" source --download-only "nodejs=$version" || true)
echo "$archive_sha256  $work/src/$archive" | sha256sum --check --quiet
tar -xJf "$work/src/$archive" -C "$work" "$inner/include/v8-fast-api-calls.h" "$inner/LICENSE"
echo "$header_sha256  $work/$inner/include/v8-fast-api-calls.h" | sha256sum --check --quiet
echo "$licence_sha256  $work/$inner/LICENSE" | sha256sum --check --quiet
mkdir -p "$here/third_party/v8/include"
cp "$work/$inner/include/v8-fast-api-calls.h" "$here/third_party/v8/include/"
cp "$work/$inner/LICENSE" "$here/third_party/v8/LICENSE"
echo "vendor-v8-fast-api: third_party/v8 is up to date (nodejs $version)"
