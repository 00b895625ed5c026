#!/usr/bin/env bash
# The hostile-values sweep (tests/games/hostile_values) over more seeds than CI runs.
#   scripts/hostile_sweep.sh [COUNT] [FIRST]    seeds FIRST .. FIRST+COUNT-1 (default 20 from 1)
# Runs build/velquist (BUILD_DIR=build-sanitize for the sanitizer build) on the game with a
# sweep_seeds.js naming the seeds, on a private Xvfb as the windowed tests run
# (VELQUIST_TEST_DISPLAY=current: on the display in DISPLAY). Ends with the sweep's summary
# line; a crash, an abort or a hang ends it otherwise (exit status).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count="${1:-20}"
first="${2:-1}"
build="$here/${BUILD_DIR:-build}"
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/scripts/private-display.sh"
test_display 191 240
mkdir -p "$work/seeds" "$work/writable"
{
  printf 'SWEEP_SEEDS = ['
  for ((s = first; s < first + count; s++)); do printf '%d, ' "$s"; done
  printf '];\n'
} >"$work/seeds/sweep_seeds.js"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
status=0
# Stray relative paths land in the temporary folder, never in the tree.
cd "$work/writable"
timeout "$((60 + 30 * count))" "$build/velquist" --frames 2 --fixed-step 0.016666668 \
  --writable-path "$work/writable" --search-path "$work/seeds" \
  --search-path "$here/tests/games/common" "$here/tests/games/hostile_values" \
  >"$work/stdout" 2>"$work/stderr" || status=$?
grep -E 'sweep: |escaped from' "$work/stdout" || true
grep -E 'ERROR: AddressSanitizer|runtime error|Assertion|terminate called' "$work/stderr" |
  head -20 || true
[ "$status" = 0 ] || echo "velquist ended with status $status" >&2
exit "$status"
