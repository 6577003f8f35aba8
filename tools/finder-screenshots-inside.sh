#!/usr/bin/env bash
# Runs inside the finder's namespace (see finder-screenshots.sh): an X server of its own, a window
# manager, the finder; selects the WiFi unit, hovers the red one, captures; opens Properties with
# Enter, captures. Ends what it started, by process id.
set -euo pipefail
finder=$1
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

export DISPLAY=:77
export XDG_CONFIG_HOME=$work/config HOME=$work
Xvfb "$DISPLAY" -screen 0 1100x760x24 -nolisten tcp -br >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$finder" >/dev/null 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --name '^Lumvard Ver')
# The window grown to show the columns.
xdotool windowsize --sync "$window" 1040 660
# The search takes three periods of 1.5 s.
sleep 6
xdotool windowactivate --sync "$window"
sleep 0.5
# Rows of the tree by address, in window coordinates: old-logger (amber), pump-controller,
# gateway-unit, roof-camera (WiFi), door-panel (red), then the rack.
first=${FIRST_ROW_Y:-48}
row=${ROW_HEIGHT:-18}
xdotool mousemove --window "$window" 300 $((first + 3 * row)) click 1
sleep 0.5
xdotool mousemove --window "$window" 240 $((first + 4 * row))
sleep 0.3
xdotool mousemove --window "$window" 250 $((first + 4 * row))
sleep 2
import -window root "$work/screen.png"
# The window with its frame and the tooltip, cut from the empty screen around them.
convert "$work/screen.png" -trim +repage "$out/lumvard.png"

xdotool key --window "$window" Return
properties=$(timeout 10 xdotool search --sync --name '^Properties of roof-camera')
sleep 1
import -frame -window "$properties" "$out/lumvard-properties.png"
