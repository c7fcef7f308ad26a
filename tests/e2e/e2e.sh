#!/usr/bin/env bash
# End-to-end tests: the real program under Wine's user32 and d3d9. Every
# case is judged from inside Windows by quenzibar-tests, the Windows program
# that starts the program, uses it as a person would and checks it (judge).
# This side sets up only what Wine alone can: the session, a display of a
# chosen size or without GLX, Wine's DPI, DXVK's DLL beside the program, the
# replacement d3d9.dll's load order, a signed program and its authority, the
# release zips unpacked. What it judges itself is what no Windows program
# can: the relay trace of frame-calls, which only Wine makes
# (tests/e2e/frame_calls.awk), and the judge's own failures (a planted
# fault, no desktop, a replacement that does not serve, a changed
# signature), which the failing judge cannot vouch for. Runs in the Wine
# session that CTest's fixture starts (scripts/wine-session.sh start; CTest
# label e2e).
#
#   e2e.sh CASE
#
# The cases are the judge's (quenzibar-tests --list), and CTest makes a test
# of each, giving from its row E2E_DOUBLE, the replacement d3d9.dll's mode
# the case needs (empty for none), and E2E_SECONDS, its time limit. A case
# that needs a set-up of its own has a row in the table at the end; every
# other case is judged plainly, on the replacement where it has a mode.
#
# E2E_DIR holds quenzibar.exe, double/ (the program beside the replacement
# d3d9.dll) and unaware/ (the program without its manifest); JUDGE is
# quenzibar-tests.exe; OBJDUMP the toolchain's objdump. FLOOD_MESSAGES is
# the size of the flood in the flood's cases (default 100000). PACKAGE_ZIP is the
# release zip of this build's architecture, with its test zip and
# SHA256SUMS beside it, for the package case. A case that fails because
# Wine could not read its display devices runs once more, with E2E_RETRY
# set (docs/platform.md).
#
# Time limits: the judge runs with --time-limit, WINE_TIMEOUT seconds when
# it is set, else E2E_SECONDS (60, or longer where the case's row says so;
# the flood's cases add the flood's own time), so that a case that runs out
# of time fails with the judge's own word of what it waited for; Wine stops
# it judge_grace seconds later, should it not end by itself. A failed case keeps the judge's whole log beside its
# pictures, as CASE.log, and names it.
set -Eeuo pipefail

case=${1:?usage: e2e.sh CASE}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/wine.sh
source "$here/../../scripts/lib/wine.sh"
# shellcheck source=scripts/lib/program.sh
source "$here/../../scripts/lib/program.sh"
# shellcheck source=scripts/lib/signing.sh
source "$here/../../scripts/lib/signing.sh"
session_join || exit 1
dir=${E2E_DIR:?E2E_DIR names the folder of the programs under test}
tests=${JUDGE:?JUDGE names quenzibar-tests.exe}
# Cases that need a display of their own run a Wine session of their own on
# this prefix, so that nothing they change reaches the shared one.
shared_prefix=$WINEPREFIX
own_prefix=$shared_prefix-own-display
own_session=false
# Where the package case unpacks the release zip, as a user would.
user_folder=
# Where quenzibar-tests leaves a picture of the screen for each failed check
# that looks at it, named after the case and the check.
report_dir=$dir/report/${RUNTIME:-gl}
# The signature case's throw-away key, and its authority while the prefix
# trusts it.
key_dir=
trusted_ca=
# quenzibar-tests' exit status when it finds no desktop to judge on: the
# case is skipped (CTest's SKIP_RETURN_CODE), not failed.
no_desktop=77
# How long the judge may run (--time-limit), and how long Wine lets it run
# on after that to end by itself, in seconds.
case_limit=${WINE_TIMEOUT:-${E2E_SECONDS:-60}}
judge_grace=15

