#!/usr/bin/env bash
# Formatting of the C++ sources and lint of the JavaScript. With --fix, formats in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src service tools tests bench -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = "--fix" ]; then
  [ ${#cpp[@]} -eq 0 ] || clang-format -i "${cpp[@]}"
  npx --no-install eslint --fix .
else
  [ ${#cpp[@]} -eq 0 ] || clang-format --dry-run -Werror "${cpp[@]}"
  npx --no-install eslint .
fi
echo "check passed"
