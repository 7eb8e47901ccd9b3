#!/usr/bin/env bash
# Makes the Debian packages from a release build with settings for a test, in build-deb-test/ (so
# they never replace a real release's packages in build-deb/), then checks them with
# tests/package/deb.test.js: unpacked files, control data and dependencies, lintian, the desktop
# entry, the installed host under Xvfb and the service from its installed unit. The release build
# is a second configuration of the host and the service, so this is not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-debs.sh --build-dir build-deb-test --service-url https://service.invalid \
  --maintainer "Tarvelo Pro test build <packages@tarvelo.invalid>"
TARVELO_SOURCE_DIR="$PWD" TARVELO_DEB_DIR="$PWD/build-deb-test/packages" \
  node --test --test-concurrency=1 tests/package/deb.test.js
