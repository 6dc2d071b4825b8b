#!/usr/bin/env bash
# Runs the same benchmarks natively (build/bench) and as wasm under node (build-web/bench)
# one after the other and prints one table: benchmark, native, wasm, wasm/native. The
# times are processor time per iteration on both sides (Google Benchmark's CPU column; the
# wasm build reads node's process time, see scripts/build_web_bench.sh), which a busy
# machine disturbs less than wall time. The machine's load average is printed before and
# after: read the figures with it.
#
#   scripts/bench_compare.sh [bench...]     default: blob scenes audio mesh solid
#
# MIN_TIME (seconds per benchmark, default 0.5) and FILTER (a Google Benchmark filter
# regex) go to both sides; NO_BUILD=1 runs what is built. BUILD_DIR and BUILD_DIR_WEB as
# for the other scripts. JSON of both runs is kept in build-web/bench/compare/.
set -euo pipefail
cd "$(dirname "$0")/.."
host_dir=${BUILD_DIR:-build}
web_dir=${BUILD_DIR_WEB:-build-web}
min_time=${MIN_TIME:-0.5}
filter=${FILTER:-.}
benches=("$@")
[ ${#benches[@]} -eq 0 ] && benches=(blob scenes audio mesh solid)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

targets=()
for b in "${benches[@]}"; do targets+=("${b}_bench"); done
if [ "${NO_BUILD:-0}" != 1 ]; then
  if [ ! -f "$host_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$host_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$host_dir" -j"${JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null
  scripts/build_web_bench.sh "${targets[@]}" >/dev/null
fi

out=$web_dir/bench/compare
mkdir -p "$out"
# The audio bench's sound files: made by the native run, decoded again by the wasm run.
export VORNIKEL_BENCH_AUDIO_DIR
VORNIKEL_BENCH_AUDIO_DIR=$(realpath "$out")/audio_files
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
options=(--benchmark_min_time="$min_time" --benchmark_filter="$filter" --benchmark_format=json)
for b in "${benches[@]}"; do
  for program in "$host_dir/bench/${b}_bench" "$web_dir/bench/${b}_bench.js"; do
    [ -f "$program" ] || { echo "bench_compare: $program is not built" >&2; exit 1; }
  done
  echo "bench_compare: $b native" >&2
  "$host_dir/bench/${b}_bench" "${options[@]}" >"$out/${b}_native.json"
  echo "bench_compare: $b wasm" >&2
  node "$web_dir/bench/${b}_bench.js" "${options[@]}" >"$out/${b}_wasm.json"
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$out" "$load_start" "$load_end" "$(nproc)" "${benches[@]}" <<'EOF'
import json, sys
out, load_start, load_end, cores, benches = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}

def times(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    return {r["name"]: r["cpu_time"] * scale[r["time_unit"]] for r in runs if r.get("run_type") == "iteration"}

def show(us):
    if us is None:
        return "-"
    return "%.3f ms" % (us / 1e3) if us >= 1000 else "%.3f us" % us

rows = []
for b in benches:
    native, wasm = times("%s/%s_native.json" % (out, b)), times("%s/%s_wasm.json" % (out, b))
    for name in list(native) + [n for n in wasm if n not in native]:
        n, w = native.get(name), wasm.get(name)
        ratio = "%.2f" % (w / n) if n and w else "-"
        # Template instances carry the decoder's functions in their names: the type is enough.
        short = name.split(",")[0] + ">" if "<" in name else name
        rows.append((b, short, show(n), show(w), ratio))
print("load average at start: %s, at end: %s (%s cores)" % (load_start, load_end, cores))
print("processor time per iteration")
head = ("bench", "benchmark", "native", "wasm", "wasm/native")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
for r in [head] + rows:
    print("  ".join(c.ljust(widths[i]) if i < 2 else c.rjust(widths[i]) for i, c in enumerate(r)))
EOF
