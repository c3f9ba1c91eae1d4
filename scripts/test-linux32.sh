#!/usr/bin/env bash
# The 32-bit Linux configuration: the plug-in and its tests built with g++ -m32, where the camera
# module's records have the module's own 32-bit offsets. Installs what it needs when missing: the
# i386 builds of the libraries that the camhost and libgphoto2 parts link need the i386
# architecture.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-multilib googletest libpng-dev:i386 zlib1g-dev:i386 libgphoto2-dev:i386
  libturbojpeg0-dev:i386 libexif-dev:i386)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "test-linux32: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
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
