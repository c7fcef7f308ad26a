#!/usr/bin/env bash
# Runs one Windows executable under Wine with a time limit (WINE_TIMEOUT
# seconds, default 60), so that a hung program fails its test instead of
# stalling the run: CTest's emulator. Wine's exit status is the program's
# exit code (-1 arrives as 255); the time limit gives 124.
#   wine-exec.sh EXE [ARGS...]
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
wine_run "$@"
