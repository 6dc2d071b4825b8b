#!/usr/bin/env bash
# Fuzzes the readers of the show's files with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer: PNG pictures (png_fuzz), the model file (vtx_fuzz), the
# WAV flicker sound (wav_fuzz) and the Ogg Vorbis music (ogg_fuzz).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    # default: 600 seconds each, all four targets
#
# Builds only the needed libraries and the fuzz programs with clang into build-fuzz/.
# Each target's corpus lives in build-fuzz/corpus/<target> and grows from run to run;
# it starts from the data files of the Release build (run scripts/build.sh first), a
# two-beat excerpt of the music rendered by our synthesizer, and the hand-made inputs
# in fuzz/seeds/<target> (small damaged files and every input that once failed). Every
# seed is replayed before fuzzing starts, so a fault that comes back fails at once.
# FUZZ_CMAKE_ARGS adds configure options (-DVORNIKEL_STB_DECODERS=ON fuzzes the stb
# decoders). Targets run one after the other, niced. A failing input is saved as
# build-fuzz/artifacts/<target>-crash-... and the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png vtx wav ogg)
release_dir=${BUILD_DIR:-build}
fuzz_dir=${FUZZ_BUILD_DIR:-build-fuzz}
for needed in "$release_dir/run/data/ufo.vtx" "$release_dir/tools/synth/synth_render"; do
  if [ ! -e "$needed" ]; then
    echo "fuzz: $needed is missing; run scripts/build.sh first" >&2
    exit 1
  fi
done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 -g without NDEBUG: asserts stay on and reports have line numbers.
CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -DVORNIKEL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" "${launcher[@]}" ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$fuzz_dir" -j"$(nproc)" --target $(printf '%s_fuzz ' "${targets[@]}")

corpus="$fuzz_dir/corpus"
mkdir -p "$corpus"/{png,vtx,wav,ogg} "$fuzz_dir/artifacts"
cp -n "$release_dir"/run/data/*.png "$corpus/png/"
cp -n "$release_dir/run/data/ufo.vtx" "$corpus/vtx/"
cp -n "$release_dir/run/data/neon.wav" "$corpus/wav/"
if [ ! -f "$corpus/ogg/zene_2_beats.ogg" ]; then
  "$release_dir/tools/synth/synth_render" "$corpus/ogg/zene_2_beats.ogg" --beats 2 >/dev/null
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan_suppressions.txt}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || echo /usr/lib/llvm-14/bin/llvm-symbolizer)
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

failed=()
for target in "${targets[@]}"; do
  log="$fuzz_dir/${target}_fuzz.log"
  echo "fuzz: ${target}_fuzz for ${seconds} s"
  if nice "$fuzz_dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$fuzz_dir/artifacts/${target}-" \
      "$corpus/$target" "fuzz/seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: ${target}_fuzz clean: ${runs:-?} inputs run, corpus $(ls "$corpus/$target" | wc -l) files"
  else
    failed+=("$target")
    echo "fuzz: ${target}_fuzz FAILED (log $log):" >&2
    grep -E 'ERROR|SUMMARY|broken promise|runtime error|Test unit written' "$log" | head -20 >&2 || tail -30 "$log" >&2
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}" >&2; exit 1; }
