#!/usr/bin/env bash
# Proves that the Linux release archive runs on a clean Debian 12 with only the packages
# its README.txt names: installs a minimal Debian 12 (debootstrap, variant minbase) into a
# folder, checks that the unpacked program cannot start there yet, installs the named
# packages plus xvfb and xauth for the headless run (no recommended packages), and plays
# a short capture in the chroot from the unpacked folder. Its frames and sound must be the
# bytes that the build's own run directory gives.
#
#   scripts/release_debian_test.sh [FOLDER]   the chroot, default build/debian12-root
#
# Needs root (it re-runs itself through sudo), debootstrap and the Debian archive
# (DEBIAN_MIRROR, default http://deb.debian.org/debian). The folder is removed at the end
# unless KEEP_ROOT=1. scripts/release.sh linux must have written the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=BUILD_DIR,DIST_DIR,DEBIAN_MIRROR,KEEP_ROOT "$0" "$@"
fi
build_dir=${BUILD_DIR:-build}
dist_dir=${DIST_DIR:-dist}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$(realpath -m "${1:-$build_dir/debian12-root}")
version=$(cat "$build_dir/release/version")
folder=vornikel-$version
archive=$dist_dir/$folder-linux-x86_64.tar.gz
[ -f "$archive" ] || { echo "release_debian_test: $archive is missing; run scripts/release.sh linux" >&2; exit 1; }
packages=$(tar -xzOf "$archive" "$folder/README.txt" | sed -n 's/.*apt-get install //p')
[ -n "$packages" ] || { echo "release_debian_test: $archive's README.txt names no packages" >&2; exit 1; }

# The chroot's mounts live in a mount namespace of this script's own, so they end with it
# and removing the folder can never reach into the host's /proc.
if [ -z "${RELEASE_DEBIAN_TEST_NAMESPACE:-}" ]; then
  export RELEASE_DEBIAN_TEST_NAMESPACE=1
  exec unshare --mount --propagation private "$0" "$@"
fi
remove_root() {
  umount "$root/proc" 2>/dev/null || true
  if [ "${KEEP_ROOT:-0}" != 1 ] && ! findmnt -rno TARGET | grep -q "^$root"; then
    rm -rf "$root"
  fi
}
trap remove_root EXIT
started=$(date +%s)
elapsed() { echo "$(($(date +%s) - started)) s"; }

if findmnt -rno TARGET | grep -q "^$root"; then
  echo "release_debian_test: something is mounted under $root; not touching it" >&2
  exit 1
fi
rm -rf "$root"
mkdir -p "$root"
echo "release_debian_test: debootstrap --variant=minbase bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
echo "release_debian_test: minimal system after $(elapsed), $(du -smx "$root" | cut -f1) MB"
# An up-to-date Debian 12: the point release, its updates and the security archive.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security} bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"

demo=/home/demo
mkdir -p "$root$demo"
tar -C "$root$demo" -xzf "$archive"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

# Without the named packages the program must not even load: the system is really clean.
if in_root "$demo/$folder/vornikel" --help >"$root.before.log" 2>&1; then
  echo "FAIL: the program starts before its packages are installed" >&2
  exit 1
fi
grep -q "error while loading shared libraries" "$root.before.log" ||
  { cat "$root.before.log" >&2; echo "FAIL: unexpected failure before the install" >&2; exit 1; }

echo "release_debian_test: installing $packages xvfb xauth"
# shellcheck disable=SC2086
in_root sh -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
  apt-get install -y -qq --no-install-recommends $packages xvfb xauth" >"$root.install.log" 2>&1 ||
  { tail -n 30 "$root.install.log" >&2; exit 1; }
echo "release_debian_test: installed after $(elapsed), $(in_root dpkg-query -W -f='.\n' | wc -l) packages," \
  "$(du -smx "$root" | cut -f1) MB, $(du -smc "$root"/var/cache/apt/archives/*.deb | tail -n1 | cut -f1) MB of them packages in its apt cache"
if in_root ldd "$demo/$folder/vornikel" | grep "not found" >&2; then
  echo "FAIL: libraries missing in the chroot" >&2
  exit 1
fi

capture_args=(--no-dialogs --fps 10 --size 160x90 --from 142 --to 146 --capture)
in_root sh -c "cd $demo/$folder && xvfb-run -a -s '-screen 0 1280x720x24' ./vornikel ${capture_args[*]} $demo/out" \
  >"$root.capture.log" 2>&1 || { cat "$root.capture.log" >&2; echo "FAIL: the capture in the chroot failed" >&2; exit 1; }
if grep -E "Fatal error|OpenGL" "$root.capture.log" >&2; then
  echo "FAIL: the capture in the chroot reported an error" >&2
  exit 1
fi
reference=$(mktemp -d)
(cd "$build_dir/run" && xvfb-run -a -s "-screen 0 1280x720x24" ./vornikel "${capture_args[@]}" "$reference/out" >/dev/null 2>&1)
if ! diff -r -q "$reference/out" "$root$demo/out" >&2; then
  rm -rf "$reference"
  echo "FAIL: the chroot's capture differs from the build's capture of the same beats" >&2
  exit 1
fi
rm -rf "$reference"
echo "release_debian_test: $(ls "$root$demo/out" | wc -l) files captured on a clean Debian 12 equal the build's; $(elapsed) in all"
