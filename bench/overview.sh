# The run overview's figures for bench/run.sh (sourced after lib.sh; uses
# $program, $work and the helpers there): the page and the JSON written,
# against the timeline report on the same recording in the same run, the
# page's size and the peak memory of both.

readonly overviewHeading="## The run overview (bench/run.sh overview)"

bench_overview() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" timeGoal="-" sizeGoal="-" memoryGoal="-"
  if [[ "$steps" == 1000000 ]]; then
    timeGoal="ratio<=1.0,value<=1.5"; sizeGoal="value<=1024"; memoryGoal="ratio<=1.0"
  fi
  local page="$work/overview-$steps.html" json="$work/overview-$steps.json"
  best_of_two timeline "$program" --getTimeLine --tempDir "$dir" --execId 1
  best_of_two page "$program" --overview "$page" --tempDir "$dir" --execId 1
  best_of_two data "$program" --overview "$json" --tempDir "$dir" --execId 1
  # The data must parse and count every moment (not timed).
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1]));
assert d["summary"]["moments"] == int(sys.argv[2]), d["summary"]' "$json" "$steps"
  local pageKb
  pageKb="$(awk -v b="$(stat -c %s "$page")" 'BEGIN { printf "%.0f", b / 1024 }')"
  add_row "$label" "overview page written" "$page_wall" s "timeline report" "$timeline_wall" "$timeGoal"
  add_row "$label" "overview JSON written" "$data_wall" s "timeline report" "$timeline_wall" "-"
  add_row "$label" "overview page size" "$pageKb" KB "" "" "$sizeGoal"
  add_row "$label" "overview page peak memory" "$(mb "$page_kb")" MB "timeline report peak memory" \
    "$(mb "$timeline_kb")" "$memoryGoal"
}

# The results file holds the table of `all`, then this section, then the
# section of `scale`; `overview` rewrites this one only (and `all`, whose
# table has the same rows, drops it).
write_overview_section() {  # RESULTS TABLE
  local before="$work/results-before.md" after="$work/results-after.md"
  : > "$before"; : > "$after"
  if [[ -f "$1" ]]; then
    awk -v a="$overviewHeading" -v b="$scaleHeading" '$0 == a || $0 == b { exit } { print }' "$1" > "$before"
    awk -v b="$scaleHeading" '$0 == b { found = 1 } found { print }' "$1" > "$after"
  fi
  { cat "$before"; [[ -s "$before" ]] && echo; cat "$2"; [[ -s "$after" ]] && { echo; cat "$after"; }; } > "$1"
}
