#!/usr/bin/env bash
# make test: runs each build's tests with CTest (which starts and stops the
# Wine session itself), every build even after a failure, then prints one
# summary: each build's name, architecture and compiler, its tests passed
# and failed, and its time; then each case that started itself, or the
# judge, again on a known fault of Wine's, and why; then each case skipped, and
# why (an end-to-end case that found no desktop to judge on); then each
# failed case with the first line of its failure, the picture of the screen
# that its failed check left, and where its whole log is; last, the slowest
# cases, their time summed over the builds, so that a change that adds
# minutes shows where they went. Exits non-zero on any failure.
#
#   test.sh [--repeat N] PRESET...
#
# --repeat N runs only the end-to-end cases, each N times over, and stops at
# the first failure, which CTest names.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

repeat=
if [ "${1:-}" = --repeat ]; then
  repeat=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--repeat N] PRESET..." >&2; exit 2; }
ctest_args=()
[ -z "$repeat" ] || ctest_args=(-L e2e --repeat "until-fail:$repeat" --stop-on-failure)

# A preset's description, as CMakePresets.json gives it ("32-bit Windows
# (i686), MinGW-w64"). windows-host is the default build with the tests a
# Windows host runs (scripts/windows-host.sh); it has no preset of its own.
describe() {
  if [ "$1" = windows-host ]; then
    echo "$(describe default), Windows host's tests"
  else
    cmake --list-presets 2>/dev/null | sed -n "s/^ *\"$1\" *- *//p"
  fi
}

run_ctest() {
  if [ "$1" = windows-host ]; then
    ctest --test-dir build/windows-host --output-on-failure --no-tests=error "${ctest_args[@]}"
  else
    ctest --preset "$1" "${ctest_args[@]}"
  fi
}

