#!/usr/bin/env bash
# Builds the Debian package portaqx_<version>_<arch>.deb from this tree
# (debian/, with debhelper) into a folder, by default build-deb/:
#
#   bash scripts/build-package.sh [OUTDIR]
#
# dpkg-buildpackage writes beside the source folder, so the tree is copied
# (without build folders) to OUTDIR/src/portaqx and built there; the tree
# itself is left as it is. The copy keeps its place from one build to the
# next, so a compiler cache finds its objects again. Installs what the
# build needs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
out=$(realpath -m "${1:-build-deb}")
bash scripts/install-deps.sh

src=$out/src
rm -rf "$src"
mkdir -p "$src/portaqx"
tar -C "$tree" --exclude='./build*' --exclude='./.git' --exclude='./obj-*' --exclude='./debian/portaqx' \
  --exclude='./debian/.debhelper' --exclude='./debian/files' --exclude='./debian/*.substvars' \
  --exclude='./debian/debhelper-build-stamp' -cf - . | tar -C "$src/portaqx" -xf -

log=$out/build.log
echo "building the package (log: $log)"
if ! (cd "$src/portaqx" &&
      DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc)" dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "the package did not build; the whole log is $log" >&2
  exit 1
fi
rm -f "$out"/portaqx_*.deb
mv "$src"/portaqx_*.deb "$out/"
rm -rf "$src"
ls "$out"/portaqx_*.deb
