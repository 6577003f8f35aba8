#!/usr/bin/env bash
# U-Boot in an emulated arm64 board (qemu, no KVM) fetches a 1 MiB image with tftpboot through a
# tap device that loses LOSS_PERCENT (10) per cent of the UDP frames each way (an eBPF classifier
# on the tap, in a network namespace of its own), from halvex --headless --options and from
# tftpd-hpa, BOOT_RUNS (3) runs each, alternating, in blocks of 1468 bytes (U-Boot's own choice)
# and of 512. Prints the median seconds from the command to U-Boot's prompt, and how many runs
# ended without the whole image (U-Boot gives up after ten silent timeouts; netretry is off).
#
#   bench/boot.sh BUILD_DIR      (as root; qemu-system-arm, u-boot-qemu, clang, tftpd-hpa)
# Environment: BOOT_RUNS (3), LOSS_PERCENT (10), BOOT_MAX_SECONDS (300: a run's bound),
#              BOOT_TIMEOUTS (U-Boot's tftptimeoutcountmax: the 5 s timeouts it allows in one
#              transfer before it gives up; default its own 10), BOOT_SIZES ("1468 512"),
#              BOOT_SERVERS ("h t": halvex and tftpd-hpa).
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/common.sh"

build_dir=${1:-build}
halvex=$build_dir/halvex/halvex
runs=${BOOT_RUNS:-3}
loss=${LOSS_PERCENT:-10}
limit=${BOOT_MAX_SECONDS:-300}
timeouts=${BOOT_TIMEOUTS:-10}
sizes=${BOOT_SIZES:-1468 512}
servers=${BOOT_SERVERS:-h t}
uboot=/usr/lib/u-boot/qemu_arm64/u-boot.bin

[[ $(id -u) == 0 ]] || { echo "bench: boot.sh skipped: it needs root (a namespace and a tap device)" >&2; exit 0; }
[[ -x $halvex ]] || { echo "bench: $halvex is missing; build first" >&2; exit 1; }
for need in qemu-system-aarch64 clang in.tftpd tc; do
    command -v "$need" >/dev/null || { echo "bench: $need is missing" >&2; exit 1; }
done
[[ -f $uboot ]] || { echo "bench: $uboot is missing (package u-boot-qemu)" >&2; exit 1; }

ns=lhboot-$$-bench
work=$(mktemp -d /tmp/halvex-boot.XXXXXX)
board=
server=
stop_server() {
    [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    server=
}
cleanup() {
    stop_server
    [[ -n $board ]] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
    ip netns delete "$ns" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

clang -O2 -target bpf -I"/usr/include/$(gcc -dumpmachine)" -DLOSS_PERCENT="$loss" \
    -c "$here/../tests/boot/loss.c" -o "$work/loss.o" || exit 1
mkdir -p "$work/srv"
head -c $((1 << 20)) /dev/urandom >"$work/srv/img1m.bin"

ip netns add "$ns" && ip -n "$ns" link set lo up && ip -n "$ns" tuntap add dev tap0 mode tap &&
    ip -n "$ns" addr add 10.77.0.1/24 dev tap0 && ip -n "$ns" link set tap0 up || exit 1

mkfifo "$work/console.in"
ip netns exec "$ns" qemu-system-aarch64 -M virt -cpu cortex-a57 -m 256 -nographic -bios "$uboot" \
    -netdev tap,id=n0,ifname=tap0,script=no,downscript=no -device virtio-net-pci,netdev=n0 \
    <"$work/console.in" >"$work/console.out" 2>&1 &
board=$!
exec 3>"$work/console.in"
type_line() { printf '%s\r' "$1" >&3; }
prompts() { grep -c '^=> ' "$work/console.out"; }
# Waits until the console has more than $1 prompts, for at most $2 seconds.
wait_prompt() {
    local deadline=$(($(date +%s) + $2))
    while (($(prompts) <= $1)); do
        (($(date +%s) < deadline)) || return 1
        sleep 0.05
    done
}
deadline=$(($(date +%s) + 120))
until grep -q 'Hit any key to stop autoboot' "$work/console.out"; do
    (($(date +%s) < deadline)) || { echo "bench: U-Boot did not start" >&2; exit 1; }
    sleep 0.1
done
printf ' ' >&3
wait_prompt 0 30 || { echo "bench: U-Boot gave no prompt" >&2; exit 1; }
n=$(prompts)
type_line "setenv ipaddr 10.77.0.2; setenv serverip 10.77.0.1; setenv netmask 255.255.255.0; setenv netretry no; setenv tftptimeoutcountmax $timeouts"
wait_prompt "$n" 10 || exit 1

start_server() { # h | t
    if [[ $1 == h ]]; then
        ip netns exec "$ns" "$halvex" --headless --quiet --port 69 --options --address 10.77.0.1 \
            --read-dir "$work/srv" --settings "$work/halvex.ini" >/dev/null 2>&1 &
    else
        ip netns exec "$ns" in.tftpd -L -a 10.77.0.1:69 -s -u root "$work/srv" >/dev/null 2>&1 &
    fi
    server=$!
    local deadline=$(($(date +%s) + 10))
    until ip netns exec "$ns" bash -c "source '$here/common.sh'; port_bound 69"; do
        (($(date +%s) < deadline)) || { echo "bench: server $1 did not start" >&2; exit 1; }
        sleep 0.05
    done
}

# One timed tftpboot; prints the seconds, or "failed".
fetch() { # server blocksize
    start_server "$1"
    local n
    n=$(prompts)
    type_line "setenv tftpblocksize $2; setenv tftpwindowsize 1"
    wait_prompt "$n" 10 || exit 1
    ip netns exec "$ns" tc qdisc add dev tap0 clsact
    for direction in egress ingress; do
        ip netns exec "$ns" tc filter add dev tap0 "$direction" bpf da obj "$work/loss.o" sec classifier
    done
    local done_before start end
    done_before=$(grep -c 'Bytes transferred = 1048576 ' "$work/console.out")
    n=$(prompts)
    start=$(now_ns)
    type_line "tftpboot 0x40400000 img1m.bin"
    wait_prompt "$n" "$limit"
    end=$(now_ns)
    ip netns exec "$ns" tc qdisc del dev tap0 clsact
    stop_server
    if (($(grep -c 'Bytes transferred = 1048576 ' "$work/console.out") > done_before)); then
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) / 1e9 }'
    else
        echo failed
    fi
}

printf 'U-Boot tftpboot of 1 MiB, %s %% of UDP frames lost each way, %s runs each, up to %s timeouts\n' \
    "$loss" "$runs" "$timeouts"
printf '%-10s %-10s %10s %8s  %s\n' server blocksize median failed runs
for size in $sizes; do
    declare -A times=()
    for ((r = 0; r < runs; r++)); do
        for s in $servers; do
            times[$s]+="$(fetch "$s" "$size") "
        done
    done
    for s in $servers; do
        ok=$(tr ' ' '\n' <<<"${times[$s]}" | grep -v -e failed -e '^$')
        failed=$(tr ' ' '\n' <<<"${times[$s]}" | grep -c failed)
        med=$( [[ -n $ok ]] && median <<<"$ok" || echo -)
        printf '%-10s %-10s %10s %8s  %s\n' "$([[ $s == h ]] && echo halvex || echo tftpd-hpa)" \
            "$size" "$med" "$failed" "${times[$s]}"
    done
    unset times
done