fail() {
  local verdict=FAIL log
  # Wine's own failure to read its display devices, which the program meets
  # as a failed Direct3DCreate9 or a wrong screen size: not the case's to
  # judge. The case runs once more, from the start; the second time, a
  # failure is a failure.
  if program_met_display_error && [ -z "${E2E_RETRY:-}" ]; then
    verdict=RETRY
  fi
  log=$(keep_log)
  if [ "$verdict" = RETRY ]; then
    echo "RETRY [${RUNTIME:-gl} $case]: $* (Wine could not read its display devices)" >&2
  else
    echo "FAIL [${RUNTIME:-gl} $case]: $*${log:+ (whole log: $log)}" >&2
  fi
  # quenzibar-tests has shown the program's last lines of output.
  tr -d '\r' <"$program_log" | grep '^  program: ' >&2 || true
  keep_pictures >&2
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
  reg_restore
  [ -z "$trusted_ca" ] || wine_run "$dir/root-store.exe" remove "$trusted_ca" ||
    echo "FAIL [${RUNTIME:-gl} $case]: could not take the throw-away authority out of the prefix's roots" >&2
  [ -z "$key_dir" ] || rm -rf "$key_dir"
  if $own_session; then
    session_stop
  fi
  [ -z "$user_folder" ] || rm -rf "$user_folder"
  rm -f "$program_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# keep_pictures: the pictures that quenzibar-tests' FAIL lines name, by
# their Linux paths, copied into report_dir where they lie elsewhere (the
# package case's folder goes at the end).
keep_pictures() {
  local windows unix kept
  tr -d '\r' <"$program_log" | sed -n 's/^FAIL \[.*(picture: \(.*\))$/\1/p' |
    while IFS= read -r windows; do
      unix=$(winepath -u "$windows" 2>/dev/null) || continue
      kept=$report_dir/${unix##*/}
      if [ "$unix" != "$kept" ] && [ -f "$unix" ]; then
        mkdir -p "$report_dir"
        cp "$unix" "$kept"
      fi
      echo "  picture: $kept"
    done
}

# keep_log: the judge's whole log of its last run, kept beside the case's
# pictures; prints where.
keep_log() {
  local kept=$report_dir/$case.log
  [ -s "$program_log" ] || return 0
  mkdir -p "$report_dir"
  cp "$program_log" "$kept"
  echo "$kept"
}

# windows_path PATH: PATH as Windows programs name it.
windows_path() {
  winepath -w "$1" 2>/dev/null
}

# said PATTERN: how many of the judge's lines match PATTERN (grep -E).
said() {
  tr -d '\r' <"$program_log" | grep -c -E "$1" || true
}

# own_display SCREEN [Xvfb options...]: a session of the case's own.
own_display() {
  export WINEPREFIX=$own_prefix
  own_session=true
  session_start "$@" || fail "could not start a display of $1"
}

# judge_exec TESTS [ARGS...]: quenzibar-tests (TESTS) runs with ARGS, in
# runtime_env, and makes every check from inside Windows; its exit status
# is left in judge_status. Wine stops it judge_grace seconds after
# case_limit, the time limit that it is given. Its lines are shown; they,
# the program's own output that it shows on a failure, and Wine's messages
# of both processes (which Wine writes to its own stderr, not to the handle
# the program is given) are kept in the program's log, where fail looks for
# Wine's display fault.
judge_exec() {
  local status attempt
  for attempt in 1 2; do
    status=0
    (
      trap - ERR
      [ ${#runtime_env[@]} -eq 0 ] || export "${runtime_env[@]}"
      # Wine's errors stay on: they tell its display fault.
      WINEDEBUG=fixme-all WINE_TIMEOUT=$((case_limit + judge_grace)) wine_run "$@"
    ) >"$program_log" 2>&1 || status=$?
    # Now and then Wine cannot load the program it is asked to start, and
    # ends with its start.exe's status: quenzibar-tests then never said its
    # first line.
    grep -q '^program: ' "$program_log" || [ "$attempt" = 2 ] || {
      echo "RETRY [quenzibar-tests]: Wine could not start it, and ended with $status; starting it once more"
      continue
    }
    break
  done
  tr -d '\r' <"$program_log" |
    grep -E '^(ok|FAIL|skip)? *\[|^(FAIL|skip) [^ ]+:[0-9]+: |^(program|system|screen|d3d9.dll|adapter|signature|no desktop to judge on|wine_run): |^[0-9]+ passed|:err:' ||
    true
  judge_status=$status
}

# judge_said: the judge's last line of its own, for a reader.
judge_said() {
  tr -d '\r' <"$program_log" | grep -E '^(ok|FAIL|skip)? *\[|^(FAIL|skip) |^  program: ' | tail -n 1
}

# judge_run TESTS [ARGS...]: judge_exec, and the case's verdict from its
# exit status. A judge stopped from outside is named so, with its last
# line.
judge_run() {
  judge_exec "$@"
  case $judge_status in
    0) ;;
    "$no_desktop")
      echo "SKIP [${RUNTIME:-gl} $case]: quenzibar-tests found no desktop to judge on"
      exit "$no_desktop"
      ;;
    124 | 137)
      fail "quenzibar-tests was stopped from outside, still running $((case_limit + judge_grace)) s" \
        "after it started (its time limit, $case_limit s, and $judge_grace s to end);" \
        "its last line: '$(judge_said)'"
      ;;
    *) fail "$(tr -d '\r' <"$program_log" | sed -n 's/^FAIL \[[^]]*\] //p' | head -n 1)" ;;
  esac
}

