#!/usr/bin/env bash
# Signs setup.exe and velto-pack.exe as a product team would (a throwaway code-signing
# certificate made here), verifies both signatures, checks that a changed byte breaks
# one, and runs the signed programs: velto-pack.exe --version and setup.exe's happy path.
# usage: signing.sh WORK WINE SETUP VELTO-PACK -- SCENARIO-RUNNER-COMMAND...
set -eu
work=$1 wine=$2 setup=$3 pack=$4
source "$(cd "$(dirname "$0")" && pwd)/../support/check.sh"
shift 4
[ "${1:-}" = -- ] && shift

rm -rf "$work"
mkdir -p "$work/signed"
cd "$work"

logged() { "$@" >>log.txt 2>&1; }  # the tools' own words go to the log

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout key.pem -out cert.pem \
  -subj "/CN=Velto test signer" -addext "keyUsage=digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" >>log.txt 2>&1

for exe in "$setup" "$pack"; do
  name=$(basename "$exe")
  check "$name is signed" logged osslsigncode sign -certs cert.pem -key key.pem -h sha256 \
    -n "Velto" -in "$exe" -out "signed/$name"
  check "$name's signature verifies" logged osslsigncode verify -CAfile cert.pem -in "signed/$name"
done

# What makes a shipped setup.exe checkable against a rebuild of its commit.
check "removing setup.exe's signature gives back the unsigned bytes" \
  bash -c "osslsigncode remove-signature -in signed/setup.exe -out unsigned.exe >>log.txt 2>&1 &&
           cmp -s unsigned.exe '$setup'"

# A signature that anything passes proves nothing: one changed byte of code must fail it.
cp signed/setup.exe tampered.exe
printf '\x90' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc status=none
check "a changed byte breaks setup.exe's signature" bash -c '! osslsigncode verify -CAfile cert.pem -in tampered.exe >>log.txt 2>&1'

check "the signed velto-pack.exe runs" bash -c "'$wine' signed/velto-pack.exe --version | grep -q '^velto-pack '"

echo "== the signed setup.exe's happy path"
check "the signed setup.exe's happy path" "$@" --setup "$work/signed/setup.exe" --work "$work/e2e" --only happy_path
finish
