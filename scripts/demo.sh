#!/usr/bin/env bash
# Demonstration on a fresh machine: installs what the build needs, builds the
# program into build/, creates the demo recording from examples/demo and runs
# the program's report modes on it. Each numbered section is one step.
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
# Replay package: the same recording packed, encrypted and unpacked again by
# the replay-info report (see scripts/demo-package.sh).
section "4. Replay package"
QX_BUILD="$build" "$root/scripts/demo-package.sh"

# ---------------------------------------------------------------------------
# Debug session: the editor's side of a replay, scripted (scripts/demo-session.py):
# a breakpoint, continue, step over, into and out, each stop with its stack.
section "5. Debug session over the unpacked package"
# The work directory the replay-info report of section 4 made last.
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
section "6. Time-travel session"
python3 "$root/scripts/demo-session.py" --time-travel "$program" "$sessionWorkDir" \
  "$root/examples/demo/workspace"
