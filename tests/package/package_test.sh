#!/usr/bin/env bash
# The Debian packages, made from the release tree as ./play package makes them (into a scratch
# folder here, not dist/): what each holds, their dependencies, conffiles and unit, the desktop
# entry and the metainfo validated (no warning), srvKV --version run from the unpacked package,
# and lintian without errors. Then, as root, both are installed for real into a throwaway root
# (installed_test.sh): the operator's commands run there against the server started as its unit
# starts it.
#
# usage: package_test.sh RELEASE_BUILD_DIR
set -euo pipefail

release=$1
if [ ! -f "$release/CPackConfig.cmake" ] || [ ! -x "$release/bin/srvKV" ]; then
  echo "SKIP: no release build in $release (./test makes one)"
  exit 77
fi
for tool in cpack dpkg-deb desktop-file-validate appstreamcli lintian systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/deps test)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kvpackage.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$release/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
client=$(ls "$work"/out/korvane_*_amd64.deb 2>/dev/null) || fail "no korvane package"
server=$(ls "$work"/out/srvkv_*_amd64.deb 2>/dev/null) || fail "no srvkv package"

# What each package holds, exactly: its files and links (folders left out).
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6 ($7 == "->" ? " -> " $8 : "")}' | sort; }
want_client="./usr/games/korvane -> ../lib/korvane/korvane
./usr/lib/korvane/korvane
./usr/lib/korvane/mapa.bmp
./usr/share/applications/korvane.desktop
./usr/share/doc/korvane/changelog.gz
./usr/share/doc/korvane/copyright
./usr/share/icons/hicolor/128x128/apps/korvane.png
./usr/share/icons/hicolor/256x256/apps/korvane.png
./usr/share/icons/hicolor/48x48/apps/korvane.png
./usr/share/icons/hicolor/scalable/apps/korvane.svg
./usr/share/man/man6/korvane.6.gz
./usr/share/metainfo/io.korvane.korvane.metainfo.xml"
want_server="./etc/srvkv/srvKV.conf
./lib/systemd/system/srvkv.service
./usr/games/srvKV -> ../lib/srvkv/srvKV
./usr/lib/srvkv/srvKV
./usr/sbin/srvKV -> ../lib/srvkv/srvKV
./usr/share/doc/srvkv/changelog.gz
./usr/share/doc/srvkv/copyright
./usr/share/man/man6/srvKV.6.gz"
[ "$(contents "$client")" = "$want_client" ] || fail "korvane holds: $(contents "$client")"
[ "$(contents "$server")" = "$want_server" ] || fail "srvkv holds: $(contents "$server")"

# Dependencies from the libraries the programs link.
client_depends=$(dpkg-deb -f "$client" Depends)
server_depends=$(dpkg-deb -f "$server" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6gui6 libc6; do
  [[ "$client_depends" == *"$lib"* ]] || fail "korvane does not depend on $lib: $client_depends"
done
for lib in libqt6widgets6 libqt6network6 libsodium23 libc6 adduser; do
  [[ "$server_depends" == *"$lib"* ]] || fail "srvkv does not depend on $lib: $server_depends"
done
[ "$(dpkg-deb -f "$client" Recommends)" = "libsdl2-2.0-0, fonts-liberation" ] ||
  fail "korvane recommends: $(dpkg-deb -f "$client" Recommends)"
for script in postinst prerm postrm; do
  dpkg-deb -I "$server" "$script" >/dev/null || fail "srvkv has no $script"
done
[ "$(dpkg-deb -I "$server" conffiles)" = /etc/srvkv/srvKV.conf ] ||
  fail "srvkv's conffiles: $(dpkg-deb -I "$server" conffiles 2>&1)"
# The maintainer scripts: the group, the user in it, and both gone on purge.
postinst=$(dpkg-deb -I "$server" postinst)
postrm=$(dpkg-deb -I "$server" postrm)
grep -q 'addgroup --system --quiet srvkv' <<<"$postinst" || fail "postinst makes no group srvkv"
grep -q 'adduser --system --ingroup srvkv ' <<<"$postinst" || fail "postinst puts srvkv in no group"
grep -q 'delgroup --system --quiet srvkv' <<<"$postrm" || fail "postrm leaves the group on purge"

# Unpacked anywhere, the server runs.
mkdir "$work/root"
dpkg-deb -x "$server" "$work/root"
dpkg-deb -x "$client" "$work/root"
version=$("$work/root/usr/games/srvKV" --version) || fail "srvKV --version failed"
[[ "$version" =~ ^srvKV\ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "srvKV --version said: $version"
[ "$("$work/root/usr/games/korvane" --version)" = "korvane ${version#srvKV }" ] ||
  fail "korvane --version differs from srvKV's"
unit="$work/root/lib/systemd/system/srvkv.service"
grep -qx 'ExecStart=/usr/games/srvKV --dir /var/lib/srvkv --conf /etc/srvkv/srvKV.conf --control-socket /run/srvkv/srvKV.ctl --headless' "$unit" ||
  fail "the unit does not run the packaged server in /var/lib/srvkv with /etc/srvkv/srvKV.conf, its socket in /run/srvkv"
for line in RuntimeDirectory=srvkv RuntimeDirectoryMode=0750; do
  grep -qx "$line" "$unit" || fail "the unit has no line $line"
done
! grep -q '^Environment=QT_QPA_PLATFORM' "$unit" "$(dirname "$0")/../../packaging/srvKV-opt.service" ||
  fail "a unit still chooses Qt's platform: --headless does that"
# The conffile: every key there is, each commented out (as shipped it sets nothing).
conf="$work/root/etc/srvkv/srvKV.conf"
for key in bots bot-level max-online match name; do
  grep -q "^#$key = " "$conf" || fail "srvKV.conf has no line for $key"
done
! grep -qv '^#\|^$' "$conf" || fail "srvKV.conf sets something: $(grep -v '^#\|^$' "$conf")"
# Its sandbox: systemd's own rating of it, 2.0 at most (0 is the most confined, 10 the least).
# The unit for a game folder in /opt (README) carries the same sandbox.
systemd-analyze security --offline=true --threshold=20 "$unit" >"$work/security.log" 2>&1 ||
  { cat "$work/security.log" >&2; fail "the unit's exposure is above 2.0"; }
tail -n 1 "$work/security.log"
sandbox() { sed -n '/^# The sandbox/,/^$/p' "$1" | sed 's|^ReadWritePaths=.*|ReadWritePaths=|'; }
diff <(sandbox "$unit") <(sandbox "$(dirname "$0")/../../packaging/srvKV-opt.service") >&2 ||
  fail "packaging/srvKV-opt.service has another sandbox than the packaged unit"

desktop-file-validate "$work/root/usr/share/applications/korvane.desktop" ||
  fail "desktop-file-validate"
# Without the network (the homepage is not fetched); a warning fails it as an error does.
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/io.korvane.korvane.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
for size in 48 128 256; do
  file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/korvane.png" |
    grep -q "PNG image data, $size x $size," || fail "the $size pixel icon is not $size x $size"
done

# lintian: no error (warnings and notes are told, not counted). One run for both: it starts slowly.
# Its status is 1 when it finds an error, 2 when it could not do its work.
status=0
lintian --tag-display-limit 0 "$client" "$server" >"$work/lintian.log" 2>&1 || status=$?
cat "$work/lintian.log"
[ "$status" -le 1 ] || fail "lintian did not run (status $status)"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
echo "packages: $(basename "$client") $(basename "$server")"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing them into a throwaway root needs root"
  exit 77
fi
bash "$(dirname "$0")/installed_test.sh" "$client" "$server" || fail "the installed packages"
