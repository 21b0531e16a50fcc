#!/usr/bin/env bash
# Sync server benchmark: 100 simulated devices (two per profile, 1,000 notes per
# profile) syncing once a second for 30 s, then both /sync and the static
# /version handler of the same server driven as fast as it answers. The default
# store setting (SQLite, flushed to disk at every commit) is measured in full;
# the throughput is measured again with SQLITE_SYNC=normal. Writes TSV rows.
set -euo pipefail
build="$1"
out="$2"
mkdir -p "$(dirname "$out")"
tmp="$(mktemp -d /tmp/quelvo-bench.XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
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

"$build/quelvo-loadgen" keys "$tmp"
start "$tmp/full"
"$build/quelvo-loadgen" run "$port" "$tmp" "$pid" "$out"
stop
start "$tmp/normal" SQLITE_SYNC=normal
"$build/quelvo-loadgen" quick "$port" "$tmp" "$pid" "$out" "SQLITE_SYNC=normal"
stop
