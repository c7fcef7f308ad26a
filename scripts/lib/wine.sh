# shellcheck shell=bash
# Sourced: Wine's environment, the prefix, its registry, and a Wine session
# (a private display, a prepared prefix and one persistent wineserver).
#
#   wine_run ARGS...          wine ARGS under the time limit WINE_TIMEOUT
#                             (seconds, default 60); says so when it hits it
#   prefix_prepare            creates $WINEPREFIX once and keeps it usable
#   reg_set KEY NAME VALUE [TYPE]
#                             sets a value (REG_SZ unless TYPE says otherwise)
#                             for now, remembering the old one
#   reg_restore               puts back every value reg_set changed, newest first
#   session_start SCREEN [Xvfb options...]
#                             starts a display of SCREEN (WxHxD), gives the
#                             prefix a Wine-drawn desktop of the same size,
#                             and starts the wineserver and Wine's services
#                             (session_keeper=false before it: without the
#                             idle program that keeps Wine's desktop)
#   session_stop              undoes session_start, registry included
#   session_join              takes up the session that a command of its own
#                             started for WINEPREFIX (scripts/wine-session.sh,
#                             as CTest's fixture does): exports its DISPLAY;
#                             fails, saying how to get one, if there is none
#   session_pid PATTERN       the Unix pid of the prefix's process whose
#                             command line matches PATTERN (pgrep -f), if one
#                             runs; desktop_pattern finds Wine's desktop
#   session_processes         how long the desktop and the wineserver have
#                             run, on one line: a desktop much younger than
#                             the wineserver is not the session's first one
#
# A session is recorded in $WINEPREFIX.session while it lasts, so that the
# commands run in it find it, and a later command can stop it.
#
# WINEPREFIX defaults to build/wineprefix of the project.

lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/display.sh
source "$lib_dir/display.sh"

project_root=$(cd "$lib_dir/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$project_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine_run() {
  local limit=${WINE_TIMEOUT:-60} status=0
  timeout --kill-after=5 "$limit" wine "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "wine_run: $1 did not end within $limit s (WINE_TIMEOUT); stopped it" >&2
  fi
  return "$status"
}

# A value's type and data, "REG_SZ DATA", from what `wine reg` shows:
# "    NAME    REG_SZ    DATA".
reg_get() {
  timeout 60 wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name && $2 ~ /^REG_/ { type = $2; sub(/^ *[^ ]+ +[^ ]+ +/, "");
      print type " " $0; found = 1 } END { exit !found }'
}

# reg add|delete KEY NAME [reg's own options...]: one value, or says why not.
reg() {
  local verb=$1 key=$2 name=$3
  shift 3
  timeout 60 wine reg "$verb" "$key" /v "$name" "$@" /f >/dev/null 2>&1 ||
    { echo "wine reg $verb $key\\$name failed" >&2; return 1; }
}

reg_undo=()
session_keeper=true

reg_set() {
  local key=$1 name=$2 value=$3 type=${4:-REG_SZ} old
  if old=$(reg_get "$key" "$name"); then
    reg_undo+=("add|$key|$name|${old%% *}|${old#* }")
  else
    reg_undo+=("delete|$key|$name||")
  fi
  reg add "$key" "$name" /t "$type" /d "$value"
}

