#!/usr/bin/env bash
# The one command that sets up a fresh Debian 12 machine, builds everything and runs all tests.
#   scripts/test.sh                 set-up, build, every test
#   scripts/test.sh -L unit         extra arguments go to ctest (here: only the unit tests)
#   SANITIZE=1 scripts/test.sh      the same under ASan + UBSan
#   VELQUIST_TEST_DISPLAY=current scripts/test.sh
#                                   the windowed tests on the display in DISPLAY (default: a
#                                   private Xvfb, also in a desktop session)
#   TSAN=1 scripts/test.sh          the thread-heavy tests under ThreadSanitizer (the games
#                                   labelled threads and the units named below); extra arguments
#                                   replace that choice
#   TSAN=1 TSAN_ALL=1 scripts/test.sh   every test under ThreadSanitizer (long)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
bash scripts/build.sh

build="${BUILD_DIR:-build}"
[ "${SANITIZE:-0}" = 1 ] && build="${BUILD_DIR:-build-sanitize}"
if [ "${TSAN:-0}" = 1 ]; then
  build="${BUILD_DIR:-build-tsan}"
  # The thread-heavy tests: the games labelled threads (tests/games/CMakeLists.txt) and the units
  # of the main-thread queue, director, task pool, HTTP, fed downloads, the hot update's finish
  # thread, WebSocket, sound output and location.
  units='MainThreadTest|DirectorTest|AsyncTaskPoolTest|HttpClientTest|DownloaderFeedTest|NetworkTest'
  units="$units|BackgroundFinishTest"
  units="$units|AudioDeviceTest"
  units="$units|LocationService|GeoClueSource"
  games='scheduler_swap_handoffs|win32_extra_location|remote_images|save_callback_timing|textures'
  games="$games|textures\\.in_flight_(restart|exit|premultiply)"
  games="$games|xhr_get|download_files|ws_echo|audio_engine|audio_files|voice_record_play"
  games="$games|untrusted_file_kinds|refused_sounds|saves_killed|download_instances\\.2|xhr_handler_calls"
  games="$games|hot_update_frame_rate|hot_update_slices|hot_update_restart|hot_update_exit\\.(terminated|next)"
  [ $# -eq 0 ] && [ "${TSAN_ALL:-0}" != 1 ] && set -- -R "^(($units)\\.|game\\.($games)\$)"
  # Every executable reads tests/tsan.supp (cmake/TsanOptions.cpp): reports wholly inside the
  # libraries we do not build are suppressed; any other fails its test (the runtime's exit status
  # 66, or the game's stderr).
fi

# Windowed tests run on an X server of their own, even in a desktop session
# (VELQUIST_TEST_DISPLAY=current: on the display in DISPLAY; see scripts/private-display.sh).
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
source "$here/scripts/private-display.sh"
test_display 90 140

# The sanitizer build's accepted leaks (each explained in the file).
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cd "$build"
# --timeout: the limit of any test that names none of its own (the build gives every test of
# ours one); a hang then fails with the test's name instead of stalling the run.
ctest --output-on-failure --timeout 600 -j "${JOBS:-$(nproc)}" "$@"
