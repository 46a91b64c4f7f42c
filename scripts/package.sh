#!/usr/bin/env bash
# Builds the Debian package of the workstation with CPack and prints its path:
#   scripts/package.sh [BUILD_DIR]   ->   BUILD_DIR/package/usws_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

dir=${1:-build}
install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" >&2
# Only what the package holds: the two programs and the generated pages.
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
CCACHE_BASEDIR="$PWD" cmake --build "$dir" -j "$(nproc)" --target usws usws-cli usws_docs >&2
out=$(cd "$dir" && pwd)/package
rm -f "$out"/usws_*.deb
(cd "$dir" && cpack -G DEB -B "$out" >&2)
ls "$out"/usws_*.deb
