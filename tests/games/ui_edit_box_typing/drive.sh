#!/usr/bin/env bash
# Types into the game's edit box through the X server (XTest): a click inside the box at (200,
# 320) of the window, then, with the pointer still over it, the keys "a", "b", BackSpace, "c"
# and Return. The pointer ends far from where windows open, so later games get no input from it.
set -euo pipefail
trap 'xdotool mousemove 1279 1023' EXIT
# The shared X server may refuse a connection for a moment while other games come and go: wait
# until it takes one.
for _ in $(seq 1 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$GAME_PID" | head -n 1)
sleep 0.3
xdotool mousemove --window "$window" 190 310
sleep 0.2
xdotool mousemove --window "$window" 200 320
sleep 0.2
xdotool click 1
sleep 0.3
xdotool windowfocus --sync "$window" || true
for key in a b BackSpace c Return; do
  xdotool key --clearmodifiers "$key"
  sleep 0.15
done
