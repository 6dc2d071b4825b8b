#!/usr/bin/env bash
# Builds the benchmarks of bench/ for WebAssembly into build-web/ (BUILD_DIR_WEB changes it):
# build-web/bench/<name>_bench.js, programs for node (`node build-web/bench/blob_bench.js`)
# that take Google Benchmark's usual options and read and write the real file system.
#
# Google Benchmark itself is built for wasm first, in a step of its own: Debian's source
# package (the same 1.7.1 as libbenchmark-dev, fetched with apt-get source through a
# private source list, the system's lists untouched) is compiled with emscripten and
# installed into build-web/google-benchmark/. Both steps are cached: a second run only
# rebuilds what changed. Extra arguments name the bench targets (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
host_dir=${BUILD_DIR:-build}
web_dir=${BUILD_DIR_WEB:-build-web}
jobs=${JOBS:-$(nproc)}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

gbench_version=1.7.1
gbench_dir=$(realpath -m "$web_dir/google-benchmark")
gbench_prefix=$gbench_dir/install

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The one change to its source: on emscripten it reports wall time as processor time; under
# node it reads the process's processor time instead (process.cpuUsage: every thread of
# node, so also its garbage collector and its wasm compiler threads), so that the CPU
# columns of both builds measure the same thing. In a browser it falls back to wall time.
stamp=$gbench_prefix/cpu-time-from-node
if [ ! -f "$stamp" ]; then
  mkdir -p "$gbench_dir/apt/lists/partial"
  tarball=$gbench_dir/benchmark_$gbench_version.orig.tar.gz
  if [ ! -f "$tarball" ]; then
    echo "deb-src $mirror bookworm main" >"$gbench_dir/apt/sources.list"
    apt_options=(-o "Dir::Etc::SourceList=$gbench_dir/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$gbench_dir/apt/lists" -o Debug::NoLocking=1)
    apt-get "${apt_options[@]}" update >/dev/null
    (cd "$gbench_dir" && apt-get "${apt_options[@]}" source --download-only "benchmark=$gbench_version-1" >/dev/null 2>&1) ||
      { echo "build_web_bench: could not fetch Debian's source of benchmark $gbench_version from $mirror" >&2; exit 1; }
  fi
  rm -rf "$gbench_dir/src" "$gbench_dir/build"
  mkdir -p "$gbench_dir/src"
  tar xzf "$tarball" -C "$gbench_dir/src" --strip-components=1
  wall='  return emscripten_get_now() \* 1e-3;'
  cpu='  return EM_ASM_DOUBLE({ if (typeof process == "object" \&\& process.cpuUsage) { var u = process.cpuUsage(); return (u.user + u.system) * 1e-6; } return performance.now() * 1e-3; }, 0);'
  grep -q "^$wall\$" "$gbench_dir/src/src/timers.cc" ||
    { echo "build_web_bench: Google Benchmark's timers.cc is not the expected 1.7.1" >&2; exit 1; }
  sed -i "s|^$wall\$|$cpu|" "$gbench_dir/src/src/timers.cc"
  # The library alone: its own tests need GoogleTest, and emscripten's warnings are no errors.
  emcmake cmake -S "$gbench_dir/src" -B "$gbench_dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gbench_prefix" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF \
    "${launcher[@]}" >/dev/null
  cmake --build "$gbench_dir/build" -j"$jobs"
  cmake --install "$gbench_dir/build" >/dev/null
  touch "$stamp"
fi

# The web build itself (scripts/build_web.sh configures it, with the host's data files);
# here it only learns where Google Benchmark is.
if [ ! -f "$web_dir/CMakeCache.txt" ]; then
  BUILD_DIR=$host_dir BUILD_DIR_WEB=$web_dir scripts/build_web.sh
fi
emcmake cmake -S . -B "$web_dir" -Dbenchmark_DIR="$gbench_prefix/lib/cmake/benchmark" >/dev/null
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(web_bench)
cmake --build "$web_dir" -j"$jobs" --target "${targets[@]}"
echo "build_web_bench: benchmarks in $web_dir/bench"
