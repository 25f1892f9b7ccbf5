#!/usr/bin/env bash
# Makes the TLS fixtures of the reset-credit request tests. Run it from this
# folder; the files it writes are committed, so tests never need openssl.
#
#   ca.pem                     the test CA that tests trust through ServiceTarget::ca_file
#   localhost.pem/.key         localhost and 127.0.0.1, signed by the test CA
#   other_host.pem/.key        another host name only (other.example), signed by the test CA
#   self_signed.pem/.key       localhost and 127.0.0.1, signed by itself (trusted by nothing)
#
# Every certificate lasts 100 years so the fixtures never expire under the tests.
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

# signed NAME SUBJECT_ALT_NAMES
signed() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$work/$1.csr"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$2" >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -CA ca.pem -CAkey "$work/ca.key" -CAcreateserial \
    -CAserial "$work/ca.srl" -days "$days" -sha256 -extfile "$work/$1.ext" -out "$1.pem"
}

# 127.0.0.1 also as a DNS name: Schannel under wine matches the host against
# the DNS names only.
signed localhost "DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1"
signed other_host "DNS:other.example"

key self_signed.key
openssl req -x509 -new -key self_signed.key -sha256 -days "$days" -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1" -addext "extendedKeyUsage=serverAuth" \
  -out self_signed.pem
