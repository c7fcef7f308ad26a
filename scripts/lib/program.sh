# shellcheck shell=bash
# shellcheck disable=SC2034 # program_status is the caller's
# Sourced, after wine.sh: one Windows program's life in a Wine session, from
# its start to its exit, as the judge (quenzibar-tests.exe) sees it from
# inside Windows.
#
#   program_show EXE CLASS SECONDS [PICTURE]
#                       the judge starts EXE on the Direct3D runtime RUNTIME
#                       (gl, vulkan or dxvk; default gl, see runtime.sh),
#                       waits for its window of class and title CLASS to be
#                       shown and in the foreground, keeps it SECONDS, saves
#                       a PNG of its frame to PICTURE if given, presses
#                       Escape and checks that it ends with exit code 0.
#                       WINEDEBUG is the program's channels. The judge's
#                       lines and Wine's messages of both processes go to
#                       $program_log; sets program_status, the judge's exit
#                       status (0 when all went as it should)
#   program_said        the judge's own lines from $program_log, for a reader
#   program_stop        stops the judge and the program, if they still run
#   program_met_display_error
#                       whether the program's log says that Wine could not
#                       read its display devices: now and then a Wine
#                       process reads them while another writes them, and
#                       then wined3d cannot initialise its output (Wine 8;
#                       the program ends with -1 as it should) or win32u
#                       cannot read the display config (Wine 10; the screen
#                       size reads as 1024 x 768) (docs/platform.md)
#
# JUDGE is the path of quenzibar-tests.exe.

# shellcheck source=scripts/lib/runtime.sh
source "$(dirname "${BASH_SOURCE[0]}")/runtime.sh"

program_pid=
program_status=
program_log=$(mktemp)

program_show() {
  local exe=$1 class=$2 seconds=$3 picture=${4:-} channels=$WINEDEBUG shown=()
  runtime_prepare "${RUNTIME:-gl}" "$exe" || return 1
  shown=("$class" "$seconds")
  [ -z "$picture" ] || shown+=("$(winepath -w "$picture" 2>/dev/null)")
  (
    # The judge's exit status is the caller's to read, not a caller's ERR
    # trap's (which would write into the log).
    trap - ERR
    [ ${#runtime_env[@]} -eq 0 ] || export "${runtime_env[@]}"
    WINEDEBUG=-all WINE_TIMEOUT=$((seconds + 60)) wine_run "${JUDGE:?JUDGE names quenzibar-tests.exe}" \
      --program "$(winepath -w "$runtime_exe" 2>/dev/null)" --program-env "WINEDEBUG=$channels" \
      --show "${shown[@]}"
  ) >"$program_log" 2>&1 &
  program_pid=$!
  program_status=0
  wait "$program_pid" || program_status=$?
  program_pid=
}

program_said() {
  tr -d '\r' <"$program_log" | grep -E '^(ok|FAIL|skip)? *\[|^(FAIL|skip) |^  program: |^[0-9]+ passed' || true
}

program_stop() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    # wine_run's timeout is the judge's parent: ending it ends wine.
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
