#!/usr/bin/env bash
# A stress of Wine's desktop, for measuring, not part of make test. Wine
# closes its desktop about 1 s (Wine 8) after the last program on it ends,
# and starts it again for the next one; a program that starts with a new
# desktop may find no display adapter and end at once with -1 (wined3d:
# "Failed to initialise output"). This starts the program again and again,
# each time a delay after the previous one ended, sweeping the delay across
# that moment, and counts the starts that did not end with 0 after Escape.
#
#   stress-desktop.sh [--keeper on|off] [--rounds N] [--delays FROM:STEP:TO] EXE
#
# --keeper off runs the session without the idle program that keeps the
# desktop (scripts/lib/wine.sh); on, the default, with it, as the tests do.
# Each round sweeps the delay, in seconds, from FROM to TO in steps of STEP;
# the default, 0.5:0.025:2.0 (61 starts), spans the moment on Wine 8, where
# the desktop's process ends 0.93 to 1.0 s after the program's. JUDGE
# names quenzibar-tests.exe, which starts the program, waits for its window
# and presses Escape. Prints each failed start, the failures per delay, and
# how often the desktop was a new one: its process, just after the
# program's end, not the one that the previous start saw.
set -euo pipefail

keeper=on rounds=3 sweep=0.5:0.025:2.0
while [ $# -gt 1 ]; do
  case "$1" in
    --keeper) keeper=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --delays) sweep=$2; shift 2 ;;
    *) break ;;
  esac
done
exe=$(realpath "${1:?usage: stress-desktop.sh [--keeper on|off] [--rounds N] [--delays FROM:STEP:TO] EXE}")
case $keeper in
  on | off) ;;
  *) echo "--keeper takes on or off, not '$keeper'" >&2; exit 2 ;;
esac
IFS=: read -r from step to <<<"$sweep"
delays=$(LC_ALL=C seq -f %.3f "$from" "$step" "$to" 2>/dev/null || true)
if [ -z "$delays" ]; then
  echo "--delays takes FROM:STEP:TO in seconds, such as 0.5:0.025:2.0, not '$sweep'" >&2
  exit 2
fi

# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
# shellcheck source=scripts/lib/program.sh
source "$(dirname "$0")/lib/program.sh"
trap 'program_stop; session_stop; rm -f "$program_log"' EXIT
trap 'exit 130' INT TERM
if [ "$keeper" = off ]; then
  session_keeper=false
fi
session_start 1280x1024x24 +extension GLX

declare -A failed_at=()
starts=0 failures=0 new_desktops=0 desktop='' started=$SECONDS
echo "stress-desktop: $rounds rounds of $(wc -w <<<"$delays") starts, keeper $keeper, $(wine --version)"
for round in $(seq "$rounds"); do
  for delay in $delays; do
    sleep "$delay"
    starts=$((starts + 1))
    # wined3d's errors say why a start failed.
    WINEDEBUG=-all,err+d3d program_show "$exe" Quenzibar 0
    seen=$(session_pid "$desktop_pattern")
    if [ -n "$desktop" ] && [ -n "$seen" ] && [ "$seen" != "$desktop" ]; then
      new_desktops=$((new_desktops + 1))
    fi
    desktop=${seen:-$desktop}
    if [ "$program_status" -ne 0 ]; then
      failures=$((failures + 1))
      failed_at[$delay]=$((${failed_at[$delay]:-0} + 1))
      echo "round $round, delay $delay s: the judge ended with $program_status;" \
        "$(tr -d '\r' <"$program_log" | grep -m 1 ':err:' || echo 'no error from wined3d')"
    fi
  done
done

echo "stress-desktop: keeper $keeper: $failures failed of $starts starts in $((SECONDS - started)) s;" \
  "a new desktop at $new_desktops of the starts"
for delay in $delays; do
  [ -z "${failed_at[$delay]:-}" ] || echo "  delay $delay s: ${failed_at[$delay]} of $rounds failed"
done
