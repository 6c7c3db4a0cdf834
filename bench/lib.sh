# Measurement helpers of bench/run.sh (sourced; uses $program, $work,
# $workspace, $sourceOneWorkspace, $data and $build from it).

# The statements of the program, with the execution id '1' in place of the
# bound parameter (the program binds it as text).
readonly sqlMomentsOfExecution=" FROM STACK_MOMENT AS SM  INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID  INNER JOIN SOURCE ON SOURCEID=SOURCE.ID INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = '1'"
readonly sqlTimelineReport="SELECT SOURCE.ID, SOURCENAME, COMPILEDATE, TIMESTAMP, FUNCTIONNAME, SOURCELINE$sqlMomentsOfExecution ORDER BY SOURCE.ID, TIMESTAMP, TIMELINEID;"
readonly sqlTimelineCursor="SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID WHERE  SM.ID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = '1' ORDER BY CURRENTSTACKMOMENTID) ORDER BY TIMELINEID;"
# The recording load's reference statements (replay/load/ReferenceStatements.cpp).
readonly sqlMomentsLoad="SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID WHERE  SM.ID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = '1' ORDER BY CURRENTSTACKMOMENTID) ORDER BY TIMELINEID, SM.ROWID, SF.ROWID, SOURCE.ROWID;"
readonly sqlVariableLoad="SELECT VAR.MODIFIER,VAR.NAME,VAL.TYPE,VAL.VALUEASSTRING, VAR.ID, TIMELINESTARTID ,parentId ,var.treelevel,stackMomentID FROM VARIABLEMOMENTENTITY AS VME INNER JOIN Variable AS VAR ON VME.variableId = VAR.ID  INNER JOIN VARIABLE_VALUE AS VAL ON VME.valueId = VAL.ID  WHERE  VME.STACKMOMENTID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = '1' ORDER BY CURRENTSTACKMOMENTID)  ORDER BY VME.STACKMOMENTID, treelevel;"

readonly sqlChangesLoad="${sqlVariableLoad%;}, VME.ROWID;"

rows=()   # one table row each: size|figure|value|floor label|floor value|goal|met
declare -A values   # "size|figure" -> the value of each row, for the growth rows

size_label() {
  case "$1" in
    *000000) echo "$(($1 / 1000000))M" ;;
    *000) echo "$(($1 / 1000))k" ;;
    *) echo "$1" ;;
  esac
}

# measure COMMAND...: runs it with stdout to /dev/null; sets wall (s) and kb
# (peak resident set, from getrusage through /usr/bin/time).
measure() {
  local stats="$work/time.txt" start end
  start="$(date +%s.%N)"
  if declare -F "$1" >/dev/null; then
    # A shell function runs in its own bash, so that time can measure it.
    /usr/bin/time -f "%M" -o "$stats" bash -c "$(declare -f "$1")"'; "$@"' bash "$@" >/dev/null
  else
    /usr/bin/time -f "%M" -o "$stats" "$@" >/dev/null
  fi
  end="$(date +%s.%N)"
  wall="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
  kb="$(tail -1 "$stats")"
}

