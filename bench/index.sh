#!/usr/bin/env bash
# The sessions of a recording with its index file, at each size given (steps
# of bench/make_recording.sh; default 1 million and 20 million):
#   - the first open (no index yet): launch to the first stop, its peak memory,
#     the time until the index is written and its size against the recording;
#   - a later open in the same work folder and in another one (another name
#     of the recording): launch to the first stop, the best of three, and the
#     resident memory then;
#   - the first time-travel open on the index, which writes the time-travel
#     indexes beside it: the time until they are written, their size and the
#     session's peak memory;
#   - a later open in the time-travel mode: launch to the first stop, 1,000
#     gotos to random executions of lines spread over the recording (p95),
#     and the resident memory after.
# Writes its section of bench/RESULTS.md. Not in CI: check the free disk
# first (a recording of 100 million steps takes about 15 GB, its index 9 GB).
#
# Usage: bench/index.sh [STEPS...]   (QX_BENCH_BUILD, QX_BENCH_DATA as run.sh;
# QX_INDEX_BIG_GOTOS: the gotos at 100 million steps and more, default 1,000)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${QX_BENCH_BUILD:-$root/build-bench}"
program="$build/app/qxreplay"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 20000000)
work="$(mktemp -d "${TMPDIR:-/tmp}/qxindex.XXXXXX")"
data="${QX_BENCH_DATA:-$work/data}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$data" "$work/workspace"
export TMPDIR="$work"
export QX_REPLAY_INDEX=on

