# Sourced by the test scripts: start_private_display FIRST LAST starts a private Xvfb on the
# first free display number in FIRST..LAST and exports DISPLAY; xvfb_pid names the server (empty
# when none could be started). The caller stops it.
start_private_display() {
  local n owned
  xvfb_pid=""
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    # -noreset: by default the server resets whenever its last client leaves, and a window
    # that a parallel test opens during that reset finds no display.
    Xvfb ":$n" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    # The display is ours only once its lock names our server: another run that took the same
    # number a moment earlier keeps it, and ours exits.
    owned=0
    for _ in $(seq 1 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X${n}-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
        owned=1
        break
      fi
      sleep 0.1
    done
    if [ "$owned" = 1 ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
}
