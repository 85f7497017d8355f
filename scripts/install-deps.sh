#!/usr/bin/env bash
# Installs the Debian packages tavlo needs to build, test and run; does nothing when all are there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config libzip-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev fonts-ipafont-gothic
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  python3 python3-ezdxf python3-matplotlib python3-html5lib fonts-ipafont-mincho librecad poppler-utils
  chromium chromium-driver python3-selenium
  xvfb xauth imagemagick xdotool desktop-file-utils
)
if [ "${1:-}" = "--build-only" ]; then
  packages=(g++ cmake ninja-build pkg-config libzip-dev libgtest-dev libgmock-dev googletest qt6-base-dev qt6-base-dev-tools libqt6svg6
            libgl-dev fonts-ipafont-gothic)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
