#!/usr/bin/env bash
# Installs the Debian packages the demo, its tools and its tests need (only the missing ones).
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libpng-dev zlib1g-dev libogg-dev libvorbis-dev libstb-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  sox libsox-fmt-base ffmpeg
  clang libclang-rt-14-dev llvm-14
  debootstrap zip unzip
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
