#!/usr/bin/env bash
# Starts the finder: its window when a display is there, otherwise one search in list mode.
set -euo pipefail
bin="$1/lumvard/lumvard"
if [[ ! -x $bin ]]; then
    echo "The finder program is not built yet." >&2
    exit 1
fi
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$bin"
fi
echo "No display: running one search in list mode."
exec "$bin" --list
