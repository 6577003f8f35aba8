#!/usr/bin/env bash
# Starts the TFTP server from a build folder: its window when a display is there, otherwise
# headless with the stored settings. Port 69 when this user may bind it (root, or the program
# has cap_net_bind_service), otherwise 6969. HALVEX_PORT chooses another port; any further
# arguments go to the program (e.g. --settings FILE, or --read-dir DIR for headless).
set -euo pipefail
bin="$1/halvex/halvex"
shift
if [[ ! -x $bin ]]; then
    echo "The server program is not built yet." >&2
    exit 1
fi

port=${HALVEX_PORT:-}
if [[ -z $port ]]; then
    if [[ $(id -u) == 0 ]] || { command -v getcap >/dev/null && getcap "$bin" | grep -q cap_net_bind_service; }; then
        port=69
    else
        port=6969
        echo "Port 69 needs root or the capability that 'make install' gives; serving on port $port." >&2
    fi
fi

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$bin" --port "$port" "$@"
fi
echo "No display: serving headless on port $port with the stored settings (Ctrl+C ends)." >&2
exec "$bin" --headless --port "$port" "$@"