# best_of_two VAR_PREFIX COMMAND...: the faster of two runs, as PREFIX_wall, PREFIX_kb.
best_of_two() {
  local prefix="$1" bestWall="" bestKb=""
  shift
  for _ in 1 2; do
    measure "$@"
    if [[ -z "$bestWall" ]] || awk -v a="$wall" -v b="$bestWall" 'BEGIN { exit !(a < b) }'; then
      bestWall="$wall"; bestKb="$kb"
    fi
  done
  printf -v "${prefix}_wall" '%s' "$bestWall"
  printf -v "${prefix}_kb" '%s' "$bestKb"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

# add_row SIZE FIGURE VALUE UNIT FLOOR_LABEL FLOOR_VALUE GOAL
# GOAL is "ratio<=X" (value/floor), "value<=X", both joined by a comma (each
# must hold), or "-" (reported only).
add_row() {
  local size="$1" figure="$2" value="$3" unit="$4" floorLabel="$5" floorValue="$6" goal="$7"
  local ratio="" met="" part limit
  if [[ -n "$floorValue" ]]; then
    ratio="$(awk -v v="$value" -v f="$floorValue" 'BEGIN { if (f > 0) printf "%.2f", v / f }')"
  fi
  [[ "$goal" == "-" ]] && goal=""
  local -a parts
  IFS=, read -ra parts <<< "$goal"
  for part in "${parts[@]}"; do
    case "$part" in
      ratio\<=*) limit="${part#ratio<=}"
                 part="$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r != "" && r <= l) ? "met" : "MISSED" }')" ;;
      value\<=*) limit="${part#value<=}"
                 part="$(awk -v v="$value" -v l="$limit" 'BEGIN { print (v <= l) ? "met" : "MISSED" }')" ;;
      *) echo "add_row: unknown goal $part" >&2; return 1 ;;
    esac
    [[ "$met" == MISSED ]] || met="$part"
  done
  local shownFloor=""
  [[ -n "$floorValue" ]] && shownFloor="$floorValue $unit"
  values["$size|$figure"]="$value"
  rows+=("$size|$figure|$value $unit|$floorLabel|$shownFloor|$ratio|${goal//,/, }|$met")
}

# add_growth_rows FROM_LABEL TO_LABEL STEPS_RATIO FIGURE...: for each figure
# measured at both sizes, how many times it grew, against the growth of the
# steps (linear growth at most).
add_growth_rows() {
  local from="$1" to="$2" steps="$3" figure growth
  shift 3
  for figure in "$@"; do
    [[ -n "${values["$from|$figure"]:-}" && -n "${values["$to|$figure"]:-}" ]] || continue
    growth="$(awk -v a="${values["$from|$figure"]}" -v b="${values["$to|$figure"]}" \
      'BEGIN { if (a > 0) printf "%.2f", b / a }')"
    [[ -n "$growth" ]] || continue
    add_row "$from → $to" "growth: $figure" "$growth" x "" "" "value<=$steps"
  done
}

bench_timeline() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" goal="-"
  [[ "$steps" == 1000000 ]] && goal="ratio<=1.5"
  best_of_two report "$program" --getTimeLine --tempDir "$dir/" --execId 1
  best_of_two floor sqlite3 "$dir/tmp.rpl" "$sqlTimelineReport"
  # The report must be JSON (the output itself, not timed).
  "$program" --getTimeLine --tempDir "$dir/" --execId 1 | python3 -c 'import json,sys; json.load(sys.stdin)'
  add_row "$1" "timeline report" "$report_wall" s "sqlite3, same statement" "$floor_wall" "$goal"
  add_row "$1" "timeline report peak memory" "$(mb "$report_kb")" MB "" "" "-"
}

bench_variables() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" goal="-" out="$work/variable_load.txt"
  [[ "$steps" == 1000000 ]] && goal="value<=64"
  best_of_two floor sqlite3 "$dir/tmp.rpl" "$sqlVariableLoad"
  "$build/bench/bench_variable_load" "$dir/tmp.rpl" 1 SRC001.QX MAIN > "$out"
  local load perRow
  load="$(awk -F': *' '/^loadDbToMem/ { print $2 + 0 }' "$out")"
  perRow="$(awk -F': *' '/^bytes per loaded row/ { print $2 + 0 }' "$out")"
  add_row "$label" "variable load (loadDbToMem)" "$load" s "sqlite3, same statement" "$floor_wall" "-"
  add_row "$label" "bytes per loaded variable row" "$perRow" B "" "" "$goal"
}

# One load of the recording by one path of bench_recording_load (fast or
# statements): sets load_s, load_mb and load_path.
recording_load() {  # DIR PATH
  local out="$work/recording_load.txt"
  "$build/bench/bench_recording_load" "$1/tmp.rpl" 1 "$2" > "$out"
  load_s="$(awk -F': *' '/^load:/ { print $2 + 0 }' "$out")"
  load_mb="$(awk -F': *' '/^peak resident:/ { print $2 + 0 }' "$out")"
  load_path="$(awk -F': *' '/^path:/ { print $2 }' "$out")"
}

