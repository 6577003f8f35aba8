#!/usr/bin/env bash
# Tries the finder against simulated units without touching the real network: makes two network
# namespaces joined by a veth pair, runs lumvard-unitsim with FILE in one and COMMAND in the other,
# and removes everything again on exit.
#
#   sudo lumvard/unitsim/netns-demo.sh [FILE] -- COMMAND [ARGS...]
#   sudo lumvard/unitsim/netns-demo.sh -- build/lumvard/lumvard --list
#
# The finder's side has 192.168.77.1/24; every "address" in FILE is added on the units' side
# (as /24 inside 192.168.77.0/24, else as /32). UNITSIM names the simulator program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
file="$here/examples/units.json"
if [[ $# -gt 0 && $1 != -- ]]; then
    file=$1
    shift
fi
[[ $# -gt 0 && $1 == -- ]] && shift
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [FILE] -- COMMAND [ARGS...]" >&2
    exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "netns-demo: network namespaces need root; run it with sudo" >&2
    exit 1
fi
sim=${UNITSIM:-}
if [[ -z $sim ]]; then
    sim=$(command -v lumvard-unitsim || true)
    [[ -z $sim ]] && sim="$root/build/lumvard/unitsim/lumvard-unitsim"
fi
[[ -x $sim ]] || { echo "netns-demo: no simulator at $sim (build first, or set UNITSIM)" >&2; exit 1; }

finder=lvdemo-$$-f
units=lvdemo-$$-u
simPid=
log=$(mktemp)
cleanup() {
    local status=$?
    if [[ -n $simPid ]]; then
        kill "$simPid" 2>/dev/null || true
        wait "$simPid" 2>/dev/null || true
    fi
    ip netns delete "$finder" 2>/dev/null || true
    ip netns delete "$units" 2>/dev/null || true
    rm -f "$log"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$finder"
ip netns add "$units"
ip -n "$finder" link add veth0 type veth peer name veth0 netns "$units"
ip -n "$finder" addr add 192.168.77.1/24 dev veth0
# Further addresses of the finder's adapter, "a.b.c.d/len ...", for units in other subnets.
for address in ${DEMO_FINDER_ADDRESSES:-}; do
    ip -n "$finder" addr add "$address" dev veth0
done
ip -n "$units" addr add 192.168.77.2/24 dev veth0
for address in $(grep -oE '"address"[[:space:]]*:[[:space:]]*"[0-9.]+"' "$file" | grep -oE '[0-9.]+"$' | tr -d '"'); do
    if [[ $address == 192.168.77.* ]]; then
        ip -n "$units" addr add "$address/24" dev veth0 2>/dev/null || true
    else
        ip -n "$units" addr add "$address/32" dev veth0 2>/dev/null || true
    fi
done
for ns in "$finder" "$units"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" link set veth0 up
    ip -n "$ns" route add 255.255.255.255/32 dev veth0
done

# The simulator logs to standard error, so the command's output stays its own.
ip netns exec "$units" "$sim" "$file" > >(tee "$log" >&2) 2>&1 &
simPid=$!
# The command may broadcast at once: start it only when the simulator listens.
for _ in $(seq 50); do
    grep -q "listening on UDP port" "$log" && break
    kill -0 "$simPid" 2>/dev/null || { echo "netns-demo: the simulator ended" >&2; exit 1; }
    sleep 0.1
done
ip netns exec "$finder" "$@"
