#!/usr/bin/env bash
# Takes the finder's pictures for docs/ from the real window under Xvfb with a window manager,
# against simulated units in network namespaces (nothing leaves the machine). Needs root.
#   tools/finder-screenshots.sh [BUILD_DIR]     writes docs/lumvard.png and docs/lumvard-properties.png
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
export UNITSIM=$build/lumvard/unitsim/lumvard-unitsim
# A crowded bench: the workshop's units and 494 more in 192.168.100.0/22, which the finder's
# adapter has as its second subnet: 500 units in all.
units=$(mktemp)
trap 'rm -f "$units"' EXIT
{
    sed '$d' "$root/lumvard/unitsim/examples/workshop.json" | sed '$d'
    for ((i = 0; i < 494; i++)); do
        third=$((100 + i / 250))
        host=$((i % 250 + 1))
        printf ',\n    {"address": "192.168.%d.%d", "name": "rack-%03d", ' "$third" "$host" "$i"
        printf '"description": "Bench row %d, slot %d, firmware 2.%d", ' $((i / 24 + 1)) $((i % 24 + 1)) $((i % 7))
        printf '"record": {"mac": "02:50:C2:01:%02X:%02X", "netMask": "255.255.252.0"}}' $((i / 256)) $((i % 256))
    done
    printf '\n  ]\n}\n'
} >"$units"
export DEMO_FINDER_ADDRESSES=192.168.100.254/22
"$root/lumvard/unitsim/netns-demo.sh" "$units" -- \
    "$root/tools/finder-screenshots-inside.sh" "$build/lumvard/lumvard" "$root/docs"
