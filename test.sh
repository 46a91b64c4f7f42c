#!/usr/bin/env bash
# Installs what the build and the tests need, builds, starts a throwaway PostgreSQL
# server on loopback and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tree build
# The logic, usws-cli and their tests without Qt Widgets: a logic library that reaches into a
# window library does not link here.
echo "== headless build (no widgets) with its tests"
build_tree build-headless -DUSWS_HEADLESS=ON -DUSWS_BUILD_BENCH=OFF

# --- the Debian package, unpacked into a temporary root and checked ---------------------
echo "== Debian package: build, unpack, run, validate, lintian"
deb=$(scripts/package.sh build | tail -n 1)
scripts/check-package.sh "$deb"

# --- throwaway PostgreSQL on 127.0.0.1 -------------------------------------------
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
PGDIR=$(mktemp -d /tmp/usws-pg.XXXXXX)
PGPORT=${USWS_TEST_PG_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$PGDIR"
  as_pg=(runuser -u postgres --)
fi
FTPDIR=$(mktemp -d /tmp/usws-ftp.XXXXXX)
FTPPID=
CUPSDIR=$(mktemp -d /tmp/usws-cups.XXXXXX)
CUPSPID=
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
stop_servers() {
  if [ -n "$CUPSPID" ]; then kill "$CUPSPID" 2>/dev/null || true; wait "$CUPSPID" 2>/dev/null || true; fi
  "${as_root[@]}" pkill -f "$CUPSDIR/etc/cupsd.conf" 2>/dev/null || true
  "${as_root[@]}" rm -rf "$CUPSDIR"
  "${as_pg[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PGDIR"
  if [ -n "$FTPPID" ]; then kill "$FTPPID" 2>/dev/null || true; wait "$FTPPID" 2>/dev/null || true; fi
  rm -rf "$FTPDIR"
}
trap stop_servers EXIT
"${as_pg[@]}" "$PGBIN/initdb" -D "$PGDIR/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_pg[@]}" "$PGBIN/pg_ctl" -D "$PGDIR/data" -l "$PGDIR/log" -w -t 60 \
  -o "-p $PGPORT -k $PGDIR -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
export USWS_TEST_PG="127.0.0.1:$PGPORT"

# --- throwaway FTP image server on 127.0.0.1 ----------------------------------------
FTPPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$FTPDIR/root"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$FTPPORT" -w -d "$FTPDIR/root" \
  -u usws -P usws-test >"$FTPDIR/log" 2>&1 &
FTPPID=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $FTPPORT), 1)" 2>/dev/null && break
  sleep 0.1
done
export USWS_TEST_FTP="127.0.0.1:$FTPPORT" USWS_TEST_FTP_USER=usws USWS_TEST_FTP_PASSWORD=usws-test
export USWS_TEST_FTP_ROOT="$FTPDIR/root"

# --- private CUPS with a PDF queue, on a socket and loopback only ------------------------
# The queue passes a job through CUPS's own PDF filter (pdftopdf) into a file, so the test
# reads exactly what a printer would have been sent, text layer included.
mkdir -p "$CUPSDIR"/{etc,spool,cache,log,run,out,state,tmp}
chmod 755 "$CUPSDIR"; chmod 1777 "$CUPSDIR/tmp"; chmod 777 "$CUPSDIR/out"
CUPSPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$CUPSDIR/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$CUPSPORT
Listen $CUPSDIR/run/cups.sock
LogLevel warn
Browsing Off
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
EOF
cat >"$CUPSDIR/etc/cups-files.conf" <<EOF
ServerRoot $CUPSDIR/etc
RequestRoot $CUPSDIR/spool
CacheDir $CUPSDIR/cache
StateDir $CUPSDIR/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $CUPSDIR/log/access_log
ErrorLog $CUPSDIR/log/error_log
PageLog $CUPSDIR/log/page_log
TempDir $CUPSDIR/tmp
SystemGroup root
FileDevice Yes
Sandboxing Relaxed
EOF
cat >"$CUPSDIR/usws-pdf.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "USWSPDF.PPD"
*Manufacturer: "USWS"
*Product: "(PDF file)"
*ModelName: "USWS PDF file"
*ShortNickName: "USWS PDF file"
*NickName: "USWS PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize B5/B5: "<</PageSize[516 729]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion B5/B5: "<</PageSize[516 729]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea B5/B5: "0 0 516 729"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension B5/B5: "516 729"
EOF
# A laser printer's driver: the same PDF sink, but the paper's edge is a band the printer
# cannot reach (as the generic drivers declare it).
sed -e 's/USWSPDF.PPD/USWSMRG.PPD/' -e 's/USWS PDF file/USWS PDF with margins/' \
  -e 's|^\*ImageableArea A4/A4: .*|*ImageableArea A4/A4: "18 36 577 806"|' \
  -e 's|^\*ImageableArea B5/B5: .*|*ImageableArea B5/B5: "18 36 498 693"|' \
  "$CUPSDIR/usws-pdf.ppd" >"$CUPSDIR/usws-margins.ppd"
"${as_root[@]}" /usr/sbin/cupsd -f -c "$CUPSDIR/etc/cupsd.conf" -s "$CUPSDIR/etc/cups-files.conf" &
CUPSPID=$!
for _ in $(seq 100); do [ -S "$CUPSDIR/run/cups.sock" ] && break; sleep 0.1; done
if [ -S "$CUPSDIR/run/cups.sock" ]; then
  "${as_root[@]}" lpadmin -h "$CUPSDIR/run/cups.sock" -p usws-pdf -v "file://$CUPSDIR/out/printed.pdf" \
    -P "$CUPSDIR/usws-pdf.ppd" -E 2>/dev/null
  "${as_root[@]}" lpadmin -h "$CUPSDIR/run/cups.sock" -p usws-margins \
    -v "file://$CUPSDIR/out/margins/printed.pdf" -P "$CUPSDIR/usws-margins.ppd" -E 2>/dev/null
  # The same driver once more: tests run side by side, and a queue's file device writes one file.
  "${as_root[@]}" lpadmin -h "$CUPSDIR/run/cups.sock" -p usws-text \
    -v "file://$CUPSDIR/out/text/printed.pdf" -P "$CUPSDIR/usws-margins.ppd" -E 2>/dev/null
  mkdir -p "$CUPSDIR/out/margins" "$CUPSDIR/out/text"
  chmod 777 "$CUPSDIR/out/margins" "$CUPSDIR/out/text"
  export CUPS_SERVER="$CUPSDIR/run/cups.sock" USWS_TEST_CUPS_QUEUE=usws-pdf USWS_TEST_CUPS_OUT="$CUPSDIR/out"
  export USWS_TEST_CUPS_MARGINS_QUEUE=usws-margins USWS_TEST_CUPS_MARGINS_OUT="$CUPSDIR/out/margins"
  export USWS_TEST_CUPS_TEXT_QUEUE=usws-text USWS_TEST_CUPS_TEXT_OUT="$CUPSDIR/out/text"
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j 2
