#!/usr/bin/env bash
# make package: the release zips, the program's and its tests', one pair
# for each architecture, each from its build; the buildinfo file, which
# records what built them (scripts/buildinfo.sh); the bill of materials, in
# CycloneDX (scripts/sbom.py, from what scripts/third-party.sh found in the
# linker maps); and SHA256SUMS of those (the format sha256sum -c reads), in
# build/package. The same commit gives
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
links=
distro=debian-$(. /etc/os-release && echo "$VERSION_ID")
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  scripts/build.sh "$preset" quenzibar quenzibar_tests d3d9_double floor third_party
  cpack --preset "$preset" >/dev/null
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
  zips+=("$name.zip" "$name-tests.zip")
  # What each zip's programs link, as its notices found it.
  for notices in "$name.zip:THIRD-PARTY.txt" "$name-tests.zip:TESTS-THIRD-PARTY.txt"; do
    links+=$(awk -F '\t' -v zip="${notices%%:*}" -v distro="$distro" \
      'BEGIN { OFS = "\t" } { print zip, $1, $2, $3, $4, distro }' "build/$preset/${notices#*:}.tsv")$'\n'
  done
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
done
scripts/buildinfo.sh "$@" >"$out/quenzibar-$version.buildinfo"
epoch=$(sed -n 's/^set(CPACK_QUENZIBAR_SOURCE_DATE_EPOCH "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
/usr/bin/python3 scripts/sbom.py "$out/quenzibar-$version.cdx.json" "$version" "$epoch" \
  "$(git rev-parse HEAD)" "${zips[@]/#/$out/}" <<<"$links"
zips+=("quenzibar-$version.buildinfo" "quenzibar-$version.cdx.json")
(cd "$out" && sha256sum -- "${zips[@]}" >SHA256SUMS)
echo "Packages in $out:"
sed 's/^/  /' "$out/SHA256SUMS"
