#!/usr/bin/env bash
# Runs the suite under the ordinary ways a contributor's machine differs from CI's, to show that
# it assumes nothing of the user's path, language, desktop, home folder or speed (run after a
# build; scripts/stress-test.sh covers load alone).
#   scripts/conditions-test.sh [-j JOBS] [CONDITION...]
#     -j JOBS    ctest's parallel tests (default: the number of cores)
#   CONDITIONS (default: every one but tsan, in this order):
#     path      a clone of HEAD in a folder whose path holds a space and a non-ASCII letter
#               ("conditions/My Games ä/velquist" below the build folder), set up, built and
#               tested there by scripts/test.sh
#     locale    the suite under LANG=de_DE.UTF-8 and TZ=Pacific/Chatham, with a fresh empty HOME
#               and TMPDIR, both empty again afterwards
#     homes     the suite with a TMPDIR longer than a Unix socket path may be and a read-only
#               HOME (as root; otherwise a fresh one), both empty afterwards
#     display   the test command with DISPLAY set to an X server that openbox manages: by
#               default the tests take a private server all the same; with
#               VELQUIST_TEST_DISPLAY=current the window tests run on the managed one
#     repeat    the tests that share a writable folder or a file, repeated with
#               ctest --repeat until-fail:3, together and each alone
#     download  game.download_files with the game stopped (SIGSTOP) for a second in the middle
#               of the held download, three times; then ten times on two cores that six busy
#               processes share
#     tsan      every test in the ThreadSanitizer build (TSAN=1 TSAN_ALL=1 scripts/test.sh, long)
#   BUILD_DIR=DIR   the build whose tests run (default build/)
# Prints each condition's result and ends with a summary; exits 1 when any failed. Logs stay in
# $BUILD_DIR/conditions-logs/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"
jobs="$(nproc)"
while getopts "j:h" option; do
  case "$option" in
    j) jobs="$OPTARG" ;;
    *) sed -n '2,28p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ "$jobs" =~ ^[0-9]+$ ]] || { echo "conditions-test: not a whole number: $jobs" >&2; exit 2; }
conditions=("$@")
[ ${#conditions[@]} -eq 0 ] && conditions=(path locale homes display repeat download)
for condition in "${conditions[@]}"; do
  case "$condition" in
    path | locale | homes | display | repeat | download | tsan) ;;
    *) echo "conditions-test: no condition '$condition'" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "conditions-test: no build in $build (run scripts/build.sh first)" >&2
  exit 2
fi

logs="$build/conditions-logs"
rm -rf "$logs"
mkdir -p "$logs"
source "$here/scripts/private-display.sh"

servers=()
busy=()
scratch=()
cleanup() {
  local pid folder
  for pid in "${busy[@]}" "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for folder in "${scratch[@]}"; do chmod -R u+w "$folder" 2>/dev/null; rm -rf "$folder"; done
}
trap cleanup EXIT