# The recording load into a timeline: the fast path (plain scans joined in
# memory) and the reference statements, each the best of two runs, beside
# the sqlite3 command running the reference statements.
bench_recording_load() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" timeGoal="-" ratioGoal="-"
  if [[ "$steps" == 1000000 ]]; then timeGoal="value<=0.35"; ratioGoal="ratio<=0.15"; fi
  best_of_two floor sqlite3 "$dir/tmp.rpl" "$sqlMomentsLoad $sqlChangesLoad"
  local fast="" fastMb="" fastPath="" slow="" slowMb=""
  for _ in 1 2; do
    recording_load "$dir" fast
    fast="$(min "${fast:-$load_s}" "$load_s")"; fastMb="$load_mb"; fastPath="$load_path"
    recording_load "$dir" statements
    slow="$(min "${slow:-$load_s}" "$load_s")"; slowMb="$load_mb"
  done
  add_row "$label" "recording load, fast path ($fastPath)" "$fast" s "sqlite3, reference statements" "$floor_wall" "$timeGoal"
  add_row "$label" "recording load, fast path against the statements" "$fast" s "statements load" "$slow" "$ratioGoal"
  add_row "$label" "recording load, reference statements" "$slow" s "sqlite3, reference statements" "$floor_wall" "-"
  add_row "$label" "recording load peak memory, fast path / statements" "$fastMb / $slowMb" MB "" "" "-"
}

# Runs one scenario of dap_session.py; its "name value" lines become shell
# variables dap_<name>.
dap() {
  local out="$work/dap.txt"
  python3 "$here/dap_session.py" "$program" "$@" > "$out"
  while read -r name value; do printf -v "dap_$name" '%s' "$value"; done < "$out"
}

bench_session() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" big="-" first="-" continueGoal="-" config="-" peakGoal="-"
  local latency="-"
  if [[ "$steps" == 1000000 ]]; then
    big="ratio<=1.5"; latency="value<=2"
    first="ratio<=0.15,value<=0.35"; continueGoal="ratio<=1.5,value<=0.3"
    config="ratio<=1.5,value<=0.1"; peakGoal="value<=130"
  fi
  best_of_two floor sqlite3 "$dir/tmp.rpl" "$sqlTimelineCursor $sqlVariableLoad"
  best_of_two pass sqlite3 "$dir/tmp.rpl" "$sqlTimelineCursor"
  local firstStop="" continueRun="" median="" p99="" peak="" config20="" config1=""
  for _ in 1 2; do
    dap "$dir" "$workspace" session 200
    firstStop="$(min "${firstStop:-$dap_first_stop_s}" "$dap_first_stop_s")"
    continueRun="$(min "${continueRun:-$dap_continue_s}" "$dap_continue_s")"
    median="$(min "${median:-$dap_next_median_ms}" "$dap_next_median_ms")"
    p99="$(min "${p99:-$dap_next_p99_ms}" "$dap_next_p99_ms")"
    peak="$dap_peak_kb"
    dap "$dir" "$workspace" breakpoints 20
    config20="$(min "${config20:-$dap_configuration_done_s}" "$dap_configuration_done_s")"
    dap "$dir" "$workspace" breakpoints 1
    config1="$(min "${config1:-$dap_configuration_done_s}" "$dap_configuration_done_s")"
  done
  local floorLabel="sqlite3, timeline + variable statements"
  add_row "$label" "session: launch to first stop" "$firstStop" s "$floorLabel" "$floor_wall" "$first"
  add_row "$label" "session: continue to terminated" "$continueRun" s "$floorLabel" "$floor_wall" "$continueGoal"
  add_row "$label" "session: next to stopped, median" "$median" ms "" "" "$latency"
  add_row "$label" "session: next to stopped, p99" "$p99" ms "" "" "-"
  add_row "$label" "session: configurationDone, 20 breakpoints" "$config20" s "sqlite3, timeline statement" "$pass_wall" "$config"
  add_row "$label" "session: configurationDone, 1 breakpoint" "$config1" s "sqlite3, timeline statement" "$pass_wall" "$big"
  add_row "$label" "session: peak memory" "$(mb "$peak")" MB "" "" "$peakGoal"
}

