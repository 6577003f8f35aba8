#!/usr/bin/env bash
# Serves one file from halvex --headless, from tftpd-hpa (in the foreground, on loopback) and from
# a bare recvfrom/pread/sendto loop (bench/bare_tftp.cpp), and fetches it with curl (no options:
# 512-byte blocks): RUNS alternating runs each for one download and for 8 and 32 at once. Prints
# the median throughput of halvex and tftpd-hpa and their ratio, and the CPU time per MiB served of
# halvex and of the bare loop and their ratio.
#
# CPU time: halvex's from /proc/PID/stat (user + system). tftpd-hpa serves each transfer from a
# child that the system reaps for it, so /proc never shows that time; both servers therefore also
# run under `perf stat -e task-clock`, which counts every child, and that column compares alike.
#
#   bench/run.sh BUILD_DIR        (make bench installs tftpd-hpa, curl and perf first)
# Environment: RUNS (5), SIZE_MIB (10), CONCURRENCY ("1 8 32"; empty: none), VERBOSE (print every run),
#              WINDOW_RUNS (RUNS; 0 leaves the window's figure out), WINDOW_ENV (a prefix for
#              the windowed server, e.g. "env QT_NO_GLIB=1" to try Qt's own event loop),
#              LOSS_PERCENT (10), LOSS_KIB (1024), LOSS_MAX_SECONDS (3000) and LOSS_RUNS (1; 0
#              leaves the loss figure out), OPTIONS_RUNS (RUNS; 0 leaves out the options pairs:
#              halvex --options against tftpd-hpa and against atftpd, with the atftp client),
#              PORTABLE_RUNS (RUNS; 0 leaves out the portable transport's figure, which needs
#              build-portable/halvex/halvex or PORTABLE_BUILD_DIR), BENCH_PORT (16900: the
#              first port tried), HALVEX_LOG (file for halvex's status
#              lines; default /dev/null, as tftpd-hpa logs nothing), HALVEX_ARGS (more options
#              for the headless halvex, e.g. --quiet: no status line per block on its output).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=${1:-build}
halvex=$build_dir/halvex/halvex
bare=$build_dir/bench/bare_tftp
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-10}
concurrency=${CONCURRENCY-1 8 32}
halvex_log=${HALVEX_LOG:-/dev/null}
max_time=300

