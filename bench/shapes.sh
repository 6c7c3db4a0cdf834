# The recording shapes of bench/run.sh (sourced after lib.sh; uses $program,
# $build, $work, $data, $here and $workspace from run.sh): for each shape of
# bench_make_shape, its survey, then the figures of a recording load on all
# the machine's processors and on two (taskset -c 0,1), each beside the
# floor measured on the same processors in the same run.

readonly shapesHeading="## Recording shapes"
readonly shapesScaleHeading="## Recording shapes: 1 million and 5 million steps"
readonly twoProcessors="0,1"
# Logged by the loader when it leaves its fast path, inside it or for the
# reference statements: either fails the shape's row.
readonly fallbackPattern='fast load fallback: |recording loaded by the reference statements'

shape_rows=()          # the table of shapes, one row per shape, size and processors
survey_rows=()         # the table of surveys, one row per shape and size
declare -A shape_values  # "shape|size|processors|figure" -> value, for the growth rows

# The adapter limited to the processors named, as a program dap_session.py
# can start (the driver itself is not limited).
adapter_on() {  # PROCESSORS
  if [[ "$1" == all ]]; then echo "$program"; return; fi
  local wrapper="$work/adapter-on-${1//,/-}"
  # The adapter inherits the locked descriptor and holds the lock until it
  # ends; it stays the process the driver started, so its own memory is read.
  {
    echo '#!/bin/sh'
    [[ -z "${QX_BENCH_LOCK:-}" ]] || printf 'exec 9>"%s"\nflock 9\n' "$QX_BENCH_LOCK"
    printf 'exec taskset -c %s "%s" "$@"\n' "$1" "$program"
  } > "$wrapper"
  chmod +x "$wrapper"
  echo "$wrapper"
}

on_processors() {  # PROCESSORS COMMAND...
  local processors="$1"
  shift
  if [[ "$processors" == all ]]; then "$@"; return; fi
  if [[ -n "${QX_BENCH_LOCK:-}" ]]; then
    flock "$QX_BENCH_LOCK" taskset -c "$processors" "$@"
  else
    taskset -c "$processors" "$@"
  fi
}

# The fallbacks logged in the files named: how many reasons, and each once.
fallbacks_in() {  # FILE...
  grep -hE "$fallbackPattern" "$@" 2>/dev/null |
    sed -E 's/.*(fast load fallback: |recording loaded by the reference statements[^:]*: )//; s/\|/\//g' |
    sort -u | awk '{ text = text (NR > 1 ? "; " : "") $0 } END { if (NR) printf "%d: %s", NR, text }' || true
}

# The bench's survey of a shape: what the loader found, as the table's cells.
shape_survey() {  # SHAPE LABEL RECORDING
  local out="$work/survey.txt"
  "$build/bench/bench_shape_survey" "$3" > "$out"
  sed 's/^/   /' "$out"
  field() { awk -F': ' -v key="$1" 'index($0, key ": ") == 1 { print substr($0, length(key) + 3) }' "$out"; }
  survey_rows+=("$1|$2|$(field "loader shape check")|$(field "loader survey, rows to scan")|$(field "loader survey, file")|$(field variables)|$(field "variable ids at 2^20 or more")|$(field "change rows below the tree level of the row before in their moment")|$(field "stack moments stored out of step order")|$(field "value texts of 4 KiB or more, largest")|$(field "deepest stack level")|$(field "most elements or members of one variable")")
}

# Goal marks of a figure, or nothing below the size the goals name.
check() {  # BIG VALUE LIMIT NAME: appends NAME to $missed when VALUE > LIMIT
  [[ "$1" == true ]] || return 0
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v == "" || v > l) }' && missed+=("$4")
  return 0
}

