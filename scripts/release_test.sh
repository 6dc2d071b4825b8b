#!/usr/bin/env bash
# Checks the release archives that scripts/release.sh wrote into dist/, as a user gets them:
# each must unpack into its one folder in an empty temporary directory, hold the build's
# files, and play a short capture from there that gives the same frames and sound as the
# build's own run directory.
# The Windows archive is played under Wine, against the Windows build's own capture; its
# program may import only DLLs that come with Windows.
# The web archive must hold exactly the site the web stage tests, and play from its
# unpacked folder in headless Chromium (Play, the beat clock, Escape).
# The Linux archive is also checked against the packages its README.txt names: the program
# has no RPATH or RUNPATH, and every shared library it loads belongs to one of those
# packages or to their dependencies.
#
#   scripts/release_test.sh                     every archive
#   scripts/release_test.sh linux|windows|web   only those named
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with_display.sh "$0" "$@"
fi
build_dir=${BUILD_DIR:-build}
windows_dir=${BUILD_DIR_WINDOWS:-build-windows}
web_dir=${BUILD_DIR_WEB:-build-web}
dist_dir=${DIST_DIR:-dist}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(linux windows web)

version=$(cat "$build_dir/release/version")
folder=vornikel-$version
work=$(mktemp -d)
# shellcheck source=scripts/wine_prefix.sh
source scripts/wine_prefix.sh
trap 'stop_wine; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A few beats across the picture tiles and the saucer: every data file is loaded at
# start-up, and these scenes draw the picture and the model file.
capture_args=(--no-dialogs --fps 10 --size 160x90 --from 142 --to 146 --capture)

# The build's own capture of those beats, from its run directory.
(cd "$build_dir/run" && ./vornikel "${capture_args[@]}" "$work/reference" >"$work/reference.log" 2>&1) ||
  { cat "$work/reference.log" >&2; echo "FAIL: the build's own capture failed" >&2; exit 1; }

# Unpacks `archive` into the fresh empty directory `into`. The archive must
# hold nothing outside its one folder.
unpack() {
  local archive=$1 into=$2
  mkdir "$into"
  case $archive in
    *.tar.gz) tar -C "$into" -xzf "$archive" ;;
    *.zip) unzip -q "$archive" -d "$into" ;;
  esac
  local top
  top=$(ls -A "$into")
  [ "$top" = "$folder" ] || fail "$archive unpacks into '$(echo $top)' instead of the one folder $folder/"
}

# The folder holds exactly `names` at its top, and the build's music and data files.
check_contents() {
  local dir=$1 run_dir=$2
  shift 2
  local expected actual
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  actual=$(ls -A "$dir" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || fail "$dir holds '$(echo $actual)', expected '$(echo $expected)'"
  cmp -s "$dir/zene.ogg" "$run_dir/zene.ogg" || fail "$dir/zene.ogg differs from the build's"
  diff -r -q "$dir/data" "$run_dir/data" >&2 || fail "$dir/data differs from the build's data/"
}

# The capture in `out` has the reference's frames and audio, byte for byte.
check_capture() {
  local out=$1 what=$2 reference=${3:-$work/reference}
  if ! diff -r -q "$reference" "$out" >&2; then
    fail "$what: the capture differs from the build's capture of the same beats"
  fi
}

test_linux() {
  local archive=$dist_dir/$folder-linux-x86_64.tar.gz
  [ -f "$archive" ] || { fail "$archive is missing; run scripts/release.sh linux"; return; }
  local root=$work/linux
  unpack "$archive" "$root"
  local dir=$root/$folder
  [ -d "$dir" ] || return
  check_contents "$dir" "$build_dir/run" README.txt data vornikel zene.ogg
  [ -x "$dir/vornikel" ] || fail "$dir/vornikel is not executable"

  # Loaded libraries: only through the system's search path, never from a build folder.
  if readelf -d "$dir/vornikel" | grep -E '\((RPATH|RUNPATH)\)' >&2; then
    fail "the program carries an RPATH/RUNPATH"
  fi

  # The packages the README.txt tells the user to install, and everything they depend on.
  local packages
  packages=$(sed -n 's/.*apt-get install //p' "$dir/README.txt")
  [ -n "$packages" ] || fail "README.txt names no packages (no 'apt-get install' line)"
  # shellcheck disable=SC2086
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $packages | grep -v '^ ' | sort -u >"$work/allowed"
  # Their files as installed here, with /usr taken off (merged /usr: a library may be
  # registered under /lib or under /usr/lib).
  # shellcheck disable=SC2046
  dpkg -L $(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $(cat "$work/allowed") 2>/dev/null |
    awk '$2 == "installed" { print $1 }') 2>/dev/null | sed 's|^/usr/|/|' | sort -u >"$work/allowed_files"
  local lib path owner found
  while read -r lib path; do
    if [ "$path" = "not found" ]; then
      fail "$lib: not found on this system"
      continue
    fi
    found=""
    for candidate in "$path" "$(realpath "$path")"; do
      grep -qxF "${candidate#/usr}" "$work/allowed_files" && found=yes
    done
    if [ -z "$found" ]; then
      owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | cut -d: -f1 | head -n1 || true)
      fail "$lib ($path) belongs to '${owner:-no package}', which the packages named in README.txt do not bring"
    fi
  done < <(ldd "$dir/vornikel" | awk '$2 == "=>" { print $1, ($3 == "not" ? "not found" : $3) }')
  found=$(ldd "$dir/vornikel" | grep -c '=>')
  echo "linux: $found libraries, all from: $packages"

  # Started in its folder, and started from elsewhere (it finds its files beside itself).
  if (cd "$dir" && ./vornikel "${capture_args[@]}" "$work/linux-inside" >"$work/linux-inside.log" 2>&1); then
    check_capture "$work/linux-inside" "linux, started in its folder"
  else
    cat "$work/linux-inside.log" >&2
    fail "linux: the capture in the unpacked folder failed"
  fi
  if (cd "$root" && "$folder/vornikel" "${capture_args[@]}" "$work/linux-outside" >"$work/linux-outside.log" 2>&1); then
    check_capture "$work/linux-outside" "linux, started from the folder above"
  else
    cat "$work/linux-outside.log" >&2
    fail "linux: the capture started from outside the unpacked folder failed"
  fi
}

