# shellcheck shell=bash
# Sourced: Authenticode signing with a throw-away key, for the checks that
# prove signing (check-reproducible.sh) and the judge's signature case
# (tests/e2e/e2e.sh).
#
#   throwaway_key DIR     makes in DIR a throw-away certificate authority
#                         (ca.pem, and ca.cer in DER) and a code-signing
#                         certificate it issued, with its key, as
#                         signer.p12, whose password is in password; valid
#                         from 2000 to 2099, so that any SOURCE_DATE_EPOCH
#                         of this project's lifetime signs within it
#   sign_env DIR          prints the make package variables that sign with
#                         DIR's key, one NAME=VALUE per line
#   throwaway_token DIR   puts DIR's key (throwaway_key) on a SoftHSM token
#                         of its own, in DIR/token, as a hardware token
#                         would hold it, with its PIN in DIR/pin
#   sign_env_token DIR    prints the variables that sign with that token's
#                         key through PKCS#11 (SOFTHSM2_CONF among them)

throwaway_key() {
  local dir=$1
  mkdir -p "$dir/ca"
  (
    set -e
    cd "$dir/ca"
    # openssl ca, for its start date: OpenSSL 3.0's req and x509 date a
    # certificate from now, after the commit time that it signs at.
    cat >ca.cnf <<'CONFIG'
[ca]
default_ca = throwaway
[throwaway]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
unique_subject = no
default_startdate = 20000101000000Z
default_enddate = 20991231235959Z
[anything]
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[signer_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
authorityKeyIdentifier = keyid
CONFIG
    : >index.txt
    echo 01 >serial
    # openssl's own random password, never on a command line.
    openssl rand -hex 24 >../password
    openssl req -new -newkey rsa:2048 -nodes -keyout ca.key -out ca.csr \
      -subj "/CN=Quenzibar Throw-away CA" 2>/dev/null
    openssl ca -batch -config ca.cnf -selfsign -keyfile ca.key -in ca.csr -out ../ca.pem \
      -extensions ca_ext -notext 2>/dev/null
    openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
      -subj "/CN=Quenzibar Throw-away Signer" 2>/dev/null
    openssl ca -batch -config ca.cnf -cert ../ca.pem -keyfile ca.key -in signer.csr \
      -out signer.pem -extensions signer_ext -notext 2>/dev/null
    openssl x509 -in ../ca.pem -outform der -out ../ca.cer
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ../ca.pem \
      -out ../signer.p12 -passout file:../password
  )
  rm -rf "$dir/ca"
  [ -s "$dir/signer.p12" ] || { echo "could not make a throw-away key in $dir" >&2; return 1; }
}

sign_env() {
  printf '%s\n' "SIGN_PKCS12=$1/signer.p12" "SIGN_PASSWORD_FILE=$1/password"
}

throwaway_token() {
  local dir=$1
  mkdir -p "$dir/token/objects"
  printf '%s\n' "directories.tokendir = $dir/token/objects" "objectstore.backend = file" \
    >"$dir/token/softhsm2.conf"
  openssl rand -hex 8 >"$dir/pin"
  (
    set -e
    export SOFTHSM2_CONF=$dir/token/softhsm2.conf
    cd "$dir/token"
    openssl pkcs12 -in ../signer.p12 -passin file:../password -nokeys -out ../chain.pem
    openssl pkcs12 -in ../signer.p12 -passin file:../password -nocerts -nodes 2>/dev/null |
      openssl pkcs8 -topk8 -nocrypt -out key.pem
    # softhsm2-util takes PINs on its command line only; this token's are
    # thrown away with it.
    softhsm2-util --init-token --free --label quenzibar --pin "$(cat ../pin)" \
      --so-pin "$(openssl rand -hex 8)" >/dev/null
    softhsm2-util --import key.pem --token quenzibar --label signer --id 01 \
      --pin "$(cat ../pin)" >/dev/null
    rm -f key.pem
  ) || { echo "could not put the throw-away key on a SoftHSM token in $dir/token" >&2; return 1; }
}

sign_env_token() {
  local module
  module=$(dpkg -L libsofthsm2 | grep -m 1 '/libsofthsm2\.so$')
  printf '%s\n' "SOFTHSM2_CONF=$1/token/softhsm2.conf" "SIGN_PKCS11_MODULE=$module" \
    "SIGN_PKCS11_KEY=pkcs11:token=quenzibar;object=signer;type=private" \
    "SIGN_CERT=$1/chain.pem" "SIGN_PASSWORD_FILE=$1/pin"
}