# Every figure of one shape at one size on one set of processors.
shape_figures() {  # SHAPE LABEL STEPS DIR PROCESSORS SHELL_SECONDS
  local shape="$1" label="$2" steps="$3" dir="$4" processors="$5" shell="$6" big=false
  [[ "$steps" == 1000000 ]] && big=true
  local adapter out="$work/shape-out.txt" logs="$work/shape-logs"
  adapter="$(adapter_on "$processors")"
  rm -rf "$logs" && mkdir -p "$logs"
  local first="" continued="" peak="" stopRss="" run
  for run in 1 2; do
    rm -rf "$dir/log"
    # Every session is a first open: with QX_REPLAY_INDEX=on the index its
    # first stop writes must not serve the next run.
    rm -rf "$XDG_CACHE_HOME"
    # No `next` before the continue: a step over the deep shape's first
    # call runs to the end of the recording.
    python3 "$here/dap_session.py" "$adapter" "$dir" "$workspace" session 0 > "$out"
    while read -r name value; do printf -v "dap_$name" '%s' "$value"; done < "$out"
    first="$(min "${first:-$dap_first_stop_s}" "$dap_first_stop_s")"
    continued="$(min "${continued:-$dap_continue_s}" "$dap_continue_s")"
    peak="$dap_peak_kb"; stopRss="$dap_first_stop_rss_kb"
    cat "$dir"/log/*.log > "$logs/session-$run.log" 2>/dev/null || true
  done
  local fast="" slow="" fastMb="" slowMb="" afterMb="" heapMb="" path=""
  for run in 1 2; do
    # The log's default sink writes to the standard output.
    on_processors "$processors" "$build/bench/bench_recording_load" "$dir/tmp.rpl" 1 fast \
      > "$logs/load-fast-$run.out" 2> "$logs/load-fast-$run.log"
    cp "$logs/load-fast-$run.out" "$out"
    fast="$(min "${fast:-$(field_of "$out" load)}" "$(field_of "$out" load)")"
    fastMb="$(field_of "$out" "peak resident")"; path="$(awk -F': *' '/^path:/ { print $2 }' "$out")"
    afterMb="$(field_of "$out" "resident after load")"; heapMb="$(field_of "$out" "heap held by timeline")"
    on_processors "$processors" "$build/bench/bench_recording_load" "$dir/tmp.rpl" 1 statements \
      > "$out" 2>/dev/null
    slow="$(min "${slow:-$(field_of "$out" load)}" "$(field_of "$out" load)")"
    slowMb="$(field_of "$out" "peak resident")"
  done
  local floor=""
  for run in 1 2; do
    on_processors "$processors" "$build/bench/bench_scan_floor" "$dir/tmp.rpl" > "$out"
    floor="$(min "${floor:-$(field_of "$out" floor)}" "$(field_of "$out" floor)")"
  done
  on_processors "$processors" "$build/bench/bench_variable_load" "$dir/tmp.rpl" 1 SRC001.QX MAIN \
    > "$logs/variable-load.out" 2> "$logs/variable-load.log"
  cp "$logs/variable-load.out" "$out"
  local perRow
  perRow="$(field_of "$out" "bytes per loaded row")"
  [[ "$path" == fast ]] || echo "fast load fallback: the load took the path: $path" >> "$logs/load-path.log"
  local fallbacks
  fallbacks="$(fallbacks_in "$logs"/*)"

  local -a missed=()
  check "$big" "$first" 0.35 "first stop"
  check "$big" "$(awk -v a="$first" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')" 2 "first stop / floor"
  check "$big" "$continued" 0.3 "continue"
  check "$big" "$(mb "$peak")" 130 "session peak"
  check "$big" "$afterMb" "$(awk -v h="$heapMb" 'BEGIN { print h + 10 }')" "resident after load"
  check "$big" "$perRow" 64 "bytes per row"
  # The floor must be one: never slower than the sqlite3 command, at any size.
  check true "$floor" "$shell" "floor slower than sqlite3"
  local verdict="met"
  [[ "$big" == true ]] || verdict="(goals at 1M)"
  (( ${#missed[@]} == 0 )) || verdict="MISSED: $(IFS=,; echo "${missed[*]}" | sed 's/,/, /g')"
  [[ -z "$fallbacks" ]] || verdict="FAILED (fallback); $verdict"
  local shown="taskset -c $processors"
  [[ "$processors" == all ]] && shown="all $(nproc)"
  shape_rows+=("$shape|$label|$shown|$first s|$floor s|$(awk -v a="$first" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')|$continued s|$(mb "$peak") MB|$(mb "$stopRss") MB|$afterMb / $heapMb MB|$perRow B|$fast / $slow s|$fastMb / $slowMb MB|$shell s|${fallbacks:-none}|$verdict")
  local key="$shape|$label|$shown"
  shape_values["$key|launch to first stop"]="$first"
  shape_values["$key|continue to terminated"]="$continued"
  shape_values["$key|session peak memory"]="$(mb "$peak")"
  shape_values["$key|recording load, fast"]="$fast"
  shape_values["$key|floor"]="$floor"
  echo "   $shown: first stop $first s (floor $floor s, sqlite3 $shell s), continue $continued s," \
       "peak $(mb "$peak") MB, load $fast s fast / $slow s statements, $perRow B a row; fallbacks: ${fallbacks:-none}"
}

# A "name: number unit" line of a benchmark's output, the number.
field_of() {  # FILE NAME
  awk -F': *' -v key="$2" 'index($0, key ":") == 1 { print $2 + 0 }' "$1"
}

# One shape at one size: generated once into $data, surveyed, measured.
bench_shape() {  # SHAPE STEPS
  local shape="$1" steps="$2" label recording dir
  label="$(size_label "$steps")"
  recording="$data/shape-$shape-$steps.rpl"
  if [[ ! -f "$recording" ]]; then
    echo "== generating the $shape shape, $label steps"
    nice -n 10 "$build/bench/bench_make_shape" "$shape" "$steps" "$recording"
  fi
  dir="$work/shape-$shape-$steps"
  mkdir -p "$dir"
  ln -sf "$recording" "$dir/tmp.rpl"
  echo "== $shape, $label steps: survey"
  shape_survey "$shape" "$label" "$recording"
  local statements
  statements="$("$build/bench/bench_scan_floor" --statements)"
  best_of_two shell sqlite3 "$recording" "$statements"
  echo "== $shape, $label steps: figures"
  shape_figures "$shape" "$label" "$steps" "$dir" all "$shell_wall"
  shape_figures "$shape" "$label" "$steps" "$dir" "$twoProcessors" "$shell_wall"
}

print_shapes_table() {  # MODE
  local memoryKb
  memoryKb="$(awk '/MemTotal/ { print $2 }' /proc/meminfo)"
  if [[ "$1" == scale ]]; then echo "$shapesScaleHeading"; else echo "$shapesHeading"; fi
  echo
  echo "Run of \`bench/run.sh shapes${1:+ $1}\` on $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) processors," \
       "$(awk -v k="$memoryKb" 'BEGIN { printf "%.1f GB", k / 1048576 }') memory, $(uname -sr);" \
       "$(lscpu | awk -F': *' '/^Model name/ { print $2; exit }')."
  echo "Load average (1 minute) at the start and at the end of the run: $loadAtStart, $(load_average);" \
       "the machine is shared, and a busy one slows the figures on two processors most."
  echo "Recordings of \`bench_make_shape\` (tests/support/RecordingShapes.h says what each shape is)."
  echo "Each figure is measured with all the processors and with two (\`taskset -c $twoProcessors\`,"
  echo "the adapter and each benchmark program limited, the floor too). Times are the best of two"
  echo "runs. Floor: \`bench_scan_floor\`, the loader's columns read by a thread per table and row"
  echo "range; sqlite3: the command reading the same columns. Resident after load / timeline heap:"
  echo "VmRSS and the heap in use after \`bench_recording_load ... fast\`, in one process. Goals (at"
  echo "1M): first stop ≤ 0.35 s and ≤ 2x the floor, continue ≤ 0.3 s, session peak ≤ 130 MB,"
  echo "resident after load ≤ timeline heap + 10 MB, ≤ 64 B a variable row, no fallback."
  echo
  if [[ "$1" != scale ]]; then
    echo "| Shape | Size | Processors | Launch → first stop | Floor | Ratio | Continue → terminated | Session peak | VmRSS at first stop | Resident after load / timeline heap | Bytes per variable row | Load fast / statements | Load peak fast / statements | sqlite3, same columns | Fallbacks | Goals |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    local row
    for row in "${shape_rows[@]}"; do echo "| ${row//|/ | } |"; done
    echo
    echo "Surveys: what the fast loader's shape check and survey found, and the shape's own figures."
    echo
    echo "| Shape | Size | Shape check | Rows to scan (survey) | File | Variables | Ids ≥ 2^20 | Change rows below the level before, same moment | Moments stored out of step order | Texts ≥ 4 KiB, largest | Deepest level | Most members of one variable |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for row in "${survey_rows[@]}"; do echo "| ${row//|/ | } |"; done
  else
    echo "| Shape | Processors | Figure | 1M | 5M | Growth | Goal (≤ 5x) |"
    echo "|---|---|---|---|---|---|---|"
    local row
    for row in "${growth_rows[@]}"; do echo "| ${row//|/ | } |"; done
  fi
}

growth_rows=()
add_shape_growth() {  # SHAPE
  local shape="$1" processors figure a b growth
  for processors in "all $(nproc)" "taskset -c $twoProcessors"; do
    for figure in "launch to first stop" "continue to terminated" "session peak memory" \
      "recording load, fast" "floor"; do
      a="${shape_values["$shape|1M|$processors|$figure"]:-}"
      b="${shape_values["$shape|5M|$processors|$figure"]:-}"
      [[ -n "$a" && -n "$b" ]] || continue
      growth="$(awk -v a="$a" -v b="$b" 'BEGIN { if (a > 0) printf "%.2f", b / a }')"
      growth_rows+=("$shape|$processors|$figure|$a|$b|${growth}x|$(awk -v g="$growth" 'BEGIN { print (g != "" && g <= 5) ? "met" : "MISSED" }')")
    done
  done
}

load_average() { cut -d' ' -f1 /proc/loadavg; }

# Every shape at each size; `scale` adds the growth from 1M to 5M.
run_shapes() {  # MODE SIZE...
  local mode="$1" shape steps
  shift
  loadAtStart="$(load_average)"
  for shape in $("$build/bench/bench_make_shape" --list); do
    for steps in "$@"; do bench_shape "$shape" "$steps"; done
    [[ "$mode" == scale ]] && add_shape_growth "$shape"
  done
  print_shapes_table "$mode" | tee "$work/shapes-table.md"
}
