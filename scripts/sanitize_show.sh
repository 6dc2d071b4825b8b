#!/usr/bin/env bash
# Plays the whole show in capture mode with AddressSanitizer and UndefinedBehaviorSanitizer:
# builds only the demo and the end-to-end test program with -DVORNIKEL_SANITIZE=ON, lends
# them the data files and music of the Release build (run scripts/build.sh first), and
# runs the whole-show test, which fails on any sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
release_dir=${BUILD_DIR:-build}
sanitize_dir=${SANITIZE_BUILD_DIR:-build-sanitize}
if [ ! -f "$release_dir/run/zene.ogg" ]; then
  echo "sanitize_show: $release_dir/run/zene.ogg is missing; run scripts/build.sh first" >&2
  exit 1
fi
cmake -S . -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=Release -DVORNIKEL_SANITIZE=ON \
  -DVORNIKEL_BENCH=OFF >/dev/null
cmake --build "$sanitize_dir" -j"$(nproc)" --target vornikel e2e_tests
mkdir -p "$sanitize_dir/run/data"
for file in "$release_dir"/run/data/*; do
  ln -sf "$(realpath "$file")" "$sanitize_dir/run/data/"
done
ln -sf "$(realpath "$release_dir/run/zene.ogg")" "$sanitize_dir/run/zene.ogg"
repo=$PWD
cd "$sanitize_dir"
exec "$repo/scripts/with_display.sh" ctest --output-on-failure --timeout 1800 -R '^WholeShow\.'

