#!/usr/bin/env bash
# Plants leaks in the program, one at a time at the top of Render, in a
# scratch copy of the work tree, and runs each build's long run on each:
# prints, a line a leak, whether the case caught it, how long the case took
# and its first FAIL line. The first row plants nothing, and must pass. The
# work tree is left as it is; the copy goes at the end. Exits non-zero when
# a leak was not caught or the program without one did not pass.
#
#   scripts/plant-leaks.sh [PRESET...]      (default: default clang-win64)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default clang-win64)
# What each frame leaks: a name, and the code planted.
leaks=(
  "nothing|"
  "16 bytes of heap a frame|(void)HeapAlloc(GetProcessHeap(), 0, 16);"
  "16 bytes of heap every 10th frame|{ static unsigned n; if (++n % 10 == 0) (void)HeapAlloc(GetProcessHeap(), 0, 16); }"
  "64 bytes of heap a frame|(void)HeapAlloc(GetProcessHeap(), 0, 64);"
  "4 KiB of heap a frame|(void)HeapAlloc(GetProcessHeap(), 0, 4096);"
  "a kernel handle a frame|(void)CreateEventW(NULL, FALSE, FALSE, NULL);"
  "a kernel handle every 100th frame|{ static unsigned n; if (++n % 100 == 0) (void)CreateEventW(NULL, FALSE, FALSE, NULL); }"
  "a kernel handle every 1000th frame|{ static unsigned n; if (++n % 1000 == 0) (void)CreateEventW(NULL, FALSE, FALSE, NULL); }"
  "a screen DC a frame|(void)GetDC(NULL);"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$scratch"
cp graphics/device.cpp "$scratch/device.cpp.orig"

status=0
for preset in "${presets[@]}"; do
  cmake -S "$scratch" --preset "$preset" >/dev/null
  for leak in "${leaks[@]}"; do
    name=${leak%%|*} code=${leak#*|}
    awk -v code="$code" '{ print } /^int D3DApp::Render\(\)$/ { getline; print; if (code != "") print "    " code }' \
      "$scratch/device.cpp.orig" >"$scratch/graphics/device.cpp"
    cmake --build "$scratch/build/$preset" --target e2e_programs >/dev/null
    verdict=passed
    (cd "$scratch" && ctest --preset "$preset" -R '^e2e\.gl\.long-run$' >/dev/null 2>&1) || verdict=failed
    log=$scratch/build/$preset/Testing/Temporary/LastTest.log
    seconds=$(awk '/Testing: e2e\.gl\.long-run$/ { found = 1 } found && /^Test time = / { print $4; exit }' "$log")
    first=$(tr -d '\r' <"$log" | sed -n 's/^FAIL \[long-run\] //p' | head -n 1)
    case $name/$verdict in
      nothing/passed) said="passed, as it must" ;;
      nothing/failed) said="FAILED without a leak" status=1 ;;
      */failed) said=caught ;;
      *) said="NOT CAUGHT" status=1 ;;
    esac
    printf '%-12s %-36s %-22s %6s s  %s\n' "$preset" "$name" "$said" "${seconds:-?}" "$first"
  done
done
exit $status