# judge EXE CASES [OPTIONS...]: quenzibar-tests runs CASES (one or more
# words) on EXE on RUNTIME, with OPTIONS, and checks the runtime's DLLs in
# the program's process. Each case's run of quenzibar-tests leaves the
# adapter out of the system it prints (--no-adapter): every run is on the
# same system, and the package case, which runs it as a user does, prints
# it whole.
judge() {
  local exe=$1 checks judged
  read -ra judged <<<"$2"
  shift 2
  runtime_prepare "${RUNTIME:-gl}" "$exe" || fail "could not prepare the ${RUNTIME:-gl} runtime"
  read -ra checks <<<"$(runtime_dlls "${RUNTIME:-gl}")"
  judge_run "$tests" --program "$(windows_path "$runtime_exe")" "${checks[@]}" \
    --report "$(windows_path "$report_dir")" --time-limit "$case_limit" --no-adapter "$@" \
    "${judged[@]}"
}

# judge_double CASE [OPTIONS...]: judge, on the program beside the
# replacement d3d9.dll, which Wine loads only when told to.
judge_double() {
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d9=n,b" judge "$dir/double/quenzibar.exe" "$@"
}

# ---- The cases that set up more than a runtime: one function each ----

# A screen smaller than the frame by odd amounts in both directions: the
# frame sticks out, and -2.5 and -3.5 must become -2 and -3, not -3 and -4.
# The frame's size differs between Wine versions: ask Windows.
small_screen() {
  local frame fw fh
  frame=$(WINEDEBUG=-all wine_run "$tests" --frame | tr -d '\r') ||
    fail "quenzibar-tests could not tell the frame's size: $frame"
  read -r _ fw fh <<<"$frame"
  own_display "$((fw - 5))x$((fh - 7))x24" +extension GLX
  judge "$dir/quenzibar.exe" small-screen
}

# A high-DPI display: the program declares itself DPI-aware, so it measures
# and gets device pixels. What its copy without the manifest gets is shown
# for comparison: it differs between Wine versions.
high_dpi() {
  reg_set 'HKCU\Control Panel\Desktop' LogPixels "${case#dpi-}" REG_DWORD
  judge "$dir/quenzibar.exe" "$case"
  judge "$dir/unaware/quenzibar.exe" record
}

