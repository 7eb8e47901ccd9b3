#!/usr/bin/env bash
# Builds the Debian packages tarvelo and tarvelo-service from a release configuration in its own
# build folder (build-deb/ unless --build-dir says otherwise):
#
#   bash scripts/build-debs.sh --service-url https://SERVICE --maintainer "NAME <ADDRESS>" [CMAKE-OPTIONS]
#
# A release has the WebKit inspector left out (it is on only in builds without NDEBUG) and talks
# to the maker's service over https. Further -D options go to CMake as they are, e.g. the support
# contact (-DTARVELO_SUPPORT_EMAIL=...). The packages land in BUILD-DIR/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n 's/^#   //p' "$0" >&2
  exit 2
}

service_url=""
maintainer=""
build_dir="build-deb"
cmake_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --service-url) service_url="${2:-}"; shift 2 || usage ;;
    --maintainer) maintainer="${2:-}"; shift 2 || usage ;;
    --build-dir) build_dir="${2:-}"; shift 2 || usage ;;
    -D*) cmake_options+=("$1"); shift ;;
    *) echo "build-debs.sh: unknown argument $1" >&2; usage ;;
  esac
done
if [[ ! "$service_url" =~ ^https://[^/\ ]+ ]]; then
  echo "build-debs.sh: --service-url needs the https address of the maker's service" >&2
  usage
fi
if [[ ! "$maintainer" =~ ^[^\<\>]+\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]]; then
  echo "build-debs.sh: --maintainer needs \"Name <address>\", the packages' contact" >&2
  usage
fi

# Every run starts from a fresh cache, so no setting of an earlier run slips into this one (the
# compiled objects stay and are reused). The release settings come last, so none is overridden.
rm -f "$build_dir/CMakeCache.txt"
cmake -S . -B "$build_dir" "${cmake_options[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTARVELO_RELEASE=ON -DTARVELO_SERVICE_URL="$service_url" -DTARVELO_PACKAGE_MAINTAINER="$maintainer" \
  >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target tarvelo tarvelo-service tarvelo-package-files
rm -f "$build_dir"/packages/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)

for deb in "$build_dir"/packages/*.deb; do
  printf '%s  %s bytes, installed %s KiB\n' "$deb" "$(stat -c %s "$deb")" \
    "$(dpkg-deb --field "$deb" Installed-Size)"
done
