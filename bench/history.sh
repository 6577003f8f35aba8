#!/usr/bin/env bash
# What keeping the history and the board costs: the server's CPU time (user + system, from /proc)
# per MiB served while 8 curl clients download a file of HISTORY_MIB (32) MiB at once,
# HISTORY_ROUNDS (5) rounds, with History= off and with an SQLite history, for halvexd and for the
# window (offscreen, its board always on), the four servers side by side in one run, their rounds
# interleaved. Reports each figure and the ratios of the medians.
#
#   bench/history.sh BUILD_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvexd=$build_dir/halvex/halvexd
window=$build_dir/halvex/halvex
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
modes="d-off d-on w-off w-on"
for mode in $modes; do
    ini=$work/$mode.ini
    {
        printf '[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n'
        printf 'Velmora\\TFTP\\Settings\\ReadirRoot-0=%s\n' "$work/srv"
        printf 'Velmora\\TFTP\\Settings\\MaxTransfersPerClient=0\n'
        if [[ $mode == *-on ]]; then
            printf 'Velmora\\TFTP\\Settings\\History=%s\n' "$work/$mode.db"
        else
            printf 'Velmora\\TFTP\\Settings\\History=off\n'
        fi
    } >"$ini"
    port[$mode]=$(free_port $((17950 + ${#pids[@]})))
    if [[ $mode == d-* ]]; then
        "$halvexd" --port "${port[$mode]}" --settings "$ini" --quiet >/dev/null 2>&1 &
    else
        QT_QPA_PLATFORM=offscreen "$window" --port "${port[$mode]}" --settings "$ini" \
            >/dev/null 2>&1 &
    fi
    pid[$mode]=$!
    pids+=($!)
    sleep 0.5
done

declare -A per_mib
for ((r = 1; r <= rounds; r++)); do
    for mode in $modes; do
        per_mib[$mode]+="$(cpu_ms_per_mib "${pid[$mode]}" "${port[$mode]}" "$mib" "$clients" --tftp-blksize 1468) "
    done
done
printf 'CPU ms per MiB served, %d clients at once, %d MiB each\n' "$clients" "$mib"
declare -A med
for mode in $modes; do
    med[$mode]=$(tr ' ' '\n' <<<"${per_mib[$mode]}" | grep . | median)
    printf '  %-6s %s (median %s)\n' "$mode" "${per_mib[$mode]}" "${med[$mode]}"
done
awk -v a="${med[d-on]}" -v b="${med[d-off]}" 'BEGIN { printf "  halvexd, history on / off: %.3f\n", a / b }'
awk -v a="${med[w-on]}" -v b="${med[w-off]}" 'BEGIN { printf "  window, history on / off: %.3f\n", a / b }'
awk -v a="${med[w-on]}" -v b="${med[d-off]}" \
    'BEGIN { printf "  window with board and history / halvexd without: %.3f\n", a / b }'
rows=$("$halvexd" --history --json --settings "$work/d-on.ini" | grep -o '"result"' | wc -l)
printf '  rows in the history: %s (expected %d)\n' "$rows" $((rounds * clients))
