#!/usr/bin/env bash
# A Windows configuration, win32 or win64 (the preset's name): the plug-in, the simulated camera
# module, camhost.exe and the tests built with Debian's mingw-w64 cross compiler and run under Wine
# (wine64 for the 64-bit build), in a private prefix that the tests make themselves; plus a host
# built with clang in the Microsoft ABI; then camhost.exe's thumbnails held against the Linux
# build's (scripts/compare-windows-thumbnails.sh). Installs what it needs when missing (wine32
# needs the i386 architecture).
#
#   bash scripts/test-windows.sh win32|win64
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:?usage: test-windows.sh win32|win64}"
case "$preset" in
win32) packages=(mingw-w64 wine wine32:i386) ;;
win64) packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-win32 wine64) ;;
*)
  echo "test-windows.sh: no Windows preset $preset (win32 or win64)" >&2
  exit 2
  ;;
esac
bash scripts/install-deps.sh "${packages[@]}" clang-14 lld-14 googletest libz-mingw-w64-dev

# The thumbnails are compared with the native build's, on cards made by both builds' card makers.
bash scripts/install-deps.sh
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target simcam_make_card camhost thumbnail_comparer >/dev/null

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
bash scripts/compare-windows-thumbnails.sh "build/$preset"
