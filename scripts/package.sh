#!/usr/bin/env bash
# make package: the release zips, the program's and its tests', one pair
# for each architecture, each from its build; the buildinfo file, which
# records what built them (scripts/buildinfo.sh); and SHA256SUMS of those
# (the format sha256sum -c reads), in build/package. The same commit gives
# the same bytes (cmake/reproducible.cmake, cmake/normalize-zip.cmake).
# With a key given (SIGN_PKCS12 or SIGN_PKCS11_MODULE, cmake/sign.cmake),
# every program and DLL in the zips is signed.
#   package.sh PRESET...   the builds to ship, one per architecture
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: $0 PRESET..." >&2; exit 2; }

out=build/package
mkdir -p "$out"
zips=()
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  scripts/build.sh "$preset" quenzibar quenzibar_tests d3d9_double floor third_party
  cpack --preset "$preset" >/dev/null
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
  zips+=("$name.zip" "$name-tests.zip")
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
done
scripts/buildinfo.sh "$@" >"$out/quenzibar-$version.buildinfo"
zips+=("quenzibar-$version.buildinfo")
(cd "$out" && sha256sum -- "${zips[@]}" >SHA256SUMS)
echo "Packages in $out:"
sed 's/^/  /' "$out/SHA256SUMS"