reg_restore() {
  local i action key name type value
  for ((i = ${#reg_undo[@]} - 1; i >= 0; i--)); do
    IFS='|' read -r action key name type value <<<"${reg_undo[i]}"
    if [ "$action" = add ]; then
      reg add "$key" "$name" /t "$type" /d "$value" || true
    else
      reg delete "$key" "$name" || true
    fi
  done
  reg_undo=()
}

prefix_prepare() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX (once; takes about 20 s)..." >&2
    mkdir -p "$WINEPREFIX"
    timeout 180 wineboot -i >/dev/null 2>&1
    # A crash must end the process, never leave a dialog waiting on the
    # display: a setting of the prefix for good, not of one session.
    reg add 'HKCU\Software\Wine\WineDbg' ShowCrashDialog /t REG_DWORD /d 0
    # The wineserver writes the registry, the files that tell a prefix is
    # ready, only when it ends.
    wineserver -w
  fi
  # Debian's Wine does not find its own Marlett font, which draws the caption
  # buttons (the close box shows an "r" without it): give the prefix a copy.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
  fi
}

# session_save OWNER: records the running session, for session_join and
# session_stop in other processes. OWNER says which command may stop it.
session_save() {
  {
    echo "owner=$1"
    echo "display=$DISPLAY"
    echo "display_pid=$display_pid"
    local undo
    for undo in "${reg_undo[@]}"; do
      echo "undo=$undo"
    done
  } >"$WINEPREFIX.session"
}

# session_load: reads the record into session_owner, DISPLAY, display_pid
# and reg_undo; fails when there is none.
# shellcheck disable=SC2034 # session_owner is the callers'
session_load() {
  [ -f "$WINEPREFIX.session" ] || return 1
  local line
  session_owner='' reg_undo=()
  while IFS= read -r line; do
    case $line in
      owner=*) session_owner=${line#owner=} ;;
      display=*) export DISPLAY=${line#display=} ;;
      display_pid=*) display_pid=${line#display_pid=} ;;
      undo=*) reg_undo+=("${line#undo=}") ;;
    esac
  done <"$WINEPREFIX.session"
}

# session_alive: the recorded session's display still runs.
session_alive() {
  [ -n "$display_pid" ] && kill -0 "$display_pid" 2>/dev/null
}

session_join() {
  if ! session_load || ! session_alive; then
    echo "no Wine session for $WINEPREFIX: run the tests with ctest --preset NAME or make test," \
      "which start one (or inside scripts/wine-session.sh -- COMMAND)" >&2
    return 1
  fi
  # What the session set is the session's to put back, not the joiner's.
  reg_undo=()
}

desktop_pattern='explorer\.exe /desktop'

session_pid() {
  local pid
  for pid in $(pgrep -f "$1"); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}

# "NAME, process P, up S s" or "NAME, not running", for the first process
# whose command line matches PATTERN.
process_age() {
  local pid
  pid=$(session_pid "$2")
  if [ -n "$pid" ]; then
    echo "$1, process $pid, up $(ps -o etimes= -p "$pid" | tr -d ' ') s"
  else
    echo "$1, not running"
  fi
}

session_processes() {
  echo "Wine's $(process_age desktop "$desktop_pattern"); $(process_age wineserver '(^|/)wineserver')"
}

session_stop() {
  reg_restore
  # Ends every Windows process of the session, the desktop's keeper too.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  display_stop
  rm -f "$WINEPREFIX.session"
}

session_start() {
  local screen=$1
  shift
  display_start "$screen" "$@" || return 1
  prefix_prepare
  # A Wine-drawn desktop as large as the display, so that Windows' screen
  # coordinates are the display's: windows get a real caption and close box
  # without a window manager, and Wine need not wait for one when a window
  # is unmapped. The desktop reads its size when it starts, so the
  # wineserver that wrote it is stopped before the session's own starts.
  reg_set 'HKCU\Software\Wine\Explorer' Desktop Default
  reg_set 'HKCU\Software\Wine\Explorer\Desktops' Default "${screen%x*}"
  # Windows' default DPI, whatever a case stopped half-way may have left in
  # the prefix: the DPI cases set their own on top of it, and put it back.
  reg_set 'HKCU\Control Panel\Desktop' LogPixels 96 REG_DWORD
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1
  # Start Wine's services and the desktop now, detached from any test's
  # output: started later by a test, they would inherit its pipes and keep
  # them open after the test ends.
  timeout 60 wine wineboot >/dev/null 2>&1
  # Wine closes the desktop (explorer /desktop) about 1 s (Wine 8) after the
  # last program on it ends, and starts it again for the next one; a program
  # that starts with a new desktop now and then finds no display adapter
  # (wined3d's "Failed to initialise output") and cannot create its
  # Direct3D object. Keep the desktop for the whole session: an idle cmd.exe
  # stays on it, reading a FIFO that it holds open itself, so that no input
  # and no end of input ever come.
  local fifo input
  $session_keeper || return 0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  exec {input}<>"$fifo"
  rm -f "$fifo"
  wine cmd.exe <&"$input" >/dev/null 2>&1 &
  exec {input}<&-
}
