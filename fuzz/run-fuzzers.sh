#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, -DQX_FUZZ=ON, into build-fuzz/), makes
# their seed corpora and runs each target for a bounded time, two at a time,
# at the lowest priority. The corpora grow in build-fuzz/corpus/<target>/
# from run to run; a crash, leak, timeout or failed check leaves its input in
# build-fuzz/findings/ and makes the script fail.
#
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]    (default: 60 s, every target)
#   fuzz/run-fuzzers.sh 600                      the long runs
#
# The targets run at nice 19 (QX_FUZZ_NICE sets another level), two at a
# time (QX_FUZZ_PARALLEL sets another count: the long runs run all at once).
#
# A run longer than QX_FUZZ_CHUNK_SECONDS (default 300) is made of
# processes of at most that long, one after the other, each starting from
# the corpus the one before grew (see run_one).
#
# Each target's log is build-fuzz/fuzz-logs/<target>.log; the summary at the
# end gives each target's inputs per second (executed units over the seconds
# of the run, and over the processor seconds it used), peak resident memory
# (the largest of its processes), coverage and new corpus units.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
chunk_seconds="${QX_FUZZ_CHUNK_SECONDS:-300}"
for value in "$seconds" "$chunk_seconds"; do
    [[ "$value" =~ ^[1-9][0-9]*$ ]] || { echo "run-fuzzers.sh: '$value' is not a whole number of seconds" >&2; exit 2; }
done
build="${QX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
all_targets=(fuzz_environment fuzz_package fuzz_request_bodies fuzz_adapter_input fuzz_recording fuzz_expression
             fuzz_index fuzz_travel_index)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQX_FUZZ=ON >/dev/null
ninja -C "$build" -j "${QX_FUZZ_JOBS:-2}" "${targets[@]}"

# The targets' sandboxes (FuzzProcess.h) go under TMPDIR: in memory when the
# machine has a writable tmpfs at /dev/shm (QX_FUZZ_TMPDIR names another
# place). The package target makes and removes directories for every input;
# on a disk file system each removal evicts inodes and discards blocks.
if [ -z "${QX_FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    QX_FUZZ_TMPDIR=/dev/shm
fi
export TMPDIR="${QX_FUZZ_TMPDIR:-${TMPDIR:-/tmp}}"

seeds="$build/seeds"
rm -rf "$seeds"
python3 "$root/fuzz/make-seeds.py" "$seeds"
mkdir -p "$build/corpus" "$build/fuzz-logs" "$build/findings"

# Options per target: input size limit and dictionary.
options_of() {
    case "$1" in
        fuzz_environment) echo "-max_len=4096 -dict=$root/fuzz/dict/environment.dict" ;;
        fuzz_package) echo "-max_len=16384 -dict=$root/fuzz/dict/package.dict" ;;
        # The targets below touch tens of thousands of features per input:
        # entropic scheduling's bookkeeping of them took a third of their
        # time per input, and found no more coverage in as many inputs.
        fuzz_request_bodies) echo "-max_len=4096 -dict=$root/fuzz/dict/dap.dict -entropic=0" ;;
        fuzz_adapter_input) echo "-max_len=8192 -dict=$root/fuzz/dict/dap.dict -entropic=0" ;;
        fuzz_recording) echo "-max_len=4096 -entropic=0" ;;
        fuzz_index) echo "-max_len=65536" ;;
        fuzz_travel_index) echo "-max_len=65536" ;;
        fuzz_expression) echo "-max_len=512 -dict=$root/fuzz/dict/expression.dict" ;;
    esac
}

# One libFuzzer process of the target for the seconds given, its output
# appended to the target's log.
fuzz_process() {
    local target="$1" seconds="$2"
    # -close_fd_mask=1: the package code prints key problems on stdout.
    # A quarantine of 8 MB (not 256) still keeps a freed block poisoned
    # while 8 MB more are freed, well past the input that freed it; one of
    # 32 MB grew the resident size in steps over long runs (258 MB over 30
    # minutes of fuzz_adapter_input; its stored inputs alone 180 MB with 32,
    # 108 MB with 8). No allocation stacks are recorded during the
    # run (a fifth of the time of every allocation): a finding is run again
    # with them afterwards (see reproduce_findings).
    # shellcheck disable=SC2046
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=8:malloc_context_size=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        nice -n "${QX_FUZZ_NICE:-19}" "$build/fuzz/$target" $(options_of "$target") \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
        -close_fd_mask=1 -artifact_prefix="$build/findings/$target-" \
        "$build/corpus/$target" "$seeds/$target" >>"$build/fuzz-logs/$target.log" 2>&1
}