test_windows() {
  local archive=$dist_dir/$folder-windows-x86_64.zip
  [ -f "$archive" ] || { fail "$archive is missing; run scripts/release.sh windows"; return; }
  local root=$work/windows
  unpack "$archive" "$root"
  local dir=$root/$folder
  [ -d "$dir" ] || return
  check_contents "$dir" "$windows_dir/run" README.txt data vornikel.exe zene.ogg

  # Windows' own DLLs only: the C++ runtime, libgcc, winpthread and zlib are linked in.
  local dll imports
  imports=$(x86_64-w64-mingw32-objdump -p "$dir/vornikel.exe" | awk '/DLL Name:/ { print tolower($3) }')
  [ -n "$imports" ] || fail "vornikel.exe imports no DLL: not a Windows program?"
  for dll in $imports; do
    case $dll in
      kernel32.dll | user32.dll | gdi32.dll | opengl32.dll | winmm.dll | msvcrt.dll | advapi32.dll | \
        shell32.dll | psapi.dll) ;;
      *) fail "vornikel.exe imports $dll, which Windows does not bring" ;;
    esac
  done
  echo "windows: imports" $imports

  start_wine "$windows_dir" || { fail "Wine could not start"; return; }
  # The Windows build's own capture, from its run directory.
  if ! (cd "$windows_dir/run" && wine ./vornikel.exe "${capture_args[@]}" "$work/windows-reference" \
    >"$work/windows-reference.log" 2>&1); then
    cat "$work/windows-reference.log" >&2
    fail "windows: the build's own capture failed"
    return
  fi
  if (cd "$dir" && wine ./vornikel.exe "${capture_args[@]}" "$work/windows-inside" >"$work/windows-inside.log" 2>&1); then
    check_capture "$work/windows-inside" "windows, started in its folder" "$work/windows-reference"
  else
    cat "$work/windows-inside.log" >&2
    fail "windows: the capture in the unpacked folder failed"
  fi
  if (cd "$root" && wine "$folder/vornikel.exe" "${capture_args[@]}" "$work/windows-outside" \
    >"$work/windows-outside.log" 2>&1); then
    check_capture "$work/windows-outside" "windows, started from the folder above" "$work/windows-reference"
  else
    cat "$work/windows-outside.log" >&2
    fail "windows: the capture started from outside the unpacked folder failed"
  fi
}

test_web() {
  local archive=$dist_dir/$folder-web.zip
  [ -f "$archive" ] || { fail "$archive is missing; run scripts/release.sh web"; return; }
  local root=$work/web
  unpack "$archive" "$root"
  local dir=$root/$folder
  [ -d "$dir" ] || return
  diff -r -q "$web_dir/site" "$dir" >&2 || fail "$archive differs from the tested site $web_dir/site"
  python3 tests/web/web_show_test.py --site "$dir" --native "$build_dir/run/vornikel" --engines chromium \
    test_play_runs_the_beat_clock_and_escape_ends_it >&2 || fail "web: the unpacked site does not play"
}

for target in "${targets[@]}"; do
  case $target in
    linux | windows | web) "test_$target" ;;
    *) echo "release_test: unknown archive '$target' (linux, windows or web)" >&2; exit 2 ;;
  esac
done
if [ $failures -ne 0 ]; then
  echo "release_test: $failures failure(s)" >&2
  exit 1
fi
echo "release_test: ${targets[*]} archive(s) OK"
