#!/usr/bin/env bash
# Configures and builds the demo, its data files and music, and (unless configured off with
# -DVORNIKEL_TESTS=OFF -DVORNIKEL_BENCH=OFF) its tests and benchmarks (Release) into build/.
# Arguments go to CMake's configure step; BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
