#!/usr/bin/env bash
# The release tests of a build that cannot build them (it has no C++
# standard library for GoogleTest: the stand-in for Visual C++), run on
# this build's program from another build's tree. That tree's
# release_tests.exe must be there, and as new as everything it is built
# from, as the tree's own build system tells (Ninja's dry run): a missing
# or stale one fails, naming the tree and how to build it, and never runs.
#
#   release-tests.sh EMULATOR RELEASE_TESTS_EXE
#
# QUENZIBAR_EXE, the program to test, is passed on in the environment.
set -euo pipefail
emulator=${1:?usage: release-tests.sh EMULATOR RELEASE_TESTS_EXE}
exe=${2:?usage: release-tests.sh EMULATOR RELEASE_TESTS_EXE}

# The tree: the folder above the executable that holds a CMakeCache.txt.
tree=$(dirname "$exe")
while [ "$tree" != / ] && [ "$tree" != . ] && [ ! -f "$tree/CMakeCache.txt" ]; do
  tree=$(dirname "$tree")
done
if [ ! -f "$tree/CMakeCache.txt" ] || [ ! -f "$exe" ]; then
  echo "FAIL: expected the release tests $exe, built in another tree; it is not there:" \
    "configure and build that tree first (cmake --preset default, then cmake --build --preset default)"
  exit 1
fi
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$tree/CMakeCache.txt")
ninja=$(sed -n 's/^CMAKE_MAKE_PROGRAM:FILEPATH=//p' "$tree/CMakeCache.txt")
if [ "$generator" != Ninja ]; then
  echo "FAIL: expected $tree to be a Ninja build, whose dry run tells whether $exe is up to date;" \
    "it is built with '$generator'"
  exit 1
fi
# What the tree would still do to bring the release tests up to date.
pending=$("${ninja:-ninja}" -C "$tree" -n "${exe#"$tree"/}" 2>&1) || {
  echo "FAIL: expected Ninja to tell whether $exe is up to date; it said: $pending"
  exit 1
}
if ! grep -qx 'ninja: no work to do.' <<<"$pending"; then
  echo "FAIL: expected $exe as new as its sources; it is stale, and $tree would build it again" \
    "($(grep -c '^\[' <<<"$pending") steps, the first: $(grep -m 1 '^\[' <<<"$pending")):" \
    "build it first (cmake --build $tree --target release_tests)"
  exit 1
fi
exec "$emulator" "$exe"
