#!/usr/bin/env bash
# Issues the collector's certificates into <folder>: a test CA that the test
# prefix trusts and a "localhost" server certificate from it, and an
# untrusted CA with its own "localhost" certificate. Keys never leave the
# build folder.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
cat >server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
issue() { # <prefix> <CA name>
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$1-ca.key" -out "$1-ca.pem" \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1-server.key" -out "$1-server.csr" \
    -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -sha256 -days 3650 -in "$1-server.csr" -CA "$1-ca.pem" -CAkey "$1-ca.key" \
    -CAcreateserial -out "$1-server.pem" -extfile server.ext 2>/dev/null
}
issue trusted "Thornwick Test Root"
issue untrusted "Thornwick Untrusted Root"
openssl x509 -in trusted-ca.pem -outform der -out trusted-ca.der
