#!/usr/bin/env bash
# make check-reproducible: builds the package twice from the current commit,
# in two clones at different paths (the second's with a space and a letter
# outside ASCII), at least a second apart, under
# different umasks and, when run as root, as different users (root, then
# nobody), and requires the same bytes of every file built for it:
# each build's quenzibar.exe, the zips and SHA256SUMS. Where they differ, it
# names the file and shows the bytes (cmp -l: offset, then each side's byte
# in octal).
#   check-reproducible.sh PRESET...   the builds that make package ships
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 PRESET..." >&2; exit 2; }
[ -z "$(git status --porcelain)" ] ||
  echo "check-reproducible: uncommitted changes are not built; checking $(git rev-parse --short HEAD)" >&2
started=$SECONDS

work=$(mktemp -d /var/tmp/quenzibar-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
first=$work/a
second="$work/a second clone, at a longer path with ü"

# build_in DIR UMASK [USER]: clones the commit into DIR and makes the package
# there, as USER if given.
build_in() {
  local dir=$1 mask=$2 user=${3:-} as_user=()
  git clone -q "$PWD" "$dir"
  if [ -n "$user" ]; then
    chown -R "$user:$(id -gn "$user")" "$dir"
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME="$work")
  fi
  echo "check-reproducible: building in $dir (umask $mask, as ${user:-$(id -un)})"
  if ! (umask "$mask" && cd "$dir" && "${as_user[@]}" scripts/package.sh "${presets[@]}") \
    >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log" >&2
    echo "check-reproducible: the package did not build in $dir" >&2
    exit 1
  fi
}

presets=("$@")
other_user=
if [ "$(id -u)" -eq 0 ]; then
  other_user=nobody
  chmod 755 "$work"
fi
build_in "$first" 022
sleep 1
build_in "$second" 077 "$other_user"

files=()
for preset in "${presets[@]}"; do
  files+=("build/$preset/quenzibar.exe")
done
for file in "$first"/build/package/*; do
  [ -f "$file" ] && files+=("build/package/${file##*/}")
done

status=0
for file in "${files[@]}"; do
  if [ ! -f "$second/$file" ]; then
    echo "check-reproducible: $file was built in $first only" >&2
    status=1
  elif ! cmp -s "$first/$file" "$second/$file"; then
    echo "check-reproducible: $file differs between the two builds," \
      "$(cmp -l "$first/$file" "$second/$file" | wc -l) bytes; the first (offset, bytes):" >&2
    { cmp -l "$first/$file" "$second/$file" || true; } | head -n 8 | sed 's/^/  /' >&2
    status=1
  else
    echo "  same: $file ($(sha256sum <"$first/$file" | cut -c1-16)...)"
  fi
done
if [ "$status" -eq 0 ]; then
  echo "check-reproducible: ${#files[@]} files, the same bytes from both builds ($((SECONDS - started)) s);" \
    "SHA256SUMS:"
  sed 's/^/  /' "$first/build/package/SHA256SUMS"
fi
exit $status
