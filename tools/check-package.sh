#!/usr/bin/env bash
# Checks the Debian package that make package left in BUILD_DIR: unpacked into an empty root
# with its postinst run there (DPKG_ROOT), both programs run from that root, the desktop entries,
# metainfo and service unit validated, and lintian.
#   tools/check-package.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
deb=$(ls -t "$build"/lumvard-halvex_*.deb | head -n 1)
root=$(mktemp -d)
control=$(mktemp -d)
trap 'rm -rf "$root" "$control"' EXIT

echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$control"

echo "== postinst configure, in $root"
DPKG_ROOT=$root "$control/postinst" configure
if getcap "$root/usr/bin/halvex" | grep -q cap_net_bind_service; then
    echo "halvex carries cap_net_bind_service"
else
    echo "halvex has no capability here (a file system without extended attributes?)"
fi
test -d "$root/srv/tftp"

echo "== the programs from the package"
for program in halvex lumvard lumvard-unitsim; do
    if readelf -d "$root/usr/bin/$program" | grep -Eq 'R(UN)?PATH'; then
        echo "$program has a run path into the build" >&2
        exit 1
    fi
done
"$root/usr/bin/halvex" --headless --help >/dev/null
"$root/usr/bin/lumvard" --help >/dev/null
"$root/usr/bin/halvex" --version
"$root/usr/bin/lumvard" --version

echo "== desktop entries, metainfo, service unit"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
# The unit names /usr/bin/halvex, which exists only in the root.
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" \
    "$root/usr/lib/systemd/system/halvex.service" >"$control/halvex.service"
systemd-analyze verify --man=no "$control/halvex.service"

echo "== lintian"
lintian --fail-on error "$deb"
echo "package checked"
