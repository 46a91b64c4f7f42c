#!/usr/bin/env bash
# Installs what is missing, builds, prepares ./workspace and starts the workstation.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}"
build_tree build

WORKSPACE=${USWS_WORKSPACE:-./workspace}
if [ ! -f "$WORKSPACE/Configer.ini" ]; then
  ./build/src/usws-cli --workspace "$WORKSPACE" init-db --demo
else
  ./build/src/usws-cli --workspace "$WORKSPACE" init-db
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
No display found. Run the workstation in a virtual display instead:
  sudo apt-get install -y xvfb xauth && xvfb-run -a -s '-screen 0 1920x1080x24' ./run.sh
MSG
  exit 1
fi
exec ./build/src/usws --workspace "$WORKSPACE"