for tool in curl in.tftpd; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make bench installs it)" >&2; exit 1; }
done
for program in "$halvex" "$bare"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/halvex-bench.XXXXXX)
declare -A pid perf_pid port cpu_ms
cleanup() {
    for s in h t b w hw ho a hb hp; do
        [[ -n ${pid[$s]:-} ]] && kill "${pid[$s]}" 2>/dev/null
        [[ -n ${perf_pid[$s]:-} ]] && kill "${perf_pid[$s]}" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/srv"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/srv/bench.bin"
file_hash=$(sha256sum <"$work/srv/bench.bin" | cut -d' ' -f1)

have_perf=0
perf stat -e task-clock -x, -o /dev/null -- true 2>/dev/null && have_perf=1
# The server under perf is found as perf's child.
[[ -e /proc/$$/task/$$/children ]] || have_perf=0

# The process that perf stat started (it has no other child), once it runs the named program.
child_of() {
    local children child comm
    children=$(cat "/proc/$1/task/$1/children" 2>/dev/null) || return 0
    child=${children%% *}
    [[ -n $child ]] || return 0
    comm=$(cat "/proc/$child/comm" 2>/dev/null) || return 0
    # halvex --headless runs halvexd in the same process.
    [[ $comm == "$2" || $comm == "${2}d" ]] && echo "$child"
    return 0
}
port[h]=$(free_port "${BENCH_PORT:-16900}")
port[t]=$(free_port $((port[h] + 1)))
port[b]=$(free_port $((port[t] + 1)))

command_of() {
    if [[ $1 == h ]]; then
        # Up to 32 downloads come from one address here, more than the default per-client limit.
        echo "$halvex --headless --port ${port[h]} --read-dir $work/srv --max-per-client 64 ${HALVEX_ARGS:-}"
    elif [[ $1 == b ]]; then
        echo "$bare ${port[b]} $work/srv"
    elif [[ $1 == ho ]]; then
        echo "$halvex --headless --options --port ${port[ho]} --read-dir $work/srv --max-per-client 64"
    elif [[ $1 == a ]]; then
        echo "$atftpd --daemon --no-fork --port ${port[a]} --bind-address 127.0.0.1 --user $(id -un) --group $(id -gn) --logfile /dev/null --maxthread 100 $work/srv"
    else
        echo "in.tftpd -L -a 127.0.0.1:${port[t]} -s -u $(id -un) $work/srv"
    fi
}

# Starts server h (halvex) or t (tftpd-hpa), under perf stat when there is perf.
start_server() {
    local s=$1 name
    case $s in h | ho) name=halvex ;; b) name=bare_tftp ;; a) name=atftpd ;; *) name=in.tftpd ;; esac
    if ((have_perf)); then
        # shellcheck disable=SC2046
        perf stat -e task-clock -x, -o "$work/$s.perf" -- $(command_of "$s") >"$halvex_log" 2>"$work/$s.err" &
        perf_pid[$s]=$!
        pid[$s]=
        for _ in $(seq 200); do
            pid[$s]=$(child_of "${perf_pid[$s]}" "$name")
            [[ -n ${pid[$s]} ]] && break
            sleep 0.02
        done
    else
        # shellcheck disable=SC2046
        $(command_of "$s") >"$halvex_log" 2>"$work/$s.err" &
        pid[$s]=$!
    fi
    for _ in $(seq 100); do
        port_bound "${port[$s]}" && break
        sleep 0.02
    done
    if [[ -z ${pid[$s]} ]] || ! kill -0 "${pid[$s]}" 2>/dev/null; then
        echo "bench: $name did not start" >&2
        [[ $s == t ]] && echo "bench: (in.tftpd exits 66 when the host has no non-loopback IPv4 address)" >&2
        cat "$work/$s.err" >&2
        exit 1
    fi
}

# Stops a server; sets cpu_ms[s] to its task-clock milliseconds (empty without perf).
stop_server() {
    local s=$1
    kill "${pid[$s]}" 2>/dev/null || true
    cpu_ms[$s]=
    if ((have_perf)); then
        wait "${perf_pid[$s]}" 2>/dev/null || true
        perf_pid[$s]=
        cpu_ms[$s]=$(awk -F, '$3 == "task-clock" { printf "%.0f\n", $1 }' "$work/$s.perf")
    else
        wait "${pid[$s]}" 2>/dev/null || true
    fi
    pid[$s]=
}

# CPU time of a process, all its threads, in microseconds: the scheduler's own count
# (/proc/PID/task/*/schedstat), exact where the clock-tick counts of /proc/PID/stat sample (and
# charge a whole tick to whichever thread the tick finds running).
proc_ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s / 1000 }'; }
url() { echo "tftp://127.0.0.1:$1/bench.bin"; }

# One run: n downloads at once; prints "MiB/s proc_ticks".
run_once() {
    local s=$1 n=$2 i t0 t1 c0 c1 pids=()
    c0=$(proc_ticks "${pid[$s]}")
    t0=$(now_ns)
    for ((i = 0; i < n; i++)); do
        curl -s --max-time "$max_time" -o /dev/null "$(url "${port[$s]}")" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do
        wait "$p" || { echo "bench: a download failed" >&2; exit 1; }
    done
    t1=$(now_ns)
    c1=$(proc_ticks "${pid[$s]}")
    awk -v n="$n" -v m="$size_mib" -v ns=$((t1 - t0)) -v c=$((c1 - c0)) \
        'BEGIN { printf "%.3f %d\n", n * m / (ns / 1e9), c }'
}

# Every download must arrive whole before any figure counts.
for s in h t b; do
    start_server "$s"
    curl -s --max-time "$max_time" -o "$work/check.bin" "$(url "${port[$s]}")"
    [[ $(sha256sum <"$work/check.bin" | cut -d' ' -f1) == "$file_hash" ]] ||
        { echo "bench: the download from $(command_of "$s") differs" >&2; exit 1; }
    stop_server "$s"
