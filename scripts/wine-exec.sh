#!/usr/bin/env bash
# CTest's emulator: runs one Windows executable under Wine, in the test
# run's Wine session, with a time limit (WINE_TIMEOUT seconds, default 15),
# so that a hung test fails instead of stalling the run. Wine's exit status
# is the program's exit code (-1 arrives as 255); the time limit gives 124.
# Listing a GoogleTest executable's tests needs no display: CTest does that
# before its first test, so before the session starts.
#   wine-exec.sh EXE [ARGS...]
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
case " $* " in
  *" --gtest_list_tests "*) prefix_prepare ;;
  *) session_join || exit 1 ;;
esac
WINE_TIMEOUT=${WINE_TIMEOUT:-15} wine_run "$@"
