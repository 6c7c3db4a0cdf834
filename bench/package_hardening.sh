#!/usr/bin/env bash
# Hostile replay packages at full size, at the default extraction limit (the
# larger of 50 times the package's size and 1 GiB): zip bombs of some 2 MB
# that expand to 2 GiB, made in four ways, a package whose executions index
# is 34 MB, and a well-formed package beside them. For each: wall time, peak resident memory, the bytes the program
# wrote to files (getrusage's block outputs, which count pages of files
# written, those removed later included), the peak size of the work folder
# (sampled every 20 ms), what it leaves there, and the report's success and
# message (what the user sees).
#
# Usage: bench/package_hardening.sh [--table]   (--table: a markdown table only)
# Builds a Release program in build-bench/ unless QX_BENCH_BUILD names one.
# Needs python3, openssl and GNU time; the bombs take some 10 s to make.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QX_BENCH_BUILD:-$root/build-bench}"
program="$build/app/qxreplay"
work="$(mktemp -d "${TMPDIR:-/tmp}/qxhardening.XXXXXX")"
trap 'rm -rf "$work"' EXIT
table="${1:-}"

if [[ ! -x "$program" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=OFF >/dev/null
  ninja -C "$build" -j2 qxreplay >/dev/null
fi

# The key pair and the package key every package of the run shares.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -outform DER -out "$work/key.der"
openssl pkey -in "$work/key.pem" -pubout -out "$work/public.pem"
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$work/package.hex"

# make_package KIND: $work/KIND.orvpkg
make_package() {
  python3 - "$work" "$1" <<'PY'
import struct, subprocess, sys, zipfile
work, kind = sys.argv[1], sys.argv[2]
MiB = 1 << 20
INDEX = ('{"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1, "Alias": "bench", '
         '"Description": "", "Environment": "", "serverAddress": "", "serverBuild": "", '
         '"startProgram": "BENCH.QX"}}')

def write_zip(path, entries):
    # entries: (name, bytes) or (name, number of zero MiB)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, content in entries:
            if isinstance(content, int):
                with archive.open(name, "w", force_zip64=False) as f:
                    chunk = bytes(MiB)
                    for _ in range(content):
                        f.write(chunk)
            else:
                archive.writestr(name, content)

def declare_size(path, name, size):
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", raw, at + 28)[0]
        if raw[at + 46:at + 46 + length].decode() == name:
            local = struct.unpack_from("<I", raw, at + 42)[0]
            struct.pack_into("<I", raw, at + 24, size)
            struct.pack_into("<I", raw, local + 22, size)
        at = raw.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(bytes(raw))

def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True).stdout

key = open(work + "/package.hex").read()
bomb = [("padding-%02d.bin" % i, 2047 // 20) for i in range(20)]  # 20 x 102 MiB
inner = [("tmp.rpl", b"SQLite stand-in " * 4096)]
outer = []
if kind == "one-entry": outer = [("padding.bin", 2047)]           # declares 2047 MiB
elif kind == "many-entries": outer = bomb                          # each under the limit
elif kind == "lying": outer = [("padding.bin", 2047)]              # declares 1 KiB
elif kind == "inner": inner += bomb                                # inside the encrypted archive
elif kind == "large-index":                                        # 34 MB of small executions
    INDEX = "{" + ",".join(
        '"Execution(%d)": {"id": %d, "recordingStart": 0, "recordingEnd": 1, "Alias": "run %d", '
        '"Description": "", "Environment": "", "serverAddress": "", "serverBuild": "", '
        '"startProgram": "BENCH.QX"}' % (i, i, i) for i in range(1, 170001)) + "}"
write_zip(work + "/inner.zip", inner)
crt = openssl("enc", "-aes-128-ecb", "-K", key, "-in", work + "/inner.zip")
ekf = openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", work + "/public.pem",
              "-pkeyopt", "rsa_padding_mode:pkcs1", data=bytes.fromhex(key))
package = work + "/" + kind + ".orvpkg"
write_zip(package, [("ekf", ekf), ("tmp.crt", crt), ("EXECUTIONSINFO.TXT", INDEX)] + outer)
if kind == "lying": declare_size(package, "padding.bin", 1024)
PY
}

# run_package KIND: prints "seconds|peak KiB|written bytes|peak folder bytes|left bytes|report"
run_package() {
  local kind="$1" tmp="$work/tmp-$1" stats="$work/time-$1.txt" out="$work/out-$1.txt"
  mkdir -p "$tmp"
  local start end pid peak=0 now
  start="$(date +%s.%N)"
  TMPDIR="$tmp" REPLAY_PACKAGE_KEY_FILE="$work/key.der" \
    /usr/bin/time -f "%M %O" -o "$stats" "$program" --replayFile "$work/$kind.orvpkg" >"$out" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now="$(du -sb "$tmp/OrvReplayWorkDir" 2>/dev/null | cut -f1 || echo 0)"
    (( now > peak )) && peak="$now"
    sleep 0.02
  done
  wait "$pid"
  end="$(date +%s.%N)"
  local left kb blocks report
  left="$(du -sb "$tmp/OrvReplayWorkDir" | cut -f1)"
  (( left > peak )) && peak="$left"
  read -r kb blocks < "$stats"
  report="$(python3 -c '
import json, sys
text = open(sys.argv[1]).read()
report = json.loads(text[text.index("{\"execs\":"):])
message = report["message"].replace(sys.argv[2], "…")
print("success" if report["success"] else "failure: " + message)' "$out" "$work/")"
  printf '%s|%s|%s|%s|%s|%s\n' \
    "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')" "$kb" \
    "$((blocks * 512))" "$peak" "$left" "$report"
  rm -rf "$tmp"
}

declare -A label=(
  [well-formed]="well-formed package (a 64 KiB recording)"
  [one-entry]="zip bomb: one entry of 2047 MiB of zeros"
  [many-entries]="zip bomb: 20 entries of 102 MiB each"
  [lying]="zip bomb: 2047 MiB declared as 1 KiB"
  [inner]="zip bomb: the 20 entries inside the encrypted database archive"
  [large-index]="an executions index of 34 MB (170,000 executions)"
)
kinds=(well-formed one-entry many-entries lying inner large-index)

[[ -n "$table" ]] || echo "making the packages..."
for kind in "${kinds[@]}"; do make_package "$kind"; done

echo "| Package | Size | Time | Peak memory | Written to files | Peak work folder | Left behind | What the user sees |"
echo "|---|---|---|---|---|---|---|---|"
for kind in "${kinds[@]}"; do
  IFS='|' read -r seconds kb written peak left report <<<"$(run_package "$kind")"
  size="$(stat -c %s "$work/$kind.orvpkg")"
  printf '| %s | %s | %s s | %s MB | %s | %s | %s | %s |\n' "${label[$kind]}" \
    "$(numfmt --to=iec --suffix=B "$size")" "$seconds" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(numfmt --to=iec --suffix=B "$written")" "$(numfmt --to=iec --suffix=B "$peak")" \
    "$(numfmt --to=iec --suffix=B "$left")" "$report"
done