# Resident memory over a replay that reports every moment, and over
# relaunches of the same recording.
bench_session_memory() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" flat="-"
  [[ "$steps" == 200000 ]] && flat="value<=1"
  dap "$dir" "$sourceOneWorkspace" quiet
  add_row "$label" "non-stopping reports over the DAP: resident growth, second half" \
    "$(mb $((dap_quiet_rss_max_kb - dap_quiet_rss_middle_kb)))" MB "" "" "$flat"
  add_row "$label" "non-stopping reports over the DAP: resident after load, at end" \
    "$(mb "$dap_quiet_rss_first_stop_kb"), $(mb "$dap_quiet_rss_max_kb")" MB "" "" "-"
  dap "$dir" "$workspace" relaunch 4
  add_row "$label" "relaunch: resident at the first stop of the first and the fourth launch" \
    "$(mb "$dap_relaunch_rss_first_kb"), $(mb "$dap_relaunch_rss_last_kb")" MB "" "" "-"
}

# Prints a directory whose tmp.rpl is the recording of make_span_recording.sh
# of STEPS steps (one call spanning all of it), generated once into $data.
span_recording_dir() {  # STEPS
  local dir="$work/span-$1" recording="$data/span-$1.rpl"
  mkdir -p "$dir"
  [[ -f "$recording" ]] || nice -n 10 "$here/make_span_recording.sh" "$1" "$recording" >&2
  ln -sf "$recording" "$dir/tmp.rpl"
  echo "$dir"
}

# Launch to a first stop near the end: the span recording, whose line 9 of
# WORK.QX only the second-to-last step runs, against sqlite3 running the
# timeline and variable statements on the same recording.
bench_late_stop() {  # LABEL STEPS
  local label="$1" steps="$2" big="-" spanDir late=""
  [[ "$steps" == 1000000 ]] && big="ratio<=0.15,value<=1.5"
  spanDir="$(span_recording_dir "$steps")"
  best_of_two floor sqlite3 "$spanDir/tmp.rpl" "$sqlTimelineCursor $sqlVariableLoad"
  for _ in 1 2; do
    dap "$spanDir" "$spanWorkspace" late
    late="$(min "${late:-$dap_late_first_stop_s}" "$dap_late_first_stop_s")"
  done
  add_row "$label" "session: launch to a first stop near the end (span recording)" "$late" s \
    "sqlite3, timeline + variable statements (span)" "$floor_wall" "$big"
}

# The replay state at any moment (bench_state_positioning): positioning at
# random moments, one moment forward and back, timeline and checkpoints.
bench_positioning() {  # LABEL DIR STEPS
  local label="$1" out="$work/positioning.txt" goal="-" stepGoal="-" bytesGoal="-" memGoal="-"
  if [[ "$3" == 1000000 ]]; then goal="value<=50"; stepGoal="value<=0.1"; bytesGoal="value<=40"; memGoal="value<=32"; fi
  "$build/bench/bench_state_positioning" "$2/tmp.rpl" 1 16384 200 > "$out"
  field() { awk -v key="$1" 'index($0, key) == 1 { print $(NF - 1) }' "$out"; }
  add_row "$label" "engine: positioning at random moments, p50" "$(field "random positioning p50")" ms "" "" "-"
  add_row "$label" "engine: positioning at random moments, p95" "$(field "random positioning p95")" ms "" "" "$goal"
  add_row "$label" "engine: positioning ≥ 500k moments away, p95" "$(field "far positioning p95")" ms "" "" "$goal"
  add_row "$label" "engine: one moment forward, median" "$(field "one moment forward median")" ms "" "" "$stepGoal"
  add_row "$label" "engine: one moment back, median" "$(field "one moment back median")" ms "" "" "$stepGoal"
  add_row "$label" "engine: timeline, bytes per moment" "$(field "timeline bytes per moment")" B "" "" "$bytesGoal"
  add_row "$label" "engine: checkpoints memory (K = $(awk '/^checkpoint interval/ { print $3 }' "$out"))" \
    "$(awk '/^checkpoints / { print $3 }' "$out" | tr -d ,)" MB "" "" "$memGoal"
}

