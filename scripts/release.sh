#!/usr/bin/env bash
# Builds the demo and writes its release archives into dist/:
#   vornikel-<version>-linux-x86_64.tar.gz   vornikel, zene.ogg, data/ and README.txt
#   vornikel-<version>-windows-x86_64.zip    vornikel.exe, zene.ogg, data/ and README.txt
#   vornikel-<version>-web.zip               the static site of scripts/build_web.sh
# Each unpacks into the one folder vornikel-<version>/. The version is the project
# version in CMakeLists.txt, read from the configured build.
#
#   scripts/release.sh                      all three archives
#   scripts/release.sh linux|windows|web    only those named
#
# Exits non-zero, saying what is missing, when an archive cannot be made; an archive it
# cannot make is never left behind from an earlier run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
dist_dir=${DIST_DIR:-dist}

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(linux windows web)
for target in "${targets[@]}"; do
  case $target in
    linux | windows | web) ;;
    *) echo "release: unknown archive '$target' (linux, windows or web)" >&2; exit 2 ;;
  esac
done

# The Linux build makes the version file, the data files and the music that both
# archives carry.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVORNIKEL_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target vornikel data_files music
version=$(cat "$build_dir/release/version")
folder=vornikel-$version
mkdir -p "$dist_dir"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The same bytes for the same files: entries sorted, owned by root, dated by the last commit.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

# Copies the run directory's music and data files into the staging folder.
stage_run_files() {
  local run_dir=$1
  mkdir -p "$stage/$folder"
  cp "$run_dir/zene.ogg" "$stage/$folder/"
  cp -r "$run_dir/data" "$stage/$folder/"
}

release_linux() {
  local archive=$dist_dir/$folder-linux-x86_64.tar.gz
  rm -rf "${stage:?}/$folder" "$archive"
  stage_run_files "$build_dir/run"
  # Stripped: the symbols only help a debugger, and the build keeps its own copy.
  strip --strip-all -o "$stage/$folder/vornikel" "$build_dir/run/vornikel"
  cp "$build_dir/release/README.txt" "$stage/$folder/"
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    -cf - "$folder" | gzip -n -9 >"$archive.part"
  mv "$archive.part" "$archive"
  echo "release: $archive ($(stat -c %s "$archive") bytes)"
}

# Zips the staged folder into $1 with fixed times and a sorted file order, so the same
# files always give the same archive bytes.
zip_stage() {
  local archive=$1 archive_path
  find "$stage/$folder" -exec touch -d "@$stamp" {} +
  archive_path=$(realpath -m "$archive")
  (cd "$stage" && find "$folder" | LC_ALL=C sort | zip -X -9 -q "$archive_path.part" -@)
  mv "$archive.part" "$archive"
  echo "release: $archive ($(stat -c %s "$archive") bytes)"
}

release_windows() {
  local archive=$dist_dir/$folder-windows-x86_64.zip
  rm -rf "${stage:?}/$folder" "$archive"
  if [ ! -x scripts/build_windows.sh ]; then
    echo "release: the Windows build is missing (no scripts/build_windows.sh); $archive not written" >&2
    exit 1
  fi
  scripts/build_windows.sh
  local run_dir=${BUILD_DIR_WINDOWS:-build-windows}/run
  stage_run_files "$run_dir"
  # Stripped like the Linux program; the text gets Windows line ends for Notepad.
  x86_64-w64-mingw32-strip --strip-all -o "$stage/$folder/vornikel.exe" "$run_dir/vornikel.exe"
  sed 's/$/\r/' "$build_dir/release/README-windows.txt" >"$stage/$folder/README.txt"
  zip_stage "$archive"
}

release_web() {
  local archive=$dist_dir/$folder-web.zip
  rm -rf "${stage:?}/$folder" "$archive"
  scripts/build_web.sh
  mkdir -p "$stage/$folder"
  cp -r "${BUILD_DIR_WEB:-build-web}/site/." "$stage/$folder/"
  zip_stage "$archive"
}

# Linux first: it is made even when the Windows build is missing.
for target in linux windows web; do
  [[ " ${targets[*]} " == *" $target "* ]] && "release_$target"
done
exit 0
