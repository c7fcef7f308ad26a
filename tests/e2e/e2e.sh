#!/usr/bin/env bash
# End-to-end tests: the real program under Wine's user32 and d3d9. This
# side sets up what Wine alone can (the session, a display of a chosen size
# or without GLX, Wine's DPI, DXVK's DLL beside the program, the
# replacement d3d9.dll's load order) and hands the case to quenzibar-tests,
# the Windows program that starts the program, uses it as a person would
# and judges it from inside Windows (judge). The cases of the replacement
# d3d9.dll, the flood and the per-frame trace are still judged here: sizes
# and positions from winprobe, keys through X, pixels from X. Runs in the
# Wine session that CTest's fixture starts (scripts/wine-session.sh start;
# CTest label e2e).
#
#   e2e.sh CASE
#
# E2E_DIR holds quenzibar.exe, double/ (the program beside the replacement
# d3d9.dll) and unaware/ (the program without its manifest); E2E_TESTS is
# quenzibar-tests.exe, WINPROBE winprobe.exe, FLOOD flood.exe; OBJDUMP the
# toolchain's objdump. FLOOD_MESSAGES is the size of the flood case's flood
# (default 100000). PACKAGE_ZIP is the release zip of this build's
# architecture, with SHA256SUMS beside it, for the package case. A case that
# fails because Wine could not read its display devices runs once more, with
# E2E_RETRY set (docs/testing.md).
set -Eeuo pipefail

case=${1:?usage: e2e.sh CASE}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$here/../../scripts/lib/wine.sh"
# shellcheck source=scripts/lib/program.sh
source "$here/../../scripts/lib/program.sh"
session_join || exit 1
dir=${E2E_DIR:?E2E_DIR names the folder of the programs under test}
teal="0,120,160"
# Cases that need a display of their own run a Wine session of their own on
# this prefix, so that nothing they change reaches the shared one.
shared_prefix=$WINEPREFIX
own_prefix=$shared_prefix-own-display
own_session=false
# Where the package case unpacks the release zip, as a user would.
user_folder=
# Which DLLs the program loads tells which runtime it is on.
export WINEDEBUG=+loaddll
# Whether quenzibar-tests judged the case (judge).
judged=false

fail() {
  local verdict=FAIL
  # Wine's own failure to read its display devices, which the program meets
  # as a failed Direct3DCreate9 or a wrong screen size: not the case's to
  # judge. The case runs once more, from the start; the second time, a
  # failure is a failure.
  if program_met_display_error && [ -z "${E2E_RETRY:-}" ]; then
    verdict=RETRY
  fi
  if [ "$verdict" = RETRY ]; then
    echo "RETRY [${RUNTIME:-gl} $case]: $* (Wine could not read its display devices)" >&2
  else
    echo "FAIL [${RUNTIME:-gl} $case]: $*" >&2
  fi
  if $judged; then
    # quenzibar-tests has shown its checks, and the program's output.
    tr -d '\r' <"$program_log" | grep '^  program: ' >&2 || true
  elif [ -s "$program_log" ]; then
    { grep -v ':trace:loaddll:' "$program_log" || true; } | tail -n 20 | sed 's/^/  program: /' >&2
  fi
  # Whether Wine restarted its desktop during the session.
  echo "  $(session_processes)" >&2
  if [ "$verdict" = RETRY ]; then
    echo "  running the case once more" >&2
    cleanup
    trap - EXIT
    WINEPREFIX=$shared_prefix E2E_RETRY=1 exec "$0" "$case"
  fi
  exit 1
}

# Whatever ends a case early says so: no silent exits.
trap 'echo "FAIL [${RUNTIME:-gl} $case]: line $LINENO: \"$BASH_COMMAND\" ended with $?, unexpectedly" >&2' ERR

