#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time, starting from the seed corpus in
# fuzz/corpus/<target>. New inputs go to <build>/corpus/<target>, findings to
# <build>/findings/. FUZZ_JOBS targets run at once (default 1; each fuzzer uses one core).
# Exits non-zero when a target finds a fault.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)

# One target, its output in its log; the exit status says whether it found a fault.
fuzz_one() {
    local target=$1 binary=$build/fuzz/$1 work=$build/corpus/$1 log=$build/fuzz-$1.log
    mkdir -p "$work" "$build/findings"
    # -timeout: one input may take at most 10 s; -rss_limit_mb: a leak shows as a finding.
    QT_QPA_PLATFORM=offscreen "$binary" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
        "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1
}

# What a finished target says: its totals, or why it failed.
report() {
    local target=$1 status=$2 log=$build/fuzz-$1.log
    if [[ $status -ne 0 ]]; then
        echo "run-fuzz: $target found a fault; see $log and $build/findings/" >&2
        tail -n 40 "$log" >&2
        return 1
    fi
    echo "run-fuzz: $target ran for ${seconds}s"
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || tail -n 3 "$log"
    grep -E 'stat::number_of_executed_units' "$log" || true
}

targets=()
for seeds in "$root"/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    [[ -x $build/fuzz/$target ]] || { echo "run-fuzz: $build/fuzz/$target is missing" >&2; exit 1; }
    targets+=("$target")
done

status=0
declare -A running=()
for target in "${targets[@]}"; do
    # A free slot first: wait for the oldest running target.
    while [[ ${#running[@]} -ge $jobs ]]; do
        for pid in "${!running[@]}"; do
            rc=0
            wait "$pid" || rc=$?
            report "${running[$pid]}" "$rc" || status=1
            unset "running[$pid]"
            break
        done
    done
    fuzz_one "$target" &
    running[$!]=$target
done
for pid in "${!running[@]}"; do
    rc=0
    wait "$pid" || rc=$?
    report "${running[$pid]}" "$rc" || status=1
done
exit $status