# The release zip and its test zip as a user meets them: checked against
# SHA256SUMS, unpacked into a folder of their choosing, whose Windows path
# has spaces and letters outside ASCII; on DXVK with DXVK's d3d9.dll copied
# beside the program. Then as the test zip's readme tells a user under
# Wine: quenzibar-tests from that folder, without options, Wine told to
# prefer a d3d9.dll beside a program (DXVK's, and the replacement's). It
# runs every case that Windows alone can serve, the flood among them.
package() {
  local zip=${PACKAGE_ZIP:?PACKAGE_ZIP names the release zip} unpacked sums checked exe
  user_folder="$WINEPREFIX/drive_c/Program Files/Quenzibar Ünïcødé"
  rm -rf "$user_folder"
  mkdir -p "$user_folder"
  for unpacked in "$zip" "${zip%.zip}-tests.zip"; do
    [ -f "$unpacked" ] || fail "expected the release zip $unpacked; make package builds it"
    sums=$(dirname "$unpacked")/SHA256SUMS
    [ -f "$sums" ] || fail "expected $sums beside the zip"
    checked=$(grep " ${unpacked##*/}\$" "$sums" |
      (cd "$(dirname "$unpacked")" && sha256sum -c 2>&1)) ||
      fail "expected ${unpacked##*/} to match SHA256SUMS: ${checked:-no line for it}"
    echo "SHA256SUMS: $checked"
    unzip -q "$unpacked" -d "$user_folder"
  done
  exe=$(find "$user_folder" -name quenzibar.exe)
  [ -n "$exe" ] || fail "expected quenzibar.exe in ${zip##*/}"
  if [ "${RUNTIME:-gl}" = dxvk ]; then
    cp "$(dxvk_dll "$exe")" "$(dirname "$exe")/d3d9.dll"
  fi
  cd "$(dirname "$exe")"
  runtime_env=("WINEDLLOVERRIDES=$WINEDLLOVERRIDES;d3d9=n,b")
  judge_run quenzibar-tests.exe
}

# No desktop to judge on: quenzibar-tests runs in a window station that is
# not interactive, as a service's is, and must say so in one line and end
# with its own status, having run nothing.
no_desktop_case() {
  local lines checks
  judge_exec "$dir/desktop-helper.exe" no-desktop "$(windows_path "$tests")" \
    --program "$(windows_path "$dir/quenzibar.exe")" no-desktop
  lines=$(said '^no desktop to judge on: ')
  checks=$(said '^(ok|FAIL) ')
  if [ "$judge_status" != "$no_desktop" ] || [ "$lines" != 1 ] || [ "$checks" != 0 ]; then
    fail "expected quenzibar-tests to end with $no_desktop after one line, no desktop to judge" \
      "on, and no check; it ended with $judge_status after $lines such lines and $checks checks"
  fi
}

