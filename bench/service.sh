#!/usr/bin/env bash
# Runs the service benchmarks on SQLite and on a throwaway PostgreSQL cluster (fsync on, like a
# real deployment), including the peak memory of the service under 16 of the largest syncs at
# once. Build first; the build folder defaults to build/. The tables also go to
# bench/results/service-sqlite.md and service-postgresql.md (and .json).
#
#   bash bench/service.sh [BUILD_DIR] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
bin="$build/service/tarvelo-service-bench"
[ -x "$bin" ] || { echo "build first: $bin is missing" >&2; exit 1; }

state=$(mktemp -d)
trap 'bash service/tests/pg_stop.sh "$state"; rm -rf "$state"' EXIT

"$bin" --backend sqlite "$@"
TARVELO_PG_FSYNC=on bash service/tests/pg_start.sh "$state" > /dev/null
"$bin" --backend postgresql --pg "$(cat "$state/url")" "$@"
