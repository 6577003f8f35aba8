#!/usr/bin/env bash
# The server's pictures in docs/, of the real window under Xvfb and openbox: during two downloads
# (docs/halvex.png, which shows the addresses served and the folder that serves each file), then
# after a request for a missing file (docs/halvex-failed.png), and its Units tab then
# (docs/halvex-units.png). All traffic
# stays on loopback. Ends what it started, by process id.
#   tools/server-screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
halvex=$build/halvex/halvex
out=$root/docs
port=${HALVEX_SHOT_PORT:-26969}
work=$(mktemp -d /tmp/halvex-shot.XXXXXX)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# ImageMagick's import takes the frame too; without it, the build's own grabber takes the window.
shoot() {
    if command -v import >/dev/null; then
        import -frame -window "$window" "$1"
    else
        "$build/tests/server/server_grab" "$window" "$1"
    fi
}

mkdir -p "$work/srv/firmware" "$work/srv/configs" "$work/srv/uploads" "$work/got"
head -c $((24 * 1024 * 1024)) /dev/zero >"$work/srv/firmware/gateway-4.2.1.bin"
head -c $((9 * 1024 * 1024)) /dev/zero >"$work/srv/configs/pump-controller.cfg"
cat >"$work/halvex.ini" <<INI
[SOFTWARE]
Velmora\\TFTP\\Settings\\ReadirCount=2
Velmora\\TFTP\\Settings\\ReadirRoot-0=$work/srv/firmware
Velmora\\TFTP\\Settings\\ReadirRoot-1=$work/srv/configs
Velmora\\TFTP\\Settings\\WriteDir=$work/srv/uploads
Velmora\\TFTP\\Settings\\EnableWrite=1
INI

export DISPLAY=${HALVEX_SHOT_DISPLAY:-:78}
export XDG_CONFIG_HOME=$work/config HOME=$work
Xvfb "$DISPLAY" -screen 0 1100x800x24 -nolisten tcp -br >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$halvex" --settings "$work/halvex.ini" --port "$port" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --name '^Halvex server' | head -n 1)
sleep 1

url=tftp://127.0.0.1:$port
# Slowed down so that both are still running when the picture is taken.
curl -s --tftp-no-options --limit-rate 400k --max-time 60 -o "$work/got/a" "$url/gateway-4.2.1.bin" &
pids+=($!)
downloads=($!)
curl -s --tftp-no-options --limit-rate 250k --max-time 60 -o "$work/got/b" "$url/pump-controller.cfg" &
pids+=($!)
downloads+=($!)
sleep 3
shoot "$out/halvex.png"

curl -s --tftp-no-options --max-time 5 -o "$work/got/c" "$url/gateway-4.3.0.bin" || true
sleep 1
shoot "$out/halvex-failed.png"

# The board: the client by its address (loopback has no MAC), red while its last request was
# for the missing file.
for pid in "${downloads[@]}"; do wait "$pid" || true; done
curl -s --tftp-no-options --max-time 5 -o "$work/got/d" "$url/gateway-4.3.0.bin" || true
xdotool key --window "$window" alt+n
sleep 1
shoot "$out/halvex-units.png"
