#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time, starting from the seed corpus in
# fuzz/corpus/<target>. New inputs go to <build>/corpus/<target>, findings to
# <build>/findings/. Exits non-zero when a target finds a fault.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

status=0
for seeds in "$root"/fuzz/corpus/*/; do
    target=$(basename "$seeds")
    binary=$build/fuzz/$target
    [[ -x $binary ]] || { echo "run-fuzz: $binary is missing" >&2; exit 1; }
    work=$build/corpus/$target
    mkdir -p "$work" "$build/findings"
    log=$build/fuzz-$target.log
    echo "run-fuzz: $target for ${seconds}s"
    # -timeout: one input may take at most 10 s; -rss_limit_mb: a leak shows as a finding.
    if ! QT_QPA_PLATFORM=offscreen "$binary" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
        "$work" "$seeds" >"$log" 2>&1; then
        echo "run-fuzz: $target found a fault; see $log and $build/findings/" >&2
        tail -n 40 "$log" >&2
        status=1
        continue
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || tail -n 3 "$log"
    grep -E 'stat::number_of_executed_units' "$log" || true
done
exit $status
