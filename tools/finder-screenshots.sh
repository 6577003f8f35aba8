#!/usr/bin/env bash
# Takes the finder's pictures for docs/ from the real window under Xvfb with a window manager,
# against simulated units in network namespaces (nothing leaves the machine). Needs root.
#   tools/finder-screenshots.sh [BUILD_DIR]     writes docs/lumvard.png and docs/lumvard-properties.png
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
export UNITSIM=$build/lumvard/unitsim/lumvard-unitsim
exec "$root/lumvard/unitsim/netns-demo.sh" "$root/lumvard/unitsim/examples/workshop.json" -- \
    "$root/tools/finder-screenshots-inside.sh" "$build/lumvard/lumvard" "$root/docs"
