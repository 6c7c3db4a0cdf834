# The expression language's figures for bench/run.sh (sourced after lib.sh;
# uses $program, $work, $data, $workspace and the helpers there): watches of
# expressions at a stop (expression_watch.py), and the conditions of
# bench_smart_breakpoints, which read a variable or an element and a member.

readonly expressionsHeading="## Expressions (bench/run.sh expressions)"

# Watches in the innermost frame at LOOP.QX line 13 of the loop recording:
# a member chain three deep, and a mix of an element, a member, arithmetic
# and LEN; the medians and 99th percentiles of 200 round trips, the best of
# two runs.
bench_expression_watch() {  # LABEL STEPS
  local label="$1" steps="$2" goal="-" out="$work/expression_watch.txt"
  local iterations=$((steps / 8 < 10000 ? steps / 8 : 10000))
  local dir="$work/loop-$steps" recording="$data/loop-access-recording-$steps.rpl"
  [[ "$steps" == 1000000 ]] && goal="value<=0.5"
  [[ -f "$recording" ]] || nice -n 10 "$here/make_loop_recording.sh" "$steps" "$recording" "$iterations"
  mkdir -p "$dir"
  ln -sf "$recording" "$dir/tmp.rpl"
  printf '%s\n' "$(seq -s ' ' 1 13)" > "$workspace/loop.qx"
  local name value
  declare -A best=()
  for _ in 1 2; do
    python3 "$here/expression_watch.py" "$program" "$dir" "$workspace" 200 > "$out"
    while read -r name value; do
      best[$name]="$(min "${best[$name]:-$value}" "$value")"
    done < "$out"
  done
  add_row "$label" "time travel: watch of a member chain three deep, median" "${best[chain_median_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: the same, 99th percentile" "${best[chain_p99_ms]}" ms "" "" "-"
  add_row "$label" "time travel: watch of an element, a member, arithmetic and LEN, median" "${best[mixed_median_ms]}" ms "" "" "-"
}

# The results file holds the table of `all`, then this section, then those
# of `overview` and `scale`; `expressions` rewrites this one only (and
# `all`, whose table has the same rows, drops it).
write_expressions_section() {  # RESULTS TABLE
  local before="$work/results-before.md" after="$work/results-after.md"
  : > "$before"; : > "$after"
  if [[ -f "$1" ]]; then
    awk -v a="$expressionsHeading" -v b="$overviewHeading" -v c="$scaleHeading" \
      '$0 == a || $0 == b || $0 == c { exit } { print }' "$1" > "$before"
    awk -v b="$overviewHeading" -v c="$scaleHeading" \
      '$0 == b || $0 == c { found = 1 } found { print }' "$1" > "$after"
  fi
  { cat "$before"; [[ -s "$before" ]] && echo; cat "$2"; [[ -s "$after" ]] && { echo; cat "$after"; }; } > "$1"
}
