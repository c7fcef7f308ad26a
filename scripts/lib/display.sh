# shellcheck shell=bash
# Sourced: a private X display. Windows facts (sizes, positions, pixels)
# come from the judge inside Windows, never from X: X sees Wine's windows
# differently from one Wine version to the next.
#
#   display_start SCREEN [Xvfb options...]
#                         a private Xvfb of SCREEN (WxHxD) on a free display
#                         number; exports DISPLAY, sets display_pid
#   display_stop          stops it

display_pid=

display_start() {
  local screen=$1 fifo number
  shift
  # -displayfd picks a free display number and writes it once it is ready.
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$fifo" >/dev/null 2>&1 &
  display_pid=$!
  if ! read -r -t 20 number <"$fifo"; then
    rm -f "$fifo"
    echo "display_start: Xvfb -screen 0 $screen did not start within 20 s" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=:$number
}

display_stop() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=
  fi
  return 0
}
