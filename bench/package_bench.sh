#!/usr/bin/env bash
# Replay-info benchmark: builds a replay package whose recording is SIZE_MB of
# incompressible data, then measures the replay-info report (wall time and
# peak resident memory) beside the standard-tool pipeline that does the same
# unpacking: unzip, RSA key block decryption, openssl enc -d -aes-128-ecb,
# unzip. Both run twice on the same package in the same run; the faster run
# of each is reported. Peak memory is also measured on a package a quarter
# of the size, to show that it does not grow with the package.
#
# Usage: bench/package_bench.sh [SIZE_MB]   (default 256)
# Builds a Release program in build-bench/ unless QX_BENCH_BUILD names one.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sizeMb="${1:-256}"
build="${QX_BENCH_BUILD:-$root/build-bench}"
program="$build/app/qxreplay"
work="$(mktemp -d "${TMPDIR:-/tmp}/qxbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [[ ! -x "$program" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF >/dev/null
  ninja -C "$build" -j2 qxreplay >/dev/null
fi

# make_package DIR MB: DIR/package.orvpkg, DIR/key.der, DIR/key.hex
make_package() {
  local dir="$1" mb="$2"
  mkdir -p "$dir"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$dir/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$dir/key.pem" -outform DER -out "$dir/key.der"
  openssl pkey -in "$dir/key.pem" -pubout -out "$dir/public.pem"
  head -c 16 /dev/urandom > "$dir/package.key"
  od -An -tx1 "$dir/package.key" | tr -d ' \n' > "$dir/key.hex"
  openssl pkeyutl -encrypt -pubin -inkey "$dir/public.pem" -pkeyopt rsa_padding_mode:pkcs1 \
    -in "$dir/package.key" -out "$dir/ekf"
  head -c "$((mb * 1024 * 1024))" /dev/urandom > "$dir/tmp.rpl"
  (cd "$dir" && zip -q -j -0 basedados.zip tmp.rpl && rm tmp.rpl)
  openssl enc -aes-128-ecb -K "$(cat "$dir/key.hex")" -in "$dir/basedados.zip" -out "$dir/tmp.crt"
  rm "$dir/basedados.zip"
  echo '{"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1, "Alias": "bench",
    "Description": "", "Environment": "", "serverAddress": "", "serverBuild": "",
    "startProgram": "BENCH.QX"}}' > "$dir/EXECUTIONSINFO.TXT"
  (cd "$dir" && zip -q -j -0 package.orvpkg ekf tmp.crt EXECUTIONSINFO.TXT && rm ekf tmp.crt)
}

# measure LABEL COMMAND...: prints "seconds kilobytes" of the command
measure() {
  local stats="$work/time.txt"
  /usr/bin/time -v -o "$stats" "$@" >/dev/null
  local elapsed kb
  elapsed="$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$stats" |
             awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')"
  kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$stats")"
  echo "$elapsed $kb"
}

replay_info() {  # DIR
  rm -rf "$1/tmp/OrvReplayWorkDir"
  mkdir -p "$1/tmp"
  TMPDIR="$1/tmp" REPLAY_PACKAGE_KEY_FILE="$1/key.der" measure "$program" --replayFile "$1/package.orvpkg"
}

pipeline() {  # DIR
  local out="$1/pipeline"
  rm -rf "$out"
  mkdir -p "$out"
  measure bash -c '
    set -e
    unzip -q "$1/package.orvpkg" -d "$2"
    openssl pkeyutl -decrypt -inkey "$1/key.pem" -pkeyopt rsa_padding_mode:pkcs1 -in "$2/ekf" -out "$2/key.bin"
    openssl enc -d -aes-128-ecb -K "$(od -An -tx1 "$2/key.bin" | tr -d " \n")" -in "$2/tmp.crt" -out "$2/basedados.zip"
    unzip -q "$2/basedados.zip" -d "$2"' bash "$1" "$out"
}

best() { sort -n | head -1; }

echo "building packages ($sizeMb MB and $((sizeMb / 4)) MB of recording)..."
make_package "$work/big" "$sizeMb"
make_package "$work/small" "$((sizeMb / 4))"
packageBytes="$(stat -c %s "$work/big/package.orvpkg")"

runs=()
for i in 1 2; do
  runs+=("$(replay_info "$work/big") replay")
  runs+=("$(pipeline "$work/big") pipeline")
done
info="$(printf '%s\n' "${runs[@]}" | awk '$3 == "replay"' | best)"
pipe="$(printf '%s\n' "${runs[@]}" | awk '$3 == "pipeline"' | best)"
small="$(replay_info "$work/small")"

# The work directory must hold the recording, whole.
workDir="$(ls -d "$work/big/tmp/OrvReplayWorkDir"/*/)"
cmp -s "$workDir/tmp.rpl" "$work/big/pipeline/tmp.rpl" || { echo "recording differs"; exit 1; }

read -r infoS infoKb _ <<<"$info"
read -r pipeS pipeKb _ <<<"$pipe"
read -r _ smallKb <<<"$small"
printf 'package size:               %d bytes\n' "$packageBytes"
printf 'replay-info:                %6.2f s   peak %6.1f MB\n' "$infoS" "$(echo "$infoKb / 1024" | bc -l)"
printf 'unzip+openssl+unzip:        %6.2f s   peak %6.1f MB\n' "$pipeS" "$(echo "$pipeKb / 1024" | bc -l)"
printf 'ratio replay-info/pipeline: %6.2f\n' "$(echo "$infoS / $pipeS" | bc -l)"
printf 'replay-info peak, %d MB recording: %6.1f MB\n' "$((sizeMb / 4))" "$(echo "$smallKb / 1024" | bc -l)"