# Runs one scenario of smart_breakpoints.py; its "name value" lines become
# shell variables smart_<name>.
smart() {
  local out="$work/smart.txt"
  python3 "$here/smart_breakpoints.py" "$program" "$@" > "$out"
  while read -r name value; do printf -v "smart_$name" '%s' "$value"; done < "$out"
}

# Breakpoints of the time-travel mode on a recording of the same shape whose
# middle is a loop (make_loop_recording.sh, kept in $data): a logpoint that
# prints every iteration at once, and continue across the iterations of a
# condition that never holds, one reading a variable and one reading an
# element and a member. 10,000 iterations, fewer where the recording is too
# short to hold them.
bench_smart_breakpoints() {  # LABEL STEPS
  local label="$1" steps="$2" logGoal="-" continueGoal="-"
  local iterations=$((steps / 8 < 10000 ? steps / 8 : 10000))
  local dir="$work/loop-$steps" recording="$data/loop-access-recording-$steps.rpl"
  if [[ "$steps" == 1000000 ]]; then logGoal="value<=0.5"; continueGoal="value<=0.1"; fi
  [[ -f "$recording" ]] || nice -n 10 "$here/make_loop_recording.sh" "$steps" "$recording" "$iterations"
  mkdir -p "$dir"
  ln -sf "$recording" "$dir/tmp.rpl"
  printf '%s\n' "$(seq -s ' ' 1 13)" > "$workspace/loop.qx"
  local early="" all="" cpu="" continued="" continuedCpu="" accessed="" accessedCpu=""
  for _ in 1 2; do
    smart "$dir" "$workspace" logpoint "$iterations"
    early="$(min "${early:-$smart_logpoint_early_all_output_s}" "$smart_logpoint_early_all_output_s")"
    all="$(min "${all:-$smart_logpoint_all_output_s}" "$smart_logpoint_all_output_s")"
    cpu="$(min "${cpu:-$smart_logpoint_cpu_s}" "$smart_logpoint_cpu_s")"
    smart "$dir" "$workspace" condition "$iterations"
    continued="$(min "${continued:-$smart_condition_continue_s}" "$smart_condition_continue_s")"
    continuedCpu="$(min "${continuedCpu:-$smart_condition_continue_cpu_s}" "$smart_condition_continue_cpu_s")"
    smart "$dir" "$workspace" access "$iterations"
    accessed="$(min "${accessed:-$smart_access_continue_s}" "$smart_access_continue_s")"
    accessedCpu="$(min "${accessedCpu:-$smart_access_continue_cpu_s}" "$smart_access_continue_cpu_s")"
  done
  add_row "$label" "time travel: logpoint with $iterations hits, all its output after the request" "$all" s "" "" "$logGoal"
  add_row "$label" "time travel: the same, adapter CPU" "$cpu" s "" "" "-"
  add_row "$label" "time travel: the same, set right after the first stop (checkpoints still building)" "$early" s "" "" "-"
  add_row "$label" "time travel: continue across $iterations hits of a condition that never holds" "$continued" s "" "" "$continueGoal"
  add_row "$label" "time travel: the same, adapter CPU" "$continuedCpu" s "" "" "-"
  add_row "$label" "time travel: continue across $iterations hits of a condition reading an element and a member" "$accessed" s "" "" "$continueGoal"
  add_row "$label" "time travel: the same, adapter CPU" "$accessedCpu" s "" "" "-"
}

