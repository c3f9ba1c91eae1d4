#!/usr/bin/env bash
# The 32-bit Linux configuration: the plug-in and its tests built with g++ -m32, where the camera
# module's records have the module's own 32-bit offsets. Installs what it needs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-multilib googletest)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "test-linux32: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" \
      >/dev/null
  else
    echo "test-linux32: not root; missing packages: ${missing[*]}" >&2
  fi
fi

cmake --preset linux32 >/dev/null
cmake --build --preset linux32
ctest --preset linux32
