#!/usr/bin/env bash
# Makes the Debian packages from a release build (build-deb/) with settings for a test, then checks
# them: unpacked files, control data and dependencies, lintian, the desktop entry, the installed
# host under Xvfb and the service from its installed unit (tests/package/deb.test.js). It builds
# a second, release configuration of the host and the service, so it is not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-debs.sh --build-dir build-deb --service-url https://service.invalid \
  --maintainer "Tarvelo Pro test build <packages@tarvelo.invalid>"
TARVELO_SOURCE_DIR="$PWD" TARVELO_DEB_DIR="$PWD/build-deb/packages" \
  node --test --test-concurrency=1 tests/package/deb.test.js