# The value history and data breakpoints of the time-travel mode on the loop
# recording of bench_smart_breakpoints (I changes once per iteration): the
# history of I and its first page, continue and reverse continue to the next
# change of I one iteration away and half the recording away.
bench_value_history() {  # LABEL STEPS
  local label="$1" steps="$2" goal="-" out="$work/value_history.txt"
  local iterations=$((steps / 8 < 10000 ? steps / 8 : 10000))
  local dir="$work/loop-$steps" recording="$data/loop-access-recording-$steps.rpl"
  [[ "$steps" == 1000000 ]] && goal="value<=50"
  [[ -f "$recording" ]] || nice -n 10 "$here/make_loop_recording.sh" "$steps" "$recording" "$iterations"
  mkdir -p "$dir"
  ln -sf "$recording" "$dir/tmp.rpl"
  printf '%s\n' "$(seq -s ' ' 1 13)" > "$workspace/loop.qx"
  local name value
  declare -A best=()
  for _ in 1 2; do
    python3 "$here/value_history.py" "$program" "$dir" "$workspace" "$iterations" > "$out"
    while read -r name value; do
      best[$name]="$(min "${best[$name]:-$value}" "$value")"
    done < "$out"
  done
  add_row "$label" "time travel: history of a variable with $iterations changes, first page" "${best[history_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: the same, adapter CPU" "${best[history_cpu_s]}" s "" "" "-"
  add_row "$label" "time travel: continue to the next change of a variable (one iteration), median" "${best[near_forward_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: reverse continue to the change before, median" "${best[near_backward_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: continue to the first change of a variable, half the recording away" "${best[far_forward_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: the same, adapter CPU" "${best[far_forward_cpu_s]}" s "" "" "-"
  add_row "$label" "time travel: reverse continue from the end to the last change, almost as far" "${best[far_backward_ms]}" ms "" "" "$goal"
  add_row "$label" "time travel: the same, adapter CPU" "${best[far_backward_cpu_s]}" s "" "" "-"
}

# A page of 100 elements of a 100,000-element array in the time-travel mode,
# through the session, at random positions and at the middle of the array
# (bench_array_paging, on a recording of STEPS steps it generates).
bench_array_paging() {  # LABEL STEPS
  local label="$1" out="$work/array_paging.txt" goal="-"
  [[ "$2" == 1000000 ]] && goal="value<=5"
  mkdir -p "$work/paging"
  "$build/bench/bench_array_paging" "$work/paging" "$2" 100000 200 > "$out"
  field() { awk -v key="$1" 'index($0, key) == 1 { print $(NF - 1) }' "$out"; }
  add_row "$label" "time travel: a page of 100 of a 100,000-element array, median" \
    "$(field "page of 100, random, median")" ms "" "" "$goal"
  add_row "$label" "time travel: a page of 100 of a 100,000-element array, p95" \
    "$(field "page of 100, random, p95")" ms "" "" "-"
  add_row "$label" "time travel: a page of 100 at the middle of the array, median" \
    "$(field "page of 100, middle, median")" ms "" "" "-"
  add_row "$label" "time travel: the whole 100,000-element array, unpaged" \
    "$(field "unpaged listing")" ms "" "" "-"
}

# The time-travel mode over the protocol (travel_session.py): step back,
# reverse continue, goto and restart on the bench recording; a step back over
# a call that spans the recording and a caller frame a million steps back on
# a recording of STEPS steps with one such call.
bench_travel() {  # LABEL DIR STEPS
  local label="$1" dir="$2" steps="$3" out="$work/travel.txt" big=false
  [[ "$steps" == 1000000 ]] && big=true
  goal() { $big && echo "$1" || echo "-"; }
  python3 "$here/travel_session.py" "$program" "$dir" "$workspace" travel > "$out"
  field() { awk -v key="$1" '$1 == key { print $2 }' "$out"; }
  add_row "$label" "travel: stepBack to stopped, median" "$(field step_back_median_ms)" ms "" "" "$(goal value\<=2)"
  add_row "$label" "travel: stepBack to stopped, p95" "$(field step_back_p95_ms)" ms "" "" "-"
  add_row "$label" "travel: reverseContinue across the whole recording" "$(field reverse_continue_whole_ms)" ms "" "" "$(goal value\<=50)"
  add_row "$label" "travel: goto to random executions, p95" "$(field goto_p95_ms)" ms "" "" "$(goal value\<=50)"
  add_row "$label" "travel: goto ≥ 500k steps away, p95" "$(field goto_far_p95_ms)" ms "" "" "$(goal value\<=50)"
  add_row "$label" "travel: restart to stopped" "$(field restart_ms)" ms "" "" "$(goal value\<=50)"
  local spanDir
  spanDir="$(span_recording_dir "$steps")"
  python3 "$here/travel_session.py" "$program" "$spanDir" "$spanWorkspace" span > "$out"
  add_row "$label" "travel: stepBack over a call spanning the recording" "$(field step_back_over_call_ms)" ms "" "" "$(goal value\<=2)"
  add_row "$label" "travel: stack, scopes and variables of a caller a million steps back" "$(field caller_frame_ms)" ms "" "" "$(goal value\<=10)"
}

