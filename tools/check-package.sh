#!/usr/bin/env bash
# Checks the Debian packages that make package left in BUILD_DIR (halvex, halvex-window, lumvard
# and the transitional lumvard-halvex):
#   - each package's dependencies: the server pulls in no GUI library, the window and the finder do
#   - installed with dpkg into an empty root (maintainer scripts run with DPKG_ROOT): only the port
#     helper carries a capability, and it links no Qt; every program runs from that root
#   - hardening read from the binaries: PIE, RELRO bound at start, stack protector, fortified calls
#   - the server from that root as its unit runs it, in a network namespace of its own: one
#     journal line at the start and one at the end of a download, naming client and file
#   - desktop entries, metainfo and the unit validated; lintian
#   - systemctl enable, then a purge: nothing of the packages is left in the root
#   tools/check-package.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "check-package: $*" >&2; exit 1; }

newest() { ls -t "$build"/"$1"_*.deb 2>/dev/null | head -n 1; }
declare -A deb
for package in halvex halvex-window lumvard lumvard-halvex; do
    deb[$package]=$(newest "$package")
    [[ -n ${deb[$package]} ]] || fail "no $package package in $build"
done

echo "== dependencies"
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
for package in "${!deb[@]}"; do
    echo "$package $(field "$package" Version): Depends: $(field "$package" Depends)"
done
field halvex Depends | grep -Eq 'libqt6(gui|widgets)|qt6-qpa' && fail "halvex depends on the GUI"
field halvex Depends | grep -q libqt6core6 || fail "halvex lacks its Qt Core dependency"
field halvex Provides | grep -qx 'tftp-server' || fail "halvex does not provide tftp-server"
version=$(field halvex Version)
field halvex-window Depends | grep -q "halvex (= $version)" || fail "halvex-window without halvex"
for package in halvex-window lumvard; do
    field "$package" Depends | grep -q libqt6widgets6 || fail "$package lacks Qt Widgets"
    field "$package" Depends | grep -q qt6-qpa-plugins || fail "$package lacks the platform plugins"
done
field lumvard-halvex Depends | grep -q 'lumvard' || fail "lumvard-halvex pulls in nothing"

echo "== installed into $root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
# What a base system has before any of these packages: the purge must bring the root back to it.
mkdir -p "$root/etc/systemd/system" "$root/srv" "$root/var/lib/private" "$root/usr/bin"
(cd "$root" && find . | sort) >"$work/before"
dpkg() { command dpkg --root="$root" --force-script-chrootless --force-depends \
    --log=/dev/null "$@"; }
# Only the packages are there, none of their dependencies: dpkg says so for each, at length.
dpkg --install "${deb[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install"; }
grep -E '^(Setting up|halvex)' "$work/install.log"
test -d "$root/srv/tftp" || fail "no /srv/tftp"

echo "== capabilities"
getcap -r "$root" 2>/dev/null | tee "$work/caps"
helper=$root/usr/libexec/halvex/halvex-bind
if [[ -s $work/caps ]]; then
    grep -v "^$helper " "$work/caps" && fail "a file besides the port helper has a capability"
    readelf -d "$helper" | grep -q 'libQt' && fail "the port helper links Qt"
else
    echo "no capability here (a file system without extended attributes?)"
fi

