#!/usr/bin/env bash
# Renders the programs' scalable icons (packaging/icons/*.svg) into the hicolor PNG sizes that are
# committed beside them. 32x32 is the programs' own window icon, copied as it is.
#   tools/render-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh librsvg2-bin
declare -A window_icon=([lumvard]=lumvard/window/resources/icon128.png
                        [halvex]=halvex/window/resources/halvex.png)
for name in lumvard halvex; do
    for size in 16 22 24 32 48 64 128 256; do
        dir=packaging/icons/hicolor/${size}x${size}/apps
        mkdir -p "$dir"
        if [[ $size -eq 32 ]]; then
            cp "${window_icon[$name]}" "$dir/$name.png"
        else
            rsvg-convert -w "$size" -h "$size" -o "$dir/$name.png" "packaging/icons/$name.svg"
        fi
    done
done