make_key() {  # DIR: key.pem (RSA 2048), key.der (PKCS#8), public.pem
  mkdir -p "$1"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$1/key.pem" -outform DER -out "$1/key.der"
  openssl pkey -in "$1/key.pem" -pubout -out "$1/public.pem"
}

# make_package KEYDIR DIR RECORDING store|deflate: DIR/package.orvpkg
make_package() {
  local keys="$1" dir="$2" recording="$3" method="$4" level=-6
  [[ "$method" == store ]] && level=-0
  mkdir -p "$dir"
  head -c 16 /dev/urandom > "$dir/package.key"
  openssl pkeyutl -encrypt -pubin -inkey "$keys/public.pem" -pkeyopt rsa_padding_mode:pkcs1 \
    -in "$dir/package.key" -out "$dir/ekf"
  cp "$recording" "$dir/tmp.rpl"
  (cd "$dir" && zip -q -j "$level" basedados.zip tmp.rpl && rm tmp.rpl)
  openssl enc -aes-128-ecb -K "$(od -An -tx1 "$dir/package.key" | tr -d ' \n')" \
    -in "$dir/basedados.zip" -out "$dir/tmp.crt"
  rm "$dir/basedados.zip" "$dir/package.key"
  echo '{"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1, "Alias": "bench",
    "Description": "", "Environment": "", "serverAddress": "", "serverBuild": "",
    "startProgram": "SRC001.QX"}}' > "$dir/EXECUTIONSINFO.TXT"
  (cd "$dir" && zip -q -j -0 package.orvpkg ekf tmp.crt EXECUTIONSINFO.TXT && rm ekf tmp.crt)
}

replay_info() {  # PKGDIR KEYDIR
  rm -rf "$work/OrvReplayWorkDir"
  REPLAY_PACKAGE_KEY_FILE="$2/key.der" "$program" --replayFile "$1/package.orvpkg"
}

pipeline() {  # PKGDIR KEYDIR
  local out="$1/pipeline"
  rm -rf "$out" && mkdir -p "$out"
  unzip -q "$1/package.orvpkg" -d "$out"
  openssl pkeyutl -decrypt -inkey "$2/key.pem" -pkeyopt rsa_padding_mode:pkcs1 \
    -in "$out/ekf" -out "$out/key.bin"
  openssl enc -d -aes-128-ecb -K "$(od -An -tx1 "$out/key.bin" | tr -d ' \n')" \
    -in "$out/tmp.crt" -out "$out/basedados.zip"
  unzip -q "$out/basedados.zip" -d "$out"
}

# bench_replay_info LABEL PKGDIR KEYDIR KIND: KIND 0 the package of the
# goals, -1 peak memory only, otherwise a package of a generated recording.
bench_replay_info() {
  local label="$1" pkg="$2" keys="$3" kind="$4" timeGoal="-" memoryGoal="-"
  [[ "$kind" == 0 || "$kind" == -1 ]] && memoryGoal="value<=64"
  [[ "$kind" == 0 ]] && timeGoal="ratio<=1.2"
  best_of_two info replay_info "$pkg" "$keys"
  local extracted
  extracted="$(ls -d "$work/OrvReplayWorkDir"/*/)"
  [[ "$kind" != -1 ]] && best_of_two pipe pipeline "$pkg" "$keys"
  # The work directory must hold the recording, whole.
  if [[ "$kind" != -1 ]] && ! cmp -s "$extracted/tmp.rpl" "$pkg/pipeline/tmp.rpl"; then
    echo "replay-info: the extracted recording differs from the pipeline's" >&2
    exit 1
  fi
  local size
  size="$(awk -v b="$(stat -c %s "$pkg/package.orvpkg")" 'BEGIN { printf "%.0f MB package", b / 1048576 }')"
  if [[ "$kind" != -1 ]]; then
    add_row "$label" "replay-info ($size)" "$info_wall" s "unzip+openssl+unzip" "$pipe_wall" "$timeGoal"
  fi
  add_row "$label" "replay-info peak memory ($size)" "$(mb "$info_kb")" MB "" "" "$memoryGoal"
  rm -rf "$work/OrvReplayWorkDir" "$pkg/pipeline"
}

