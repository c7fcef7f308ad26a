#!/usr/bin/env bash
# CTest's emulator: runs one Windows executable under Wine, in the test
# run's Wine session, with a time limit (WINE_TIMEOUT seconds, default 15),
# so that a hung test fails instead of stalling the run. Wine's exit status
# is the program's exit code (-1 arrives as 255); the time limit gives 124.
# Listing a GoogleTest executable's tests, or the judge's cases (--list),
# needs no display: CTest does that as it reads the tests, before the
# session starts.
#   wine-exec.sh EXE [ARGS...]
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
export WINE_TIMEOUT=${WINE_TIMEOUT:-15}
case " $* " in
  *" --gtest_list_tests "* | *" --list "*)
    prefix_prepare
    # Without a display Wine's graphics drivers complain on stderr (Wine 10:
    # "XDG_RUNTIME_DIR is invalid"); the listing itself is on stdout, and a
    # failed one shows in its exit status.
    wine_run "$@" 2>/dev/null
    ;;
  *)
    session_join || exit 1
    wine_run "$@"
    ;;
esac
