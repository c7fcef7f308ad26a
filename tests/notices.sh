#!/usr/bin/env bash
# Release test: a release zip carries the notice of everything from
# outside the project that its programs link. For each PE, what its link
# took in (its linker maps, scripts/lib/linkmap.sh) must come from a Debian
# package whose section ("Package: NAME VERSION") the zip's notices
# (THIRD-PARTY.txt, or TESTS-THIRD-PARTY.txt in the test zip) have.
#
#   notices.sh ZIP BUILD PE...           checks the build's own programs
#   notices.sh --planted ZIP BUILD PE    links, on paper, one more static
#                                        library into PE (an archive made
#                                        here, which no package owns, named
#                                        in a copy of PE's maps) and
#                                        requires the check to fail on it
#
# AR is the archiver that makes the planted library (default: ar).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/linkmap.sh
source "$here/../scripts/lib/linkmap.sh"

planted=false
if [ "${1:-}" = --planted ]; then
  planted=true
  shift
fi
[ $# -ge 3 ] || { echo "usage: $0 [--planted] ZIP BUILD PE..." >&2; exit 2; }
zip=$1
build=$2
shift 2
[ -f "$zip" ] || { echo "FAIL: expected the release zip $zip; make package builds it" >&2; exit 1; }
mapfile -t dirs < <(link_dirs "$build")
notices=$(unzip -p "$zip" '*THIRD-PARTY.txt' | tr -d '\r') || true
[ -n "$notices" ] || { echo "FAIL: expected the notices (THIRD-PARTY.txt) in ${zip##*/}; found none" >&2; exit 1; }

# check PE...: every file each PE links is accounted for; prints one line
# per file that is not, and fails if there is one.
check() {
  local pe file package status=0 linked
  for pe; do
    linked=0
    while IFS=$'\t' read -r package file; do
      linked=$((linked + 1))
      if [ -z "$package" ]; then
        echo "FAIL: ${pe##*/} links ${file#\?}, which no Debian package owns, so the notices in ${zip##*/} carry none for it"
        status=1
      elif ! grep -q "^Package: $package " <<<"$notices"; then
        echo "FAIL: expected the notices in ${zip##*/} to carry those of $package, whose ${file##*/} ${pe##*/} links; it does not"
        status=1
      else
        echo "ok   ${pe##*/}: ${file##*/} ($package)"
      fi
    done < <(linked_packages "$pe" "$build" "${dirs[@]}")
    # Every program links start-up code from outside the project: a map
    # that names nothing was not read.
    if [ "$linked" = 0 ]; then
      echo "FAIL: expected the linker maps of ${pe##*/} ($pe.map) to name what it links from" \
        "outside the project; they name nothing"
      status=1
    fi
  done
  return $status
}

if ! $planted; then
  check "$@"
  exit
fi

# The plant: libplanted.a, made here, in a library folder of the link's own,
# and one member of it taken in, in a copy of the PE's maps.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pe=$work/${1##*/}
: >"$work/planted.o"
"${AR:-ar}" rc "$work/libplanted.a" "$work/planted.o"
dirs=("$work" "${dirs[@]}")
cp "$1.map" "$pe.map"
if [ -f "$1.lldmap" ]; then
  cp "$1.lldmap" "$pe.lldmap"
  echo " 0001:00000000       _planted                   0000000000401000     libplanted:planted.o" >>"$pe.map"
else
  sed -i "/^Archive member included/a $work/libplanted.a(planted.o)\n                              planted" "$pe.map"
fi
said=$(check "$pe") && {
  echo "FAIL: expected the check to fail on the planted library $work/libplanted.a; it passed" >&2
  exit 1
}
failures=$(grep '^FAIL' <<<"$said")
if [ "$(wc -l <<<"$failures")" != 1 ] || ! grep -q 'libplanted\.a' <<<"$failures"; then
  echo "FAIL: expected one failure, on libplanted.a; found:" >&2
  echo "$said" >&2
  exit 1
fi
echo "ok   the planted library fails the check: ${failures#FAIL: }"
