# The time-travel mode on every recording shape (sourced after shapes.sh; uses
# $program, $build, $work, $data and $here from run.sh): travel_shapes.py
# drives the adapter, limited to two processors (taskset -c 0,1), over each
# shape of bench_make_shape, and the table says each figure against its goal.

readonly travelHeading="## Time travel on every recording shape"
readonly travelScaleHeading="## Time travel on every recording shape: 1 million and 5 million steps"

travel_rows=()
declare -A travel_values  # "shape|size|figure" -> value, for the growth rows

# A workspace of the shapes' 200 sources, each long enough for every line
# the shapes run (2 to 401).
travel_workspace() {
  local dir="$work/travel-workspace" i
  if [[ ! -d "$dir" ]]; then
    mkdir -p "$dir"
    for i in $(seq 1 200); do seq 1 410 > "$dir/$(printf 'src%03d.qx' "$i")"; done
  fi
  echo "$dir"
}

travel_shape() {  # SHAPE STEPS
  local shape="$1" steps="$2" label recording dir out="$work/travel-shape.txt" big=false
  label="$(size_label "$steps")"
  [[ "$steps" == 1000000 || "$steps" == 5000000 ]] && big=true
  recording="$data/shape-$shape-$steps.rpl"
  if [[ ! -f "$recording" ]]; then
    echo "== generating the $shape shape, $label steps"
    nice -n 10 "$build/bench/bench_make_shape" "$shape" "$steps" "$recording"
  fi
  dir="$work/travel-$shape-$steps"
  rm -rf "$dir" && mkdir -p "$dir"
  ln -sf "$recording" "$dir/tmp.rpl"
  echo "== $shape, $label steps: time travel on two processors"
  python3 "$here/travel_shapes.py" "$(adapter_on "$twoProcessors")" "$dir" "$(travel_workspace)" \
    "$steps" > "$out" || echo "   travel_shapes.py failed on $shape"
  sed 's/^/   /' "$out"
  field() { awk -v key="$1" '$1 == key { print $2 }' "$out"; }
  local goto far back reverse logpoint hits history first peak done
  goto="$(field goto_p95_ms)"; far="$(field goto_far_p95_ms)"; back="$(field step_back_median_ms)"
  reverse="$(field reverse_continue_ms)"; logpoint="$(field logpoint_last_output_ms)"
  hits="$(field logpoint_hits)"; history="$(field history_after_launch_s)"
  first="$(field first_stop_s)"; peak="$(mb "$(field peak_kb)")"; done="$(field background_done)"
  local -a missed=()
  check "$big" "$goto" 20 "goto"
  check "$big" "$far" 20 "goto far"
  check "$big" "$back" 0.2 "stepBack"
  check "$big" "$reverse" 30 "reverseContinue"
  check "$big" "$logpoint" 150 "logpoint"
  check "$big" "$history" 1 "history"
  [[ "$steps" == 1000000 ]] && check true "$peak" 220 "peak memory"
  [[ "$done" == 1 ]] || missed+=("background work not done in 60 s")
  local verdict="met"
  [[ "$big" == true ]] || verdict="(goals at 1M and 5M)"
  (( ${#missed[@]} == 0 )) || verdict="MISSED: $(IFS=,; echo "${missed[*]}" | sed 's/,/, /g')"
  travel_rows+=("$shape|$label|$first s|$goto ms|$far ms|$back ms|$reverse ms|$logpoint ms ($hits hits)|$history s|$peak MB|$verdict")
  local key="$shape|$label"
  travel_values["$key|goto p95"]="$goto"
  travel_values["$key|logpoint, last line"]="$logpoint"
  travel_values["$key|history answerable after launch"]="$history"
  travel_values["$key|stepBack median"]="$back"
  travel_values["$key|reverseContinue, whole run"]="$reverse"
  travel_values["$key|peak memory"]="$peak"
}

print_travel_table() {  # MODE SIZES...
  local mode="$1" row
  shift
  if [[ "$mode" == scale ]]; then echo "$travelScaleHeading"; else echo "$travelHeading"; fi
  echo
  echo "Run of \`bench/run.sh travel${mode:+ $mode}\` on $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) processors," \
       "$(lscpu | awk -F': *' '/^Model name/ { print $2; exit }'); the adapter limited to two" \
       "(\`taskset -c $twoProcessors\`), one run per shape. travel_shapes.py says what each figure is."
  echo "Goals at 1M and 5M: goto p95 ≤ 20 ms, stepBack median ≤ 0.2 ms, reverseContinue across the run"
  echo "≤ 30 ms, the last line of logpoints with 10,000 hits ≤ 150 ms after the request, history of a"
  echo "variable the first stop shows answerable ≤ 1 s after the launch; peak ≤ 220 MB at 1M, after the"
  echo "background work."
  echo
  echo "| Shape | Size | Launch → first stop | goto p95 | goto ≥ half the run away, p95 | stepBack median | reverseContinue, whole run | Logpoints, last line | history after launch | Peak memory | Goals |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  for row in "${travel_rows[@]}"; do echo "| ${row//|/ | } |"; done
  if [[ "$mode" == scale ]]; then
    echo
    echo "| Shape | Figure | 1M | 5M | Growth |"
    echo "|---|---|---|---|---|"
    local shape figure a b
    for shape in $("$build/bench/bench_make_shape" --list); do
      for figure in "goto p95" "logpoint, last line" "history answerable after launch" \
        "stepBack median" "reverseContinue, whole run" "peak memory"; do
        a="${travel_values["$shape|1M|$figure"]:-}"; b="${travel_values["$shape|5M|$figure"]:-}"
        [[ -n "$a" && -n "$b" ]] || continue
        echo "| $shape | $figure | $a | $b | $(awk -v a="$a" -v b="$b" 'BEGIN { if (a > 0) printf "%.2fx", b / a }') |"
      done
    done
  fi
}

run_travel_shapes() {  # MODE SIZE...
  local mode="$1" shape steps
  shift
  for shape in $("$build/bench/bench_make_shape" --list); do
    for steps in "$@"; do travel_shape "$shape" "$steps"; done
  done
  print_travel_table "$mode" | tee "$work/travel-table.md"
}
