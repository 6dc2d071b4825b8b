#!/usr/bin/env bash
# Proves that the Linux release archive runs on a clean Debian 12 with only the packages
# its README.txt names: a minimal Debian 12 (debootstrap, variant minbase) in a folder,
# where the unpacked program must fail to start; then the named packages plus xvfb and
# xauth for the headless run (no recommended packages), and a short capture in the
# chroot from the unpacked folder, whose frames and sound must be the bytes that the
# build's own run directory gives.
#
#   scripts/release_debian_test.sh [FOLDER]   the chroot, default build/debian12-root
#
# The download happens once: a pristine root (the minimal system, its package lists, and
# the named packages downloaded but not installed) is kept as a tar file in
# build/debian12-cache/, named by a hash of the suite, the archive addresses and the
# package list, and remade when any of them changes or when it is older than
# DEBIAN_ROOT_MAX_DAYS (default 7) days. Every run unpacks it into an empty folder, so
# each check starts from the clean system, and installs from the downloaded packages
# only. The first run takes about 6 minutes and downloads about 95 MB; later runs about
# a minute and nothing.
#
# Needs root (it re-runs itself through sudo), debootstrap and, to make the pristine
# root, the Debian archive (DEBIAN_MIRROR, default http://deb.debian.org/debian;
# DEBIAN_SECURITY_MIRROR). When the archive cannot be reached and there is no pristine
# root yet, the check is skipped, not passed: exit code 77 and a line saying why. The
# chroot folder is removed at the end unless KEEP_ROOT=1. scripts/release.sh linux must
# have written the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=BUILD_DIR,DIST_DIR,DEBIAN_MIRROR,DEBIAN_SECURITY_MIRROR,DEBIAN_ROOT_MAX_DAYS,KEEP_ROOT "$0" "$@"
fi
build_dir=${BUILD_DIR:-build}
dist_dir=${DIST_DIR:-dist}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
max_days=${DEBIAN_ROOT_MAX_DAYS:-7}
suite=bookworm
root=$(realpath -m "${1:-$build_dir/debian12-root}")
cache_dir=$(realpath -m "$build_dir/debian12-cache")
version=$(cat "$build_dir/release/version")
folder=vornikel-$version
archive=$dist_dir/$folder-linux-x86_64.tar.gz
[ -f "$archive" ] || { echo "release_debian_test: $archive is missing; run scripts/release.sh linux" >&2; exit 1; }
packages=$(tar -xzOf "$archive" "$folder/README.txt" | sed -n 's/.*apt-get install //p')
[ -n "$packages" ] || { echo "release_debian_test: $archive's README.txt names no packages" >&2; exit 1; }
all_packages="$packages xvfb xauth"

# The chroot's mounts live in a mount namespace of this script's own, so they end with it
# and removing the folder can never reach into the host's /proc.
if [ -z "${RELEASE_DEBIAN_TEST_NAMESPACE:-}" ]; then
  export RELEASE_DEBIAN_TEST_NAMESPACE=1
  exec unshare --mount --propagation private "$0" "$@"
fi
making=""
remove_root() {
  umount "$root/proc" 2>/dev/null || true
  if [ -n "$making" ]; then
    umount "$making/proc" 2>/dev/null || true
    rm -rf "$making"
  fi
  if [ "${KEEP_ROOT:-0}" != 1 ] && ! findmnt -rno TARGET | grep -q "^$root"; then
    rm -rf "$root"
  fi
}
trap remove_root EXIT
started=$(date +%s)
elapsed() { echo "$(($(date +%s) - started)) s"; }

sources_list() {
  cat <<LIST
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
LIST
}
# Runs a command in the chroot `dir` with a clean environment.
in_chroot() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"
}
# Skips the check (exit code 77) when the archive cannot be reached; returns otherwise.
skip_if_archive_unreachable() {
  local url
  for url in "$mirror/dists/$suite/Release" "$security_mirror/dists/$suite-security/Release"; do
    if ! wget -q -T 20 -t 2 -O /dev/null "$url" 2>/dev/null; then
      echo "release_debian_test: skipped: the Debian archive cannot be reached ($url)"
      exit 77
    fi
  done
}

# ---- The pristine root -------------------------------------------------------------------
key=$( (echo "$suite minbase"; sources_list; echo "$all_packages") | sha256sum | cut -c1-16)
base=$cache_dir/root-$key.tar
if [ -f "$base" ] && [ -n "$(find "$base" -mmin "+$((max_days * 1440))")" ]; then
  echo "release_debian_test: the pristine root is older than $max_days days; making it again"
  rm -f "$base"
