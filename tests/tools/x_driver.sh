# What the X drivers of the game tests (tests/games/*/drive.sh) share; they source this file.
# Each moves the pointer and types through the X server (XTest) over the window of the game
# process $GAME_PID.

# The pointer ends far from where windows open, so later games get no input from it.
trap 'xdotool mousemove 1279 1023' EXIT

# The shared X server may refuse a connection for a moment while other games come and go: the
# first request waits until it takes one (30 s is a guard).
wait_for_x() {
  for _ in $(seq 1 300); do
    xdotool getmouselocation >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the X server took no connection in 30 s" >&2
  return 1
}

# Prints the game's window once it is shown.
game_window() {
  wait_for_x || return 1
  timeout 30 xdotool search --sync --onlyvisible --pid "$GAME_PID" | head -n 1
}
