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

suite=trixie
[ "$(id -u)" -eq 0 ] || { echo "test-debian13: debootstrap and chroot need root" >&2; exit 1; }
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/debian.sh
source scripts/lib/debian.sh
started=$SECONDS

mirror=$(debian_archive)
[ -n "$mirror" ] || { echo "test-debian13: no Debian archive found in this machine's apt sources" >&2; exit 1; }
[ -z "$(git status --porcelain)" ] ||
  echo "test-debian13: uncommitted changes are not tested; testing $(git rev-parse --short HEAD)" >&2

root=$(mktemp -d /var/tmp/quenzibar-debian13.XXXXXX)
# The root's own folder is the system's /: every user in it must reach it
# (check-reproducible builds as nobody).
chmod 755 "$root"
mounts=()

# mount_in DIR ARGS...: mounts inside the root, remembered for undoing.
mount_in() {
  local dir=$root/$1
  shift
  mkdir -p "$dir"
  mount "$@" "$dir"
  mounts+=("$dir")
}

# shellcheck disable=SC2317 # run by the trap
cleanup() {
  local i proc
  # Every process whose root is ours: Wine, Xvfb, anything left running.
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null
    fi
  done
  sleep 0.5
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  if grep -q " $root/" /proc/mounts; then
    echo "test-debian13: something is still mounted under $root; left it there" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
trap 'echo "test-debian13: interrupted" >&2; exit 130' INT TERM

echo "test-debian13: making a Debian 13 root in $root from $mirror"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -n 20 "$root.log" >&2; rm -f "$root.log"; echo "test-debian13: debootstrap failed" >&2; exit 1; }
rm -f "$root.log"
mount_in proc -t proc proc
mount_in sys -t sysfs sysfs
mount_in dev --bind /dev
mount_in dev/pts --bind /dev/pts
mount_in dev/shm -t tmpfs tmpfs
mount_in tmp -t tmpfs tmpfs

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
