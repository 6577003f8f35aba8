#!/usr/bin/env bash
# Loss table: a file of LOSS_KIB (1024) downloaded and uploaded through a relay that drops LOSS
# ("1 5 10") per cent of the datagrams each way, with curl, tftp-hpa, atftp and busybox, from
# halvex --headless and from tftpd-hpa, each pair on the same relay seed. All runs go at once (they
# wait on timers, not on the CPU); a run not done after LOSS_MAX_SECONDS (600) is reported with
# what it had moved.
#
#   bench/loss.sh BUILD_DIR        (make bench installs tftpd-hpa, curl, atftp and busybox first)
#   LOSS="1 10" LOSS_CLIENTS="curl atftp" LOSS_SERVERS=h LOSS_DIRECTIONS=get bench/loss.sh build
#                                                                              (a part of it)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvex=$build_dir/halvex/halvex
relay=$build_dir/bench/halvex_lossy_relay
kib=${LOSS_KIB:-1024}
rates=${LOSS:-1 5 10}
max=${LOSS_MAX_SECONDS:-600}
clients=${LOSS_CLIENTS:-curl tftp atftp busybox}
# h: halvex, t: tftpd-hpa.
servers=${LOSS_SERVERS:-h t}
# get: download, put: upload.
directions=${LOSS_DIRECTIONS:-get put}
port=${BENCH_PORT:-17900}

for program in "$halvex" "$relay"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first" >&2; exit 1; }
done
command -v in.tftpd >/dev/null || { echo "bench: in.tftpd is missing (make bench installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/halvex-loss.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/srv" "$work/up-h" "$work/up-t"
head -c $((kib * 1024)) /dev/urandom >"$work/src.bin"
cp "$work/src.bin" "$work/srv/down.bin"
chmod 777 "$work/up-t"
hash=$(sha256sum <"$work/src.bin" | cut -d' ' -f1)

port=$(free_port "$port")
"$halvex" --headless --port "$port" --read-dir "$work/srv" --write-dir "$work/up-h" --enable-write \
    --max-per-client 0 >/dev/null 2>&1 &
pids+=($!)
hport=$port
port=$(free_port $((port + 1)))
in.tftpd -L -a "127.0.0.1:$port" -s -u root -c -p "$work/srv" >/dev/null 2>&1 &
pids+=($!)
tport=$port
# tftpd-hpa serves one folder: uploads go beside the file there, under their own names.
sleep 0.5

client_cmd() { # client direction port remote local
    local c=$1 d=$2 p=$3 r=$4 l=$5
    case $c in
    curl) if [[ $d == get ]]; then echo curl -s --max-time "$max" -o "$l" "tftp://127.0.0.1:$p/$r"
          else echo curl -s --max-time "$max" -T "$l" "tftp://127.0.0.1:$p/$r"; fi ;;
    tftp) echo tftp -m octet 127.0.0.1 "$p" -c "$([[ $d == get ]] && echo get || echo put)" \
              "$([[ $d == get ]] && echo "$r $l" || echo "$l $r")" ;;
    atftp) echo atftp "$([[ $d == get ]] && echo -g || echo -p)" -r "$r" -l "$l" 127.0.0.1 "$p" ;;
    busybox) echo busybox tftp "$([[ $d == get ]] && echo -g || echo -p)" -r "$r" -l "$l" 127.0.0.1 "$p" ;;
    esac
}

declare -A start_ns run_pid
seed=11
for rate in $rates; do
    for c in $clients; do
        command -v "$c" >/dev/null || continue
        for d in $directions; do
            seed=$((seed + 1))
            for s in $servers; do
                key="$rate-$c-$d-$s"
                [[ $s == h ]] && sp=$hport || sp=$tport
                "$relay" "$sp" "$rate" "$seed" $((max + 30)) >"$work/$key.relay" &
                pids+=($!)
                for _ in $(seq 100); do [[ -s $work/$key.relay ]] && break; sleep 0.02; done
                rp=$(head -n1 "$work/$key.relay")
                if [[ $d == get ]]; then
                    remote=down.bin local=$work/$key.got
                else
                    remote=$key.up local=$work/src.bin
                fi
                start_ns[$key]=$(date +%s%N)
                (
                    # shellcheck disable=SC2046
                    timeout "$max" $(client_cmd "$c" "$d" "$rp" "$remote" "$local") >/dev/null 2>&1
                    echo $? >"$work/$key.rc"
                    date +%s%N >"$work/$key.end"
                ) &
                run_pid[$key]=$!
            done
        done
    done
done
for key in "${!run_pid[@]}"; do wait "${run_pid[$key]}"; done

result() { # key -> "seconds" or "unfinished (KiB)"
    local key=$1 s=${1##*-} d file
    d=$(echo "$key" | cut -d- -f3)
    if [[ $d == get ]]; then file=$work/$key.got
    elif [[ $s == h ]]; then file=$work/up-h/$key.up
    else file=$work/srv/$key.up; fi
    local secs
    secs=$(awk -v a="${start_ns[$key]}" -v b="$(cat "$work/$key.end")" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
    if [[ -f $file && $(sha256sum <"$file" | cut -d' ' -f1) == "$hash" ]]; then
        echo "$secs"
    else
        echo "unfinished($(( $(stat -c %s "$file" 2>/dev/null || echo 0) / 1024 ))KiB)"
    fi
}

printf '%s KiB through a relay dropping each way; seconds (halvex | tftpd-hpa), same seed per pair\n' "$kib"
printf '%-6s %-8s %-9s %14s %14s\n' loss client direction halvex tftpd-hpa
for rate in $rates; do
    for c in $clients; do
        for d in $directions; do
            [[ -n ${run_pid[$rate-$c-$d-h]:-}${run_pid[$rate-$c-$d-t]:-} ]] || continue
            printf '%-6s %-8s %-9s %14s %14s\n' "$rate%" "$c" "$([[ $d == get ]] && echo download || echo upload)" \
                "$([[ -n ${run_pid[$rate-$c-$d-h]:-} ]] && result "$rate-$c-$d-h" || echo -)" \
                "$([[ -n ${run_pid[$rate-$c-$d-t]:-} ]] && result "$rate-$c-$d-t" || echo -)"
        done
    done
done
