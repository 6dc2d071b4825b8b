#!/usr/bin/env bash
# Builds the browser version into build-web/ (BUILD_DIR_WEB changes it) and writes its
# static site to build-web/site/: index.html, page.js, site_files.js, audio_worklet.js,
# loading.png, vornikel.js, vornikel.wasm, vornikel.data (zene.ogg and data/ packed for the
# program), files.json (their sizes and digests, which the page checks) and README.txt.
# Serve that folder from any static web server, e.g. `python3 -m http.server -d build-web/site`.
#
# Installs what it needs when missing (scripts/deps.sh web). The data files and the
# music come from the host build in build/ (BUILD_DIR), the same bytes as on the other
# platforms; it is configured here when missing and only those two targets are built.
# Extra arguments go to the web configure.
set -euo pipefail
cd "$(dirname "$0")/.."
host_dir=${BUILD_DIR:-build}
web_dir=${BUILD_DIR_WEB:-build-web}
jobs=${JOBS:-$(nproc)}

# Debian's emscripten 3.1.6: its node finds acorn (for the JS optimizer) only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

scripts/deps.sh web

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The host's data files and music.
if [ ! -f "$host_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$host_dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
cmake --build "$host_dir" -j"$jobs" --target data_files music

emcmake cmake -S . -B "$web_dir" -DCMAKE_BUILD_TYPE=Release \
  -DVORNIKEL_HOST_RUN_DIR="$(realpath "$host_dir")/run" "${launcher[@]}" "$@" >/dev/null
cmake --build "$web_dir" -j"$jobs" --target site
echo "build_web: site in $web_dir/site ($(du -sh "$web_dir/site" | cut -f1))"