# The target's run: processes of at most chunk_seconds each, until the
# seconds are spent or one fails. AddressSanitizer keeps about 200 bytes for
# every thread a process ever started, joined or not, and the session
# targets start a replay thread for every new session (one thread for every
# six inputs of fuzz_adapter_input): a process's memory grows with its
# threads, without bound (fuzz_adapter_input reached 241 MB over one
# 30-minute process, some 4,000 inputs a second).
# A new process every few minutes keeps that growth small; each one runs the
# corpus once before it mutates (a few seconds), and gets its own budget
# of libFuzzer's leak checks, which it gives up after a thousand.
run_one() {
    local target="$1"
    # Run from a scratch directory: a fuzzed launch may name a relative
    # recording directory, and opening a recording creates a missing file.
    local scratch="$build/fuzz-scratch/$target"
    mkdir -p "$build/corpus/$target" "$scratch"
    touch "$build/fuzz-logs/$target.started"
    : >"$build/fuzz-logs/$target.log"
    cd "$scratch"
    local left="$seconds" status=0 chunk
    while [ "$left" -gt 0 ] && [ "$status" = 0 ]; do
        chunk=$((left < chunk_seconds ? left : chunk_seconds))
        fuzz_process "$target" "$chunk" || status=$?
        left=$((left - chunk))
    done
    echo "$status" >"$build/fuzz-logs/$target.status"
    # The processor time the target used (this subshell's children, on the
    # second line; not through a pipe, whose subshell has none): on a shared
    # machine the wall-clock rate says more about the neighbours.
    times >"$build/fuzz-logs/$target.times"
}

# Seconds of processor time (user + system) of the children in the output
# of "times", whose second line reads like "1m2.5s 0m0.3s".
cpu_seconds() {
    awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } printf "%.1f", t }' "$1"
}

# Runs every input a target left in findings/ during this run again, with
# allocation and free stacks, into fuzz-logs/<target>.reproduce.log.
reproduce_findings() {
    local target="$1" artifact
    for artifact in "$build/findings/$target"-*; do
        [ -f "$artifact" ] && [ "$artifact" -nt "$build/fuzz-logs/$target.started" ] || continue
        echo "== $artifact" >>"$build/fuzz-logs/$target.reproduce.log"
        (cd "$build/fuzz-scratch/$target" &&
            ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
            UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            "$build/fuzz/$target" -runs=1 "$artifact") >>"$build/fuzz-logs/$target.reproduce.log" 2>&1 || true
    done
}

for target in "${targets[@]}"; do
    rm -f "$build/fuzz-logs/$target.status" "$build/fuzz-logs/$target.reproduce.log"
    # Two at a time by default: the machine's cores are shared.
    while [ "$(jobs -rp | wc -l)" -ge "${QX_FUZZ_PARALLEL:-2}" ]; do wait -n || true; done
    run_one "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
    if [ "$(cat "$build/fuzz-logs/$target.status" 2>/dev/null)" != 0 ]; then
        reproduce_findings "$target"
        echo "FAILED: $target (see $build/fuzz-logs/$target.log, $target.reproduce.log and $build/findings/)"
        status=1
    fi
done

# One line per target from libFuzzer's closing statistics, summed over its
# processes (the peak is the largest): inputs/s is the executed units over
# the seconds of the run ("Done N runs in S seconds"), inputs/cpu-s the same
# over the processor seconds the target used; coverage is the last
# process's. (The package code writes to stderr without a newline, so a
# statistics line may not start its line.)
# A log without the statistic (a process that died first) gives none, not a
# failure that would end the summary under pipefail.
stats_of() { { grep -oE "stat::$2:[[:space:]]*[0-9]+" "$1" || true; } | awk '{print $2}'; }
# The sum and the largest of the numbers on stdin, one a line; nothing for none.
total() { awk '{ t += $1; n++ } END { if (n) print t }'; }
largest() { awk 'n++ == 0 || $1 > m { m = $1 } END { if (n) print m }'; }
printf '%-22s %9s %9s %13s %8s %7s %7s %6s\n' target inputs inputs/s inputs/cpu-s peak-MB cov ft new
for target in "${targets[@]}"; do
    log="$build/fuzz-logs/$target.log"
    units="$(stats_of "$log" number_of_executed_units | total)"
    done_line="$(grep -oE '#[0-9]+[[:space:]]+DONE.*' "$log" | tail -1 || true)"
    cov="$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$done_line")"
    ft="$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$done_line")"
    elapsed="$(sed -nE 's/.*Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | total)"
    rate="$(awk -v u="${units:-0}" -v s="${elapsed:-$seconds}" 'BEGIN { printf "%.0f", (s > 0 ? u / s : 0) }')"
    cpu="$(cpu_seconds "$build/fuzz-logs/$target.times" 2>/dev/null || echo 0)"
    cpu_rate="$(awk -v u="${units:-0}" -v s="${cpu:-0}" 'BEGIN { printf "%.0f", (s > 0 ? u / s : 0) }')"
    printf '%-22s %9s %9s %13s %8s %7s %7s %6s\n' "$target" "${units:--}" "$rate" "$cpu_rate" \
        "$(stats_of "$log" peak_rss_mb | largest)" "${cov:--}" "${ft:--}" "$(stats_of "$log" new_units_added | total)"
done
exit "$status"
