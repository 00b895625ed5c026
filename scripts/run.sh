#!/usr/bin/env bash
# Sets the machine up, builds, and runs a game (default: the example game Crate Drop, examples/hello).
#   scripts/run.sh [VELQUIST OPTIONS] [GAME_DIR]
# Without a display it runs under a private Xvfb for 600 frames, so it ends by itself.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh >/dev/null
bash scripts/build.sh >/dev/null

args=("$@")
has_game=0
for a in "${args[@]}"; do [ -d "$a" ] && has_game=1; done
[ "$has_game" = 1 ] || args+=("$here/examples/hello")

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display; running under Xvfb for 600 frames" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$here/build/velquist" --frames 600 "${args[@]}"
fi
exec "$here/build/velquist" "${args[@]}"