# ctest in the build on a private X server of this script's own, with extra environment first.
#   run_ctest LOG [VAR=VALUE...] -- CTEST_ARGS...
run_ctest() {
  local log="$1" environment=()
  shift
  while [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  (
    cd "$build"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    env "${environment[@]}" ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
  ) >"$log" 2>&1
}

condition_path() {
  local root="$build/conditions/My Games ä"
  rm -rf "$build/conditions"
  mkdir -p "$root"
  scratch+=("$build/conditions")
  git -C "$here" clone --quiet --no-hardlinks "$here" "$root/velquist"
  (cd "$root/velquist" && JOBS="$jobs" bash scripts/test.sh) >"$logs/path.log" 2>&1
}

condition_locale() {
  local home tmp left
  if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "  (the de_DE.UTF-8 locale is not installed: scripts/setup.sh installs it)" >&2
    return 1
  fi
  home="$(mktemp -d "$build/conditions-home.XXXXXX")"
  tmp="$(mktemp -d "$build/conditions-tmp.XXXXXX")"
  scratch+=("$home" "$tmp")
  start_private_display 241 260
  servers+=("$xvfb_pid")
  local status=0
  run_ctest "$logs/locale.log" LANG=de_DE.UTF-8 LANGUAGE=de LC_ALL= TZ=Pacific/Chatham \
    HOME="$home" TMPDIR="$tmp" XDG_RUNTIME_DIR= -- || status=1
  kill "$xvfb_pid" 2>/dev/null || true
  for folder in "$home" "$tmp"; do
    left="$(find "$folder" -mindepth 1 | head -20)"
    if [ -n "$left" ]; then
      echo "  left behind in ${folder##*/}:" >&2
      echo "$left" | sed 's/^/    /' >&2
      status=1
    fi
  done
  return "$status"
}

# A TMPDIR past the 108 bytes of a Unix socket path, and a HOME nothing may write to (read-only
# in a mount namespace of its own, which takes root; without it HOME is only fresh).
condition_homes() {
  local home tmp status=0 readonly_home=()
  home="$(mktemp -d "$build/conditions-home.XXXXXX")"
  tmp="$(mktemp -d "$build/conditions-tmp.XXXXXX")"
  scratch+=("$home" "$tmp")
  tmp="$tmp/$(printf 'x%.0s' $(seq 1 120))"
  mkdir -p "$tmp"
  start_private_display 241 260
  servers+=("$xvfb_pid")
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    readonly_home=(unshare -m --propagation private sh -c
      'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && ! touch "$0/probe" 2>/dev/null && exec "$@"'
      "$home")
  else
    echo "  (not root: HOME is fresh, not read-only)" >&2
  fi
  (
    cd "$build"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    "${readonly_home[@]}" env HOME="$home" TMPDIR="$tmp" DISPLAY="$DISPLAY" \
      ctest --output-on-failure --timeout 600 -j "$jobs"
  ) >"$logs/homes.log" 2>&1 || status=1
  kill "$xvfb_pid" 2>/dev/null || true
  left="$(find "$home" "$tmp" -mindepth 1 | head -20)"
  if [ -n "$left" ]; then
    echo "  left behind:" >&2
    echo "$left" | sed 's/^/    /' >&2
    status=1
  fi
  return "$status"
}

condition_display() {
  start_private_display 241 260
  servers+=("$xvfb_pid")
  DISPLAY="$DISPLAY" openbox >"$logs/openbox.log" 2>&1 &
  servers+=("$!")
  sleep 1
  local status=0
  # The default: a private server although DISPLAY names a managed one.
  (cd "$here" && DISPLAY="$DISPLAY" JOBS="$jobs" bash scripts/test.sh) \
    >"$logs/display-private.log" 2>&1 || status=1
  # The window tests on the managed display.
  (cd "$here" && DISPLAY="$DISPLAY" VELQUIST_TEST_DISPLAY=current JOBS="$jobs" \
    bash scripts/test.sh -R 'game\.win32_extra_aspect') >"$logs/display-current.log" 2>&1 ||
    status=1
  return "$status"
}

condition_repeat() {
  local status=0 name
  start_private_display 241 260
  servers+=("$xvfb_pid")
  run_ctest "$logs/repeat.log" DISPLAY="$DISPLAY" -- \
    -R '^game\.(storage_|example_game)' --repeat until-fail:3 || status=1
  for name in storage_first_run storage_second_run example_game example_game.sound; do
    run_ctest "$logs/repeat-$name.log" DISPLAY="$DISPLAY" -- \
      -R "^game\\.${name//./\\.}\$" --repeat until-fail:3 || status=1
  done
  return "$status"
}

# Stops the game for a second the moment its held download's partial file appears (a loaded
# machine stalling a frame); fails when the game never got that far.
stop_mid_download() {
  python3 - "$build" <<'PYTHON'
import os, signal, subprocess, sys, time
build = sys.argv[1]
partial = os.path.join(build, "tests/games/download_files-writable/downloads/collected.bin.tmp")
pattern = "^" + os.path.join(build, "velquist") + " .*download_files-writable"
deadline = time.monotonic() + 120
pid = None
while time.monotonic() < deadline:
    if pid is None:
        found = subprocess.run(["pgrep", "-f", "--", pattern], capture_output=True, text=True)
        pid = int(found.stdout.split()[0]) if found.stdout.split() else None
        time.sleep(0.005)
        continue
    if os.path.exists(partial):
        os.kill(pid, signal.SIGSTOP)
        time.sleep(1)
        os.kill(pid, signal.SIGCONT)
        print("stopped the game for 1 s with the partial file there")
        sys.exit(0)
    time.sleep(0.0005)
sys.exit(1)
PYTHON
}

condition_download() {
  local status=0 round stopper
  start_private_display 241 260
  servers+=("$xvfb_pid")
  for round in 1 2 3; do
    stop_mid_download >"$logs/download-stopper-$round.log" 2>&1 &
    stopper=$!
    run_ctest "$logs/download-stopped-$round.log" DISPLAY="$DISPLAY" -- \
      -R '^game\.download_files$' || status=1
    wait "$stopper" || { echo "  round $round: the partial file never appeared" >&2; status=1; }
  done
  if taskset -c 0,1 true 2>/dev/null; then
    for _ in 1 2 3 4 5 6; do
      taskset -c 0,1 sh -c 'while :; do :; done' &
      busy+=("$!")
    done
    for round in $(seq 1 10); do
      (cd "$build" && DISPLAY="$DISPLAY" taskset -c 0,1 ctest --output-on-failure \
        -R '^game\.download_files$') >"$logs/download-loaded-$round.log" 2>&1 || status=1
    done
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    busy=()
  fi
  return "$status"
}

condition_tsan() {
  (cd "$here" && TSAN=1 TSAN_ALL=1 JOBS="$jobs" bash scripts/test.sh) >"$logs/tsan.log" 2>&1
}

failed=()
for condition in "${conditions[@]}"; do
  started=$SECONDS
  if "condition_$condition"; then
    echo "$condition: passed ($((SECONDS - started)) s)"
  else
    echo "$condition: FAILED ($((SECONDS - started)) s; logs in $logs/$condition*.log)"
    failed+=("$condition")
  fi
done
echo "${#conditions[@]} conditions: $((${#conditions[@]} - ${#failed[@]})) passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
