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
      # The socket file appears a moment before the server listens on it: the first test's
      # window must not come in between.
      for _ in $(seq 1 100); do
        xprop -display ":$n" -root >/dev/null 2>&1 && break
        sleep 0.1
      done
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
}

# Sourced likewise: test_display FIRST LAST sets up the display the tests run on. By default a
# private Xvfb (start_private_display FIRST LAST), also when DISPLAY names one already: the
# tests then never open windows on the user's screen, and every run meets the same server (no
# window manager, a 1280x1024 screen). VELQUIST_TEST_DISPLAY=current runs them on the display in
# DISPLAY instead. Returns 1, with a line, when neither is to be had.
test_display() {
  case "${VELQUIST_TEST_DISPLAY:-private}" in
    private)
      start_private_display "$1" "$2"
      if [ -z "$xvfb_pid" ]; then
        echo "no private X server could start on a display of :$1 to :$2" >&2
        return 1
      fi
      ;;
    current)
      xvfb_pid=""
      if [ -z "${DISPLAY:-}" ]; then
        echo "VELQUIST_TEST_DISPLAY=current, but DISPLAY names no display" >&2
        return 1
      fi
      ;;
    *)
      echo "VELQUIST_TEST_DISPLAY is private (the default) or current, not '$VELQUIST_TEST_DISPLAY'" >&2
      return 1
      ;;
  esac
}