fi
if [ ! -f "$base" ]; then
  skip_if_archive_unreachable
  mkdir -p "$cache_dir"
  making=$cache_dir/making-$key
  rm -rf "$making"
  mkdir -p "$making"
  echo "release_debian_test: debootstrap --variant=minbase $suite, then downloading $all_packages"
  if ! debootstrap --variant=minbase "$suite" "$making" "$mirror" >"$cache_dir/debootstrap.log" 2>&1; then
    skip_if_archive_unreachable
    tail -n 30 "$cache_dir/debootstrap.log" >&2
    echo "FAIL: debootstrap failed (log $cache_dir/debootstrap.log)" >&2
    exit 1
  fi
  # An up-to-date Debian 12: the point release, its updates and the security archive.
  sources_list >"$making/etc/apt/sources.list"
  cp /etc/resolv.conf "$making/etc/resolv.conf"
  mount -t proc proc "$making/proc"
  # shellcheck disable=SC2086
  if ! in_chroot "$making" sh -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
      apt-get install -y -qq --download-only --no-install-recommends $all_packages" >"$cache_dir/download.log" 2>&1; then
    skip_if_archive_unreachable
    tail -n 30 "$cache_dir/download.log" >&2
    echo "FAIL: the packages could not be downloaded into the root (log $cache_dir/download.log)" >&2
    exit 1
  fi
  umount "$making/proc"
  downloaded="$(ls "$making"/var/cache/apt/archives/*.deb | wc -l) packages of $(du -smc \
    "$making"/var/cache/apt/archives/*.deb | tail -n1 | cut -f1) MB downloaded"
  rm -f "$cache_dir"/root-*.tar
  tar -C "$making" --numeric-owner -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$making"
  making=""
  echo "release_debian_test: pristine root made after $(elapsed): $(du -m "$base" | cut -f1) MB, $downloaded"
else
  echo "release_debian_test: the pristine root of this package list, made $(date -u -r "$base" '+%Y-%m-%d %H:%M UTC')"
fi

# ---- A clean system from it ----------------------------------------------------------------
if findmnt -rno TARGET | grep -q "^$root"; then
  echo "release_debian_test: something is mounted under $root; not touching it" >&2
  exit 1
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" --numeric-owner -xf "$base"
mount -t proc proc "$root/proc"
echo "release_debian_test: clean Debian 12 in $root after $(elapsed), $(in_chroot "$root" dpkg-query -W -f='.\n' | wc -l) packages installed"

demo=/home/demo
mkdir -p "$root$demo"
tar -C "$root$demo" -xzf "$archive"
in_root() { in_chroot "$root" "$@"; }

# Without the named packages the program must not even load: the system is really clean.
if in_root "$demo/$folder/vornikel" --help >"$root.before.log" 2>&1; then
  echo "FAIL: the program starts before its packages are installed" >&2
  exit 1
fi
grep -q "error while loading shared libraries" "$root.before.log" ||
  { cat "$root.before.log" >&2; echo "FAIL: unexpected failure before the install" >&2; exit 1; }
echo "release_debian_test: before the install the program cannot start: $(grep -o 'error while loading shared libraries: [^:]*' "$root.before.log" | head -n1)"

echo "release_debian_test: installing $all_packages (downloaded with the pristine root)"
# shellcheck disable=SC2086
in_root sh -c "export DEBIAN_FRONTEND=noninteractive;
  apt-get install -y -qq --no-download --no-install-recommends $all_packages" >"$root.install.log" 2>&1 ||
  { tail -n 30 "$root.install.log" >&2; echo "FAIL: installing the named packages failed" >&2; exit 1; }
echo "release_debian_test: installed after $(elapsed), $(in_root dpkg-query -W -f='.\n' | wc -l) packages," \
  "$(du -smx "$root" | cut -f1) MB"
if in_root ldd "$demo/$folder/vornikel" | grep "not found" >&2; then
  echo "FAIL: libraries missing in the chroot" >&2
  exit 1
fi

# The capture, under a virtual display made by the same helper as everywhere else.
cp scripts/with_display.sh "$root$demo/with_display.sh"
capture_args=(--no-dialogs --fps 10 --size 160x90 --from 142 --to 146 --capture)
in_root sh -c "cd $demo/$folder && $demo/with_display.sh ./vornikel ${capture_args[*]} $demo/out" \
  >"$root.capture.log" 2>&1 || { cat "$root.capture.log" >&2; echo "FAIL: the capture in the chroot failed" >&2; exit 1; }
if grep -E "Fatal error|OpenGL" "$root.capture.log" >&2; then
  echo "FAIL: the capture in the chroot reported an error" >&2
  exit 1
fi
reference=$(mktemp -d)
(cd "$build_dir/run" && "$repo/scripts/with_display.sh" ./vornikel "${capture_args[@]}" "$reference/out" >"$reference/log" 2>&1) ||
  { cat "$reference/log" >&2; rm -rf "$reference"; echo "FAIL: the build's own capture failed" >&2; exit 1; }
if ! diff -r -q "$reference/out" "$root$demo/out" >&2; then
  rm -rf "$reference"
  echo "FAIL: the chroot's capture differs from the build's capture of the same beats" >&2
  exit 1
fi
rm -rf "$reference"
echo "release_debian_test: $(ls "$root$demo/out" | wc -l) files captured on a clean Debian 12 equal the build's; $(elapsed) in all"