done
rm -f "$work/check.bin"

tick_ms=0.001 # proc_ticks counts microseconds
printf '%s MiB file, curl, 512-byte blocks, median of %s alternating runs; CPU in ms per MiB served\n' \
    "$size_mib" "$runs"
printf '(halvex CPU and bare CPU: the scheduler'"'"'s count of every thread over the downloads; the perf\n'
printf ' columns: task-clock over the server'"'"'s whole life, children included)\n'
printf '%-9s %12s %15s %7s %11s %9s %9s %12s %15s\n' "downloads" "halvex MiB/s" "tftpd-hpa MiB/s" \
    "ratio" "halvex CPU" "bare CPU" "CPU ratio" "halvex perf" "tftpd-hpa perf"
for n in $concurrency; do
    : >"$work/h.rates"
    : >"$work/t.rates"
    : >"$work/b.rates"
    h_ticks=0
    b_ticks=0
    start_server h
    start_server t
    start_server b
    for ((r = 0; r < runs; r++)); do
        # Rotate which server goes first, so a drift of the machine hits all alike.
        case $((r % 3)) in 0) order="h t b" ;; 1) order="t b h" ;; *) order="b h t" ;; esac
        for s in $order; do
            read -r rate ticks < <(run_once "$s" "$n")
            echo "$rate" >>"$work/$s.rates"
            [[ $s == h ]] && h_ticks=$((h_ticks + ticks))
            [[ $s == b ]] && b_ticks=$((b_ticks + ticks))
        done
    done
    stop_server h
    stop_server t
    stop_server b
    served=$((runs * n * size_mib))
    awk -v n="$n" -v h="$(median <"$work/h.rates")" -v t="$(median <"$work/t.rates")" \
        -v hp="$h_ticks" -v bp="$b_ticks" -v hc="${cpu_ms[h]}" -v tc="${cpu_ms[t]}" \
        -v bc="${cpu_ms[b]}" -v mib="$served" -v tick="$tick_ms" '
        function per(ms) { return ms == "" ? "n/a" : sprintf("%.1f", ms / mib) }
        BEGIN {
            hcpu = hp * tick / mib; bcpu = bp * tick / mib
            printf "%-9s %12.2f %15.2f %7.2f %11.1f %9.1f %9.2f %12s %15s\n", n, h, t, h / t,
                   hcpu, bcpu, bcpu ? hcpu / bcpu : 0, per(hc), per(tc) }'
    if [[ -n ${VERBOSE:-} ]]; then
        echo "  halvex runs:    $(tr '\n' ' ' <"$work/h.rates")"
        echo "  tftpd-hpa runs: $(tr '\n' ' ' <"$work/t.rates")"
        echo "  bare loop runs: $(tr '\n' ' ' <"$work/b.rates")"
    fi
done

