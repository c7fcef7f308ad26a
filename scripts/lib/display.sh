# shellcheck shell=bash
# Sourced: a private X display, what a user does on it, and its pixels.
# Windows facts (sizes, positions) come from winprobe, never from X: X sees
# Wine's windows differently from one Wine version to the next.
#
#   display_start SCREEN [Xvfb options...]
#                         a private Xvfb of SCREEN (WxHxD) on a free display
#                         number; exports DISPLAY, sets display_pid
#   display_stop          stops it
#   press KEY...          types keys as the keyboard would (XTEST), into the
#                         window that has the focus
#   screenshot FILE X Y W H
#                         saves that rectangle of the screen as an image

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

press() {
  xdotool key "$@"
}

screenshot() {
  import -window root -crop "$4x$5+$2+$3" +repage "$1"
}
