#!/usr/bin/env bash
# The 32-bit Windows configuration: the plug-in, the simulated camera module and the tests built
# with Debian's mingw-w64 cross compiler and run under Wine, in a private prefix that the tests
# make themselves; plus a host built with clang in the Microsoft ABI. Installs what it needs when
# missing (wine32 needs the i386 architecture).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(mingw-w64 wine wine32:i386 clang-14 lld-14 googletest)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "test-win32: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" \
      >/dev/null
  else
    echo "test-win32: not root; missing packages: ${missing[*]}" >&2
  fi
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32
ctest --preset win32