# Options: the same file with a negotiated block size, from halvex --options and from a peer that
# negotiates the same, fetched with the atftp client: blksize 1468 against tftpd-hpa (Debian's
# build has no windowsize), blksize 1468 with windowsize 16 against atftpd 0.8 (unpacked from its
# package into the build folder, since it conflicts with tftpd-hpa as a package).
options_runs=${OPTIONS_RUNS:-$runs}
atftpd_dir=$build_dir/bench-atftpd
atftpd=$atftpd_dir/root/usr/sbin/atftpd
if ((options_runs > 0)) && command -v atftp >/dev/null; then
    if [[ ! -x $atftpd ]]; then
        mkdir -p "$atftpd_dir"
        (cd "$atftpd_dir" && rm -f atftpd_*.deb && apt-get download atftpd >/dev/null 2>&1 &&
            dpkg -x atftpd_*.deb root) || echo "bench: atftpd could not be fetched; its pair is left out" >&2
    fi
    port[ho]=$(free_port $((port[t] + 1)))
    port[a]=$(free_port $((port[ho] + 1)))
    echo
    printf '%s MiB file, atftp client with options, median of %s alternating runs; CPU in ms per MiB served\n' \
        "$size_mib" "$options_runs"
    printf '%-34s %9s %12s %10s %7s %12s %10s\n' "options, peer" downloads "halvex MiB/s" "peer MiB/s" \
        ratio "halvex perf" "peer perf"
    for pair in "t|blksize 1468|tftpd-hpa" "a|blksize 1468, windowsize 16|atftpd"; do
        IFS='|' read -r peer label peer_name <<<"$pair"
        [[ $peer == a && ! -x $atftpd ]] && continue
        opt_args=(--option "blksize 1468")
        [[ $peer == a ]] && opt_args+=(--option "windowsize 16")
        for s in ho "$peer"; do
            start_server "$s"
            timeout "$max_time" atftp "${opt_args[@]}" -g -r bench.bin -l "$work/check.bin" 127.0.0.1 "${port[$s]}" \
                >/dev/null 2>&1 || true
            [[ $(sha256sum <"$work/check.bin" | cut -d' ' -f1) == "$file_hash" ]] ||
                { echo "bench: the atftp download ($label) from $(command_of "$s") differs" >&2; exit 1; }
            stop_server "$s"
        done
        for n in 1 8; do
            : >"$work/ho.rates"
            : >"$work/$peer.rates"
            start_server ho
            start_server "$peer"
            for ((r = 0; r < options_runs; r++)); do
                if ((r % 2 == 0)); then order="ho $peer"; else order="$peer ho"; fi
                for s in $order; do
                    t0=$(now_ns)
                    pids=()
                    for ((i = 0; i < n; i++)); do
                        timeout "$max_time" atftp "${opt_args[@]}" -g -r bench.bin -l "$work/got.$i" \
                            127.0.0.1 "${port[$s]}" >/dev/null 2>&1 &
                        pids+=($!)
                    done
                    for p in "${pids[@]}"; do
                        wait "$p" || { echo "bench: an atftp download from $s failed" >&2; exit 1; }
                    done
                    t1=$(now_ns)
                    awk -v n="$n" -v m="$size_mib" -v ns=$((t1 - t0)) \
                        'BEGIN { printf "%.3f\n", n * m / (ns / 1e9) }' >>"$work/$s.rates"
                done
            done
            stop_server ho
            stop_server "$peer"
            served=$((options_runs * n * size_mib))
            awk -v l="$label, $peer_name" -v n="$n" -v h="$(median <"$work/ho.rates")" \
                -v p="$(median <"$work/$peer.rates")" -v hc="${cpu_ms[ho]}" -v pc="${cpu_ms[$peer]}" \
                -v mib="$served" '
                function per(ms) { return ms == "" ? "n/a" : sprintf("%.1f", ms / mib) }
                BEGIN { printf "%-34s %9s %12.2f %10.2f %7.2f %12s %10s\n", l, n, h, p, h / p, per(hc), per(pc) }'
            if [[ -n ${VERBOSE:-} ]]; then
                echo "  halvex runs: $(tr '\n' ' ' <"$work/ho.rates")"
                echo "  peer runs:   $(tr '\n' ' ' <"$work/$peer.rates")"
            fi
            rm -f "$work"/got.*
        done
    done
    rm -f "$work/check.bin"
fi