# results LOG SKIPPED: "PASSED FAILED SKIPPED" runs, one "FAIL name: first
# line" line a failed run, one "SKIP name: why" line a skipped one, and one
# "RETRY name: line" line each time a run started itself or the judge again
# (its "RETRY [...]" line says why), from CTest's log of the last run.
# SKIPPED names the runs that CTest reported skipped (its log has them as
# passed). A failure's first line is the end-to-end case's "FAIL [...]"
# line, with the picture its check left, a release test's "FAIL: ..." line,
# GoogleTest's "file:line: Failure"
# with the lines of its message after it, or else the last line of the
# test's output.
results() {
  awk -v skipped=" $2 " '
    /^[0-9]+\/[0-9]+ Testing: / {
      name = $3; output = 0; first = ""; last = ""; gtest = 0; picture = ""; why = ""; next
    }
    /^Output:$/ { output = 1; getline; next }
    /^<end of output>$/ { output = 0; next }
    output {
      if (/^RETRY \[/) retries = retries sprintf("RETRY %s: %s\n", name, $0)
      if (/^  picture: / && picture == "") picture = substr($0, 12)
      if (/^no desktop to judge on: /) why = $0
      if (first == "" && (/FAIL \[/ || /^FAIL: /)) first = $0
      if (gtest > 0 && gtest < 7 && $0 != "" && !/^\[/) { sub(/^ +/, ""); first = first " " $0; gtest++ }
      else if (gtest > 0) gtest = -1
      if (first == "" && /: Failure$/) { first = $0; gtest = 1 }
      if ($0 != "") last = $0
      next
    }
    /^Test Passed\.$/ && index(skipped, " " name " ") {
      skips++
      skipping = skipping sprintf("SKIP %s: %s\n", name, why != "" ? why : last)
      next
    }
    /^Test Passed\.$/ { passed++; next }
    # Failed, a time-out, an exception, not run: anything else is a failure.
    /^Test / && !/^Test time/ {
      failed++
      if (first == "") first = last
      if (picture != "") {
        sub(/ \((no )?picture: [^)]*\)$/, "", first)
        first = first " (picture: " picture ")"
      }
      failures = failures sprintf("FAIL %s: %s\n", name, first)
    }
    END { printf "%d %d %d\n%s%s%s", passed, failed, skips, failures, skipping, retries }' "$1"
}

# durations LOG: "SECONDS NAME", one line a run, from CTest's log.
durations() {
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 } /^Test time = / { print $4, name }' "$1"
}

# slowest TIMES: the 10 slowest cases of TIMES ("SECONDS NAME" lines, one
# a run: a case runs once a build, or REPEAT times), each with its time
# summed over its runs, its share of the whole and how many runs it made;
# then all the others.
slowest() {
  local total
  total=$(awk '{ t += $1 } END { printf "%.1f", t }' "$1")
  awk '{ time[$2] += $1; runs[$2]++ } END { for (n in time) printf "%.1f %d %s\n", time[n], runs[n], n }' "$1" |
    sort -k1,1nr |
    awk -v total="$total" '
      NR <= 10 { printf "  %-34s %6.0f s %5.1f %%  %d run%s\n", $3, $1, 100 * $1 / total, $2, $2 == 1 ? "" : "s"; next }
      { rest += $1; others++ }
      END {
        if (others) printf "  %-34s %6.0f s %5.1f %%\n", "the " others " others", rest, 100 * rest / total
        printf "  %-34s %6.0f s\n", "in all", total
      }'
}

status=0
summary=()
failures=()
skips=()
retries=()
console=$(mktemp)
times=$(mktemp)
trap 'rm -f "$console" "$times"' EXIT
for preset in "$@"; do
  echo "== $preset: $(describe "$preset")"
  log=build/$preset/Testing/Temporary/LastTest.log
  rm -f "$log"
  started=$SECONDS
  run_ctest "$preset" | tee "$console"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  # The session is CTest's to stop; should a run stop early, stop it here.
  scripts/wine-session.sh stop
  elapsed=$((SECONDS - started))
  # CTest names the skipped runs only in its own output: "  12 - NAME (Skipped)".
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$console" | tr '\n' ' ')
  if [ -f "$log" ]; then
    { read -r passed failed skipped_count; mapfile -t runs; } < <(results "$log" "$skipped")
    durations "$log" >>"$times"
  else
    passed=0 failed=0 skipped_count=0 runs=("FAIL $preset: no test ran (see CTest's output above)")
  fi
  summary+=("$(printf '%-15s %-56s %6s %6s %7s %5d:%02d' "$preset" "$(describe "$preset")" \
    "$passed" "$failed" "$skipped_count" $((elapsed / 60)) $((elapsed % 60)))")
  heading="$preset (whole log: $log):"
  for line in "${runs[@]}"; do
    case "$line" in
      FAIL\ *)
        [ -z "$heading" ] || failures+=("$heading")
        heading=
        failures+=("  ${line#FAIL }")
        ;;
      RETRY\ *) retries+=("$preset ${line#RETRY }") ;;
      SKIP\ *) skips+=("$preset ${line#SKIP }") ;;
    esac
  done
  if [ "$status" -ne 0 ] && [ -n "$repeat" ]; then
    break
  fi
done

echo
echo "Summary"
printf '%-15s %-56s %6s %6s %7s %7s\n' build "architecture, compiler" passed failed skipped time
printf '%s\n' "${summary[@]}"
if [ -s "$times" ]; then
  echo
  echo "Where the test time went: the slowest cases, each summed over its runs in every build:"
  slowest "$times"
fi
if [ ${#skips[@]} -gt 0 ]; then
  echo
  echo "Skipped, neither passed nor failed (TESTS.txt, \"No desktop\"):"
  printf '  %s\n' "${skips[@]}"
fi
if [ ${#retries[@]} -gt 0 ]; then
  echo
  echo "Started again, once, on a known fault of Wine's (docs/platform.md):"
  printf '  %s\n' "${retries[@]}"
fi
if [ ${#failures[@]} -gt 0 ]; then
  echo
  echo "Failed:"
  printf '  %s\n' "${failures[@]}"
fi
[ "$status" -eq 0 ] || [ ${#failures[@]} -gt 0 ] || echo "CTest ended with an error; see its output above."
exit $status
