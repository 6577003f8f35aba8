# Helpers the benchmark scripts share; sourced, not run.

# Whether a UDP port is bound on this host, by either family (from /proc, so no extra tools are
# needed): halvex listens on an IPv6 socket that takes IPv4 too.
port_bound() { grep -qi "^ *[0-9]*: [0-9A-F]*:$(printf '%04X' "$1") " /proc/net/udp /proc/net/udp6; }

# The first port from $1 up that nothing is bound to.
free_port() {
    local p=$1
    while port_bound "$p"; do p=$((p + 1)); done
    echo "$p"
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

now_ns() { date +%s%N; }

# A server's CPU time (user + system, in clock ticks) from /proc.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# CPU milliseconds per MiB that server PID spends while CLIENTS curl downloads of image.bin (MIB
# MiB) from PORT run at once; more curl options after the four arguments.
cpu_ms_per_mib() { # pid port mib clients [curl options...]
    local pid=$1 port=$2 mib=$3 clients=$4
    shift 4
    local before after c
    local -a waiting=()
    before=$(cpu_ticks "$pid")
    for ((c = 0; c < clients; c++)); do
        curl -s "$@" -o /dev/null "tftp://127.0.0.1:$port/image.bin" &
        waiting+=($!)
    done
    wait "${waiting[@]}"
    after=$(cpu_ticks "$pid")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v m=$((mib * clients)) \
        'BEGIN { printf "%.3f", t / hz * 1000 / m }'
}
