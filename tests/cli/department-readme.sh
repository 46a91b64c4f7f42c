#!/usr/bin/env bash
# Two workstations set up with the README's own commands ("Several workstations"), on the
# PostgreSQL and FTP servers of test.sh. Usage: department-readme.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1; build=$2
if [ -z "${USWS_TEST_PG:-}" ] || [ -z "${USWS_TEST_FTP:-}" ]; then
  echo "needs the PostgreSQL and FTP servers of test.sh"; exit 0
fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
pghost=${USWS_TEST_PG%:*}; pgport=${USWS_TEST_PG##*:}
db=usws_readme_$RANDOM$RANDOM
# Step 1 as the database server's administrator runs it (here over loopback as postgres).
psql -h "$pghost" -p "$pgport" -U postgres -qc "do \$\$ begin if not exists (select from pg_roles where rolname = 'usws') then create role usws login; end if; end \$\$;" postgres
createdb -h "$pghost" -p "$pgport" -U postgres -E UTF8 -T template0 -O usws "$db"
trap 'dropdb -h "$pghost" -p "$pgport" -U postgres --force "$db" 2>/dev/null; rm -rf "$tmp"' EXIT

# Step 3, verbatim from the README, once per room; the database name is the README's own
# "usws" replaced by this run's.
block=$(sed -n '/<!-- department-workstation:begin -->/,/<!-- department-workstation:end -->/p' "$src/README.md" \
        | sed -e '/^ *<!--/d' -e '/^ *```/d' -e 's/^   //' -e "s/--database usws/--database $db/")
mkdir -p "$tmp/bin"; ln -s "$build/src/usws-cli" "$tmp/bin/usws-cli"
for room in ROOM1 ROOM2; do
  ( export PATH="$tmp/bin:$PATH" USWS_STATION=$room DB_SERVER=$USWS_TEST_PG \
           IMAGE_SERVER=$USWS_TEST_FTP IMAGE_USER=$USWS_TEST_FTP_USER WORKSPACE="$tmp/$room" HOME="$tmp"
    printf '\n%s\n' "$USWS_TEST_FTP_PASSWORD" | bash -euo pipefail -c "$block" ) > "$tmp/$room.log" 2>&1 \
    || { cat "$tmp/$room.log"; echo "README steps failed for $room"; exit 1; }
  grep -q "本工作站 $room 的图像文件夹" "$tmp/$room.log" || { cat "$tmp/$room.log"; exit 1; }
  grep -q "图像服务器 .* 连接成功" "$tmp/$room.log" || { cat "$tmp/$room.log"; exit 1; }
  cfg="$tmp/$room/Configer.ini"
  for want in 'IsSingle=0' 'DBTYPE=PGSQL' '\[Column.patient_name\]' 'ShowTestSource=1' "Host=$USWS_TEST_FTP"; do
    grep -q "$want" "$cfg" || { echo "$room: Configer.ini lacks $want"; exit 1; }
  done
done
rows=$(psql -h "$pghost" -p "$pgport" -U postgres -Atc "select string_agg(volume_hostname || '=' || volume_imagepath, ' ' order by volume_hostname) from volume" "$db")
[ "$rows" = "ROOM1=$tmp/ROOM1/Image ROOM2=$tmp/ROOM2/Image" ] || { echo "volume rows: $rows"; exit 1; }

# A Configer.ini written by hand before the workspace existed keeps its values and gains
# every default.
mkdir -p "$tmp/hand"
printf '[ReportStyle]\r\nHospitalName=Test Hospital\r\n' > "$tmp/hand/Configer.ini"
printf '\n\n' | USWS_STATION=ROOM3 "$build/src/usws-cli" --workspace "$tmp/hand" join \
  --db-server "$USWS_TEST_PG" --database "$db" --db-user usws --image-server "$USWS_TEST_FTP" \
  --image-user "$USWS_TEST_FTP_USER" > "$tmp/hand.log" 2>&1 || { cat "$tmp/hand.log"; exit 1; }
grep -q 'HospitalName=Test Hospital' "$tmp/hand/Configer.ini"
grep -q '\[Column.patient_name\]' "$tmp/hand/Configer.ini"
grep -q 'IsSingle=0' "$tmp/hand/Configer.ini"
echo "README department steps: ok"
