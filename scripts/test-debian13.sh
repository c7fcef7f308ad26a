#!/usr/bin/env bash
# make test-debian13: the README's `make test`, then `make
# check-reproducible`, on a clean clone of the current commit, inside a
# fresh Debian 13 (trixie) root, as a new user of Debian 13 would run them:
# Wine 10, GCC 14, Clang 19, CMake 3.31. As root. REPEAT, TEST_PRESETS,
# RUNTIME and SOAK_MINUTES, when set, are passed on to make.
#
#   scripts/test-debian13.sh [GOAL...]
#
# GOALs are the make goals to run there instead (make soak-debian13 runs
# soak); build/soak comes back with the tests' logs.
#
# The root comes from debootstrap and the Debian archive that this
# machine's own apt sources name. Whatever happens, also on Ctrl-C, the
# processes running in the root are stopped, its mounts undone in reverse
# order, and the root removed.
set -euo pipefail

cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/root.sh
source scripts/lib/root.sh
started=$SECONDS

[ -z "$(git status --porcelain)" ] ||
  echo "test-debian13: uncommitted changes are not tested; testing $(git rev-parse --short HEAD)" >&2
trap root_remove EXIT
trap 'echo "test-debian13: interrupted" >&2; exit 130' INT TERM
root_make trixie test-debian13

# The clone's folder has a space and a letter outside ASCII, as people's
# folders do: every build must work from there.
src="/src/with space ü/quenzibar"
mkdir -p "$root/src"
git clone -q "$PWD" "$root$src"
echo "test-debian13: $(git -C "$root$src" log -1 --format='%h %s'), in $src"

# The README's steps, as on a new machine: make first, then `make test`.
# In the background, so that Ctrl-C reaches the clean-up at once rather than
# when apt or a test in the root has finished.
# make's knobs reach it only when set: an empty TEST_PRESETS in the
# environment would stand in for the Makefile's list.
knobs=()
for knob in REPEAT TEST_PRESETS RUNTIME SOAK_MINUTES; do
  [ -z "${!knob:-}" ] || knobs+=("$knob=${!knob}")
done
goals=("$@")
[ ${#goals[@]} -gt 0 ] || goals=(test check-reproducible)
# SRC is the root's shell's to expand.
# shellcheck disable=SC2016
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  "${knobs[@]}" SRC="$src" bash -c 'set -e
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends make git >/dev/null
    cd "$SRC"
    for goal in "$@"; do
      make "$goal"
    done' make-goals "${goals[@]}" &
status=0
wait $! || status=$?

# Every test's whole output (CTest's log of each build), kept for reading
# once the root is gone: the figures that passing tests print are there.
logs=build/debian13
rm -rf "$logs"
mkdir -p "$logs"
for log in "$root$src"/build/*/Testing/Temporary/LastTest.log; do
  [ -f "$log" ] || continue
  build=${log#"$root$src/build/"}
  cp "$log" "$logs/${build%%/*}.log"
done
if [ -d "$root$src/build/soak" ]; then
  cp -r "$root$src/build/soak" "$logs/"
fi

echo "test-debian13: make ${goals[*]} on Debian 13 ended with $status" \
  "after $((SECONDS - started)) s;" \
  "the output is in $logs"
exit $status
