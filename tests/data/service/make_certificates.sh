#!/usr/bin/env bash
# Makes the TLS fixtures of the reset-credit request tests. Run it from this
# folder; the files it writes are committed, so tests never need openssl.
#
#   ca.pem                     the test CA that tests trust through ServiceTarget::ca_file
#   localhost.pem/.key         localhost and 127.0.0.1, signed by the test CA
#   other_host.pem/.key        another host name only (other.example), signed by the test CA
#   self_signed.pem/.key       localhost and 127.0.0.1, signed by itself (trusted by nothing)
#   expired.pem/.key           localhost and 127.0.0.1, signed by the test CA, valid only in 2020
#   untrusted_root.pem/.key    localhost and 127.0.0.1, signed by another CA that nothing trusts
#                              (the chain file carries that CA too, as a server would)
#
# Every other certificate lasts 100 years so the fixtures never expire under the tests.
set -euo pipefail
cd "$(dirname "$0")"
days=36500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# RSA rather than ECDSA: wine's certificate chain check (crypt32) cannot verify
# ECDSA signatures, and the Windows tests run under wine.
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1"; }

key "$work/ca.key"
openssl req -x509 -new -key "$work/ca.key" -sha256 -days "$days" -subj "/CN=Varnicle Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem

key "$work/untrusted_ca.key"
openssl req -x509 -new -key "$work/untrusted_ca.key" -sha256 -days "$days" \
  -subj "/CN=Varnicle Untrusted Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out "$work/untrusted_ca.pem"

# signed NAME SUBJECT_ALT_NAMES [CA_NAME [START END]]: a server certificate
# signed by ca.pem or by $work/CA_NAME.pem, valid for $days or from START to
# END (YYYYMMDDHHMMSSZ).
signed() {
  local ca=ca.pem ca_key=$work/ca.key
  if [ -n "${3:-}" ] && [ "$3" != ca ]; then
    ca=$work/$3.pem ca_key=$work/$3.key
  fi
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$work/$1.csr"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$2" >"$work/$1.ext"
  if [ -n "${4:-}" ]; then
    # `openssl x509` cannot date a certificate in the past; `openssl ca` can.
    mkdir -p "$work/ca-db"
    : >"$work/ca-db/index.txt"
    printf '[ca]\ndefault_ca=test\n[test]\ndatabase=%s\nnew_certs_dir=%s\nserial=%s\ndefault_md=sha256\npolicy=any\nunique_subject=no\n[any]\ncommonName=supplied\n' \
      "$work/ca-db/index.txt" "$work/ca-db" "$work/ca-db/serial" >"$work/ca.cnf"
    openssl rand -hex 16 >"$work/ca-db/serial"
    openssl ca -batch -notext -config "$work/ca.cnf" -cert "$ca" -keyfile "$ca_key" \
      -in "$work/$1.csr" -startdate "$4" -enddate "$5" -extfile "$work/$1.ext" -out "$1.pem"
  else
    openssl x509 -req -in "$work/$1.csr" -CA "$ca" -CAkey "$ca_key" -CAcreateserial \
      -CAserial "$work/ca.srl" -days "$days" -sha256 -extfile "$work/$1.ext" -out "$1.pem"
  fi
}

# 127.0.0.1 also as a DNS name: Schannel under wine matches the host against
# the DNS names only.
signed localhost "DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1"
signed other_host "DNS:other.example"
signed expired "DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1" ca 20200101000000Z 20201231000000Z
signed untrusted_root "DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1" untrusted_ca
cat "$work/untrusted_ca.pem" >>untrusted_root.pem

key self_signed.key
openssl req -x509 -new -key self_signed.key -sha256 -days "$days" -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1" -addext "extendedKeyUsage=serverAuth" \
  -out self_signed.pem
