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
