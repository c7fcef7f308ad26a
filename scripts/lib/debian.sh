# shellcheck shell=bash
# Sourced: facts about this Debian machine.
#
#   debian_archive   prints the Debian archive that this machine's own apt
#                    sources use for its release (deb822 or one-line form),
#                    or nothing
#   dxvk_dir         prints the folder that holds DXVK's wine32/ and wine64/,
#                    from Debian's packages or fetched by install-deps.sh,
#                    or nothing
#   cyclonedx_schema_dir
#                    prints the folder of CycloneDX's JSON schemas, from
#                    Debian's python3-cyclonedx-lib or fetched from it by
#                    install-deps.sh, or nothing

debian_archive() {
  local codename file
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v want="$codename" '
        /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == want) print uri }
        /^$/ { uri = "" }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      awk -v want="$codename" '$1 == "deb" { sub(/\[[^]]*\] */, ""); if ($3 == want) print $2 }' "$file"
    done
  } | awk 'NR == 1'
}

# Debian 13 installs DXVK in /usr/lib/dxvk; on Debian 12, which has no
# package, install-deps.sh unpacks Debian 13's into /usr/local/lib/dxvk.
dxvk_dir() {
  local dir
  for dir in /usr/lib/dxvk /usr/local/lib/dxvk; do
    if [ -f "$dir/wine32/d3d9.dll.so" ] && [ -f "$dir/wine64/d3d9.dll.so" ]; then
      echo "$dir"
      return 0
    fi
  done
}

cyclonedx_schema_dir() {
  local dir
  for dir in /usr/lib/python3/dist-packages/cyclonedx/schema/_res /usr/local/share/cyclonedx; do
    if [ -f "$dir/bom-1.6.SNAPSHOT.schema.json" ]; then
      echo "$dir"
      return 0
    fi
  done
}
