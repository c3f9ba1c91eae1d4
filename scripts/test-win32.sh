#!/usr/bin/env bash
# The 32-bit Windows configuration: the plug-in, the simulated camera module and the tests built
# with Debian's mingw-w64 cross compiler and run under Wine, in a private prefix that the tests
# make themselves; plus a host built with clang in the Microsoft ABI; then camhost.exe's thumbnails
# held against the Linux build's (scripts/compare-windows-thumbnails.sh). Installs what it needs
# when missing (wine32 needs the i386 architecture).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(mingw-w64 wine wine32:i386 clang-14 lld-14 googletest libz-mingw-w64-dev)
bash scripts/install-deps.sh "${packages[@]}"

# The thumbnails are compared with the native build's, on cards made by both builds' card makers.
bash scripts/install-deps.sh
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default --target simcam_make_card camhost thumbnail_comparer >/dev/null

cmake --preset win32 >/dev/null
cmake --build --preset win32
ctest --preset win32
bash scripts/compare-windows-thumbnails.sh build/win32