# The window's cost: the same download from the windowed server (offscreen, its status line, its
# transfer list and log fed by the engine's events) and from the headless one, alternating; CPU
# per MiB from /proc, side by side.
if [[ ${WINDOW_RUNS:-$runs} -gt 0 ]]; then
    port[w]=$(free_port $((port[t] + 1)))
    printf '[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\nVelmora\\TFTP\\Settings\\ReadirRoot-0=%s\n' \
        "$work/srv" >"$work/window.ini"
    QT_QPA_PLATFORM=offscreen ${WINDOW_ENV:-} "$halvex" --port "${port[w]}" --settings "$work/window.ini" \
        >/dev/null 2>"$work/w.err" &
    pid[w]=$!
    port[hw]=$(free_port $((port[w] + 1)))
    "$halvex" --headless --port "${port[hw]}" --read-dir "$work/srv" >"$halvex_log" 2>/dev/null &
    pid[hw]=$!
    for _ in $(seq 250); do
        port_bound "${port[w]}" && port_bound "${port[hw]}" && break
        sleep 0.02
    done
    # One download each first, not counted: the window's start (fonts, the first paint) is not a
    # cost per MiB.
    for s in w hw; do run_once "$s" 1 >/dev/null; done
    : >"$work/w.rates"
    : >"$work/hw.rates"
    w_ticks=0
    hw_ticks=0
    for ((r = 0; r < ${WINDOW_RUNS:-$runs}; r++)); do
        if ((r % 2 == 0)); then order="w hw"; else order="hw w"; fi
        for s in $order; do
            read -r rate ticks < <(run_once "$s" 1)
            echo "$rate" >>"$work/$s.rates"
            if [[ $s == w ]]; then w_ticks=$((w_ticks + ticks)); else hw_ticks=$((hw_ticks + ticks)); fi
        done
    done
    kill "${pid[w]}" "${pid[hw]}" 2>/dev/null || true
    wait "${pid[w]}" "${pid[hw]}" 2>/dev/null || true
    pid[w]=
    pid[hw]=
    echo
    printf 'Window against headless: one download of %s MiB at a time, %s alternating runs\n' \
        "$size_mib" "${WINDOW_RUNS:-$runs}"
    awk -v wr="$(median <"$work/w.rates")" -v hr="$(median <"$work/hw.rates")" -v w="$w_ticks" \
        -v h="$hw_ticks" -v mib=$(( ${WINDOW_RUNS:-$runs} * size_mib )) -v tick="$tick_ms" '
        BEGIN {
            printf "%-10s %8s %14s\n", "server", "MiB/s", "CPU ms/MiB"
            printf "%-10s %8.2f %14.1f\n", "window", wr, w * tick / mib
            printf "%-10s %8.2f %14.1f\n", "headless", hr, h * tick / mib
            if (h > 0) printf "window CPU per MiB over headless: %+.1f %%\n", (w / h - 1) * 100
        }'
fi

# Loss: LOSS_KIB through a relay that drops LOSS_PERCENT of the datagrams each way, one run, both
# servers at once (each behind a relay of its own with the same seed; the time goes into waiting
# for resend timers, not into the CPU). Each lost datagram costs a server's resend timeout, so
# this takes many minutes; a server that has not finished after LOSS_MAX_SECONDS is reported with
# what arrived by then.
relay=$build_dir/bench/halvex_lossy_relay
loss=${LOSS_PERCENT:-10}
loss_kib=${LOSS_KIB:-1024}
loss_max=${LOSS_MAX_SECONDS:-3000}
if [[ -x $relay && ${LOSS_RUNS:-1} -gt 0 ]]; then
    head -c $((loss_kib * 1024)) /dev/urandom >"$work/srv/loss.bin"
    loss_hash=$(sha256sum <"$work/srv/loss.bin" | cut -d' ' -f1)
    echo
    printf '%s KiB at %s %% loss each way (curl, 512-byte blocks, one run, relay seed 7)\n' \
        "$loss_kib" "$loss"
    declare -A relay_pid curl_pid t_start
    for s in h t; do
        start_server "$s"
        "$relay" "${port[$s]}" "$loss" 7 $((loss_max + 60)) >"$work/$s.relay" &
        relay_pid[$s]=$!
        for _ in $(seq 100); do [[ -s $work/$s.relay ]] && break; sleep 0.02; done
        t_start[$s]=$(now_ns)
        curl -s --max-time "$loss_max" -o "$work/$s.loss" \
            "tftp://127.0.0.1:$(head -n1 "$work/$s.relay")/loss.bin" &
        curl_pid[$s]=$!
    done
    declare -A loss_s loss_done
    for s in h t; do
        wait "${curl_pid[$s]}" && loss_done[$s]=1 || loss_done[$s]=0
        t1=$(now_ns)
        loss_s[$s]=$(awk -v ns=$((t1 - t_start[$s])) 'BEGIN { printf "%.0f", ns / 1e9 }')
        kill "${relay_pid[$s]}" 2>/dev/null || true
        wait "${relay_pid[$s]}" 2>/dev/null || true
        stop_server "$s"
    done
    printf '%-10s %8s %10s %14s\n' server seconds "KiB moved" "s per MiB"
    declare -A per_mib
    for s in h t; do
        [[ $s == h ]] && name=halvex || name=tftpd-hpa
        got=$(stat -c %s "$work/$s.loss" 2>/dev/null || echo 0)
        if ((loss_done[$s])) && [[ $(sha256sum <"$work/$s.loss" | cut -d' ' -f1) == "$loss_hash" ]]; then
            state=
        else
            state=" (unfinished)"
        fi
        per_mib[$s]=$(awk -v t="${loss_s[$s]}" -v b="$got" 'BEGIN { if (b > 0) printf "%.0f", t * 1048576 / b; else print "n/a" }')
        printf '%-10s %8s %10s %14s%s\n' "$name" "${loss_s[$s]}" $((got / 1024)) "${per_mib[$s]}" "$state"
    done
    awk -v h="${per_mib[h]}" -v t="${per_mib[t]}" \
        'BEGIN { if (h + 0 > 0 && t + 0 > 0) printf "time per MiB, halvex to tftpd-hpa: %.2f\n", h / t }'
