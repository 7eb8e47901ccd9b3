#!/usr/bin/env bash
# Stops the throwaway cluster of pg_start.sh and deletes it.
#
#   pg_stop.sh STATE_DIR
set -euo pipefail
state="$1"
[ -f "$state/cluster" ] || exit 0
cluster=$(cat "$state/cluster")
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u postgres --); fi
if [ -n "$bin" ] && [ -f "$cluster/data/postmaster.pid" ]; then
  "${as_owner[@]}" "$bin/pg_ctl" -D "$cluster/data" -m fast -w stop > /dev/null || true
fi
case "$cluster" in
  /tmp/tarvelo-pg-*) rm -rf "$cluster" ;;
esac
rm -f "$state/cluster" "$state/url"
