#!/usr/bin/env bash
# The server's pictures in docs/, of the real window under Xvfb and openbox: during two downloads
# (docs/halvex.png, which shows the addresses served and the folder that serves each file), then
# after a request for a missing file (docs/halvex-failed.png). All traffic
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
curl -s --tftp-no-options --limit-rate 400k -o "$work/got/a" "$url/gateway-4.2.1.bin" &
pids+=($!)
curl -s --tftp-no-options --limit-rate 250k -o "$work/got/b" "$url/pump-controller.cfg" &
pids+=($!)
sleep 3
import -frame -window "$window" "$out/halvex.png"

curl -s --tftp-no-options --max-time 5 -o "$work/got/c" "$url/gateway-4.3.0.bin" || true
sleep 1
import -frame -window "$window" "$out/halvex-failed.png"
