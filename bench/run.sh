#!/usr/bin/env bash
# Runs every benchmark against the build in build/ and writes the tables (markdown and JSON) to
# bench/results/. Not part of the tests: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p bench/results

build/bench/page-store-bench bench/results
for script in bench/*.bench.js; do
  [ -e "$script" ] || continue
  echo "== $script"
  node "$script"
done
echo "== bench/service.sh"
bash bench/service.sh build