cleanup() {
  program_stop
  reg_restore
  if $own_session; then
    session_stop
  fi
  [ -z "$user_folder" ] || rm -rf "$user_folder"
  rm -f "$program_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# own_display SCREEN [Xvfb options...]: a session of the case's own.
own_display() {
  export WINEPREFIX=$own_prefix
  own_session=true
  session_start "$@" || fail "could not start a display of $1"
}

# main_window: the program's window, once it is ready, with the program on
# the runtime the case is for.
main_window() {
  program_window Quenzibar || fail "expected the Quenzibar window"
  expect_runtime
}

# expect_runtime: the DLLs Wine loaded for the program (+loaddll) are those
# of RUNTIME: Wine's own d3d9 on wined3d, winevulkan only for Vulkan, or
# DXVK's d3d9 loaded native, without wined3d. The window shows before the
# device is created, so the runtime's DLLs may take a moment to come.
expect_runtime() {
  local loaded want=() unwanted=() dll missing
  case ${RUNTIME:-gl} in
    gl) want=("d3d9.dll builtin" "wined3d.dll builtin") unwanted=("winevulkan.dll builtin") ;;
    vulkan) want=("d3d9.dll builtin" "wined3d.dll builtin" "winevulkan.dll builtin") ;;
    dxvk) want=("d3d9.dll native" "winevulkan.dll builtin") unwanted=("wined3d.dll builtin") ;;
  esac
  for _ in $(seq 50); do
    loaded=$(tr -d '\r' <"$program_log" |
      sed -n 's/.*:trace:loaddll:.*Loaded L"\(.*\\\)*\([^"\\]*\)" at [0-9A-Fa-f]*: \([a-z]*\)$/\2 \3/p' |
      tr '[:upper:]' '[:lower:]' | sort -u)
    missing=
    for dll in "${want[@]}"; do
      grep -qx "$dll" <<<"$loaded" || missing=$dll
    done
    [ -z "$missing" ] && break
    sleep 0.1
  done
  local summary
  summary=$(grep -E 'd3d|vulkan' <<<"$loaded" | paste -sd , || true)
  [ -z "$missing" ] || fail "expected $missing on the ${RUNTIME:-gl} runtime; loaded: $summary"
  for dll in "${unwanted[@]}"; do
    if grep -qx "$dll" <<<"$loaded"; then
      fail "expected no $dll on the ${RUNTIME:-gl} runtime; loaded: $summary"
    fi
  done
}

# expect_exit CODE: the program ends with CODE, and its window with it.
expect_exit() {
  program_exit
  [ "$program_status" -eq "$1" ] || fail "exit status $program_status, expected $1"
  echo "exit status $program_status"
  probe gone Quenzibar 5 || fail "the window outlived the program"
}

# client_colours X Y W H: the colours of the part of that rectangle that is
# on the screen, once they are all teal or after 5 s: sets found (as
# colours gives them), visible (the pixel count) and area (WxH+X+Y), empty,
# 0 and none when no part of it is on the screen.
client_colours() {
  local x=$1 y=$2 w=$3 h=$4 sw sh
  read -r sw sh <<<"${window[screen]}"
  local left=$((x < 0 ? 0 : x)) top=$((y < 0 ? 0 : y))
  local right=$((x + w > sw ? sw : x + w)) bottom=$((y + h > sh ? sh : y + h))
  visible=0 area=none found=
  [ "$right" -gt "$left" ] && [ "$bottom" -gt "$top" ] || return 0
  visible=$(((right - left) * (bottom - top)))
  area=$((right - left))x$((bottom - top))+$left+$top
  # The first frames may still be on their way: give them a moment.
  for _ in $(seq 10); do
    found=$(colours "$left" "$top" $((right - left)) $((bottom - top)))
    [ "$found" = "$visible: ($teal)" ] && return
    sleep 0.5
  done
}

# expect_teal X Y W H: every pixel of that rectangle that is on the screen
# is the clear colour, exactly.
expect_teal() {
  local found visible area
  client_colours "$@"
  [ "$found" = "$visible: ($teal)" ] ||
    fail "expected all $visible visible client pixels ($area) to be ($teal);" \
      "found: $(head -n 3 <<<"$found" | paste -sd ' ')"
  echo "client: $visible pixels of ($teal)"
}

