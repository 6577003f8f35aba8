#!/usr/bin/env bash
# The finder's sending cost per search tick against the number of adapters: for each count, a
# network namespace of its own with that many veth adapters (nothing leaves it), one run of
# lumvard_finder_send inside, the namespace removed. Needs root.
#   bench/finder-send.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
program=$build/bench/lumvard_finder_send
[[ -x $program ]] || { echo "finder-send: build first ($program is missing)" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "finder-send: network namespaces need root" >&2; exit 1; }

ns=
cleanup() { [[ -n $ns ]] && ip netns delete "$ns" 2>/dev/null || true; }
trap cleanup EXIT

for count in 1 2 4 8 16; do
    ns=lvbench-$$-$count
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    for ((i = 0; i < count; i++)); do
        ip -n "$ns" link add "lan$i" type veth peer name "far$i"
        ip -n "$ns" addr add "10.$((100 + i)).0.1/24" dev "lan$i"
        ip -n "$ns" link set "lan$i" up
        ip -n "$ns" link set "far$i" up
    done
    ip netns exec "$ns" "$program" 2000
    ip netns delete "$ns"
    ns=
done
