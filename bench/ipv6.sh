#!/usr/bin/env bash
# Throughput over IPv6: one file served from ::1 by halvex --headless (its default socket, IPv6
# that takes IPv4 too) and by tftpd-hpa (in the foreground on [::1]), fetched with curl (no
# options: 512-byte blocks), RUNS alternating runs each for one download and for 8 and 32 at once.
# Prints the median throughput of each and their ratio; the IPv4 figures are run.sh's.
#
#   bench/ipv6.sh BUILD_DIR        (make bench installs tftpd-hpa and curl first)
# Environment: RUNS (5), SIZE_MIB (10), CONCURRENCY ("1 8 32"), BENCH_PORT (16950: the first port
#              tried), VERBOSE (print every run).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvex=$build_dir/halvex/halvex
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-10}
concurrency=${CONCURRENCY-1 8 32}
max_time=300

for tool in curl in.tftpd; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make bench installs it)" >&2; exit 1; }
done
[[ -x $halvex ]] || { echo "bench: $halvex is missing; build first" >&2; exit 1; }

work=$(mktemp -d /tmp/halvex-bench6.XXXXXX)
declare -A pid port
cleanup() {
    for s in h t; do
        [[ -n ${pid[$s]:-} ]] && kill "${pid[$s]}" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/srv"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/srv/bench.bin"
file_hash=$(sha256sum <"$work/srv/bench.bin" | cut -d' ' -f1)

port[h]=$(free_port "${BENCH_PORT:-16950}")
port[t]=$(free_port $((port[h] + 1)))

start_server() {
    local s=$1
    if [[ $s == h ]]; then
        # Up to 32 downloads come from one address here, more than the default per-client limit.
        "$halvex" --headless --port "${port[h]}" --read-dir "$work/srv" --max-per-client 64 \
            >/dev/null 2>"$work/h.err" &
    else
        in.tftpd -L -6 -a "[::1]:${port[t]}" -s -u "$(id -un)" "$work/srv" 2>"$work/t.err" &
    fi
    pid[$s]=$!
    for _ in $(seq 100); do
        port_bound "${port[$s]}" && break
        sleep 0.02
    done
    kill -0 "${pid[$s]}" 2>/dev/null || { echo "bench: server $s did not start" >&2; cat "$work/$s.err" >&2; exit 1; }
}

stop_server() {
    kill "${pid[$1]}" 2>/dev/null || true
    wait "${pid[$1]}" 2>/dev/null || true
    pid[$1]=
}

url() { echo "tftp://[::1]:$1/bench.bin"; }

run_once() {
    local s=$1 n=$2 i t0 t1 pids=()
    t0=$(now_ns)
    for ((i = 0; i < n; i++)); do
        curl -s --tftp-no-options --max-time "$max_time" -o /dev/null "$(url "${port[$s]}")" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do
        wait "$p" || { echo "bench: a download from $s failed" >&2; exit 1; }
    done
    t1=$(now_ns)
    awk -v n="$n" -v m="$size_mib" -v ns=$((t1 - t0)) 'BEGIN { printf "%.3f\n", n * m / (ns / 1e9) }'
}

for s in h t; do
    start_server "$s"
    curl -s --tftp-no-options --max-time "$max_time" -o "$work/check.bin" "$(url "${port[$s]}")"
    [[ $(sha256sum <"$work/check.bin" | cut -d' ' -f1) == "$file_hash" ]] ||
        { echo "bench: the download from server $s over IPv6 differs" >&2; exit 1; }
    stop_server "$s"
done

printf '%s MiB file over IPv6 (::1), curl, 512-byte blocks, median of %s alternating runs\n' "$size_mib" "$runs"
printf '%-9s %12s %15s %7s\n' downloads "halvex MiB/s" "tftpd-hpa MiB/s" ratio
for n in $concurrency; do
    : >"$work/h.rates"
    : >"$work/t.rates"
    start_server h
    start_server t
    for ((r = 0; r < runs; r++)); do
        if ((r % 2 == 0)); then order="h t"; else order="t h"; fi
        for s in $order; do run_once "$s" "$n" >>"$work/$s.rates"; done
    done
    stop_server h
    stop_server t
    awk -v n="$n" -v h="$(median <"$work/h.rates")" -v t="$(median <"$work/t.rates")" \
        'BEGIN { printf "%-9s %12.2f %15.2f %7.2f\n", n, h, t, h / t }'
    if [[ -n ${VERBOSE:-} ]]; then
        echo "  halvex runs:    $(tr '\n' ' ' <"$work/h.rates")"
        echo "  tftpd-hpa runs: $(tr '\n' ' ' <"$work/t.rates")"
    fi
done
