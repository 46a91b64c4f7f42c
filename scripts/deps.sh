# Debian packages of the workstation, and a function that installs the missing ones.
# Sourced by run.sh and test.sh.

BUILD_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  qt6-multimedia-dev libsodium-dev libsqlite3-dev libcurl4-openssl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-noto-cjk qt6-translations-l10n libtiff-dev libdcmtk-dev help2man libxlsxwriter-dev
  libcups2-dev
)
# What scripts/package.sh and its checks need.
PACKAGE_PACKAGES=(
  dpkg-dev desktop-file-utils appstream lintian
)
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev postgresql python3 python3-pyftpdlib
  cups poppler-utils libtiff-tools libreoffice-writer-nogui libreoffice-calc-nogui
  dcmtk orthanc curl dicom3tools python3-pydicom
  "${PACKAGE_PACKAGES[@]}"
)

# install_missing PACKAGE... : apt-get install of what dpkg does not list as installed.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_tree DIR [CMAKE OPTION...] : configures (once) and builds the Release tree.
build_tree() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  fi
  # Paths under the clone are hashed relative to the build folder, so a second tree (the
  # headless one) or another clone reuses ccache's objects.
  CCACHE_BASEDIR="$PWD" cmake --build "$dir" -j "$(nproc)"
}
