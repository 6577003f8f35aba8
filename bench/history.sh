#!/usr/bin/env bash
# What keeping the history costs: halvexd's CPU time (user + system, from /proc) per MiB served
# while 8 curl clients download a file of HISTORY_MIB (32) MiB at once, HISTORY_ROUNDS (5) rounds,
# with History= off and with an SQLite history, the two servers side by side in one run, their
# rounds interleaved. Reports each figure and the ratio of the medians.
#
#   bench/history.sh BUILD_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvexd=$build_dir/halvex/halvexd
mib=${HISTORY_MIB:-32}
rounds=${HISTORY_ROUNDS:-5}
clients=8
[[ -x $halvexd ]] || { echo "bench: $halvexd is missing; build first" >&2; exit 1; }
command -v curl >/dev/null || { echo "bench: curl is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/halvex-history.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/srv"
head -c $((mib << 20)) /dev/urandom >"$work/srv/image.bin"

declare -A port pid
for mode in off on; do
    ini=$work/$mode.ini
    if [[ $mode == on ]]; then
        printf '[SOFTWARE]\nVelmora\\TFTP\\Settings\\History=%s\n' "$work/history.db" >"$ini"
    else
        printf '[SOFTWARE]\nVelmora\\TFTP\\Settings\\History=off\n' >"$ini"
    fi
    port[$mode]=$(free_port $((17950 + ${#pids[@]})))
    "$halvexd" --port "${port[$mode]}" --read-dir "$work/srv" --settings "$ini" --quiet \
        --max-per-client 0 >/dev/null 2>&1 &
    pid[$mode]=$!
    pids+=($!)
    sleep 0.3
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
declare -A per_mib
for ((r = 1; r <= rounds; r++)); do
    for mode in off on; do
        before=$(cpu_ticks "${pid[$mode]}")
        for ((c = 0; c < clients; c++)); do
            curl -s --tftp-blksize 1468 -o /dev/null "tftp://127.0.0.1:${port[$mode]}/image.bin" &
        done
        wait $(jobs -p | grep -v -e "${pid[off]}" -e "${pid[on]}") 2>/dev/null
        after=$(cpu_ticks "${pid[$mode]}")
        ticks=$(getconf CLK_TCK)
        per_mib[$mode]+="$(awk -v t=$((after - before)) -v hz="$ticks" -v m=$((mib * clients)) \
            'BEGIN { printf "%.3f", t / hz * 1000 / m }') "
    done
done
off=$(tr ' ' '\n' <<<"${per_mib[off]}" | grep . | median)
on=$(tr ' ' '\n' <<<"${per_mib[on]}" | grep . | median)
printf 'CPU ms per MiB served, %d clients at once, %d MiB each\n' "$clients" "$mib"
printf '  history off: %s (median %s)\n  history on:  %s (median %s)\n' \
    "${per_mib[off]}" "$off" "${per_mib[on]}" "$on"
awk -v a="$on" -v b="$off" 'BEGIN { printf "  on / off: %.3f\n", a / b }'
rows=$("$halvexd" --history --json --settings "$work/on.ini" | grep -o '"result"' | wc -l)
printf '  rows in the history: %s (expected %d)\n' "$rows" $((rounds * clients))