# expect_window: an exact 800 x 600 client in a frame centred on the screen,
# with the program's style, all teal where it is on the screen.
expect_window() {
  local fx fy fw fh cw ch ox oy sw sh
  read -r fx fy fw fh <<<"${window[frame]}"
  read -r cw ch <<<"${window[client]}"
  read -r ox oy <<<"${window[client_origin]}"
  read -r sw sh <<<"${window[screen]}"
  echo "screen ${sw}x$sh (dpi ${window[dpi]}), frame ${fw}x$fh at $fx,$fy," \
    "client ${cw}x$ch at $ox,$oy, style ${window[style]}"
  if [ "$cw" -ne 800 ] || [ "$ch" -ne 600 ]; then
    fail "client area ${cw}x$ch, expected 800x600"
  fi
  # Centred frame; shell arithmetic truncates toward zero as the program must.
  if [ "$fx" -ne $(((sw - fw) / 2)) ] || [ "$fy" -ne $(((sh - fh) / 2)) ]; then
    fail "frame at $fx,$fy, expected $(((sw - fw) / 2)),$(((sh - fh) / 2)):" \
      "a ${fw}x$fh frame centred on ${sw}x$sh"
  fi
  # Visible, caption and system menu (close box); no sizing border, no
  # minimize or maximize box. Windows adds WS_CLIPSIBLINGS to top-levels.
  local expected=$((0x10C80000 | 0x04000000))
  [ $((window[style])) -eq $expected ] ||
    fail "style ${window[style]}, expected $(printf '0x%08x' $expected)"
  expect_teal "$ox" "$oy" "$cw" "$ch"
}

# wait_for_log TEXT [SECONDS]: waits up to SECONDS (default 20) for a line
# of the program's stderr that holds TEXT, which an ended program no longer
# writes.
wait_for_log() {
  local deadline=$((SECONDS + ${2:-20}))
  until grep -qF "$1" "$program_log"; do
    if ! program_running && ! grep -qF "$1" "$program_log"; then
      program_exit
      fail "the program ended (status $program_status) before '$1', expected it to go on"
    fi
    [ $SECONDS -lt "$deadline" ] || fail "expected '$1' from the program within ${2:-20} s"
    sleep 0.1
  done
}

# double_saw: every line of the replacement d3d9.dll's, on one line.
double_saw() {
  tr -d '\r' <"$program_log" | grep 'd3d9 double' | paste -sd ' '
}

# expect_counts "Clear C/c BeginScene B/b EndScene E Present P/p": the calls
# the device saw over its life (each call/failed by the double), in terms of
# F, the frames, and S, the frames of the double's stretch, as it reports
# them; and both interfaces released to their last reference. After the
# program's end.
expect_counts() {
  local line frames stretch found expected
  grep -q 'd3d9 double: Direct3D object released' "$program_log" ||
    fail "expected the Direct3D object's last reference to be released; the double saw: $(double_saw)"
  line=$(tr -d '\r' <"$program_log" | grep 'd3d9 double: device released:') ||
    fail "expected the device's last reference to be released; the double saw: $(double_saw)"
  frames=$(sed -n 's/.*frames \([0-9]*\),.*/\1/p' <<<"$line")
  stretch=$(log_number 'stretch of \([0-9]*\) frames begins')
  stretch=${stretch:-0}
  found=$(sed 's/.*frames [0-9]*, //; s/ (\([0-9]*\) failed)/\/\1/g; s/,//g' <<<"$line")
  expected=$(sed "s/\bF-S\b/$((frames - stretch))/g; s/\bF\b/$frames/g; s/\bS\b/$stretch/g" <<<"$1")
  [ "$found" = "$expected" ] || fail "over $frames frames expected '$expected', found '$found'"
  echo "device: $line"
}

# log_number SED_PATTERN: the number that the pattern's \1 picks from the
# double's lines.
log_number() {
  tr -d '\r' <"$program_log" | sed -n "s/^d3d9 double: $1.*/\1/p" | head -n 1
}

