#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 into build-windows/ (BUILD_DIR_WINDOWS
# changes it): run/vornikel.exe (with its icon, version information and manifest) with
# zene.ogg and data/ beside it, and the Windows unit tests as .exe files. The data
# generator (which also makes the icon) and the synthesizer run on this machine: they
# come from the host build in build/ (BUILD_DIR), which is configured here when missing
# and of which only those two tools are built. Extra arguments go to the cross configure.
set -euo pipefail
cd "$(dirname "$0")/.."
host_dir=${BUILD_DIR:-build}
windows_dir=${BUILD_DIR_WINDOWS:-build-windows}
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The host's data files and music, the same bytes for both platforms.
if [ ! -f "$host_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$host_dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
cmake --build "$host_dir" -j"$jobs" --target data_files music windows_icon

cmake -S . -B "$windows_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64-x86_64.cmake" \
  -DVORNIKEL_HOST_RUN_DIR="$(realpath "$host_dir")/run" \
  -DVORNIKEL_ICON="$(realpath "$host_dir")/release/vornikel.ico" "${launcher[@]}" "$@" >/dev/null
cmake --build "$windows_dir" -j"$jobs"
