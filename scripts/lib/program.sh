# shellcheck shell=bash
# shellcheck disable=SC2034 # window and program_status are the callers'
# Sourced, after wine.sh: one Windows program's life in a Wine session, from
# its start to its exit, and its window as Windows reports it (winprobe).
#
#   program_start [--minimised] EXE [ARGS...]
#                       runs EXE under wine_run in the background, on the
#                       Direct3D runtime RUNTIME (gl, vulkan or dxvk; default
#                       gl, see runtime.sh), its stderr in $program_log; sets
#                       program_pid. --minimised starts it as `start /min`
#                       does, asking for a minimised window (STARTUPINFO)
#   program_window TITLE [SECONDS]
#                       waits up to SECONDS (default 30) for the window to be
#                       shown and in the foreground, and reads its facts into
#                       the array `window`: window[frame]="X Y W H",
#                       window[client]="W H", window[client_origin]="X Y",
#                       window[style], window[foreground], window[screen]="W H",
#                       window[dpi]. Fails, saying why, if the program ends
#                       first or the window does not come.
#   program_exit [SECONDS]
#                       waits up to SECONDS (default 10) for the program to
#                       end, then stops it; sets program_status (124 when it
#                       had to be stopped)
#   program_stop        stops it, if it still runs
#   program_met_display_error
#                       whether the program's log says that Wine could not
#                       read its display devices: now and then a Wine
#                       process reads them while another writes them, and
#                       then wined3d cannot initialise its output (Wine 8;
#                       the program ends with -1 as it should) or win32u
#                       cannot read the display config (Wine 10; the screen
#                       size reads as 1024 x 768) (docs/testing.md)
#
# WINPROBE is the path of winprobe.exe.

# shellcheck source=scripts/lib/runtime.sh
source "$(dirname "${BASH_SOURCE[0]}")/runtime.sh"

program_pid=
program_status=
program_log=$(mktemp)
declare -A window=()

program_start() {
  local exe launcher=()
  if [ "$1" = --minimised ]; then
    # start waits for the program and ends with its exit code.
    launcher=(start /wait /min /unix)
    shift
  fi
  exe=$1
  shift
  runtime_prepare "${RUNTIME:-gl}" "$exe" || return 1
  (
    # The program's exit status is program_exit's to judge, not a caller's
    # ERR trap's (which would write into the program's log).
    trap - ERR
    [ ${#runtime_env[@]} -eq 0 ] || export "${runtime_env[@]}"
    wine_run "${launcher[@]}" "$runtime_exe" "$@"
  ) 2>"$program_log" &
  program_pid=$!
}

program_running() {
  [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null
}

# read_facts ARRAY: "name values..." lines from winprobe into ARRAY.
read_facts() {
  # shellcheck disable=SC2034 # a name for the caller's array
  local -n facts=$1
  local name values
  facts=()
  while read -r name values; do
    facts["$name"]=$values
  done < <(tr -d '\r')
}

# probe ARGS...: winprobe, quiet whatever the program's WINEDEBUG. Now and
# then Wine cannot load the program it is asked to start: it falls back to its
# start.exe, which says "ShellExecuteEx failed" and ends with 1. winprobe
# answers with 0 (yes), 3 (no) or 2 (usage); any other status means it never
# gave an answer, so it is started once more, and the failure is left on
# stderr for the log.
probe() {
  local attempt out status
  for attempt in 1 2; do
    status=0
    out=$(WINEDEBUG=-all WINE_TIMEOUT=30 wine_run "${WINPROBE:?WINPROBE names winprobe.exe}" "$@") ||
      status=$?
    case $status in
      0 | 2 | 3)
        [ -z "$out" ] || printf '%s\n' "$out"
        return "$status"
        ;;
    esac
    [ "$attempt" = 2 ] ||
      echo "RETRY [winprobe $1]: Wine could not start winprobe, which ended with $status; starting it once more" >&2
  done
  echo "winprobe $1 gave no answer twice: Wine ended it with $status" >&2
  return "$status"
}

program_window() {
  local title=$1 seconds=${2:-30} deadline out
  deadline=$((SECONDS + seconds))
  # A second at a time, so that a program that ends early is seen at once.
  while [ $SECONDS -lt "$deadline" ]; do
    if out=$(probe window "$title" 1 2>/dev/null); then
      read_facts window <<<"$out"
      return 0
    fi
    if ! program_running; then
      echo "the program ended before its window was ready: expected a window titled $title" >&2
      return 1
    fi
  done
  echo "no window titled $title ready after $seconds s: $(probe window "$title" 2>&1)" >&2
  return 1
}

program_exit() {
  local seconds=${1:-10} deadline
  deadline=$((SECONDS + seconds))
  while program_running && [ $SECONDS -lt "$deadline" ]; do
    sleep 0.1
  done
  if program_running; then
    program_stop
    program_status=124
    echo "the program did not end within $seconds s; stopped it" >&2
    return 0
  fi
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=
}

program_stop() {
  if program_running; then
    # wine_run's timeout is the program's parent: ending it ends wine.
    pkill -TERM -P "$program_pid" 2>/dev/null || true
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  program_pid=
}

program_met_display_error() {
  grep -qE ':err:(d3d:wined3d_adapter_create_output Failed to initialise output|system:lock_display_devices Failed to read display config)' \
    "$program_log" 2>/dev/null
}