fi

# The portable transport (one datagram per system call; make test-portable builds it in
# build-portable/) against the batched one: the same download from both headless servers,
# alternating, one at a time and 8 at once; CPU per MiB from the scheduler's counts.
portable_halvex=${PORTABLE_BUILD_DIR:-build-portable}/halvex/halvex
if [[ ${PORTABLE_RUNS:-$runs} -gt 0 && -x $portable_halvex ]]; then
    port[hb]=$(free_port $((port[t] + 1)))
    "$halvex" --headless --port "${port[hb]}" --read-dir "$work/srv" --max-per-client 64 \
        >"$halvex_log" 2>/dev/null &
    pid[hb]=$!
    port[hp]=$(free_port $((port[hb] + 1)))
    "$portable_halvex" --headless --port "${port[hp]}" --read-dir "$work/srv" --max-per-client 64 \
        >"$halvex_log" 2>/dev/null &
    pid[hp]=$!
    for _ in $(seq 250); do
        port_bound "${port[hb]}" && port_bound "${port[hp]}" && break
        sleep 0.02
    done
    echo
    printf 'Batched against portable transport: %s MiB, %s alternating runs, CPU in ms per MiB\n' \
        "$size_mib" "${PORTABLE_RUNS:-$runs}"
    printf '%-9s %14s %16s %12s %14s %9s\n' "downloads" "batched MiB/s" "portable MiB/s" \
        "batched CPU" "portable CPU" "CPU ratio"
    for n in 1 8; do
        : >"$work/hb.rates"
        : >"$work/hp.rates"
        hb_ticks=0
        hp_ticks=0
        for ((r = 0; r < ${PORTABLE_RUNS:-$runs}; r++)); do
            if ((r % 2 == 0)); then order="hb hp"; else order="hp hb"; fi
            for s in $order; do
                read -r rate ticks < <(run_once "$s" "$n")
                echo "$rate" >>"$work/$s.rates"
                if [[ $s == hb ]]; then hb_ticks=$((hb_ticks + ticks)); else hp_ticks=$((hp_ticks + ticks)); fi
            done
        done
        awk -v n="$n" -v br="$(median <"$work/hb.rates")" -v pr="$(median <"$work/hp.rates")" \
            -v b="$hb_ticks" -v p="$hp_ticks" -v mib=$(( ${PORTABLE_RUNS:-$runs} * n * size_mib )) \
            -v tick="$tick_ms" '
            BEGIN { printf "%-9s %14.2f %16.2f %12.1f %14.1f %9.2f\n", n, br, pr, b * tick / mib,
                           p * tick / mib, b ? p / b : 0 }'
    done
    kill "${pid[hb]}" "${pid[hp]}" 2>/dev/null || true
    wait "${pid[hb]}" "${pid[hp]}" 2>/dev/null || true
    pid[hb]=
    pid[hp]=
fi


udp_paths=$build_dir/bench/halvex_udp_paths
if [[ -x $udp_paths ]]; then
    echo
    "$udp_paths"
fi
