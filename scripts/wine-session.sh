#!/usr/bin/env bash
# One Wine session: a private Xvfb display with GLX, a prepared Wine prefix
# with a desktop of the display's size, and a persistent wineserver; stopped
# (and the prefix's settings put back) at its end.
#
#   scripts/wine-session.sh start   starts the session for WINEPREFIX and
#                                   leaves it running, unless one runs
#                                   already (CTest's fixture, before the
#                                   first test)
#   scripts/wine-session.sh stop    stops the session that start started
#                                   (CTest's fixture, after the last test)
#   scripts/wine-session.sh [--screen WxHxD] -- COMMAND [ARGS...]
#                                   runs COMMAND in a session of its own
#
# Commands run in a session find it through session_join (scripts/lib/
# wine.sh), or see DISPLAY, WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES.
# WINEPREFIX may be set by the caller; it defaults to build/wineprefix.
set -euo pipefail

screen=1280x1024x24
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"

case "${1:-}" in
  start)
    if session_load; then
      if session_alive; then
        echo "the Wine session for $WINEPREFIX runs already, on $DISPLAY"
        exit 0
      fi
      # A session whose display is gone: put back what it changed first.
      echo "stopping a session for $WINEPREFIX that ended without being stopped"
      session_stop
    fi
    # Half a session is no use to anyone: stop what did start.
    session_start "$screen" +extension GLX || { session_stop; exit 1; }
    session_save start
    echo "Wine session for $WINEPREFIX started on $DISPLAY"
    exit 0
    ;;
  stop)
    if session_load && [ "$session_owner" = start ]; then
      session_stop
      echo "Wine session for $WINEPREFIX stopped"
    fi
    exit 0
    ;;
esac

while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 start | stop | [--screen WxHxD] -- command..." >&2; exit 2; }

trap session_stop EXIT
trap 'exit 130' INT TERM
session_start "$screen" +extension GLX
session_save command
status=0
"$@" || status=$?
exit $status