bench_engine() {  # LABEL STEPS
  local out="$work/engine.txt"
  mkdir -p "$work/engine"
  "$build/bench/bench_step_latency" "$work/engine" "$2" > "$out"
  local index query median
  index="$(awk '/^timeline load/ { print $3 }' "$out")"
  query="$(awk '/^per-breakpoint query, once/ { print $4 }' "$out")"
  median="$(awk '/^step round trip/ { print $5 }' "$out")"
  add_row "$1" "engine: timeline load (statements)" "$index" s "one per-breakpoint query" "$query" "-"
  add_row "$1" "engine: step round trip, median" "$(awk -v u="$median" 'BEGIN { printf "%.3f", u / 1000 }')" ms "" "" "-"
}

# The stopped replay over the protocol (step_latency_program.py): next to
# stopped on a one-source recording, and the CPU every thread of the adapter
# spends while the replay stays stopped for three seconds.
bench_stopped_program() {
  local out="$work/step_latency_program.txt"
  python3 "$here/step_latency_program.py" "$program" 500 3 > "$out"
  local median cpu
  median="$(awk '/^next -> stopped median/ { print $5 }' "$out")"
  cpu="$(awk '/CPU stopped/ { sum += $(NF - 2) } END { printf "%.3f", sum }' "$out")"
  add_row "any" "one-source replay: next to stopped, median" "$median" ms "" "" "value<=2"
  add_row "any" "adapter CPU while stopped for 3 s, all threads" "$cpu" s "" "" "-"
}

readonly scaleHeading="## Scaling: 1 million and 5 million steps"

print_table() {  # MODE
  local memoryKb
  memoryKb="$(awk '/MemTotal/ { print $2 }' /proc/meminfo)"
  if [[ "$1" == scale ]]; then echo "$scaleHeading"; else echo "# Benchmark results"; fi
  echo
  echo "Run of \`bench/run.sh $1\` on $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) processors," \
       "$(awk -v k="$memoryKb" 'BEGIN { printf "%.1f GB", k / 1048576 }') memory, $(uname -sr)."
  echo "Times are wall-clock seconds, the best of two runs of each side; peak memory is the"
  echo "process's maximum resident set (getrusage, or VmHWM for the adapter). Goals apply at the"
  echo "size named in bench/README.md; other rows are reported only."
  echo
  echo "| Size | Figure | Value | Floor | Floor value | Ratio | Goal | |"
  echo "|---|---|---|---|---|---|---|---|"
  local row
  for row in "${rows[@]}"; do echo "| ${row//|/ | } |"; done
}

# The results file holds the table of `all`, then a section of each other
# mode under its own "## " heading. Each mode rewrites its own part in place
# and keeps the others'.
replace_section() {  # RESULTS HEADING TABLE (HEADING "": the part before the first section)
  local results="$1" kept="$work/results-kept.md"
  [[ -f "$results" ]] || : > "$results"
  awk -v heading="$2" -v table="$3" '
    function put(  line) {
      while ((getline line < table) > 0) print line
      close(table)
      done = 1
    }
    BEGIN { skipping = (heading == ""); if (skipping) put() }
    /^## / && skipping && $0 != heading { skipping = 0; print "" }
    heading != "" && $0 == heading { put(); skipping = 1; next }
    !skipping { print }
    END { if (!done) { print ""; put() } }
  ' "$results" | cat -s > "$kept"
  cp "$kept" "$results"
}
