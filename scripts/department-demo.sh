#!/usr/bin/env bash
# The network configuration on one machine: a throwaway PostgreSQL server and FTP image
# server on loopback, and two workstations (ROOM1 with the demonstration data, ROOM2) set up
# with usws-cli join, started under the current display. With --print only the commands of
# the two rooms are printed (to start each on a display of its own); the servers stay up
# until Enter is pressed.
set -euo pipefail
cd "$(dirname "$0")/.."
print_only=0
[ "${1:-}" = "--print" ] && print_only=1
[ -x build/src/usws ] && [ -x build/src/usws-cli ] || {
  echo "build first: ./run.sh or cmake --build build"; exit 1; }

dir=$(mktemp -d /tmp/usws-department.XXXXXX)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; as_pg=(runuser -u postgres --); fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
pgport=$(free_port); ftpport=$(free_port)
ftppid=
stop() {
  [ -n "$ftppid" ] && kill "$ftppid" 2>/dev/null || true
  "${as_pg[@]}" "$PGBIN/pg_ctl" -D "$dir/pg" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as_pg[@]}" "$PGBIN/initdb" -D "$dir/pg" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_pg[@]}" "$PGBIN/pg_ctl" -D "$dir/pg" -l "$dir/pg.log" -w \
  -o "-p $pgport -k $dir -c listen_addresses=127.0.0.1" start >/dev/null
"$PGBIN/createuser" -h 127.0.0.1 -p "$pgport" -U postgres usws
"$PGBIN/createdb" -h 127.0.0.1 -p "$pgport" -U postgres -E UTF8 -T template0 -O usws usws
mkdir -p "$dir/ftp"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftpport" -w -d "$dir/ftp" -u uimg -P demo >"$dir/ftp.log" 2>&1 &
ftppid=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $ftpport), 1)" 2>/dev/null && break
  sleep 0.1
done

for room in ROOM1 ROOM2; do
  printf '\ndemo\n' | USWS_STATION=$room build/src/usws-cli --workspace "$dir/$room" join \
    --db-server "127.0.0.1:$pgport" --database usws --db-user usws \
    --image-server "127.0.0.1:$ftpport" --image-user uimg >/dev/null
done
build/src/usws-cli --workspace "$dir/ROOM1" init-db --demo >/dev/null
# Both rooms show the moving test picture instead of a capture card.
for room in ROOM1 ROOM2; do
  build/src/usws-cli config set --file "$dir/$room/Configer.ini" --section GrabSetup \
    --key ShowTestSource --value 1 >/dev/null
done

echo "数据库: 127.0.0.1:$pgport/usws   图像服务器: 127.0.0.1:$ftpport   演示密码: 1234"
# One workstation runs per user session (its runtime folder): each room gets its own, as two
# machines would.
for room in ROOM1 ROOM2; do mkdir -m 700 -p "$dir/run-$room"; done
if [ "$print_only" -eq 1 ]; then
  for room in ROOM1 ROOM2; do
    echo "USWS_STATION=$room XDG_RUNTIME_DIR=$dir/run-$room $PWD/build/src/usws --workspace $dir/$room"
  done
  read -r -p "按回车键停止服务器…" _
  exit 0
fi
USWS_STATION=ROOM1 XDG_RUNTIME_DIR="$dir/run-ROOM1" build/src/usws --workspace "$dir/ROOM1" &
first=$!
USWS_STATION=ROOM2 XDG_RUNTIME_DIR="$dir/run-ROOM2" build/src/usws --workspace "$dir/ROOM2" &
second=$!
wait "$first" "$second" || true
