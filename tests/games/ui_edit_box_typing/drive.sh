#!/usr/bin/env bash
# Types into the game's edit box through the X server (XTest): a click inside the box at (200,
# 320) of the window, then, with the pointer still over it, the keys "a", "b", BackSpace, "c"
# and Return. The pointer ends far from where windows open, so later games get no input from it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/x_driver.sh"
window=$(game_window)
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
