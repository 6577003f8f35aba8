#!/usr/bin/env bash
# Serves one file from halvex --headless and from tftpd-hpa (in the foreground, on loopback) and
# fetches it with curl (no options: 512-byte blocks): RUNS alternating runs each for one download
# and for 8 and 32 at once. Prints the median throughput of each, the ratio, and each server's CPU
# time per MiB served (user + system from /proc/PID/stat, its reaped children included, since
# tftpd-hpa serves every transfer from a child process).
#
#   bench/run.sh BUILD_DIR        (make bench installs tftpd-hpa and curl first)
# Environment: RUNS (5), SIZE_MIB (10), CONCURRENCY ("1 8 32"), PORT (for tftpd-hpa; a free one from 16969).
set -euo pipefail

build_dir=${1:-build}
halvex=$build_dir/halvex/halvex
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-10}
concurrency=${CONCURRENCY:-1 8 32}
hpa_port=${PORT:-}
max_time=300

for tool in curl in.tftpd; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make bench installs it)" >&2; exit 1; }
done
[[ -x $halvex ]] || { echo "bench: $halvex is missing; build first" >&2; exit 1; }

work=$(mktemp -d /tmp/halvex-bench.XXXXXX)
halvex_pid=
hpa_pid=
cleanup() {
    [[ -n $halvex_pid ]] && kill "$halvex_pid" 2>/dev/null && wait "$halvex_pid" 2>/dev/null
    [[ -n $hpa_pid ]] && kill "$hpa_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/srv"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/srv/bench.bin"
file_hash=$(sha256sum <"$work/srv/bench.bin" | cut -d' ' -f1)

"$halvex" --headless --port 0 --read-dir "$work/srv" >"$work/halvex.out" 2>"$work/halvex.err" &
halvex_pid=$!
for _ in $(seq 100); do
    [[ -s $work/halvex.out ]] && break
    sleep 0.05
done
halvex_port=$(head -1 "$work/halvex.out" | awk '{print $NF}')
[[ $halvex_port =~ ^[0-9]+$ ]] || { echo "bench: halvex did not start" >&2; cat "$work/halvex.err" >&2; exit 1; }

if [[ -z $hpa_port ]]; then
    hpa_port=16969
    while ss -Huan "sport = :$hpa_port" | grep -q .; do hpa_port=$((hpa_port + 1)); done
fi

# tftpd-hpa serves each transfer from a child that it lets the system reap, so /proc never shows
# that child's time: it runs under perf stat, whose task clock includes every child.
have_perf=0
perf stat -e task-clock -x, -o /dev/null -- true 2>/dev/null && have_perf=1
hpa_perf_pid=
start_hpa() {
    if ((have_perf)); then
        perf stat -e task-clock -x, -o "$work/hpa.perf" -- \
            in.tftpd -L -a "127.0.0.1:$hpa_port" -s -u "$(id -un)" "$work/srv" &
        hpa_perf_pid=$!
        for _ in $(seq 100); do
            hpa_pid=$(pgrep -P "$hpa_perf_pid" -x in.tftpd || true)
            [[ -n $hpa_pid ]] && break
            sleep 0.02
        done
    else
        in.tftpd -L -a "127.0.0.1:$hpa_port" -s -u "$(id -un)" "$work/srv" &
        hpa_pid=$!
    fi
    sleep 0.3
    [[ -n $hpa_pid ]] && kill -0 "$hpa_pid" 2>/dev/null || {
        echo "bench: in.tftpd ended at once (status 66 means the host has no non-loopback IPv4 address)" >&2
        exit 1
    }
}
# Stops tftpd-hpa; sets hpa_cpu_ms to its CPU milliseconds since start_hpa (empty without perf).
stop_hpa() {
    kill "$hpa_pid" 2>/dev/null || true
    hpa_cpu_ms=
    if ((have_perf)); then
        wait "$hpa_perf_pid" 2>/dev/null || true
        hpa_cpu_ms=$(awk -F, '$3 == "task-clock" { printf "%.0f\n", $1 }' "$work/hpa.perf")
    else
        wait "$hpa_pid" 2>/dev/null || true
    fi
    hpa_pid=
}
start_hpa

# user + system time of a process and of its reaped children, in clock ticks
cpu_ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
now_ns() { date +%s%N; }
url() { echo "tftp://127.0.0.1:$1/bench.bin"; }

# Every download must arrive whole before any figure counts.
for port in "$halvex_port" "$hpa_port"; do
    curl -s --max-time "$max_time" -o "$work/check.bin" "$(url "$port")"
    [[ $(sha256sum <"$work/check.bin" | cut -d' ' -f1) == "$file_hash" ]] ||
        { echo "bench: download from port $port differs" >&2; exit 1; }
done
rm -f "$work/check.bin"
stop_hpa

# One run: n downloads at once; prints "MiB/s cpu_ticks".
run_once() {
    local port=$1 pid=$2 n=$3 i t0 t1 c0 c1 pids=()
    c0=$(cpu_ticks "$pid")
    t0=$(now_ns)
    for ((i = 0; i < n; i++)); do
        curl -s --max-time "$max_time" -o /dev/null "$(url "$port")" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do
        wait "$p" || { echo "bench: a download failed" >&2; exit 1; }
    done
    t1=$(now_ns)
    c1=$(cpu_ticks "$pid")
    awk -v n="$n" -v s="$size_mib" -v ns=$((t1 - t0)) -v c=$((c1 - c0)) \
        'BEGIN { printf "%.3f %d\n", n * s / (ns / 1e9), c }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

tick_ms=$((1000 / $(getconf CLK_TCK)))
printf '%s MiB file, curl with 512-byte blocks, median of %s alternating runs\n' "$size_mib" "$runs"
printf '%-12s %14s %14s %7s %16s %16s\n' "downloads" "halvex MiB/s" "tftpd-hpa MiB/s" "ratio" \
    "halvex ms CPU/MiB" "tftpd-hpa ms/MiB"
for n in $concurrency; do
    : >"$work/h.rates"; : >"$work/t.rates"
    h_cpu=0
    start_hpa
    for ((r = 0; r < runs; r++)); do
        # Alternate which server goes first, so a drift of the machine hits both alike.
        if ((r % 2 == 0)); then order="h t"; else order="t h"; fi
        for s in $order; do
            if [[ $s == h ]]; then
                read -r rate cpu < <(run_once "$halvex_port" "$halvex_pid" "$n")
                echo "$rate" >>"$work/h.rates"; h_cpu=$((h_cpu + cpu))
            else
                read -r rate cpu < <(run_once "$hpa_port" "$hpa_pid" "$n")
                echo "$rate" >>"$work/t.rates"
            fi
        done
    done
    stop_hpa
    h_med=$(median <"$work/h.rates")
    t_med=$(median <"$work/t.rates")
    served=$((runs * n * size_mib))
    awk -v n="$n" -v h="$h_med" -v t="$t_med" -v hc="$h_cpu" -v tc="$hpa_cpu_ms" -v mib="$served" \
        -v tick="$tick_ms" 'BEGIN { printf "%-12s %14.2f %14.2f %7.2f %16.1f %16s\n", n, h, t, h / t,
                                    hc * tick / mib, tc == "" ? "n/a" : sprintf("%.1f", tc / mib) }'
    if [[ -n ${VERBOSE:-} ]]; then
        echo "  halvex runs:    $(tr '\n' ' ' <"$work/h.rates")"
        echo "  tftpd-hpa runs: $(tr '\n' ' ' <"$work/t.rates")"
    fi
done
