#!/usr/bin/env bash
# Moves and clicks the X server's pointer over the game's window (the one of process $GAME_PID)
# through XTest: a press at (100, 200) of the window, a drag to (150, 260) and the release. The
# pointer ends far from where windows open, so later games get no input from it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/x_driver.sh"
window=$(game_window)
# Two moves: a pointer already standing at the target would make no motion event.
sleep 0.3
xdotool mousemove --window "$window" 90 190
sleep 0.2
xdotool mousemove --window "$window" 100 200
sleep 0.2
xdotool mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 150 260
sleep 0.2
xdotool mouseup 1
