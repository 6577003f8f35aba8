#!/usr/bin/env bash
# Takes docs/lumvard-bootcheck.png: the finder's real window under Xvfb with a window manager,
# against the units of lumvard/unitsim/examples/boot.json in network namespaces, with halvex on
# the finder's side serving one of their files; all checked with Ctrl+Shift+B. Needs root.
#   tools/bootcheck-screenshot.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
export UNITSIM=$build/lumvard/unitsim/lumvard-unitsim
exec "$root/lumvard/unitsim/netns-demo.sh" "$root/lumvard/unitsim/examples/boot.json" -- \
    "$root/tools/bootcheck-screenshot-inside.sh" "$build" "$root/docs"
