#!/usr/bin/env bash
# Starts the TFTP server from a build folder: its window when a display is there, otherwise
# halvexd with the stored settings. Port 69 when this user may bind it (root, or for the window a
# halvex-bind with cap_net_bind_service), otherwise 6969. HALVEX_PORT chooses another port; any further
# arguments go to the program (e.g. --settings FILE, or --read-dir DIR for headless).
set -euo pipefail
bin="$1/halvex/halvex"
server="$1/halvex/halvexd"
helper="$1/halvex/halvex-bind"
shift
windowed=0
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && windowed=1
if [[ ! -x $bin ]]; then
    echo "The server program is not built yet." >&2
    exit 1
fi

port=${HALVEX_PORT:-}
if [[ -z $port ]]; then
    if [[ $(id -u) == 0 ]] || { [[ $windowed == 1 ]] && command -v getcap >/dev/null &&
                                    getcap "$helper" | grep -q cap_net_bind_service; }; then
        port=69
    else
        port=6969
        echo "Port 69 needs root (or, for the window, the helper's capability that 'make install' gives); serving on port $port." >&2
    fi
fi

if [[ $windowed == 1 ]]; then
    exec "$bin" --port "$port" "$@"
fi
echo "No display: serving without a window on port $port with the stored settings (Ctrl+C ends)." >&2
exec "$server" --port "$port" "$@"
