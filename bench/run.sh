#!/usr/bin/env bash
# Every benchmark of the program in one run, each figure beside the floor that
# any implementation pays, measured in the same run on the same data:
#   - the sqlite3 command running the same statements to completion;
#   - unzip + openssl (RSA key block, AES) + unzip on the same package.
#
# Usage: bench/run.sh [small|all|scale|overview|expressions|shapes [small|scale]|travel [small|scale]]
#   small  recordings of 10 thousand steps only (the CI smoke run), and the
#          recording shapes at 10 thousand steps, one run each;
#   all    10 thousand, 200 thousand and 1 million steps, and a replay package
#          of 256 MB; writes the table to bench/RESULTS.md as well;
#   overview  the run overview alone (page and JSON against the timeline
#          report) at 10 thousand, 200 thousand and 1 million steps; writes
#          its own section of bench/RESULTS.md;
#   expressions  the time-travel mode's conditions and watches of
#          expressions alone (smart_breakpoints.py, expression_watch.py) at
#          the same sizes; writes its own section of bench/RESULTS.md;
#   scale  the recording load and the debug session at 1 million and 5
#          million steps, and how much each figure grew between them (not in
#          CI: the 5 million step recordings take about 3 GB and minutes to
#          make); writes its table as its section of bench/RESULTS.md;
#   shapes the recording load on every shape of bench_make_shape at 1 million
#          steps (shapes.sh), on all processors and on two; writes its section
#          of bench/RESULTS.md. `shapes small`: at 10 thousand steps, written
#          nowhere; `shapes scale`: at 1 and 5 million steps, with the growth
#          of each figure, in a section of its own.
#   travel the time-travel mode on every shape at 1 million steps, the adapter
#          on two processors (travel_shapes.sh); writes its section of
#          bench/RESULTS.md. `travel small`: at 10 thousand steps, written
#          nowhere; `travel scale`: at 1 and 5 million steps, with the growth.
# Environment: QX_BENCH_BUILD names the Release build directory (default
# build-bench/, configured and built when the program is missing);
# QX_BENCH_DATA keeps the generated recordings between runs (default: a
# temporary directory removed at the end); QX_BENCH_SCALE_SIZES gives the
# sizes of `scale` (default "1000000 5000000"); QX_BENCH_LOCK names a lock
# file that every run on two processors of `shapes` holds (flock), so that
# benchmarks sharing a machine never measure on those processors at once.
#
# Times are wall-clock seconds, the best of two runs of each side; peak
# memory is the process's maximum resident set size as getrusage reports it.
# There are no timing assertions: a goal that is missed is marked, not failed.
set -euo pipefail

mode="${1:-all}"
shapesMode="${2:-}"
usage() { echo "usage: $0 [small|all|scale|overview|expressions|shapes [small|scale]|travel [small|scale]]" >&2; exit 2; }
case "$mode" in
  small) sizes=(10000) ;;
  all) sizes=(10000 200000 1000000) ;;
  # QX_BENCH_SCALE_SIZES adds larger sizes (the growth rows stay 1M → 5M).
  scale) read -r -a sizes <<< "${QX_BENCH_SCALE_SIZES:-1000000 5000000}" ;;
  overview) sizes=(10000 200000 1000000) ;;
  expressions) sizes=(10000 200000 1000000) ;;
  shapes|travel)
    case "$shapesMode" in
      "") sizes=(1000000) ;;
      small) sizes=(10000) ;;
      scale) sizes=(1000000 5000000) ;;
      *) usage ;;
    esac ;;
  *) usage ;;
esac

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${QX_BENCH_BUILD:-$root/build-bench}"
program="$build/app/qxreplay"
work="$(mktemp -d "${TMPDIR:-/tmp}/qxbench.XXXXXX")"
data="${QX_BENCH_DATA:-$work/data}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
export TMPDIR="$work"   # the program's log file and work directories
# Index files go to the run's own folder, never the home; the figures here
# are those of the load into memory (QX_REPLAY_INDEX=on measures the index
# in their place); bench/index.sh measures the sessions on an index.
export XDG_CACHE_HOME="$work/cache"
export QX_REPLAY_INDEX="${QX_REPLAY_INDEX:-off}"
export work program

# shellcheck source=bench/lib.sh
source "$here/lib.sh"
# shellcheck source=bench/overview.sh
source "$here/overview.sh"
# shellcheck source=bench/shapes.sh
source "$here/shapes.sh"
# shellcheck source=bench/travel_shapes.sh
source "$here/travel_shapes.sh"
# shellcheck source=bench/expressions.sh
source "$here/expressions.sh"

echo "== building ($build)"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 qxreplay bench_variable_load bench_step_latency bench_state_positioning \
  bench_recording_load bench_array_paging bench_make_shape bench_scan_floor bench_shape_survey >/dev/null

# Sources of the generated recordings, as a workspace of files; and an empty one.
workspace="$work/workspace"
sourceOneWorkspace="$work/source-one-workspace"
spanWorkspace="$work/span-workspace"
mkdir -p "$workspace" "$sourceOneWorkspace" "$spanWorkspace"
printf 'main\n' > "$spanWorkspace/main.qx"
printf 'work\n' > "$spanWorkspace/work.qx"
for i in $(seq 1 200); do printf '%s\n' "$(seq -s ' ' 1 10)" > "$workspace/$(printf 'src%03d.qx' "$i")"; done
cp "$workspace/src001.qx" "$sourceOneWorkspace/"

if [[ "$mode" == travel ]]; then
  run_travel_shapes "$shapesMode" "${sizes[@]}"
  if [[ "$shapesMode" != small ]]; then
    heading="$travelHeading"
    [[ "$shapesMode" == scale ]] && heading="$travelScaleHeading"
    replace_section "$here/RESULTS.md" "$heading" "$work/travel-table.md"
    echo "written: its section of bench/RESULTS.md"
  fi
  exit 0