echo "== the programs from the root"
for program in "$root"/usr/bin/* "$helper"; do
    if readelf -d "$program" | grep -Eq 'R(UN)?PATH'; then
        fail "$program has a run path into the build"
    fi
done
"$root/usr/bin/halvexd" --help >/dev/null
"$root/usr/bin/halvex" --headless --help >/dev/null
"$root/usr/bin/lumvard" --help >/dev/null
"$root/usr/bin/halvexd" --version
"$root/usr/bin/lumvard" --version
readelf -d "$root/usr/bin/halvexd" | grep -Eq 'libQt6(Gui|Widgets)' && fail "halvexd links the GUI"

echo "== hardening"
for program in "$root"/usr/bin/* "$helper"; do
    name=${program#"$root"}
    readelf -h "$program" | grep -q 'DYN (' || fail "$name is not position independent"
    readelf -l "$program" | grep -q GNU_RELRO || fail "$name has no RELRO"
    readelf -d "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name is not bound at start"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q __stack_chk_fail <<<"$symbols" || fail "$name has no stack protector"
    # The helper calls nothing that can be fortified.
    if [[ $program != "$helper" ]]; then
        grep -Eq '__[a-z_]+_chk' <<<"$symbols" || fail "$name calls no fortified function"
    fi
    echo "$name: PIE, RELRO, BIND_NOW, stack protector$([[ $program != "$helper" ]] && echo ", fortify")"
done

echo "== the service's command line and its journal"
unit=$root/usr/lib/systemd/system/halvex.service
execstart=$(sed -n 's/^ExecStart=//p' "$unit")
[[ $execstart == "/usr/bin/halvexd --syslog-levels --settings /etc/halvex/halvex.ini" ]] ||
    fail "unexpected ExecStart: $execstart"
grep -qx 'Type=notify' "$unit" || fail "the unit does not wait for the server's readiness"
mkdir -p "$work/files"
head -c 300000 /dev/zero >"$work/files/image.bin"
printf '[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\nVelmora\\TFTP\\Settings\\ReadirRoot-0=%s\n' \
    "$work/files" >"$work/halvex.ini"
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && command -v curl >/dev/null; then
    # Port 69 in a network namespace of its own: nothing else on this machine is disturbed.
    unshare --net sh -c '
        ip link set lo up
        "$1" --syslog-levels --settings "$2" >"$3" 2>&1 &
        server=$!
        for _ in $(seq 50); do grep -q "UDP port 69$" "$3" && break; sleep 0.1; done
        curl --tftp-no-options --max-time 20 -sS -o "$4" tftp://127.0.0.1/image.bin
        curl --tftp-no-options --max-time 20 -s -o "$4.none" tftp://127.0.0.1/none.bin || true
        sleep 0.6
        kill -TERM $server
        wait $server' sh "$root/usr/bin/halvexd" "$work/halvex.ini" "$work/journal" \
        "$work/got.bin"
    cat "$work/journal"
    cmp -s "$work/got.bin" "$work/files/image.bin" || fail "the download did not arrive whole"
    lines=$(grep -c 'image\.bin' "$work/journal" || true)
    [[ $lines == 2 ]] || fail "$lines journal lines about one download, not 2"
    grep -Eq '^<6>Download of image\.bin for 127\.0\.0\.1:[0-9]+ started, 300000 bytes$' \
        "$work/journal" || fail "no line for the download's start with client and file"
    grep -Eq '^<6>Download of image\.bin for 127\.0\.0\.1:[0-9]+ finished in [0-9.]+ s: 300000 of 300000 bytes' \
        "$work/journal" || fail "no line for the download's end with client, file and bytes"
    grep -Eq '^<4>Download of none\.bin for 127\.0\.0\.1:[0-9]+ refused: file not found$' \
        "$work/journal" || fail "a refused request is not a warning naming client and file"
else
    echo "not root, or no unshare or curl: the journal is not tried"
fi

echo "== desktop entries, metainfo, service unit"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
# The unit names /usr/bin/halvexd, which exists only in the root.
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/halvex.service"
systemd-analyze verify --man=no "$work/halvex.service"

echo "== lintian"
lintian --fail-on error "${deb[@]}"

echo "== enabled, then purged"
systemctl --root="$root" enable halvex.service
test -L "$root/etc/systemd/system/multi-user.target.wants/halvex.service"
mkdir -p "$root/var/lib/private/halvex"
touch "$root/var/lib/private/halvex/upload.bin" "$root/var/lib/private/halvex/history.db"
dpkg --purge lumvard-halvex halvex-window lumvard halvex >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; fail "dpkg --purge"; }
(cd "$root" && find . | sort) >"$work/after"
# dpkg's own database and the helper's state folders are dpkg's and deb-systemd-helper's.
left=$(comm -13 "$work/before" "$work/after" |
    grep -Ev '^\./var/lib/dpkg(/|$)|^\./var/lib/systemd/deb-systemd-helper-(enabled|masked)$|^\./var/lib/systemd$|^\./var/lib$|^\./var$' || true)
[[ -z $left ]] || fail "the purge left: $left"
echo "packages checked"
