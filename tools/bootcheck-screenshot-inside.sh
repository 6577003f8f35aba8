#!/usr/bin/env bash
# Runs inside the finder's namespace (see bootcheck-screenshot.sh): halvex serving
# pump-2.4.bin, an X server of its own, a window manager and the finder; checks every unit,
# hovers the unit whose file is missing, captures. Ends what it started, by process id.
set -euo pipefail
build=$1
out=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tftp"
head -c 183424 /dev/zero >"$work/tftp/pump-2.4.bin"
"$build/halvex/halvex" --headless --quiet --options --port 69 --settings "$work/halvex.ini" \
    --read-dir "$work/tftp" >/dev/null 2>&1 &
pids+=($!)

export DISPLAY=:$((300 + $$ % 400))
export XDG_CONFIG_HOME=$work/config HOME=$work
Xvfb "$DISPLAY" -screen 0 900x640x24 -nolisten tcp -br >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$build/lumvard/lumvard" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --name '^Lumvard Ver')
# The search takes three periods of 1.5 s; the slowest check three seconds more.
sleep 6
xdotool windowactivate --sync "$window"
sleep 0.5
xdotool key --window "$window" ctrl+shift+b
sleep 4
# Rows of the tree, in window coordinates: pump-controller, door-panel, roof-camera, old-logger,
# spare-unit. Hover the second.
first=${FIRST_ROW_Y:-30}
row=${ROW_HEIGHT:-18}
xdotool mousemove --window "$window" 140 $((first + row))
sleep 0.3
xdotool mousemove --window "$window" 150 $((first + row))
sleep 2
import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out/lumvard-bootcheck.png"
