#!/usr/bin/env bash
# Sync server benchmark: 100 simulated devices (two per profile, 1,000 notes per
# profile) syncing once a second for 30 s, then /sync driven as fast as the
# server answers. Its baseline is the same storage work (the statements one
# sync issues) done directly on the same store by as many threads as the server
# has workers, without HTTP or JSON, measured in the same run. The default store
# setting (SQLite, flushed to disk at every commit) is measured in full; the
# throughput is measured again with SQLITE_SYNC=normal, and with the history
# of note texts on against off (VERSIONS=false). Writes TSV rows.
set -euo pipefail
build="$1"
out="$2"
mkdir -p "$(dirname "$out")"
tmp="$(mktemp -d /tmp/quelvo-bench.XXXXXX)"
pid=""
pgctl=()
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if ((${#pgctl[@]})); then "${pgctl[@]}" -D "$tmp/pg" -m immediate stop >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

start() {  # start DATADIR [VAR=value...]
  local data="$1"
  shift
  port=$(( 20000 + RANDOM % 20000 ))
  env GOOGLE_CLIENT_ID=bench.apps.example GOOGLE_KEYS="$tmp/jwks.json" OPEN_SIGNUP=true "$@" \
    "$build/quelvo-server" --listen "127.0.0.1:$port" --data "$data" 2>>"$tmp/server.log" &
  pid=$!
}
stop() { kill "$pid"; wait "$pid" || true; pid=""; }

threads=16  # the server's default worker count
row() {  # row NAME SYNC DIRECT
  printf '%s\t%s\t%s\treq/s\n' "$1" "$2" "$3" >>"$out"
  echo "$1: $2 vs $3 req/s" >&2
}
"$build/quelvo-loadgen" keys "$tmp"
start "$tmp/full"
sync_full=$("$build/quelvo-loadgen" run "$port" "$tmp" "$pid" "$out")
stop
direct_full=$("$build/quelvo-loadgen" direct "$tmp/full/quelvo.db" "$tmp/direct.tsv" full "$threads" 8)
row "server /sync throughput vs the same storage work done directly" "$sync_full" "$direct_full"
start "$tmp/normal" SQLITE_SYNC=normal
sync_normal=$("$build/quelvo-loadgen" quick "$port" "$tmp" "$pid" "$out" "SQLITE_SYNC=normal")
stop
direct_normal=$("$build/quelvo-loadgen" direct "$tmp/normal/quelvo.db" "$tmp/direct.tsv" normal "$threads" 8)
row "server /sync throughput vs direct storage work, SQLITE_SYNC=normal" "$sync_normal" "$direct_normal"

# What keeping earlier texts costs: every synced edit replaces a text, so with
# history on each /sync also writes a version. Both runs start from a fresh
# store seeded the same way.
start "$tmp/versions-on"
versions_on=$("$build/quelvo-loadgen" quick "$port" "$tmp" "$pid" "$out" "history on")
stop
start "$tmp/versions-off" VERSIONS=false
versions_off=$("$build/quelvo-loadgen" quick "$port" "$tmp" "$pid" "$out" "history off")
stop
row "server /sync throughput with note history kept vs without" "$versions_on" "$versions_off"

# The same large upload on PostgreSQL, in a throw-away cluster, when installed.
pgbin=""
for d in /usr/lib/postgresql/*/bin; do [ -x "$d/pg_ctl" ] && pgbin="$d"; done
if [ -n "$pgbin" ]; then
  as=()
  chmod 755 "$tmp"
  if [ "$(id -u)" = 0 ]; then as=(runuser -u postgres --); chown postgres "$tmp"; fi
  pgport=$(( 20000 + RANDOM % 20000 ))
  "${as[@]}" "$pgbin/initdb" -D "$tmp/pg" -U postgres -A trust -E UTF8 >"$tmp/initdb.log" 2>&1
  pgctl=("${as[@]}" "$pgbin/pg_ctl")
  "${pgctl[@]}" -D "$tmp/pg" -l "$tmp/pg.log" -w \
    -o "-c listen_addresses=127.0.0.1 -c port=$pgport -c unix_socket_directories=$tmp" start >/dev/null
  "${as[@]}" "$pgbin/createdb" -h 127.0.0.1 -p "$pgport" -U postgres quelvo_bench
  start "$tmp/pgdata" STORE="postgresql://postgres@127.0.0.1:$pgport/quelvo_bench"
  "$build/quelvo-loadgen" batch "$port" "$tmp" "$out" PostgreSQL
  stop
else
  echo "PostgreSQL not installed: its 50,000-note upload is not measured" >&2
fi
