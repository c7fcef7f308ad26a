#!/usr/bin/env bash
# make run: runs the program under Wine.
#
# With a DISPLAY: on that display, until the window is closed or Escape is
# pressed; ends with the program's exit code.
# Without one: in a Wine session on a private display for RUN_SECONDS
# (default 5), saves a screenshot of the window to SCREENSHOT (default
# build/screenshot.png), presses Escape and ends with the program's exit
# code. WINPROBE names the build's winprobe.exe. Either way on the Direct3D
# runtime RUNTIME (gl, vulkan or dxvk; default gl).
#   run.sh path/to/quenzibar.exe
set -euo pipefail

exe=$(realpath "${1:?usage: run.sh path/to/quenzibar.exe}")
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
# shellcheck source=scripts/lib/program.sh
source "$(dirname "$0")/lib/program.sh"

if [ -n "${DISPLAY:-}" ]; then
  # A prefix without a Wine-drawn desktop, so the window is an ordinary one.
  export WINEPREFIX=$project_root/build/wineprefix-run
  prefix_prepare
  runtime_prepare "${RUNTIME:-gl}" "$exe"
  status=0
  env "${runtime_env[@]}" wine "$runtime_exe" || status=$?
  echo "quenzibar exited with $status"
  exit $status
fi

seconds=${RUN_SECONDS:-6}
screenshot=$(realpath -m "${SCREENSHOT:-$project_root/build/screenshot.png}")
mkdir -p "$(dirname "$screenshot")"
trap 'program_stop; session_stop; rm -f "$program_log"' EXIT
trap 'exit 130' INT TERM
session_start 1280x1024x24 +extension GLX

WINE_TIMEOUT=$((seconds + 60)) program_start "$exe"
if program_window Quenzibar; then
  sleep "$seconds"
  # The window's frame as it stands on the screen, caption included.
  read -r x y w h <<<"${window[frame]}"
  screenshot "$screenshot" "$x" "$y" "$w" "$h"
  echo "Screenshot: $screenshot (${w}x$h window at $x,$y)"
  press Escape
  program_exit
else
  program_exit 30
  [ "$program_status" -ne 0 ] || program_status=1
fi
echo "quenzibar exited with $program_status"
exit "$program_status"