# A fault planted in the frames (the replacement d3d9.dll clears one step
# off teal): the window case must fail on its teal check, and on that
# alone, and the picture that check names must show the client in the
# planted colour. The judge runs as the test zip's readme tells a user, in
# a folder of the user's and without --report: its pictures must be where
# the readme says, in quenzibar-tests-report in that folder.
planted_colour() {
  local fails teal picture client colours
  user_folder=$(mktemp -d)
  cd "$user_folder"
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d9=n,b" judge_exec "$tests" --no-adapter \
    --time-limit "$case_limit" --program "$(windows_path "$dir/quenzibar.exe")" \
    --double "$(windows_path "$dir/double/d3d9.dll")" planted-colour
  cd "$OLDPWD"
  fails=$(said '^FAIL ')
  teal=$(tr -d '\r' <"$program_log" |
    sed -n 's/^FAIL \[planted-colour\] program_cases\.c:[0-9]*: expected all .* to be (0,120,160).*(picture: \(.*\))$/\1/p')
  picture=$user_folder/quenzibar-tests-report/planted-colour-teal.png
  if [ "$judge_status" != 1 ] || [ "$fails" != 1 ] || [ -z "$teal" ] || [ ! -f "$picture" ] ||
    [ "$(winepath -u "$teal" 2>/dev/null)" != "$picture" ]; then
    fail "expected the planted colour to fail the teal check (program_cases.c) alone, its picture" \
      "at $picture; quenzibar-tests ended with $judge_status after $fails FAIL lines, the teal" \
      "check's picture '${teal:-none}'$([ -f "$picture" ] || echo ", and no file there")"
  fi
  keep_pictures >/dev/null
  client=$(tr -d '\r' <"$program_log" | sed -n 's/.*, client \([0-9]*x[0-9]*\) at \([0-9]*\),\([0-9]*\),.*/\1+\2+\3/p' | head -n 1)
  [ -n "$client" ] || fail "expected the judge to say where the client stood; it did not"
  colours=$(convert "$picture" -crop "$client" -format %c histogram:info:- | tr -s ' ')
  echo "picture $picture, client $client:$colours"
  if [ "$(wc -l <<<"$colours")" != 1 ] || ! grep -q '#0079A0' <<<"$colours"; then
    fail "expected the picture's client area ($client) all (0,121,160); found:$colours"
  fi
}

# The replacement d3d9.dll beside the program without the load order that
# Wine needs for it, as a user under Wine may first run the test zip:
# quenzibar-tests must say once that it did not serve the program, and
# what would make it, run none of its cases, and fail the run.
double_idle() {
  local fails named left
  judge_exec "$tests" --no-adapter --time-limit "$case_limit" \
    --program "$(windows_path "$dir/double/quenzibar.exe")" no-runtime no-device software-fallback
  fails=$(said '^FAIL ')
  named=$(said '^FAIL .*to serve it.*WINEDLLOVERRIDES=d3d9=n,b')
  left=$(tr -d '\r' <"$program_log" | sed -n 's/^skip [^ ]*:[0-9]*: not run, for the replacement d3d9.dll did not serve the program: //p')
  if [ "$judge_status" != 1 ] || [ "$fails" != 1 ] || [ "$named" != 1 ] ||
    [ "$left" != "no-device software-fallback" ]; then
    fail "expected one FAIL line that names the replacement and the load order, and" \
      "no-device and software-fallback not run; quenzibar-tests ended with $judge_status after" \
      "$fails FAIL lines ($named naming the load order), not running '${left:-nothing}'"
  fi
}

# Windows' own check of the program's signature (WinVerifyTrust), on the
# program signed with a throw-away key whose authority the prefix trusts
# for the case, on the program as built, without a signature, and on the
# signed program with one byte of its DOS stub changed: signed by the
# throw-away signer, not signed, and failed on its digest, in that order.
signature() {
  local authority fails digest
  key_dir=$(mktemp -d)
  throwaway_key "$key_dir" || fail "could not make a throw-away key"
  mkdir -p "$dir/signature/signed" "$dir/signature/changed"
  osslsigncode sign -pkcs12 "$key_dir/signer.p12" -readpass "$key_dir/password" -h sha256 \
    -in "$dir/quenzibar.exe" -out "$key_dir/quenzibar.exe" >/dev/null ||
    fail "osslsigncode could not sign $dir/quenzibar.exe"
  cp "$key_dir/quenzibar.exe" "$dir/signature/signed/quenzibar.exe"
  cp "$key_dir/quenzibar.exe" "$dir/signature/changed/quenzibar.exe"
  printf 'X' | dd of="$dir/signature/changed/quenzibar.exe" bs=1 seek=80 conv=notrunc 2>/dev/null
  authority=$(windows_path "$key_dir/ca.cer")
  wine_run "$dir/root-store.exe" add "$authority" || fail "could not make the prefix trust the throw-away authority"
  trusted_ca=$authority
  judge "$dir/signature/signed/quenzibar.exe" signature
  [ "$(said '^ok   \[signature\] quenzibar.exe is signed by "Quenzibar Throw-away Signer"')" = 1 ] ||
    fail "expected quenzibar-tests to pass the signed program, signed by Quenzibar Throw-away Signer"
  judge "$dir/quenzibar.exe" signature
  [ "$(said '^signature: quenzibar.exe is not signed')" = 1 ] ||
    fail "expected quenzibar-tests to say that the program as built is not signed"
  judge_exec "$tests" --no-adapter --time-limit "$case_limit" \
    --program "$(windows_path "$dir/signature/changed/quenzibar.exe")" signature
  fails=$(said '^FAIL ')
  digest=$(said '^FAIL \[signature\] .*TRUST_E_BAD_DIGEST')
  if [ "$judge_status" != 1 ] || [ "$fails" != 1 ] || [ "$digest" != 1 ]; then
    fail "expected the changed program to fail its signature check alone, on its digest" \
      "(TRUST_E_BAD_DIGEST); quenzibar-tests ended with $judge_status after $fails FAIL lines" \
      "($digest on the digest)"
  fi
}

