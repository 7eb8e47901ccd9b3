#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster on a free loopback port for the service tests and writes
# its address to STATE_DIR/url. Fails loudly when the server binaries are missing, so the
# PostgreSQL suite can never pass without running.
#
#   pg_start.sh STATE_DIR
set -euo pipefail
state="$1"
mkdir -p "$state"
rm -f "$state/url"
if [ -f "$state/cluster" ]; then
  bash "$(dirname "$0")/pg_stop.sh" "$state" || true
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin." >&2
  echo "Install the Debian package postgresql (bash scripts/setup.sh does)." >&2
  exit 1
fi

cluster=$(mktemp -d /tmp/tarvelo-pg-XXXXXX)
echo "$cluster" > "$state/cluster"
# initdb refuses to run as root, so as root the cluster belongs to the postgres user.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$cluster"
  as_owner=(runuser -u postgres --)
fi

port=$(node -e 'const s = require("net").createServer();
s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')

"${as_owner[@]}" "$bin/initdb" -D "$cluster/data" -U postgres --auth=trust -E UTF8 --no-locale \
  > "$cluster/initdb.log" 2>&1 || { cat "$cluster/initdb.log" >&2; exit 1; }
# The data are thrown away after the tests, so they need not survive a power cut; the benchmark
# sets TARVELO_PG_FSYNC=on to measure what a real deployment does.
"${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
  -o "-p $port -k $cluster -c listen_addresses=127.0.0.1 -c fsync=${TARVELO_PG_FSYNC:-off} -c max_connections=200" \
  start > /dev/null || { cat "$cluster/server.log" >&2; exit 1; }
"$bin/pg_isready" -h 127.0.0.1 -p "$port" -t 30 > /dev/null

echo "postgresql://postgres@127.0.0.1:$port/postgres" > "$state/url"
echo "PostgreSQL test cluster on 127.0.0.1:$port ($cluster)"
