#!/usr/bin/env bash
# Replay-package demonstration: packs the demo recording into a replay package
# the way the application server does (a demo RSA key pair made on the spot,
# the package key RSA-encrypted into "ekf", the database archive AES-128-ECB
# encrypted into "tmp.crt", the executions index), runs the replay-info report
# on it and then the timeline report of the work directory it names.
#
# Uses the build directory $QX_BUILD (default: build/ of the repository); the
# demo recording is made from examples/demo/recording.sql when missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QX_BUILD:-$root/build}"
program="$build/app/qxreplay"
demo="$build/demo"
pack="$demo/package"

section() { printf '\n=== %s\n' "$*"; }

if [[ ! -x "$program" ]]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  ninja -C "$build" qxreplay
fi
recording="$demo/work/tmp.rpl"
if [[ ! -f "$recording" ]]; then
  mkdir -p "$demo/work"
  sqlite3 "$recording" < "$root/examples/demo/recording.sql"
fi

section "Package 1. Demo key pair and replay package"
rm -rf "$pack"
mkdir -p "$pack"
chmod 700 "$pack"
# The private key exists only inside this demo's build folder.
trap 'rm -f "$pack/key.pem" "$pack/package.key"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$pack/key.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$pack/key.pem" -outform DER -out "$pack/key.der"
openssl pkey -in "$pack/key.pem" -pubout -out "$pack/public.pem"
head -c 16 /dev/urandom > "$pack/package.key"
hexKey="$(od -An -tx1 "$pack/package.key" | tr -d ' \n')"
openssl pkeyutl -encrypt -pubin -inkey "$pack/public.pem" -pkeyopt rsa_padding_mode:pkcs1 \
  -in "$pack/package.key" -out "$pack/ekf"
cp "$recording" "$pack/tmp.rpl"
(cd "$pack" && zip -q -j basedados.zip tmp.rpl)
openssl enc -aes-128-ecb -K "$hexKey" -in "$pack/basedados.zip" -out "$pack/tmp.crt"
cat > "$pack/EXECUTIONSINFO.TXT" <<'JSON'
{
  "Execution(1)": {"id": 1, "recordingStart": 1702614787000, "recordingEnd": 1702614791000,
                   "Alias": "order entry", "Description": "complete run through three sources",
                   "Environment": "demo", "serverAddress": "127.0.0.1:2812", "serverBuild": "demo",
                   "startProgram": "ORDERS.QX"},
  "Execution(2)": {"id": 2, "recordingStart": 1702614900000, "recordingEnd": 1702614903000,
                   "Alias": "interrupted", "Description": "stopped after four steps",
                   "Environment": "demo", "serverAddress": "127.0.0.1:2812", "serverBuild": "demo",
                   "startProgram": "ORDERS.QX"}
}
JSON
(cd "$pack" && zip -q -j demo.orvpkg ekf tmp.crt EXECUTIONSINFO.TXT)
echo "package:     $pack/demo.orvpkg"
echo "private key: $pack/key.der (DER PKCS #8, made for this demo)"

section "Package 2. Replay-info report"
export TMPDIR="$demo/tmp"
mkdir -p "$TMPDIR"
info="$(REPLAY_PACKAGE_KEY_FILE="$pack/key.der" "$program" --replayFile "$pack/demo.orvpkg")"
echo "program output:"
printf '%s\n' "$info"
echo "pretty-printed:"
printf '%s' "$info" | python3 -m json.tool
workDir="$(printf '%s' "$info" | python3 -c 'import json, sys; print(json.load(sys.stdin)["tmpDir"])')"
echo "work directory: $workDir"
ls -l "$workDir"

section "Package 3. Timeline report of execution 1 from the work directory"
"$program" --getTimeLine --tempDir "$workDir" --execId 1
echo
