#!/usr/bin/env bash
# Checks a built package as an installed system would see it: unpacked into a temporary
# root, the programs run and make a workspace from the installed template in the user's
# data folder; the desktop entry and the metainfo validate; lintian finds no error.
#   scripts/check-package.sh usws_<version>_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(mktemp -d /tmp/usws-deb.XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "package check FAILED: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6core6 libqt6widgets6 libdcmtk gstreamer1.0-plugins-good fonts-noto-cjk libqt6sql6-sqlite; do
  [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
done
for f in usr/bin/usws usr/bin/usws-cli usr/share/usws/resources/Configer.ini \
         usr/share/applications/usws.desktop usr/share/metainfo/usws.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/usws.svg usr/share/man/man1/usws-cli.1.gz \
         usr/share/doc/usws/copyright; do
  [ -e "$root/$f" ] || fail "$f is missing"
done
for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/usws.png
  [ "$(python3 -c 'import struct, sys; print("%dx%d" % struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' "$png")" = "${size}x$size" ] \
    || fail "the ${size}px icon is not ${size}px"
done

cli="$root/usr/bin/usws-cli"
[ "$("$cli" --version)" = "usws-cli $version" ] || fail "usws-cli --version: $("$cli" --version)"
# Answered in a terminal without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/usws" --version 2>/dev/null)" = "usws $version" ] \
  || fail "usws --version"
# Without --workspace and USWS_HOME an installed program works in the user's data folder.
ws=$root/home/.local/share/usws
if [ -e /etc/usws/workspace ]; then
  ws=$(grep -v '^ *#' /etc/usws/workspace | grep -m1 .)
  echo "note: /etc/usws/workspace names $ws; using --workspace instead" >&2
  ws=$root/home/ws
  set -- --workspace "$ws"
else
  set --
fi
export HOME=$root/home
unset USWS_HOME XDG_DATA_HOME USWS_RESOURCES
"$cli" "$@" init-db --demo
[ -f "$ws/Configer.ini" ] && [ -f "$ws/ReportMap.xml" ] || fail "no workspace made in $ws"
"$cli" "$@" check | tee "$root/check.txt"
grep -q "程序版本: $version" "$root/check.txt" || fail "check does not name the program version"
grep -q "最近升级数据库的程序: $version" "$root/check.txt" || fail "the database does not record $version"

desktop-file-validate "$root/usr/share/applications/usws.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/usws.metainfo.xml"
# Warnings are reported; errors fail.
lintian --fail-on error "$deb" || fail "lintian reports errors"
echo "package check passed: $(basename "$deb")"
