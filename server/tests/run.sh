#!/usr/bin/env bash
# Runs the HTTP suite against the real binary: on SQLite, then on PostgreSQL in
# a throw-away cluster made under a temporary directory and removed afterwards.
# Outside CI the PostgreSQL leg is skipped when PostgreSQL is not installed.
set -uo pipefail
binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# One file per endpoint group under endpoints/, on the standard unittest runner.
# QUELVO_STORES: three PostgreSQL addresses, or empty for SQLite.
suite() {
  echo "$1"
  QUELVO_SERVER="$binary" QUELVO_STORES="$2" "$py" -m unittest discover -s "$here/endpoints" -t "$here/endpoints" -v
}

status=0
suite "HTTP suite on SQLite" "" || status=1
# Slow and idle clients, and memory with 100 devices: bounded in count and time.
echo "load test on SQLite"
QUELVO_SERVER="$binary" "$py" -m unittest discover -s "$here/load" -t "$here/load" -v || status=1

pgbin=""
for d in /usr/lib/postgresql/*/bin; do [ -x "$d/pg_ctl" ] && pgbin="$d"; done
if [ -z "$pgbin" ]; then
  if [ "${CI:-false}" != "false" ]; then
    echo "PostgreSQL is not installed, and CI requires the PostgreSQL leg" >&2
    exit 1
  fi
  echo "PostgreSQL leg skipped: PostgreSQL is not installed (apt-get install postgresql)"
  exit $status
fi

tmp="$(mktemp -d /tmp/quelvo-pg.XXXXXX)"
chmod 755 "$tmp"
port=$(( 20000 + RANDOM % 20000 ))
# initdb refuses to run as root; the cluster then belongs to the postgres user.
as=()
if [ "$(id -u)" = 0 ]; then
  as=(runuser -u postgres --)
  chown postgres "$tmp"
fi
cleanup() {
  "${as[@]}" "$pgbin/pg_ctl" -D "$tmp/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"${as[@]}" "$pgbin/initdb" -D "$tmp/data" -U postgres -A trust --no-sync -E UTF8 >"$tmp/initdb.log" 2>&1 \
  || { cat "$tmp/initdb.log"; exit 1; }
"${as[@]}" "$pgbin/pg_ctl" -D "$tmp/data" -l "$tmp/pg.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$tmp -c fsync=off -c max_connections=200" \
  start >/dev/null || { cat "$tmp/pg.log"; exit 1; }
for db in quelvo_a quelvo_b quelvo_c; do
  "${as[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$port" -U postgres "$db" || exit 1
done
url="postgresql://postgres@127.0.0.1:$port"
suite "HTTP suite on PostgreSQL" "$url/quelvo_a $url/quelvo_b $url/quelvo_c" || status=1
exit $status
