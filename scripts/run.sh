#!/usr/bin/env bash
# make run: runs the program under Wine.
#
# With a DISPLAY: on that display, until the window is closed or Escape is
# pressed; ends with the program's exit code.
# Without one: in a Wine session on a private display, where the judge
# (quenzibar-tests.exe, JUDGE) starts it, shows its window for RUN_SECONDS
# (default 6), saves a picture of the window to SCREENSHOT (default
# build/screenshot.png), presses Escape and checks its exit code; ends with
# 0 when all of that went as it should, 1 otherwise. Either way on the
# Direct3D runtime RUNTIME (gl, vulkan or dxvk; default gl).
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

program_show "$exe" Quenzibar "$seconds" "$screenshot"
program_said
if [ "$program_status" -ne 0 ]; then
  echo "make run: expected the window shown for $seconds s, its picture, and exit code 0 after Escape; the judge ended with $program_status (its lines above)" >&2
  exit 1
fi
echo "Screenshot: $screenshot"
echo "quenzibar exited with 0"
