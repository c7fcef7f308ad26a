# shellcheck shell=bash
# Sourced: a fresh minimal Debian root for a command to run in, as on a new
# machine of that release, and its end. As root.
#
#   root_make SUITE NAME   makes root, a folder under /var/tmp named after
#                          NAME, with debootstrap's minimal variant of SUITE
#                          (bookworm, trixie) from the Debian archive that
#                          this machine's own apt sources name, and mounts
#                          proc, sys, dev, dev/pts and tmpfs on dev/shm and
#                          tmp in it; fails, saying why
#   root_remove            stops every process running in the root, undoes
#                          its mounts in reverse order and removes it (set
#                          it as the EXIT trap once root_make has begun)
#   root_packages          prints the root's installed packages, one a line

# shellcheck source=scripts/lib/debian.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian.sh"

root=
root_mounts=()

# root_mount DIR ARGS...: mounts inside the root, remembered for undoing.
root_mount() {
  local dir=$root/$1
  shift
  mkdir -p "$dir"
  mount "$@" "$dir"
  root_mounts+=("$dir")
}

root_make() {
  local suite=$1 name=$2 mirror
  [ "$(id -u)" -eq 0 ] || { echo "$name: debootstrap and chroot need root" >&2; return 1; }
  mirror=$(debian_archive)
  [ -n "$mirror" ] || { echo "$name: no Debian archive found in this machine's apt sources" >&2; return 1; }
  root=$(mktemp -d "/var/tmp/quenzibar-$name.XXXXXX")
  # The root's own folder is the system's /: every user in it must reach it
  # (check-reproducible builds as nobody).
  chmod 755 "$root"
  echo "$name: making a $suite root in $root from $mirror"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; rm -f "$root.log"; echo "$name: debootstrap failed" >&2; return 1; }
  rm -f "$root.log"
  root_mount proc -t proc proc
  root_mount sys -t sysfs sysfs
  root_mount dev --bind /dev
  root_mount dev/pts --bind /dev/pts
  root_mount dev/shm -t tmpfs tmpfs
  root_mount tmp -t tmpfs tmpfs
}

# shellcheck disable=SC2317 # run by the trap
root_remove() {
  local i proc
  [ -n "$root" ] || return 0
  # Every process whose root is ours: Wine, Xvfb, anything left running.
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null
    fi
  done
  sleep 0.5
  for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
    umount "${root_mounts[i]}" 2>/dev/null || umount -l "${root_mounts[i]}"
  done
  root_mounts=()
  if grep -q " $root/" /proc/mounts; then
    echo "something is still mounted under $root; left it there" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  root=
}

root_packages() {
  # shellcheck disable=SC2016 # dpkg-query's own format
  chroot "$root" dpkg-query -W -f '${binary:Package}\n' | sort
}
