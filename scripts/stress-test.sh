#!/usr/bin/env bash
# Runs the tests again and again on a few cores that busy processes keep loaded, to show that
# the suite passes every time on a loaded machine (run after a build).
#   scripts/stress-test.sh [-n RUNS] [-c CORES] [-j JOBS] [-b BUSY] [-t SECONDS] [-- CTEST_ARGS...]
#     -n RUNS     how many runs (default 10)
#     -c CORES    the cores, as taskset takes them (default 0-3); the tests and the busy
#                 processes run on these only
#     -j JOBS     ctest's parallel tests (default: one per core)
#     -b BUSY     how many busy processes load the cores meanwhile (default: one per core)
#     -t SECONDS  the time limit of one run (default 3600); a run past it fails
#     CTEST_ARGS  a selection, such as -R 'game\.render_texture' or -L unit (default: every test)
#   BUILD_DIR=build-sanitize scripts/stress-test.sh    the sanitizer build (default build/)
# Prints each run's failures and ends with a summary: failed runs and the failures of each test;
# its exit status is 1 when any run failed. Logs stay in $BUILD_DIR/stress-logs/. Windowed tests
# run on a private Xvfb started here (VELQUIST_TEST_DISPLAY=current: on the display in DISPLAY).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"

runs=10
cores=0-3
jobs=""
busy=""
run_limit=3600
while getopts "n:c:j:b:t:h" option; do
  case "$option" in
    n) runs="$OPTARG" ;;
    c) cores="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    b) busy="$OPTARG" ;;
    t) run_limit="$OPTARG" ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift

for number in "$runs" "$run_limit" ${jobs:+"$jobs"} ${busy:+"$busy"}; do
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "stress-test: not a whole number: $number" >&2; exit 2; }
done
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress-test: no build in $build (run scripts/build.sh first)" >&2
  exit 2
fi

# How many cores the list names ("0-3", "0,2,4-5").
core_count=0
IFS=, read -ra parts <<<"$cores"
for part in "${parts[@]}"; do
  if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]] && ((BASH_REMATCH[2] >= BASH_REMATCH[1])); then
    core_count=$((core_count + BASH_REMATCH[2] - BASH_REMATCH[1] + 1))
  elif [[ "$part" =~ ^[0-9]+$ ]]; then
    core_count=$((core_count + 1))
  else
    echo "stress-test: not a core list: $cores" >&2
    exit 2
  fi
done
taskset -c "$cores" true || { echo "stress-test: cannot run on cores $cores" >&2; exit 2; }
jobs="${jobs:-$core_count}"
busy="${busy:-$core_count}"

busy_pids=()
xvfb_pid=""
run_pid=""
cleanup() {
  # The running ctest (through its timeout, which passes the signal on), then the load.
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The tests' X server, as scripts/test.sh chooses it.
source "$here/scripts/private-display.sh"
test_display 141 190
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The load: busy loops on the same cores, for as long as the runs last.
for ((i = 0; i < busy; i++)); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy_pids+=("$!")
done

logs="$build/stress-logs"
mkdir -p "$logs"
echo "stress-test: $runs run(s) of ctest -j $jobs ${*:-(every test)} on cores $cores with $busy busy process(es); logs in $logs"
declare -A failures_of
failed_runs=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  status=0
  # In the background, so that an interrupt is handled at once rather than after the run.
  (cd "$build" && exec taskset -c "$cores" timeout "$run_limit" \
     ctest --output-on-failure --timeout 600 -j "$jobs" "$@") >"$log" 2>&1 &
  run_pid=$!
  wait "$run_pid" || status=$?
  run_pid=""
  seconds=$(($(date +%s) - start))
  summary="$(grep -E '^[0-9]+% tests passed' "$log" || true)"
  # ctest's list of failures: "  12 - game.name (Failed)" lines after "The following tests FAILED:".
  failed="$(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]\+ - \([^ ]*\) .*/\1/p')"
  if [ "$status" = 0 ]; then
    echo "run $run: passed in ${seconds} s (${summary:-no summary})"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  if [ "$status" = 124 ]; then
    echo "run $run: FAILED: past its limit of $run_limit s"
  else
    echo "run $run: FAILED in ${seconds} s (${summary:-no summary}; log $log)"
  fi
  for name in $failed; do
    echo "    $name"
    failures_of[$name]=$((${failures_of[$name]:-0} + 1))
  done
done

echo "stress-test: $((runs - failed_runs)) of $runs run(s) passed on cores $cores loaded by $busy busy process(es)"
for name in "${!failures_of[@]}"; do
  echo "    $name failed in ${failures_of[$name]} run(s)"
done
[ "$failed_runs" = 0 ]
