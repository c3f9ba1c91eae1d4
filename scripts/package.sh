#!/usr/bin/env bash
# Builds the packages into build/packages/: the Debian package from the default preset and the
# Windows ZIP from the win32 preset. Installs what it is missing (as root), so it runs from a clean
# clone; an existing build of either preset is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build/packages"
mkdir -p "$out"

bash scripts/install-deps.sh
bash scripts/install-deps.sh mingw-w64 libz-mingw-w64-dev

cmake --preset default >/dev/null
cmake --build --preset default -j8
(cd build/default && cpack -G DEB -B "$out/deb" >/dev/null)
mv -f "$out"/deb/*.deb "$out"/

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j8
(cd build/win32 && cpack -G ZIP -B "$out/zip" >/dev/null)
mv -f "$out"/zip/*.zip "$out"/
rm -rf "$out/deb" "$out/zip"
ls -1 "$out"/*.deb "$out"/*.zip
