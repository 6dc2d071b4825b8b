#!/usr/bin/env bash
# The fixed-function layer's pattern table: builds tests/web/gl_patterns.cpp for the
# desktop (SDL2 + OpenGL) and for the browser (em++ with the layer), draws it with Mesa
# (under Xvfb when there is no display) and in headless Chromium, and compares the two
# pixel by pixel (tests/web/gl_patterns_compare.py). Prints one line per pattern; exits
# non-zero when any pattern fails or a step cannot run.
# The web side then loses its WebGL context, draws the table while it is lost, and
# draws it once more after the browser gives the context back and the layer has rebuilt
# it: that table is held to the desktop's too.
#
# usage: tests/web/run_gl_patterns.sh [BUILD_DIR]     (default: build-web/gl_patterns)
# Needs em++ (emscripten), g++, SDL2 and GL headers, chromium, and a display (scripts/with_display.sh makes one) without a
# display; the web build script installs them. Pictures of failing patterns (desktop |
# web | difference x8) go to BUILD_DIR/diff/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build-web/gl_patterns}
mkdir -p "$out/site"
out=$(cd "$out" && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

need() {
    command -v "$1" >/dev/null 2>&1 || { echo "run_gl_patterns: '$1' not found ($2)" >&2; exit 1; }
}
need g++ "the desktop side is built with g++"
need pkg-config "it finds SDL2"
need em++ "Debian's emscripten package"
need "${CHROMIUM:-chromium}" "Debian's chromium package"
pkg-config --exists sdl2 || { echo "run_gl_patterns: SDL2 development files not found (libsdl2-dev)" >&2; exit 1; }

flags=(-std=c++17 -O2 -Wall -Wextra -ffp-contract=off -I"$root/src")
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(ccache)

echo "run_gl_patterns: building the desktop side"
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
"${launcher[@]}" g++ "${flags[@]}" "$root/tests/web/gl_patterns.cpp" $(pkg-config --cflags --libs sdl2) -lGL \
    -o "$out/gl_patterns_native"
echo "run_gl_patterns: building the web side"
em++ "${flags[@]}" "$root/tests/web/gl_patterns.cpp" "$root"/src/platform/web/gl_*.cpp \
    --js-library "$root/src/platform/web/library_gl_context.js" -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -o "$out/site/gl_patterns.js"
cp "$root/tests/web/gl_patterns.html" "$out/site/"

echo "run_gl_patterns: drawing with the desktop GL"
rm -f "$out/native.json"
"$(dirname "$0")/../../scripts/with_display.sh" "$out/gl_patterns_native" "$out/native.json"

echo "run_gl_patterns: drawing in headless Chromium and comparing"
python3 "$root/tests/web/gl_patterns_compare.py" "$out/native.json" "$out/site" --dump-dir "$out/diff"
