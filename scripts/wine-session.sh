#!/usr/bin/env bash
# Runs a command inside one Wine session: a private Xvfb display with GLX, a
# prepared Wine prefix with a desktop of the display's size, and a
# persistent wineserver, all stopped (and the prefix's settings put back)
# afterwards.
#
#   scripts/wine-session.sh [--screen WxHxD] -- command [args...]
#
# The command sees DISPLAY, WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES.
# WINEPREFIX may be set by the caller; it defaults to build/wineprefix.
set -euo pipefail

screen=1280x1024x24
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] -- command..." >&2; exit 2; }

# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/lib/wine.sh"
trap session_stop EXIT
trap 'exit 130' INT TERM
session_start "$screen" +extension GLX

status=0
"$@" || status=$?
exit $status
