#!/usr/bin/env bash
# What built the release, for whoever rebuilds it to check its bytes: the
# commit, SOURCE_DATE_EPOCH, the Debian release, and the exact version of
# every Debian package whose files went into the zips' bytes, found from
# the builds themselves: their compilers, linkers, resource compilers,
# archivers and strip tools (CMake's record of them), every header and
# library the programs were compiled and linked from (Ninja's record of the
# headers; the C and C++ runtimes' folders), CMake and Ninja, and the tools
# that make the zips (CMake's libarchive, strip-nondeterminism) and sign
# them (osslsigncode, when a key is given). Printed on stdout.
#   buildinfo.sh PRESET...   the builds that make package ships
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 PRESET..." >&2; exit 2; }

# files_of PRESET: the build's tools and inputs outside the project, one per line.
files_of() {
  local build=build/$1 tool
  sed -n 's/^set(CMAKE_[A-Z]*_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMake*Compiler.cmake |
    while IFS= read -r tool; do command -v "$tool" || true; done
  sed -n 's/^CMAKE_\(AR\|RANLIB\|STRIP\|LINKER\|MAKE_PROGRAM\):FILEPATH=//p; s/^CMAKE_COMMAND:INTERNAL=//p' \
    "$build/CMakeCache.txt"
  # Every header of the zips' objects, as Ninja recorded it.
  ninja -C "$build" -t deps 2>/dev/null |
    awk '/^[^ ]/ { shipped = $1 ~ /CMakeFiles\/(quenzibar_core|quenzibar|quenzibar_tests|wintest|d3d9_double|floor)\.dir\// }
         shipped && /^    \// { print $1 }' | sort -u
  # The runtimes linked in: the C++ library and libgcc in the folders the
  # link names (-L), the MinGW-w64 start-up code and import libraries in
  # the sysroot.
  {
    sed -n 's/^CMAKE_SYSROOT:[A-Z]*=//p' "$build/CMakeCache.txt"
    grep -ho -- '-L"\{0,1\}/[^" ]*' "$build/build.ninja" | sed 's/^-L"\{0,1\}//'
  } | sort -u | while IFS= read -r dir; do
    find "$dir" "$dir/lib" -maxdepth 1 -name '*.a' 2>/dev/null | head -n 3
  done
}

files=$(
  for preset in "$@"; do files_of "$preset"; done
  command -v strip-nondeterminism
  # The zip writer: CMake's libarchive.
  ldd "$(command -v cmake)" | awk '/libarchive/ { print $3 }'
  [ -z "${SIGN_PKCS12:-}${SIGN_PKCS11_MODULE:-}" ] || command -v osslsigncode
)
packages=$(
  sort -u <<<"$files" | while IFS= read -r file; do
    [ -e "$file" ] || continue
    readlink -f "$file"
    printf '%s\n' "$file"
  done | sort -u | { xargs -r -d '\n' dpkg -S 2>/dev/null || true; } | sed 's/: .*//; s/, /\n/g' | sort -u
)

. /etc/os-release
echo "Format: quenzibar-buildinfo 1"
echo "Source: Quenzibar"
echo "Commit: $(git rev-parse HEAD)$(git diff --quiet HEAD -- || echo ' with uncommitted changes')"
# The time the builds stood for, as CMake took it (cmake/reproducible.cmake).
echo "Source-Date-Epoch: $(sed -n 's/^set(CPACK_QUENZIBAR_SOURCE_DATE_EPOCH "\(.*\)")$/\1/p' \
  "build/$1/CPackConfig.cmake")"
echo "Debian: $PRETTY_NAME, $(cat /etc/debian_version)"
echo "Builds: $*"
echo "Signed: $([ -n "${SIGN_PKCS12:-}${SIGN_PKCS11_MODULE:-}" ] && echo yes || echo no)"
echo "Installed-Build-Depends:"
# shellcheck disable=SC2086 # one package name per word
dpkg-query -W -f '  ${Package}:${Architecture} (= ${Version})\n' $packages | sort -u