# A case without a set-up of its own: on the replacement where it has a
# mode. The flood's cases post FLOOD_MESSAGES; posting and draining each
# take about 10 s per 100,000 messages under Wine, beyond the case's own
# time.
plain() {
  local messages=${FLOOD_MESSAGES:-100000}
  if [ "${E2E_DOUBLE:-}" = flood ]; then
    case_limit=${WINE_TIMEOUT:-$((${E2E_SECONDS:-60} + messages / 2500))}
    judge_double "$case" --flood "$messages"
  elif [ -n "${E2E_DOUBLE:-}" ]; then
    judge_double "$case"
  else
    judge "$dir/quenzibar.exe" "$case"
  fi
}

# What one pass of the loop costs: Wine traces every call into the system
# DLLs the program imports (+relay) and every Direct3D 9 call (+d3d9);
# kernel32 forwards much of itself to kernelbase. Only Wine can make that
# trace, so its verdict is the one made here: the program draws its frames
# on the replacement d3d9.dll, which changes none of its calls and says
# when 100 frames are drawn.
frame_calls() {
  local size trace
  reg_set 'HKCU\Software\Wine\Debug' RelayInclude 'user32.*;gdi32.*;kernel32.*;kernelbase.*;msvcrt.*'
  judge_double frame-calls --program-env WINEDEBUG=+loaddll,+relay,+d3d9
  size=$("$OBJDUMP" -p "$dir/double/quenzibar.exe" | awk '/^SizeOfImage/ { print $2 }')
  # The trace is far too long to show on failure; the awk script says
  # which passes were wrong.
  trace=$(awk -v size="0x$size" -f "$here/frame_calls.awk" "$program_log") ||
    fail "expected each pass of the loop to make only its own calls:" "$(tail -n 12 <<<"$trace")"
  echo "$trace"
}

# ---- The cases with a set-up of their own ----
case $case in
  small-screen) small_screen ;;
  dpi-*) high_dpi ;;
  # A display without GLX: Direct3D has nothing to render with.
  no-gl) own_display 1280x1024x24 -extension GLX; judge "$dir/quenzibar.exe" no-gl ;;
  # A busy desktop, as on Windows: a window of another process takes the
  # foreground each time the program's window shows, and the judge must
  # take it back with a click on the caption before any key or click.
  busy-desktop)
    judge "$dir/quenzibar.exe" busy-desktop --busy "$(windows_path "$dir/desktop-helper.exe")" ;;
  frame-calls) frame_calls ;;
  package) package ;;
  signature) signature ;;
  no-desktop) no_desktop_case ;;
  planted-colour) planted_colour ;;
  double-idle) double_idle ;;
  *) plain ;;
esac
