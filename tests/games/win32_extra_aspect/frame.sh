#!/usr/bin/env bash
# Tells the game the frame its window has (what a window manager drew around it, in
# _NET_FRAME_EXTENTS; none without a window manager) and the screen's height: the JSON
# {"left", "right", "top", "bottom", "screenHeight"} in frame.json of the game's writable folder,
# written whole (a rename), once the window is shown and framed.
set -euo pipefail
writable=$(tr '\0' '\n' <"/proc/$GAME_PID/cmdline" | sed -n '/^--writable-path$/{n;p;q}')
[ -n "$writable" ] || { echo "the game was given no --writable-path" >&2; exit 1; }

# The shared X server may refuse a connection for a moment while other games come and go: the
# first request waits until it takes one (30 s is a guard).
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && break
  sleep 0.1
done
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$GAME_PID" | head -n 1)
[ -n "$window" ] || { echo "no window of process $GAME_PID was shown" >&2; exit 1; }

left=0 right=0 top=0 bottom=0
# A window manager names its check window on the root window; the frame is known once it has
# set the extents on ours (30 s is a guard).
if xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; then
  framed=0
  for _ in $(seq 1 300); do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
    if [[ "$extents" =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]]; then
      left=${BASH_REMATCH[1]} right=${BASH_REMATCH[2]}
      top=${BASH_REMATCH[3]} bottom=${BASH_REMATCH[4]}
      framed=1
      break
    fi
    sleep 0.1
  done
  [ "$framed" = 1 ] || { echo "the window manager set no frame extents in 30 s" >&2; exit 1; }
fi
height=$(xwininfo -root | sed -n 's/^ *Height: *\([0-9]*\)$/\1/p')
printf '{"left": %d, "right": %d, "top": %d, "bottom": %d, "screenHeight": %d}\n' \
  "$left" "$right" "$top" "$bottom" "$height" >"$writable/frame.json.part"
mv "$writable/frame.json.part" "$writable/frame.json"