fi

if [[ "$mode" == shapes ]]; then
  run_shapes "$shapesMode" "${sizes[@]}"
  if [[ "$shapesMode" != small ]]; then
    heading="$shapesHeading"
    [[ "$shapesMode" == scale ]] && heading="$shapesScaleHeading"
    replace_section "$here/RESULTS.md" "$heading" "$work/shapes-table.md"
    echo "written: its section of bench/RESULTS.md"
  fi
  exit 0
fi

make_key "$work/key"

for steps in "${sizes[@]}"; do
  label="$(size_label "$steps")"
  dir="$work/rec-$steps"
  mkdir -p "$dir"
  recording="$data/recording-$steps.rpl"
  if [[ ! -f "$recording" ]]; then
    echo "== generating $label steps"
    nice -n 10 "$here/make_recording.sh" "$steps" "$recording"
  fi
  ln -sf "$recording" "$dir/tmp.rpl"
  if [[ "$mode" == overview ]]; then
    echo "== $label steps: run overview"
    bench_overview "$label" "$dir" "$steps"
    continue
  fi
  if [[ "$mode" == expressions ]]; then
    echo "== $label steps: conditions and watches of expressions"
    bench_smart_breakpoints "$label" "$steps"
    bench_expression_watch "$label" "$steps"
    continue
  fi
  if [[ "$mode" == scale ]]; then
    echo "== $label steps: recording load, debug session"
    bench_recording_load "$label" "$dir" "$steps"
    bench_session "$label" "$dir" "$steps"
    bench_late_stop "$label" "$steps"
    continue
  fi
  echo "== $label steps: timeline report"
  bench_timeline "$label" "$dir" "$steps"
  echo "== $label steps: run overview"
  bench_overview "$label" "$dir" "$steps"
  echo "== $label steps: variable load"
  bench_variables "$label" "$dir" "$steps"
  echo "== $label steps: recording load into a timeline, fast path and statements"
  bench_recording_load "$label" "$dir" "$steps"
  echo "== $label steps: debug session"
  bench_session "$label" "$dir" "$steps"
  bench_session_memory "$label" "$dir" "$steps"
  bench_late_stop "$label" "$steps"
  echo "== $label steps: replay-info on a package of the recording"
  make_package "$work/key" "$work/pkg-$steps" "$recording" deflate
  bench_replay_info "$label" "$work/pkg-$steps" "$work/key" "$steps"
  rm -rf "$work/pkg-$steps"
  echo "== $label steps: replay engine (bench_step_latency, bench_state_positioning)"
  bench_engine "$label" "$steps"
  bench_positioning "$label" "$dir" "$steps"
  echo "== $label steps: breakpoints of the time-travel mode (smart_breakpoints.py)"
  bench_smart_breakpoints "$label" "$steps"
  echo "== $label steps: watches of expressions (expression_watch.py)"
  bench_expression_watch "$label" "$steps"
  echo "== $label steps: value history and data breakpoints (value_history.py)"
  bench_value_history "$label" "$steps"
  echo "== $label steps: time-travel mode (travel_session.py)"
  bench_travel "$label" "$dir" "$steps"
  echo "== $label steps: time travel, a long array in pages (bench_array_paging)"
  bench_array_paging "$label" "$steps"
done

if [[ "$mode" == expressions ]]; then
  { echo "$expressionsHeading"; print_table "$mode" | tail -n +2; } | tee "$work/table.md"
  write_expressions_section "$here/RESULTS.md" "$work/table.md"
  echo "written: the expressions section of bench/RESULTS.md"
  exit 0
fi

if [[ "$mode" == overview ]]; then
  { echo "$overviewHeading"; print_table "$mode" | tail -n +2; } | tee "$work/table.md"
  write_overview_section "$here/RESULTS.md" "$work/table.md"
  echo "written: the overview section of bench/RESULTS.md"
  exit 0
fi

if [[ "$mode" == scale ]]; then
  add_growth_rows 1M 5M 5 "recording load, fast path (fast)" "session: launch to first stop" \
    "session: continue to terminated" "session: configurationDone, 20 breakpoints" \
    "session: peak memory" "session: launch to a first stop near the end (span recording)"
  print_table "$mode" | tee "$work/table.md"
  replace_section "$here/RESULTS.md" "$scaleHeading" "$work/table.md"
  echo "written: its section of bench/RESULTS.md"
  exit 0
fi

echo "== stopped replay over the protocol (step_latency_program.py)"
bench_stopped_program

if [[ "$mode" == small ]]; then
  echo "== the recording shapes at 10 thousand steps (bench/run.sh shapes small)"
  run_shapes small 10000
fi

if [[ "$mode" == all ]]; then
  echo "== replay-info on a 256 MB package"
  head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/random.rpl"
  make_package "$work/key" "$work/pkg-random" "$work/random.rpl" store
  rm -f "$work/random.rpl"
  bench_replay_info "256 MB" "$work/pkg-random" "$work/key" 0
  echo "== replay-info peak memory on a 64 MB package"
  head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/random.rpl"
  make_package "$work/key" "$work/pkg-random64" "$work/random.rpl" store
  rm -f "$work/random.rpl"
  bench_replay_info "64 MB" "$work/pkg-random64" "$work/key" -1
fi

print_table "$mode" | tee "$work/table.md"
if [[ "$mode" == all ]]; then
  replace_section "$here/RESULTS.md" "" "$work/table.md"
  echo "written: bench/RESULTS.md (its sections of other modes kept)"
fi