# judge EXE CASE [OPTIONS...]: quenzibar-tests (E2E_TESTS) runs CASE on EXE
# on RUNTIME, with OPTIONS, and makes every check of it from inside
# Windows. Its lines, the program's own output that it shows on a failure,
# and Wine's messages of both processes (which Wine writes to its own
# stderr, not to the handle the program is given) are kept in the
# program's log, where fail looks for Wine's display fault.
judge() {
  local exe=$1 judged_case=$2 status=0 checks
  shift 2
  runtime_prepare "${RUNTIME:-gl}" "$exe" || fail "could not prepare the ${RUNTIME:-gl} runtime"
  read -ra checks <<<"$(runtime_dlls "${RUNTIME:-gl}")"
  (
    trap - ERR
    [ ${#runtime_env[@]} -eq 0 ] || export "${runtime_env[@]}"
    # Wine's errors stay on: they tell its display fault.
    WINEDEBUG=fixme-all wine_run "${E2E_TESTS:?E2E_TESTS names quenzibar-tests.exe}" \
      --program "$(winepath -w "$runtime_exe" 2>/dev/null)" "${checks[@]}" "$@" "$judged_case"
  ) >"$program_log" 2>&1 || status=$?
  tr -d '\r' <"$program_log" | grep -v '^  program: '
  judged=true
  [ "$status" -eq 0 ] ||
    fail "$(tr -d '\r' <"$program_log" | sed -n 's/^FAIL \[[^]]*\] //p' | head -n 1)"
}

# with_double MODE: runs the program beside the replacement d3d9.dll in MODE.
with_double() {
  D3D9_DOUBLE=$1 WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d9=n,b" program_start "$dir/double/quenzibar.exe"
}

case $case in
  window | close-box | alt-f4 | other-keys | start-min | command-line)
    judge "$dir/quenzibar.exe" "$case"
    ;;
  small-screen)
    # A screen smaller than the frame by odd amounts in both directions: the
    # frame sticks out, and -2.5 and -3.5 must become -2 and -3, not -3
    # and -4. The frame's size differs between Wine versions: ask Windows.
    system_facts 800 600 || fail "winprobe could not measure the frame"
    read -r fw fh <<<"${system[frame_for]}"
    own_display "$((fw - 5))x$((fh - 7))x24" +extension GLX
    judge "$dir/quenzibar.exe" small-screen
    ;;
  dpi-*)
    # A high-DPI display: the program declares itself DPI-aware, so it
    # measures and gets device pixels. What its copy without the manifest
    # gets is shown for comparison: it differs between Wine versions.
    dpi=${case#dpi-}
    reg_set 'HKCU\Control Panel\Desktop' LogPixels "$dpi" REG_DWORD
    judge "$dir/quenzibar.exe" window --dpi "$dpi"
    judge "$dir/unaware/quenzibar.exe" record
    ;;
  package)
    # The release zip as a user meets it: checked against SHA256SUMS,
    # unpacked into a folder of their choosing, whose Windows path has
    # spaces and letters outside ASCII, and run from there; on DXVK with
    # DXVK's d3d9.dll copied beside the program.
    zip=${PACKAGE_ZIP:?PACKAGE_ZIP names the release zip}
    [ -f "$zip" ] || fail "expected the release zip $zip; make package builds it"
    sums=$(dirname "$zip")/SHA256SUMS
    [ -f "$sums" ] || fail "expected $sums beside the zip"
    checked=$(grep " ${zip##*/}\$" "$sums" | (cd "$(dirname "$zip")" && sha256sum -c 2>&1)) ||
      fail "expected ${zip##*/} to match SHA256SUMS: ${checked:-no line for it}"
    echo "SHA256SUMS: $checked"
    user_folder="$WINEPREFIX/drive_c/Program Files/Quenzibar Ünïcødé"
    rm -rf "$user_folder"
    mkdir -p "$user_folder"
    unzip -q "$zip" -d "$user_folder"
    exe=$(find "$user_folder" -name quenzibar.exe)
    [ -n "$exe" ] || fail "expected quenzibar.exe in ${zip##*/}"
    if [ "${RUNTIME:-gl}" = dxvk ]; then
      cp "$(dxvk_dll "$exe")" "$(dirname "$exe")/d3d9.dll"
    fi
    judge "$exe" window
    ;;
  no-gl)
    # A display without GLX: Direct3D has nothing to render with.
    own_display 1280x1024x24 -extension GLX
    judge "$dir/quenzibar.exe" no-start
    ;;
  no-runtime)
    D3D9_DOUBLE=null WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d9=n,b" \
      judge "$dir/double/quenzibar.exe" no-start
    ;;
  no-device)
    with_double fail-create
    expect_exit 255
    # Both tries were made, mixed first, then software.
    tries=$(tr -d '\r' <"$program_log" | sed -n 's/^d3d9 double: CreateDevice behavior=\(0x[0-9a-f]*\).*/\1/p' |
      paste -sd ' ')
    [ "$tries" = "0x80 0x20" ] || fail "CreateDevice tried with behaviour flags '$tries', expected '0x80 0x20'"
    ;;
  software-fallback)
    with_double fail-mixed
    main_window
    expect_window
    tr -d '\r' <"$program_log" | grep -q 'behavior=0x20 hr=0x0$' ||
      fail "expected a device with software vertex processing; the double saw: $(double_saw)"
    press Escape
    expect_exit 0
    ;;
  present-lost)
    # Present fails for a stretch of frames, as on a lost device: the program
    # neither ends nor resets, tries a frame on every idle pass, and draws
    # again once Present succeeds.
    with_double present-lost
    main_window
    wait_for_log "stretch ends at frame"
    program_running || fail "the program ended while Present failed, expected it to go on"
    expect_window
    press Escape
    expect_exit 0
    expect_counts "Clear F/0 BeginScene F/0 EndScene F Present F/S"
    ;;
  begin-fail)
    # On frames whose scene cannot begin, neither EndScene nor Present is
    # called; afterwards frames resume.
    with_double begin-fail
    main_window
    wait_for_log "stretch ends at frame"
    expect_window
    press Escape
    expect_exit 0
    expect_counts "Clear F/0 BeginScene F/S EndScene F-S Present F-S/0"
    ;;
  clear-fail)
    # A failed Clear is ignored: the frame is still begun, ended and presented.
    with_double clear-fail
    main_window
    sleep 1
    press Escape
    expect_exit 0
    expect_counts "Clear F/F BeginScene F/0 EndScene F Present F/0"
    ;;
  flood)
    # The program is held in a frame while another process fills its queue
    # (by default with ten times what Windows lets a queue hold). Let go, it
    # must handle every pending message before it draws again, then go on
    # as before.
    messages=${FLOOD_MESSAGES:-100000}
    # Posting and draining each take about 10 s per 100,000 messages under
    # Wine: the time limit of both the program and the helper.
    limit=$((60 + messages / 10000))
    WINE_TIMEOUT=$limit with_double flood
    main_window
    wait_for_log "holding after frame"
    posted=$(WINEDEBUG=-all WINE_TIMEOUT=$limit wine_run "$FLOOD" Quenzibar "$messages" 2>&1) ||
      fail "the flood helper failed: $posted"
    wait_for_log "presented" 120
    tr -d '\r' <"$program_log" | grep -q 'posted messages waiting: no$' ||
      fail "expected the first frame after the flood to find the queue empty; the double saw: $(double_saw)"
    drained=$(log_number 'next frame began \([0-9]*\) us')
    presented=$(log_number 'presented \([0-9]*\) us')
    before=$(log_number 'holding after .* working set \([0-9]*\) KiB')
    after=$(log_number 'presented .* working set \([0-9]*\) KiB')
    echo "flood: $posted"
    awk -v n="$messages" -v us="$drained" -v p="$presented" 'BEGIN {
      printf "flood: drained %d messages in %.3f s (%.0f per second); next frame presented %.1f ms after the flood\n",
        n, us / 1e6, n / (us / 1e6), p / 1e3 }'
    echo "flood: working set $before KiB before, $after KiB after"
    # About the same: the queue lives in the wineserver, not in the program.
    [ $((after - before)) -lt 4096 ] ||
      fail "working set grew from $before KiB to $after KiB over the flood, expected under 4 MiB more"
    expect_window
    press Escape
    expect_exit 0
    expect_counts "Clear F/0 BeginScene F/0 EndScene F Present F/0"
    ;;
  frame-calls)
    # What one pass of the loop costs: Wine traces every call into the
    # system DLLs the program imports (+relay) and every Direct3D 9 call
    # (+d3d9). kernel32 forwards much of itself to kernelbase.
    reg_set 'HKCU\Software\Wine\Debug' RelayInclude 'user32.*;gdi32.*;kernel32.*;kernelbase.*;msvcrt.*'
    WINEDEBUG=+loaddll,+relay,+d3d9 program_start "$dir/quenzibar.exe"
    main_window
    sleep 2
    press Escape
    expect_exit 0
    size=$("$OBJDUMP" -p "$dir/quenzibar.exe" | awk '/^SizeOfImage/ { print $2 }')
    # The trace is far too long to show on failure; the awk script says
    # which passes were wrong.
    trace=$(awk -v size="0x$size" -f "$here/frame_calls.awk" "$program_log") ||
      { : >"$program_log"; fail "expected each pass of the loop to make only its own calls:" \
        "$(tail -n 12 <<<"$trace")"; }
    echo "$trace"
    ;;
  *)
    echo "unknown case: $case" >&2
    exit 2
    ;;
esac
