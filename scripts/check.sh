#!/usr/bin/env bash
# Formatting and lint: clang-format over the C++ sources, Prettier over our JavaScript, CSS and
# HTML, ESLint, one exporting module per name among the pages' modules, each page's list of the
# modules it preloads, and one version (the CMake project's) that package.json must repeat. With
# --fix, formats in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t cpp < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src service tools tests bench -name '*.cpp' -o -name '*.h')
prettier_paths=(web service/web tests bench scripts tools eslint.config.js)
if [ "${1:-}" = "--fix" ]; then
  [ ${#cpp[@]} -eq 0 ] || clang-format -i "${cpp[@]}"
  npx --no-install prettier --log-level warn --write "${prettier_paths[@]}"
  npx --no-install eslint --fix .
else
  [ ${#cpp[@]} -eq 0 ] || clang-format --dry-run -Werror "${cpp[@]}"
  npx --no-install prettier --log-level warn --check "${prettier_paths[@]}"
  npx --no-install eslint .
fi
node scripts/check-exports.js
if [ "${1:-}" = "--fix" ]; then node scripts/module-preloads.js --fix; else node scripts/module-preloads.js; fi

project_version=$(sed -n 's/^project(tarvelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(node -p "require('./package.json').version")
if [ "$project_version" != "$package_version" ]; then
  echo "package.json has version $package_version, the CMake project $project_version: make them the same" >&2
  exit 1
fi
echo "check passed"
