#!/usr/bin/env bash
# The notices of the code from outside the project that a build's programs
# and DLLs carry, linked in statically (the MinGW-w64 start-up code, C
# runtime helpers and import libraries, parts of GCC's libgcc and
# libstdc++): THIRD-PARTY.txt, or the test zip's TESTS-THIRD-PARTY.txt, with
# CRLF line ends.
# What each program took in comes from its linker maps
# (scripts/lib/linkmap.sh), not from a list kept by hand; each file's Debian
# package gives the notice, its copyright file as Debian ships it. Fails,
# naming the file, when something linked in has no Debian package whose
# copyright file could be shipped. Beside OUT, OUT.tsv says the same for
# the bill of materials (scripts/sbom.py): one line per file taken in,
# "PE<tab>PACKAGE<tab>VERSION<tab>ARCHITECTURE<tab>FILE".
#   third-party.sh OUT BUILD PE...   writes OUT for the PEs of the build in
#                                    folder BUILD (given as their paths)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/linkmap.sh
source "$here/lib/linkmap.sh"
[ $# -ge 3 ] || { echo "usage: $0 OUT BUILD PE..." >&2; exit 2; }
out=$1
build=$2
shift 2
mapfile -t dirs < <(link_dirs "$build")

# "PACKAGE<tab>PE<tab>FILE", one line for each file each PE took in.
taken=
for pe in "$@"; do
  [ -f "$pe.map" ] || { echo "third-party: no linker map for $pe ($pe.map)" >&2; exit 1; }
  linked=0
  while IFS=$'\t' read -r package file; do
    linked=$((linked + 1))
    if [ -z "$package" ] || [ ! -f "/usr/share/doc/$package/copyright" ]; then
      echo "third-party: ${pe##*/} links $file, which no Debian package with a copyright file owns" >&2
      exit 1
    fi
    taken+=$(printf '%s\t%s\t%s' "$package" "${pe##*/}" "${file##*/}")$'\n'
  done < <(linked_packages "$pe" "$build" "${dirs[@]}")
  # Every program links start-up code from outside the project: maps that
  # name nothing were not read.
  [ "$linked" -gt 0 ] ||
    { echo "third-party: the linker maps of $pe name nothing from outside the project" >&2; exit 1; }
done
taken=${taken%$'\n'}
# "PACKAGE<tab>VERSION<tab>ARCHITECTURE" of each package, asked once.
# shellcheck disable=SC2046 # one package name per word
versions=$(dpkg-query -W -f '${Package}\t${Version}\t${Architecture}\n' $(cut -f1 <<<"$taken" | sort -u))

{
  echo "The code of others in these programs"
  echo "===================================="
  echo "The programs and DLLs of this zip are linked statically with code that"
  echo "is not Quenzibar's own: MinGW-w64's start-up code, C runtime helpers and"
  echo "import libraries, and parts of GCC's runtime libraries. Below is each"
  echo "Debian package that code came from, what each program took from it (as"
  echo "its linker map records), and the package's copyright file as Debian"
  echo "ships it, which gives the code's licences and copyright notices."
  while IFS=$'\t' read -r package version _; do
    echo
    echo "------------------------------------------------------------------------"
    echo "Package: $package $version"
    awk -F '\t' -v p="$package" '$1 == p { files[$2] = files[$2] " " $3 }
      END { for (pe in files) print "Taken in by " pe ":" files[pe] }' <<<"$taken" | sort
    echo "Copyright file: /usr/share/doc/$package/copyright"
    echo
    cat "/usr/share/doc/$package/copyright"
  done <<<"$versions"
} | sed 's/\r$//; s/$/\r/' >"$out.new"
awk -F '\t' 'BEGIN { OFS = "\t" } NR == FNR { known[$1] = $2 OFS $3; next }
  { print $2, $1, known[$1], $3 }' <(printf '%s\n' "$versions") <(printf '%s\n' "$taken") >"$out.tsv"
mv "$out.new" "$out"
