#!/usr/bin/env bash
# Prepares a Debian 12 machine for Tarvelo Pro: Debian packages, the pinned npm packages, and the
# CMake build in build/. Safe to run again; it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

mapfile -t packages < <(grep -v -E '^\s*(#|$)' scripts/debian-packages.txt)
# Node.js comes from Debian unless the machine already has a node and npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm ci --no-audit --no-fund

cmake -S . -B build -DCMAKE_BUILD_TYPE="${TARVELO_BUILD_TYPE:-RelWithDebInfo}"
cmake --build build -j"$(nproc)"