if [[ ! -x "$program" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 qxreplay >/dev/null
for i in $(seq 1 200); do printf '%s\n' "$(seq -s ' ' 1 10)" > "$work/workspace/$(printf 'src%03d.qx' "$i")"; done

label_of() {
  local steps="$1"
  if (( steps >= 1000000 )); then echo "$((steps / 1000000))M"; else echo "$((steps / 1000))k"; fi
}
value_of() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
best_of() { sort -g | head -1; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@" >> "$work/table.md"; }
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "MISSED") }'; }

: > "$work/table.md"
for steps in "${sizes[@]}"; do
  label="$(label_of "$steps")"
  recording="$data/recording-$steps.rpl"
  if [[ ! -f "$recording" ]]; then
    echo "== generating $label steps"
    nice -n 10 "$here/make_recording.sh" "$steps" "$recording"
  fi
  one="$work/one-$steps" other="$work/other-$steps"
  mkdir -p "$one" "$other"
  ln -sf "$recording" "$one/tmp.rpl"
  # Another work folder: a link of its own to the recording's content (the
  # index is found by content, not by path), a copy when no link can be made.
  cp -l "$recording" "$other/tmp.rpl" 2>/dev/null || cp "$recording" "$other/tmp.rpl"
  export XDG_CACHE_HOME="$work/cache-$steps"
  echo "== $label steps: first open"
  python3 "$here/index_session.py" "$program" "$one" "$work/workspace" first > "$work/first"
  for folder in "$one" "$other" "$other"; do
    python3 "$here/index_session.py" "$program" "$folder" "$work/workspace" later >> "$work/later"
  done
  echo "== $label steps: the first time-travel open"
  python3 "$here/index_session.py" "$program" "$other" "$work/workspace" travel > "$work/travel"
  echo "== $label steps: gotos"
  gotos=1000
  [[ "$steps" -ge 100000000 ]] && gotos="${QX_INDEX_BIG_GOTOS:-1000}"
  QX_INDEX_GOTOS="$gotos" python3 "$here/index_session.py" "$program" "$other" "$work/workspace" \
    gotos > "$work/gotos"
  recordingBytes="$(stat -L -c %s "$recording")"
  indexBytes="$(value_of index_bytes "$work/first")"
  firstStop="$(value_of first_open_first_stop_s "$work/first")"
  laterStop="$(value_of later_open_first_stop_s "$work/later" | best_of)"
  # The goals apply at 1M (a later open) and 100M steps (all of them).
  big=$([[ "$steps" -ge 100000000 ]] && echo 1 || echo 0)
  laterGoal=$([[ "$big" == 1 ]] && echo 1 || echo 0.06)
  p95="$(value_of goto_random_p95_ms "$work/gotos")"
  resident="$(value_of resident_after_gotos_mb "$work/gotos")"
  if [[ "$big" == 1 ]]; then
    row "$label" "first open: launch → first stop" "$firstStop s" "value<=60" \
        "$(goal "$firstStop" 60)"
  else
    row "$label" "first open: launch → first stop" "$firstStop s" "" ""
  fi
  peak="$(value_of first_open_peak_mb "$work/first")"
  if [[ "$big" == 1 ]]; then
    row "$label" "first open: peak memory" "$peak MB" "value<=1024" "$(goal "$peak" 1024)"
  else
    row "$label" "first open: peak memory" "$peak MB" "" ""
  fi
  row "$label" "index written, after the first stop" "$(value_of index_written_after_stop_s "$work/first") s" "" ""
  row "$label" "index size / recording size" \
      "$(awk -v i="$indexBytes" -v r="$recordingBytes" 'BEGIN { printf "%.0f / %.0f MB = %.2fx", i / 1e6, r / 1e6, i / r }')" \
      "ratio<=1.0" "$(goal "$(awk -v i="$indexBytes" -v r="$recordingBytes" 'BEGIN { print i / r }')" 1.0)"
  if [[ "$big" == 1 || "$steps" == 1000000 ]]; then
    row "$label" "later open: launch → first stop (best of 3, 2 in another work folder)" "$laterStop s" \
        "value<=$laterGoal" "$(goal "$laterStop" "$laterGoal")"
  else
    row "$label" "later open: launch → first stop (best of 3, 2 in another work folder)" "$laterStop s" "" ""
  fi
  row "$label" "later open: resident at the first stop" \
      "$(value_of later_open_resident_at_stop_mb "$work/later" | best_of) MB" "" ""
  if [[ "$big" == 1 ]]; then
    row "$label" "time travel, later open: goto to random targets, p95 ($gotos gotos)" "$p95 ms" \
        "value<=50" "$(goal "$p95" 50)"
    row "$label" "time travel: resident (RssAnon + RssFile) after $gotos gotos" "$resident MB" \
        "value<=2048" "$(goal "$resident" 2048)"
  else
    row "$label" "time travel, later open: goto to random targets, p95 ($gotos gotos)" "$p95 ms" "" ""
    row "$label" "time travel: resident (RssAnon + RssFile) after $gotos gotos" "$resident MB" "" ""
  fi
  travelBytes="$(value_of travel_index_bytes "$work/travel")"
  row "$label" "first time-travel open: its indexes written, after the first stop" \
      "$(value_of travel_index_written_after_stop_s "$work/travel") s" "" ""
  row "$label" "first time-travel open: peak memory" "$(value_of travel_first_open_peak_mb "$work/travel") MB" "" ""
  row "$label" "time-travel index size / recording size" \
      "$(awk -v i="$travelBytes" -v r="$recordingBytes" 'BEGIN { printf "%.0f / %.0f MB = %.2fx", i / 1e6, r / 1e6, i / r }')" "" ""
  travelStop="$(value_of travel_later_open_first_stop_s "$work/gotos")"
  if [[ "$big" == 1 ]]; then
    row "$label" "time travel, later open: launch → first stop" "$travelStop s" "value<=1" \
        "$(goal "$travelStop" 1)"
  else
    row "$label" "time travel, later open: launch → first stop" "$travelStop s" "" ""
  fi
  rm -rf "$other" "$XDG_CACHE_HOME" "$work/first" "$work/later" "$work/travel" "$work/gotos"
done

{
  echo "## Index files with the time-travel indexes (bench/index.sh)"
  echo
  echo "Run of \`bench/index.sh ${sizes[*]}\` on $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) processors, $(free -g | awk '/Mem:/ { print $2 }') GB memory, Linux $(uname -r); load average at the end $(cut -d' ' -f1 /proc/loadavg)."
  echo "Recordings of bench/make_recording.sh; the cache folder empty before each first open."
  echo
  echo "| Size | Figure | Value | Goal | |"
  echo "|---|---|---|---|---|"
  cat "$work/table.md"
} > "$work/section.md"
# The section replaces the one of an earlier run, or is added at the end.
python3 - "$here/RESULTS.md" "$work/section.md" <<'PY'
import sys
results, section = sys.argv[1], open(sys.argv[2]).read()
text = open(results).read()
head = "## Index files with the time-travel indexes (bench/index.sh)"
start = text.find(head)
if start < 0:
    text = text.rstrip("\n") + "\n\n" + section
else:
    end = text.find("\n## ", start + 1)
    text = text[:start] + section + ("" if end < 0 else text[end:])
open(results, "w").write(text)
PY
echo "written: the index section of bench/RESULTS.md"
