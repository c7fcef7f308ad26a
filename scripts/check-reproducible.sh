#!/usr/bin/env bash
# make check-reproducible: builds the package twice from the current commit,
# in two clones at different paths (the second's with a space and a letter
# outside ASCII), at least a second apart, under
# different umasks and, when run as root, as different users (root, then
# nobody), and requires the same bytes of every file built for it:
# each build's quenzibar.exe, the zips and SHA256SUMS. Where they differ, it
# names the file and shows the bytes (cmp -l: offset, then each side's byte
# in octal).
#
# Both builds are signed with one throw-away key (scripts/lib/signing.sh),
# so the signed zips must reproduce too. The first clone also makes the
# package without a key, and every program and DLL of the signed zips must
# verify against the throw-away authority, fail to once one byte of it is
# changed, and be the unsigned build's bytes once its signature is removed;
# and with the same key on a SoftHSM token, through PKCS#11, which must sign
# to the same bytes as the PKCS#12 file. The key's password and the token's
# PIN must be nowhere in either clone or its log.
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

# shellcheck source=scripts/lib/signing.sh
source scripts/lib/signing.sh
key=$work/key
throwaway_key "$key"
throwaway_token "$key"
mapfile -t signing < <(sign_env "$key")
mapfile -t signing_token < <(sign_env_token "$key")

# build_in DIR UMASK [USER] [VARIABLE=VALUE...]: clones the commit into DIR,
# unless it is there, and makes the package there, as USER if given, with
# the VARIABLEs in its environment.
build_in() {
  local dir=$1 mask=$2 user=${3:-} as_user=() how
  shift 3
  [ -d "$dir" ] || git clone -q "$PWD" "$dir"
  if [ -n "$user" ]; then
    chown -R "$user:$(id -gn "$user")" "$dir"
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups env HOME="$work")
  fi
  case " $* " in
    *" SIGN_PKCS11_MODULE="*) how="signed with the key on a PKCS#11 token" ;;
    *" SIGN_PKCS12="*) how="signed with the key in a PKCS#12 file" ;;
    *) how=unsigned ;;
  esac
  echo "check-reproducible: building in $dir (umask $mask, as ${user:-$(id -un)}, $how)"
  if ! (umask "$mask" && cd "$dir" && "${as_user[@]}" env "$@" scripts/package.sh "${presets[@]}") \
    >>"$dir.log" 2>&1; then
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
  chmod -R a+rX "$key"
fi
build_in "$first" 022 ""
cp -r "$first/build/package" "$work/unsigned"
build_in "$first" 022 "" "${signing_token[@]}"
cp -r "$first/build/package" "$work/token"
build_in "$first" 022 "" "${signing[@]}"
sleep 1
build_in "$second" 077 "$other_user" "${signing[@]}"

files=()
for preset in "${presets[@]}"; do
  files+=("build/$preset/quenzibar.exe")
done
for file in "$first"/build/package/*; do
  [ -f "$file" ] && files+=("build/package/${file##*/}")
done

status=0
# compare FILE LEFT RIGHT SIDES: FILE under folder LEFT has the same bytes
# as under RIGHT; where not, names the file, SIDES (what the two are), and
# the bytes that differ (cmp -l: offset, then each side's byte in octal).
compare() {
  local file=$1 left=$2/$1 right=$3/$1 sides=$4
  if [ ! -f "$right" ]; then
    echo "check-reproducible: $file was made in $2 only" >&2
    status=1
  elif ! cmp -s "$left" "$right"; then
    echo "check-reproducible: $file differs between $sides," \
      "$(cmp -l "$left" "$right" | wc -l) bytes; the first (offset, bytes):" >&2
    { cmp -l "$left" "$right" || true; } | head -n 8 | sed 's/^/  /' >&2
    status=1
  else
    echo "  same: $file ($(sha256sum <"$left" | cut -c1-16)...), $sides"
  fi
}
for file in "${files[@]}"; do
  compare "$file" "$first" "$second" "the two builds"
done
# check_signed ZIP: every program and DLL of the signed ZIP verifies against
# the throw-away authority, fails to with one byte changed, and is the
# unsigned zip's file once its signature is removed.
check_signed() {
  local zip=$1 signed=$work/unzipped/signed unsigned=$work/unzipped/unsigned pe name said before
  rm -rf "$work/unzipped"
  mkdir -p "$signed" "$unsigned"
  unzip -q "$first/build/package/$zip" -d "$signed"
  unzip -q "$work/unsigned/$zip" -d "$unsigned"
  while IFS= read -r pe; do
    name=${pe#"$signed"/}
    before=$status
    if ! said=$(osslsigncode verify -CAfile "$key/ca.pem" -in "$pe" 2>&1); then
      echo "check-reproducible: expected $zip's $name to verify against the throw-away" \
        "authority; osslsigncode said:" >&2
      tail -n 5 <<<"$said" | sed 's/^/  /' >&2
      status=1
      continue
    fi
    # The DOS stub's text, which the signature covers and nothing reads.
    cp "$pe" "$work/changed"
    printf 'X' | dd of="$work/changed" bs=1 seek=80 conv=notrunc 2>/dev/null
    if osslsigncode verify -CAfile "$key/ca.pem" -in "$work/changed" >/dev/null 2>&1; then
      echo "check-reproducible: expected $zip's $name to fail verification with byte 80" \
        "changed; it verified" >&2
      status=1
    fi
    osslsigncode remove-signature -in "$pe" -out "$work/stripped" >/dev/null
    if ! cmp -s "$work/stripped" "$unsigned/$name"; then
      echo "check-reproducible: expected $zip's $name, its signature removed, to be the" \
        "unsigned build's bytes; $(cmp "$work/stripped" "$unsigned/$name" 2>&1 | head -n 1)" >&2
      status=1
    fi
    rm -f "$work/changed" "$work/stripped"
    [ "$status" != "$before" ] ||
      echo "  signed: $zip: $name verifies, fails with one byte changed, and is the unsigned build's without its signature"
  done < <(find "$signed" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)
}

for zip in "$work"/unsigned/*.zip; do
  check_signed "${zip##*/}"
done
for file in "$work"/token/*; do
  [ -f "$file" ] || continue
  compare "${file##*/}" "$work/token" "$first/build/package" \
    "the key on a token (PKCS#11) and in the PKCS#12 file"
done
for secret in password pin; do
  if grep -rlF "$(cat "$key/$secret")" "$first" "$second" "$first.log" "$second.log" >&2; then
    echo "check-reproducible: the signing key's $secret is in the files above" >&2
    status=1
  fi
done

if [ "$status" -eq 0 ]; then
  echo "check-reproducible: ${#files[@]} files, the same bytes from both builds ($((SECONDS - started)) s);" \
    "SHA256SUMS:"
  sed 's/^/  /' "$first/build/package/SHA256SUMS"
fi
exit $status
