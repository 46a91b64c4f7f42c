#!/usr/bin/env bash
# Installs what the build and the tests need, builds, starts a throwaway PostgreSQL
# server on loopback and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tree build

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
stop_servers() {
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

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j 2
