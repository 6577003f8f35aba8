#!/usr/bin/env bash
# What the name rules cost: two halvexd side by side, one with a remap file of 50 rules (none of
# which matches the name asked for, so every rule is tried) and one with no rules. For each: the
# time from a read request to its first block (median and 99th percentile of NAMES_REQUESTS (500)
# requests, one at a time, from a client on loopback), and the server's CPU time per MiB while 8
# curl clients download NAMES_MIB (16) MiB at once, NAMES_ROUNDS (3) rounds interleaved.
#
#   bench/names.sh BUILD_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvexd=$build_dir/halvex/halvexd
mib=${NAMES_MIB:-16}
rounds=${NAMES_ROUNDS:-3}
requests=${NAMES_REQUESTS:-500}
[[ -x $halvexd ]] || { echo "bench: $halvexd is missing; build first" >&2; exit 1; }
command -v curl >/dev/null || { echo "bench: curl is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/halvex-names.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/srv"
head -c $((mib << 20)) /dev/urandom >"$work/srv/image.bin"
head -c 100 /dev/urandom >"$work/srv/small.bin"
for ((i = 0; i < 50; i++)); do
    printf 'r ^/?vendor-%d/(boot|cfg)/(.*)$ unit-%d/\\2\n' "$i" "$i"
done >"$work/rules"

declare -A port pid
for mode in plain rules; do
    port[$mode]=$(free_port $((18150 + ${#pids[@]})))
    extra=()
    [[ $mode == rules ]] && extra=(--remap "$work/rules")
    "$halvexd" --port "${port[$mode]}" --read-dir "$work/srv" --quiet --max-per-client 0 \
        "${extra[@]}" >/dev/null 2>&1 &
    pid[$mode]=$!
    pids+=($!)
    sleep 0.3
done

latency() { # port -> "median p99" in microseconds
    python3 - "$1" "$requests" <<'PY'
import socket, struct, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
times = []
for _ in range(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    t = time.perf_counter()
    s.sendto(b"\0\1small.bin\0octet\0", ("127.0.0.1", port))
    data, peer = s.recvfrom(600)
    times.append((time.perf_counter() - t) * 1e6)
    s.sendto(struct.pack(">HH", 4, 1), peer)
    s.close()
times.sort()
print("%.0f %.0f" % (times[len(times) // 2], times[int(len(times) * 0.99)]))
PY
}

declare -A per_mib
for ((r = 1; r <= rounds; r++)); do
    for mode in plain rules; do
        per_mib[$mode]+="$(cpu_ms_per_mib "${pid[$mode]}" "${port[$mode]}" "$mib" 8) "
    done
done
printf 'Request to first block, microseconds (median, 99th percentile), %d requests:\n' "$requests"
for mode in plain rules; do printf '  %-6s %s\n' "$mode" "$(latency "${port[$mode]}")"; done
printf 'CPU ms per MiB served, 8 clients at once, %d MiB each:\n' "$mib"
declare -A med
for mode in plain rules; do
    med[$mode]=$(tr ' ' '\n' <<<"${per_mib[$mode]}" | grep . | median)
    printf '  %-6s %s (median %s)\n' "$mode" "${per_mib[$mode]}" "${med[$mode]}"
done
awk -v a="${med[rules]}" -v b="${med[plain]}" 'BEGIN { printf "  rules / plain: %.3f\n", a / b }'
