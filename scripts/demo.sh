#!/usr/bin/env bash
# Demonstration on a fresh machine: installs what the build needs, builds the
# program into build/, creates the demo recording from examples/demo and runs
# the program's report modes on it (the overview among them, as a page and as
# JSON). Each numbered section is one step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QX_BUILD_DIR picks another build directory (default: build/).
build="${QX_BUILD_DIR:-$root/build}"
demo="$build/demo"
program="$build/app/qxreplay"

section() { printf '\n=== %s\n' "$*"; }

section "1. Dependencies and build"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" qxreplay

section "2. Demo recording"
# The work directory a replay-info run would leave: its recording database
# is always named tmp.rpl.
workDir="$demo/work"
mkdir -p "$workDir"
rm -f "$workDir/tmp.rpl"
sqlite3 "$workDir/tmp.rpl" < "$root/examples/demo/recording.sql"
echo "recording: $workDir/tmp.rpl"
echo "sources:   $root/examples/demo/workspace"

section "3. Timeline report of execution 1"
# Logs go to this demo's own temporary directory.
export TMPDIR="$demo/tmp"
mkdir -p "$TMPDIR"
report="$("$program" --getTimeLine --tempDir "$workDir" --execId 1)"
echo "program output:"
printf '%s\n' "$report"
echo "pretty-printed:"
printf '%s' "$report" | python3 -m json.tool
echo "log file: $(ls "$TMPDIR"/QuenxDebugBridgeC_*.log)"

# ---------------------------------------------------------------------------
# The run at a glance: one page a browser opens with nothing else, and the
# same figures as JSON.
section "4. Overview of execution 1"
overviewPage="$demo/overview.html"
overviewJson="$demo/overview.json"
"$program" --overview "$overviewPage" --tempDir "$workDir" --execId 1
"$program" --overview "$overviewJson" --tempDir "$workDir" --execId 1
python3 - "$overviewJson" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))["summary"]
print(f"{s['moments']} moments from {s['start']} to {s['end']} UTC ({s['durationMillis']} ms), "
      f"{s['sources']} sources, {s['functions']} functions, {s['calls']} calls, "
      f"deepest stack {s['deepestStack']}, {s['variableChanges']} variable changes")
PY
echo "overview page: $overviewPage (open it in a browser)"
echo "overview JSON: $overviewJson"

# ---------------------------------------------------------------------------
# Replay package: the same recording packed, encrypted and unpacked again by
# the replay-info report (see scripts/demo-package.sh).
section "5. Replay package"
QX_BUILD="$build" "$root/scripts/demo-package.sh"

# ---------------------------------------------------------------------------
# Debug session: the editor's side of a replay, scripted (scripts/demo-session.py):
# a breakpoint, continue, step over, into and out, each stop with its stack.
section "6. Debug session over the unpacked package"
# The work directory the replay-info report of section 5 made last.
sessionWorkDir="$(find "$TMPDIR/OrvReplayWorkDir" -name tmp.rpl -printf '%T@ %h\n' 2>/dev/null \
  | sort -n | tail -n 1 | cut -d' ' -f2-)"
if [[ -z "$sessionWorkDir" ]]; then
  echo "no unpacked package found; using the demo recording of section 2"
  sessionWorkDir="$workDir"
fi
echo "work directory: $sessionWorkDir"
python3 "$root/scripts/demo-session.py" "$program" "$sessionWorkDir" "$root/examples/demo/workspace"

# ---------------------------------------------------------------------------
# The same recording in the time-travel mode: back and forth through the run.
section "7. Time-travel session"
python3 "$root/scripts/demo-session.py" --time-travel "$program" "$sessionWorkDir" \
  "$root/examples/demo/workspace"
