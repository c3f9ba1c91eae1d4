#!/usr/bin/env bash
# The 64-bit Windows configuration: the plug-in, the simulated camera module, camhost.exe and the
# tests built with Debian's x86_64 mingw-w64 cross compiler and run under 64-bit Wine (wine64), in
# a private prefix that the tests make themselves; plus a host built with clang in the Microsoft
# ABI for x86_64; then camhost.exe's thumbnails held against the Linux build's
# (scripts/compare-windows-thumbnails.sh). Installs what it needs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-win32 wine64 clang-14 lld-14 googletest
  libz-mingw-w64-dev)
bash scripts/install-deps.sh "${packages[@]}"

# The thumbnails are compared with the native build's, on cards made by both builds' card makers.
bash scripts/install-deps.sh
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target simcam_make_card camhost thumbnail_comparer >/dev/null

cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset win64
bash scripts/compare-windows-thumbnails.sh build/win64
