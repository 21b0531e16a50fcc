#!/usr/bin/env bash
# Builds everything, starts the local sync server on SQLite, then opens the
# desktop app; without a display it serves the web app and prints its address.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

make --no-print-directory ui
[ -f server/server.mk ] && make --no-print-directory server
[ -f shell/shell.mk ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && make --no-print-directory shell

data="${QUELVO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quelvo-note-server}"
mkdir -p "$data"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

server_bin="$root/build/server/quelvo-server"
if [ -x "$server_bin" ]; then
  # First start: a master key is made and kept in $data/sync-token.txt.
  "$server_bin" --listen 127.0.0.1:8787 --data "$data" --create-token true &
  pids+=($!)
  echo "Sync server: http://127.0.0.1:8787 (data in $data)"
fi

shell_bin="$root/build/shell/quelvo-note"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$shell_bin" ]; then
  "$shell_bin"
else
  port="${QUELVO_WEB_PORT:-5173}"
  echo "Web app: http://127.0.0.1:$port/"
  (cd "$root/ui" && node node_modules/vite/bin/vite.js preview --host 127.0.0.1 --port "$port" --strictPort --bypass-lock)
fi
